#pragma once

#include <QObject>
#include <QSharedPointer>

namespace zorvane {

class Job;

//! Runs one job on a new thread of its own, then deletes itself and the thread. The
//! caller connects the job's signals, calls `run_job` and never touches the worker again.
class Worker : public QObject {
  Q_OBJECT

 public:
  //! A new worker without parent and without a job.
  static Worker* create_worker();
  ~Worker() override;

  //! Moves the worker and the job onto a new thread and starts it (GUI thread only).
  void run_job(QSharedPointer<Job> job);

 public Q_SLOTS:
  //! Runs the job on the worker's thread, logs how it ended and emits the closing signals.
  void process();

 Q_SIGNALS:
  void finished();

 private:
  Worker();

  QSharedPointer<Job> job_;
};

}  // namespace zorvane
