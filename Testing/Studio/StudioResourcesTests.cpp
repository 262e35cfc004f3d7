#include <gtest/gtest.h>

#include <QImage>

namespace zorvane {
namespace {

TEST(StudioResources, ImagesAreCompiledIn) {
  for (const char* name : {"RightArrowWhite.png", "DownArrowWhite.png", "Visible.png", "VisibleOff.png",
                           "VisibleGray.png", "remove.png", "add.png"}) {
    const QImage image(QString(":/Studio/Images/") + name);
    EXPECT_FALSE(image.isNull()) << name;
  }
  // The busy indicator: 19 frames of 126 x 126 one below the other.
  const QImage spinner(":/Studio/Images/spinner.png");
  EXPECT_EQ(spinner.size(), QSize(126, 19 * 126));
}

}  // namespace
}  // namespace zorvane
