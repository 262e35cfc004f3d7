/*
 * Computes where the tiles and labels of a montage go, which modes it shows and whether it is
 * small enough to compose. The geometry follows from the values fixed at construction, while mode
 * choice, note, text colour and size check are static and need no instance. choose_modes yields
 * both the modes to draw and the numbers out of reach, which beyond_modes_note turns into a
 * sentence.
 */
#include "Interface/PcaMontage.h"

#include <QStringList>

#include <algorithm>

namespace zorvane {

// At least one image per side is enforced because column_value divides by that count.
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

// With N = 2 and R = 3, columns 0 to 4 give -3, -1.5, 0, 1.5 and 3.
double PcaMontage::column_value(int column) const { return (column - num_images_) * (range_ / num_images_); }

QString PcaMontage::column_label(int column) const {
  if (column == num_images_) {
    return "Mean Shape";
  }
  return QString::number(column_value(column), 'g', 3) + " SD";
}

PcaMontage::ModeChoice PcaMontage::choose_modes(const QString& text, int available) {
  const int max = available - 1;
  // The lower bound is applied last, so even with no modes available the result is 0, not -1.
  const auto clamp = [max](int k) { return std::max(std::min(k, max), 0); };
  ModeChoice choice;
  const auto add = [&choice](int k) {
    if (!choice.modes.contains(k)) {
      choice.modes.append(k);
    }
  };
  std::vector<std::pair<int, int>> beyond;
  const auto note_beyond = [&beyond, available](int first, int last) {
    first = std::max(first, available + 1);
    if (available >= 1 && first <= last) {
      beyond.emplace_back(first, last);
    }
  };
  for (const QString& part : text.split(",", Qt::KeepEmptyParts)) {
    if (!part.contains("-")) {
      // Text that is not a number reads as 0 and so selects the first mode.
      const int number = part.toInt();
      add(clamp(number - 1));
      note_beyond(number, number);
      continue;
    }
    // Keeping empty parts guarantees two ends: "-3" reads as 0 to 3 and selects modes 1 to 3.
    const QStringList ends = part.split("-", Qt::KeepEmptyParts);
    const int first = ends[0].toInt();
    const int last = ends[1].toInt();
    // Clamping both ends first bounds the loop by the available modes, however large the numbers
    // typed.
    for (int k = clamp(first - 1); k <= clamp(last - 1); k++) {
      add(k);
    }
    // With 3 modes, "2-6" shows modes 2 and 3 and notes 4 to 6.
    note_beyond(first, last);
  }
  // Once sorted, a range can only join the last one kept: (4, 6) and (7, 7) become (4, 7).
  std::sort(beyond.begin(), beyond.end());
  for (const auto& range : beyond) {
    if (!choice.beyond.empty() && range.first <= choice.beyond.back().second + 1) {
      choice.beyond.back().second = std::max(choice.beyond.back().second, range.second);
    } else {
      choice.beyond.push_back(range);
    }
  }
  return choice;
}

QString PcaMontage::beyond_modes_note(const std::vector<std::pair<int, int>>& beyond, int available) {
  if (beyond.empty() || available < 1) {
    return QString();
  }
  QStringList items;
  for (const auto& [first, last] : beyond) {
    if (last - first >= 2) {
      items << QString("%1 to %2").arg(first).arg(last);
    } else {
      for (int number = first; number <= last; number++) {
        items << QString::number(number);
      }
    }
  }
  // Decided before takeLast shrinks the list; a single item such as "4 to 6" is still plural.
  const bool several = items.size() > 1 || beyond.front().first != beyond.front().second;
  QString named = items.takeLast();
  if (!items.isEmpty()) {
    named = items.join(", ") + " and " + named;
  }
  return QString("The model has %1 mode%2: %3 %4 %5 shown as mode %1")
      .arg(available)
      .arg(available == 1 ? "" : "s")
      .arg(several ? "modes" : "mode")
      .arg(named)
      .arg(several ? "are" : "is");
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
  // Width and height are swapped because the label is drawn in a rotated frame.
  return QRect(0, 0, static_cast<int>(tile_height_), static_cast<int>(margin_x_));
}

int PcaMontage::font_pixel_size() const { return std::max(1, static_cast<int>(0.75 * margin_y_)); }

QColor PcaMontage::text_color(double red, double green, double blue) {
  const double mean = (red + green + blue) / 3.0;
  return mean <= 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

QString PcaMontage::size_error(QSize tile, qint64 width, qint64 height) {
  // The limits are inclusive, and the 64-bit product does not wrap as an int would.
  if (tile.width() > MAX_TILE_SIDE || tile.height() > MAX_TILE_SIDE || width * height > MAX_PIXELS) {
    return "Image too large: " + QString::number(width) + " x " + QString::number(height);
  }
  return "";
}

}  // namespace zorvane
