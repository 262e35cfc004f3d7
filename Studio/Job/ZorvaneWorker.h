#pragma once

#include <QObject>
#include <QSharedPointer>

#include <functional>
#include <memory>

class QThread;

namespace zorvane {

class Groom;
class Optimize;
class OptimizeParameters;
class ProjectRun;
class Session;

//! Runs one heavy step away from the GUI thread: a groom run, an optimization run, or
//! the set-up of surface reconstruction for every domain. The creating panel moves the
//! worker onto a thread of its own, starts `process` from the thread's `started` and
//! connects the signals. Outcomes are logged and signalled:
//!
//! | step           | outcome                         | signals                  |
//! |----------------|---------------------------------|--------------------------|
//! | groom          | success, its files committed    | result_ready, finished   |
//! | groom          | aborted or exception            | failure                  |
//! | optimize       | success                         | result_ready, finished   |
//! | optimize       | aborted or exception            | failure, finished        |
//! | reconstruction | success, or warnings only       | result_ready, finished   |
//! | reconstruction | other exception                 | finished                 |
//!
//! After its last signal the worker quits its thread directly, so the thread ends even
//! when the GUI event loop no longer runs; a groom run that failed also deletes itself
//! (no `finished` reaches the panel's `deleteLater`).
//!
//! The panels make their workers with `groom_run`, `optimize_run` and `reconstruction_run`
//! (each gets the inputs its step uses, nothing else) and start them with `start`, which
//! wires the thread, the outcome signals and the clean-up the same way for every run.
class ZorvaneWorker : public QObject {
  Q_OBJECT

 public:
  enum ThreadType { GroomType = 0, OptimizeType = 1, ReconstructType = 2 };

  //! For a reconstruction the session's groomed files and particles are copied here, on
  //! the GUI thread, so that the run reads no session state while the user works on. A
  //! groom or optimize run needs no session: its Groom or OptimizeParameters work on the
  //! panel's own copy of the project (ProjectRun).
  ZorvaneWorker(ThreadType type, QSharedPointer<Groom> groom, QSharedPointer<Optimize> optimize,
                QSharedPointer<OptimizeParameters> parameters, QSharedPointer<Session> session,
                double reconstruction_max_angle = 45.0, float reconstruction_decimation = 0.3f,
                int reconstruction_clusters = 5);
  ~ZorvaneWorker() override;

  //! A groom of `run`'s project copy: the groomed files are staged while it runs and
  //! committed together with the project file at its end (`ProjectRun::commit_groom`).
  static ZorvaneWorker* groom_run(QSharedPointer<Groom> groom, QSharedPointer<ProjectRun> run);
  static ZorvaneWorker* optimize_run(QSharedPointer<Optimize> optimize, QSharedPointer<OptimizeParameters> parameters);
  static ZorvaneWorker* reconstruction_run(QSharedPointer<Session> session, double max_angle, float decimation,
                                           int clusters);

  //! What a run's outcome signals call, on the thread of the `context` given to `start`;
  //! an empty one is not connected.
  struct Handlers {
    std::function<void()> result;
    std::function<void()> failure;
    std::function<void()> finished;
  };
  //! Moves `worker` (made with new, owned by no one) onto a thread of its own, lists the
  //! thread in WorkerThreads (the window waits for it at exit) and starts it: `process`
  //! runs there, the handlers follow the worker's signals (queued to `context`, and cut
  //! off when it goes), the worker and the thread delete themselves once they are done.
  //! Returns the started thread.
  static QThread* start(ZorvaneWorker* worker, QObject* context, Handlers handlers);

 public Q_SLOTS:
  void process();

 Q_SIGNALS:
  void result_ready();
  void failure();
  void finished();

 protected:
  //! Initialises the worker's own reconstructor of `domain` from the copied inputs.
  virtual void initialize_reconstruction(int domain);

 private:
  void run_groom();
  void run_optimize();
  void run_reconstruction();
  void end_thread();

  struct ReconstructionInputs;

  ThreadType type_;
  QSharedPointer<Groom> groom_;
  QSharedPointer<ProjectRun> run_;
  QSharedPointer<Optimize> optimize_;
  QSharedPointer<OptimizeParameters> parameters_;
  QSharedPointer<Session> session_;
  double reconstruction_max_angle_;
  float reconstruction_decimation_;
  int reconstruction_clusters_;
  std::unique_ptr<ReconstructionInputs> inputs_;
};

}  // namespace zorvane
