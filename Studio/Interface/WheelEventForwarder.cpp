#include "Interface/WheelEventForwarder.h"

#include <QEvent>
#include <QScrollBar>

namespace zorvane {

WheelEventForwarder::WheelEventForwarder(QScrollBar* scrollbar) : scrollbar_(scrollbar) {}

WheelEventForwarder::~WheelEventForwarder() { scrollbar_ = nullptr; }

bool WheelEventForwarder::eventFilter(QObject* /*watched*/, QEvent* event) {
  // Shared by every forwarder: a wheel event handed to a scroll bar can come back through
  // another filter, and must not be forwarded a second time.
  static bool recursion_protection = false;
  if (recursion_protection) {
    return false;
  }
  if (scrollbar_ && event->type() == QEvent::Wheel) {
    recursion_protection = true;
    static_cast<QObject*>(scrollbar_)->event(event);
    recursion_protection = false;
  }
  return false;
}

}  // namespace zorvane
