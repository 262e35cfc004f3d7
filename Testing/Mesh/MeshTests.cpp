/*
 * Checks how a mesh is read, written, built, copied, joined and printed. The file tests write into
 * a temporary folder, read the result back and compare it with the mesh in memory, or match the
 * exact message of the exception or warning. Several of them write a good file first and then show
 * that a refused write leaves its bytes alone. The remaining tests build small shapes whose
 * centres, boxes and counts can be worked out by hand. Messages and printed text are compared in
 * full, so rewording one in the library means changing it here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "Support/ExceptionText.h"
#include "Mesh/Mesh.h"
#include "Support/MeshChecks.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Common/ZorvaneUtils.h"

namespace zorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using test::invalidArgument;

// Builds a sphere whose only array is the point field "distance", holding each point's z
// coordinate. Initialize first clears the arrays the sphere was made with, so that tests can rely
// on the exact list of field names.
vtkSmartPointer<vtkPolyData> sphereWithScalarField() {
  auto sphere = test::makeUVSphere(10.0, 32);
  sphere->GetPointData()->Initialize();
  auto field = vtkSmartPointer<vtkFloatArray>::New();
  field->SetName("distance");
  field->SetNumberOfTuples(sphere->GetNumberOfPoints());
  for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i++) {
    field->SetValue(i, static_cast<float>(sphere->GetPoint(i)[2]));
  }
  sphere->GetPointData()->AddArray(field);
  return sphere;
}

TEST(MeshFileTests, EveryFormatRoundTripsWithAnySuffixCase) {
  test::TempDir dir;
  const Mesh sphere(test::makeUVSphere(10.0, 16));
  for (const std::string name : {"a.vtk", "b.VTK", "c.vtp", "d.Vtp", "e.stl", "f.obj", "g.ply", "h.PLY"}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(name + (binary ? " binary" : " ascii"));
      // The flag becomes a prefix, 0a.vtk for text and 1a.vtk for binary, so the second pass
      // cannot read a file left by the first.
      const std::string path = dir.file(std::to_string(binary) + name);
      Mesh copy(sphere);
      copy.write(path, binary);
      const Mesh read(path);
      EXPECT_EQ(read.numFaces(), sphere.numFaces());
      // STL stores each triangle with its own corners.
      if (name != "e.stl") {
        EXPECT_EQ(read.numPoints(), sphere.numPoints());
        // The comparison is relative to the size of the whole point matrix, not per coordinate,
        // which leaves room for the digits a text file rounds away.
        EXPECT_TRUE(read.points().isApprox(sphere.points(), 1e-5));
      }
    }
  }
}

TEST(MeshFileTests, LegacyFilesAreVersion42WithoutMetadataAndKeepAllScalars) {
  test::TempDir dir;
  auto poly = sphereWithScalarField();
  auto second = vtkSmartPointer<vtkFloatArray>::New();
  second->SetName("second");
  second->SetNumberOfTuples(poly->GetNumberOfPoints());
  second->FillValue(3.0f);
  poly->GetPointData()->AddArray(second);
  Mesh(poly).write(dir.file("s.vtk"));

  const std::string text = test::readFile(dir.file("s.vtk"));
  EXPECT_THAT(text, HasSubstr("# vtk DataFile Version 4.2"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("METADATA")));
  // ElementsAre also fixes the order, so the fields must come back in the order they were added,
  // and a reader that keeps just the first scalar array fails.
  EXPECT_THAT(Mesh(dir.file("s.vtk")).getFieldNames(), ElementsAre("distance", "second"));
}

TEST(MeshFileTests, ObjIgnoresBinaryAndStlDefaultsToText) {
  test::TempDir dir;
  Mesh sphere(test::makeUVSphere(10.0, 8));
  sphere.write(dir.file("t.obj"), false);
  sphere.write(dir.file("b.obj"), true);
  EXPECT_EQ(test::readFile(dir.file("t.obj")), test::readFile(dir.file("b.obj")));
  sphere.write(dir.file("t.stl"));
  // Searching backwards from position 0 can match at the very start only, so this asks whether the
  // file begins with "solid", as a text STL file does.
  EXPECT_EQ(test::readFile(dir.file("t.stl")).rfind("solid", 0), 0u);
}

TEST(MeshFileTests, FieldWarningOnlyForFormatsWithoutFields) {
  test::TempDir dir;
  Mesh mesh(sphereWithScalarField());
  const std::string warning =
      "WARNING: Trying to save mesh with new field. Only vtk and vtp files save associated fields\n";
  for (const std::string name : {"w.stl", "w.obj", "w.ply", "w.vtk", "w.vtp"}) {
    SCOPED_TRACE(name);
    ::testing::internal::CaptureStderr();
    mesh.write(dir.file(name));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const bool fieldless = name != "w.vtk" && name != "w.vtp";
    // The whole of stderr is compared, so a second warning, or other output during the write,
    // fails the test as well.
    EXPECT_EQ(err, fieldless ? warning : "");
    EXPECT_TRUE(ZorvaneUtils::exists(dir.file(name)));
  }
  // A mesh read from STL has no field; its normals alone also count as a field.
  Mesh stl(dir.file("w.stl"));
  EXPECT_THAT(stl.getFieldNames(), IsEmpty());
  stl.computeNormals();
  EXPECT_THAT(stl.getFieldNames(), ElementsAre("Normals"));
  ::testing::internal::CaptureStderr();
  stl.write(dir.file("n.stl"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), warning);
}

TEST(MeshFileTests, ReadAndWriteErrors) {
  test::TempDir dir;
  // This file exists, so reading it gets past the existence check and fails on the format. The
  // message is then "Failed to read" and not "does not exist".
  test::writeFile(dir.file("mesh.txt"), "not a mesh");
  test::writeFile(dir.file("corrupt.vtk"), "garbage that is no legacy header\n");
  test::writeFile(dir.file("corrupt.vtp"), "<VTKFile type=\"PolyData\"><broken");
  test::writeFile(dir.file("corrupt.ply"), "not a ply header\n");
  Mesh sphere(test::makeUVSphere(10.0, 8));

  EXPECT_EQ(invalidArgument([&] { Mesh m(""); }), "Empty pathname");
  EXPECT_EQ(invalidArgument([&] { Mesh m(dir.file("none.vtk")); }), dir.file("none.vtk") + " does not exist");
  // A folder is reported as not existing, although the path is there: only a file counts.
  EXPECT_EQ(invalidArgument([&] { Mesh m(dir.path()); }), dir.path() + " does not exist");
  for (const std::string name : {"mesh.txt", "corrupt.vtk", "corrupt.vtp", "corrupt.ply"}) {
    EXPECT_EQ(invalidArgument([&] { Mesh m(dir.file(name)); }), "Failed to read: " + dir.file(name));
  }

  EXPECT_EQ(invalidArgument([&] { sphere.write(""); }), "Empty pathname");
  // Two causes share one message: a suffix that is not among the supported types, and a folder
  // that is not there.
  for (const std::string& path : {dir.file("mesh.txt"), dir.file("missing/folder/m.vtk"),
                                 dir.file("missing/folder/m.vtp"), dir.file("missing/folder/m.stl")}) {
    EXPECT_EQ(invalidArgument([&] { sphere.write(path); }), "Failed to write mesh to " + path);
  }

  // Kept to the end because the move leaves sphere with a null polyData. Writing it then has to
  // throw "Mesh invalid" instead of following the null pointer.
  Mesh moved(std::move(sphere));
  EXPECT_EQ(sphere.polyData(), nullptr);
  EXPECT_EQ(invalidArgument([&] { sphere.write(dir.file("x.vtk")); }), "Mesh invalid");
  EXPECT_EQ(invalidArgument([&] { Mesh m{vtkSmartPointer<vtkPolyData>()}; }), "null meshPtr");
}

// A point an operation took to infinity or NaN is refused in every format before the
// file is touched, naming the file and the first such point.
TEST(MeshFileTests, NonFinitePointsAreNotWritten) {
  test::TempDir dir;
  Mesh sphere(test::makeUVSphere(10.0, 8));
  for (const std::string name : {"m.vtk", "m.vtp", "m.stl", "m.obj", "m.ply"}) {
    // These good files are the content that the refused writes below must leave unchanged.
    sphere.write(dir.file(name));
  }
  vtkPoints* points = sphere.polyData()->GetPoints();
  points->SetPoint(5, 1.0, std::numeric_limits<double>::infinity(), 2.0);
  points->SetPoint(7, std::nan(""), 0.0, 0.0);
  // SetPoint does not update the modification time, so without this call VTK would take cached
  // values such as the bounds as still current.
  points->Modified();
  for (const std::string name : {"m.vtk", "m.vtp", "m.stl", "m.obj", "m.ply"}) {
    const std::string before = test::readFile(dir.file(name));
    // Points 5 and 7 are both bad, and the message must name 5, the lower index. Its coordinates
    // are printed too, so the infinity appears as "inf".
    EXPECT_EQ(invalidArgument([&] { sphere.write(dir.file(name), true); }),
              "Failed to write mesh to " + dir.file(name) + ": point 5 is not finite (1, inf, 2)");
    EXPECT_EQ(test::readFile(dir.file(name)), before) << name;
  }
  // Five formats, five files: a refused write may not leave a temporary or partial file beside the
  // originals.
  EXPECT_EQ(test::folderEntries(dir.path()).size(), 5u);
}

// A field value that is not finite was written to text .vtk files (an infinite one to
// text .vtp files too) that the program's own reader then refused. Such a file is
// refused before it is touched; the binary forms, which read back what they hold, and
// NaN in text .vtp files are written.
TEST(MeshFileTests, FieldValuesATextFileCannotHoldAreNotWritten) {
  test::TempDir dir;
  for (const auto& [value, shown] : {std::pair<float, std::string>{HUGE_VALF, "inf"}, {-HUGE_VALF, "-inf"},
                                     {std::numeric_limits<float>::quiet_NaN(), "nan"}}) {
    for (bool faceField : {false, true}) {
      Mesh sphere(sphereWithScalarField());
      auto field = vtkSmartPointer<vtkFloatArray>::New();
      // The length has to match the place the field is attached to, one value per face or one per
      // point.
      field->SetNumberOfTuples(faceField ? sphere.numFaces() : sphere.numPoints());
      field->Fill(1.0f);
      field->SetValue(7, value);
      sphere.setField("f", field, faceField ? Mesh::Face : Mesh::Point);
      for (const std::string suffix : {".vtk", ".vtp"}) {
        for (bool binary : {false, true}) {
          const std::string name = dir.file(shown + (faceField ? "-face" : "-point") + (binary ? "-b" : "-t") + suffix);
          SCOPED_TRACE(name);
          // Old content stands in for a user's existing file. If a refused write opened the file
          // before checking the values, this text would be lost.
          test::writeFile(name, "old");
          // Text .vtk refuses all three values, text .vtp just the two infinities. For each place
          // that makes five refusals, two for inf, two for -inf and one for nan, out of twelve
          // combinations; the other seven are written and read back.
          if (!binary && (suffix == ".vtk" || shown != "nan")) {
            EXPECT_EQ(invalidArgument([&] { sphere.write(name, binary); }),
                      "Failed to write mesh to " + name + ": the " + (faceField ? "face" : "point") + " field f holds " +
                          shown + " at " + (faceField ? "face" : "point") +
                          " 7, which a text file cannot hold (a binary one can)");
            EXPECT_TRUE(test::readFile(name) == "old");
            continue;
          }
          sphere.write(name, binary);
          const Mesh read(name);
          vtkDataArray* back = faceField ? read.polyData()->GetCellData()->GetArray("f")
                                         : read.polyData()->GetPointData()->GetArray("f");
          ASSERT_NE(back, nullptr);
          // NaN compares unequal even to itself, so the test first asks whether both sides are NaN
          // and compares the values only when they are numbers.
          EXPECT_EQ(std::isnan(back->GetComponent(7, 0)), std::isnan(value));
          if (!std::isnan(value)) EXPECT_EQ(back->GetComponent(7, 0), value);
        }
      }
    }
  }
}

// An empty mesh written to a file that can hold one reads back as an empty mesh.
TEST(MeshFileTests, ValidEmptyFilesReadAsEmptyMeshes) {
  test::TempDir dir;
  Mesh empty(vtkSmartPointer<vtkPolyData>::New());
  for (const std::string name : {"e.vtk", "e.vtp"}) {
    empty.write(dir.file(name));
    const Mesh read(dir.file(name));
    EXPECT_EQ(read.numPoints(), 0);
    EXPECT_EQ(read.numFaces(), 0);
  }
}

TEST(MeshTests, MatrixConstructorBuildsTrianglesAndValidatesInput) {
  Eigen::MatrixXd V(4, 3);
  // One third has no exact binary form and rounds differently in float and double, which lets the
  // check on point 3 tell the two storage types apart.
  V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0.1, 0.2, 1.0 / 3.0;
  Eigen::MatrixXi F(2, 3);
  F << 0, 1, 2, 0, 2, 3;
  const Mesh mesh(V, F);
  EXPECT_EQ(mesh.numPoints(), 4);
  EXPECT_EQ(mesh.numFaces(), 2);
  EXPECT_NE(mesh.polyData()->GetPointData()->GetNormals(), nullptr);
  EXPECT_NE(mesh.polyData()->GetCellData()->GetNormals(), nullptr);
  EXPECT_EQ(mesh.polyData()->GetPoints()->GetDataType(), VTK_FLOAT);
  // The expected value is rounded to float and widened again, the same path as the stored
  // coordinate, so exact equality is right here.
  EXPECT_EQ(mesh.getPoint(3)[2], static_cast<double>(static_cast<float>(1.0 / 3.0)));
  // Normals are oriented consistently, which may reverse the faces' vertex order.
  const IPoint3 face = mesh.getFace(1);
  EXPECT_THAT((std::vector<int>{face[0], face[1], face[2]}), ::testing::UnorderedElementsAre(0, 2, 3));
  EXPECT_EQ(mesh.faces().rows(), 2);

  EXPECT_EQ(invalidArgument([&] { Mesh m(Eigen::MatrixXd(4, 2), F); }), "Mesh points matrix must have 3 columns");
  EXPECT_EQ(invalidArgument([&] { Mesh m(V, Eigen::MatrixXi(2, 4)); }), "Mesh faces matrix must have 3 columns");
  // With four points the valid ids run from 0 to 3, so -1 and 4 are the nearest wrong values on
  // either side.
  for (int bad : {-1, 4}) {
    Eigen::MatrixXi G = F;
    G(1, 2) = bad;
    EXPECT_EQ(invalidArgument([&] { Mesh m(V, G); }), "Mesh has invalid point ids");
  }
  // No reader takes such points back from a file; 1e39 overflows the stored float.
  for (double bad : {std::nan(""), HUGE_VAL, 1e39}) {
    Eigen::MatrixXd W = V;
    W(2, 1) = bad;
    // Finiteness has to be judged after the conversion to float: 1e39 is a finite double, but lies
    // above the largest float, about 3.4e38.
    EXPECT_EQ(invalidArgument([&] { Mesh m(W, F); }), "Mesh has non-finite point coordinates") << bad;
  }

  for (int id : {-1, 4}) {
    EXPECT_EQ(invalidArgument([&] { mesh.getPoint(id); }), "mesh has fewer indices than requested");
  }
  // The mesh has two faces, so 2 is the first index past the end.
  EXPECT_EQ(invalidArgument([&] { mesh.getFace(2); }), "mesh has fewer indices than requested");
}

TEST(MeshTests, CopiesAreDeepAndPointerConstructionShares) {
  auto poly = test::makeUVSphere(10.0, 8);
  Mesh shared(poly);
  Mesh copy(shared);
  auto field = vtkSmartPointer<vtkFloatArray>::New();
  field->SetName("added");
  field->SetNumberOfTuples(poly->GetNumberOfPoints());
  // The field goes into the copy first, while poly must stay without it. The same array added
  // through shared must then show up in poly, because that mesh holds the caller's pointer.
  copy.polyData()->GetPointData()->AddArray(field);
  EXPECT_EQ(poly->GetPointData()->GetArray("added"), nullptr);
  shared.polyData()->GetPointData()->AddArray(field);
  EXPECT_NE(poly->GetPointData()->GetArray("added"), nullptr);

  Mesh assigned(test::makeUVSphere(1.0, 8));
  assigned = copy;
  // Assignment has to duplicate the data as the copy constructor does; equal pointers would make a
  // change to one mesh appear in the other.
  EXPECT_NE(assigned.polyData(), copy.polyData());
  EXPECT_EQ(assigned.numPoints(), copy.numPoints());
}

TEST(MeshTests, ConcatenationWithItselfMergesVerticesAndDoublesFaces) {
  Mesh mesh(test::makeUVSphere(10.0, 16));
  const int points = mesh.numPoints(), faces = mesh.numFaces();
  // The right-hand side is a deep copy, so every point has a twin at the same place. The twins
  // merge and the point count stays, but coincident faces are not removed, so F faces become 2F.
  mesh += Mesh(mesh);
  EXPECT_EQ(mesh.numPoints(), points);
  EXPECT_EQ(mesh.numFaces(), 2 * faces);
}

TEST(MeshTests, PrintsCountsCentresBoxAndFieldNames) {
  Eigen::MatrixXd V(3, 3);
  // This triangle tells the two centres apart: the middle of its box is (1.5, 1.5, 0), while the
  // mean of its corners is (0 + 3 + 0) / 3 = 1 in x and y.
  V << 0, 0, 0, 3, 0, 0, 0, 3, 0;
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < 3; i++) {
    pts->InsertNextPoint(V(i, 0), V(i, 1), V(i, 2));
  }
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType tri[3] = {0, 1, 2};
  cells->InsertNextCell(3, tri);
  poly->SetPoints(pts);
  poly->SetPolys(cells);
  Mesh mesh(poly);

  // The box is printed through its own operator, so this test does not depend on how a region is
  // formatted.
  std::ostringstream box;
  box << mesh.boundingBox();
  const std::string head = "{\nnumber of points: 3,\nnumber of faces: 1,\ncenter: [1.5, 1.5, 0],\n"
                           "center or mass: [1, 1, 0],\nbounding box: " +
                           box.str() + ",\nfield names: \n";
  std::ostringstream plain;
  plain << mesh;
  EXPECT_EQ(plain.str(), head);

  mesh.computeNormals();
  auto unnamed = vtkSmartPointer<vtkFloatArray>::New();
  unnamed->SetNumberOfTuples(3);
  // An array without a name must still get a line of its own, printed as "default", after the
  // normals that were added before it.
  mesh.polyData()->GetPointData()->AddArray(unnamed);
  std::ostringstream withFields;
  withFields << mesh;
  EXPECT_EQ(withFields.str(), head + "\tNormals\n\tdefault\n");
}

TEST(MeshTests, GeometryAccessors) {
  Mesh box(test::makeQuadBox(2.0, 4.0, 6.0));
  EXPECT_EQ(box.center(), (Mesh::PointType{{1.0, 2.0, 3.0}}));
  EXPECT_EQ(box.centerOfMass(), (Mesh::PointType{{1.0, 2.0, 3.0}}));
  const PhysicalRegion region = box.boundingBox();
  EXPECT_EQ(region.min, (Mesh::PointType{{0.0, 0.0, 0.0}}));
  EXPECT_EQ(region.max, (Mesh::PointType{{2.0, 4.0, 6.0}}));
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  // The call fills V and F and returns the mesh's own point object, not a copy, so changing the
  // points through that pointer changes the mesh.
  EXPECT_EQ(box.getIGLMesh(V, F), box.polyData()->GetPoints());
  EXPECT_EQ(V.rows(), 8);
  // Six rows for the six sides: the quads are not split into triangles, which would give twelve.
  EXPECT_EQ(F.rows(), 6);
  EXPECT_THAT(Mesh::getSupportedTypes(), ElementsAre("vtk", "vtp", "ply", "stl", "obj"));
}

}  // namespace
}  // namespace zorvane
