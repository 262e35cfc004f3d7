#include <gtest/gtest.h>

#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "Job/Job.h"
#include "Job/Worker.h"
#include "Job/WorkerThreads.h"
#include "Support/LogCapture.h"

namespace zorvane {
namespace {

//! A job that runs the given body.
class TestJob : public Job {
 public:
  explicit TestJob(std::function<void(TestJob&)> body) : body_(std::move(body)) {}
  void run() override { body_(*this); }
  QString name() override { return "Test job"; }

 private:
  std::function<void(TestJob&)> body_;
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(Job, WritesDurationsWithOneDecimal) {
  EXPECT_EQ(Job::format_duration(0), "0.0");
  EXPECT_EQ(Job::format_duration(1234), "1.2");
  EXPECT_EQ(Job::format_duration(61050), "61.0");
  TestJob job([](TestJob&) {});
  EXPECT_EQ(job.get_completion_message(), "Test job complete.  Duration: 0.0 seconds");
  EXPECT_EQ(job.get_abort_message(), "Test job aborted.  Duration: 0.0 seconds");
}

TEST(Worker, ReportsHowTheJobEnded) {
  struct Case {
    std::string name;
    std::function<void(TestJob&)> body;
    std::vector<std::string> errors;
    std::string closing;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"success", [](TestJob&) {}, {}, "Test job complete.  Duration: ", true},
      {"throws", [](TestJob&) { throw std::runtime_error("bad input"); }, {"bad input"},
       "Test job failed.  Duration: ", false},
      {"aborted", [](TestJob& job) { job.abort(); }, {}, "Test job aborted.  Duration: ", true},
      {"aborted and throws",
       [](TestJob& job) {
         job.abort();
         throw std::runtime_error("stopped");
       },
       {"stopped"}, "Test job aborted.  Duration: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    // The job waits until the test holds the worker's thread: a worker that finished
    // first would already be deleting itself on that thread while the test asked for it.
    QSemaphore taken;
    QSharedPointer<Job> job(new TestJob([&](TestJob& j) {
      taken.acquire();
      c.body(j);
    }));
    QSignalSpy progress(job.data(), &Job::progress);
    QSignalSpy finished(job.data(), &Job::finished);
    QPointer<Worker> worker = Worker::create_worker();
    worker->run_job(job);
    QPointer<QThread> thread = worker->thread();
    taken.release();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.value(0).value(0).toDouble(), 1.0);
    EXPECT_EQ(job->is_complete(), c.complete);
    EXPECT_EQ(log.errors(), c.errors);
    ASSERT_FALSE(log.messages().empty());
    EXPECT_TRUE(startsWith(log.messages().back(), c.closing)) << log.messages().back();
    EXPECT_TRUE(std::string(log.messages().back()).find(" seconds") != std::string::npos);
    // The worker and its thread delete themselves.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull() && thread.isNull(), 10000);
  }
}

TEST(WorkerThreads, ListsRunningThreadsUntilTheyEnd) {
  std::atomic<bool> release{false};
  QSharedPointer<Job> job(new TestJob([&release](TestJob&) {
    while (!release) {
      QThread::msleep(5);
    }
  }));
  const int before = WorkerThreads::count();
  Worker* worker = Worker::create_worker();
  worker->run_job(job);
  EXPECT_EQ(WorkerThreads::count(), before + 1);
  EXPECT_FALSE(WorkerThreads::wait_all(50));
  release = true;
  EXPECT_TRUE(WorkerThreads::wait_all(10000));
  EXPECT_EQ(WorkerThreads::count(), 0);
}

TEST(WorkerThreads, ThreadsEndWithoutTheGuiEventLoop) {
  // No event of this thread is processed between the start and the wait: the worker's
  // thread must not depend on a queued call to the GUI thread to end.
  QSharedPointer<Job> job(new TestJob([](TestJob&) { QThread::msleep(200); }));
  Worker::create_worker()->run_job(job);
  EXPECT_TRUE(WorkerThreads::wait_all(10000));
  EXPECT_TRUE(job->is_complete());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace zorvane
