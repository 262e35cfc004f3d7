// Landmarks placed in the real window before a shape has particles: drawn at a size a
// person can see and click.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVTKOpenGLNativeWidget.h>
#include <QtTest/QtTest>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <cmath>

#include "Analyze/Shape.h"
#include "Data/DataTool.h"
#include "Data/Session.h"
#include "Studio/StudioHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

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

class LandmarkSizeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::xServerReachable()) {
      GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
    }
    ASSERT_TRUE(window_.exposed);
  }

  QVTKOpenGLNativeWidget* widget() { return window_->findChild<QVTKOpenGLNativeWidget*>("qvtkWidget"); }

  //! The centre of the first tile in the render widget's coordinates.
  QPoint first_tile_center() {
    double viewport[4];
    DisplayTestAccess::lightbox(*window_).get_viewers()[0]->get_renderer()->GetViewport(viewport);
    const double x = (viewport[0] + viewport[2]) / 2 * widget()->width();
    const double y = (1 - (viewport[1] + viewport[3]) / 2) * widget()->height();
    return QPoint(static_cast<int>(x), static_cast<int>(y));
  }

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
  auto* data = window_->findChild<DataTool*>();
  ASSERT_NE(data, nullptr);
  auto* section = data->findChild<QToolButton*>("landmarks_open_button");
  if (!section->isChecked()) {
    QTest::mouseClick(section, Qt::LeftButton);
  }
  QTest::mouseClick(data->findChild<QPushButton*>("new_landmark_button"), Qt::LeftButton);
  const QImage before = picture("before_landmark");

  const QPoint surface = first_tile_center();
  QMouseEvent move(QEvent::MouseMove, surface, widget()->mapToGlobal(surface), Qt::NoButton, Qt::NoButton,
                   Qt::ControlModifier);
  QCoreApplication::sendEvent(widget(), &move);
  QTest::mousePress(widget(), Qt::LeftButton, Qt::ControlModifier, surface);
  QTest::mouseRelease(widget(), Qt::LeftButton, Qt::ControlModifier, surface);
  ASSERT_EQ(window_->session()->get_shapes()[0]->landmarks().rows(), 1);
  const QImage after = picture("landmark_placed");

  // The sphere of radius 10 spans some 370 pixels of the tile: a landmark one can see and
  // click is a few per cent of that across (the dot was about 8 pixels), and no blob.
  const int area = changedPixels(before, after);
  const double diameter = 2.0 * std::sqrt(area / M_PI);
  EXPECT_GE(diameter, 20.0) << area << " pixels changed";
  EXPECT_LE(diameter, 60.0) << area << " pixels changed";
}

}  // namespace
}  // namespace zorvane
