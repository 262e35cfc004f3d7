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

}  // namespace zorvane
