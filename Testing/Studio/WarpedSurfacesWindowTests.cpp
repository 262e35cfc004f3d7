// The analysis panel's warped samples when an optimization's result arrives while the mesh
// workers are still warping the samples' surfaces: the result gives the mesh warpers a new
// reference (the median shape's), and the surfaces the user then looks at are its warps.

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <QVTKOpenGLNativeWidget.h>

#include <QLabel>
#include <QtTest/QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/DisplayMode.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWarperReference.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Mesh/MeshWarper.h"
#include "Model/Session.h"
#include "Optimize/OptimizeTool.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"

namespace zorvane {
namespace {

class WarpedSurfacesInTheWindow : public test::ShownProjectWindowTest {
 protected:
  //! The analysis panel's samples, reconstructed, as the user chooses them.
  void show_warped_samples() {
    AnalysisTool& tool = DisplayTestAccess::analysis_tool(window());
    if (!tool.get_active()) {
      window().on_action_analysis_mode_triggered();
    }
    ASSERT_TRUE(tool.get_active());
    tool.set_analysis_mode(AnalysisTool::MODE_ALL_SAMPLES_C);
    window().session()->set_display_mode(DisplayMode::Reconstructed);
    ASSERT_EQ(window().session()->get_display_mode(), DisplayMode::Reconstructed);
  }

  //! The end of an optimization with these particles as its result, announced as the
  //! optimize panel announces it.
  void end_run_with(const std::vector<Particles>& result) {
    auto session = window().session();
    const Session::ChangeBatch ended(*session);
    session->update_particles(result);
    Q_EMIT window().findChild<OptimizeTool*>()->optimize_complete();
  }
};

TEST_F(WarpedSurfacesInTheWindow, AResultArrivingWhileSurfacesAreWarpedShowsTheWarpsOfTheNewReference) {
  auto study = two_subjects();
  study.subjects = 4;
  // A reference whose warp takes a while to prepare (a few tenths of a second): a result
  // can arrive in the middle of the preparation.
  study.particles = 256;
  study.resolution = 96;
  open_by_menu(save_study(study, "study.zvproj"));
  auto session = window().session();
  ASSERT_EQ(session->get_num_shapes(), 4);
  const std::vector<Particles> first = [&] {
    std::vector<Particles> particles;
    for (const auto& shape : session->get_shapes()) particles.push_back(shape->get_particles());
    return particles;
  }();

  // Each result bulges the shapes a little more and arrives while a mesh worker prepares
  // the warp of the last one (the mesh manager says so, and the status bar shows it), or while
  // the surfaces of the last one are being warped or on their way to the window; the user then
  // looks at the samples' surfaces again. The manager's announcement is heard as it is made:
  // the status bar may show it for less time than a look at it takes.
  bool preparation_announced = false;
  QObject::connect(session->get_mesh_manager().get(), &MeshManager::status, &window(), [&](std::string text) {
    preparation_announced = preparation_announced || text == "Generating Mesh Warp";
  });
  show_warped_samples();
  int during_preparation = 0;
  for (int round = 1; round <= 8; round++) {
    if (round % 2 == 1) {
      during_preparation += QTest::qWaitFor([&] { return preparation_announced; }, 20000) ? 1 : 0;
    }
    preparation_announced = false;
    std::vector<Particles> next;
    for (const auto& given : first) {
      Eigen::VectorXd points = given.get_local_particles(0);
      for (Eigen::Index i = 0; i < points.size() / 3; i++) {
        points.segment<3>(3 * i) *= 1.0 + 0.01 * round * std::sin(0.7 * static_cast<double>(i));
      }
      Particles particles;
      particles.set_local_particles(0, points);
      particles.set_world_particles(0, points);
      next.push_back(particles);
    }
    end_run_with(next);
    show_warped_samples();
    if (round % 2 == 0) {
      QTest::qWait(4 * (round % 4));
    }
  }
  EXPECT_EQ(during_preparation, 4);

  Lightbox& lightbox = DisplayTestAccess::lightbox(window());
  const auto viewers = lightbox.get_viewers();
  ASSERT_EQ(viewers.size(), 4u);
  // The warps that the last result's reference and population make in a warper of their
  // own, built on this thread.
  auto alone = std::make_shared<MeshManager>();
  alone->set_cache_enabled(false);
  const int median = session->get_shape_model().get_median_shape_index();
  ASSERT_GE(median, 0);
  ASSERT_TRUE(set_mesh_warper_reference(*session->get_shapes()[static_cast<size_t>(median)], session->get_shapes(),
                                        *alone));
  const auto warper = alone->get_mesh_warper(0);
  ASSERT_TRUE(warper->get_warp_available());
  // How far the tile's surface lies from its shape's warp by the current reference
  // (infinite when it shows none, or one with other points).
  const auto distance_from_current_warp = [&](const auto& viewer) {
    if (!viewer->is_mesh_ready() || viewer->get_surface_actors().empty()) return HUGE_VAL;
    auto* shown = vtkPolyData::SafeDownCast(viewer->get_surface_actors()[0]->GetMapper()->GetInput());
    const Eigen::VectorXd local = viewer->get_shape()->get_particles().get_local_particles(0);
    Eigen::MatrixXd rows(local.size() / 3, 3);
    for (Eigen::Index i = 0; i < rows.rows(); i++) rows.row(i) = local.segment<3>(3 * i).transpose();
    const auto expected = warper->build_mesh(rows);
    if (!shown || !expected || shown->GetNumberOfPoints() != expected->GetNumberOfPoints()) return HUGE_VAL;
    double largest = 0.0;
    for (vtkIdType p = 0; p < shown->GetNumberOfPoints(); p++) {
      double a[3], b[3];
      shown->GetPoint(p, a);
      expected->GetPoint(p, b);
      largest = std::max({largest, std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
    }
    return largest;
  };
  // Every tile comes to show its shape's warp by the current reference.
  const bool all_current = QTest::qWaitFor(
      [&] {
        return std::all_of(viewers.begin(), viewers.end(),
                           [&](const auto& viewer) { return distance_from_current_warp(viewer) == 0.0; });
      },
      30000);
  for (const auto& viewer : viewers) {
    EXPECT_EQ(distance_from_current_warp(viewer), 0.0);
  }
  EXPECT_TRUE(all_current);
  QTest::qWait(50);
  test::save_screenshot(window().findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow(),
                        "warps_after_results");
}

}  // namespace
}  // namespace zorvane
