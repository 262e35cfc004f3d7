#pragma once

#include <QString>

class QPushButton;

namespace zorvane {

//! The look of a run button at rest (a grey gradient) and while its job runs (dark red,
//! white text; grey while disabled).
extern const QString normal_button_ss;
extern const QString abort_button_ss;

//! Switches run buttons between their two looks. Both operations replace any style sheet
//! the button had; the button must be valid.
class Style {
 public:
  Style() = default;

  //! Minimum height 22 pixels, then `normal_button_ss`.
  static void apply_normal_button_style(QPushButton* button);
  //! Minimum height 22 pixels, then `abort_button_ss`.
  static void apply_abort_button_style(QPushButton* button);
};

}  // namespace zorvane
