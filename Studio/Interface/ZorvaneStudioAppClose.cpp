// Closing the main window and destroying it after the event loop has ended.
#include <QCloseEvent>

#include "Analysis/AnalysisTool.h"
#include "Common/Logging.h"
#include "Data/PreferencesWindow.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Job/WorkerThreads.h"
#include "Optimize/OptimizeTool.h"
#include "Quillnet/QuillnetTool.h"
#include "Utils/StudioDialogs.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

namespace {
//! How long the destructor waits, in all, for background threads still running.
constexpr int kExitWaitMilliseconds = 10000;
}  // namespace

void ZorvaneStudioApp::closeEvent(QCloseEvent* event) {
  error_message_dialog_.close();
  preferences_window_->close();

  if (preferences_.not_saved() && ui_->action_save_project->isEnabled()) {
    switch (StudioDialogs::instance().save_changes_question(nullptr)) {
      case StudioDialogs::SaveAnswer::cancel:
        event->ignore();
        return;
      case StudioDialogs::SaveAnswer::save:
        if (!on_action_save_project_triggered()) {
          event->ignore();
          return;
        }
        break;
      case StudioDialogs::SaveAnswer::discard:
        break;
    }
  }

  analysis_tool_->shutdown();
  preferences_.set_window_geometry(saveGeometry());
  preferences_.set_window_state(saveState(0));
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
