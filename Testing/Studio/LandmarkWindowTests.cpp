// Landmarks placed in the real window: drawn at a size a person can see and click before a
// shape has particles, and kept drawn as the user goes from tool to tool.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVTKOpenGLNativeWidget.h>
#include <QtTest/QtTest>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <cmath>

#include "Analyze/Shape.h"
#include "Data/DataTool.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Studio/EventLoopWait.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/StudioHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"
#include "Visualization/LandmarkWidget.h"

namespace zorvane {
namespace {

//! The number of pixels that differ between two pictures of the same size.
int changedPixels(const QImage& before, const QImage& after) {
  int changed = 0;
  for (int y = 0; y < before.height() && y < after.height(); y++) {
    for (int x = 0; x < before.width() && x < after.width(); x++) {
      const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
      const int difference =
          std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      changed += difference > 30 ? 1 : 0;
    }
  }
  return changed;
}

//! The centre of the first tile in the render widget's coordinates.
QPoint firstTileCenter(ZorvaneStudioApp& window, QWidget* widget) {
  double viewport[4];
  DisplayTestAccess::lightbox(window).get_viewers()[0]->get_renderer()->GetViewport(viewport);
  const double x = (viewport[0] + viewport[2]) / 2 * widget->width();
  const double y = (1 - (viewport[1] + viewport[3]) / 2) * widget->height();
  return QPoint(static_cast<int>(x), static_cast<int>(y));
}

//! Opens the data panel's landmark section and starts a new landmark, as the user does.
void startNewLandmark(ZorvaneStudioApp& window) {
  auto* data = window.findChild<DataTool*>();
  ASSERT_NE(data, nullptr);
  auto* section = data->findChild<QToolButton*>("landmarks_open_button");
  if (!section->isChecked()) {
    QTest::mouseClick(section, Qt::LeftButton);
  }
  QTest::mouseClick(data->findChild<QPushButton*>("new_landmark_button"), Qt::LeftButton);
}

//! A ctrl+click of the user at a point of the render widget.
void ctrlClick(QWidget* widget, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
  QCoreApplication::sendEvent(widget, &move);
  QTest::mousePress(widget, Qt::LeftButton, Qt::ControlModifier, at);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::ControlModifier, at);
}

class LandmarkSizeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::xServerReachable()) {
      GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
    }
    ASSERT_TRUE(window_.exposed);
  }

  QVTKOpenGLNativeWidget* widget() { return window_->findChild<QVTKOpenGLNativeWidget*>("qvtkWidget"); }

  QImage picture(const QString& name) {
    auto& lightbox = DisplayTestAccess::lightbox(*window_);
    lightbox.redraw();
    return test::save_screenshot(lightbox.get_render_window(), name);
  }

  test::CurrentDirGuard cwd_;
  test::TempDir folder_;
  test::ShownWindow window_;
};

// A new mesh project, Landmarks > New, Ctrl+click on the shape: the landmark was a dot of
// about 2 pixels, while the same landmark was a large sphere once the shape had particles.
TEST_F(LandmarkSizeWindow, ALandmarkPlacedBeforeParticlesIsDrawnAtAVisibleSize) {
  window_->import_files(test::writeSpheres(folder_.path(), 1));
  ASSERT_EQ(window_->session()->get_num_shapes(), 1);
  ASSERT_TRUE(test::waitForTiles(*window_));
  startNewLandmark(*window_);
  const QImage before = picture("before_landmark");

  ctrlClick(widget(), firstTileCenter(*window_, widget()));
  ASSERT_EQ(window_->session()->get_shapes()[0]->landmarks().rows(), 1);
  const QImage after = picture("landmark_placed");

  // The sphere of radius 10 spans some 370 pixels of the tile: a landmark one can see and
  // click is a few per cent of that across (the dot was about 8 pixels), and no blob.
  const int area = changedPixels(before, after);
  const double diameter = 2.0 * std::sqrt(area / M_PI);
  EXPECT_GE(diameter, 20.0) << area << " pixels changed";
  EXPECT_LE(diameter, 60.0) << area << " pixels changed";
}

class LandmarksAcrossTools : public test::ShownProjectWindowTest {};

// An optimized project, Landmarks > New, two ctrl+clicks on one shape, Analyze, then back to
// a tool that shows the subjects: the process ended in a segmentation fault (the analysis
// tiles' shapes have no landmarks, and the landmark colour table lost its storage there),
// losing the unsaved landmarks. One landmark, or no Analyze in between, did not crash.
TEST_F(LandmarksAcrossTools, TwoLandmarksOfAShapeStayDrawnAfterAnalyze) {
  open_by_menu(save_study(two_subjects(), "landmarks.zvproj"));
  ASSERT_TRUE(test::waitFor([&] { return test::tilesShowCompleteMeshes(window()); }, 30000));
  auto* render_widget = window().findChild<QVTKOpenGLNativeWidget*>("qvtkWidget");
  ASSERT_NE(render_widget, nullptr);
  startNewLandmark(window());
  DisplayTestAccess::lightbox(window()).redraw();
  test::save_screenshot(DisplayTestAccess::lightbox(window()).get_render_window(), "landmarks_before");
  const QPoint center = firstTileCenter(window(), render_widget);
  ctrlClick(render_widget, center);
  ctrlClick(render_widget, center + QPoint(5, 5));
  auto shape = window().session()->get_shapes()[0];
  ASSERT_EQ(shape->landmarks().rows(), 2);

  for (const char* tool : {"action_groom_mode", "action_optimize_mode", "action_import_mode"}) {
    SCOPED_TRACE(tool);
    action("action_analysis_mode")->trigger();
    ASSERT_EQ(window().session()->get_tool_state(), Session::ANALYSIS_C);
    ASSERT_TRUE(test::waitFor([&] { return test::tilesShowCompleteMeshes(window()); }, 30000));
    action(tool)->trigger();
    ASSERT_TRUE(test::waitFor([&] { return test::tilesShowCompleteMeshes(window()); }, 30000));
    auto& lightbox = DisplayTestAccess::lightbox(window());
    lightbox.redraw();
    ASSERT_EQ(lightbox.get_viewers()[0]->get_shape(), shape);
    EXPECT_EQ(shape->landmarks().rows(), 2);
    EXPECT_EQ(lightbox.get_viewers()[0]->get_landmark_widget()->get_glyph_point_set()->GetNumberOfPoints(), 2);
  }
  test::save_screenshot(DisplayTestAccess::lightbox(window()).get_render_window(), "landmarks_after_analyze");
}

}  // namespace
}  // namespace zorvane
