#pragma once

#include <QObject>

class QEvent;
class QScrollBar;

namespace zorvane {

//! Event filter for the render widget: a wheel event over it also moves the scroll bar of
//! the viewer rows, as if it had been turned over the bar, and still reaches the widget.
class WheelEventForwarder : public QObject {
  Q_OBJECT

 public:
  explicit WheelEventForwarder(QScrollBar* scrollbar);
  ~WheelEventForwarder() override;

  //! Never consumes the event.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QScrollBar* scrollbar_ = nullptr;
};

}  // namespace zorvane
