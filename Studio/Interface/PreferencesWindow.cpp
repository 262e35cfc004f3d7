/*
 * Moves settings between the store and the dialog's controls along two routes. The slots named
 * on_..., which setupUi connects by object name, write one setting each as its control changes,
 * even during a load; save_to_preferences writes the others in one go and ends with update_view.
 * set_values_from_preferences runs the other way, from store to controls, and holds the
 * whole-dialog save back until the load is over. restore_defaults resets the store and then loads
 * from it.
 */
#include "Interface/PreferencesWindow.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QThread>

#include "Common/Logging.h"
#include "Model/ParticleColors.h"
#include "Model/Preferences.h"
#include "Utils/StudioDialogs.h"
#include "Visualization/ColorMap.h"
#include "ui_PreferencesWindow.h"

namespace zorvane {

PreferencesWindow::PreferencesWindow(QWidget*, Preferences& prefs)
    : QDialog(nullptr), preferences_(prefs), ui_(std::make_unique<Ui_PreferencesWindow>()) {
  ui_->setupUi(this);

  const int ideal_threads = QThread::idealThreadCount();
  // Set before the first load, so that a larger stored count is clamped for display: 16 stored on
  // 8 processors shows 8.
  ui_->num_threads->setMaximum(ideal_threads);
  ui_->num_threads_max_label->setText(QString::number(ideal_threads));

  connect(ui_->button_box->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          &PreferencesWindow::restore_defaults);

  ui_->log_location->setText(QString::fromStdString(Logging::Instance().get_log_filename()));

  ui_->color_map->clear();
  // The settings hold a colour map as its row number, so the rows must keep the order of
  // ColorMaps().
  for (const ColorMap& map : ColorMaps()) {
    ui_->color_map->addItem(map.name);
  }

  ui_->particle_colors->clear();
  // The rows follow the order in which the enum declares its keys, and the row is what gets
  // stored. Row and enum value agree only while the values count up from 0.
  const QMetaEnum particle_colors = QMetaEnum::fromType<ParticleColors::ParticleColorsType>();
  for (int i = 0; i < particle_colors.keyCount(); i++) {
    ui_->particle_colors->addItem(particle_colors.key(i));
  }

  set_values_from_preferences();

  // These connections come after the lists are filled and the first load is done. The first
  // addItem moves an empty combo box from row -1 to row 0; connected earlier, that would write the
  // whole dialog, with controls not loaded yet, over the stored settings.
  connect(ui_->orientation_marker_type, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &PreferencesWindow::save_to_preferences);
  connect(ui_->orientation_marker_corner, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &PreferencesWindow::save_to_preferences);
  connect(ui_->geodesic_cache_multiplier, &QSlider::valueChanged, this, &PreferencesWindow::save_to_preferences);
  connect(ui_->color_map, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &PreferencesWindow::save_to_preferences);
  connect(ui_->particle_colors, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &PreferencesWindow::save_to_preferences);
  connect(ui_->discrete_color_mode, &QCheckBox::toggled, this, &PreferencesWindow::save_to_preferences);
  connect(ui_->reverse_color_map, &QCheckBox::toggled, this, &PreferencesWindow::save_to_preferences);
  connect(ui_->auto_update_checkbox, &QCheckBox::toggled, this, &PreferencesWindow::save_to_preferences);
}

// Defined here, where Ui_PreferencesWindow is a complete type, because unique_ptr needs the full
// type to delete it.
PreferencesWindow::~PreferencesWindow() = default;

// A control changed here runs its own slot at once, while save_to_preferences only sets
// save_held_. Without that hold, restoring the defaults could lose some of them: a changed colour
// map would save the auto-update box, still in its old state, before the default for it is read
// further down.
void PreferencesWindow::set_values_from_preferences() {
  loading_ = true;
  save_held_ = false;
  ui_->mesh_cache_enabled->setChecked(preferences_.get_cache_enabled());
  ui_->mesh_cache_memory->setValue(preferences_.get_memory_cache_percent());
  ui_->color_scheme->setCurrentIndex(preferences_.get_color_scheme());
  ui_->color_map->setCurrentIndex(preferences_.get_color_map());
  ui_->particle_colors->setCurrentIndex(preferences_.get_particle_colors());
  ui_->reverse_color_map->setChecked(preferences_.get_reverse_color_map());
  ui_->discrete_color_mode->setChecked(preferences_.get_discrete_color_mode());
  ui_->num_threads->setValue(preferences_.get_num_threads());
  ui_->parallel_enabled->setChecked(preferences_.get_parallel_enabled());
  ui_->pca_range->setValue(preferences_.get_pca_range());
  ui_->pca_steps->setValue(preferences_.get_pca_steps());
  ui_->orientation_marker_type->setCurrentIndex(preferences_.get_orientation_marker_type());
  ui_->orientation_marker_corner->setCurrentIndex(preferences_.get_orientation_marker_corner());
  ui_->groom_file_template->setText(preferences_.get_groom_file_template());
  ui_->optimize_file_template->setText(preferences_.get_optimize_file_template());
  ui_->geodesic_cache_multiplier->setValue(preferences_.get_geodesic_cache_multiplier());
  ui_->auto_update_checkbox->setChecked(preferences_.get_auto_update_check());
  ui_->telemetry_enabled->setChecked(preferences_.get_telemetry_enabled());
  // Must be cleared before the held save below, which would otherwise only mark itself as held
  // again.
  loading_ = false;
  update_labels();
  // A control saved by the whole-dialog save changed during the load: save once, now that
  // every control shows what the store holds (or the nearest value it can show).
  if (save_held_) {
    save_held_ = false;
    save_to_preferences();
  }
}

void PreferencesWindow::update_labels() {
  ui_->threads_current_value->setText(QString::number(ui_->num_threads->value()));
  ui_->memory_current_value->setText(QString::number(ui_->mesh_cache_memory->value()) + "%");
  ui_->geodesic_cache_multiplier_current_value->setText(QString::number(ui_->geodesic_cache_multiplier->value()));
}

// Runs for switching on and switching off alike, so clear_cache goes out both ways. The disabled
// controls keep their values, and the settings behind them stay as stored.
void PreferencesWindow::on_mesh_cache_enabled_stateChanged(int) {
  const bool enabled = ui_->mesh_cache_enabled->isChecked();
  preferences_.set_cache_enabled(enabled);
  ui_->mesh_cache_memory->setEnabled(enabled);
  ui_->parallel_enabled->setEnabled(enabled);
  ui_->num_threads->setEnabled(enabled);
  Q_EMIT clear_cache();
}

void PreferencesWindow::on_mesh_cache_memory_valueChanged(int value) {
  preferences_.set_memory_cache_percent(value);
  update_labels();
}

void PreferencesWindow::on_color_scheme_currentIndexChanged(int index) {
  preferences_.set_color_scheme(index);
  Q_EMIT update_view();
}

void PreferencesWindow::on_pca_range_valueChanged(double value) {
  preferences_.set_pca_range(static_cast<float>(value));
  Q_EMIT slider_update();
}

void PreferencesWindow::on_pca_steps_valueChanged(int value) {
  preferences_.set_pca_steps(value);
  Q_EMIT slider_update();
}

void PreferencesWindow::on_parallel_enabled_toggled(bool b) {
  preferences_.set_parallel_enabled(b);
  ui_->num_threads->setEnabled(b);
}

void PreferencesWindow::on_num_threads_valueChanged(int i) {
  preferences_.set_num_threads(i);
  update_labels();
}

// Saves first, then lets the base class end the dialog with the accepted result.
void PreferencesWindow::accept() {
  save_to_preferences();
  QDialog::accept();
}

// The store has to be reset before the load, which reads from it. Template text that was typed but
// not saved yet is overwritten.
void PreferencesWindow::restore_defaults() {
  preferences_.restore_defaults();
  set_values_from_preferences();
}

// A refused template does not stop the save: that one setting keeps its stored value and the
// others are still written.
void PreferencesWindow::save_to_preferences() {
  if (loading_) {
    save_held_ = true;
    return;
  }
  // The row is cast straight to the enum, so the rows of both marker lists must stand in the order
  // of the enum values.
  preferences_.set_orientation_marker_type(
      static_cast<Preferences::OrientationMarkerType>(ui_->orientation_marker_type->currentIndex()));
  preferences_.set_orientation_marker_corner(
      static_cast<Preferences::OrientationMarkerCorner>(ui_->orientation_marker_corner->currentIndex()));
  if (accept_template(ui_->groom_file_template, "Groom Output", preferences_.get_groom_file_template())) {
    preferences_.set_groom_file_template(ui_->groom_file_template->text());
  }
  if (accept_template(ui_->optimize_file_template, "Optimize Output", preferences_.get_optimize_file_template())) {
    preferences_.set_optimize_file_template(ui_->optimize_file_template->text());
  }
  preferences_.set_geodesic_cache_multiplier(ui_->geodesic_cache_multiplier->value());
  preferences_.set_color_map(ui_->color_map->currentIndex());
  preferences_.set_particle_colors(ui_->particle_colors->currentIndex());
  preferences_.set_discrete_color_mode(ui_->discrete_color_mode->isChecked());
  preferences_.set_reverse_color_map(ui_->reverse_color_map->isChecked());
  preferences_.set_auto_update_check(ui_->auto_update_checkbox->isChecked());
  // No change signal is connected for this box or for the two template fields, so an edit there
  // waits for the next save of the whole dialog.
  preferences_.set_telemetry_enabled(ui_->telemetry_enabled->isChecked());
  update_labels();
  Q_EMIT update_view();
}

bool PreferencesWindow::accept_template(QLineEdit* field, const QString& label, const QString& stored) {
  // Copied before setText replaces the field's content, because the message quotes what was typed.
  const QString typed = field->text();
  if (Preferences::is_project_folder_name(typed)) {
    return true;
  }
  // The field goes back to what is stored, so the next save does not refuse it again.
  field->setText(stored);
  StudioDialogs::instance().warning(
      "Preferences", "\"" + typed + "\" cannot be the " + label +
                         ": output files must stay inside the project folder (no \"..\", not absolute). The " + label +
                         " stays \"" + stored + "\".");
  return false;
}

// Closing the window is not a cancel: the edits are saved before the base class handles the event.
void PreferencesWindow::closeEvent(QCloseEvent* event) {
  save_to_preferences();
  QDialog::closeEvent(event);
}

}  // namespace zorvane
