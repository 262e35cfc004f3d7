#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <utility>
#include <vector>

namespace zorvane {

//! Geometry and labels of the principal-mode montage: one row per mode, 2N + 1 columns
//! from -R to +R standard deviations with the mean in the middle, a margin of a fifth of
//! a tile at the left (row labels, reading upwards) and at the bottom (column labels).
//!
//! Sizes are 64-bit: tiles of up to 65535 pixels a side times eleven columns do not fit
//! an int.
class PcaMontage {
 public:
  //! The largest tile side and composed image the export renders; a larger request is
  //! refused rather than allocating gigabytes.
  static constexpr qint64 MAX_TILE_SIDE = 16384;
  static constexpr qint64 MAX_PIXELS = 268435456;

  //! `tile` w x h, N = `num_images` (at least 1), R = `range`, M = `num_modes` rows.
  PcaMontage(QSize tile, int num_images, double range, int num_modes);

  qint64 width() const;
  qint64 height() const;
  int rows() const { return num_modes_; }
  int columns() const { return 2 * num_images_ + 1; }

  //! Position of a column in standard deviations: (c - N) x (R / N).
  double column_value(int column) const;
  //! "Mean Shape" for the middle column, else the position ('g', 3 digits) + " SD".
  QString column_label(int column) const;
  static QString row_label(int mode) { return "Mode " + QString::number(mode + 1); }

  //! Top-left corner of the tile of a row and column.
  QPoint tile_position(int row, int column) const;
  //! Where a column's label is centred: under the last row, as wide as the tile.
  QRect column_label_rect(int column) const;
  //! The row label runs upwards from the row's bottom-left corner through this rectangle
  //! (as long as a tile is high, as wide as the left margin), rotated by -90 degrees.
  QPointF row_label_origin(int row) const;
  QRect row_label_rect() const;
  //! Label font size: three quarters of the bottom margin (at least one pixel).
  int font_pixel_size() const;

  //! White on a dark background (mean of red, green and blue, each 0 .. 1, at most one
  //! half), else black.
  static QColor text_color(double red, double green, double blue);

  //! The modes a text names (numbers counted from 1 and ranges "a-b", separated by commas) as
  //! the montage shows them, of a model of `available` modes: counted from 0, a number below 1
  //! counts as 1 and one beyond the modes as the last one, in the order of first appearance and
  //! without duplicates (a range whose end lies before its start names none).
  struct ModeChoice {
    QVector<int> modes;
    //! The numbers asked for beyond the modes (counted from 1), as ascending ranges that
    //! neither overlap nor touch (first, last).
    std::vector<std::pair<int, int>> beyond;
  };
  static ModeChoice choose_modes(const QString& text, int available);
  //! What the montage says of the numbers asked for beyond the `available` modes, shown as the
  //! last one ("The model has 2 modes: mode 7 is shown as mode 2"); empty when none was (or
  //! there is no mode at all).
  static QString beyond_modes_note(const std::vector<std::pair<int, int>>& beyond, int available);

  //! Empty when an image of `width` x `height` built from tiles of `tile` may be
  //! composed, else "Image too large: " + width + " x " + height.
  static QString size_error(QSize tile, qint64 width, qint64 height);

 private:
  qint64 tile_width_;
  qint64 tile_height_;
  int num_images_;
  double range_;
  int num_modes_;
  double margin_x_;
  double margin_y_;
};

}  // namespace zorvane
