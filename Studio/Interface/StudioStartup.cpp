/*
 * Runs the start-up sequence through the functions in StartupActions, so it needs no main window
 * type, and turns exceptions into an exit status.
 */
#include "Interface/StudioStartup.h"

#include <itkMacro.h>

#include <QTimer>

#include <exception>
#include <iostream>
#include <memory>

#include "Interface/OverrideQApplication.h"
#include "Interface/StartupDecision.h"

namespace zorvane {

void begin_studio_session(FileOpenEvents& events, const QStringList& arguments, const QString& start_folder,
                          const StartupActions& actions) {
  // Shared because the callback stays in `events` after this function has returned; a reference to
  // a local flag would dangle.
  auto opened = std::make_shared<bool>(false);
  events.set_callback([actions, opened](QString file) {
    actions.hide_splash_screen();
    actions.open_project(file);
    *opened = true;
  });
  actions.process_events();
  actions.process_events();

  const StartupDecision decision = decide_startup(arguments, start_folder);
  switch (decision.kind) {
    case StartupDecision::Kind::splash:
      if (*opened) {
        return;
      }
      actions.show_splash_screen();
      break;
    case StartupDecision::Kind::open: {
      auto open = actions.open_project;
      const QString project = decision.project;
      // The lambda holds copies, since it runs after this function and its locals are gone.
      QTimer::singleShot(0, [open, project]() { open(project); });
      break;
    }
    case StartupDecision::Kind::import: {
      auto import = actions.import_files;
      const QStringList files = decision.files;
      QTimer::singleShot(0, [import, files]() { import(files); });
      break;
    }
  }
  // The flag keeps a file that the callback has already opened from being opened twice.
  if (!*opened && !events.last_file().isEmpty()) {
    events.callback()(events.last_file());
  }
}

int run_guarded(const std::function<int()>& start) {
  try {
    return start();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << e << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "Exception caught!" << std::endl << e.what() << "\n";
  }
  // Deliberately a failure status: a start that died of an exception did not succeed.
  return 1;
}

}  // namespace zorvane
