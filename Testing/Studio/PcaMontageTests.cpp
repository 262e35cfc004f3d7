/*
 * Checks the layout arithmetic of a PCA montage, a grid with one row per mode and columns running
 * from minus to plus the range, without drawing it. Label texts, tile positions and totals are
 * compared with values worked out by hand. The totals then go into the size check, which returns
 * an empty string or a message with the full width and height.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QStringList>

#include "Interface/PcaMontage.h"

namespace zorvane {
namespace {

QStringList column_labels(const PcaMontage& montage) {
  QStringList labels;
  for (int c = 0; c < montage.columns(); c++) {
    labels << montage.column_label(c);
  }
  return labels;
}

// The second argument counts the images on each side of the mean, so N gives 2N + 1 columns, range
// / N apart: a range of 2.5 with N = 2 steps by 1.25.
TEST(PcaMontage, LabelsRunFromMinusToPlusTheRange) {
  EXPECT_EQ(column_labels(PcaMontage(QSize(100, 100), 1, 2.0, 1)), QStringList({"-2 SD", "Mean Shape", "2 SD"}));
  EXPECT_EQ(column_labels(PcaMontage(QSize(100, 100), 2, 2.5, 1)),
            QStringList({"-2.5 SD", "-1.25 SD", "Mean Shape", "1.25 SD", "2.5 SD"}));
  EXPECT_EQ(PcaMontage::row_label(0), "Mode 1");
}

// The margin is a fifth of the tile's side in each direction, cut to whole pixels: 1024 / 5 gives
// 204, and a 100 x 50 tile gives 20 across and 10 down.
TEST(PcaMontage, GeometryLeavesAFifthOfATileForTheLabels) {
  const PcaMontage montage(QSize(1024, 1024), 1, 2.0, 2);
  EXPECT_EQ(montage.width(), 3276);  // 3 x 1024 + 204
  EXPECT_EQ(montage.height(), 2252);  // 2 x 1024 + 204
  EXPECT_EQ(montage.tile_position(1, 2), QPoint(204 + 2 * 1024, 1024));
  EXPECT_EQ(montage.column_label_rect(1), QRect(QPoint(204 + 1024, 2048), QPoint(204 + 2048, 2252)));
  EXPECT_EQ(montage.row_label_origin(1), QPointF(0, 2048));
  EXPECT_EQ(montage.row_label_rect(), QRect(0, 0, 1024, 204));
  EXPECT_EQ(montage.font_pixel_size(), 153);

  // No modes: only the margins remain.
  const PcaMontage empty(QSize(100, 50), 1, 2.0, 0);
  EXPECT_EQ(empty.width(), 320);
  EXPECT_EQ(empty.height(), 10);
}

TEST(PcaMontage, TextContrastsWithTheBackground) {
  EXPECT_EQ(PcaMontage::text_color(0.1, 0.2, 0.3), QColor(Qt::white));
  EXPECT_EQ(PcaMontage::text_color(0.5, 0.5, 0.5), QColor(Qt::white));
  EXPECT_EQ(PcaMontage::text_color(1.0, 0.9, 0.2), QColor(Qt::black));
}

TEST(PcaMontage, RefusesImagesThatWouldNotFitMemory) {
  struct Case {
    QSize tile;
    int images;
    int modes;
    QString error;
  };
  // The 16385 x 10 tile is refused for its side alone, as 52432 x 12 is only about 629,000 pixels.
  // 16384 x 16384 is exactly 2^28 pixels and still passes.
  const Case cases[] = {
      {QSize(1024, 1024), 1, 2, ""},
      {QSize(16384, 16384), 0, 0, ""},  // one tile at the side limit (screenshot)
      {QSize(16385, 10), 1, 1, "Image too large: 52432 x 12"},
      // 2N + 1 = 11 columns of 65535 pixels: far beyond an int's range of pixels.
      {QSize(65535, 65535), 5, 3, "Image too large: 733992 x 209712"},
      // Tiles within the side limit, the whole image above 2^28 pixels.
      {QSize(8000, 8000), 2, 2, "Image too large: 41600 x 17600"},
  };
  for (const auto& c : cases) {
    // With no modes there is no montage to measure, so the tile itself is taken as the whole
    // image.
    if (c.modes == 0) {
      EXPECT_EQ(PcaMontage::size_error(c.tile, c.tile.width(), c.tile.height()), c.error);
      continue;
    }
    const PcaMontage montage(c.tile, c.images, 2.0, c.modes);
    EXPECT_EQ(PcaMontage::size_error(c.tile, montage.width(), montage.height()), c.error) << c.tile.width();
  }
  EXPECT_EQ(PcaMontage::size_error(QSize(20000, 20000), 20000, 20000), "Image too large: 20000 x 20000");
}

}  // namespace
}  // namespace zorvane
