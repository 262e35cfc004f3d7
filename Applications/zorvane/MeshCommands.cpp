/*
 * Offers mesh handling as command-line commands that load, edit, measure, convert, compare and
 * write a mesh. A command lists its options in buildParser and does its work in execute or apply,
 * mostly by checking them and handing them to one Mesh call. Commands cooperate through
 * SharedCommandData, which carries the current mesh, field, image and region from one to the next.
 * Order therefore matters: the apply methods use the current mesh without testing for it, so a
 * mesh has to be loaded first, and set-field needs a field left by an earlier command. Returning
 * false marks a failed command.
 */
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkPlane.h>

#include <filesystem>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "zorvane/Command.h"
#include "zorvane/CommandHelpers.h"
#include "zorvane/CommandOptions.h"
#include "zorvane/Commands.h"
#include "Utils/EigenUtils.h"
#include "zorvane/Executable.h"
#include "zorvane/SharedCommandData.h"
#include "Image/Image.h"
#include "Mesh/IsotropicRemesher.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Mesh/MeshWarper.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Durable/AtomicSave.h"
#include "Utils/IndependentFiles.h"

namespace zorvane {

namespace {

//! "point" or "face"; any other text (the empty one when --type was not given) is
//! reported and gives false.
bool toFieldType(const std::string& text, Mesh::FieldType& type) {
  // An exact, case-sensitive match: "Point" is refused just like an unknown word.
  if (text == "point") {
    type = Mesh::Point;
  } else if (text == "face") {
    type = Mesh::Face;
  } else {
    // `type` stays unwritten on this path. The callers declare theirs without a value, so they
    // must return on false before reading it.
    std::cerr << "no such type: " << text << std::endl;
    return false;
  }
  return true;
}

//! The rows of the field options: the field's name and its type, which `verb` names.
std::vector<OptionRow> fieldRows(const std::string& verb) {
  // The columns are the option, its value type, its default, its help text and, for a choice, the
  // accepted texts. With the verb "set" the second help text reads "Type of field to set (point or
  // face).". The type has no default, so a caller has to name it.
  return {{"--name", "string", "", "Name of scalar field."},
          {"--type", "choice", {}, "Type of field to " + verb + " (point or face).", {"point", "face"}}};
}

//! The rows of the spacing options of the conversions to images.
std::vector<OptionRow> spacingRows() {
  // mesh-to-image and mesh-to-dt both start from these rows and append a --pad of their own. That
  // option is kept out of here because it is a physical distance in one command and a voxel count
  // in the other.
  return {{"--sx", "double", 1.0, "Spacing of output image in x-direction [default: unit spacing]."},
          {"--sy", "double", 1.0, "Spacing of output image in y-direction [default: unit spacing]."},
          {"--sz", "double", 1.0, "Spacing of output image in z-direction [default: unit spacing]."}};
}

//! The rows of the three coordinate options of a point, each helped by `what` with
//! its letter: "Value of x for point.".
std::vector<OptionRow> pointRows(const std::string& what) {
  std::vector<OptionRow> rows;
  // The loop variable is a std::string, not a const char*, because "--" + axis has to join two
  // texts; with two plain character pointers it would not compile.
  for (const std::string axis : {"x", "y", "z"}) {
    rows.push_back({"--" + axis, "double", 0, "Value of " + axis + " for " + what + "."});
  }
  return rows;
}

}  // namespace

///////////////////////////////////////////////////////////////////////////////
class ReadMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(ReadMesh)

  void buildParser() override {
    describe("read-mesh", "reads a mesh", {{"--name", "string", "", "Name of file to read."}});
  }

  // Overrides execute rather than apply, since this is the command that supplies the current mesh
  // and has to run without one. If loading throws inside the lambda, the assignment is not reached
  // and the former mesh stays current.
  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The new mesh is complete before the current one is released.
    return readNamedFile(options, "readmesh",
                         [&](const std::string& filename) { sharedData.mesh = std::make_unique<Mesh>(filename); });
  }
};

///////////////////////////////////////////////////////////////////////////////
class WriteMesh : public MeshOperation {
  ZV_DECLARE_COMMAND(WriteMesh)

