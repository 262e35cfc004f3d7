/*
 * Words a job's closing messages from the subclass's name and the time since start_timer, and
 * registers the job pointer type.
 */
#include "Job/Job.h"

#include <QMetaType>

namespace zorvane {

namespace {
// Jobs travel through queued connections (the Python worker queues them).
const int job_pointer_type = qRegisterMetaType<QSharedPointer<Job>>("QSharedPointer<Job>");
}  // namespace

Job::Job() = default;

Job::~Job() = default;

QString Job::format_duration(qint64 milliseconds) {
  return QString::number(static_cast<double>(milliseconds) / 1000.0, 'f', 1);
}

QString Job::get_completion_message() {
  return name() + " complete.  Duration: " + format_duration(timer_elapsed()) + " seconds";
}

QString Job::get_abort_message() {
  return name() + " aborted.  Duration: " + format_duration(timer_elapsed()) + " seconds";
}

QString Job::get_failure_message() {
  return name() + " failed.  Duration: " + format_duration(timer_elapsed()) + " seconds";
}

void Job::start_timer() { timer_.start(); }

// An unstarted timer counts as 0, so its message reads "0.0 seconds"; nothing here stops the
// timer, so a message built later reports a longer duration.
qint64 Job::timer_elapsed() { return timer_.isValid() ? timer_.elapsed() : 0; }

}  // namespace zorvane
