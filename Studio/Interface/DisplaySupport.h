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
//! The X display's own platform ("xcb") named alone counts as no platform named: without a display
//! it cannot start either. The text ends with the platforms of `platforms` (this build's) when
//! there are any.
QString missing_display_message(const QStringList& arguments, const std::function<QString(const char*)>& variable,
                                const QStringList& platforms = {});

//! What the user is told when the X display named (by DISPLAY or `-display`; no Qt platform named,
//! or the X display's own, "xcb") cannot be opened: Qt's default platform then ends the process
//! with an abort and a hint to reinstall, as it does without a display. Empty when another Qt
//! platform is named (platform_start_message speaks) or no display is named
//! (missing_display_message says so). The text ends with the platforms of `platforms`.
QString unusable_display_message(const QStringList& arguments, const std::function<QString(const char*)>& variable,
                                 const QStringList& platforms = {});

//! The Qt platforms named for the start, without their options ("offscreen:fontengine=freetype"
//! is "offscreen"), in the order Qt tries them ("wayland;xcb"): the command line's `-platform`,
//! else QT_QPA_PLATFORM. Empty when none is named.
QStringList named_platforms(const QStringList& arguments, const std::function<QString(const char*)>& variable);

//! The Qt platforms this build can start: the keys of the platform plugins in Qt's plugin folders
//! (QT_QPA_PLATFORM_PLUGIN_PATH and `-platformpluginpath` too), sorted and each once. Read from
//! the plugins' descriptions: none is loaded. Needs no application object.
QStringList available_platforms(const QStringList& arguments, const std::function<QString(const char*)>& variable);

//! What the user is told when Qt's platform cannot start (Qt then ends the process with an
//! abort and a hint to reinstall): the X display named cannot be opened (unusable_display_message),
//! or no platform named is one of this build's (`platforms`), or the one named did not start
//! here. Each text names this build's platforms. Empty when nothing is named
//! (missing_display_message speaks before Qt is asked).
QString platform_start_message(const QStringList& arguments, const std::function<QString(const char*)>& variable,
                               const QStringList& platforms);

//! Both messages for this process's command line and environment, with this build's platforms.
QString missing_display_message(int argc, char** argv);
QString platform_start_message(int argc, char** argv);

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
