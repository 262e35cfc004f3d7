#include <iostream>
#include <limits>
#include <string>

#include "Command.h"
#include "Commands.h"
#include "Executable.h"
#include "Image.h"

namespace zorvane {

namespace {

//! Image check shared by the image commands: false (with the message) when the
//! command line holds no current image yet.
bool hasImage(const SharedCommandData& sharedData) {
  if (!sharedData.image.getITKImage()) {
    std::cerr << "No image to operate on\n";
    return false;
  }
  return true;
}

//! Reads an option of type "unsigned". A negative text would wrap around to a huge
//! count, so it is refused with a message; false then.
bool readUnsigned(const optparse::Values& options, const std::string& command, const std::string& dest,
                  unsigned& value) {
  const std::string& text = options[dest];
  const size_t first = text.find_first_not_of(" \t\n\r\f\v");
  if (first != std::string::npos && text[first] == '-') {
    std::cerr << command << ": --" << dest << " must not be negative\n";
    return false;
  }
  value = static_cast<unsigned>(options.get(dest));
  return true;
}

template <typename T>
void printTriple(std::ostream& os, const T& t) {
  os << "[" << t[0] << ", " << t[1] << ", " << t[2] << "]";
}

}  // namespace

///////////////////////////////////////////////////////////////////////////////
class ReadImage : public ImageCommand {
  ZV_DECLARE_COMMAND(ReadImage)

