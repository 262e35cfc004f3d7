// Closing the main window and destroying it after the event loop has ended.
#include <QCloseEvent>

#include "Analysis/AnalysisTool.h"
#include "Common/Logging.h"
#include "Groom/GroomTool.h"
#include "Interface/PreferencesWindow.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Job/WorkerThreads.h"
#include "Model/Session.h"
#include "Optimize/LiveFrames.h"
#include "Optimize/OptimizeTool.h"
#include "Optimize/RedrawPacer.h"
#include "Quillnet/QuillnetTool.h"
#include "Utils/StudioDialogs.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

namespace {
//! How long the destructor waits, in all, for background threads still running.
constexpr int kExitWaitMilliseconds = 10000;

//! What the save question adds, and the stop question asks, while a groom or optimize run
//! is going.
const char* const kRunGoingNote =
    "A groom or optimize run is going: closing stops it, and what it has done so far is not saved.";

//! The project formats that Save writes (a legacy XML project is saved with Save As only).
bool saved_by_save(const QString& file_name) {
  return file_name.endsWith(".xlsx", Qt::CaseInsensitive) || file_name.endsWith(".zvproj", Qt::CaseInsensitive);
}
}  // namespace

void ZorvaneStudioApp::closeEvent(QCloseEvent* event) {
  // A save going now lets the event loop run for its progress: closing under it would end
  // the application with the project half written, or ask to save it a second time.
  if (session_ && session_->is_saving()) {
    handle_warning("The project is being saved: try again once the save has finished");
    event->ignore();
    return;
  }
  // Every popup waiting to be read goes, not only the one shown: a popup left open would
  // keep the application running after its window has closed.
  error_message_dialog_.discard();
  preferences_window_->close();

  // A run disables Save, yet the changes made beside it can still be saved: the question
  // is asked then too, and says that the run is going (its unfinished particles are left
  // out of the save). Without changes to save, a run going is asked about on its own.
  const bool run_going = session_->is_run_active();
  const bool can_save =
      ui_->action_save_project->isEnabled() || (run_going && saved_by_save(session_->get_filename()));
  if (!(preferences_.not_saved() && can_save)) {
    // Nothing to save, yet closing would stop the run and lose its work: the user says so.
    if (run_going && !StudioDialogs::instance().stop_run_question(nullptr, kRunGoingNote)) {
      event->ignore();
      return;
    }
  } else {
    switch (StudioDialogs::instance().save_changes_question(nullptr, run_going ? kRunGoingNote : QString())) {
      case StudioDialogs::SaveAnswer::cancel:
        event->ignore();
        return;
      case StudioDialogs::SaveAnswer::save:
        // While a run is going the Save action refuses; the project, which a run needs
        // saved, is saved under its name here, without the run's unfinished particles.
        if (!(run_going ? save_project(session_->get_filename()) : on_action_save_project_triggered())) {
          event->ignore();
          return;
        }
        break;
      case StudioDialogs::SaveAnswer::discard:
        break;
    }
  }

  closing_ = true;
  analysis_tool_->shutdown();
  preferences_.set_window_geometry(saveGeometry());
  preferences_.set_window_state(saveState(0));
  // The groom is told to stop and waited for (a second at most); the destructor waits
  // for whatever is still running before the objects it uses go.
  groom_tool_->shutdown_threads();
  optimize_tool_->shutdown_threads();
  quillnet_tool_->shutdown();
  ZV_CLOSE_LOG();
  event->accept();
}

ZorvaneStudioApp::~ZorvaneStudioApp() {
  // The logging bridge dies with this window: after this no thread can reach it, and a
  // message logged later (by the Python worker finalizing, say) goes to the console only.
  StudioLogger::remove_callbacks();
  // Runs and jobs still working hold the session and the panels: let them end before those
  // go, but never hang the exit on one that does not.
  if (!WorkerThreads::wait_all(kExitWaitMilliseconds)) {
    ZV_LOG_ERROR("Background work still running at exit");
  }
  delete ui_;
  ui_ = nullptr;
}

}  // namespace zorvane
