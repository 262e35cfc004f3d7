#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <array>
#include <functional>

class QWidget;
class QVTKOpenGLNativeWidget;
class vtkRenderWindow;
class vtkRenderer;

namespace zorvane {
namespace test {

//! Writes what the widget shows to <build>/test-screenshots/<test suite>/<name>.png and
//! returns the image, so the test can check the pixels a person would see.
QImage save_screenshot(QWidget* widget, const QString& name);
//! The same for a VTK render window (read back after a render).
QImage save_screenshot(vtkRenderWindow* window, const QString& name);

//! Writes an image made elsewhere (an export) beside the screenshots.
void save_image(const QImage& image, const QString& name);

//! The display position (x, y, depth) of a world point; the renderer must have rendered.
std::array<double, 3> world_to_display(vtkRenderer* renderer, const std::array<double, 3>& world);
//! Where a VTK display position lies in the widget's Qt coordinates (VTK counts y upwards).
QPoint display_to_widget(QVTKOpenGLNativeWidget* widget, double x, double y);

//! Answers the next modal dialog or popup: as soon as one is active, `answer` gets it
//! (and drives it with Qt Test). Call before the code that opens the dialog.
void answer_next_modal(std::function<void(QWidget*)> answer, int timeout_ms = 5000);

}  // namespace test
}  // namespace zorvane
