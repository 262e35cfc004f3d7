#include "Model/BackgroundStep.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <exception>
#include <thread>

#include "Model/SessionDialogs.h"

namespace zorvane {

void BackgroundStep::run(const std::function<void(const Report& report)>& work, ProgressReporter* progress) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application || QThread::currentThread() != application->thread()) {
    work([progress](int value) {
      if (progress) {
        progress->set_value(value);
      }
    });
    return;
  }

  // Both live on this thread: the reports and the end are queued to them, and so are
  // delivered here, in the order the step sent them. The end comes last: every report
  // was shown when the loop returns.
  QEventLoop loop;
  QObject receiver;
  std::exception_ptr error;
  std::thread thread([&] {
    try {
      work([&receiver, progress](int value) {
        QMetaObject::invokeMethod(
            &receiver,
            [progress, value] {
              if (progress) {
                progress->set_value(value);
              }
            },
            Qt::QueuedConnection);
      });
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  thread.join();
  if (error) {
    std::rethrow_exception(error);
  }
}

}  // namespace zorvane
