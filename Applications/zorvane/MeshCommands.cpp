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
#include "Utils/AtomicSave.h"

namespace zorvane {

///////////////////////////////////////////////////////////////////////////////
class ReadMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(ReadMesh)

  void buildParser() override {
    parser.set_prog("read-mesh").set_description("reads a mesh");
    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Name of file to read.");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::string filename = options["name"];
    if (filename.empty()) {
      std::cerr << "readmesh error: no filename specified, must pass `--name <filename>`\n";
      return false;
    }
    try {
      // The new mesh is complete before the current one is released.
      auto mesh = std::make_unique<Mesh>(filename);
      sharedData.mesh = std::move(mesh);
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
class WriteMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(WriteMesh)

  void buildParser() override {
    parser.set_prog("write-mesh").set_description("writes the current mesh");
    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Name of file to write.");
    parser.add_option("--binary").action("store").set_type("bool").set_default(false).set_help(
        "Whether to write file as binary.");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const std::string filename = options["name"];
    if (filename.empty()) {
      std::cerr << "writemesh error: no filename specified, must pass `--name <filename>`\n";
      return false;
    }
    const bool binary = static_cast<bool>(options.get("binary"));
    sharedData.mesh->write(filename, binary);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeshInfo : public MeshCommand {
  ZV_DECLARE_COMMAND(MeshInfo)

  void buildParser() override {
    parser.set_prog("mesh-info").set_description(
        "prints requested mesh center, center of mass, number of vertices, number of faces and bounding box "
        "[default: prints everything]");
    parser.add_option("--vertices").action("store_true").set_default(false).set_help(
        "Whether to display number of vertices [default: true].");
    parser.add_option("--faces").action("store_true").set_default(false).set_help(
        "Whether to display number of faces [default: true].");
    parser.add_option("--center").action("store_true").set_default(false).set_help(
        "Whether to display center [default: true].");
    parser.add_option("--centerofmass").action("store_true").set_default(false).set_help(
        "Whether to display center of mass [default: true].");
    parser.add_option("--boundingbox").action("store_true").set_default(false).set_help(
        "Whether to display bounding box [default: true].");
    parser.add_option("--fieldnames").action("store_true").set_default(false).set_help(
        "Whether to display field names [default: true].");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    bool vertices = static_cast<bool>(options.get("vertices"));
    bool faces = static_cast<bool>(options.get("faces"));
    bool center = static_cast<bool>(options.get("center"));
    bool centerofmass = static_cast<bool>(options.get("centerofmass"));
    bool boundingbox = static_cast<bool>(options.get("boundingbox"));
    bool fieldnames = static_cast<bool>(options.get("fieldnames"));
    if (options.given_dests.empty()) {
      vertices = faces = center = centerofmass = boundingbox = fieldnames = true;
    }

    const Mesh& mesh = *sharedData.mesh;
    if (vertices) {
      std::cout << "number of points:      " << mesh.numPoints() << std::endl;
    }
    if (faces) {
      std::cout << "number of faces:       " << mesh.numFaces() << std::endl;
    }
    if (center) {
      std::cout << "center:                ";
      printTriple(std::cout, mesh.center());
      std::cout << std::endl;
    }
    if (centerofmass) {
      std::cout << "center of mass (0,1]:  ";
      printTriple(std::cout, mesh.centerOfMass());
      std::cout << std::endl;
    }
    if (boundingbox) {
      std::cout << "bounding box:          " << mesh.boundingBox() << std::endl;
    }
    if (fieldnames) {
      std::cout << "field names: ";
      for (const auto& name : mesh.getFieldNames()) {
        std::cout << name << " ";
      }
      std::cout << std::endl;
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Smooth : public MeshCommand {
  ZV_DECLARE_COMMAND(Smooth)

  void buildParser() override {
    parser.set_prog("smooth").set_description("applies laplacian smoothing");
    parser.add_option("--iterations").action("store").set_type("int").set_default(0).set_help(
        "Number of iterations [default: %default].");
    parser.add_option("--relaxation").action("store").set_type("double").set_default(0.0).set_help(
        "Amount of displacement for a vertex to move in each iteration [default: %default].");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const int iterations = static_cast<int>(options.get("iterations"));
    const double relaxation = static_cast<double>(options.get("relaxation"));
    sharedData.mesh->smooth(iterations, relaxation);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SmoothSinc : public MeshCommand {
  ZV_DECLARE_COMMAND(SmoothSinc)

  void buildParser() override {
    parser.set_prog("smooth-sinc").set_description("applies windowed sinc smoothing");
    parser.add_option("--iterations").action("store").set_type("int").set_default(0).set_help(
        "Number of iterations [default: %default].");
    parser.add_option("--passband").action("store").set_type("double").set_default(0.0).set_help(
        "Set the passband value for the windowed sinc filter [default: %default].");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const int iterations = static_cast<int>(options.get("iterations"));
    const double passband = static_cast<double>(options.get("passband"));
    sharedData.mesh->smoothSinc(iterations, passband);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Remesh : public MeshCommand {
  ZV_DECLARE_COMMAND(Remesh)

  void buildParser() override {
    parser.set_prog("remesh").set_description(
        "applies remeshing using approximated centroidal voronoi diagrams for a given number of vertices and "
        "adaptivity");
    parser.add_option("--target").action("store").set_type("double").set_help("Target number of vertices.");
    parser.add_option("--adaptivity").action("store").set_type("double").set_help(
        "0-2, low adaptivity to high adaptivity");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    // Declared as a double but read as an integer: 2500.9 asks for 2500 vertices. The
    // remesher's memory grows with the count, so counts it cannot hold are refused, as
    // are negative ones; the mesh refuses the few that make no face.
    const int maximum = IsotropicRemesher::maxClusters();
    const double requested = static_cast<double>(options.get("target"));
    if (requested < 0 || requested > maximum) {
      std::cerr << "remesh: --target must be between 0 and " << maximum << "\n";
      return false;
    }
    const double adaptivity = static_cast<double>(options.get("adaptivity"));
    sharedData.mesh->remesh(static_cast<int>(requested), adaptivity);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class RemeshPercent : public MeshCommand {
  ZV_DECLARE_COMMAND(RemeshPercent)

  void buildParser() override {
    parser.set_prog("remesh-percent").set_description(
        "applies remeshing using approximated centroidal voronoi diagrams for a given percentage of vertices and "
        "adaptivity");
    parser.add_option("--percentage").action("store").set_type("double").set_help(
        "Target percentage number of vertices");
    parser.add_option("--adaptivity").action("store").set_type("double").set_help(
        "0-2, low adaptivity to high adaptivity");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const double percentage = static_cast<double>(options.get("percentage"));
    const double adaptivity = static_cast<double>(options.get("adaptivity"));
    const double maximum = static_cast<double>(IsotropicRemesher::maxClusters()) / std::max(sharedData.mesh->numPoints(), 1);
    if (percentage < 0 || percentage > maximum) {
      std::cerr << "remesh-percent: --percentage must be between 0 and " << maximum << "\n";
      return false;
    }
    sharedData.mesh->remeshPercent(percentage, adaptivity);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class InvertNormals : public MeshCommand {
  ZV_DECLARE_COMMAND(InvertNormals)

  void buildParser() override {
    parser.set_prog("invert-normal").set_description("flips the normal");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    sharedData.mesh->invertNormals();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ReflectMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(ReflectMesh)

  void buildParser() override {
    parser.set_prog("reflect-mesh").set_description(
        "reflect meshes with respect to a specified center and specific axis");
    parser.add_option("--axis").action("store").set_type("string").set_default("").set_help(
        "Axis along which to reflect (X, Y, or Z).");
    parser.add_option("-x", "--originx").action("store").set_type("double").set_default(0.0).set_help(
        "Origin about which reflection occurs in x-direction [default: %default].");
    parser.add_option("-y", "--originy").action("store").set_type("double").set_default(0.0).set_help(
        "Origin about which reflection occurs in y-direction [default: %default].");
    parser.add_option("-z", "--originz").action("store").set_type("double").set_default(0.0).set_help(
        "Origin about which reflection occurs in z-direction [default: %default].");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const Axis axis = toAxis(options["axis"]);
    const double originX = static_cast<double>(options.get("originx"));
    const double originY = static_cast<double>(options.get("originy"));
    const double originZ = static_cast<double>(options.get("originz"));
    if (!axis_is_valid(axis)) {
      std::cerr << "Must specify a valid axis (X, Y, or Z)\n";
      return false;
    }
    sharedData.mesh->reflect(axis, makeVector({originX, originY, originZ}));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FillHoles : public MeshCommand {
  ZV_DECLARE_COMMAND(FillHoles)

  void buildParser() override {
    parser.set_prog("fill-holes").set_description("finds holes in a mesh and closes them");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    sharedData.mesh->fillHoles(1000.0);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ProbeVolume : public MeshCommand {
  ZV_DECLARE_COMMAND(ProbeVolume)

  void buildParser() override {
    parser.set_prog("probe-volume").set_description(
        "probe feature volumes at each mesh vertex and output vtk meshes with scalar field defined based on such "
        "probing process");
    parser.add_option("--image").action("store").set_type("string").set_default("").set_help("Path of image.");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const std::string filename = options["image"];
    if (filename.empty()) {
      std::cerr << "Must specify an image\n";
      return false;
    }
    const Image image(filename);
    sharedData.mesh->probeVolume(image);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
//! Shared by clip-mesh and clip-closed-surface: the plane through (px, py, pz) with
//! normal (nx, ny, nz). A zero normal is refused by the mesh operation itself.
class ClipCommand : public MeshCommand {
 protected:
  void addPlaneOptions() {
    parser.add_option("--px").action("store").set_type("double").set_default(0.0).set_help(
        "Value of point.x for cutting plane [default: %default].");
    parser.add_option("--py").action("store").set_type("double").set_default(0.0).set_help(
        "Value of point.y for cutting plane [default: %default].");
    parser.add_option("--pz").action("store").set_type("double").set_default(0.0).set_help(
        "Value of point.z for cutting plane [default: %default].");
    parser.add_option("--nx").action("store").set_type("double").set_default(0.0).set_help(
        "Value of normal.x for cutting plane [default: %default].");
    parser.add_option("--ny").action("store").set_type("double").set_default(0.0).set_help(
        "Value of normal.y for cutting plane [default: %default].");
    parser.add_option("--nz").action("store").set_type("double").set_default(0.0).set_help(
        "Value of normal.z for cutting plane [default: %default].");
  }

  static Plane planeOf(const optparse::Values& options) {
    const Point point = toPoint(makeVector({static_cast<double>(options.get("px")),
                                            static_cast<double>(options.get("py")),
                                            static_cast<double>(options.get("pz"))}));
    const Vector normal = makeVector({static_cast<double>(options.get("nx")), static_cast<double>(options.get("ny")),
                                      static_cast<double>(options.get("nz"))});
    return makePlane(point, normal);
  }
};

class ClipMesh : public ClipCommand {
  ZV_DECLARE_COMMAND(ClipMesh)

  void buildParser() override {
    parser.set_prog("clip-mesh").set_description("clips mesh");
    addPlaneOptions();
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    sharedData.mesh->clip(planeOf(options));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class TranslateMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(TranslateMesh)

  void buildParser() override {
    parser.set_prog("translate-mesh").set_description("translates mesh");
    parser.add_option("-x", "--tx").action("store").set_type("double").set_default(0.0).set_help("X distance.");
    parser.add_option("-y", "--ty").action("store").set_type("double").set_default(0.0).set_help("Y distance.");
    parser.add_option("-z", "--tz").action("store").set_type("double").set_default(0.0).set_help("Z distance.");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const double tx = static_cast<double>(options.get("tx"));
    const double ty = static_cast<double>(options.get("ty"));
    const double tz = static_cast<double>(options.get("tz"));
    sharedData.mesh->translate(makeVector({tx, ty, tz}));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ScaleMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(ScaleMesh)

  void buildParser() override {
    parser.set_prog("scale-mesh").set_description("scales mesh");
    parser.add_option("-x", "--sx").action("store").set_type("double").set_default(1.0).set_help("X scale.");
    parser.add_option("-y", "--sy").action("store").set_type("double").set_default(1.0).set_help("Y scale.");
    parser.add_option("-z", "--sz").action("store").set_type("double").set_default(1.0).set_help("Z scale.");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const double sx = static_cast<double>(options.get("sx"));
    const double sy = static_cast<double>(options.get("sy"));
    const double sz = static_cast<double>(options.get("sz"));
    if (sx == 0.0 || sy == 0.0 || sz == 0.0) {
      std::cerr << "Error: cannot scale by 0 in any dimension\n";
      return false;
    }
    sharedData.mesh->scale(makeVector({sx, sy, sz}));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeshBounds : public MeshCommand {
  ZV_DECLARE_COMMAND(MeshBounds)

  void buildParser() override {
    parser.set_prog("mesh-bounds").set_description("return physical bounds of mesh");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    sharedData.region = sharedData.mesh->boundingBox();
    std::cout << "Bounding box:\n" << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ClipClosedSurface : public ClipCommand {
  ZV_DECLARE_COMMAND(ClipClosedSurface)

  void buildParser() override {
    parser.set_prog("clip-closed-surface").set_description("clips mesh resulting in a closed surface");
    addPlaneOptions();
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    sharedData.mesh->clipClosedSurface(planeOf(options));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ComputeNormals : public MeshCommand {
  ZV_DECLARE_COMMAND(ComputeNormals)

  void buildParser() override {
    parser.set_prog("compute-normals").set_description("computes and adds oriented point and cell normals");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    sharedData.mesh->computeNormals();
    return true;
  }
};

namespace {
// Helpers of the field, distance, conversion and comparison commands below.
namespace meshfields {

//! "point" or "face"; any other text (the empty one when --type was not given) is
//! reported and gives false.
bool toFieldType(const std::string& text, Mesh::FieldType& type) {
  if (text == "point") {
    type = Mesh::Point;
  } else if (text == "face") {
    type = Mesh::Face;
  } else {
    std::cerr << "no such type: " << text << std::endl;
    return false;
  }
  return true;
}

Mesh::PointType makePoint(double x, double y, double z) {
  Mesh::PointType p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

//! Spacing from the --sx, --sy and --sz options.
Mesh::PointType readSpacing(const optparse::Values& options) {
  return makePoint(static_cast<double>(options.get("sx")), static_cast<double>(options.get("sy")),
                   static_cast<double>(options.get("sz")));
}

void addSpacingOptions(optparse::OptionParser& parser) {
  parser.add_option("--sx").action("store").set_type("double").set_default(1.0).set_help(
      "Spacing of output image in x-direction [default: unit spacing].");
  parser.add_option("--sy").action("store").set_type("double").set_default(1.0).set_help(
      "Spacing of output image in y-direction [default: unit spacing].");
  parser.add_option("--sz").action("store").set_type("double").set_default(1.0).set_help(
      "Spacing of output image in z-direction [default: unit spacing].");
}

void addFieldStatisticOptions(optparse::OptionParser& parser) {
  parser.add_option("--name").action("store").set_type("string").set_default("").set_help("Name of scalar field.");
  parser.add_option("--type").action("store").set_choices({"point", "face"}).set_help(
      "Type of field to fetch (point or face).");
}

}  // namespace meshfields
}  // namespace

///////////////////////////////////////////////////////////////////////////////
class TransformMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(TransformMesh)

  void buildParser() override {
    const std::string prog = "transform-mesh";
    const std::string desc =
        "transform mesh to target mesh using iterative closest point (ICP) using specified landmark transform "
        "(rigid, similarity, or affine)";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--target").action("store").set_type("string").set_default("").set_help(
        "Filename of target mesh.");
    parser.add_option("--type")
        .action("store")
        .set_choices({"rigid", "similarity", "affine"})
        .set_default("similarity")
        .set_help("Alignment type to use [default: %default].");
    parser.add_option("--iterations").action("store").set_type("unsigned").set_default(10).set_help(
        "Number of iterations run [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const std::string targetMesh = options["target"];
    unsigned iterations = 0;
    if (!readUnsigned(options, "transform-mesh", "iterations", iterations)) {
      return false;
    }
    const std::string type = options["type"];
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
    auto transform = sharedData.mesh->createTransform(target, alignment, iterations);
    sharedData.mesh->applyTransform(transform);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class BoundingBoxMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(BoundingBoxMesh)

  void buildParser() override {
    const std::string prog = "bounding-box-mesh";
    const std::string desc = "compute bounding box of mesh";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--names").action("store").set_type("multistring").set_default("").set_help(
        "Paths to meshes (must be followed by `--`), ex: \"bounding-box-mesh --names *.vtk -- --center 1\")");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Works on the named files only: no current mesh is needed.
    const std::vector<std::string> filenames = options.get("names");
    sharedData.region = MeshUtils::boundingBox(filenames, false);
    std::cout << "Bounding box:\n" << sharedData.region << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Distance : public MeshCommand {
  ZV_DECLARE_COMMAND(Distance)

  void buildParser() override {
    const std::string prog = "distance";
    const std::string desc =
        "computes the distance between two meshes, printing the largest distance between any point from source to "
        "target, target to source, and the Hausdorff distance (the largest of these two)";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Filename of other mesh.");
    parser.add_option("--method")
        .action("store")
        .set_choices({"point-to-point", "point-to-cell"})
        .set_default("point-to-cell")
        .set_help("Method used to compute distance (point-to-point or point-to-cell) [default: %default].");
    parser.add_option("--ids").action("store").set_type("bool").set_default(false).set_help(
        "Set shared field to the ids of the closest points/cells instead of the distances [default: false].");
    parser.add_option("--summary").action("store").set_type("bool").set_default(true).set_help(
        "Print largest distance of any point in mesh to target [default: true].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const bool summary = static_cast<bool>(options.get("summary"));
    const bool ids = static_cast<bool>(options.get("ids"));
    const std::string method = options["method"];
    const std::string otherMesh = options["name"];

    if (otherMesh.empty()) {
      std::cerr << "Must specify a mesh\n";
      return false;
    }

    const Mesh other(otherMesh);
    auto fields = sharedData.mesh->distance(other, method == "point-to-point" ? Mesh::PointToPoint : Mesh::PointToCell);
    sharedData.field = ids ? fields[1] : fields[0];

    if (summary && !ids) {
      std::cout << "Maximum distance to target mesh: " << range(sharedData.field)[1] << std::endl;
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ClosestPoint : public MeshCommand {
  ZV_DECLARE_COMMAND(ClosestPoint)

  void buildParser() override {
    const std::string prog = "closest-point";
    const std::string desc = "returns closest point to given point on mesh";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--x").action("store").set_type("double").set_default(0).set_help("Value of x for point.");
    parser.add_option("--y").action("store").set_type("double").set_default(0).set_help("Value of y for point.");
    parser.add_option("--z").action("store").set_type("double").set_default(0).set_help("Value of z for point.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const Mesh::PointType point =
        meshfields::makePoint(static_cast<double>(options.get("x")), static_cast<double>(options.get("y")),
                              static_cast<double>(options.get("z")));
    double distance = 0.0;
    vtkIdType faceId = -1;
    const Mesh::PointType closest = sharedData.mesh->closestPoint(point, distance, faceId);
    std::cout << "Closest point to given point on mesh: [" << closest[0] << ", " << closest[1] << ", " << closest[2]
              << "]" << std::endl;
    std::cout << "- distance: " << distance << std::endl;
    std::cout << "- face_id: " << faceId << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GeodesicDistance : public MeshCommand {
  ZV_DECLARE_COMMAND(GeodesicDistance)

  void buildParser() override {
    const std::string prog = "geodesic-distance";
    const std::string desc = "computes geodesic distance between two vertices on mesh";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--v1").action("store").set_type("int").set_default(-1).set_help(
        "Index of first point in mesh.");
    parser.add_option("--v2").action("store").set_type("int").set_default(-1).set_help(
        "Index of second point in mesh.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const int v1 = static_cast<int>(options.get("v1"));
    const int v2 = static_cast<int>(options.get("v2"));
    // The label comes first: an out-of-range id then leaves it without a newline.
    std::cout << "Geodesic Distance between two points: ";
    std::cout << sharedData.mesh->geodesicDistance(v1, v2) << std::endl;
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GeodesicDistanceToLandmark : public MeshCommand {
  ZV_DECLARE_COMMAND(GeodesicDistanceToLandmark)

  void buildParser() override {
    const std::string prog = "geodesic-distance-landmark";
    const std::string desc = "computes geodesic distance between a point (landmark) and each vertex on mesh";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--x").action("store").set_type("double").set_default(0).set_help(
        "Value of x for landmark point.");
    parser.add_option("--y").action("store").set_type("double").set_default(0).set_help(
        "Value of y for landmark point.");
    parser.add_option("--z").action("store").set_type("double").set_default(0).set_help(
        "Value of z for landmark point.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const Mesh::PointType landmark =
        meshfields::makePoint(static_cast<double>(options.get("x")), static_cast<double>(options.get("y")),
                              static_cast<double>(options.get("z")));
    sharedData.field = sharedData.mesh->geodesicDistance(landmark);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Curvature : public MeshCommand {
  ZV_DECLARE_COMMAND(Curvature)

  void buildParser() override {
    const std::string prog = "mesh-curvature";
    const std::string desc = "computes and adds curvature";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--type")
        .action("store")
        .set_choices({"principal", "gaussian", "mean"})
        .set_default("principal")
        .set_help("Curvature type to use [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const std::string type = options["type"];
    Mesh::CurvatureType kind = Mesh::Principal;
    if (type == "gaussian") {
      kind = Mesh::Gaussian;
    } else if (type == "mean") {
      kind = Mesh::Mean;
    }
    sharedData.field = sharedData.mesh->curvature(kind);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetField : public MeshCommand {
  ZV_DECLARE_COMMAND(SetField)

  void buildParser() override {
    const std::string prog = "set-field";
    const std::string desc = "adds the current field to the current mesh with the given name.";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help("Name of scalar field.");
    parser.add_option("--type").action("store").set_choices({"point", "face"}).set_help(
        "Type of field to set (point or face).");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    if (!sharedData.field) {
      std::cerr << "No field initialized to set\n";
      return false;
    }

    const std::string name = options["name"];
    Mesh::FieldType type;
    if (!meshfields::toFieldType(options["type"], type)) {
      return false;
    }
    // The current field's array object itself is attached and renamed, not a copy: a
    // field taken with get-field from this mesh thus loses its old name, and later
    // changes to either side show on both.
    sharedData.mesh->setField(name, sharedData.field, type);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GetField : public MeshCommand {
  ZV_DECLARE_COMMAND(GetField)

  void buildParser() override {
    const std::string prog = "get-field";
    const std::string desc = "gets field of mesh with given name";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help("Name of scalar field.");
    parser.add_option("--type").action("store").set_choices({"point", "face"}).set_help(
        "Type of field to get (point or face).");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const std::string name = options["name"];
    Mesh::FieldType type;
    if (!meshfields::toFieldType(options["type"], type)) {
      return false;
    }
    // The mesh's own array: shared, not copied.
    sharedData.field = sharedData.mesh->getField(name, type);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class SetFieldValue : public MeshCommand {
  ZV_DECLARE_COMMAND(SetFieldValue)

  void buildParser() override {
    const std::string prog = "set-field-value";
    const std::string desc = "sets value of element at index in given field of mesh";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help("Name of scalar field.");
    parser.add_option("-i", "--index").action("store").set_type("int").set_default(0).set_help(
        "index of value to return [default: %default].");
    parser.add_option("--value").action("store").set_type("double").set_default(0).set_help(
        "value to be set [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const std::string name = options["name"];
    const int index = static_cast<int>(options.get("index"));
    const double value = static_cast<double>(options.get("value"));
    sharedData.mesh->setFieldValue(name, index, value);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class GetFieldValue : public MeshCommand {
  ZV_DECLARE_COMMAND(GetFieldValue)

  void buildParser() override {
    const std::string prog = "get-field-value";
    const std::string desc = "prints value of element at index in given field of mesh";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help("Name of scalar field.");
    parser.add_option("-i", "--index").action("store").set_type("int").set_default(0).set_help(
        "index of value to return [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const std::string name = options["name"];
    const int index = static_cast<int>(options.get("index"));
    std::cout << sharedData.mesh->getFieldValue(name, index) << "\n";
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FieldRange : public MeshCommand {
  ZV_DECLARE_COMMAND(FieldRange)

  void buildParser() override {
    const std::string prog = "field-range";
    const std::string desc = "prints the range of the given field";
    parser.set_prog(prog).set_description(desc);
    meshfields::addFieldStatisticOptions(parser);
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const std::string name = options["name"];
    Mesh::FieldType type;
    if (!meshfields::toFieldType(options["type"], type)) {
      return false;
    }
    const std::vector<double> minmax = range(sharedData.mesh->getField(name, type));
    std::cout << "[" << minmax[0] << "," << minmax[1] << "]\n";
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FieldMean : public MeshCommand {
  ZV_DECLARE_COMMAND(FieldMean)

  void buildParser() override {
    const std::string prog = "field-mean";
    const std::string desc = "prints the mean of the given field";
    parser.set_prog(prog).set_description(desc);
    meshfields::addFieldStatisticOptions(parser);
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const std::string name = options["name"];
    Mesh::FieldType type;
    if (!meshfields::toFieldType(options["type"], type)) {
      return false;
    }
    std::cout << mean(sharedData.mesh->getField(name, type)) << "\n";
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FieldStd : public MeshCommand {
  ZV_DECLARE_COMMAND(FieldStd)

  void buildParser() override {
    const std::string prog = "field-std";
    const std::string desc = "prints the standard deviation of the given field";
    parser.set_prog(prog).set_description(desc);
    meshfields::addFieldStatisticOptions(parser);
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const std::string name = options["name"];
    Mesh::FieldType type;
    if (!meshfields::toFieldType(options["type"], type)) {
      return false;
    }
    std::cout << stddev(sharedData.mesh->getField(name, type)) << "\n";
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FieldNames : public MeshCommand {
  ZV_DECLARE_COMMAND(FieldNames)

  void buildParser() override {
    const std::string prog = "field-names";
    const std::string desc = "prints all the field names present in mesh";
    parser.set_prog(prog).set_description(desc);
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    (void)options;
    if (!hasMesh(sharedData)) {
      return false;
    }

    for (const auto& name : sharedData.mesh->getFieldNames()) {
      std::cout << name << "\n";
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeshToImage : public MeshCommand {
  ZV_DECLARE_COMMAND(MeshToImage)

  void buildParser() override {
    const std::string prog = "mesh-to-image";
    const std::string desc = "converts mesh to a binary segmentation image, using unit spacing by default";
    parser.set_prog(prog).set_description(desc);

    meshfields::addSpacingOptions(parser);
    parser.add_option("--pad").action("store").set_type("double").set_default(0.0).set_help(
        "Pad the region to extract [default: 0.0].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const Mesh::PointType spacing = meshfields::readSpacing(options);
    // A physical distance added on every side; a negative one shrinks the region.
    const double pad = static_cast<double>(options.get("pad"));

    PhysicalRegion region = sharedData.mesh->boundingBox();
    region.pad(pad);
    return makeGrid(parser.prog(), [&] { sharedData.image = sharedData.mesh->toImage(region, spacing); });
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeshToDT : public MeshCommand {
  ZV_DECLARE_COMMAND(MeshToDT)

  void buildParser() override {
    const std::string prog = "mesh-to-dt";
    const std::string desc = "converts mesh to a distance transform, using unit spacing by default";
    parser.set_prog(prog).set_description(desc);

    meshfields::addSpacingOptions(parser);
    parser.add_option("--pad").action("store").set_type("int").set_default(1).set_help(
        "Number of pixels to pad the output region [default: 1].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const Mesh::PointType spacing = meshfields::readSpacing(options);
    // A voxel count: read signed, so that a negative value is refused rather than
    // wrapping around to an enormous image.
    const int pad = static_cast<int>(options.get("pad"));
    if (pad < 0) {
      std::cerr << "pad must not be negative\n";
      return false;
    }

    const PhysicalRegion region = sharedData.mesh->boundingBox();
    const itk::SizeValueType count = static_cast<itk::SizeValueType>(pad);
    return makeGrid(parser.prog(), [&] {
      sharedData.image = sharedData.mesh->toDistanceTransform(region, spacing, itk::Size<3u>({{count, count, count}}));
    });
  }
};

///////////////////////////////////////////////////////////////////////////////
class CompareMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(CompareMesh)

  void buildParser() override {
    const std::string prog = "compare-mesh";
    const std::string desc = "compare two meshes";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Compare this mesh with another.");
    parser.add_option("--epsilon").action("store").set_type("double").set_default(-1.0).set_help(
        "Epsilon [default: %default].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }

    const std::string otherMesh = options["name"];
    if (otherMesh.empty()) {
      std::cerr << "compare-mesh error: no filename specified with which to compare, must pass `--name <filename>`\n";
      return false;
    }
    const double epsilon = static_cast<double>(options.get("epsilon"));

    const Mesh other(otherMesh);
    if (sharedData.mesh->compare(other, epsilon)) {
      std::cout << "meshes are the same" << std::endl;
      return true;
    }
    std::cout << "meshes are different" << std::endl;
    return false;
  }
};

///////////////////////////////////////////////////////////////////////////////
class MeanNormals : public MeshCommand {
  ZV_DECLARE_COMMAND(MeanNormals)

  void buildParser() override {
    const std::string prog = "mean-normals";
    const std::string desc = "computes average normals for each point in given set of meshes";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--names").action("store").set_type("multistring").set_default("").set_help(
        "Paths to meshes (must be followed by `--`), ex: \"mean-normals --names *.vtk --\")");
    parser.add_option("--generatenormals").action("store").set_type("bool").set_default(true).set_help(
        "Auto generate normals if the mesh does not have normals [default: true].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    // Works on the named files only: the current mesh is neither needed nor touched.
    const std::vector<std::string> filenames = options.get("names");
    const bool generateNormals = static_cast<bool>(options.get("generatenormals"));
    sharedData.field = MeshUtils::computeMeanNormals(filenames, generateNormals);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ComputeThickness : public MeshCommand {
  ZV_DECLARE_COMMAND(ComputeThickness)

  void buildParser() override {
    const std::string prog = "compute-thickness";
    const std::string desc =
        "Computes thickness values each mesh vertex and output vtk meshes with scalar field defined";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--image").action("store").set_type("string").set_default("").set_help("Path of image.");
    parser.add_option("--distance_transform").action("store").set_type("string").set_default("").set_help(
        "Path of distance_transform.");
    parser.add_option("--max_dist").action("store").set_type("double").set_default(100000.0).set_help(
        "Maximum distance to determine thickness");
    parser.add_option("--median_radius").action("store").set_type("double").set_default(5.0).set_help(
        "Median radius for smoothing, multiplier of average edge length");
    parser.add_option("--distance_mesh").action("store").set_type("string").set_default("").set_help(
        "Path to write distance mesh.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const std::string imageName = options["image"];
    if (imageName.empty()) {
      std::cerr << "Must specify an image\n";
      return false;
    }
    Image image(imageName);

    const double maxDist = static_cast<double>(options.get("max_dist"));
    const double medianRadius = static_cast<double>(options.get("median_radius"));
    const std::string dtName = options["distance_transform"];
    const std::string distanceMesh = options["distance_mesh"];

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
class Coverage : public MeshCommand {
  ZV_DECLARE_COMMAND(Coverage)

  void buildParser() override {
    parser.set_prog("coverage").set_description("creates mesh of coverage between two meshes");
    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Path to other mesh with which to create coverage.");
    parser.add_option("--allowbackintersections").action("store").set_type("bool").set_default(true).set_help(
        "Allow back-intersections in coverage calculation [default: true].");
    parser.add_option("--anglethreshold").action("store").set_type("double").set_default(0).set_help(
        "This checks the cosine between the ray\u2019s direction vector (e1) and the normal at the intersection "
        "point (e2) [default: %default].");
    parser.add_option("--backsearchradius").action("store").set_type("double").set_default(0).set_help(
        "Max distance of a back-intersection [default: %default].");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const std::string name = options["name"];
    const bool allowBackIntersections = static_cast<bool>(options.get("allowbackintersections"));
    const double angleThreshold = static_cast<double>(options.get("anglethreshold"));
    const double backSearchRadius = static_cast<double>(options.get("backsearchradius"));
    if (name.empty()) {
      std::cerr << "Must specify path to other mesh\n";
      return false;
    }
    const Mesh other(name);
    sharedData.mesh->coverage(other, allowBackIntersections, angleThreshold, backSearchRadius);
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class FixElement : public MeshCommand {
  ZV_DECLARE_COMMAND(FixElement)

  void buildParser() override {
    parser.set_prog("fix-element").set_description("fix element winding of mesh");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    sharedData.mesh->fixElement();
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
///////////////////////////////////////////////////////////////////////////////
class WarpMesh : public MeshCommand {
  ZV_DECLARE_COMMAND(WarpMesh)

  void buildParser() override {
    parser.set_prog("warp-mesh").set_description("warps a mesh given reference and target particles");
    parser.add_option("--reference_mesh").action("store").set_type("string").set_default("").set_help(
        "Name of reference mesh.");
    parser.add_option("--reference_points").action("store").set_type("string").set_default("").set_help(
        "Name of reference points.");
    parser.add_option("--landmark_file").action("store").set_type("string").set_default("").set_help(
        "Optional Argument to specify the name of Landmark file, if landmarks are available for warping");
    parser.add_option("--target_points").action("store").set_type("multistring").set_default("").set_help(
        "Names of target points (must be followed by `--`), ex: \"... --target_points *.particles -- ...");
    parser.add_option("--save_dir").action("store").set_type("string").set_default("").set_help(
        "Optional: Path to the directory where the mesh files will be saved");
    Command::buildParser();
  }

  //! Output file of a target: the target's path with its extension (the text from
  //! the last "." of its file name on; none appends) replaced by `ending`, and with
  //! a save folder, that folder in place of the target's.
  static std::string outputName(const std::string& target, const std::string& saveDir, const std::string& ending) {
    const size_t slash = target.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = target.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot >= nameStart;
    const std::string name = (hasExtension ? target.substr(0, dot) : target) + ending;
    return saveDir.empty() ? name : saveDir + "/" + name.substr(nameStart);
  }

  static void requireFinite(const Eigen::VectorXd& values, const std::string& path) {
    if (!values.allFinite()) {
      throw std::runtime_error(path + " holds a coordinate that is not a finite number");
    }
  }

  //! Rows of consecutive x, y, z triples.
  static Eigen::MatrixXd asRows(const Eigen::VectorXd& column) {
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;
    return Eigen::Map<const RowMajor>(column.data(), column.size() / 3, 3);
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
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
    const bool useLandmarks = !landmarkFile.empty();

    try {
      const Mesh reference(referenceMesh);
      std::vector<std::string> paths = targets;
      paths.push_back(referencePoints);
      // Columns 0 .. T-1 the targets, the last the reference points.
      const ParticleSystemEvaluation particles(paths);
      const Eigen::MatrixXd& columns = particles.Particles();
      // Checked before any mesh is written: a non-finite point warps every vertex to
      // infinity or NaN.
      for (Eigen::Index c = 0; c < columns.cols(); c++) {
        requireFinite(columns.col(c), paths[static_cast<size_t>(c)]);
      }

      Eigen::MatrixXd landmarks;
      if (useLandmarks) {
        const ParticleSystemEvaluation landmarkSystem(std::vector<std::string>{landmarkFile});
        requireFinite(landmarkSystem.Particles().col(0), landmarkFile);
        landmarks = asRows(landmarkSystem.Particles().col(0));
      }

      MeshWarper warper;
      warper.set_reference_mesh(reference.polyData(), asRows(columns.col(columns.cols() - 1)), landmarks);

      if (!saveDir.empty()) {
        std::filesystem::create_directories(saveDir);
      }

      for (size_t t = 0; t < targets.size(); t++) {
        const std::string meshName = outputName(targets[t], saveDir, ".vtk");
        Mesh warped(warper.build_mesh(asRows(columns.col(static_cast<Eigen::Index>(t)))));
        // Finite but extreme targets can still overflow in the warp.
        if (!warped.points().allFinite()) {
          throw std::runtime_error("the warp to " + targets[t] + " gives points that are not finite");
        }
        warped.write(meshName, false);

        if (useLandmarks) {
          const Eigen::MatrixXd vertices = warped.points();
          Eigen::MatrixXd positions = Eigen::MatrixXd::Zero(landmarks.rows(), 3);
          for (const auto& [landmark, vertex] : warper.get_landmarks_map()) {
            positions.row(landmark) = vertices.row(vertex);
          }
          const std::string landmarkName = outputName(targets[t], saveDir, "_warped_landmarks.particles");
          try {
            AtomicSave::writeStream(
                landmarkName,
                [&](std::ostream& out) {
                  for (Eigen::Index i = 0; i < positions.rows(); i++) {
                    out << positions(i, 0) << "    " << positions(i, 1) << "    " << positions(i, 2) << "    \n";
                  }
                },
                "open", "write", false);
          } catch (const std::runtime_error&) {
            std::cerr << "Error in writing Warped Landmarks file\n";
            return false;
          }
        }
      }
    } catch (const std::exception& e) {
      std::cerr << "exception during mesh warp: " << e.what() << std::endl;
      return false;
    } catch (...) {
      std::cerr << "unknown exception while mesh warping" << std::endl;
      return false;
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class LandmarkGeodesics : public MeshCommand {
  ZV_DECLARE_COMMAND(LandmarkGeodesics)

  void buildParser() override {
    parser.set_prog("landmark-geodesics")
        .set_description("Computes geodesic distance to each landmark and store as a field");
    parser.add_option("--landmarks").action("store").set_type("string").set_default("").set_help(
        "Path of landmarks file.");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    if (!hasMesh(sharedData)) {
      return false;
    }
    const std::string filename = options["landmarks"];
    if (filename.empty()) {
      std::cerr << "Must specify a landmarks file\n";
      return false;
    }
    Eigen::VectorXd values;
    ParticleSystemEvaluation::ReadParticleFile(filename, values);
    // Whole triples only; spare values after the last one are ignored.
    std::vector<Mesh::PointType> landmarks(static_cast<size_t>(values.size() / 3));
    for (size_t k = 0; k < landmarks.size(); k++) {
      for (unsigned i = 0; i < 3; i++) landmarks[k][i] = values[static_cast<Eigen::Index>(3 * k + i)];
    }
    sharedData.mesh->computeLandmarkGeodesics(landmarks);
    return true;
  }
};

void registerMeshCommands(Executable& exec) {
  exec.addCommand(ReadMesh::getCommand());
  exec.addCommand(WriteMesh::getCommand());
  exec.addCommand(MeshInfo::getCommand());
  exec.addCommand(Coverage::getCommand());
  exec.addCommand(Smooth::getCommand());
  exec.addCommand(SmoothSinc::getCommand());
  exec.addCommand(Remesh::getCommand());
  exec.addCommand(RemeshPercent::getCommand());
  exec.addCommand(InvertNormals::getCommand());
  exec.addCommand(ReflectMesh::getCommand());
  exec.addCommand(TransformMesh::getCommand());
  exec.addCommand(FillHoles::getCommand());
  exec.addCommand(ProbeVolume::getCommand());
  exec.addCommand(ClipMesh::getCommand());
  exec.addCommand(TranslateMesh::getCommand());
  exec.addCommand(ScaleMesh::getCommand());
  exec.addCommand(BoundingBoxMesh::getCommand());
  exec.addCommand(MeshBounds::getCommand());
  exec.addCommand(Distance::getCommand());
  exec.addCommand(FixElement::getCommand());
  exec.addCommand(ClipClosedSurface::getCommand());
  exec.addCommand(ComputeNormals::getCommand());
  exec.addCommand(ClosestPoint::getCommand());
  exec.addCommand(GeodesicDistance::getCommand());
  exec.addCommand(GeodesicDistanceToLandmark::getCommand());
  exec.addCommand(MeanNormals::getCommand());
  exec.addCommand(Curvature::getCommand());
  exec.addCommand(SetField::getCommand());
  exec.addCommand(GetField::getCommand());
  exec.addCommand(SetFieldValue::getCommand());
  exec.addCommand(GetFieldValue::getCommand());
  exec.addCommand(FieldRange::getCommand());
  exec.addCommand(FieldMean::getCommand());
  exec.addCommand(FieldStd::getCommand());
  exec.addCommand(FieldNames::getCommand());
  exec.addCommand(MeshToImage::getCommand());
  exec.addCommand(MeshToDT::getCommand());
  exec.addCommand(CompareMesh::getCommand());
  exec.addCommand(WarpMesh::getCommand());
  exec.addCommand(ComputeThickness::getCommand());
  exec.addCommand(LandmarkGeodesics::getCommand());
}

}  // namespace zorvane
