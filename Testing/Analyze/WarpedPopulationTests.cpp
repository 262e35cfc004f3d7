// The analysis of a population with many particles on small shapes that are not convex:
// every surface it warps (drawn or written) is one closed piece with no fold.

#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/Analyze.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "AnalysisFixture.h"
#include "Mesh/Mesh.h"
#include "Support/BumpedEllipsoid.h"
#include "Support/LogCapture.h"
#include "Support/MeshChecks.h"
#include "Support/ShapeMakers.h"

namespace {

namespace fs = boost::filesystem;
using zorvane::test::AnalysisFixture;

vtkSmartPointer<vtkPolyData> drawn(const std::shared_ptr<zorvane::Shape>& shape) {
  return shape->get_reconstructed_meshes(true).meshes().at(0)->get_poly_data();
}

void expectUnfolded(vtkPolyData* surface, const std::string& name) {
  SCOPED_TRACE(name);
  ASSERT_NE(surface, nullptr);
  ASSERT_GT(surface->GetNumberOfCells(), 100);
  EXPECT_EQ(zorvane::test::countFoldedFaces(surface), 0);
  EXPECT_EQ(zorvane::test::countEdges(surface).border, 0);
  EXPECT_EQ(zorvane::test::countComponents(surface), 1);
}

class WarpedPopulation : public AnalysisFixture {};

// Ten shapes whose dent turns into a bump, their marching-cubes surfaces of voxel size 1
// as the groomed surfaces, and 1,024 particles on each that jitter from shape to shape as
// an optimized correspondence does. The analysis warps the median's surface onto every
// sample, the mean and the modes; the offline analysis writes them (here within 2 SD).
TEST_F(WarpedPopulation, EverySurfaceTheAnalysisWarpsForAThousandParticlesIsUnfolded) {
  const auto shapes = zorvane::test::dentToBumpPopulation(10, 32.0, {0.0, 0.0, 0.0});
  std::vector<vtkSmartPointer<vtkPolyData>> surfaces;
  for (const auto& shape : shapes) surfaces.push_back(zorvane::test::makeMarchingCubesSurface(shape));
  const auto particles = zorvane::test::jitteredCorrespondence(shapes, 1024, 0.05, 0.02, 11);
  auto project = zorvane::test::makeSurfaceProject(dir.path(), surfaces, particles);
  fs::current_path(dir.path());

  zorvane::test::LogCapture log;
  zorvane::Analyze analysis(project);
  const auto samples = analysis.get_shapes();
  ASSERT_EQ(samples.size(), 10u);
  for (size_t i = 0; i < samples.size(); i++) {
    expectUnfolded(drawn(samples[i]), "sample " + std::to_string(i));
  }
  // The preparation of the warp says how many particles it follows, once.
  int reported = 0;
  for (const auto& message : log.messages()) {
    reported += message.rfind("Mesh warp: ", 0) == 0 && message.find(" particles are handles; ") != std::string::npos;
  }
  EXPECT_EQ(reported, 1);
  expectUnfolded(drawn(analysis.get_mean_shape()), "mean");
  for (int mode = 0; mode < analysis.get_num_modes(); mode++) {
    for (double sd : {-2.0, 2.0}) {
      expectUnfolded(drawn(analysis.get_mode_shape(mode, sd)),
                     "mode " + std::to_string(mode + 1) + " at " + std::to_string(sd) + " SD");
    }
  }

  fs::create_directories(dir.file("analysis"));
  analysis.run_offline_analysis(dir.file("analysis/analysis.json"), 2.0f, 4.0f);
  int written = 0;
  for (const auto& entry : fs::directory_iterator(dir.file("analysis"))) {
    if (entry.path().extension() == ".vtk") {
      const zorvane::Mesh mesh(entry.path().string());
      expectUnfolded(mesh.polyData(), entry.path().filename().string());
      written++;
    }
  }
  EXPECT_EQ(written, 1 + 9 * 4 + 10);
}

}  // namespace
