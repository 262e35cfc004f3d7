/*
 * Displays a stored pixmap through QLabel, scaled when it is set and again at each resize.
 */
#include "Utils/ImageLabel.h"

#include <QResizeEvent>

namespace zorvane {

ImageLabel::ImageLabel(QWidget* parent) : QLabel(parent) {}

void ImageLabel::setPixmap(const QPixmap& pixmap, const QSize& size) {
  pixmap_ = pixmap;
  if (pixmap.isNull()) {
    // show_scaled ignores a null pixmap, so the old image is cleared here.
    QLabel::setPixmap(pixmap);
    return;
  }
  show_scaled(size);
}

void ImageLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  show_scaled(event->size());
}

void ImageLabel::show_scaled(const QSize& size) {
  if (pixmap_.isNull()) {
    return;
  }
  // A 400x200 pixmap given 100x100 is shown as 100x50.
  QLabel::setPixmap(pixmap_.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace zorvane
