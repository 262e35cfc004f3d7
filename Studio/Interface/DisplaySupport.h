#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zorvane {

//! Whether the application can be given a display before Qt is asked for one: empty when the
//! command line names a Qt platform (`-platform`) or an X display (`-display`), or the
//! environment names either (QT_QPA_PLATFORM, DISPLAY); else the text that tells the user that
//! the application needs a display and how to give it one. Qt itself ends the process with an
//! abort when its default platform (X) has no display. `arguments` are the program's, without
//! its name; `variable` gives an environment variable's value (empty when unset).
QString missing_display_message(const QStringList& arguments, const std::function<QString(const char*)>& variable);

//! The same, for this process's command line and environment.
QString missing_display_message(int argc, char** argv);

}  // namespace zorvane
