// The commands fix-element and coverage of the command-line program, run as a
// subprocess.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Support/MeshChecks.h"
#include "Support/RepairShapeMakers.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Common/ZorvaneUtils.h"

namespace zorvane {
namespace {

using ::testing::HasSubstr;

//! A folder with "inner.vtk" (sphere of radius 10), "outer.vtk" (radius 12) and
//! "reversed.vtk" (radius 10, every 7th triangle reversed).
class RepairCommandTests : public ::testing::Test {
 protected:
  // The three files are written before each test body runs. The two spheres of radius 10 come from
  // the same call, so "inner.vtk" and "reversed.vtk" differ only in the reversed triangles.
  void SetUp() override {
    Mesh(test::makeUVSphere(10.0, 24)).write(dir.file("inner.vtk"));
    Mesh(test::makeUVSphere(12.0, 24)).write(dir.file("outer.vtk"));
    Mesh(test::reverseEveryNthCell(test::makeUVSphere(10.0, 24), 7)).write(dir.file("reversed.vtk"));
  }

  // The commands name their files relative to the folder passed here, while the tests open the
  // same files through dir.file(). A command line with another working folder would not find them.
  test::RunResult run(std::vector<std::string> args) { return test::runZorvane(args, dir.path()); }

  // googletest builds a new fixture object for each test, so each test has a folder of its own.
  // The check that "out.vtk" does not exist relies on that.
  test::TempDir dir;
};

TEST_F(RepairCommandTests, FixElementMakesTheWindingConsistent) {
  // The input must have misoriented edges to begin with, otherwise the zero expected after the
  // repair would hold even if the command did nothing.
  ASSERT_GT(test::countEdges(Mesh(dir.file("reversed.vtk")).polyData()).misoriented, 0);
  auto r = run({"read-mesh", "--name", "reversed.vtk", "fix-element", "write-mesh", "--name", "fixed.vtk"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  Mesh fixed(dir.file("fixed.vtk"));
  // An equal face count rules out a repair that gets rid of misoriented edges by dropping
  // triangles.
  EXPECT_EQ(fixed.numFaces(), Mesh(dir.file("reversed.vtk")).numFaces());
  EXPECT_EQ(test::countEdges(fixed.polyData()).misoriented, 0);

  // the sphere's normals do not survive the repair
  r = run({"read-mesh", "--name", "inner.vtk", "fixelement", "write-mesh", "--name", "plain.vtk"});
  // This run spells the command without the hyphen, so status 0 also shows that both spellings are
  // accepted.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Mesh(dir.file("plain.vtk")).polyData()->GetPointData()->GetNumberOfArrays(), 0);
}

TEST_F(RepairCommandTests, CoverageLeavesOneScalarArray) {
  auto r = run({"read-mesh", "--name", "inner.vtk", "coverage", "--name", "outer.vtk", "write-mesh", "--name",
                "covered.vtk"});
  ASSERT_EQ(r.status, 0) << r.err;
  Mesh covered(dir.file("covered.vtk"));
  vtkPointData* pd = covered.polyData()->GetPointData();
  // This has to be an ASSERT: with no array, GetArrayName(0) gives null, and a std::string must
  // not be built from null.
  ASSERT_EQ(pd->GetNumberOfArrays(), 1);
  EXPECT_EQ(std::string(pd->GetArrayName(0)), "ScalarData");
  vtkDataArray* values = pd->GetArray(0);
  ASSERT_EQ(values->GetNumberOfTuples(), covered.numPoints());
  for (vtkIdType i = 0; i < values->GetNumberOfTuples(); ++i) {
    const double v = values->GetTuple1(i);
    // Comparing doubles with == is fine here, since 0 and 1 are stored exactly and the array is a
    // yes/no mark per vertex.
    EXPECT_TRUE(v == 0.0 || v == 1.0) << v;
  }
  // back intersections allowed by default: the far side of the outer sphere counts
  EXPECT_EQ(values->GetRange()[0], 1.0);

  r = run({"read-mesh", "--name", "inner.vtk", "coverage", "--name", "outer.vtk", "--allowbackintersections",
           "false", "write-mesh", "--name", "front.vtk"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The opposite case looks at the largest value: a maximum of 0 means that no vertex is covered.
  // The temporary Mesh lives until the end of the statement, so the whole chain of pointers must
  // be used within it.
  EXPECT_EQ(Mesh(dir.file("front.vtk")).polyData()->GetPointData()->GetArray("ScalarData")->GetRange()[1], 0.0);
}

TEST_F(RepairCommandTests, Failures) {
  auto noName = run({"read-mesh", "--name", "inner.vtk", "coverage", "write-mesh", "--name", "out.vtk"});
  EXPECT_NE(noName.status, 0);
  EXPECT_THAT(noName.err, HasSubstr("Must specify path to other mesh\n"));
  // The write-mesh that follows the failing command must not run, so a failure ends the whole
  // chain.
  EXPECT_FALSE(ZorvaneUtils::exists(dir.file("out.vtk")));

  // Neither command line starts with read-mesh. The coverage one does name its other mesh, so the
  // absent current mesh is its only fault.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"coverage", "--name", "outer.vtk"}, std::vector<std::string>{"fix-element"}}) {
    auto r = run(args);
    EXPECT_NE(r.status, 0) << args[0];
    EXPECT_THAT(r.err, HasSubstr("No mesh to operate on\n")) << args[0];
  }

  // Meshes with cell normals cross the text bridge.
  auto r = run({"read-mesh", "--name", "inner.vtk", "compute-normals", "fix-element"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = run({"read-mesh", "--name", "inner.vtk", "compute-normals", "coverage", "--name", "outer.vtk"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // A mesh of line cells cannot; the dispatcher reports the error.
  test::writeFile(dir.file("lines.vtk"), "# vtk DataFile Version 4.2\nvtk output\nASCII\nDATASET POLYDATA\n"
                                          "POINTS 3 float\n0 0 0 1 0 0 0 1 0\nLINES 1 3\n2 0 1\n");
  // The file has three points and a single line cell ("2 0 1": two points, numbers 0 and 1), but
  // no triangle. The error carries the name of fix-element, so read-mesh itself accepts such a
  // file.
  r = run({"read-mesh", "--name", "lines.vtk", "fix-element"});
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.out + r.err, HasSubstr("'fix-element' Error: Unable to read file"));
  r = run({"read-mesh", "--name", "lines.vtk", "coverage", "--name", "outer.vtk"});
  EXPECT_NE(r.status, 0);
  // The same mesh gives another message here than with fix-element, so the two expected texts
  // cannot be shared.
  EXPECT_THAT(r.out + r.err, HasSubstr("'coverage' Error: Mesh invalid"));
}

}  // namespace
}  // namespace zorvane
