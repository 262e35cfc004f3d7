#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <cstdint>

namespace zorvane {

//! A unit of long-running background work: a subclass does the work in `run` on an
//! executor's thread and reports failure by throwing a `std::exception`. The owner keeps
//! a `QSharedPointer<Job>`, connects `progress` and `finished` before handing the job
//! over, may ask it to stop with `abort`, and reads `is_complete` once it has finished.
//!
//! The flags are atomic (the GUI thread and the executor's thread share them); all other
//! state belongs to the thread that runs `run` until `finished` was delivered.
class Job : public QObject {
  Q_OBJECT

 public:
  Job();
  ~Job() override;

  //! Does the work on the executor's thread; throws on failure.
  virtual void run() = 0;
  //! The name the closing messages use.
  virtual QString name() = 0;
  //! "<name> complete.  Duration: N.N seconds"
  virtual QString get_completion_message();
  //! "<name> aborted.  Duration: N.N seconds"
  virtual QString get_abort_message();
  //! "<name> failed.  Duration: N.N seconds"
  virtual QString get_failure_message();

  void start_timer();
  qint64 timer_elapsed();

  void abort() { aborted_ = true; }
  bool is_aborted() const { return aborted_; }
  bool is_complete() const { return complete_; }
  void set_complete(bool complete) { complete_ = complete; }

  //! Milliseconds as seconds with one decimal: 1234 gives "1.2".
  static QString format_duration(qint64 milliseconds);

 Q_SIGNALS:
  void progress(double value);
  void finished();

 private:
  std::atomic<bool> complete_{false};
  std::atomic<bool> aborted_{false};
  QElapsedTimer timer_;
};

}  // namespace zorvane

Q_DECLARE_METATYPE(QSharedPointer<zorvane::Job>)
