#include "Job/WorkerThreads.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <vector>

namespace zorvane {

namespace {

struct ThreadList {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<QThread*> threads;
};

ThreadList& thread_list() {
  static ThreadList list;
  return list;
}

void remove_thread(QThread* thread) {
  auto& list = thread_list();
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    list.threads.erase(std::remove(list.threads.begin(), list.threads.end(), thread), list.threads.end());
  }
  list.changed.notify_all();
}

}  // namespace

void WorkerThreads::add(QThread* thread) {
  if (!thread) {
    return;
  }
  auto& list = thread_list();
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    if (std::find(list.threads.begin(), list.threads.end(), thread) != list.threads.end()) {
      return;
    }
    list.threads.push_back(thread);
  }
  // `finished` is emitted on the ending thread itself: a direct connection takes the
  // thread off the list even when no event loop runs any more.
  QObject::connect(thread, &QThread::finished, thread, [thread]() { remove_thread(thread); },
                   Qt::DirectConnection);
  // A thread destroyed without having run must not stay listed either.
  QObject::connect(thread, &QObject::destroyed, [thread]() { remove_thread(thread); });
}

int WorkerThreads::count() {
  auto& list = thread_list();
  std::lock_guard<std::mutex> lock(list.mutex);
  return static_cast<int>(list.threads.size());
}

bool WorkerThreads::wait_all(int milliseconds) {
  auto& list = thread_list();
  std::unique_lock<std::mutex> lock(list.mutex);
  return list.changed.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)),
                               [&list]() { return list.threads.empty(); });
}

}  // namespace zorvane
