#pragma once

#include <vtkSmartPointer.h>

#include <QObject>
#include <QSharedPointer>

#include <memory>
#include <string>

class QThread;

namespace zorvane {

class Job;
class PythonLogger;
class StudioVtkOutputWindow;

//! Owns the application's embedded Python interpreter. One persistent thread starts the
//! interpreter when the first Python job arrives, runs every Python job one after another
//! and finally shuts the interpreter down. The start-up is tried once per process: when
//! it fails, every job is answered with `finished()` at once and the reason is in the log.
//!
//! `run_job`, `abort_job`, `end_python` and the destructor are called from the GUI
//! thread; the slots run on the interpreter thread.
class PythonWorker : public QObject {
  Q_OBJECT

 public:
  PythonWorker();
  //! Shuts the interpreter down and joins its thread.
  ~PythonWorker() override;

  //! The output window installed again as VTK's after the interpreter has started.
  void set_vtk_output_window(vtkSmartPointer<StudioVtkOutputWindow> output_window);

  //! Moves the job onto the interpreter thread and queues it; returns at once.
  void run_job(QSharedPointer<Job> job);
  //! Asks the running job to stop: Python sees it through "check_abort".
  void abort_job();
  //! Queues the interpreter's shut-down.
  void end_python();

  //! Logs a text from Python as an information message, verbatim.
  void incoming_python_message(std::string message_string);
  //! Reports a percentage from Python as the current job's progress.
  void incoming_python_progress(double value);

 public Q_SLOTS:
  //! Starts the interpreter on the first call; true when it is usable.
  bool init();
  void start_job(QSharedPointer<Job> job);
  void finalize_python();

 private:
  bool start_interpreter();

  bool initialized_ = false;
  bool initialized_success_ = false;
  vtkSmartPointer<StudioVtkOutputWindow> studio_vtk_output_window_;
  QSharedPointer<PythonLogger> python_logger_;
  QSharedPointer<Job> current_job_;
  //! Not a child of this object: the worker lives on the thread, the thread object on
  //! the GUI thread that creates and joins it.
  std::unique_ptr<QThread> thread_;
};

}  // namespace zorvane
