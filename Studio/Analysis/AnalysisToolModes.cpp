// The analysis panel's modes and state: choosing a mode by name, the group analysis
// type, the principal-mode slider's step, the active flag and the group membership of a
// sample.

#include <QComboBox>
#include <QSlider>

#include "Analysis/AnalysisTool.h"
#include "Analysis/AnalysisToolState.h"
#include "Analyze/Shape.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "ui_AnalysisTool.h"

namespace zorvane {

namespace {

//! The steps of the slider's range when the stored number cannot divide it.
constexpr int kDefaultPcaSteps = 20;

}  // namespace

void AnalysisTool::set_analysis_mode(std::string mode) {
  QWidget* tab = nullptr;
  if (mode == MODE_ALL_SAMPLES_C || mode == MODE_SINGLE_SAMPLE_C) {
    // Radio buttons of one parent are exclusive: checking one unchecks the other.
    if (mode == MODE_ALL_SAMPLES_C) {
      ui_->allSamplesRadio->setChecked(true);
    } else {
      ui_->singleSamplesRadio->setChecked(true);
    }
    tab = ui_->samples_tab;
  } else if (mode == MODE_MEAN_C) {
    tab = ui_->mean_tab;
  } else if (mode == MODE_PCA_C) {
    tab = ui_->pca_tab;
  } else if (mode == MODE_REGRESSION_C) {
    tab = ui_->regression_tab;
  } else if (mode == "mca") {
    tab = ui_->pca_tab;
    ui_->vanillaPCAButton->setChecked(true);
    ui_->mcaLevelWithinButton->setChecked(false);
    ui_->mcaLevelBetweenButton->setChecked(false);
  }
  // The regression tab is not in the tab widget: the current tab stays.
  if (tab && ui_->tabWidget->indexOf(tab) >= 0) {
    ui_->tabWidget->setCurrentWidget(tab);
  }
}

int AnalysisTool::get_group_analysis_type() {
  return groups_on() ? ui_->group_analysis_combo->currentIndex() : 0;
}

void AnalysisTool::update_slider() {
  int steps = preferences_.get_pca_steps();
  if (steps < 1) {
    // The preferences dialog keeps 3 to 40 steps; a stored value below 1 divides nothing.
    steps = kDefaultPcaSteps;
  }
  QSlider* slider = ui_->pcaSlider;
  slider->setSingleStep((slider->maximum() - slider->minimum()) / steps);
  // The slider's value in standard deviations follows the preferences' range.
  if (session_) {
    session_->set_pca_view(widget_pca_mode(), widget_pca_value());
  }
}

void AnalysisTool::set_active(bool active) {
  if (active) {
    ui_->network_feature->clear();
    if (session_) {
      for (const auto& name : session_->get_project()->get_feature_names()) {
        ui_->network_feature->addItem(QString::fromStdString(name));
      }
    }
  }
  state_->active = active;
  // The session stops the animation when another tool is chosen; the box and timer follow it.
  follow_animation();
  update_interface();
}

bool AnalysisTool::get_active() { return state_->active; }

bool AnalysisTool::is_group_active(int shape_index) {
  if (!groups_active()) {
    return true;
  }
  if (!session_) {
    return false;
  }
  const auto shapes = session_->get_shapes();
  if (shape_index < 0 || shape_index >= static_cast<int>(shapes.size())) {
    return false;
  }
  const GroupSelection groups = session_->get_group_selection();
  const auto subject = shapes[static_cast<size_t>(shape_index)]->get_subject();
  const std::string value = subject ? subject->get_group_value(groups.column) : "";
  if (group_button() == AnalysisGroupButton::first_group) {
    return value == groups.first;
  }
  if (group_button() == AnalysisGroupButton::second_group) {
    return value == groups.second;
  }
  return true;
}

}  // namespace zorvane
