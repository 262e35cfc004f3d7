/*
 * Times the hold with one single-shot timer per beginning, of which only the latest may end it.
 */
#include "Utils/RunButtonHold.h"

#include <QAbstractButton>
#include <QTimer>

#include <utility>

namespace zorvane {

RunButtonHold::RunButtonHold(QAbstractButton* button, std::function<bool()> running, std::function<void()> ended)
    : QObject(button), running_(std::move(running)), ended_(std::move(ended)) {
  // A press on the abort button begins nothing: its click aborts.
  connect(button, &QAbstractButton::pressed, this, [this] {
    if (!running_()) {
      begin();
    }
  });
}

void RunButtonHold::begin() {
  // Begun at 0 ms and again at 300 ms, the first timer finds number 2 instead of 1 and does
  // nothing; the hold ends at 1300 ms.
  const int number = ++hold_number_;
  held_ = true;
  QTimer::singleShot(kHoldMilliseconds, Qt::PreciseTimer, this, [this, number] {
    if (number == hold_number_) {
      held_ = false;
      ended_();
    }
  });
}

}  // namespace zorvane
