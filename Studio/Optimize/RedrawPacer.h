#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace zorvane {

//! Paces the redraws that follow a stream of changes, such as the particles of a running
//! optimization arriving every 100 ms. The first change after a quiet spell is drawn at
//! once; a change that comes sooner is held, and one draw at the end of the wait shows the
//! newest of the changes held meanwhile. A change is never dropped: the last one is always
//! drawn, at most one wait after it arrived.
//!
//! Draws start at least the interval apart (400 ms unless set), and a slow draw is followed
//! by at least 100 ms in which the GUI thread is free for the user's input.
//!
//! Lives on the GUI thread; the draw runs there, from `request` or from the pacer's timer.
class RedrawPacer : public QObject {
  Q_OBJECT

 public:
  //! `draw` shows the current state; it is called with no draw pending.
  explicit RedrawPacer(std::function<void()> draw, QObject* parent = nullptr);

  //! The shortest time between the starts of two draws.
  void set_interval(int milliseconds);
  int interval() const { return interval_; }

  //! A change: drawn now when the wait since the last draw is over, else once at its end.
  void request();
  //! Draws a held change now rather than at the end of the wait.
  void flush();

  //! A change waits for its draw.
  bool pending() const;
  //! Milliseconds the last draw took (-1 before the first).
  qint64 last_draw_duration() const { return last_duration_; }
  //! When the last draw started, on QElapsedTimer's clock (-1 before the first).
  qint64 last_draw_start() const;

 private:
  //! Milliseconds from the start of the last draw before the next may start.
  qint64 spacing() const;
  void draw_now();

  std::function<void()> draw_;
  QTimer timer_;
  QElapsedTimer since_draw_;
  qint64 last_duration_ = -1;
  int interval_ = 400;
};

}  // namespace zorvane
