#include "Interface/PcaMontage.h"

#include <algorithm>

namespace zorvane {

PcaMontage::PcaMontage(QSize tile, int num_images, double range, int num_modes)
    : tile_width_(tile.width()),
      tile_height_(tile.height()),
      num_images_(std::max(1, num_images)),
      range_(range),
      num_modes_(std::max(0, num_modes)),
      margin_x_(tile.width() * 0.2),
      margin_y_(tile.height() * 0.2) {}

qint64 PcaMontage::width() const { return static_cast<qint64>(columns() * tile_width_ + margin_x_); }

qint64 PcaMontage::height() const { return static_cast<qint64>(num_modes_ * tile_height_ + margin_y_); }

double PcaMontage::column_value(int column) const { return (column - num_images_) * (range_ / num_images_); }

QString PcaMontage::column_label(int column) const {
  if (column == num_images_) {
    return "Mean Shape";
  }
  return QString::number(column_value(column), 'g', 3) + " SD";
}

QPoint PcaMontage::tile_position(int row, int column) const {
  return QPoint(static_cast<int>(static_cast<qint64>(margin_x_) + column * tile_width_),
                static_cast<int>(row * tile_height_));
}

QRect PcaMontage::column_label_rect(int column) const {
  const qint64 x = tile_position(0, column).x();
  const qint64 top = num_modes_ * tile_height_;
  return QRect(QPoint(static_cast<int>(x), static_cast<int>(top)),
               QPoint(static_cast<int>(x + tile_width_), static_cast<int>(top + margin_y_)));
}

QPointF PcaMontage::row_label_origin(int row) const { return QPointF(0, static_cast<double>((row + 1) * tile_height_)); }

QRect PcaMontage::row_label_rect() const {
  return QRect(0, 0, static_cast<int>(tile_height_), static_cast<int>(margin_x_));
}

int PcaMontage::font_pixel_size() const { return std::max(1, static_cast<int>(0.75 * margin_y_)); }

QColor PcaMontage::text_color(double red, double green, double blue) {
  const double mean = (red + green + blue) / 3.0;
  return mean <= 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

QString PcaMontage::size_error(QSize tile, qint64 width, qint64 height) {
  if (tile.width() > MAX_TILE_SIDE || tile.height() > MAX_TILE_SIDE || width * height > MAX_PIXELS) {
    return "Image too large: " + QString::number(width) + " x " + QString::number(height);
  }
  return "";
}

}  // namespace zorvane
