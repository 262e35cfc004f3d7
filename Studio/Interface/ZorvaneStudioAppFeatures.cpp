// The feature row (colouring by a feature map and its colour range) and the image row
// (an image volume shown as slices) of the main window.
#include <algorithm>

#include "Common/Axis.h"
#include "Data/DataTool.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

namespace {

const char* const kNone = "-none-";

}  // namespace

std::string ZorvaneStudioApp::get_feature_map() {
  const std::string feature_map = session_->parameters().get("feature_map", "");
  const std::vector<std::string> names = session_->get_project()->get_feature_names();
  if (std::find(names.begin(), names.end(), feature_map) == names.end()) {
    return "";
  }
  return feature_map;
}

void ZorvaneStudioApp::set_feature_map(std::string name) {
  if (name == get_feature_map()) {
    return;
  }
  // The tiles' surfaces are built again with the feature's values (the feature kind).
  session_->set_feature_map(name);
}

void ZorvaneStudioApp::update_feature_map_selection(int index) {
  set_feature_map(ui_->features->itemText(index).toStdString());
}

bool ZorvaneStudioApp::get_feature_uniform_scale() {
  return session_->parameters().get("feature_uniform_scale", true);
}

void ZorvaneStudioApp::set_feature_uniform_scale(bool uniform) {
  if (session_->is_loading()) {
    return;
  }
  session_->parameters().set("feature_uniform_scale", uniform);
  WindowRefreshes refreshes = WindowRefreshes::refill();
  refreshes.view_mode = true;
  apply_refreshes(refreshes);
}

void ZorvaneStudioApp::update_feature_map_scale() {
  const bool automatic = ui_->feature_auto_scale->isChecked();
  ui_->feature_min->setEnabled(!automatic);
  ui_->feature_max->setEnabled(!automatic);
  if (automatic) {
    return;
  }
  // A first manual range starts from the range of the data shown; the spin boxes pass it
  // on to the session.
  if (session_->get_feature_range_min() == 0.0 && session_->get_feature_range_max() == 0.0 &&
      visualizer_->get_feature_range_valid()) {
    const double* range = visualizer_->get_feature_raw_range();
    const double min = range[0];
    const double max = range[1];
    ui_->feature_min->setValue(min);
    ui_->feature_max->setValue(max);
  }
}

void ZorvaneStudioApp::image_combo_changed(int index) {
  session_->set_image_name(ui_->image_combo_->itemText(index).toStdString());
}

void ZorvaneStudioApp::update_table() {
  data_tool_->update_table(true);
  const std::shared_ptr<Project> project = session_->get_project();

  QStringList features{kNone};
  for (const auto& name : project->get_feature_names()) {
    features << QString::fromStdString(name);
  }
  if (features != current_feature_list_) {
    // Refilling the list is no choice of the user: the stored feature map stays.
    const QSignalBlocker blocker(ui_->features);
    const QString shown = ui_->features->currentText();
    ui_->features->clear();
    ui_->features->addItems(features);
    const int index = ui_->features->findText(shown);
    if (index >= 0) {
      ui_->features->setCurrentIndex(index);
    }
    current_feature_list_ = features;
  }

  ui_->feature_uniform_scale->setChecked(get_feature_uniform_scale());

  QStringList images{kNone};
  for (const auto& name : project->get_image_names()) {
    images << QString::fromStdString(name).remove("feature_");
  }
  if (images != current_image_list_) {
    // As above: the stored image name stays while the list is refilled.
    const QSignalBlocker blocker(ui_->image_combo_);
    ui_->image_combo_->clear();
    ui_->image_combo_->addItems(images);
    current_image_list_ = images;
  }
  const int image_index = ui_->image_combo_->findText(QString::fromStdString(session_->get_image_name()));
  if (image_index >= 0) {
    ui_->image_combo_->setCurrentIndex(image_index);
  }
  ui_->image_widget->setVisible(!project->get_image_names().empty());

  const int axis_index = ui_->image_axis_->findText(QString::fromStdString(axisToString(session_->get_image_axis())));
  if (axis_index >= 0) {
    ui_->image_axis_->setCurrentIndex(axis_index);
  }
  ui_->image_3d_mode_->setChecked(session_->get_image_3d_mode());
  ui_->image_share_window_and_level_->setChecked(session_->get_image_share_window_and_level());
  ui_->image_sync_slices->setChecked(session_->get_image_sync_slice());
}

}  // namespace zorvane
