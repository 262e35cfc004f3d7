/*
 * Defines the image commands of the command-line program and registers them. Each class declares
 * its options in buildParser() and does its work in apply(), which runs only when there is a
 * current image, or in execute() when it needs none. The commands meet in SharedCommandData: many
 * change its image in place, and some fill its region or mesh for later commands, so their order
 * on the command line matters. A false return follows a printed message; exceptions not turned
 * into a message here go on to the dispatcher, which adds the command name.
 */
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
  // Converting a double outside the float range is undefined in C++, so such values are mapped
  // before the cast. A NaN fails both comparisons and stays a NaN.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

//! The option `dest` narrowed by toFloat.
float floatOption(const optparse::Values& options, const char* dest) { return toFloat(options.get(dest)); }

//! The three size options of resample and resize, each refused when negative.
bool readSizes(const optparse::Values& options, const std::string& prog, unsigned& x, unsigned& y, unsigned& z) {
  // The && stops at the first refused size, so a single message is printed and the sizes after it
  // are not read.
  return readUnsigned(options, prog, "sizex", x) && readUnsigned(options, prog, "sizey", y) &&
         readUnsigned(options, prog, "sizez", z);
}

//! Rows of the three size options of resample and resize.
std::vector<OptionRow> sizeRows(const std::string& x, const std::string& y, const std::string& z) {
  // The default 0 marks a size that was not given. The option names are parameters because resize
  // also offers short forms such as -x, while resample has the long ones only.
  return {{x, "unsigned", 0, "Output size in x-direction [default: current size]."},
          {y, "unsigned", 0, "Output size in y-direction [default: current size]."},
          {z, "unsigned", 0, "Output size in z-direction [default: current size]."}};
}

//! The two rows of add and subtract: a value for every voxel and an image to take
//! voxel by voxel.
std::vector<OptionRow> arithmeticRows(const std::string& value, const std::string& image) {
  // The number is read back under its long name, "value". Its default of 0 also serves as the mark
  // for "no value given" in add and subtract.
  return {{"-x --value", "double", "0.0", value}, {"--name", "string", "", image}};
}

}  // namespace

///////////////////////////////////////////////////////////////////////////////
class ReadImage : public ImageCommand {
  ZV_DECLARE_COMMAND(ReadImage)

  void buildParser() override {
    describe("read-image", "reads an image", {{"--name", "string", "", "Name of file to read."}});
  }

  // Overrides execute() of a plain ImageCommand, because this command creates the current image
  // and so must run without one.
  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The new Image is constructed before the assignment takes place, so a file that fails to load
    // leaves the former current image where it was.
    return readNamedFile(options, "readimage", [&](const std::string& filename) { sharedData.image = Image(filename); });
  }
};

///////////////////////////////////////////////////////////////////////////////
class WriteImage : public ImageOperation {
  ZV_DECLARE_COMMAND(WriteImage)

