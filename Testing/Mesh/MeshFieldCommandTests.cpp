// The field, distance, geodesic, conversion and comparison commands, run through the
// real program.

#include <gtest/gtest.h>
#include <itkImage.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <string>
#include <vector>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::Image;
using zorvane::Mesh;
using zorvane::test::runZorvane;
using zorvane::test::RunResult;

using Args = std::vector<std::string>;

// Builds a one-component array with the given number of tuples: the values come first and the rest
// stays 0. There must not be more values than tuples, because SetValue does not check the index.
// No values with 0 tuples gives an empty array.
vtkSmartPointer<vtkDoubleArray> valuesArray(const std::vector<double>& values, int tuples) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetNumberOfTuples(tuples);
  array->Fill(0.0);
  for (size_t i = 0; i < values.size(); i++) array->SetValue(static_cast<vtkIdType>(i), values[i]);
  return array;
}

// Gives each test a folder with two inputs, a sphere in s.vtk and a single triangle with a known
// field in tri.vtk, and runs command chains in it. Within one run the commands pass on a current
// mesh and a current field, which is what most of the tests below explore.
class MeshFieldCommands : public testing::Test {
 protected:
  void SetUp() override {
    Mesh sphere(zorvane::test::makeIcosphere(10.0, 2));
    sphere.write(dir.file("s.vtk"));

    // One triangle whose point field f holds 3, -1, 2.
    Eigen::MatrixXd V(3, 3);
    V << 0, 0, 0, 1, 0, 0, 0, 1, 0;
    Eigen::MatrixXi F(1, 3);
    F << 0, 1, 2;
    Mesh tri(V, F);
    // Small values with a negative one in the middle, so that the range, mean and deviation can be
    // worked out by hand and the field's order differs from its sorted order.
    tri.setField("f", valuesArray({3, -1, 2}, 3), Mesh::Point);
    tri.write(dir.file("tri.vtk"));
  }

  RunResult run(const Args& args) { return runZorvane(args, dir.path()); }

  zorvane::test::TempDir dir;
};