  void buildParser() override {
    describe("write-mesh", "writes the current mesh",
             {{"--name", "string", "", "Name of file to write."},
              {"--binary", "bool", false, "Whether to write file as binary."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    std::string filename;
    // A missing name is handled by nameOption, which fills `filename` or gives false; nothing is
    // written in that case.
    if (!nameOption(options, "writemesh", filename)) {
      return false;
    }
    // sharedData keeps the mesh after writing, so later commands can go on working on it.
    // Intermediate states can thus be saved between two operations.
    sharedData.mesh->write(filename, options.get("binary"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeshInfo : public MeshOperation {
  ZV_DECLARE_COMMAND(MeshInfo)

  void buildParser() override {
    // The flags default to false although their help texts say true. The description explains it:
    // without any flag everything is printed, and that decision lies with wanted(), not with the
    // defaults in these rows.
    describe("mesh-info",
             "prints requested mesh center, center of mass, number of vertices, number of faces and bounding box "
             "[default: prints everything]",
             {{"--vertices", "flag", false, "Whether to display number of vertices [default: true]."},
              {"--faces", "flag", false, "Whether to display number of faces [default: true]."},
              {"--center", "flag", false, "Whether to display center [default: true]."},
              {"--centerofmass", "flag", false, "Whether to display center of mass [default: true]."},
              {"--boundingbox", "flag", false, "Whether to display bounding box [default: true]."},
              {"--fieldnames", "flag", false, "Whether to display field names [default: true]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The const reference limits this command to the mesh's const methods, so printing cannot
    // change the shared mesh through it.
    const Mesh& mesh = *sharedData.mesh;
    if (wanted(options, "vertices")) {
      std::cout << "number of points:      " << mesh.numPoints() << std::endl;
    }
    if (wanted(options, "faces")) {
      std::cout << "number of faces:       " << mesh.numFaces() << std::endl;
    }
    if (wanted(options, "center")) {
      printTripleLine(std::cout, "center:                ", mesh.center());
    }
    if (wanted(options, "centerofmass")) {
      printTripleLine(std::cout, "center of mass (0,1]:  ", mesh.centerOfMass());
    }
    if (wanted(options, "boundingbox")) {
      std::cout << "bounding box:          " << mesh.boundingBox() << std::endl;
    }
    if (wanted(options, "fieldnames")) {
      std::cout << "field names: ";
      // The names share one line, separated by spaces, so a name that itself contains a space
      // cannot be told from two names here. field-names prints one name to a line instead.
      for (const auto& name : mesh.getFieldNames()) {
        std::cout << name << " ";
      }
      std::cout << std::endl;
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Smooth : public MeshOperation {
  ZV_DECLARE_COMMAND(Smooth)

  void buildParser() override {
    // With both defaults the request is for zero iterations and zero displacement, so a call meant
    // to change the mesh has to pass both options.
    describe("smooth", "applies laplacian smoothing",
             {{"--iterations", "int", 0, "Number of iterations [default: %default]."},
              {"--relaxation", "double", 0.0,
               "Amount of displacement for a vertex to move in each iteration [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    sharedData.mesh->smooth(options.get("iterations"), options.get("relaxation"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SmoothSinc : public MeshOperation {
  ZV_DECLARE_COMMAND(SmoothSinc)

  void buildParser() override {
    // A windowed sinc filter is a low-pass filter and the passband is its cut-off: smaller values
    // smooth more strongly. The iteration count defaults to 0 here as well and has to be given for
    // a real smoothing.
    describe("smooth-sinc", "applies windowed sinc smoothing",
             {{"--iterations", "int", 0, "Number of iterations [default: %default]."},
              {"--passband", "double", 0.0, "Set the passband value for the windowed sinc filter [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    sharedData.mesh->smoothSinc(options.get("iterations"), options.get("passband"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Remesh : public MeshOperation {
  ZV_DECLARE_COMMAND(Remesh)

  void buildParser() override {
    // Neither option has a default, unlike the options of the smoothing commands: there is no
    // target count that would suit meshes of different sizes.
    describe("remesh",
             "applies remeshing using approximated centroidal voronoi diagrams for a given number of vertices and "
             "adaptivity",
             {{"--target", "double", {}, "Target number of vertices."},
              {"--adaptivity", "double", {}, "0-2, low adaptivity to high adaptivity"}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Declared as a double but read as an integer: 2500.9 asks for 2500 vertices. The
    // remesher's memory grows with the count, so counts it cannot hold are refused, as
    // are negative ones; the mesh refuses the few that make no face (the range named
    // is the one the two checks leave).
    const int maximum = IsotropicRemesher::maxClusters();
    const double requested = options.get("target");
    // The test is made on the double, before the cast below, because converting a double outside
    // the range of int is undefined behaviour. It also refuses -0.5, which the cast would have
    // turned into an acceptable-looking 0.
    if (requested < 0 || requested > maximum) {
      std::cerr << "remesh: --target must be between " << Mesh::minRemeshVertices << " and " << maximum << "\n";
      return false;
    }
    sharedData.mesh->remesh(static_cast<int>(requested), options.get("adaptivity"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class RemeshPercent : public MeshOperation {
  ZV_DECLARE_COMMAND(RemeshPercent)

  void buildParser() override {
    describe("remesh-percent",
             "applies remeshing using approximated centroidal voronoi diagrams for a given percentage of vertices "
             "and adaptivity",
             {{"--percentage", "double", {}, "Target percentage number of vertices"},
              {"--adaptivity", "double", {}, "0-2, low adaptivity to high adaptivity"}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const double percentage = options.get("percentage");
    // The limit treats the option as a ratio of the present vertex count, not as a number out of
    // 100: were the maximum 1000000 clusters, a mesh of 20000 points would allow values up to 50.
    // The cast to double comes before the division, which would otherwise drop the fraction, and
    // std::max keeps a mesh without points from dividing by zero.
    const double maximum =
        static_cast<double>(IsotropicRemesher::maxClusters()) / std::max(sharedData.mesh->numPoints(), 1);
    // Values above 1 are accepted, since remeshing may also raise the number of vertices, as long
    // as the resulting count stays within what the remesher can hold.
    if (percentage < 0 || percentage > maximum) {
      std::cerr << "remesh-percent: --percentage must be between 0 and " << maximum << "\n";
      return false;
    }
    sharedData.mesh->remeshPercent(percentage, options.get("adaptivity"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class InvertNormals : public MeshOperation {
  ZV_DECLARE_COMMAND(InvertNormals)

  void buildParser() override { describe("invert-normal", "flips the normal"); }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    sharedData.mesh->invertNormals();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ReflectMesh : public MeshOperation {
  ZV_DECLARE_COMMAND(ReflectMesh)

  void buildParser() override {
    // The origin options have a short and a long spelling; the code below reads them by the long
    // one. The origin defaults to (0, 0, 0), while the axis has no usable default and must be
    // given.
    describe("reflect-mesh", "reflect meshes with respect to a specified center and specific axis",
             {{"--axis", "string", "", "Axis along which to reflect (X, Y, or Z)."},
              {"-x --originx", "double", 0.0,
               "Origin about which reflection occurs in x-direction [default: %default]."},
              {"-y --originy", "double", 0.0,
               "Origin about which reflection occurs in y-direction [default: %default]."},
              {"-z --originz", "double", 0.0,
               "Origin about which reflection occurs in z-direction [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const Axis axis = toAxis(options["axis"]);
    // Checked before the mesh is touched, so a refused axis leaves the current mesh as it was.
    if (!axis_is_valid(axis)) {
      std::cerr << "Must specify a valid axis (X, Y, or Z)\n";
      return false;
    }
    sharedData.mesh->reflect(axis, readVector(options, "originx", "originy", "originz"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FillHoles : public MeshOperation {
  ZV_DECLARE_COMMAND(FillHoles)

  void buildParser() override { describe("fill-holes", "finds holes in a mesh and closes them"); }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    // The argument is fixed here; the command has no option to change it.
    sharedData.mesh->fillHoles(1000.0);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ProbeVolume : public MeshOperation {
  ZV_DECLARE_COMMAND(ProbeVolume)

  void buildParser() override {
    describe("probe-volume",
             "probe feature volumes at each mesh vertex and output vtk meshes with scalar field defined based on "
             "such probing process",
             {{"--image", "string", "", "Path of image."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string filename = options["image"];
    // The default of --image is the empty text, so leaving the option out is caught here and not
    // by an attempt to open a file without a name.
    if (filename.empty()) {
      std::cerr << "Must specify an image\n";
      return false;
    }
    const Image image(filename);
    // The image is loaded for this call and not stored in sharedData.image, so an image made by an
    // earlier command stays the current one.
    sharedData.mesh->probeVolume(image);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
//! Shared by clip-mesh and clip-closed-surface: the plane through (px, py, pz) with
//! normal (nx, ny, nz). A zero normal is refused by the mesh operation itself.
class ClipCommand : public MeshOperation {
 protected:
  // Builds six rows from the first letter of the part and the axis: "point" with "x" gives --px,
  // "normal" with "z" gives --nz. planeOf reads exactly these names, so the two have to change
  // together. As the defaults are 0.0 throughout, a call that gives no normal option asks for the
  // zero normal.
  void describePlane(const std::string& prog, const std::string& description) {
    std::vector<OptionRow> rows;
    for (const std::string part : {"point", "normal"}) {
      for (const std::string axis : {"x", "y", "z"}) {
        rows.push_back({"--" + part.substr(0, 1) + axis, "double", 0.0,
                        "Value of " + part + "." + axis + " for cutting plane [default: %default]."});
      }
    }
    describe(prog, description, rows);
  }

  // The p options are a position and the n options a direction, which is why only the first triple
  // is converted with toPoint.
  static Plane planeOf(const optparse::Values& options) {
    return makePlane(toPoint(readVector(options, "px", "py", "pz")), readVector(options, "nx", "ny", "nz"));
  }
};

// Differs from ClipClosedSurface only in its name, help text and the Mesh call it ends in; the
// options and the plane come from ClipCommand.
class ClipMesh : public ClipCommand {
  ZV_DECLARE_COMMAND(ClipMesh)

  void buildParser() override { describePlane("clip-mesh", "clips mesh"); }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    sharedData.mesh->clip(planeOf(options));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class TranslateMesh : public MeshOperation {
  ZV_DECLARE_COMMAND(TranslateMesh)

  void buildParser() override { describe("translate-mesh", "translates mesh", axisRows("t", 0.0, "distance")); }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The names read here are the prefix "t" given to axisRows followed by the axis letter.
    // Omitted options are 0.0, so --tz 5 alone moves the mesh by (0, 0, 5).
    sharedData.mesh->translate(readVector(options, "tx", "ty", "tz"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ScaleMesh : public MeshOperation {
  ZV_DECLARE_COMMAND(ScaleMesh)

  void buildParser() override { describe("scale-mesh", "scales mesh", axisRows("s", 1.0, "scale")); }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const Vector scale = readVector(options, "sx", "sy", "sz");
    // A zero factor would flatten the mesh into a plane, line or point, which no later scaling
    // could undo. Omitted factors are 1.0 and leave their axis unchanged; negative ones pass this
    // check and mirror the mesh along their axis.
    if (scale[0] == 0.0 || scale[1] == 0.0 || scale[2] == 0.0) {
      std::cerr << "Error: cannot scale by 0 in any dimension\n";
      return false;
    }
    sharedData.mesh->scale(scale);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeshBounds : public MeshOperation {
  ZV_DECLARE_COMMAND(MeshBounds)

  void buildParser() override { describe("mesh-bounds", "return physical bounds of mesh"); }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    // Besides being printed, the box replaces the region in sharedData, where later commands can
    // pick it up.
    sharedData.region = sharedData.mesh->boundingBox();
    std::cout << "Bounding box:\n" << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ClipClosedSurface : public ClipCommand {
  ZV_DECLARE_COMMAND(ClipClosedSurface)

  void buildParser() override { describePlane("clip-closed-surface", "clips mesh resulting in a closed surface"); }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The closed counterpart of clip-mesh, built from the same six options; its result replaces
    // the shape of the current mesh, so a mesh needed uncut has to be written first.
    sharedData.mesh->clipClosedSurface(planeOf(options));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ComputeNormals : public MeshOperation {
  ZV_DECLARE_COMMAND(ComputeNormals)

  void buildParser() override { describe("compute-normals", "computes and adds oriented point and cell normals"); }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    sharedData.mesh->computeNormals();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class TransformMesh : public MeshOperation {
  ZV_DECLARE_COMMAND(TransformMesh)

  void buildParser() override {
    describe("transform-mesh",
             "transform mesh to target mesh using iterative closest point (ICP) using specified landmark transform "
             "(rigid, similarity, or affine)",
             {{"--target", "string", "", "Filename of target mesh."},
              {"--type", "choice", "similarity", "Alignment type to use [default: %default].",
               {"rigid", "similarity", "affine"}},
              {"--iterations", "unsigned", 10, "Number of iterations run [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string targetMesh = options["target"];
    unsigned iterations = 0;
    // readUnsigned is given the command and option names along with the variable to fill. When it
    // gives false the command ends before the target mesh is loaded.
    if (!readUnsigned(options, "transform-mesh", "iterations", iterations)) {
      return false;
    }
    const std::string type = options["type"];
    // Similarity is the default of --type as well as the value kept when neither branch below
    // matches, so it has no branch of its own.
    Mesh::AlignmentType alignment = Mesh::Similarity;
    if (type == "rigid") {
      alignment = Mesh::Rigid;
    } else if (type == "affine") {
      alignment = Mesh::Affine;
    }

    if (targetMesh.empty()) {
      std::cerr << "Must specify a target mesh\n";
      return false;
    }

    const Mesh target(targetMesh);
    // The transform is computed from the current mesh towards the target and then applied to the
    // current mesh. The target is const and is dropped afterwards; only the moved mesh stays in
    // sharedData.
    auto transform = sharedData.mesh->createTransform(target, alignment, iterations);
    sharedData.mesh->applyTransform(transform);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class BoundingBoxMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(BoundingBoxMesh)

  void buildParser() override {
    // The number of names is open, so the list needs the closing "--"; without it the words that
    // follow could be taken for further file names.
    describe("bounding-box-mesh", "compute bounding box of mesh",
             {{"--names", "multistring", "",
               "Paths to meshes (must be followed by `--`), ex: \"bounding-box-mesh --names *.vtk -- --center 1\")"}});
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Works on the named files only: no current mesh is needed.
    const std::vector<std::string> filenames = options.get("names");
    // As with mesh-bounds, the result is printed and also replaces the current region, but here
    // the box is computed for the whole list of files.
    sharedData.region = MeshUtils::boundingBox(filenames, false);
    std::cout << "Bounding box:\n" << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Distance : public MeshOperation {
  ZV_DECLARE_COMMAND(Distance)

  void buildParser() override {
    describe("distance",
             "computes the distance between two meshes, printing the largest distance between any point from source "
             "to target, target to source, and the Hausdorff distance (the largest of these two)",
             {{"--name", "string", "", "Filename of other mesh."},
              {"--method", "choice", "point-to-cell",
               "Method used to compute distance (point-to-point or point-to-cell) [default: %default].",
               {"point-to-point", "point-to-cell"}},
              {"--ids", "bool", false,
               "Set shared field to the ids of the closest points/cells instead of the distances [default: false]."},
              {"--summary", "bool", true, "Print largest distance of any point in mesh to target [default: true]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Read early because it decides two things below: which array becomes the current field, and
    // whether a maximum is printed.
    const bool ids = options.get("ids");
    const std::string otherMesh = options["name"];
    if (otherMesh.empty()) {
      std::cerr << "Must specify a mesh\n";
      return false;
    }

    const Mesh other(otherMesh);
    // The option accepts two texts, so anything other than "point-to-point" means point-to-cell,
    // which is also the default.
    const auto method = options["method"] == "point-to-point" ? Mesh::PointToPoint : Mesh::PointToCell;
    // The result holds two arrays: index 0 the distances, index 1 the ids of the closest elements.
    // Those ids number points or cells of the other mesh, depending on the method. The array not
    // chosen below is dropped.
    auto fields = sharedData.mesh->distance(other, method);
    sharedData.field = ids ? fields[1] : fields[0];

    // With --ids the field holds element numbers, whose maximum is not a distance, so no summary
    // is printed even if --summary is on. Otherwise index 1 of the range is the maximum: distances
    // from 0.2 to 3.5 print 3.5.
    if (static_cast<bool>(options.get("summary")) && !ids) {
      std::cout << "Maximum distance to target mesh: " << range(sharedData.field)[1] << std::endl;
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ClosestPoint : public MeshOperation {
  ZV_DECLARE_COMMAND(ClosestPoint)

  void buildParser() override {
    describe("closest-point", "returns closest point to given point on mesh", pointRows("point"));
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // `distance` and `faceId` are output arguments filled by closestPoint, so the call has to come
    // before the lines that print them. The starting id -1 is no valid face index.
    double distance = 0.0;
    vtkIdType faceId = -1;
    const Mesh::PointType closest =
        sharedData.mesh->closestPoint(toPoint(readVector(options, "x", "y", "z")), distance, faceId);
    printTripleLine(std::cout, "Closest point to given point on mesh: ", closest);
    std::cout << "- distance: " << distance << std::endl;
    std::cout << "- face_id: " << faceId << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GeodesicDistance : public MeshOperation {
  ZV_DECLARE_COMMAND(GeodesicDistance)

  void buildParser() override {
    // The defaults are -1, which is no vertex, so that a forgotten option is not mistaken for a
    // request for vertex 0.
    describe("geodesic-distance", "computes geodesic distance between two vertices on mesh",
             {{"--v1", "int", -1, "Index of first point in mesh."},
              {"--v2", "int", -1, "Index of second point in mesh."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The label comes first: an out-of-range id then leaves it without a newline.
    std::cout << "Geodesic Distance between two points: ";
    std::cout << sharedData.mesh->geodesicDistance(static_cast<int>(options.get("v1")),
                                                   static_cast<int>(options.get("v2")))
              << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GeodesicDistanceToLandmark : public MeshOperation {
  ZV_DECLARE_COMMAND(GeodesicDistanceToLandmark)

  void buildParser() override {
    describe("geodesic-distance-landmark", "computes geodesic distance between a point (landmark) and each vertex on mesh",
             pointRows("landmark point"));
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // This overload takes a position instead of two vertex ids and gives a whole field instead of
    // one number. The field becomes the current one, and set-field can attach it to the mesh under
    // a chosen name.
    sharedData.field = sharedData.mesh->geodesicDistance(toPoint(readVector(options, "x", "y", "z")));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Curvature : public MeshOperation {
  ZV_DECLARE_COMMAND(Curvature)

  void buildParser() override {
    describe("mesh-curvature", "computes and adds curvature",
             {{"--type", "choice", "principal", "Curvature type to use [default: %default].",
               {"principal", "gaussian", "mean"}}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string type = options["type"];
    // Principal is the default of --type and the value kept when neither branch matches, so
    // "principal" needs no branch.
    Mesh::CurvatureType kind = Mesh::Principal;
    if (type == "gaussian") {
      kind = Mesh::Gaussian;
    } else if (type == "mean") {
      kind = Mesh::Mean;
    }
    // The result replaces the current field. A field from an earlier command that is still needed
    // has to be attached with set-field before this runs.
    sharedData.field = sharedData.mesh->curvature(kind);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetField : public MeshOperation {
  ZV_DECLARE_COMMAND(SetField)

  void buildParser() override {
    describe("set-field", "adds the current field to the current mesh with the given name.", fieldRows("set"));
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // The field has to come from an earlier command such as get-field, distance or mesh-curvature.
    // This check precedes the one of --type, so without a field that is the error reported,
    // whatever the type says.
    if (!sharedData.field) {
      std::cerr << "No field initialized to set\n";
      return false;
    }
    Mesh::FieldType type;
    if (!toFieldType(options["type"], type)) {
      return false;
    }
    // The current field's array object itself is attached and renamed, not a copy: a
    // field taken with get-field from this mesh thus loses its old name, and later
    // changes to either side show on both.
    sharedData.mesh->setField(options["name"], sharedData.field, type);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GetField : public MeshOperation {
  ZV_DECLARE_COMMAND(GetField)

  void buildParser() override { describe("get-field", "gets field of mesh with given name", fieldRows("get")); }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    Mesh::FieldType type;
    // Tested before the assignment below, so a wrong --type leaves the current field as it was.
    if (!toFieldType(options["type"], type)) {
      return false;
    }
    // The mesh's own array: shared, not copied.
    sharedData.field = sharedData.mesh->getField(options["name"], type);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetFieldValue : public MeshOperation {
  ZV_DECLARE_COMMAND(SetFieldValue)

  void buildParser() override {
    describe("set-field-value", "sets value of element at index in given field of mesh",
             {{"--name", "string", "", "Name of scalar field."},
              {"-i --index", "int", 0, "index of value to return [default: %default]."},
              {"--value", "double", 0, "value to be set [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // There is no --type here: the name alone selects the field. The index and the value both
    // default to 0, so a call with just --name overwrites element 0 with 0.
    sharedData.mesh->setFieldValue(options["name"], options.get("index"), options.get("value"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GetFieldValue : public MeshOperation {
  ZV_DECLARE_COMMAND(GetFieldValue)

  void buildParser() override {
    describe("get-field-value", "prints value of element at index in given field of mesh",
             {{"--name", "string", "", "Name of scalar field."},
              {"-i --index", "int", 0, "index of value to return [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Prints the bare number without a label. An omitted --index means element 0.
    std::cout << sharedData.mesh->getFieldValue(options["name"], options.get("index")) << "\n";
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
//! Shared by field-range, field-mean and field-std: prints a statistic of the field
//! the --name and --type options name.
class FieldStatistic : public MeshOperation {
 protected:
  // The statistic commands share these two options, which lets fieldOf read them by fixed names. A
  // subclass adds its name and help text here and its calculation in apply.
  void describeStatistic(const std::string& prog, const std::string& description) {
    describe(prog, description, fieldRows("fetch"));
  }

  //! The field, or null (reported) when --type names no field type.
  static vtkSmartPointer<vtkDataArray> fieldOf(const optparse::Values& options, const SharedCommandData& sharedData) {
    Mesh::FieldType type;
    if (!toFieldType(options["type"], type)) {
      return nullptr;
    }
    // The field is read straight from the current mesh and handed to the caller. sharedData is
    // const here, so asking for a statistic does not replace the current field, as get-field
    // would.
    return sharedData.mesh->getField(options["name"], type);
  }
};

// The pattern of the statistic commands: fieldOf fetches the array and reports a wrong type, then
// apply computes from the array and prints.
class FieldRange : public FieldStatistic {
  ZV_DECLARE_COMMAND(FieldRange)

  void buildParser() override { describeStatistic("field-range", "prints the range of the given field"); }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const auto field = fieldOf(options, sharedData);
    // Has to come before the array is used: null means that fieldOf has already printed the
    // reason, so no second message is given.
    if (!field) {
      return false;
    }
    // Index 0 is the smallest value and index 1 the largest, so values from -1 to 4 print as
    // [-1,4].
    const std::vector<double> minmax = range(field);
    std::cout << "[" << minmax[0] << "," << minmax[1] << "]\n";
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FieldMean : public FieldStatistic {
  ZV_DECLARE_COMMAND(FieldMean)

  void buildParser() override { describeStatistic("field-mean", "prints the mean of the given field"); }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const auto field = fieldOf(options, sharedData);
    if (!field) {
      return false;
    }
    std::cout << mean(field) << "\n";
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FieldStd : public FieldStatistic {
  ZV_DECLARE_COMMAND(FieldStd)

  void buildParser() override { describeStatistic("field-std", "prints the standard deviation of the given field"); }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const auto field = fieldOf(options, sharedData);
    if (!field) {
      return false;
    }
    std::cout << stddev(field) << "\n";
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FieldNames : public MeshOperation {
  ZV_DECLARE_COMMAND(FieldNames)

  void buildParser() override { describe("field-names", "prints all the field names present in mesh"); }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    // One name to a line, so names containing spaces stay distinct, unlike in the single line that
    // mesh-info prints.
    for (const auto& name : sharedData.mesh->getFieldNames()) {
      std::cout << name << "\n";
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeshToImage : public MeshOperation {
  ZV_DECLARE_COMMAND(MeshToImage)

  void buildParser() override {
    std::vector<OptionRow> rows = spacingRows();
    // A double, because the padding is a length in the units of the mesh. It is 0.0 by default, so
    // the image region is the bounding box itself.
    rows.push_back({"--pad", "double", 0.0, "Pad the region to extract [default: 0.0]."});
    describe("mesh-to-image", "converts mesh to a binary segmentation image, using unit spacing by default", rows);
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const Mesh::PointType spacing = toPoint(readVector(options, "sx", "sy", "sz"));
    // A physical distance added on every side; a negative one shrinks the region.
    PhysicalRegion region = sharedData.mesh->boundingBox();
    // For a box from 0 to 10 along an axis, --pad 2 gives -2 to 12. `region` is a local, so the
    // mesh and sharedData.region keep their values. The padding must come before the conversion,
    // which reads the region through a reference.
    region.pad(options.get("pad"));
    // The conversion is passed as a lambda and makeGrid's result becomes that of the command. The
    // lambda refers to locals of this method, so it has to be run before apply returns and must
    // not be stored.
    return makeGrid(parser.prog(), [&] { sharedData.image = sharedData.mesh->toImage(region, spacing); });
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeshToDT : public MeshOperation {
  ZV_DECLARE_COMMAND(MeshToDT)

  void buildParser() override {
    std::vector<OptionRow> rows = spacingRows();
    // An int, because the padding is counted in voxels and not in mesh units as for mesh-to-image.
    // The default of 1 leaves a margin around the surface.
    rows.push_back({"--pad", "int", 1, "Number of pixels to pad the output region [default: 1]."});
    describe("mesh-to-dt", "converts mesh to a distance transform, using unit spacing by default", rows);
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const Mesh::PointType spacing = toPoint(readVector(options, "sx", "sy", "sz"));
    // A voxel count: read signed, so that a negative value is refused rather than
    // wrapping around to an enormous image.
    const int pad = options.get("pad");
    if (pad < 0) {
      std::cerr << "pad must not be negative\n";
      return false;
    }

    // The region stays unpadded here, unlike in mesh-to-image; the margin is passed separately as
    // a voxel count, so its physical width depends on the spacing.
    const PhysicalRegion region = sharedData.mesh->boundingBox();
    // The conversion to the unsigned size type comes after the check above, since a negative count
    // would become a huge one. The same count is used for the three directions: --pad 2 passes {2,
    // 2, 2}.
    const itk::SizeValueType count = static_cast<itk::SizeValueType>(pad);
    return makeGrid(parser.prog(), [&] {
      sharedData.image = sharedData.mesh->toDistanceTransform(region, spacing, itk::Size<3u>({{count, count, count}}));
    });
  }
};

///////////////////////////////////////////////////////////////////////////////
class CompareMesh : public MeshOperation {
  ZV_DECLARE_COMMAND(CompareMesh)

  void buildParser() override {
    describe("compare-mesh", "compare two meshes",
             {{"--name", "string", "", "Compare this mesh with another."},
              {"--epsilon", "double", -1.0, "Epsilon [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string otherMesh = options["name"];
    if (otherMesh.empty()) {
      std::cerr << "compare-mesh error: no filename specified with which to compare, must pass `--name <filename>`\n";
      return false;
    }

    const Mesh other(otherMesh);
    if (sharedData.mesh->compare(other, options.get("epsilon"))) {
      std::cout << "meshes are the same" << std::endl;
      return true;
    }
    // A difference returns false, just as a missing name does, so a caller can test equality by
    // the success of the command. The output tells the cases apart: this verdict goes to standard
    // output, the missing name to standard error.
    std::cout << "meshes are different" << std::endl;
    return false;
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeanNormals : public MeshCommand {
  ZV_DECLARE_COMMAND(MeanNormals)

  void buildParser() override {
    describe("mean-normals", "computes average normals for each point in given set of meshes",
             {{"--names", "multistring", "",
               "Paths to meshes (must be followed by `--`), ex: \"mean-normals --names *.vtk --\")"},
              {"--generatenormals", "bool", true,
               "Auto generate normals if the mesh does not have normals [default: true]."}});
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Works on the named files only: the current mesh is neither needed nor touched.
    const std::vector<std::string> filenames = options.get("names");
    // The result goes to the current field only. To see it on a mesh, follow this command with
    // set-field, which attaches it to the current mesh.
    sharedData.field = MeshUtils::computeMeanNormals(filenames, options.get("generatenormals"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ComputeThickness : public MeshOperation {
  ZV_DECLARE_COMMAND(ComputeThickness)

  void buildParser() override {
    describe("compute-thickness",
             "Computes thickness values each mesh vertex and output vtk meshes with scalar field defined",
             {{"--image", "string", "", "Path of image."},
              {"--distance_transform", "string", "", "Path of distance_transform."},
              {"--max_dist", "double", 100000.0, "Maximum distance to determine thickness"},
              {"--median_radius", "double", 5.0, "Median radius for smoothing, multiplier of average edge length"},
              {"--distance_mesh", "string", "", "Path to write distance mesh."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string imageName = options["image"];
    if (imageName.empty()) {
      std::cerr << "Must specify an image\n";
      return false;
    }
    Image image(imageName);

    const double maxDist = options.get("max_dist");
    // Not a length but a factor: by its help text it multiplies the average edge length, so for
    // edges averaging 0.8 the default 5.0 stands for a radius of 4.0.
    const double medianRadius = options.get("median_radius");
    const std::string dtName = options["distance_transform"];
    const std::string distanceMesh = options["distance_mesh"];

    // The distance transform is optional, and a null pointer tells computeThickness that none was
    // given. In the other case the call sits inside the branch because `dt` has to live until the
    // call returns.
    if (dtName.empty()) {
      sharedData.mesh->computeThickness(image, nullptr, maxDist, medianRadius, distanceMesh);
    } else {
      Image dt(dtName);
      sharedData.mesh->computeThickness(image, &dt, maxDist, medianRadius, distanceMesh);
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Coverage : public MeshOperation {
  ZV_DECLARE_COMMAND(Coverage)

  void buildParser() override {
    describe("coverage", "creates mesh of coverage between two meshes",
             {{"--name", "string", "", "Path to other mesh with which to create coverage."},
              {"--allowbackintersections", "bool", true,
               "Allow back-intersections in coverage calculation [default: true]."},
              {"--anglethreshold", "double", 0,
               "This checks the cosine between the ray\u2019s direction vector (e1) and the normal at the "
               "intersection point (e2) [default: %default]."},
              {"--backsearchradius", "double", 0, "Max distance of a back-intersection [default: %default]."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string name = options["name"];
    if (name.empty()) {
      std::cerr << "Must specify path to other mesh\n";
      return false;
    }
    // The other mesh is loaded for this call only; the current mesh is the one the coverage
    // operation is called on, and the loaded one is passed as const.
    const Mesh other(name);
    sharedData.mesh->coverage(other, options.get("allowbackintersections"), options.get("anglethreshold"),
                              options.get("backsearchradius"));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FixElement : public MeshOperation {
  ZV_DECLARE_COMMAND(FixElement)

  void buildParser() override { describe("fix-element", "fix element winding of mesh"); }

  bool apply(const optparse::Values&, SharedCommandData& sharedData) override {
    sharedData.mesh->fixElement();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class WarpMesh : public MeshCommand {
  // Warps one reference mesh to several sets of target points and writes a .vtk file for each set,
  // plus a file of moved landmarks if landmarks are given. It works from files to files: the
  // shared data is neither read nor changed. The order is to check the options, load and check the
  // points, set up the warper once, then warp and write target by target, and finally commit the
  // written files.
  ZV_DECLARE_COMMAND(WarpMesh)

  void buildParser() override {
    describe("warp-mesh", "warps a mesh given reference and target particles",
             {{"--reference_mesh", "string", "", "Name of reference mesh."},
              {"--reference_points", "string", "", "Name of reference points."},
              {"--landmark_file", "string", "",
               "Optional Argument to specify the name of Landmark file, if landmarks are available for warping"},
              {"--target_points", "multistring", "",
               "Names of target points (must be followed by `--`), ex: \"... --target_points *.particles -- ..."},
              {"--save_dir", "string", "", "Optional: Path to the directory where the mesh files will be saved"}});
  }

  //! Output file of a target: the target's path with its extension (the text from
  //! the last "." of its file name on; none appends) replaced by `ending`, and with
  //! a save folder, that folder in place of the target's.
  static std::string outputName(const std::string& target, const std::string& saveDir, const std::string& ending) {
    const size_t slash = target.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = target.find_last_of('.');
    // A dot counts only if it lies in the file name, not in a folder. In "runs.v2/left" the last
    // dot is at 4 and the name starts at 8, so there is no extension and the result is
    // "runs.v2/left.vtk"; without this test the path would be cut to "runs.vtk".
    const bool hasExtension = dot != std::string::npos && dot >= nameStart;
    const std::string name = (hasExtension ? target.substr(0, dot) : target) + ending;
    // `name` still begins with the target's folder, so nameStart fits it too:
    // "shapes/left.particles" with the save folder "out" gives "out/left.vtk". Targets with equal
    // file names in different folders map to the same output name once a save folder is given.
    return saveDir.empty() ? name : saveDir + "/" + name.substr(nameStart);
  }

  static void requireFinite(const Eigen::VectorXd& values, const std::string& path) {
    // Catches infinities as well as NaN. Throwing, rather than returning a flag, brings the caller
    // straight to the handler in execute, which prints the message with the path of the offending
    // file.
    if (!values.allFinite()) {
      throw std::runtime_error(path + " holds a coordinate that is not a finite number");
    }
  }

  //! Rows of consecutive x, y, z triples.
  static Eigen::MatrixXd asRows(const Eigen::VectorXd& column) {
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;
    // The row-major layout is essential, since Eigen stores matrices by column by default: 1 2 3 4
    // 5 6 has to become the rows (1, 2, 3) and (4, 5, 6), not (1, 3, 5) and (2, 4, 6). The map
    // itself copies nothing, but the return value is a matrix of its own, so it stays valid when
    // `column` is a temporary. Spare values after the last triple are dropped.
    return Eigen::Map<const RowMajor>(column.data(), column.size() / 3, 3);
  }

  bool execute(const optparse::Values& options, SharedCommandData&) override {
    // The three required inputs are tested one after the other before any file is opened, so a
    // missing option is reported without the cost of loading a mesh.
    const std::string referenceMesh = options["reference_mesh"];
    if (referenceMesh.empty()) {
      std::cerr << "warpmesh error: no reference mesh specified, must pass `--reference_mesh <filename>`\n";
      return false;
    }
    const std::string referencePoints = options["reference_points"];
    if (referencePoints.empty()) {
      std::cerr << "warpmesh error: no reference points specified, must pass `--reference_points <filename>`\n";
      return false;
    }
    const std::vector<std::string> targets = options.get("target_points");
    if (targets.empty()) {
      std::cerr << "warpmesh error: no target points specified, must pass `--target_points <filenames> --`\n";
      return false;
    }
    const std::string landmarkFile = options["landmark_file"];
    const std::string saveDir = options["save_dir"];
    // Decides two things further down: whether landmarks are loaded for the warper, and whether a
    // landmark file is written beside each mesh.
    const bool useLandmarks = !landmarkFile.empty();

    // The meshes and landmark files of all targets are one set, put in place together: the
    // folders are scanned and flushed once for all of them. Files written before a failure
    // still reach their names.
    IndependentFiles written;
    try {
      const Mesh reference(referenceMesh);
      std::vector<std::string> paths = targets;
      // Appended at the end so that target t remains column t and paths[c] names the file behind
      // column c. With three targets, columns 0 to 2 are the targets and column 3 is the
      // reference. Putting the reference first would shift the indices used in the loops below.
      paths.push_back(referencePoints);
      // Columns 0 .. T-1 the targets, the last the reference points.
      const ParticleSystemEvaluation particles(paths);
      const Eigen::MatrixXd& columns = particles.Particles();
      // Checked before any mesh is written: a non-finite point warps every vertex to
      // infinity or NaN.
      for (Eigen::Index c = 0; c < columns.cols(); c++) {
        // The loop runs over the reference column as well, as bad reference points would spoil the
        // warps to all targets.
        requireFinite(columns.col(c), paths[static_cast<size_t>(c)]);
      }

      // Stays empty without a landmark file and is handed to the warper in that state.
      Eigen::MatrixXd landmarks;
      if (useLandmarks) {
        // The single file is wrapped in a list because the class reads sets of files; its points
        // are therefore in column 0.
        const ParticleSystemEvaluation landmarkSystem(std::vector<std::string>{landmarkFile});
        requireFinite(landmarkSystem.Particles().col(0), landmarkFile);
        landmarks = asRows(landmarkSystem.Particles().col(0));
      }

      MeshWarper warper;
      // Done once, before the loop, because the mesh, its points and the landmarks are the same
      // for all targets. The last column is the reference appended to `paths`. The landmarks
      // passed here are the ones get_landmarks_map refers to later.
      warper.set_reference_mesh(reference.polyData(), asRows(columns.col(columns.cols() - 1)), landmarks);

      if (!saveDir.empty()) {
        // Also creates missing parent folders and accepts a folder that already exists. A failure
        // throws and ends in the handler below, before any warping is done.
        std::filesystem::create_directories(saveDir);
      }

      for (size_t t = 0; t < targets.size(); t++) {
        const std::string meshName = outputName(targets[t], saveDir, ".vtk");
        // Column t holds the points of targets[t], so the warped mesh and the file name made above
        // belong together.
        Mesh warped(warper.build_mesh(asRows(columns.col(static_cast<Eigen::Index>(t)))));
        // Finite but extreme targets can still overflow in the warp.
        if (!warped.points().allFinite()) {
          // Ends the whole run, not just this target: later targets are not warped, while files
          // already written for earlier ones are put in place by the handler.
          throw std::runtime_error("the warp to " + targets[t] + " gives points that are not finite");
        }
        // The writer has to write to the `staged` path it is given, not to meshName; the file gets
        // its final name at commit. The false is the argument that write-mesh fills from --binary,
        // so the meshes are not written as binary.
        const std::string failure = written.write(
            meshName, [mesh = warped.polyData()](const std::string& staged) { Mesh(mesh).write(staged, false); });
        // The result is an error text, empty on success. It is turned into an exception so that it
        // takes the same way out as a failed load or warp.
        if (!failure.empty()) {
          throw std::invalid_argument(failure);
        }

        if (useLandmarks) {
          const Eigen::MatrixXd vertices = warped.points();
          // One row per landmark, in the order of the landmark file. The rows start at zero
          // because the loop fills just those that the map names.
          Eigen::MatrixXd positions = Eigen::MatrixXd::Zero(landmarks.rows(), 3);
          for (const auto& [landmark, vertex] : warper.get_landmarks_map()) {
            // A landmark moves with the vertex it is tied to: an entry (2, 517) copies row 517 of
            // the warped points to row 2. Indexing by the landmark keeps the output in input
            // order, whatever order the map is walked in.
            positions.row(landmark) = vertices.row(vertex);
          }
          // For the target "left.particles" this gives "left_warped_landmarks.particles", so it
          // cannot collide with the target file it is derived from.
          const std::string landmarkName = outputName(targets[t], saveDir, "_warped_landmarks.particles");
          // `positions` is captured by value, so this writer has its own copy and does not depend
          // on the loop's local. The inner lambda may capture by reference, since it uses that
          // copy while the outer one is running.
          const std::string failure = written.write(landmarkName, [positions](const std::string& staged) {
            AtomicSave::writeStream(
                staged,
                [&](std::ostream& out) {
                  for (Eigen::Index i = 0; i < positions.rows(); i++) {
                    out << positions(i, 0) << "    " << positions(i, 1) << "    " << positions(i, 2) << "    \n";
                  }
                },
                "open", "write", false);
          });
          if (!failure.empty()) {
            // A return from inside the try block does not pass through the handlers, so the commit
            // has to be made here. Without it the files written so far, including this target's
            // mesh, would miss the commit that the other ways out make.
            written.commit();
            std::cerr << "Error in writing Warped Landmarks file\n";
            return false;
          }
        }
      }
    } catch (const std::exception& e) {
      // Puts the files finished before the failure in place. The outcomes of this commit are not
      // examined: the command returns false in any case, and the message is that of the first
      // failure.
      written.commit();
      std::cerr << "exception during mesh warp: " << e.what() << std::endl;
      return false;
    } catch (...) {
      // Catches whatever is not derived from std::exception; there is no text to print then, but
      // the finished files are still committed.
      written.commit();
      std::cerr << "unknown exception while mesh warping" << std::endl;
      return false;
    }
    // Successful writes alone do not mean success: the files reach their names in this commit,
    // which can still fail for one of them. The first outcome with an error text is reported and
    // fails the command.
    for (const auto& outcome : written.commit()) {
      if (!outcome.error.empty()) {
        std::cerr << "exception during mesh warp: " << outcome.error << std::endl;
        return false;
      }
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class LandmarkGeodesics : public MeshOperation {
  ZV_DECLARE_COMMAND(LandmarkGeodesics)

  void buildParser() override {
    describe("landmark-geodesics", "Computes geodesic distance to each landmark and store as a field",
             {{"--landmarks", "string", "", "Path of landmarks file."}});
  }

  bool apply(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string filename = options["landmarks"];
    if (filename.empty()) {
      std::cerr << "Must specify a landmarks file\n";
      return false;
    }
    Eigen::VectorXd values;
    // Gives the coordinates as one flat column x, y, z, x, y, z and so on, which the lines below
    // split into points.
    ParticleSystemEvaluation::ReadParticleFile(filename, values);
    // Whole triples only; spare values after the last one are ignored.
    std::vector<Mesh::PointType> landmarks(static_cast<size_t>(values.size() / 3));
    for (size_t k = 0; k < landmarks.size(); k++) {
      // Landmark k takes the values 3k to 3k + 2, so landmark 2 reads values 6, 7 and 8. A file
      // with eight values gives two landmarks, and the bound on k keeps the index within them.
      for (unsigned i = 0; i < 3; i++) landmarks[k][i] = values[static_cast<Eigen::Index>(3 * k + i)];
    }
    // The landmarks are passed in file order. The call returns nothing that is kept here, so the
    // current field in sharedData is left alone, unlike with geodesic-distance-landmark.
    sharedData.mesh->computeLandmarkGeodesics(landmarks);
    return true;
  }
};

// Makes the commands available to the executable; a new command class has to be added to this list
// to be offered. ClipCommand and FieldStatistic are left out because they are just shared bases
// without a command name of their own.
void registerMeshCommands(Executable& exec) {
  addCommands<ReadMesh, WriteMesh, MeshInfo, Coverage, Smooth, SmoothSinc, Remesh, RemeshPercent, InvertNormals,
              ReflectMesh, TransformMesh, FillHoles, ProbeVolume, ClipMesh, TranslateMesh, ScaleMesh, BoundingBoxMesh,
              MeshBounds, Distance, FixElement, ClipClosedSurface, ComputeNormals, ClosestPoint, GeodesicDistance,
              GeodesicDistanceToLandmark, MeanNormals, Curvature, SetField, GetField, SetFieldValue, GetFieldValue,
              FieldRange, FieldMean, FieldStd, FieldNames, MeshToImage, MeshToDT, CompareMesh, WarpMesh,
              ComputeThickness, LandmarkGeodesics>(exec);
}

}  // namespace zorvane