  void buildParser() override {
    // The type comes from the extension of --name, so the same image can be converted by reading
    // it under one extension and writing it under another.
    describe("write-image", "writes the current image (determines type by its extension)",
             {{"--name", "string", "", "Name of file to write."},
              {"--compressed", "bool", true, "Whether to compress file [default: true]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    std::string filename;
    if (!nameOption(options, "writeimage", filename)) {
      return false;
    }
    // Unlike the read in read-image, the write is not wrapped: an exception from it goes to the
    // dispatcher, which puts the command name before the reason.
    sharedData.image.write(filename, options.get("compressed"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ImageInfo : public ImageOperation {
  ZV_DECLARE_COMMAND(ImageInfo)

  void buildParser() override {
    // The flags default to false although their help says true, because wanted() prints every part
    // when no option at all was given: `image-info` shows everything, `image-info --dims` the
    // dimensions alone. Changing these defaults to true would make wanted() accept every part and
    // defeat the selection.
    describe("image-info",
             "prints requested image dimensions, spacing, size, origin, direction (coordinate system), center, "
             "center of mass and bounding box [default: prints everything]",
             {{"--dims", "flag", false, "Whether to display image dimensions [default: true]."},
              {"--spacing", "flag", false, "Whether to display physical spacing [default: true]."},
              {"--size", "flag", false, "Whether to display size [default: true]."},
              {"--origin", "flag", false, "Whether to display physical origin [default: true]."},
              {"--direction", "flag", false, "Whether to display direction [default: true]."},
              {"--center", "flag", false, "Whether to display center. [default: true]"},
              {"--centerofmass", "flag", false, "Whether to display center of mass. [default: true]"},
              {"--boundingbox", "flag", false, "Whether to display bounding box. [default: true]"}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // A const reference rather than a copy: the voxels are not duplicated for printing, and the
    // compiler rejects a call that would change the current image.
    const Image& image = sharedData.image;
    // The parts appear in the fixed order of these tests, whatever the order of the flags on the
    // command line.
    if (wanted(options, "dims")) {
      printTripleLine(std::cout, "image dimensions:      ", image.dims());
    }
    if (wanted(options, "spacing")) {
      printTripleLine(std::cout, "physical spacing:      ", image.spacing());
    }
    if (wanted(options, "size")) {
      printTripleLine(std::cout, "size (spacing * dims): ", image.size());
    }
    if (wanted(options, "origin")) {
      printTripleLine(std::cout, "physical origin:       ", image.origin());
    }
    if (wanted(options, "center")) {
      printTripleLine(std::cout, "center:                ", image.center());
    }
    if (wanted(options, "centerofmass")) {
      // The two arguments are the range shown in the label as (0,1], so the label has to change
      // with them.
      printTripleLine(std::cout, "center of mass (0,1]:  ", image.centerOfMass(0.0, 1.0));
    }
    if (wanted(options, "boundingbox")) {
      // One flag covers both boxes, the physical and the logical one.
      std::cout << "physical bounding box: " << image.physicalBoundingBox() << std::endl;
      std::cout << "logical bounding box:  " << image.logicalBoundingBox() << std::endl;
    }
    if (wanted(options, "direction")) {
      std::cout << "direction (coordsys):  " << std::endl;
      // Fetched once before the loop, so that the call is not repeated for each of the nine
      // numbers.
      const auto coordsys = image.coordsys();
      for (unsigned i = 0; i < 3; i++) {
        std::cout << coordsys[i][0] << " " << coordsys[i][1] << " " << coordsys[i][2] << "\n";
      }
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ResampleImage : public ImageOperation {
  ZV_DECLARE_COMMAND(ResampleImage)

  void buildParser() override {
    // an origin option left out holds this huge value, meaning "current origin"
    const double unset = std::numeric_limits<float>::max();
    // Each default lets apply() tell what was left out: 0 for the isospacing and the sizes, the
    // huge value for the origin. The spacings default to 1.0 and not to the current spacing, so a
    // bare `resample` asks for a spacing of 1 in each direction.
    std::vector<OptionRow> rows = {
        {"--isospacing", "double", 0.0, "Use this spacing in all dimensions."},
        {"--spacex", "double", 1.0, "Pixel spacing in x-direction [default: %default]."},
        {"--spacey", "double", 1.0, "Pixel spacing in y-direction [default: %default]."},
        {"--spacez", "double", 1.0, "Pixel spacing in z-direction [default: %default]."}};
    // The vector that sizeRows() returns lives until the loop ends, and push_back copies each row
    // out of it.
    for (OptionRow& row : sizeRows("--sizex", "--sizey", "--sizez")) rows.push_back(row);
    // The last of these rows has a fifth entry, the list of words that the choice option accepts.
    rows.insert(rows.end(),
                {{"--originx", "double", unset, "Output origin in x-direction [default: current origin]."},
                 {"--originy", "double", unset, "Output origin in y-direction [default: current origin]."},
                 {"--originz", "double", unset, "Output origin in z-direction [default: current origin]."},
                 {"--interp", "choice", "linear", "Interpolation method to use [default: %default].",
                  {"linear", "nearest"}}});
    describe("resample", "resamples an image using new physical spacing (computes new dims)", rows);
  }

  // There are three ways to define the new grid, tried in this order: one spacing for all
  // directions, explicit sizes, then a spacing per direction. The first that applies wins, so
  // `--isospacing 2 --sizex 64 --sizey 64` resamples to a spacing of 2 and the sizes play no part.
  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const double isoSpacing = options.get("isospacing");
    const Vector spacing = readVector(options, "spacex", "spacey", "spacez");
    unsigned sizex = 0, sizey = 0, sizez = 0;
    const std::string prog = parser.prog();
    // The sizes are checked before a way is chosen, so a negative one refuses the command even
    // when --isospacing would have made it irrelevant.
    if (!readSizes(options, prog, sizex, sizey, sizez)) {
      return false;
    }
    const Vector newOrigin = readVector(options, "originx", "originy", "originz");
    // Any text other than "nearest" means linear; the option's word list leaves "linear" as the
    // one alternative.
    const Image::InterpolationType interp =
        options["interp"] == "nearest" ? Image::NearestNeighbor : Image::Linear;

    Image& image = sharedData.image;
    // makeGrid() calls the lambda at once, while the captured locals still exist, and turns a
    // GridSizeError into a message and a false result.
    return makeGrid(prog, [&] {
      if (isoSpacing > 0.0) {
        image.resample(isoSpacing, interp);
      } else if (sizex != 0 && sizey != 0) {
        Point3 origin = image.origin();
        // An origin part left out holds the largest float, about 3.4e38, and fails this test. All
        // three parts must pass, so `--originx 5` alone keeps the current origin in every
        // direction, while giving all three replaces it.
        if (newOrigin[0] < 1e9 && newOrigin[1] < 1e9 && newOrigin[2] < 1e9) {
          origin = toPoint(newOrigin);
        }
        // a z count of 0 keeps the current count, as resize does
        Dims dims{{sizex, sizey, sizez != 0 ? static_cast<itk::SizeValueType>(sizez) : image.dims()[2]}};
        // The new grid keeps the current axis directions and takes the spacing options as they
        // are: a spacing left out is 1.0 here too, not the current spacing.
        image.resample(nullptr, origin, dims, spacing, image.coordsys(), interp);
      } else {
        // Also reached when just one of the x and y sizes is nonzero; the sizes are not used then.
        image.resample(spacing, interp);
      }
    });
  }
};

///////////////////////////////////////////////////////////////////////////////
class ResizeImage : public ImageOperation {
  ZV_DECLARE_COMMAND(ResizeImage)

  void buildParser() override {
    describe("resize", "resizes an image (computes new physical spacing)",
             sizeRows("-x --sizex", "-y --sizey", "-z --sizez"));
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    unsigned sizex = 0, sizey = 0, sizez = 0;
    const std::string prog = parser.prog();
    if (!readSizes(options, prog, sizex, sizey, sizez)) {
      return false;
    }
    // Zeros are passed on as they are, because the resize operation itself takes 0 as "keep the
    // current count". That is why no case distinction is needed here, unlike in resample: `resize
    // --sizex 64` passes (64, 0, 0) and changes the x count alone.
    return makeGrid(prog, [&] { sharedData.image.resize(Dims{{sizex, sizey, sizez}}, Image::Linear); });
  }
};

///////////////////////////////////////////////////////////////////////////////
class RecenterImage : public ImageOperation {
  ZV_DECLARE_COMMAND(RecenterImage)

  void buildParser() override {
    describe("recenter",
             "recenters an image by changing its origin in the image header to the physical coordinates of the "
             "center of the image");
  }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    // The result stays in sharedData.image, where the next command of the chain picks it up; it
    // reaches a file only through write-image.
    sharedData.image.recenter();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class PadImage : public ImageOperation {
  ZV_DECLARE_COMMAND(PadImage)

  void buildParser() override {
    describe("pad",
             "pads an image with specified value by specified number of voxels in the x-, y-, and/or z- directions; "
             "origin remains at the same location (note: negative padding to shrink an image is permitted)",
             {{"--padding", "int", 0, "Pad this many voxels in ALL directions (used if set) [default: %default]."},
              {"-x --padx", "int", 0, "Pad this many voxels in the x-direction [default: %default]."},
              {"-y --pady", "int", 0, "Pad this many voxels in the y-direction [default: %default]."},
              {"-z --padz", "int", 0, "Pad this many voxels in the z-direction [default: %default]."},
              {"--value", "double", 0.0, "Value used to fill padded voxels [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const int padding = options.get("padding");
    const int padx = options.get("padx");
    const int pady = options.get("pady");
    const int padz = options.get("padz");
    // A fill value beyond the float range, such as 1e300, becomes infinity here.
    const float value = floatOption(options, "value");

    // Negative padding can take away all voxels of a direction, and large padding can make a grid
    // too big to hold. makeGrid() reports both as a message and leaves the current image as it
    // was.
    return makeGrid(parser.prog(), [&] {
      // A nonzero --padding wins over the options for single directions: `--padding 2 --padx 5`
      // pads by 2 everywhere. `--padding 0` is the same as leaving it out, so the three values
      // then apply, each 0 unless given.
      if (padding != 0) {
        sharedData.image.pad(padding, value);
      } else {
        sharedData.image.pad(padx, pady, padz, value);
      }
    });
  }
};

///////////////////////////////////////////////////////////////////////////////
class TranslateImage : public ImageOperation {
  ZV_DECLARE_COMMAND(TranslateImage)

  void buildParser() override {
    std::vector<OptionRow> rows = {{"--centerofmass", "flag", false, "Use center of mass [default: false]."}};
    // The prefix "t" passed to axisRows() must agree with the names tx, ty and tz that apply()
    // reads.
    for (const OptionRow& row : axisRows("t", 0.0, "distance")) rows.push_back(row);
    describe("translate-image", "translates image by specified physical (image space) distance", rows);
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The flag replaces the three distances: with --centerofmass, values given for tx, ty and tz
    // are ignored.
    if (static_cast<bool>(options.get("centerofmass"))) {
      // The transform is derived from the image as it is now, so it has to be made before it is
      // applied to that same image.
      TransformPtr transform = sharedData.image.createCenterOfMassTransform();
      sharedData.image.applyTransform(transform, Image::Linear);
    } else {
      sharedData.image.translate(readVector(options, "tx", "ty", "tz"));
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ScaleImage : public ImageOperation {
  ZV_DECLARE_COMMAND(ScaleImage)

  void buildParser() override {
    // The default factor is 1.0, so a direction left out keeps its scale: `--sx 2` alone gives the
    // factors (2, 1, 1). A default of 0, as translate-image uses for its distances, would collapse
    // the directions not named.
    describe("scale-image", "scales image by specified value",
             axisRows("s", 1.0, "scale"));
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    sharedData.image.scale(readVector(options, "sx", "sy", "sz"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Rotate : public ImageOperation {
  ZV_DECLARE_COMMAND(Rotate)

  void buildParser() override {
    // The x and y parts of the axis have no default and count as 0, while z defaults to 1, which
    // makes the z-axis the default. The z part stays 1 unless it is given too: `--rx 1` alone
    // means the axis (1, 0, 1), and the pure x-axis takes `--rx 1 --rz 0`.
    describe("rotate", "rotates image by specified value",
             {{"-x --rx", "double", {}, "Physical axis around which to rotate [default: z-axis]."},
              {"-y --ry", "double", {}, "Physical axis around which to rotate [default: z-axis]."},
              {"-z --rz", "double", 1.0, "Physical axis around which to rotate [default: z-axis]."},
              {"--radians", "double", {}, "Angle in radians."},
              {"--degrees", "double", {}, "Angle in degrees."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const double radians = options.get("radians");
    const double degrees = options.get("degrees");
    // An angle left out reads as 0, so 0 stands for "not given", and an explicit angle of 0 is
    // refused with the same message.
    if (radians == 0.0 && degrees == 0.0) {
      std::cerr << "Must specify a rotation angle\n";
      return false;
    }

    // Degrees win when both are given: `--degrees 90 --radians 1` turns by 90 degrees. The radians
    // count only when the degrees are 0 or left out.
    const double angle = degrees != 0.0 ? degToRad(degrees) : radians;
    sharedData.image.rotate(angle, readVector(options, "rx", "ry", "rz"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Antialias : public ImageOperation {
  ZV_DECLARE_COMMAND(Antialias)

  void buildParser() override {
    describe("antialias", "antialiases binary volumes",
             {{"--iterations", "int", 50, "Maximum number of iterations [default: %default]."},
              {"--maxrmserror", "double", 0.01,
               "Maximum RMS error determines how fast the solver converges. Range [0.0, 1.0], larger is faster "
               "[default: %default]."},
              {"--layers", "int", 3,
               "Number of layers around a 3d pixel to use for this computation [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Read as a signed int so that a minus sign is still visible to the check below; the cast to
    // unsigned comes after it.
    const int iterations = options.get("iterations");
    const double maxRMSErr = options.get("maxrmserror");
    const int layers = options.get("layers");

    // a negative count would wrap around to billions of iterations
    if (iterations < 0) {
      std::cerr << "iterations must be >= 0\n";
      return false;
    }
    // The level-set filter numbers its 2 * layers + 1 layers and its status codes in a
    // signed char: from 63 layers on it loops forever or writes past its buffers,
    // whatever the image.
    const int maxLayers = 62;
    // At the limit of 62 the filter has 2 * 62 + 1 = 125 layers; 63 would make 127, which is the
    // largest value of a signed char.
    if (layers > maxLayers) {
      std::cerr << parser.prog() << ": --layers must be between 0 and " << maxLayers << "\n";
      return false;
    }

    sharedData.image.antialias(static_cast<unsigned>(iterations), maxRMSErr, layers);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ExtractLabel : public ImageOperation {
  ZV_DECLARE_COMMAND(ExtractLabel)

  void buildParser() override {
    describe("extract-label",
             "extracts/isolates a specific voxel label from a given multi-label volume and outputs the "
             "corresponding binary image",
             {{"--label", "double", 1.0, "Label value to be extracted [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Labels are matched in single precision. Whole numbers up to 16777216 (2 to the power 24) are
    // exact as a float; above that, neighbouring labels can fall on the same value.
    sharedData.image.extractLabel(floatOption(options, "label"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class CloseHoles : public ImageOperation {
  ZV_DECLARE_COMMAND(CloseHoles)

  void buildParser() override {
    describe("close-holes", "closes holes in a volume defined by values larger than specified value",
             {{"--value", "double", 0.0, "Largest value not in volume [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The option names the largest value that still lies outside the volume, so with the default 0
    // a voxel of 0 is outside and one of 0.5 inside.
    sharedData.image.closeHoles(floatOption(options, "value"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Binarize : public ImageOperation {
  ZV_DECLARE_COMMAND(Binarize)

  void buildParser() override {
    // The default minimum is about 2.2e-16, small but not lost as a float. The default maximum,
    // about 1.8e308, is turned into float infinity by toFloat(), so no finite voxel lies above it.
    describe("binarize", "sets portion of image greater than min and less than or equal to max to the specified value",
             {{"--min", "double", std::numeric_limits<double>::epsilon(), "Lower threshold level [default: 0.0]."},
              {"--max", "double", std::numeric_limits<double>::max(), "Upper threshold level [default: inf ]."},
              {"--value", "double", 1.0, "Value to set region [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The range is open below and closed above: with `--min 1 --max 3` a voxel of 1 lies outside
    // and a voxel of 3 inside. Two neighbouring ranges such as 1 to 3 and 3 to 5 therefore share
    // no voxel.
    sharedData.image.binarize(floatOption(options, "min"), floatOption(options, "max"), floatOption(options, "value"),
                              0.0f);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ComputeDT : public ImageOperation {
  ZV_DECLARE_COMMAND(ComputeDT)

  void buildParser() override {
    describe("compute-dt", "computes signed distance transform volume from an image at the specified isovalue",
             {{"--isovalue", "double", 0.0,
               "Level set value that defines the interface between foreground and background [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The distances take the place of the voxel values, so commands that need the original
    // intensities or labels have to come earlier in the chain.
    sharedData.image.computeDT(floatOption(options, "isovalue"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class CurvatureFilter : public ImageOperation {
  ZV_DECLARE_COMMAND(CurvatureFilter)

  void buildParser() override {
    describe("curvature", "denoises an image using curvature driven flow using curvature flow image filter",
             {{"--iterations", "int", 10, "Number of iterations [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const int iterations = options.get("iterations");
    // Tested before the cast below: with a 32-bit unsigned, -1 would become 4294967295 iterations.
    if (iterations < 0) {
      std::cerr << "iterations must be >= 0\n";
      return false;
    }
    sharedData.image.applyCurvatureFilter(static_cast<unsigned>(iterations));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GradientFilter : public ImageOperation {
  ZV_DECLARE_COMMAND(GradientFilter)

  void buildParser() override {
    describe("gradient", "computes gradient magnitude of an image region at each pixel using gradient magnitude filter");
  }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    // The magnitudes replace the voxel values, so a second `gradient` in the same chain works on
    // the result of the first.
    sharedData.image.applyGradientFilter();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SigmoidFilter : public ImageOperation {
  ZV_DECLARE_COMMAND(SigmoidFilter)

  void buildParser() override {
    // The defaults for alpha and beta equal those of topo-preserving-smooth, which has a sigmoid
    // step of its own; changing them here alone would make the two commands differ.
    describe("sigmoid", "computes sigmoid function pixel-wise using sigmoid image filter",
             {{"--alpha", "double", 10.0, "Value of alpha [default: %default]."},
              {"--beta", "double", 10.0, "Value of beta [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    sharedData.image.applySigmoidFilter(options.get("alpha"), options.get("beta"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class TPLevelSetFilter : public ImageOperation {
  ZV_DECLARE_COMMAND(TPLevelSetFilter)

  void buildParser() override {
    describe("tp-levelset",
             "segments structures in image using topology preserving geodesic active contour level set filter",
             {{"--featureimage", "string", "", "Path of feature image for filter"},
              {"--scaling", "double", 20.0, "Value of scale [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The feature image can be given only as a path, so one made in a chain, for example with
    // topo-preserving-smooth, has to be written to a file first.
    const std::string featureImage = options["featureimage"];
    if (featureImage.empty()) {
      std::cerr << "Must specify a feature image\n";
      return false;
    }
    // Loaded into an object of its own, so the current image stays the one to be segmented. If
    // loading throws, that image has not been touched yet and the dispatcher reports the reason.
    const Image feature(featureImage);
    sharedData.image.applyTPLevelSetFilter(feature, options.get("scaling"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class IntensityFilter : public ImageOperation {
  ZV_DECLARE_COMMAND(IntensityFilter)

  void buildParser() override {
    // Both bounds default to 0, which is an empty window, so a bare `intensity` fails. Giving one
    // bound can be enough: `--max 5` alone makes the window from 0 to 5.
    describe("intensity", "applies intensity windowing image filter",
             {{"--min", "double", 0.0, "Minimum value of window [default: %default]."},
              {"--max", "double", 0.0, "Maximum value of window [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // an empty window (the defaults) is refused by the operation; the dispatcher reports it
    sharedData.image.applyIntensityFilter(options.get("min"), options.get("max"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class TopologyPreservingFilter : public ImageOperation {
  ZV_DECLARE_COMMAND(TopologyPreservingFilter)

  void buildParser() override {
    // Covers in one command what gradient and sigmoid do in two. The result becomes the current
    // image, so the input of the later level set step has to be read again or kept in a file.
    describe("topo-preserving-smooth",
             "helper command that applies gradient and sigmoid filters to create a feature image for the TPLevelSet "
             "filter; note that a curvature flow filter is sometimes applied to the image before this",
             {{"--scaling", "double", 20.0, "Scale for TPLevelSet level set filter [default: %default]."},
              {"--alpha", "double", 10.0, "Value of alpha for sigmoid fitler [default: %default]."},
              {"--beta", "double", 10.0, "Value of beta for sigmoid fitler [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The three numbers are narrowed to float by floatOption(), so one beyond the float range
    // arrives as an infinity.
    sharedData.image.topologyPreservingSmooth(floatOption(options, "scaling"), floatOption(options, "alpha"),
                                              floatOption(options, "beta"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Blur : public ImageOperation {
  ZV_DECLARE_COMMAND(Blur)

  void buildParser() override {
    describe("blur", "applies gaussian blur", {{"--sigma", "double", 0.0, "Value of sigma [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // No check is made on sigma here, not even for the default of 0; accepting or refusing a value
    // is left to gaussianBlur().
    sharedData.image.gaussianBlur(options.get("sigma"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class BoundingBoxImage : public ImageCommand {
  ZV_DECLARE_COMMAND(BoundingBoxImage)

  void buildParser() override {
    // The option --names takes the words that follow it, so `--` is needed to mark where the file
    // names end and the next option begins.
    describe("bounding-box-image",
             "compute largest physical bounding box surrounding the specified isovalue of the specified set of images",
             {{"--names", "multistring", "",
               "Paths to images (must be followed by `--`), ex: \"bounding-box-image --names *.nrrd -- --isovalue "
               "1.5\")"},
              {"--isovalue", "double", 1.0, "Threshold value [default: %default]."}});
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // works on files: no current image needed
    sharedData.region = ImageUtils::boundingBox(options.get("names"), floatOption(options, "isovalue"));
    // The region stays in the shared state after printing, so a chain can compute the box of a
    // whole set of files, read one image and crop it to that box.
    std::cout << "Bounding box:\n" << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ImageBounds : public ImageOperation {
  ZV_DECLARE_COMMAND(ImageBounds)

  void buildParser() override {
    describe("image-bounds", "return bounds of image, optionally with an isovalue to restrict region",
             {{"--isovalue", "double", {}, "Isovalue [default: entire image]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Asks whether the option was given and not what its value is: 0 is a valid isovalue and must
    // not be mistaken for "left out". Without the option the box covers the entire image.
    if (options.given_dests.count("isovalue") != 0) {
      sharedData.region = sharedData.image.physicalBoundingBox(floatOption(options, "isovalue"));
    } else {
      sharedData.region = sharedData.image.physicalBoundingBox();
    }
    // Printed from the shared state, where the region replaces an earlier one and waits for a
    // later crop.
    std::cout << "Bounding box:\n" << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class CropImage : public ImageOperation {
  ZV_DECLARE_COMMAND(CropImage)

  void buildParser() override {
    describe("crop", "crop image down to the current region of physical space (from bounding-box or set-region commands)");
  }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    // Takes whatever region the shared state holds, so bounding-box-image, image-bounds or
    // set-region has to come earlier in the chain. The region is in physical coordinates and not
    // tied to one image: it can be measured on one and used to crop another that is read
    // afterwards.
    sharedData.image.crop(sharedData.region, 0);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ICPRigid : public ImageOperation {
  ZV_DECLARE_COMMAND(ICPRigid)

  void buildParser() override {
    describe("icp-image",
             "transform current image using iterative closest point (ICP) 3D rigid registration computed from "
             "current distance map to target distance map",
             {{"--target", "string", "", "Distance map of target image."},
              {"--isovalue", "double", 0.0, "Isovalue of distance maps used to create ICPtransform [default: %default]."},
              {"--iterations", "unsigned", 20, "Number of iterations run ICP registration [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string targetDT = options["target"];
    const float isovalue = static_cast<float>(static_cast<double>(options.get("isovalue")));
    unsigned iterations = 0;
    if (!readUnsigned(options, "icp-image", "iterations", iterations)) {
      return false;
    }
    // Both option checks come before the target is loaded, so a wrong call costs no file reading.
    if (targetDT.empty()) {
      std::cerr << "Must specify a target distance map\n";
      return false;
    }

    const Image target(targetDT);
    // The registration is computed from the two distance maps before the current one changes; the
    // transform applies to that image as it was when measured.
    TransformPtr transform = sharedData.image.createRigidRegistrationTransform(target, isovalue, iterations);
    // The output takes origin, counts, spacing and directions from the target, so afterwards both
    // images lie on the same grid and can be compared voxel by voxel. Nearest neighbour picks
    // existing voxel values where linear interpolation would blend new ones.
    sharedData.image.applyTransform(transform, target.origin(), target.dims(), target.spacing(), target.coordsys(),
                                    Image::NearestNeighbor);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ClipImage : public ImageOperation {
  ZV_DECLARE_COMMAND(ClipImage)

  void buildParser() override {
    std::vector<OptionRow> rows;
    // The list holds C strings; each turn makes a std::string of one, which the concatenations
    // below need. All nine coordinates default to 0, and three equal points define no plane, so
    // the points have to be given.
    for (const std::string coordinate : {"x1", "y1", "z1", "x2", "y2", "z2", "x3", "y3", "z3"}) {
      rows.push_back({"--" + coordinate, "double", 0.0, "Value of " + coordinate + " for cutting plane [default: %default]."});
    }
    rows.push_back({"--value", "double", 0.0, "Value of clipped pixels [default: %default]."});
    describe("clip-image", "clips volume with the specified cutting planes defined by three 3D points", rows);
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The points are grouped by letter: the first from x1, x2, x3, not from x1, y1, z1.
    const Point a = toPoint(readVector(options, "x1", "x2", "x3"));
    // The letter picks the point and the digit the axis: `--y1 4 --y2 5 --y3 6` makes the second
    // point (4, 5, 6).
    const Point b = toPoint(readVector(options, "y1", "y2", "y3"));
    const Point c = toPoint(readVector(options, "z1", "z2", "z3"));
    sharedData.image.clip(makePlane(a, b, c), floatOption(options, "value"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ReflectImage : public ImageOperation {
  ZV_DECLARE_COMMAND(ReflectImage)

  void buildParser() override {
    describe("reflect-image", "reflect image with respect to logical image center and the specified axis",
             {{"--axis", "string", "", "Axis along which to reflect (X, Y, or Z)."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // No check is made here: which spellings count as an axis is decided by toAxis() alone.
    sharedData.image.reflect(toAxis(options["axis"]));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetOrigin : public ImageOperation {
  ZV_DECLARE_COMMAND(SetOrigin)

  void buildParser() override {
    describe("set-origin", "set origin",
             {{"-x --x", "double", 0, "X value of origin [default: %default]."},
              {"-y --y", "double", 0, "Y value of origin [default: %default]."},
              {"-z --z", "double", 0, "Z value of origin [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The three parts are set together, and one left out is 0 rather than its current value:
    // `set-origin --x 5` gives the origin (5, 0, 0).
    sharedData.image.setOrigin(toPoint(readVector(options, "x", "y", "z")));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetSpacing : public ImageOperation {
  ZV_DECLARE_COMMAND(SetSpacing)

  void buildParser() override {
    describe("set-spacing", "set spacing",
             {{"-x --x", "double", 1.0, "x value of spacing [default: %default]."},
              {"-y --y", "double", 1.0, "y value of spacing [default: %default]."},
              {"-z --z", "double", 1.0, "z value of spacing [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // As in set-origin, a part left out takes its default and does not keep its current value:
    // `set-spacing --x 0.5` gives (0.5, 1, 1). To change one direction, pass the current spacing
    // of the other two as well.
    sharedData.image.setSpacing(readVector(options, "x", "y", "z"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class WarpImage : public ImageOperation {
  ZV_DECLARE_COMMAND(WarpImage)

  void buildParser() override {
    // A larger stride trades accuracy at the landmarks for less work: of 100 landmarks, a stride
    // of 4 leaves 25 to define the warp.
    describe("warp-image", "finds the warp between the source and target landmarks and transforms image by this warp",
             {{"--source", "string", "", "Path to source landmarks."},
              {"--target", "string", "", "Path to target landmarks."},
              {"--stride", "int", 1, "Every _stride_ points will be used for warping [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string source = options["source"];
    const std::string target = options["target"];
    // The warp is defined by pairs of landmarks, so one file without the other is refused before
    // either is read.
    if (source.empty() || target.empty()) {
      std::cerr << "Must specify both source and target landmarks\n";
      return false;
    }

    // each output voxel at x takes the input value at warp(x): content moves from the
    // source landmarks to the target landmarks
    ImageUtils::TPSTransform::Pointer warp = ImageUtils::createWarpTransform(source, target, options.get("stride"));
    // ITK objects carry their own reference count, so the second smart pointer made from the raw
    // pointer shares the transform with `warp` instead of becoming a rival owner.
    sharedData.image.applyTransform(TransformPtr(warp.GetPointer()), Image::Linear);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ImageToMesh : public ImageOperation {
  ZV_DECLARE_COMMAND(ImageToMesh)

  void buildParser() override {
    describe("image-to-mesh", "converts the current image to a mesh",
             {{"-v --isovalue", "double", 1.0, "Isovalue to determine mesh boundary [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The new mesh takes the place of an earlier one, while the image remains the current image,
    // so later commands can work on either. The mesh is complete before the assignment: if
    // toMesh() throws, the earlier mesh is still there.
    sharedData.mesh = std::make_unique<Mesh>(sharedData.image.toMesh(floatOption(options, "isovalue")));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class NegateImage : public ImageOperation {
  ZV_DECLARE_COMMAND(NegateImage)

  void buildParser() override { describe("negate", "negate the values in the given image"); }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    -sharedData.image;  // negates in place
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class AddImage : public ImageOperation {
  ZV_DECLARE_COMMAND(AddImage)

  void buildParser() override {
    describe("add", "add a value to each pixel in the given image and/or add another image in a pixelwise manner",
             arithmeticRows("Value to add to each pixel [default: %default].", "Name of image to add pixelwise."));
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const double value = options.get("value");
    const std::string name = options["name"];
    // The default 0 stands for "no value", so `add --value 0` without an image is refused as well.
    if (name.empty() && value == 0.0) {
      std::cerr << "add error: no filename or value specified. Must pass value or name.\n";
      return false;
    }
    // Both parts can apply in one call, the value first: a voxel of 10 with `--value 5` and a
    // voxel of 2 in the named image becomes 17.
    if (value != 0.0) {
      sharedData.image += toFloat(value);
    }
    if (!name.empty()) {
      // The other image is loaded only after the value has been added. A load that throws ends the
      // chain, so a half-finished sum reaches no later command.
      sharedData.image += Image(name);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SubtractImage : public ImageOperation {
  ZV_DECLARE_COMMAND(SubtractImage)

  void buildParser() override {
    describe("subtract",
             "subtract a value from each pixel in this image and/or subtract another image in a pixelwise manner",
             arithmeticRows("Value to subtract from each pixel [default: %default].",
                            "Name of image to subtract pixelwise."));
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const double value = options.get("value");
    const std::string name = options["name"];
    // As in add, 0 counts as "not given", and a call with neither a value nor an image is an error
    // rather than a command without effect.
    if (name.empty() && value == 0.0) {
      std::cerr << "sub error: no filename or value specified. Must pass value or name.\n";
      return false;
    }
    // Value and image are both taken away when both are given: a voxel of 10 with `--value 5` and
    // a voxel of 2 in the named image becomes 3.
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
class MultiplyImage : public ImageOperation {
  ZV_DECLARE_COMMAND(MultiplyImage)

  void buildParser() override {
    // The default of 1.0 changes no voxel, so a bare `multiply` succeeds without effect, whereas
    // add and subtract refuse a call that gives them nothing to do.
    describe("multiply", "multiply an image by a constant",
             {{"-x --value", "double", "1.0", "Value with which to multiply [default: %default]"}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // 0 leaves the image as it is rather than zeroing it
    const double value = options.get("value");
    if (value != 0.0) {
      sharedData.image *= toFloat(value);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class DivideImage : public ImageOperation {
  ZV_DECLARE_COMMAND(DivideImage)

  void buildParser() override {
    describe("divide", "divide an image by a constant",
             {{"-x --value", "double", "0.0", "Value with which to divide [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // 0 (the default) leaves the image as it is rather than dividing by zero
    const double value = options.get("value");
    if (value != 0.0) {
      // A divisor beyond the float range becomes infinity in toFloat(), and dividing by it turns
      // every finite voxel into 0.
      sharedData.image /= toFloat(value);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class CompareImage : public ImageOperation {
  ZV_DECLARE_COMMAND(CompareImage)

  void buildParser() override {
    describe("compare-image", "compare two images",
             {{"--name", "string", "", "Compare this image with another."},
              {"--verifyall", "bool", true, "Also verify origin, spacing, and direction matches [default: true]."},
              {"--tolerance", "double", 0.0, "Allowed percentage of pixel differences [default: %default]."},
              {"--precision", "double", 1e-12,
               "Allowed difference between two pixels for them to still be considered equal [default: 1e-12]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string name = options["name"];
    if (name.empty()) {
      std::cerr << "compareimage error: no filename specified with which to compare, must pass `--name <filename>`\n";
      return false;
    }

    const double tolerance = options.get("tolerance");
    // The range is checked before the other image is loaded. Both ends are allowed: 0 tolerates no
    // differing pixel, 100 lets all of them differ.
    if (tolerance > 100 || tolerance < 0) {
      std::cerr << "tolerance value must be between 0 and 100 (inclusive)";
      return false;
    }

    const Image other(name);
    // The tolerance is given in percent but passed on as a fraction: `--tolerance 5` becomes 0.05.
    // It limits how many pixels may differ, while --precision sets how far two pixels may lie
    // apart and still count as equal.
    if (sharedData.image.compare(other, options.get("verifyall"), tolerance / 100.0, options.get("precision"))) {
      std::cout << "images are the same" << std::endl;
      return true;
    }
    std::cout << "images are different" << std::endl;
    // A difference counts as a failed command: the dispatcher stops the chain and run() returns 1,
    // so a script can use the comparison as a test.
    return false;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetRegion : public ImageCommand {
  ZV_DECLARE_COMMAND(SetRegion)

  void buildParser() override {
    describe("set-region",
             "set the current (physical) region to the specified min/max in each direction, for use with "
             "downstreams commands such as crop (note: could instead use the image-bounds command with an "
             "isovalue)",
             {{"--xmin", "double", {}, "Minimum X."},
              {"--xmax", "double", {}, "Maximum X."},
              {"--ymin", "double", {}, "Minimum Y."},
              {"--ymax", "double", {}, "Maximum Y."},
              {"--zmin", "double", {}, "Minimum Z."},
              {"--zmax", "double", {}, "Maximum Z."}});
  }

  // The region is replaced as a whole. A bound left out does not keep its former value, so an
  // earlier region cannot be adjusted by naming one side; all six bounds belong in the call.
  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // no current image needed; minimum above maximum is stored as given
    sharedData.region = PhysicalRegion(toPoint(readVector(options, "xmin", "ymin", "zmin")),
                                       toPoint(readVector(options, "xmax", "ymax", "zmax")));
    std::cout << "region: " << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Isolate : public ImageOperation {
  ZV_DECLARE_COMMAND(Isolate)

  void buildParser() override {
    describe("isolate", "finds the largest object in a binary segmentation and removes all other objects");
  }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    // Meant for a binary segmentation, so an image with several labels goes through extract-label,
    // or one with grey values through binarize, earlier in the chain.
    sharedData.image.isolate();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
void registerImageCommands(Executable& exec) {
  // A command can be reached only when its class is listed here. Fetching the instance runs its
  // buildParser() first, which gives addCommand() the name and description to register; a name
  // used twice throws. The help listing is kept in sorted maps, so this order does not show there,
  // but when two names give the same dashless alias, the one registered first keeps it.
  addCommands<ReadImage, WriteImage, ImageInfo, Antialias, ResampleImage, ResizeImage, RecenterImage, PadImage,
              TranslateImage, ScaleImage, Rotate, ExtractLabel, CloseHoles, Binarize, ComputeDT, CurvatureFilter,
              GradientFilter, SigmoidFilter, TPLevelSetFilter, IntensityFilter, TopologyPreservingFilter, Blur,
              BoundingBoxImage, ImageBounds, CropImage, ICPRigid, ClipImage, ReflectImage, SetOrigin, SetSpacing,
              WarpImage, ImageToMesh, NegateImage, AddImage, SubtractImage, MultiplyImage, DivideImage,
              CompareImage, SetRegion, Isolate>(exec);
}

}  // namespace zorvane
