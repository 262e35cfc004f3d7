/*
 * Paints the slider's tick marks by hand and then lets QSlider draw the groove and handle over
 * them. The tick positions use the handle width that the style reports, so they follow a change of
 * that width in the style sheet.
 */
#include "Interface/CustomSlider.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <cmath>

CustomSlider::CustomSlider(QWidget* parent) : QSlider(parent) {
  setStyleSheet(
      "QSlider { min-height: 24px; }"
      "QSlider::groove:horizontal { border: 1px solid #262626; height: 3px;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #B1B1B1, stop:1 #c4c4c4);"
      " margin: 0 5px; }"
      "QSlider::handle:horizontal {"
      " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #b4b4b4, stop:1 #8f8f8f);"
      " border: 1px solid #5c5c5c; width: 12px; margin: -8px -6px; border-radius: 3px; }");
}

void CustomSlider::paintEvent(QPaintEvent* event) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  const int handle_width = handle.width();

  // An interval of 0 means that none was set; the page step then spaces the ticks.
  const int step = tickInterval() != 0 ? tickInterval() : pageStep();
  const TickPosition position = tickPosition();
  // A step of 0 or less would never reach the maximum.
  if (position != NoTicks && step > 0) {
    // The painter's scope ends before the base class paints, since a widget takes one active
    // painter at a time.
    QPainter painter(this);
    painter.setPen(QColor("#a5a294"));
    const int width = this->width();
    const int height = this->height();
    const bool above = position == TicksAbove || position == TicksBothSides;
    const bool below = position == TicksBelow || position == TicksBothSides;
    const int range = maximum() - minimum();
    // The wide type lets value step past a maximum near the int limit without overflowing, so the
    // loop ends.
    for (long long value = minimum(); value <= maximum(); value += step) {
      // With an empty range the single tick sits at the centre.
      const double ratio = range == 0 ? 0.5 : static_cast<double>(value - minimum()) / range;
      // The handle's centre stays half a handle width away from both ends: with a width of 112, a
      // handle of 12 and a ratio of 0.5, x is 50 + 6 - 1 = 55.
      const int x = static_cast<int>(std::round((width - handle_width) * ratio + handle_width / 2.0)) - 1;
      if (above) {
        painter.drawLine(x, 0, x, 4);
      }
      if (below) {
        painter.drawLine(x, height - 1, x, height - 5);
      }
    }
  }
  QSlider::paintEvent(event);
}
