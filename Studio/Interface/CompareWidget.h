#pragma once

#include <QWidget>

#include "Analyze/DisplayMode.h"
#include "Model/CompareSettings.h"

class Ui_CompareWidget;

namespace zorvane {

//! The compare popup of the main window's control bar: which kind of mesh to overlay on
//! every shape (or colour by the distance to), and the overlay's opacity.
class CompareWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CompareWidget(QWidget* parent);
  ~CompareWidget() override;

  //! The popup's choices; `compare_enabled_` is left false (the main window's button holds it).
  CompareSettings get_settings();
  //! Shows `settings` (their mesh choice and opacity; `compare_enabled_` is the window's button),
  //! sending no settings_changed: showing the session's settings is no choice of the user.
  void set_settings(const CompareSettings& settings);
  //! Enables or disables the choice of an original, groomed or reconstructed mesh.
  void set_available(DisplayMode mode, bool available);
  void set_mean_shape_available(bool available);
  //! False when no mesh kind can be chosen; otherwise moves the choice off a disabled mesh
  //! kind and answers true.
  bool check_any_available();

 Q_SIGNALS:
  void settings_changed();

 private:
  Ui_CompareWidget* ui_;
};

}  // namespace zorvane
