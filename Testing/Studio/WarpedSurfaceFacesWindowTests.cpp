// The surfaces the analysis panel shows by Mesh Warping for a population with many
// particles on small shapes that are not convex: whole, and of no more faces than they need.

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>

#include <QtTest/QtTest>

#include <algorithm>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/DisplayMode.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/BumpedEllipsoid.h"
#include "Support/MeshChecks.h"
#include "Support/ShapeMakers.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"

namespace zorvane {
namespace {

class WarpedSurfaceFacesInTheWindow : public test::ShownProjectWindowTest {};

// Ten shapes whose dent turns into a bump, 1,024 particles on each that jitter as an
// optimized correspondence does. The warp's reference used to be refined everywhere to
// half the particles' spacing: about 24,000 faces per surface drawn.
TEST_F(WarpedSurfaceFacesInTheWindow, TheSamplesMeanAndModesOfAThousandParticlesAreWholeAndOfFewFaces) {
  const auto shapes = test::dentToBumpPopulation(10, 32.0, {0.0, 0.0, 0.0});
  std::vector<vtkSmartPointer<vtkPolyData>> surfaces;
  for (const auto& shape : shapes) surfaces.push_back(test::makeMarchingCubesSurface(shape));
  const auto particles = test::jitteredCorrespondence(shapes, 1024, 0.05, 0.02, 11);
  auto project = test::makeSurfaceProject(dir_.path(), surfaces, particles);
  ASSERT_TRUE(project->save(dir_.file("bumps.zvproj")));
  open_by_menu(path("bumps.zvproj"));
  auto session = window().session();
  ASSERT_EQ(session->get_num_shapes(), 10);

  AnalysisTool& tool = DisplayTestAccess::analysis_tool(window());
  if (!tool.get_active()) {
    window().on_action_analysis_mode_triggered();
  }
  ASSERT_TRUE(tool.get_active());
  tool.set_analysis_mode(AnalysisTool::MODE_ALL_SAMPLES_C);
  session->set_display_mode(DisplayMode::Reconstructed);

  const auto shown = [](const auto& viewer) -> vtkPolyData* {
    if (!viewer->get_shape() || !viewer->is_mesh_ready() || viewer->get_surface_actors().empty()) return nullptr;
    return vtkPolyData::SafeDownCast(viewer->get_surface_actors()[0]->GetMapper()->GetInput());
  };
  // Every tile's surface once all tiles with a shape show one other than `before`.
  const auto tiles = [&](vtkPolyData* before) {
    std::vector<vtkSmartPointer<vtkPolyData>> surfaces;
    const bool ready = QTest::qWaitFor(
        [&] {
          const auto viewers = DisplayTestAccess::lightbox(window()).get_viewers();
          return !viewers.empty() && std::all_of(viewers.begin(), viewers.end(), [&](const auto& viewer) {
            vtkPolyData* surface = shown(viewer);
            return !viewer->get_shape() || (surface && surface != before && surface->GetNumberOfCells() > 0);
          });
        },
        60000);
    EXPECT_TRUE(ready);
    for (const auto& viewer : DisplayTestAccess::lightbox(window()).get_viewers()) {
      if (shown(viewer)) surfaces.push_back(shown(viewer));
    }
    return surfaces;
  };
  const auto expectWhole = [](const std::vector<vtkSmartPointer<vtkPolyData>>& surfaces) {
    ASSERT_FALSE(surfaces.empty());
    for (const auto& surface : surfaces) {
      EXPECT_GT(surface->GetNumberOfCells(), 1000);
      EXPECT_LE(surface->GetNumberOfCells(), 7000);
      EXPECT_EQ(test::countFoldedFaces(surface), 0);
      EXPECT_EQ(test::countEdges(surface).border, 0);
    }
  };
  auto samples = tiles(nullptr);
  {
    SCOPED_TRACE("samples");
    expectWhole(samples);
  }
  // The mean, and the first two modes at 2 standard deviations either way.
  // Held, so that no later surface takes its address.
  vtkSmartPointer<vtkPolyData> last = samples.front();
  session->set_analysis_mode(AnalysisTool::MODE_MEAN_C);
  auto mean = tiles(last);
  {
    SCOPED_TRACE("mean");
    expectWhole(mean);
  }
  last = mean.front();
  session->set_analysis_mode(AnalysisTool::MODE_PCA_C);
  for (const int mode : {0, 1}) {
    for (const double sd : {-2.0, 2.0}) {
      SCOPED_TRACE("mode " + std::to_string(mode + 1) + " at " + std::to_string(sd) + " SD");
      session->set_pca_view(mode, sd);
      auto view = tiles(last);
      expectWhole(view);
      if (!view.empty()) last = view.front();
    }
  }
}

}  // namespace
}  // namespace zorvane
