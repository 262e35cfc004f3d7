// The run buttons' two looks.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPushButton>

#include "Interface/Style.h"

namespace zorvane {
namespace {

TEST(Style, SheetsAreLaidOutInFull) {
  // The exact lengths pin the sheets down to their whitespace, so any edit that changes a sheet's
  // length needs a new number here.
  EXPECT_EQ(normal_button_ss.size(), 827);
  EXPECT_EQ(abort_button_ss.size(), 1198);
  EXPECT_TRUE(normal_button_ss.startsWith("\n  QPushButton{\n    background-color: qlineargradient("));
  EXPECT_TRUE(normal_button_ss.endsWith(";\n  }\n  "));
  EXPECT_FALSE(normal_button_ss.contains(":disabled"));
  EXPECT_TRUE(abort_button_ss.contains("\n  }\n\n  QPushButton:disabled{\n"));
}

TEST(Style, SwitchingBackLeavesTheNormalLook) {
  QPushButton button("Run");
  // The foreign sheet and the height of 40 show that switching styles replaces earlier settings:
  // the height has to end at 22.
  button.setStyleSheet("QPushButton { color: blue; }");
  button.setMinimumHeight(40);
  Style::apply_abort_button_style(&button);
  EXPECT_EQ(button.styleSheet(), abort_button_ss);
  Style::apply_normal_button_style(&button);
  EXPECT_EQ(button.styleSheet(), normal_button_ss);
  EXPECT_EQ(button.minimumHeight(), 22);
}

TEST(Style, AbortButtonIsDarkRedAndGreyWhenDisabled) {
  QPushButton button;
  button.resize(120, 30);
  Style::apply_abort_button_style(&button);
  // Grabs the button as painted and reads its middle pixel. The button has no text, so only the
  // background is measured there.
  const auto centre = [&button]() {
    const QImage image = button.grab().toImage();
    return QColor(image.pixel(image.width() / 2, image.height() / 2));
  };
  const QColor enabled = centre();
  EXPECT_GT(enabled.red(), 70);
  EXPECT_LT(enabled.green(), 10);
  EXPECT_LT(enabled.blue(), 10);
  button.setEnabled(false);
  const QColor disabled = centre();
  EXPECT_GT(disabled.red(), 80);
  // Equal red, green and blue mean a pure grey, whatever its brightness above 80.
  EXPECT_EQ(disabled.red(), disabled.green());
  EXPECT_EQ(disabled.green(), disabled.blue());
}

}  // namespace
}  // namespace zorvane
