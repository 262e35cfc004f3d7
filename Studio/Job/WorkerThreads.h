#pragma once

class QThread;

namespace zorvane {

//! The process-wide list of threads that run background work (jobs, groom, optimize and
//! reconstruction runs). A thread is listed from its start until it has finished; the
//! main window waits for the list to empty at exit so that no run is cut off mid-write.
//! Safe to call from any thread.
class WorkerThreads {
 public:
  //! Lists `thread` until its `finished` signal (delivered directly, on the thread
  //! itself, so no event loop is needed to take it off the list).
  static void add(QThread* thread);
  //! The number of listed threads.
  static int count();
  //! Waits until every listed thread has ended, at most `milliseconds` in all; true when
  //! none is left running.
  static bool wait_all(int milliseconds);
};

}  // namespace zorvane
