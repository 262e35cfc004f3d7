#pragma once

#include <QString>

class QSurfaceFormat;

namespace zorvane {

//! The title of the box that says the views cannot be drawn.
inline const char* const kOpenGLMissingTitle = "ZorvaneStudio needs OpenGL";

//! Whether the display the application runs on gives an OpenGL context of `needed`'s version or
//! later (the views draw with nothing less): empty when it does, else the text that tells the
//! user so, which version is needed and how to get a software OpenGL. Needs the application
//! object; GUI thread only.
QString missing_opengl_message(const QSurfaceFormat& needed);

//! The text of missing_opengl_message: OpenGL `version` is needed and `found` says what the
//! display gives. Where a software OpenGL is asked for already (`software_asked`: the variable
//! LIBGL_ALWAYS_SOFTWARE holds a true value, as Mesa reads it) the text does not advise it again
//! but a display that offers OpenGL.
QString missing_opengl_text(const QString& version, const QString& found, bool software_asked);

//! Mesa's reading of LIBGL_ALWAYS_SOFTWARE's value: "1", "true", "y" or "yes" (any case) ask for
//! the software OpenGL.
bool asks_for_software_opengl(const QString& value);

}  // namespace zorvane
