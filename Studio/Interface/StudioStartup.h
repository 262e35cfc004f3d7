#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zorvane {

class FileOpenEvents;

//! What the start-up sequence asks of the main window.
struct StartupActions {
  std::function<void()> show_splash_screen;
  std::function<void()> hide_splash_screen;
  std::function<void(QString)> open_project;
  std::function<void(QStringList)> import_files;
  //! Lets the event loop deliver what is pending (a file-open event among them).
  std::function<void()> process_events;
};

//! The start after the main window is shown: installs the file-open callback (hide the
//! splash screen, open the project), lets pending events through twice, then follows the
//! command line (`arguments` without the program name): the splash screen when there is
//! none and nothing was opened yet; else a deferred open or import, run once the event
//! loop has started. Last, a file-open event that came before the callback existed is
//! opened now.
void begin_studio_session(FileOpenEvents& events, const QStringList& arguments, const QString& start_folder,
                          const StartupActions& actions);

//! Runs `start` and returns its result. An exception escaping it is printed to the
//! standard error stream (the image library's own form, or "Exception caught!" and the
//! text) and gives the exit status 1.
int run_guarded(const std::function<int()>& start);

}  // namespace zorvane
