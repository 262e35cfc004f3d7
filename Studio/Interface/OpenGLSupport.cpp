#include "Interface/OpenGLSupport.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace zorvane {

QString missing_opengl_message(const QSurfaceFormat& needed) {
  QOpenGLContext context;
  context.setFormat(needed);
  const QString version = QString("%1.%2").arg(needed.majorVersion()).arg(needed.minorVersion());
  QString found;
  if (!context.create()) {
    found = QString("no OpenGL context can be made on this display (Qt platform \"%1\")")
                .arg(QGuiApplication::platformName());
  } else {
    const QSurfaceFormat made = context.format();
    if (made.version() >= needed.version()) {
      return QString();
    }
    found = QString("this display gives OpenGL %1.%2 only").arg(made.majorVersion()).arg(made.minorVersion());
  }
  return QString(
             "ZorvaneStudio draws its views with OpenGL %1 or later, and %2. Where the graphics driver "
             "gives none, a software OpenGL does: start the application with the environment variable "
             "LIBGL_ALWAYS_SOFTWARE=1 set (LIBGL_ALWAYS_SOFTWARE=1 ZorvaneStudio), on a display that offers "
             "OpenGL, such as an X server.")
      .arg(version, found);
}

}  // namespace zorvane
