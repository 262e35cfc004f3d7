/*
 * Finds out whether OpenGL is good enough by creating a trial context, and words the explanation
 * if it is not. missing_opengl_message does the probing and passes its finding, with the reading
 * of the environment variable, to missing_opengl_text. An empty result means that the views can be
 * drawn.
 */
#include "Interface/OpenGLSupport.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QtGlobal>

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
    // Creation can succeed with a lower version than requested, so the result is compared too. The
    // pairs compare major before minor: with 3.2 needed, 4.1 passes and 3.1 does not.
    if (made.version() >= needed.version()) {
      return QString();
    }
    found = QString("this display gives OpenGL %1.%2 only").arg(made.majorVersion()).arg(made.minorVersion());
  }
  return missing_opengl_text(version, found,
                             asks_for_software_opengl(QString::fromLocal8Bit(qgetenv("LIBGL_ALWAYS_SOFTWARE"))));
}

QString missing_opengl_text(const QString& version, const QString& found, bool software_asked) {
  if (software_asked) {
    return QString(
               "ZorvaneStudio draws its views with OpenGL %1 or later, and %2, although the software OpenGL is "
               "asked for already (LIBGL_ALWAYS_SOFTWARE is set). Start the application on a display that offers "
               "OpenGL: an X server (DISPLAY=:0 ZorvaneStudio) or a virtual one (xvfb-run ZorvaneStudio).")
        .arg(version, found);
  }
  // Passing both values in one arg call keeps a "%1" inside the finding from being substituted
  // again.
  return QString(
             "ZorvaneStudio draws its views with OpenGL %1 or later, and %2. Where the graphics driver "
             "gives none, a software OpenGL does: start the application with the environment variable "
             "LIBGL_ALWAYS_SOFTWARE=1 set (LIBGL_ALWAYS_SOFTWARE=1 ZorvaneStudio), on a display that offers "
             "OpenGL, such as an X server.")
      .arg(version, found);
}

bool asks_for_software_opengl(const QString& value) {
  // " Yes " counts as true; an unset variable arrives as empty text and counts as false.
  const QString text = value.trimmed().toLower();
  return text == "1" || text == "true" || text == "y" || text == "yes";
}

}  // namespace zorvane
