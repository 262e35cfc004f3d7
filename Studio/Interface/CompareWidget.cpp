/*
 * Turns the popup's buttons and slider into a CompareSettings value and back. A change of a
 * control goes out as settings_changed, which carries no data, so the state is then read with
 * get_settings; set_settings goes the other way and stays silent. The availability setters only
 * enable or disable buttons, so check_any_available has to run after them to move the choice off a
 * button that was just disabled.
 */
#include "Interface/CompareWidget.h"

#include <QSignalBlocker>

#include <cmath>

#include "ui_CompareWidget.h"

namespace zorvane {

CompareWidget::CompareWidget(QWidget* parent) : QWidget(parent), ui_(new Ui_CompareWidget) {
  ui_->setupUi(this);
  connect(ui_->surface_distance, &QCheckBox::toggled, this, &CompareWidget::settings_changed);
  // A new choice toggles two radio buttons, one off and one on, so settings_changed comes twice
  // for it.
  connect(ui_->original, &QRadioButton::toggled, this, &CompareWidget::settings_changed);
  connect(ui_->groomed, &QRadioButton::toggled, this, &CompareWidget::settings_changed);
  connect(ui_->reconstructed, &QRadioButton::toggled, this, &CompareWidget::settings_changed);
  connect(ui_->mean_shape, &QRadioButton::toggled, this, &CompareWidget::settings_changed);
  connect(ui_->opacity, &QSlider::valueChanged, this, &CompareWidget::settings_changed);
}

CompareWidget::~CompareWidget() { delete ui_; }

CompareSettings CompareWidget::get_settings() {
  CompareSettings settings;
  settings.compare_enabled_ = false;
  settings.surface_distance_mode_ = ui_->surface_distance->isChecked();
  settings.original_checked_ = ui_->original->isChecked();
  settings.groomed_checked_ = ui_->groomed->isChecked();
  settings.reconstructed_checked_ = ui_->reconstructed->isChecked();
  settings.mean_shape_checked_ = ui_->mean_shape->isChecked();
  settings.opacity_ = static_cast<float>(ui_->opacity->value() / 100.0);
  return settings;
}

void CompareWidget::set_settings(const CompareSettings& settings) {
  // Blocks this widget's own signals alone: the buttons and the slider still emit theirs, but the
  // settings_changed they are connected to does not get out.
  const QSignalBlocker blocker(this);
  ui_->surface_distance->setChecked(settings.surface_distance_mode_);
  // Exclusive buttons: checking one unchecks the others; with none chosen the popup keeps its own.
  if (settings.original_checked_) {
    ui_->original->setChecked(true);
  } else if (settings.groomed_checked_) {
    ui_->groomed->setChecked(true);
  } else if (settings.reconstructed_checked_) {
    ui_->reconstructed->setChecked(true);
  } else if (settings.mean_shape_checked_) {
    ui_->mean_shape->setChecked(true);
  }
  // The slider counts in percent, so 0.35 becomes 35. A float product can land just below the
  // whole number, and a plain cast would then lose one percent.
  ui_->opacity->setValue(static_cast<int>(std::lround(settings.opacity_ * 100.0f)));
}

void CompareWidget::set_available(DisplayMode mode, bool available) {
  switch (mode) {
    case DisplayMode::Original:
      ui_->original->setEnabled(available);
      break;
    case DisplayMode::Groomed:
      ui_->groomed->setEnabled(available);
      break;
    case DisplayMode::Reconstructed:
      ui_->reconstructed->setEnabled(available);
      break;
  }
}

void CompareWidget::set_mean_shape_available(bool available) { ui_->mean_shape->setEnabled(available); }

bool CompareWidget::check_any_available() {
  QRadioButton* original = ui_->original;
  QRadioButton* groomed = ui_->groomed;
  QRadioButton* reconstructed = ui_->reconstructed;
  // The mean shape does not count here: with it alone enabled the answer is still false.
  if (!original->isEnabled() && !groomed->isEnabled() && !reconstructed->isEnabled()) {
    return false;
  }
  // One pass round the three kinds, and the first step once more: the choice always ends
  // on an enabled kind when one exists. The mean shape is never moved.
  const auto move_off = [](QRadioButton* from, QRadioButton* to) {
    if (from->isChecked() && !from->isEnabled()) {
      to->setChecked(true);
    }
  };
  move_off(original, groomed);
  move_off(groomed, reconstructed);
  move_off(reconstructed, original);
  // Needed when reconstructed was chosen and only groomed is enabled: the third step moves the
  // choice to original, and this one on to groomed.
  move_off(original, groomed);
  return true;
}

}  // namespace zorvane
