// The compute-thickness and mean-normals commands, run through the real program.

#include <gtest/gtest.h>
#include <vtkDataArray.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Support/ImageMakers.h"
#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::Image;
using zorvane::Mesh;
using zorvane::test::RunResult;

class ThicknessCommands : public testing::Test {
 protected:
  void SetUp() override {
    // The first two numbers, 8 and 10, are the source of the thickness expected below: 10 - 8 = 2.
    // The meshes have radius 10 to lie on the outer surface.
    Image(zorvane::test::makeShellCT(8.0, 10.0, 1000.0, 0.5, 16.0)).write(dir.file("shell.nrrd"));
    Mesh(zorvane::test::makeIcosphere(10.0, 2)).write(dir.file("s1.vtk"));
    // The same sphere as s1.vtk, but with normals computed. The mean-normals test needs one mesh
    // with normals and one without.
    Mesh s2(zorvane::test::makeIcosphere(10.0, 2));
    s2.computeNormals();
    s2.write(dir.file("s2.vtk"));
  }

  RunResult run(const std::vector<std::string>& args) { return zorvane::test::runZorvane(args, dir.path()); }

  zorvane::test::TempDir dir;
};

TEST_F(ThicknessCommands, ComputeThicknessAddsTheFieldAndWritesTheDistanceMesh) {
  RunResult r = run({"read-mesh", "--name", "s1.vtk", "compute-thickness", "--image", "shell.nrrd", "write-mesh",
                     "--name", "out.vtk"});
  ASSERT_EQ(0, r.status) << r.err;
  // Without --distance_mesh no such file may appear. This also makes sure that the file found
  // after the next run was written by that run.
  EXPECT_FALSE(std::filesystem::exists(dir.file("dist.vtk")));
  const Mesh out(dir.file("out.vtk"));
  vtkDataArray* thickness = out.getField("thickness", Mesh::Point);
  ASSERT_EQ(thickness->GetNumberOfTuples(), out.numPoints());
  std::vector<double> values;
  for (vtkIdType i = 0; i < thickness->GetNumberOfTuples(); i++) values.push_back(thickness->GetTuple1(i));
  std::sort(values.begin(), values.end());
  // The median is used so that a few vertices with odd values do not decide the result.
  EXPECT_NEAR(values[values.size() / 2], 2.0, 0.25);

  // There is no write-mesh in this chain, so dist.vtk can only come from compute-thickness itself.
  r = run({"read-mesh", "--name", "s1.vtk", "compute-thickness", "--image", "shell.nrrd", "--max_dist", "1",
           "--median_radius", "0", "--distance_mesh", "dist.vtk"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_TRUE(std::filesystem::exists(dir.file("dist.vtk")));
  const Mesh moved(dir.file("dist.vtk"));
  EXPECT_EQ(moved.numPoints(), out.numPoints());
}

TEST_F(ThicknessCommands, ComputeThicknessNeedsAnImageAndAMesh) {
  RunResult r = run({"read-mesh", "--name", "s1.vtk", "compute-thickness"});
  EXPECT_EQ(1, r.status);
  // The whole error output is compared, so no further message may follow. Each of the two runs
  // lacks just one thing, here the image and below the mesh.
  EXPECT_EQ("Must specify an image\n", r.err);

  r = run({"compute-thickness", "--image", "shell.nrrd"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("No mesh to operate on\n", r.err);
}

TEST_F(ThicknessCommands, MeanNormalsWorksWithoutACurrentMesh) {
  // The "--" ends the list of names; without it "read-mesh" would be taken for another file. The
  // mean is computed before any mesh is read and must outlast read-mesh, since set-field then
  // stores it under the name "mean".
  RunResult r = run({"mean-normals", "--names", "s1.vtk", "s2.vtk", "--", "read-mesh", "--name", "s1.vtk",
                     "set-field", "--name", "mean", "--type", "point", "write-mesh", "--name", "out.vtk"});
  ASSERT_EQ(0, r.status) << r.err;
  const Mesh out(dir.file("out.vtk"));
  vtkDataArray* mean = out.getField("mean", Mesh::Point);
  ASSERT_EQ(mean->GetNumberOfComponents(), 3);
  ASSERT_EQ(mean->GetNumberOfTuples(), out.numPoints());
  for (vtkIdType i = 0; i < mean->GetNumberOfTuples(); i++) {
    double n[3];
    mean->GetTuple(i, n);
    // The squared length must be 1. A plain sum of the two equal unit normals would give 4, and a
    // field left at zero would give 0.
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-6);
  }

  // Without --generatenormals the mesh lacking normals is an error; so is an empty list.
  r = run({"mean-normals", "--generatenormals", "false", "--names", "s1.vtk", "s2.vtk", "--"});
  // The first run passed without this option, so normals are generated by default; only "false"
  // makes the lack of them in s1.vtk an error.
  EXPECT_EQ(1, r.status);
  r = run({"mean-normals"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE((r.out + r.err).find("No filenames provided to compute mean normals"), std::string::npos) << r.err;
}

}  // namespace
