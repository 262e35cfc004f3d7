/*
 * Exercises two in-place mesh operations, fixElement and coverage, whose geometry passes through a
 * text form on its way to the repair code and back. The tests build spheres, change the winding or
 * the attached arrays, run an operation and then inspect the same object, since both calls return
 * a reference to the mesh they changed. What has to survive is the geometry, while the point and
 * cell arrays are expected to go, apart from the one coverage adds. Input without polygons has to
 * end in an exception that leaves the mesh usable.
 */
#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <stdexcept>
#include <string>

#include "Support/ExceptionText.h"
#include "Mesh/Mesh.h"
#include "Support/MeshChecks.h"
#include "Support/RepairShapeMakers.h"
#include "Support/ShapeMakers.h"

namespace zorvane {
namespace {

using test::invalidArgument;

// concentric spheres: the inner one of radius 10, the outer one of radius 12
Mesh innerSphere() { return Mesh(test::makeUVSphere(10.0, 16)); }
Mesh outerSphere() { return Mesh(test::makeUVSphere(12.0, 20)); }

}  // namespace

TEST(MeshRepairBridge, FixElementMakesTheWindingConsistentAndDropsFields) {
  Mesh mesh(test::reverseEveryNthCell(test::makeUVSphere(10.0, 16), 7));
  // Moves the point by about 1.2e-5, which six significant digits cannot show: 10.0000123456
  // becomes 10. The later check within 1e-6 of 10.0 therefore fails if the coordinate comes back
  // at full precision.
  mesh.polyData()->GetPoints()->SetPoint(0, 0.0, 0.0, 10.0000123456);
  // Guards the test itself: without misoriented edges at the start, the zero expected after the
  // repair would prove nothing.
  ASSERT_GT(test::countEdges(mesh.polyData()).misoriented, 0);
  // a point field to be dropped
  Mesh withField(test::makeUVSphere(10.0, 16));
  ASSERT_GT(withField.polyData()->GetPointData()->GetNumberOfArrays(), 0);

  // Taken before the call because fixElement works on the mesh itself, so the old counts are gone
  // afterwards.
  const int points = mesh.numPoints();
  const int faces = mesh.numFaces();
  Mesh& same = mesh.fixElement();
  EXPECT_EQ(&same, &mesh);
  EXPECT_EQ(mesh.numPoints(), points);
  EXPECT_EQ(mesh.numFaces(), faces);
  test::EdgeCounts edges = test::countEdges(mesh.polyData());
  EXPECT_EQ(edges.misoriented, 0);
  EXPECT_EQ(edges.border, 0);
  // coordinates cross the text bridge with six significant digits
  EXPECT_NEAR(mesh.getPoint(0)[2], 10.0, 1e-6);

  withField.fixElement();
  EXPECT_EQ(withField.polyData()->GetPointData()->GetNumberOfArrays(), 0);
  EXPECT_EQ(withField.polyData()->GetCellData()->GetNumberOfArrays(), 0);
}

TEST(MeshRepairBridge, CellNormalsCrossTheBridge) {
  Mesh withCellNormals(test::makeUVSphere(10.0, 12));
  withCellNormals.computeNormals();
  ASSERT_NE(withCellNormals.polyData()->GetCellData()->GetNormals(), nullptr);
  const int points = withCellNormals.numPoints();
  // The repair runs on a deep copy because it drops cell arrays, and withCellNormals must still
  // have its normals for the coverage calls below.
  Mesh fixed = withCellNormals;
  fixed.fixElement();
  EXPECT_EQ(fixed.numPoints(), points);

  Mesh plain = innerSphere();
  // Cell normals are tried on both sides of the call, first on the argument and then on the mesh
  // that receives the result.
  plain.coverage(withCellNormals, true, 0.0, 0.0);
  EXPECT_NE(plain.polyData()->GetPointData()->GetArray("ScalarData"), nullptr);
  withCellNormals.coverage(innerSphere(), true, 0.0, 0.0);
  EXPECT_NE(withCellNormals.polyData()->GetPointData()->GetArray("ScalarData"), nullptr);
}

TEST(MeshRepairBridge, MeshesTheBridgeCannotCarry) {
  // line cells only: the text holds no polygon block
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  auto linePoints = vtkSmartPointer<vtkPoints>::New();
  linePoints->InsertNextPoint(0.0, 0.0, 0.0);
  linePoints->InsertNextPoint(1.0, 0.0, 0.0);
  poly->SetPoints(linePoints);
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType ids[2] = {0, 1};
  lines->InsertNextCell(2, ids);
  poly->SetLines(lines);
  Mesh lineMesh(poly);
  EXPECT_EQ(invalidArgument([&] { lineMesh.fixElement(); }), "Unable to read file");
  // The failed repair must leave the two original points in place, and lineMesh is used again
  // below.
  EXPECT_EQ(lineMesh.numPoints(), 2);

  Mesh plain = innerSphere();
  EXPECT_EQ(invalidArgument([&] { plain.coverage(lineMesh, true, 0.0, 0.0); }), "Mesh invalid");
  EXPECT_EQ(invalidArgument([&] { lineMesh.coverage(plain, true, 0.0, 0.0); }), "Mesh invalid");
  EXPECT_NE(plain.polyData()->GetPointData()->GetNormals(), nullptr);  // unchanged on failure
}

TEST(MeshRepairBridge, CoverageLeavesOnlyScalarData) {
  const Mesh outer = outerSphere();
  const int outerPoints = outer.numPoints();
  struct Case {
    bool back;
    double radius;
    bool inverted;  // outer sphere wound inwards: it faces the inner one
    double expected;
  };
  // Wound outwards, the outer sphere faces the inner one only on the far side
  // (22 behind each vertex); wound inwards, right in front (2 ahead).
  const Case cases[] = {{true, 0.0, false, 1.0},  {false, 0.0, false, 0.0}, {true, 5.0, false, 0.0},
                        {true, 30.0, false, 1.0}, {false, 0.0, true, 1.0}};
  // The far side lies 22 away, so radius 5 gives 0 and radius 30 gives 1. Radius 0 also gives 1 at
  // that distance, so zero means no limit here and not a reach of nothing.
  for (const Case& c : cases) {
    Mesh other = outerSphere();
    if (c.inverted) other.invertNormals();
    Mesh mesh = innerSphere();
    Mesh& same = mesh.coverage(other, c.back, 0.0, c.radius);
    EXPECT_EQ(&same, &mesh);
    vtkPointData* pd = mesh.polyData()->GetPointData();
    // An assertion rather than an expectation, because the lines below read array 0. A count of
    // one also shows that the normals the sphere came with are gone.
    ASSERT_EQ(pd->GetNumberOfArrays(), 1);
    EXPECT_EQ(std::string(pd->GetArrayName(0)), "ScalarData");
    EXPECT_EQ(mesh.polyData()->GetCellData()->GetNumberOfArrays(), 0);
    vtkDataArray* values = pd->GetArray(0);
    ASSERT_EQ(values->GetNumberOfTuples(), mesh.numPoints());
    for (vtkIdType i = 0; i < values->GetNumberOfTuples(); ++i) {
      ASSERT_EQ(values->GetTuple1(i), c.expected) << c.back << " " << c.radius << " " << c.inverted << " " << i;
    }
    EXPECT_EQ(other.numPoints(), outerPoints);
    EXPECT_EQ(other.polyData()->GetPointData()->GetNumberOfArrays(), 1);  // its normals stay
  }
}

}  // namespace zorvane
