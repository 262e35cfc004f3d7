#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;

namespace zorvane {

//! The first second of a run on a button that starts the run and then aborts it: while the
//! hold lasts and the run is going, the panel keeps the button disabled, so that a double click
//! (or a second click soon after the first) cannot start a run and abort it at once.
//!
//! The hold begins at the press of the button while no run is going, not at the click that
//! starts the run: between the two clicks of a double click the window refreshes the panel
//! (the run's start is announced), and a hold that began only after the start would let that
//! refresh turn the button into an enabled abort button. The run's start begins it again, so
//! that it also lasts a second after a start that took long (a large project's save) and
//! covers a start without a press (a call). When the hold ends, `ended` lets the panel refresh
//! its button.
//!
//! GUI thread only.
class RunButtonHold : public QObject {
  Q_OBJECT

 public:
  //! How long the hold lasts, from the press and from the start.
  static constexpr int kHoldMilliseconds = 1000;

  //! `running` tells whether the panel's run is going; `ended` is called when a hold ends.
  RunButtonHold(QAbstractButton* button, std::function<bool()> running, std::function<void()> ended);

  //! Begins the hold again at a run's start (before anything that refreshes the panel).
  void begin_at_start() { begin(); }
  //! A hold lasts.
  bool held() const { return held_; }

 private:
  void begin();

  std::function<bool()> running_;
  std::function<void()> ended_;
  //! The latest hold: an earlier hold's end changes nothing.
  int hold_number_ = 0;
  bool held_ = false;
};

}  // namespace zorvane
