#include "Optimize/RedrawPacer.h"

#include <algorithm>

namespace zorvane {

namespace {
//! The time the GUI thread keeps free for the user between two draws, however slow they are.
constexpr qint64 free_time = 100;
}  // namespace

RedrawPacer::RedrawPacer(std::function<void()> draw, QObject* parent) : QObject(parent), draw_(std::move(draw)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &RedrawPacer::draw_now);
}

void RedrawPacer::set_interval(int milliseconds) { interval_ = std::max(0, milliseconds); }

qint64 RedrawPacer::spacing() const { return std::max<qint64>(interval_, last_duration_ + free_time); }

void RedrawPacer::request() {
  if (timer_.isActive()) {
    // The held draw shows this change too.
    return;
  }
  const qint64 waited = since_draw_.isValid() ? since_draw_.elapsed() : spacing();
  if (waited >= spacing()) {
    draw_now();
    return;
  }
  timer_.start(static_cast<int>(spacing() - waited));
}

void RedrawPacer::flush() {
  if (timer_.isActive()) {
    draw_now();
  }
}

bool RedrawPacer::pending() const { return timer_.isActive(); }

qint64 RedrawPacer::last_draw_start() const { return since_draw_.isValid() ? since_draw_.msecsSinceReference() : -1; }

void RedrawPacer::draw_now() {
  timer_.stop();
  since_draw_.start();
  draw_();
  last_duration_ = since_draw_.elapsed();
}

}  // namespace zorvane