  void buildParser() override {
    const std::string prog = "read-image";
    const std::string desc = "reads an image";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Name of file to read.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string filename = options["name"];
    if (filename.empty()) {
      std::cerr << "readimage error: no filename specified, must pass `--name <filename>`\n";
      return false;
    }

    try {
      sharedData.image = Image(filename);
    } catch (std::exception& e) {
      std::cerr << "exception while reading " << filename << ": " << e.what() << std::endl;
      return false;
    } catch (...) {
      std::cerr << "unknown exception while reading " << filename << std::endl;
      return false;
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class WriteImage : public ImageCommand {
  ZV_DECLARE_COMMAND(WriteImage)

  void buildParser() override {
    const std::string prog = "write-image";
    const std::string desc = "writes the current image (determines type by its extension)";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Name of file to write.");
    parser.add_option("--compressed")
        .action("store")
        .set_type("bool")
        .set_default(true)
        .set_help("Whether to compress file [default: true].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const std::string filename = options["name"];
    if (filename.empty()) {
      std::cerr << "writeimage error: no filename specified, must pass `--name <filename>`\n";
      return false;
    }

    const bool compressed = static_cast<bool>(options.get("compressed"));
    sharedData.image.write(filename, compressed);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ImageInfo : public ImageCommand {
  ZV_DECLARE_COMMAND(ImageInfo)

  void buildParser() override {
    const std::string prog = "image-info";
    const std::string desc =
        "prints requested image dimensions, spacing, size, origin, direction (coordinate system), center, "
        "center of mass and bounding box [default: prints everything]";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--dims").action("store_true").set_default(false).set_help(
        "Whether to display image dimensions [default: true].");
    parser.add_option("--spacing").action("store_true").set_default(false).set_help(
        "Whether to display physical spacing [default: true].");
    parser.add_option("--size").action("store_true").set_default(false).set_help(
        "Whether to display size [default: true].");
    parser.add_option("--origin").action("store_true").set_default(false).set_help(
        "Whether to display physical origin [default: true].");
    parser.add_option("--direction").action("store_true").set_default(false).set_help(
        "Whether to display direction [default: true].");
    parser.add_option("--center").action("store_true").set_default(false).set_help(
        "Whether to display center. [default: true]");
    parser.add_option("--centerofmass").action("store_true").set_default(false).set_help(
        "Whether to display center of mass. [default: true]");
    parser.add_option("--boundingbox").action("store_true").set_default(false).set_help(
        "Whether to display bounding box. [default: true]");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    bool dims = static_cast<bool>(options.get("dims"));
    bool spacing = static_cast<bool>(options.get("spacing"));
    bool size = static_cast<bool>(options.get("size"));
    bool origin = static_cast<bool>(options.get("origin"));
    bool direction = static_cast<bool>(options.get("direction"));
    bool center = static_cast<bool>(options.get("center"));
    bool centerofmass = static_cast<bool>(options.get("centerofmass"));
    bool boundingbox = static_cast<bool>(options.get("boundingbox"));

    // nothing asked for on the command line: print everything
    if (options.given_dests.empty()) {
      dims = spacing = size = origin = direction = center = centerofmass = boundingbox = true;
    }

    const Image& image = sharedData.image;
    if (dims) {
      std::cout << "image dimensions:      ";
      printTriple(std::cout, image.dims());
      std::cout << std::endl;
    }
    if (spacing) {
      std::cout << "physical spacing:      ";
      printTriple(std::cout, image.spacing());
      std::cout << std::endl;
    }
    if (size) {
      std::cout << "size (spacing * dims): ";
      printTriple(std::cout, image.size());
      std::cout << std::endl;
    }
    if (origin) {
      std::cout << "physical origin:       ";
      printTriple(std::cout, image.origin());
      std::cout << std::endl;
    }
    if (center) {
      std::cout << "center:                ";
      printTriple(std::cout, image.center());
      std::cout << std::endl;
    }
    if (centerofmass) {
      std::cout << "center of mass (0,1]:  ";
      printTriple(std::cout, image.centerOfMass(0.0, 1.0));
      std::cout << std::endl;
    }
    if (boundingbox) {
      std::cout << "physical bounding box: " << image.physicalBoundingBox() << std::endl;
      std::cout << "logical bounding box:  " << image.logicalBoundingBox() << std::endl;
    }
    if (direction) {
      std::cout << "direction (coordsys):  " << std::endl;
      const auto coordsys = image.coordsys();
      for (unsigned i = 0; i < 3; i++) {
        std::cout << coordsys[i][0] << " " << coordsys[i][1] << " " << coordsys[i][2] << "\n";
      }
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ResampleImage : public ImageCommand {
  ZV_DECLARE_COMMAND(ResampleImage)

  void buildParser() override {
    const std::string prog = "resample";
    const std::string desc = "resamples an image using new physical spacing (computes new dims)";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--isospacing").action("store").set_type("double").set_default(0.0).set_help(
        "Use this spacing in all dimensions.");
    parser.add_option("--spacex").action("store").set_type("double").set_default(1.0).set_help(
        "Pixel spacing in x-direction [default: %default].");
    parser.add_option("--spacey").action("store").set_type("double").set_default(1.0).set_help(
        "Pixel spacing in y-direction [default: %default].");
    parser.add_option("--spacez").action("store").set_type("double").set_default(1.0).set_help(
        "Pixel spacing in z-direction [default: %default].");
    parser.add_option("--sizex").action("store").set_type("unsigned").set_default(0).set_help(
        "Output size in x-direction [default: current size].");
    parser.add_option("--sizey").action("store").set_type("unsigned").set_default(0).set_help(
        "Output size in y-direction [default: current size].");
    parser.add_option("--sizez").action("store").set_type("unsigned").set_default(0).set_help(
        "Output size in z-direction [default: current size].");
    // an origin option left out holds this huge value, meaning "current origin"
    const double unset = std::numeric_limits<float>::max();
    parser.add_option("--originx").action("store").set_type("double").set_default(unset).set_help(
        "Output origin in x-direction [default: current origin].");
    parser.add_option("--originy").action("store").set_type("double").set_default(unset).set_help(
        "Output origin in y-direction [default: current origin].");
    parser.add_option("--originz").action("store").set_type("double").set_default(unset).set_help(
        "Output origin in z-direction [default: current origin].");
    parser.add_option("--interp")
        .action("store")
        .set_type("choice")
        .set_choices({"linear", "nearest"})
        .set_default("linear")
        .set_help("Interpolation method to use [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double isoSpacing = static_cast<double>(options.get("isospacing"));
    const double spacex = static_cast<double>(options.get("spacex"));
    const double spacey = static_cast<double>(options.get("spacey"));
    const double spacez = static_cast<double>(options.get("spacez"));
    unsigned sizex = 0, sizey = 0, sizez = 0;
    const std::string prog = parser.prog();
    if (!readUnsigned(options, prog, "sizex", sizex) || !readUnsigned(options, prog, "sizey", sizey) ||
        !readUnsigned(options, prog, "sizez", sizez)) {
      return false;
    }
    const double originx = static_cast<double>(options.get("originx"));
    const double originy = static_cast<double>(options.get("originy"));
    const double originz = static_cast<double>(options.get("originz"));
    const Image::InterpolationType interp =
        options["interp"] == "nearest" ? Image::NearestNeighbor : Image::Linear;

    Image& image = sharedData.image;
    if (isoSpacing > 0.0) {
      image.resample(isoSpacing, interp);
    } else if (sizex != 0 && sizey != 0) {
      Point3 origin = image.origin();
      if (originx < 1e9 && originy < 1e9 && originz < 1e9) {
        origin[0] = originx;
        origin[1] = originy;
        origin[2] = originz;
      }
      // a z count of 0 keeps the current count, as resize does
      Dims dims{{sizex, sizey, sizez != 0 ? static_cast<itk::SizeValueType>(sizez) : image.dims()[2]}};
      image.resample(nullptr, origin, dims, makeVector({spacex, spacey, spacez}), image.coordsys(), interp);
    } else {
      image.resample(makeVector({spacex, spacey, spacez}), interp);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ResizeImage : public ImageCommand {
  ZV_DECLARE_COMMAND(ResizeImage)

  void buildParser() override {
    const std::string prog = "resize";
    const std::string desc = "resizes an image (computes new physical spacing)";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-x", "--sizex").action("store").set_type("unsigned").set_default(0).set_help(
        "Output size in x-direction [default: current size].");
    parser.add_option("-y", "--sizey").action("store").set_type("unsigned").set_default(0).set_help(
        "Output size in y-direction [default: current size].");
    parser.add_option("-z", "--sizez").action("store").set_type("unsigned").set_default(0).set_help(
        "Output size in z-direction [default: current size].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    unsigned sizex = 0, sizey = 0, sizez = 0;
    const std::string prog = parser.prog();
    if (!readUnsigned(options, prog, "sizex", sizex) || !readUnsigned(options, prog, "sizey", sizey) ||
        !readUnsigned(options, prog, "sizez", sizez)) {
      return false;
    }

    sharedData.image.resize(Dims{{sizex, sizey, sizez}}, Image::Linear);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class RecenterImage : public ImageCommand {
  ZV_DECLARE_COMMAND(RecenterImage)

  void buildParser() override {
    const std::string prog = "recenter";
    const std::string desc =
        "recenters an image by changing its origin in the image header to the physical coordinates of the "
        "center of the image";
    parser.set_prog(prog).set_description(desc);

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    sharedData.image.recenter();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class PadImage : public ImageCommand {
  ZV_DECLARE_COMMAND(PadImage)

  void buildParser() override {
    const std::string prog = "pad";
    const std::string desc =
        "pads an image with specified value by specified number of voxels in the x-, y-, and/or z- directions; "
        "origin remains at the same location (note: negative padding to shrink an image is permitted)";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--padding").action("store").set_type("int").set_default(0).set_help(
        "Pad this many voxels in ALL directions (used if set) [default: %default].");
    parser.add_option("-x", "--padx").action("store").set_type("int").set_default(0).set_help(
        "Pad this many voxels in the x-direction [default: %default].");
    parser.add_option("-y", "--pady").action("store").set_type("int").set_default(0).set_help(
        "Pad this many voxels in the y-direction [default: %default].");
    parser.add_option("-z", "--padz").action("store").set_type("int").set_default(0).set_help(
        "Pad this many voxels in the z-direction [default: %default].");
    parser.add_option("--value").action("store").set_type("double").set_default(0.0).set_help(
        "Value used to fill padded voxels [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const int padding = static_cast<int>(options.get("padding"));
    const int padx = static_cast<int>(options.get("padx"));
    const int pady = static_cast<int>(options.get("pady"));
    const int padz = static_cast<int>(options.get("padz"));
    const float value = static_cast<float>(static_cast<double>(options.get("value")));

    if (padding != 0) {
      sharedData.image.pad(padding, value);
    } else {
      sharedData.image.pad(padx, pady, padz, value);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class TranslateImage : public ImageCommand {
  ZV_DECLARE_COMMAND(TranslateImage)

  void buildParser() override {
    const std::string prog = "translate-image";
    const std::string desc = "translates image by specified physical (image space) distance";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--centerofmass").action("store_true").set_default(false).set_help(
        "Use center of mass [default: false].");
    parser.add_option("-x", "--tx").action("store").set_type("double").set_default(0).set_help("X distance.");
    parser.add_option("-y", "--ty").action("store").set_type("double").set_default(0).set_help("Y distance.");
    parser.add_option("-z", "--tz").action("store").set_type("double").set_default(0).set_help("Z distance.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const bool centerofmass = static_cast<bool>(options.get("centerofmass"));
    if (centerofmass) {
      TransformPtr transform = sharedData.image.createCenterOfMassTransform();
      sharedData.image.applyTransform(transform, Image::Linear);
    } else {
      const double tx = static_cast<double>(options.get("tx"));
      const double ty = static_cast<double>(options.get("ty"));
      const double tz = static_cast<double>(options.get("tz"));
      sharedData.image.translate(makeVector({tx, ty, tz}));
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ScaleImage : public ImageCommand {
  ZV_DECLARE_COMMAND(ScaleImage)

  void buildParser() override {
    const std::string prog = "scale-image";
    const std::string desc = "scales image by specified value";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-x", "--sx").action("store").set_type("double").set_default(1.0).set_help("X scale.");
    parser.add_option("-y", "--sy").action("store").set_type("double").set_default(1.0).set_help("Y scale.");
    parser.add_option("-z", "--sz").action("store").set_type("double").set_default(1.0).set_help("Z scale.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double sx = static_cast<double>(options.get("sx"));
    const double sy = static_cast<double>(options.get("sy"));
    const double sz = static_cast<double>(options.get("sz"));
    sharedData.image.scale(makeVector({sx, sy, sz}));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Rotate : public ImageCommand {
  ZV_DECLARE_COMMAND(Rotate)

  void buildParser() override {
    const std::string prog = "rotate";
    const std::string desc = "rotates image by specified value";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-x", "--rx").action("store").set_type("double").set_help(
        "Physical axis around which to rotate [default: z-axis].");
    parser.add_option("-y", "--ry").action("store").set_type("double").set_help(
        "Physical axis around which to rotate [default: z-axis].");
    parser.add_option("-z", "--rz").action("store").set_type("double").set_default(1.0).set_help(
        "Physical axis around which to rotate [default: z-axis].");
    parser.add_option("--radians").action("store").set_type("double").set_help("Angle in radians.");
    parser.add_option("--degrees").action("store").set_type("double").set_help("Angle in degrees.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double rx = static_cast<double>(options.get("rx"));
    const double ry = static_cast<double>(options.get("ry"));
    const double rz = static_cast<double>(options.get("rz"));
    const double radians = static_cast<double>(options.get("radians"));
    const double degrees = static_cast<double>(options.get("degrees"));

    if (radians == 0.0 && degrees == 0.0) {
      std::cerr << "Must specify a rotation angle\n";
      return false;
    }

    const double angle = degrees != 0.0 ? degToRad(degrees) : radians;
    sharedData.image.rotate(angle, makeVector({rx, ry, rz}));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
void registerImageCommands(Executable& exec) {
  exec.addCommand(ReadImage::getCommand());
  exec.addCommand(WriteImage::getCommand());
  exec.addCommand(ImageInfo::getCommand());
  exec.addCommand(ResampleImage::getCommand());
  exec.addCommand(ResizeImage::getCommand());
  exec.addCommand(RecenterImage::getCommand());
  exec.addCommand(PadImage::getCommand());
  exec.addCommand(TranslateImage::getCommand());
  exec.addCommand(ScaleImage::getCommand());
  exec.addCommand(Rotate::getCommand());
}

}  // namespace zorvane
