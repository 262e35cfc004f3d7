/*
 * Saves what a widget or VTK window shows as PNG files, converts between world, display and widget
 * coordinates, and answers modal dialogs from a timer. The image functions share one path rule, so
 * a test's pictures land in its suite's folder under the build directory. A test can turn a world
 * point into display coordinates and pass those on to get the place for a Qt mouse event. The
 * dialog helper only schedules its work and returns, so its answer runs later, from the event
 * loop.
 */
#include "Studio/WindowHarness.h"

#include <QVTKOpenGLNativeWidget.h>
#include <vtkImageData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkWindowToImageFilter.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zorvane {
namespace test {

namespace {

QString screenshot_path(const QString& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString suite = info ? QString::fromStdString(info->test_suite_name()) : QString("none");
  const QString folder = QString(ZORVANE_BUILD_DIR) + "/test-screenshots/" + suite;
  // Saving an image does not create folders, so the whole path is made first; an existing folder
  // is no error.
  QDir().mkpath(folder);
  return folder + "/" + name + ".png";
}

}  // namespace

void save_image(const QImage& image, const QString& name) { image.save(screenshot_path(name)); }

QImage save_screenshot(QWidget* widget, const QString& name) {
  QImage image = widget->grab().toImage();
  image.save(screenshot_path(name));
  return image;
}

QImage save_screenshot(vtkRenderWindow* window, const QString& name) {
  window->Render();
  auto filter = vtkSmartPointer<vtkWindowToImageFilter>::New();
  filter->SetInput(window);
  // RGB gives three bytes per pixel, which the Format_RGB888 image and the factor 3 in the row
  // copy rely on.
  filter->SetInputBufferTypeToRGB();
  filter->ReadFrontBufferOff();
  filter->Update();
  vtkImageData* data = filter->GetOutput();
  int dims[3];
  data->GetDimensions(dims);
  QImage image(dims[0], dims[1], QImage::Format_RGB888);
  const auto* pixels = static_cast<const unsigned char*>(data->GetScalarPointer());
  // VTK's rows run bottom to top.
  for (int y = 0; y < dims[1]; y++) {
    // Copied row by row because QImage pads each scan line to a multiple of four bytes: a row 5
    // pixels wide has 15 bytes of colour but takes 16.
    memcpy(image.scanLine(dims[1] - 1 - y), pixels + static_cast<size_t>(y) * dims[0] * 3, dims[0] * 3);
  }
  image.save(screenshot_path(name));
  return image;
}

std::array<double, 3> world_to_display(vtkRenderer* renderer, const std::array<double, 3>& world) {
  renderer->SetWorldPoint(world[0], world[1], world[2], 1.0);
  renderer->WorldToDisplay();
  std::array<double, 3> display;
  renderer->GetDisplayPoint(display.data());
  return display;
}

QPoint display_to_widget(QVTKOpenGLNativeWidget* widget, double x, double y) {
  // The render window counts device pixels; Qt events take logical ones.
  const double ratio = widget->devicePixelRatioF();
  const int height = static_cast<int>(widget->height() * ratio);
  // With a ratio of 2 and a logical height of 100, display point (50, 0) becomes (25, 99): the
  // device height is 200, and 199 / 2 is cut to 99.
  return QPoint(static_cast<int>(x / ratio), static_cast<int>((height - 1 - y) / ratio));
}

void answer_next_modal(std::function<void(QWidget*)> answer, int timeout_ms) {
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [answer, clock, poll, timeout_ms]() {
    // A popup can be open on top of a modal dialog, so it is looked for first.
    QWidget* active = QApplication::activePopupWidget();
    if (!active) active = QApplication::activeModalWidget();
    if (active) {
      answer(active);
      *poll = nullptr;  // breaks the self-reference
      return;
    }
    if (clock->elapsed() > timeout_ms) {
      ADD_FAILURE() << "no modal dialog or popup appeared";
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(20, [poll]() {
      if (*poll) (*poll)();
    });
  };
  // The first look waits for the event loop, which the dialog's own exec() also runs; that is how
  // a call that blocks the test still gets its answer.
  QTimer::singleShot(0, [poll]() {
    if (*poll) (*poll)();
  });
}

}  // namespace test
}  // namespace zorvane
