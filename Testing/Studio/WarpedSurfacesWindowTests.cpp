// The analysis panel's warped samples while new particles keep arriving (as an optimization's
// results do): each arrival gives the mesh warpers a new reference while the mesh workers
// may still be warping the last arrival's surfaces.

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <QVTKOpenGLNativeWidget.h>

#include <QtTest/QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/DisplayMode.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Mesh/MeshWarper.h"
#include "Model/Session.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"

namespace zorvane {
namespace {

class WarpedSurfacesInTheWindow : public test::ShownProjectWindowTest {};

TEST_F(WarpedSurfacesInTheWindow, ParticlesArrivingWhileSurfacesAreWarpedShowTheWarpsOfTheLast) {
  auto study = two_subjects();
  study.subjects = 4;
  study.particles = 64;
  study.resolution = 24;
  open_by_menu(save_study(study, "study.zvproj"));
  auto session = window().session();
  ASSERT_EQ(session->get_num_shapes(), 4);
  // The analysis panel's samples, reconstructed.
  window().on_action_analysis_mode_triggered();
  AnalysisTool& tool = DisplayTestAccess::analysis_tool(window());
  ASSERT_TRUE(tool.get_active());
  tool.set_analysis_mode(AnalysisTool::MODE_ALL_SAMPLES_C);
  session->set_display_mode(DisplayMode::Reconstructed);
  ASSERT_EQ(session->get_display_mode(), DisplayMode::Reconstructed);
  const std::vector<Particles> first = [&] {
    std::vector<Particles> particles;
    for (const auto& shape : session->get_shapes()) particles.push_back(shape->get_particles());
    return particles;
  }();

  // Each arrival bulges the shapes a little more, and comes while the last one's surfaces
  // are in preparation, being warped or on their way to the window.
  for (int round = 1; round <= 8; round++) {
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
    session->update_particles(next);
    QTest::qWait(4 * (round % 4));
  }

  Lightbox& lightbox = DisplayTestAccess::lightbox(window());
  const auto viewers = lightbox.get_viewers();
  ASSERT_EQ(viewers.size(), 4u);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& viewer : viewers) {
          if (!viewer->is_mesh_ready() || viewer->get_surface_actors().empty()) return false;
        }
        return true;
      },
      60000));
  ASSERT_EQ(session->get_display_mode(), DisplayMode::Reconstructed);
  // Every tile shows its shape's warp by the current reference.
  const auto warper = session->get_mesh_manager()->get_mesh_warper(0);
  ASSERT_TRUE(warper->get_warp_available());
  for (const auto& viewer : viewers) {
    const Eigen::VectorXd local = viewer->get_shape()->get_particles().get_local_particles(0);
    Eigen::MatrixXd rows(local.size() / 3, 3);
    for (Eigen::Index i = 0; i < rows.rows(); i++) rows.row(i) = local.segment<3>(3 * i).transpose();
    const auto expected = warper->build_mesh(rows);
    ASSERT_NE(expected, nullptr);
    auto* shown = vtkPolyData::SafeDownCast(viewer->get_surface_actors()[0]->GetMapper()->GetInput());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->GetNumberOfPoints(), expected->GetNumberOfPoints());
    double largest = 0.0;
    for (vtkIdType p = 0; p < shown->GetNumberOfPoints(); p++) {
      double a[3], b[3];
      shown->GetPoint(p, a);
      expected->GetPoint(p, b);
      largest = std::max({largest, std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
    }
    EXPECT_EQ(largest, 0.0);
  }
  QTest::qWait(50);
  test::save_screenshot(window().findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow(),
                        "warps_after_arrivals");
}

}  // namespace
}  // namespace zorvane