TEST_F(MeshFieldCommands, DistanceToACopy) {
  RunResult r = run({"read-mesh", "--name", "s.vtk", "distance", "--name", "s.vtk"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Maximum distance to target mesh: 0\n", r.out);

  // Each of these must silence the summary line. Asking for ids does so without --summary, and
  // "false" and "0" both switch it off.
  for (const Args& extra : {Args{"--ids", "true"}, Args{"--summary", "false"}, Args{"--method", "point-to-point",
                                                                                     "--summary", "0"}}) {
    Args args = {"read-mesh", "--name", "s.vtk", "distance", "--name", "s.vtk"};
    args.insert(args.end(), extra.begin(), extra.end());
    r = run(args);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out) << extra[0];
  }

  // The field then carries the distances: attached and written, all zero.
  r = run({"read-mesh", "--name", "s.vtk", "distance", "--name", "s.vtk", "--summary", "false", "set-field", "--name",
           "d", "--type", "point", "field-range", "--name", "d", "--type", "point"});
  EXPECT_EQ("[0,0]\n", r.out);

  r = run({"read-mesh", "--name", "s.vtk", "distance"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Must specify a mesh\n", r.err);
}

TEST_F(MeshFieldCommands, ClosestPointAndGeodesics) {
  const Mesh sphere(dir.file("s.vtk"));
  const Mesh::PointType v = sphere.getPoint(7);
  // std::to_string keeps six decimals, so the point passed in is only close to vertex 7. That is
  // why just the labels are checked, not the distance or the face.
  RunResult r = run({"read-mesh", "--name", "s.vtk", "closest-point", "--x", std::to_string(v[0]), "--y",
                     std::to_string(v[1]), "--z", std::to_string(v[2])});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Closest point to given point on mesh: [")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n- distance: ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n- face_id: ")) << r.out;

  // The path from a vertex to itself has length exactly 0, which allows a comparison of the full
  // text.
  r = run({"read-mesh", "--name", "s.vtk", "geodesic-distance", "--v1", "0", "--v2", "0"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Geodesic Distance between two points: 0\n", r.out);

  // Without --v1 and --v2 the ids do not default to valid points. The refusal is printed on
  // standard output.
  r = run({"read-mesh", "--name", "s.vtk", "geodesic-distance"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("requested point ids outside range of points available in mesh")) << r.out;

  // The landmark field replaces the current field and leaves the mesh alone.
  r = run({"read-mesh", "--name", "s.vtk", "geodesic-distance-landmark", "--x", "0", "--y", "0", "--z", "10",
           "field-names", "set-field", "--name", "g", "--type", "point", "field-names"});
  EXPECT_EQ(0, r.status) << r.err;
  // field-names runs twice but only the second call prints a name: before set-field the mesh has
  // no fields at all.
  EXPECT_EQ("g\n", r.out);
  // Without set-field, asking the mesh for "g" has to fail, since nothing was attached to it.
  r = run({"read-mesh", "--name", "s.vtk", "geodesic-distance-landmark", "get-field", "--name", "g", "--type", "point"});
  EXPECT_EQ(1, r.status);
}

TEST_F(MeshFieldCommands, FieldChainCarriesValuesToAnotherMesh) {
  Mesh a(dir.file("s.vtk"));
  Mesh b(a);
  std::vector<double> thickness(a.numPoints());
  // Each point gets a different value, so a shifted or reordered copy would be noticed. Multiples
  // of 0.5 are exact in binary, which permits exact comparison after the trip through a file.
  for (int i = 0; i < a.numPoints(); i++) thickness[i] = 0.5 * i;
  a.setField("thickness", valuesArray(thickness, a.numPoints()), Mesh::Point);
  a.write(dir.file("a.vtk"));
  b.write(dir.file("b.vtk"));

  // read-mesh replaces the current mesh but keeps the current field, and that is what carries the
  // values from a.vtk to b.vtk. Both meshes are copies of the same sphere, so the number of values
  // fits.
  RunResult r = run({"read-mesh", "--name", "a.vtk", "get-field", "--name", "thickness", "--type", "point",
                     "read-mesh", "--name", "b.vtk", "set-field", "--name", "thickness", "--type", "point",
                     "write-mesh", "--name", "b.vtk"});
  ASSERT_EQ(0, r.status) << r.err;
  const Mesh written(dir.file("b.vtk"));
  for (int i = 0; i < written.numPoints(); i += 11) {
    EXPECT_EQ(0.5 * i, written.getFieldValue("thickness", i));
  }

  // The current field is the first mesh's array itself: a value set on it travels.
  r = run({"read-mesh", "--name", "a.vtk", "get-field", "--name", "thickness", "--type", "point", "set-field-value",
           "--name", "thickness", "--index", "0", "--value", "5", "read-mesh", "--name", "b.vtk", "set-field", "--name",
           "thickness", "--type", "point", "get-field-value", "--name", "thickness", "-i", "0"});
  EXPECT_EQ("5\n", r.out) << r.err;
}

TEST_F(MeshFieldCommands, SetFieldRenamesTheSharedArray) {
  // get-field and set-field work on the same array here, so giving it the name "b" takes "f" off
  // the mesh instead of adding a second field.
  RunResult r = run({"read-mesh", "--name", "tri.vtk", "get-field", "--name", "f", "--type", "point", "set-field",
                     "--name", "b", "--type", "point", "field-names"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("f\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("b\n")) << r.out;

  r = run({"read-mesh", "--name", "tri.vtk", "set-field", "--name", "x", "--type", "point"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("No field initialized to set\n", r.err);

  // The missing --type leaves nothing after the colon in the message. The empty output shows that
  // field-names no longer ran.
  r = run({"read-mesh", "--name", "tri.vtk", "get-field", "--name", "f", "--type", "point", "set-field", "--name", "x",
           "field-names"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("no such type: \n", r.err);
  EXPECT_EQ("", r.out);

  // Both the mesh and the field are missing here, and the mesh is the one reported.
  r = run({"set-field", "--name", "x", "--type", "point"});
  EXPECT_EQ("No mesh to operate on\n", r.err);
}

TEST_F(MeshFieldCommands, FieldStatisticsAndValues) {
  struct Case {
    const char* command;
    const char* output;
  };
  // For 3, -1, 2 the mean is 4 / 3 = 1.33333. The squared deviations add up to 8.66667, and the
  // root of 8.66667 / 3 is 1.69967: the sum is divided by the number of values, not by one less,
  // which would give 2.08167.
  for (const Case& c : {Case{"field-range", "[-1,3]\n"}, Case{"field-mean", "1.33333\n"},
                        Case{"field-std", "1.69967\n"}}) {
    const RunResult r = run({"read-mesh", "--name", "tri.vtk", c.command, "--name", "f", "--type", "point"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.output, r.out) << c.command;
  }
  // The statistics commands need --type, while get-field-value below finds the point field without
  // it.
  RunResult r = run({"read-mesh", "--name", "tri.vtk", "field-mean", "--name", "f"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("no such type: \n", r.err);

  r = run({"read-mesh", "--name", "tri.vtk", "get-field-value", "--name", "f", "-i", "2"});
  EXPECT_EQ("2\n", r.out);
  // The triangle has three points, so 2 is the last valid index and 3 is the first one to be
  // refused.
  r = run({"read-mesh", "--name", "tri.vtk", "get-field-value", "--name", "f", "-i", "3"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Requested index in field is out of range")) << r.out;
}

TEST_F(MeshFieldCommands, MeanOfAnEmptyFieldIsZero) {
  // Points without cells and a face field without values.
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(0, 0, 0);
  poly->SetPoints(points);
  Mesh mesh(poly);
  // Without cells there are no faces, so a face field with no values has the right length. Its
  // mean must come out as 0 and not as the NaN that 0 / 0 would give.
  mesh.setField("e", valuesArray({}, 0), Mesh::Face);
  mesh.write(dir.file("empty.vtp"));

  const RunResult r = run({"read-mesh", "--name", "empty.vtp", "field-mean", "--name", "e", "--type", "face"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("0\n", r.out);
}

TEST_F(MeshFieldCommands, CurvatureIsNotAttachedUntilSet) {
  // The first field-names must print nothing: the curvature is only the current field until
  // set-field names it and puts it on the mesh.
  RunResult r = run({"read-mesh", "--name", "s.vtk", "mesh-curvature", "--type", "gaussian", "field-names",
                     "set-field", "--name", "k", "--type", "point", "field-names"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("k\n", r.out);
}

TEST_F(MeshFieldCommands, MeshToImageAndDistanceTransform) {
  Mesh box(zorvane::test::makeTriangleBox(0, 0, 0, 10, 20, 30.5));
  box.write(dir.file("box.vtk"));

  struct Case {
    Args args;
    zorvane::Dims dims;
    double origin;
  };
  // The box needs 10, 20 and 31 voxels at spacing 1, and the padding goes on both sides: 31 + 2 *
  // 2 = 35, with the origin at -2. mesh-to-image pads by 0 unless told otherwise, mesh-to-dt by 1.
  const std::vector<Case> cases = {
      {{"mesh-to-image"}, {{10, 20, 31}}, 0.0},
      {{"mesh-to-image", "--pad", "2"}, {{14, 24, 35}}, -2.0},
      {{"mesh-to-dt"}, {{12, 22, 33}}, -1.0},
      {{"mesh-to-dt", "--pad", "0"}, {{10, 20, 31}}, 0.0},
  };
  for (const Case& c : cases) {
    Args args = {"read-mesh", "--name", "box.vtk"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // mesh-info comes last on purpose: it can only count the 8 corners of the box if the
    // conversion left the current mesh alone.
    args.insert(args.end(), {"write-image", "--name", "out.nrrd", "mesh-info", "--vertices"});
    const RunResult r = run(args);
    ASSERT_EQ(0, r.status) << c.args[0] << ": " << r.err;
    // The mesh is still there after the conversion.
    EXPECT_EQ("number of points:      8\n", r.out);
    const Image image(dir.file("out.nrrd"));
    EXPECT_EQ(c.dims, image.dims()) << c.args.size();
    for (unsigned i = 0; i < 3; i++) EXPECT_EQ(c.origin, image.origin()[i]);
  }

  // Distance transform: positive inside, negative in the padding.
  RunResult r = run({"read-mesh", "--name", "box.vtk", "mesh-to-dt", "write-image", "--name", "dt.nrrd"});
  ASSERT_EQ(0, r.status) << r.err;
  const Image dt(dir.file("dt.nrrd"));
  // The default padding puts the origin at -1, so voxel (6, 11, 16) sits at (5, 10, 15), 5 units
  // from the nearest faces, and voxel (0, 0, 0) lies outside the box.
  Image::ImageType::IndexType centre = {{6, 11, 16}}, corner = {{0, 0, 0}};
  EXPECT_GT(dt.getITKImage()->GetPixel(centre), 4.0f);
  EXPECT_LT(dt.getITKImage()->GetPixel(corner), 0.0f);

  r = run({"read-mesh", "--name", "box.vtk", "mesh-to-dt", "--pad", "-1"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("pad must not be negative\n", r.err);

  // Spacing is refused during the conversion and reported on standard output, unlike the negative
  // padding, whose message goes to standard error.
  for (const char* command : {"mesh-to-image", "mesh-to-dt"}) {
    r = run({"read-mesh", "--name", "box.vtk", command, "--sx", "0"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.out.find("Spacing cannot b <= 0")) << command << ": " << r.out;
  }
}

TEST_F(MeshFieldCommands, CompareMesh) {
  RunResult r = run({"read-mesh", "--name", "s.vtk", "compare-mesh", "--name", "s.vtk"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("meshes are the same\n", r.out);

  // A difference makes the run fail with status 1, so scripts need not read the text. The reason
  // goes to standard error and the verdict to standard output.
  r = run({"read-mesh", "--name", "s.vtk", "translate-mesh", "--tx", "1", "compare-mesh", "--name", "s.vtk"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("centers differ!\n", r.err);
  EXPECT_EQ("meshes are different\n", r.out);

  r = run({"read-mesh", "--name", "s.vtk", "compare-mesh"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("compare-mesh error: no filename specified with which to compare, must pass `--name <filename>`\n", r.err);
}

TEST_F(MeshFieldCommands, TransformMeshOntoATranslatedCopy) {
  Mesh moved(dir.file("s.vtk"));
  moved.translate(zorvane::makeVector({3.0, -2.0, 1.0}));
  moved.write(dir.file("t.vtk"));

  RunResult r = run({"read-mesh", "--name", "s.vtk", "transform-mesh", "--target", "t.vtk", "write-mesh", "--name",
                     "out.vtk"});
  ASSERT_EQ(0, r.status) << r.err;
  const Mesh out(dir.file("out.vtk"));
  // Only the centres are compared, which shows that the shift by (3, -2, 1) was found but says
  // nothing about rotation.
  for (unsigned i = 0; i < 3; i++) EXPECT_NEAR(moved.center()[i], out.center()[i], 1e-3);

  r = run({"read-mesh", "--name", "s.vtk", "transform-mesh"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Must specify a target mesh\n", r.err);
  // A negative iteration count would wrap around to billions of iterations.
  r = run({"read-mesh", "--name", "s.vtk", "transform-mesh", "--target", "t.vtk", "--iterations", "-1"});
  // The option parser turns this down before the command runs, hence status 2 where a failing
  // command gives 1.
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("transform-mesh: error: option --iterations: invalid unsigned integer value: '-1'\n"));
}

TEST_F(MeshFieldCommands, BoundingBoxOfFiles) {
  Mesh(zorvane::test::makeTriangleBox(0, 0, 0, 1, 2, 3)).write(dir.file("a.vtk"));
  Mesh(zorvane::test::makeTriangleBox(-1, 1, 1, 0.5, 5, 2)).write(dir.file("b.vtk"));
  // --names takes a list of any length, and the closing "--" marks its end. The result joins both
  // boxes, and each file supplies part of it: b.vtk the -1 and the 5, a.vtk the lower zeros, the 1
  // and the 3. No read-mesh is needed.
  RunResult r = run({"bounding-box-mesh", "--names", "a.vtk", "b.vtk", "--"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Bounding box:\n{\n\tmin: [-1, 0, 0],\n\tmax: [1, 5, 3]\n}\n", r.out);

  r = run({"bounding-box-mesh"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("No filenames provided to compute a bounding box")) << r.out;
}

}  // namespace
