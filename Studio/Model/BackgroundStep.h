#pragma once

#include <functional>

namespace zorvane {

class ProgressReporter;

//! Runs one step of a session's work (the writing of a save, the reading of the files it
//! compares) on a thread of its own and returns once the step has ended, while the GUI
//! thread's event loop goes on meanwhile: the window repaints, timers and queued signals
//! are delivered and the progress the step reports is shown as it comes. User input
//! waits until the step has ended (as it did while the step ran on the GUI thread), so
//! that no action of the user's changes the session under it; what else the event loop
//! delivers must not either (the runs' ends and failures wait for the save's end through
//! `Session::after_saving`). The step owns its inputs: it reads nothing the GUI thread may
//! change meanwhile.
//!
//! Called on the GUI thread. Called elsewhere, or without an application object, the
//! step runs on the calling thread.
class BackgroundStep {
 public:
  //! What the step calls to report how far it is (from its own thread, as often as it
  //! likes: each value is shown once, in order).
  using Report = std::function<void(int value)>;

  //! Runs `work` and returns when it has ended; an exception it threw passes, whatever
  //! its type. Each value it reports is given to `progress` (may be null) on the GUI
  //! thread, in order, before this returns.
  static void run(const std::function<void(const Report& report)>& work, ProgressReporter* progress);
};

}  // namespace zorvane
