#include <QVTKOpenGLNativeWidget.h>

#include <QApplication>
#include <QSurfaceFormat>

#include <exception>
#include <iostream>

#include "Interface/ZorvaneStudioApp.h"

int main(int argc, char** argv) {
  try {
    // The surface format must be the process default before any OpenGL widget exists.
    QSurfaceFormat format = QVTKOpenGLNativeWidget::defaultFormat();
    format.setSamples(0);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    QApplication app(argc, argv);
    auto window = QSharedPointer<zorvane::ZorvaneStudioApp>::create();
    window->show();
    const int status = QApplication::exec();
    window.reset();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "Exception caught!" << std::endl << e.what() << "\n";
  }
  return 0;
}
