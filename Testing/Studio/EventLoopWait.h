#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace zorvane {
namespace test {

//! Runs the event loop (deferred deletions included) until `done` holds or `milliseconds`
//! passed; true when it holds.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 120000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) {
      return false;
    }
    QTest::qWait(10);
  }
  return true;
}

}  // namespace test
}  // namespace zorvane
