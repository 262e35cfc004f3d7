#include "Job/Worker.h"

#include <QThread>

#include <exception>

#include "Common/Logging.h"
#include "Job/Job.h"
#include "Job/WorkerThreads.h"

namespace zorvane {

Worker::Worker() = default;

Worker::~Worker() = default;

Worker* Worker::create_worker() { return new Worker(); }

void Worker::run_job(QSharedPointer<Job> job) {
  job_ = job;
  auto* thread = new QThread();
  moveToThread(thread);
  job_->moveToThread(thread);
  connect(thread, &QThread::started, this, &Worker::process);
  // The thread object lives on the GUI thread: quit it directly from the worker's thread
  // so that the thread ends even when the GUI event loop no longer runs.
  connect(this, &Worker::finished, thread, &QThread::quit, Qt::DirectConnection);
  connect(this, &Worker::finished, this, &Worker::deleteLater);
  connect(thread, &QThread::finished, thread, &QThread::deleteLater);
  WorkerThreads::add(thread);
  thread->start();
}

void Worker::process() {
  bool failed = false;
  try {
    job_->start_timer();
    job_->run();
    job_->set_complete(true);
  } catch (const std::exception& e) {
    ZV_LOG_ERROR("{}", e.what());
    failed = true;
  }
  if (job_->is_aborted()) {
    ZV_LOG_MESSAGE("{}", job_->get_abort_message().toStdString());
  } else if (failed) {
    // A job that threw did not complete: saying so keeps the log from reporting success.
    ZV_LOG_MESSAGE("{}", job_->get_failure_message().toStdString());
  } else {
    ZV_LOG_MESSAGE("{}", job_->get_completion_message().toStdString());
  }
  Q_EMIT job_->progress(1.0);
  Q_EMIT job_->finished();
  Q_EMIT finished();
}

}  // namespace zorvane
