#pragma once

// What the window's event loop delivers while a save writes its files: a save lets the
// loop run (BackgroundStep), and a run's end, a timer or a close request may come then.

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "Durable/StagedFiles.h"

namespace zorvane {
namespace test {

//! Calls `save` with the first commit made meanwhile held before its commit point until
//! `meanwhile` has run on the GUI thread, delivered by the save's own event loop; `first`
//! runs before, on the save's thread (to wait for a worker thread to end, say). True when
//! `meanwhile` ran inside the save.
inline bool deliverWhileSaving(const std::function<void()>& save, std::function<void()> meanwhile,
                               std::function<void()> first = {}) {
  auto delivered = std::make_shared<std::atomic<bool>>(false);
  auto held = std::make_shared<std::atomic<bool>>(false);
  StagedFiles::set_stop_hook([=](size_t point) {
    if (point != 0 || held->exchange(true)) {
      return;
    }
    if (first) {
      first();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [=] {
          meanwhile();
          *delivered = true;
        },
        Qt::QueuedConnection);
    for (int i = 0; i < 6000 && !*delivered; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  save();
  StagedFiles::set_stop_hook(nullptr);
  return *delivered;
}

}  // namespace test
}  // namespace zorvane
