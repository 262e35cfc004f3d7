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

//! What the user is told when the X display named (by DISPLAY or `-display`, no Qt platform named)
//! cannot be opened: Qt's default platform then ends the process with an abort and a hint to
//! reinstall, as it does without a display. Empty when a Qt platform is named (it reports itself)
//! or no display is named (missing_display_message says so).
QString unusable_display_message(const QStringList& arguments, const std::function<QString(const char*)>& variable);
//! The same, for this process's command line and environment.
QString unusable_display_message(int argc, char** argv);

//! While it lives, the end that Qt makes when its platform cannot start (a fatal message) prints
//! `message` to the standard error instead and ends the process with status 1; every other message
//! goes on to the handler there was before. Nothing changes with an empty message. Made around the
//! construction of the application object, on the main thread.
class PlatformStartReport {
 public:
  explicit PlatformStartReport(const QString& message);
  ~PlatformStartReport();
  PlatformStartReport(const PlatformStartReport&) = delete;
  PlatformStartReport& operator=(const PlatformStartReport&) = delete;

 private:
  bool installed_ = false;
};

}  // namespace zorvane
