#include <iostream>
#include <limits>
#include <string>

#include <itkImage.h>
#include <itkThinPlateSplineKernelTransform.h>
#include <itkTransform.h>
#include <vtkPlane.h>

#include <memory>

#include "zorvane/Command.h"
#include "zorvane/CommandHelpers.h"
#include "zorvane/CommandOptions.h"
#include "zorvane/Commands.h"
#include "zorvane/Executable.h"
#include "zorvane/SharedCommandData.h"
#include "Image/Image.h"
#include "Image/ImageUtils.h"
#include "Mesh/Mesh.h"

namespace zorvane {

namespace {

//! Narrows an option value to the single precision the image operations take; values
//! beyond the float range become infinities (the largest double default of binarize).
float toFloat(double value) {
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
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
    return makeGrid(prog, [&] {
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
    });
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

    return makeGrid(prog, [&] { sharedData.image.resize(Dims{{sizex, sizey, sizez}}, Image::Linear); });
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
    const float value = toFloat(static_cast<double>(options.get("value")));

    return makeGrid(parser.prog(), [&] {
      if (padding != 0) {
        sharedData.image.pad(padding, value);
      } else {
        sharedData.image.pad(padx, pady, padz, value);
      }
    });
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
class Antialias : public ImageCommand {
  ZV_DECLARE_COMMAND(Antialias)

  void buildParser() override {
    const std::string prog = "antialias";
    const std::string desc = "antialiases binary volumes";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--iterations").action("store").set_type("int").set_default(50).set_help(
        "Maximum number of iterations [default: %default].");
    parser.add_option("--maxrmserror").action("store").set_type("double").set_default(0.01).set_help(
        "Maximum RMS error determines how fast the solver converges. Range [0.0, 1.0], larger is faster "
        "[default: %default].");
    parser.add_option("--layers").action("store").set_type("int").set_default(3).set_help(
        "Number of layers around a 3d pixel to use for this computation [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const int iterations = static_cast<int>(options.get("iterations"));
    const double maxRMSErr = static_cast<double>(options.get("maxrmserror"));
    const int layers = static_cast<int>(options.get("layers"));

    // a negative count would wrap around to billions of iterations
    if (iterations < 0) {
      std::cerr << "iterations must be >= 0\n";
      return false;
    }
    // The level-set filter numbers its 2 * layers + 1 layers and its status codes in a
    // signed char: from 63 layers on it loops forever or writes past its buffers,
    // whatever the image.
    const int maxLayers = 62;
    if (layers > maxLayers) {
      std::cerr << parser.prog() << ": --layers must be between 0 and " << maxLayers << "\n";
      return false;
    }

    sharedData.image.antialias(static_cast<unsigned>(iterations), maxRMSErr, layers);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ExtractLabel : public ImageCommand {
  ZV_DECLARE_COMMAND(ExtractLabel)

  void buildParser() override {
    const std::string prog = "extract-label";
    const std::string desc =
        "extracts/isolates a specific voxel label from a given multi-label volume and outputs the corresponding "
        "binary image";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--label").action("store").set_type("double").set_default(1.0).set_help(
        "Label value to be extracted [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const float label = toFloat(static_cast<double>(options.get("label")));
    sharedData.image.extractLabel(label);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class CloseHoles : public ImageCommand {
  ZV_DECLARE_COMMAND(CloseHoles)

  void buildParser() override {
    const std::string prog = "close-holes";
    const std::string desc = "closes holes in a volume defined by values larger than specified value";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--value").action("store").set_type("double").set_default(0.0).set_help(
        "Largest value not in volume [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const float value = toFloat(static_cast<double>(options.get("value")));
    sharedData.image.closeHoles(value);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Binarize : public ImageCommand {
  ZV_DECLARE_COMMAND(Binarize)

  void buildParser() override {
    const std::string prog = "binarize";
    const std::string desc =
        "sets portion of image greater than min and less than or equal to max to the specified value";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--min")
        .action("store")
        .set_type("double")
        .set_default(std::numeric_limits<double>::epsilon())
        .set_help("Lower threshold level [default: 0.0].");
    parser.add_option("--max")
        .action("store")
        .set_type("double")
        .set_default(std::numeric_limits<double>::max())
        .set_help("Upper threshold level [default: inf ].");
    parser.add_option("--value").action("store").set_type("double").set_default(1.0).set_help(
        "Value to set region [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const float minVal = toFloat(static_cast<double>(options.get("min")));
    const float maxVal = toFloat(static_cast<double>(options.get("max")));
    const float value = toFloat(static_cast<double>(options.get("value")));
    sharedData.image.binarize(minVal, maxVal, value, 0.0f);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ComputeDT : public ImageCommand {
  ZV_DECLARE_COMMAND(ComputeDT)

  void buildParser() override {
    const std::string prog = "compute-dt";
    const std::string desc = "computes signed distance transform volume from an image at the specified isovalue";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--isovalue").action("store").set_type("double").set_default(0.0).set_help(
        "Level set value that defines the interface between foreground and background [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const float isovalue = toFloat(static_cast<double>(options.get("isovalue")));
    sharedData.image.computeDT(isovalue);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class CurvatureFilter : public ImageCommand {
  ZV_DECLARE_COMMAND(CurvatureFilter)

  void buildParser() override {
    const std::string prog = "curvature";
    const std::string desc = "denoises an image using curvature driven flow using curvature flow image filter";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--iterations").action("store").set_type("int").set_default(10).set_help(
        "Number of iterations [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const int iterations = static_cast<int>(options.get("iterations"));
    if (iterations < 0) {
      std::cerr << "iterations must be >= 0\n";
      return false;
    }

    sharedData.image.applyCurvatureFilter(static_cast<unsigned>(iterations));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GradientFilter : public ImageCommand {
  ZV_DECLARE_COMMAND(GradientFilter)

  void buildParser() override {
    const std::string prog = "gradient";
    const std::string desc =
        "computes gradient magnitude of an image region at each pixel using gradient magnitude filter";
    parser.set_prog(prog).set_description(desc);

    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    sharedData.image.applyGradientFilter();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SigmoidFilter : public ImageCommand {
  ZV_DECLARE_COMMAND(SigmoidFilter)

  void buildParser() override {
    const std::string prog = "sigmoid";
    const std::string desc = "computes sigmoid function pixel-wise using sigmoid image filter";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--alpha").action("store").set_type("double").set_default(10.0).set_help(
        "Value of alpha [default: %default].");
    parser.add_option("--beta").action("store").set_type("double").set_default(10.0).set_help(
        "Value of beta [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double alpha = static_cast<double>(options.get("alpha"));
    const double beta = static_cast<double>(options.get("beta"));
    sharedData.image.applySigmoidFilter(alpha, beta);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class TPLevelSetFilter : public ImageCommand {
  ZV_DECLARE_COMMAND(TPLevelSetFilter)

  void buildParser() override {
    const std::string prog = "tp-levelset";
    const std::string desc =
        "segments structures in image using topology preserving geodesic active contour level set filter";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--featureimage").action("store").set_type("string").set_default("").set_help(
        "Path of feature image for filter");
    parser.add_option("--scaling").action("store").set_type("double").set_default(20.0).set_help(
        "Value of scale [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const std::string featureImage = options["featureimage"];
    const double scaling = static_cast<double>(options.get("scaling"));
    if (featureImage.empty()) {
      std::cerr << "Must specify a feature image\n";
      return false;
    }

    const Image feature(featureImage);
    sharedData.image.applyTPLevelSetFilter(feature, scaling);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class IntensityFilter : public ImageCommand {
  ZV_DECLARE_COMMAND(IntensityFilter)

  void buildParser() override {
    const std::string prog = "intensity";
    const std::string desc = "applies intensity windowing image filter";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--min").action("store").set_type("double").set_default(0.0).set_help(
        "Minimum value of window [default: %default].");
    parser.add_option("--max").action("store").set_type("double").set_default(0.0).set_help(
        "Maximum value of window [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double minVal = static_cast<double>(options.get("min"));
    const double maxVal = static_cast<double>(options.get("max"));
    // an empty window (the defaults) is refused by the operation; the dispatcher reports it
    sharedData.image.applyIntensityFilter(minVal, maxVal);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class TopologyPreservingFilter : public ImageCommand {
  ZV_DECLARE_COMMAND(TopologyPreservingFilter)

  void buildParser() override {
    const std::string prog = "topo-preserving-smooth";
    const std::string desc =
        "helper command that applies gradient and sigmoid filters to create a feature image for the TPLevelSet "
        "filter; note that a curvature flow filter is sometimes applied to the image before this";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--scaling").action("store").set_type("double").set_default(20.0).set_help(
        "Scale for TPLevelSet level set filter [default: %default].");
    parser.add_option("--alpha").action("store").set_type("double").set_default(10.0).set_help(
        "Value of alpha for sigmoid fitler [default: %default].");
    parser.add_option("--beta").action("store").set_type("double").set_default(10.0).set_help(
        "Value of beta for sigmoid fitler [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const float scaling = toFloat(static_cast<double>(options.get("scaling")));
    const float alpha = toFloat(static_cast<double>(options.get("alpha")));
    const float beta = toFloat(static_cast<double>(options.get("beta")));
    sharedData.image.topologyPreservingSmooth(scaling, alpha, beta);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Blur : public ImageCommand {
  ZV_DECLARE_COMMAND(Blur)

  void buildParser() override {
    const std::string prog = "blur";
    const std::string desc = "applies gaussian blur";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--sigma").action("store").set_type("double").set_default(0.0).set_help(
        "Value of sigma [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double sigma = static_cast<double>(options.get("sigma"));
    sharedData.image.gaussianBlur(sigma);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class BoundingBoxImage : public ImageCommand {
  ZV_DECLARE_COMMAND(BoundingBoxImage)

  void buildParser() override {
    const std::string prog = "bounding-box-image";
    const std::string desc =
        "compute largest physical bounding box surrounding the specified isovalue of the specified set of images";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--names").action("store").set_type("multistring").set_default("").set_help(
        "Paths to images (must be followed by `--`), ex: \"bounding-box-image --names *.nrrd -- --isovalue 1.5\")");
    parser.add_option("--isovalue").action("store").set_type("double").set_default(1.0).set_help(
        "Threshold value [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // works on files: no current image needed
    const std::vector<std::string> names = options.get("names");
    const float isovalue = toFloat(static_cast<double>(options.get("isovalue")));

    sharedData.region = ImageUtils::boundingBox(names, isovalue);
    std::cout << "Bounding box:\n" << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ImageBounds : public ImageCommand {
  ZV_DECLARE_COMMAND(ImageBounds)

  void buildParser() override {
    const std::string prog = "image-bounds";
    const std::string desc = "return bounds of image, optionally with an isovalue to restrict region";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--isovalue").action("store").set_type("double").set_help(
        "Isovalue [default: entire image].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    if (options.given_dests.count("isovalue") != 0) {
      const float isovalue = toFloat(static_cast<double>(options.get("isovalue")));
      sharedData.region = sharedData.image.physicalBoundingBox(isovalue);
    } else {
      sharedData.region = sharedData.image.physicalBoundingBox();
    }
    std::cout << "Bounding box:\n" << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class CropImage : public ImageCommand {
  ZV_DECLARE_COMMAND(CropImage)

  void buildParser() override {
    const std::string prog = "crop";
    const std::string desc =
        "crop image down to the current region of physical space (from bounding-box or set-region commands)";
    parser.set_prog(prog).set_description(desc);

    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    sharedData.image.crop(sharedData.region, 0);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ICPRigid : public ImageCommand {
  ZV_DECLARE_COMMAND(ICPRigid)

  void buildParser() override {
    const std::string prog = "icp-image";
    const std::string desc =
        "transform current image using iterative closest point (ICP) 3D rigid registration computed from current "
        "distance map to target distance map";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--target").action("store").set_type("string").set_default("").set_help(
        "Distance map of target image.");
    parser.add_option("--isovalue").action("store").set_type("double").set_default(0.0).set_help(
        "Isovalue of distance maps used to create ICPtransform [default: %default].");
    parser.add_option("--iterations").action("store").set_type("unsigned").set_default(20).set_help(
        "Number of iterations run ICP registration [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const std::string targetDT = options["target"];
    const float isovalue = static_cast<float>(static_cast<double>(options.get("isovalue")));
    unsigned iterations = 0;
    if (!readUnsigned(options, "icp-image", "iterations", iterations)) {
      return false;
    }
    if (targetDT.empty()) {
      std::cerr << "Must specify a target distance map\n";
      return false;
    }

    const Image target(targetDT);
    TransformPtr transform = sharedData.image.createRigidRegistrationTransform(target, isovalue, iterations);
    sharedData.image.applyTransform(transform, target.origin(), target.dims(), target.spacing(), target.coordsys(),
                                    Image::NearestNeighbor);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ClipImage : public ImageCommand {
  ZV_DECLARE_COMMAND(ClipImage)

  void buildParser() override {
    const std::string prog = "clip-image";
    const std::string desc = "clips volume with the specified cutting planes defined by three 3D points";
    parser.set_prog(prog).set_description(desc);

    for (const char* coordinate : {"x1", "y1", "z1", "x2", "y2", "z2", "x3", "y3", "z3"}) {
      parser.add_option(std::string("--") + coordinate)
          .action("store")
          .set_type("double")
          .set_default(0.0)
          .set_help(std::string("Value of ") + coordinate + " for cutting plane [default: %default].");
    }
    parser.add_option("--value").action("store").set_type("double").set_default(0.0).set_help(
        "Value of clipped pixels [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    // The points are grouped by letter: the first from x1, x2, x3, not from x1, y1, z1.
    auto read = [&options](const char* dest) { return static_cast<double>(options.get(dest)); };
    const double x1 = read("x1"), x2 = read("x2"), x3 = read("x3");
    const double y1 = read("y1"), y2 = read("y2"), y3 = read("y3");
    const double z1 = read("z1"), z2 = read("z2"), z3 = read("z3");
    const Point a = toPoint(makeVector({x1, x2, x3}));
    const Point b = toPoint(makeVector({y1, y2, y3}));
    const Point c = toPoint(makeVector({z1, z2, z3}));

    const float value = toFloat(static_cast<double>(options.get("value")));
    sharedData.image.clip(makePlane(a, b, c), value);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ReflectImage : public ImageCommand {
  ZV_DECLARE_COMMAND(ReflectImage)

  void buildParser() override {
    const std::string prog = "reflect-image";
    const std::string desc = "reflect image with respect to logical image center and the specified axis";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--axis").action("store").set_type("string").set_default("").set_help(
        "Axis along which to reflect (X, Y, or Z).");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const Axis axis = toAxis(options["axis"]);
    sharedData.image.reflect(axis);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetOrigin : public ImageCommand {
  ZV_DECLARE_COMMAND(SetOrigin)

  void buildParser() override {
    const std::string prog = "set-origin";
    const std::string desc = "set origin";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-x", "--x").action("store").set_type("double").set_default(0).set_help(
        "X value of origin [default: %default].");
    parser.add_option("-y", "--y").action("store").set_type("double").set_default(0).set_help(
        "Y value of origin [default: %default].");
    parser.add_option("-z", "--z").action("store").set_type("double").set_default(0).set_help(
        "Z value of origin [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double x = static_cast<double>(options.get("x"));
    const double y = static_cast<double>(options.get("y"));
    const double z = static_cast<double>(options.get("z"));
    sharedData.image.setOrigin(toPoint(makeVector({x, y, z})));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetSpacing : public ImageCommand {
  ZV_DECLARE_COMMAND(SetSpacing)

  void buildParser() override {
    const std::string prog = "set-spacing";
    const std::string desc = "set spacing";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-x", "--x").action("store").set_type("double").set_default(1.0).set_help(
        "x value of spacing [default: %default].");
    parser.add_option("-y", "--y").action("store").set_type("double").set_default(1.0).set_help(
        "y value of spacing [default: %default].");
    parser.add_option("-z", "--z").action("store").set_type("double").set_default(1.0).set_help(
        "z value of spacing [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double x = static_cast<double>(options.get("x"));
    const double y = static_cast<double>(options.get("y"));
    const double z = static_cast<double>(options.get("z"));
    sharedData.image.setSpacing(makeVector({x, y, z}));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class WarpImage : public ImageCommand {
  ZV_DECLARE_COMMAND(WarpImage)

  void buildParser() override {
    const std::string prog = "warp-image";
    const std::string desc = "finds the warp between the source and target landmarks and transforms image by this warp";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--source").action("store").set_type("string").set_default("").set_help(
        "Path to source landmarks.");
    parser.add_option("--target").action("store").set_type("string").set_default("").set_help(
        "Path to target landmarks.");
    parser.add_option("--stride").action("store").set_type("int").set_default(1).set_help(
        "Every _stride_ points will be used for warping [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const std::string source = options["source"];
    const std::string target = options["target"];
    const int stride = static_cast<int>(options.get("stride"));
    if (source.empty() || target.empty()) {
      std::cerr << "Must specify both source and target landmarks\n";
      return false;
    }

    // each output voxel at x takes the input value at warp(x): content moves from the
    // source landmarks to the target landmarks
    ImageUtils::TPSTransform::Pointer warp = ImageUtils::createWarpTransform(source, target, stride);
    sharedData.image.applyTransform(TransformPtr(warp.GetPointer()), Image::Linear);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ImageToMesh : public ImageCommand {
  ZV_DECLARE_COMMAND(ImageToMesh)

  void buildParser() override {
    const std::string prog = "image-to-mesh";
    const std::string desc = "converts the current image to a mesh";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-v", "--isovalue").action("store").set_type("double").set_default(1.0).set_help(
        "Isovalue to determine mesh boundary [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const float isovalue = toFloat(static_cast<double>(options.get("isovalue")));
    sharedData.mesh = std::make_unique<Mesh>(sharedData.image.toMesh(isovalue));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class NegateImage : public ImageCommand {
  ZV_DECLARE_COMMAND(NegateImage)

  void buildParser() override {
    const std::string prog = "negate";
    const std::string desc = "negate the values in the given image";
    parser.set_prog(prog).set_description(desc);

    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    -sharedData.image;  // negates in place
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class AddImage : public ImageCommand {
  ZV_DECLARE_COMMAND(AddImage)

  void buildParser() override {
    const std::string prog = "add";
    const std::string desc =
        "add a value to each pixel in the given image and/or add another image in a pixelwise manner";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-x", "--value").action("store").set_type("double").set_default("0.0").set_help(
        "Value to add to each pixel [default: %default].");
    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Name of image to add pixelwise.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double value = static_cast<double>(options.get("value"));
    const std::string name = options["name"];
    if (name.empty() && value == 0.0) {
      std::cerr << "add error: no filename or value specified. Must pass value or name.\n";
      return false;
    }

    if (value != 0.0) {
      sharedData.image += toFloat(value);
    }
    if (!name.empty()) {
      sharedData.image += Image(name);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SubtractImage : public ImageCommand {
  ZV_DECLARE_COMMAND(SubtractImage)

  void buildParser() override {
    const std::string prog = "subtract";
    const std::string desc =
        "subtract a value from each pixel in this image and/or subtract another image in a pixelwise manner";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-x", "--value").action("store").set_type("double").set_default("0.0").set_help(
        "Value to subtract from each pixel [default: %default].");
    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Name of image to subtract pixelwise.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const double value = static_cast<double>(options.get("value"));
    const std::string name = options["name"];
    if (name.empty() && value == 0.0) {
      std::cerr << "sub error: no filename or value specified. Must pass value or name.\n";
      return false;
    }

    if (value != 0.0) {
      sharedData.image -= toFloat(value);
    }
    if (!name.empty()) {
      sharedData.image -= Image(name);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class MultiplyImage : public ImageCommand {
  ZV_DECLARE_COMMAND(MultiplyImage)

  void buildParser() override {
    const std::string prog = "multiply";
    const std::string desc = "multiply an image by a constant";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-x", "--value").action("store").set_type("double").set_default("1.0").set_help(
        "Value with which to multiply [default: %default]");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    // 0 leaves the image as it is rather than zeroing it
    const double value = static_cast<double>(options.get("value"));
    if (value != 0.0) {
      sharedData.image *= toFloat(value);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class DivideImage : public ImageCommand {
  ZV_DECLARE_COMMAND(DivideImage)

  void buildParser() override {
    const std::string prog = "divide";
    const std::string desc = "divide an image by a constant";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("-x", "--value").action("store").set_type("double").set_default("0.0").set_help(
        "Value with which to divide [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    // 0 (the default) leaves the image as it is rather than dividing by zero
    const double value = static_cast<double>(options.get("value"));
    if (value != 0.0) {
      sharedData.image /= toFloat(value);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class CompareImage : public ImageCommand {
  ZV_DECLARE_COMMAND(CompareImage)

  void buildParser() override {
    const std::string prog = "compare-image";
    const std::string desc = "compare two images";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Compare this image with another.");
    parser.add_option("--verifyall").action("store").set_type("bool").set_default(true).set_help(
        "Also verify origin, spacing, and direction matches [default: true].");
    parser.add_option("--tolerance").action("store").set_type("double").set_default(0.0).set_help(
        "Allowed percentage of pixel differences [default: %default].");
    parser.add_option("--precision").action("store").set_type("double").set_default(1e-12).set_help(
        "Allowed difference between two pixels for them to still be considered equal [default: 1e-12].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    const std::string name = options["name"];
    if (name.empty()) {
      std::cerr << "compareimage error: no filename specified with which to compare, must pass `--name <filename>`\n";
      return false;
    }

    const bool verifyall = static_cast<bool>(options.get("verifyall"));
    const double tolerance = static_cast<double>(options.get("tolerance"));
    const double precision = static_cast<double>(options.get("precision"));
    if (tolerance > 100 || tolerance < 0) {
      std::cerr << "tolerance value must be between 0 and 100 (inclusive)";
      return false;
    }

    const Image other(name);
    if (sharedData.image.compare(other, verifyall, tolerance / 100.0, precision)) {
      std::cout << "images are the same" << std::endl;
      return true;
    }
    std::cout << "images are different" << std::endl;
    return false;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetRegion : public ImageCommand {
  ZV_DECLARE_COMMAND(SetRegion)

  void buildParser() override {
    const std::string prog = "set-region";
    const std::string desc =
        "set the current (physical) region to the specified min/max in each direction, for use with downstreams "
        "commands such as crop (note: could instead use the image-bounds command with an isovalue)";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--xmin").action("store").set_type("double").set_help("Minimum X.");
    parser.add_option("--xmax").action("store").set_type("double").set_help("Maximum X.");
    parser.add_option("--ymin").action("store").set_type("double").set_help("Minimum Y.");
    parser.add_option("--ymax").action("store").set_type("double").set_help("Maximum Y.");
    parser.add_option("--zmin").action("store").set_type("double").set_help("Minimum Z.");
    parser.add_option("--zmax").action("store").set_type("double").set_help("Maximum Z.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // no current image needed; minimum above maximum is stored as given
    const double xmin = static_cast<double>(options.get("xmin"));
    const double ymin = static_cast<double>(options.get("ymin"));
    const double zmin = static_cast<double>(options.get("zmin"));
    const double xmax = static_cast<double>(options.get("xmax"));
    const double ymax = static_cast<double>(options.get("ymax"));
    const double zmax = static_cast<double>(options.get("zmax"));

    sharedData.region = PhysicalRegion(toPoint(makeVector({xmin, ymin, zmin})), toPoint(makeVector({xmax, ymax, zmax})));
    std::cout << "region: " << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Isolate : public ImageCommand {
  ZV_DECLARE_COMMAND(Isolate)

  void buildParser() override {
    const std::string prog = "isolate";
    const std::string desc =
        "finds the largest object in a binary segmentation and removes all other objects";
    parser.set_prog(prog).set_description(desc);

    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData& sharedData) override {
    if (!hasImage(sharedData)) {
      return false;
    }

    sharedData.image.isolate();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
void registerImageCommands(Executable& exec) {
  exec.addCommand(ReadImage::getCommand());
  exec.addCommand(WriteImage::getCommand());
  exec.addCommand(ImageInfo::getCommand());
  exec.addCommand(Antialias::getCommand());
  exec.addCommand(ResampleImage::getCommand());
  exec.addCommand(ResizeImage::getCommand());
  exec.addCommand(RecenterImage::getCommand());
  exec.addCommand(PadImage::getCommand());
  exec.addCommand(TranslateImage::getCommand());
  exec.addCommand(ScaleImage::getCommand());
  exec.addCommand(Rotate::getCommand());
  exec.addCommand(ExtractLabel::getCommand());
  exec.addCommand(CloseHoles::getCommand());
  exec.addCommand(Binarize::getCommand());
  exec.addCommand(ComputeDT::getCommand());
  exec.addCommand(CurvatureFilter::getCommand());
  exec.addCommand(GradientFilter::getCommand());
  exec.addCommand(SigmoidFilter::getCommand());
  exec.addCommand(TPLevelSetFilter::getCommand());
  exec.addCommand(IntensityFilter::getCommand());
  exec.addCommand(TopologyPreservingFilter::getCommand());
  exec.addCommand(Blur::getCommand());
  exec.addCommand(BoundingBoxImage::getCommand());
  exec.addCommand(ImageBounds::getCommand());
  exec.addCommand(CropImage::getCommand());
  exec.addCommand(ICPRigid::getCommand());
  exec.addCommand(ClipImage::getCommand());
  exec.addCommand(ReflectImage::getCommand());
  exec.addCommand(SetOrigin::getCommand());
  exec.addCommand(SetSpacing::getCommand());
  exec.addCommand(WarpImage::getCommand());
  exec.addCommand(ImageToMesh::getCommand());
  exec.addCommand(NegateImage::getCommand());
  exec.addCommand(AddImage::getCommand());
  exec.addCommand(SubtractImage::getCommand());
  exec.addCommand(MultiplyImage::getCommand());
  exec.addCommand(DivideImage::getCommand());
  exec.addCommand(CompareImage::getCommand());
  exec.addCommand(SetRegion::getCommand());
  exec.addCommand(Isolate::getCommand());
}

}  // namespace zorvane
