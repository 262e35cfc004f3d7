// The analysis panel's group comparison: group sets and values, the group means and the
// slider between them, difference vectors, the group statistics (p-values, network
// analysis, LDA) and the median sample.

#include <QCoreApplication>
#include <QSignalBlocker>

#include <algorithm>

#include "Analysis/AnalysisTool.h"
#include "Analysis/AnalysisToolState.h"
#include "Analysis/ChartWidget.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Common/Logging.h"
#include "Job/GroupPvalueJob.h"
#include "Job/NetworkAnalysisJob.h"
#include "Job/StatsGroupLDAJob.h"
#include "Model/Session.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "ui_AnalysisTool.h"

namespace zorvane {

// Keeps the group widgets in step with the session's group selection and drives which group mean,
// difference or statistic is shown. A choice in a box or button is written to the session first;
// the widgets are then set from that state and the view is asked to update. The p-value, network
// and LDA runs share one pattern: a job kept in the panel's state is handed to run_python, and its
// results are read back from that job later. The LDA run reuses a job that already exists, with
// two flags that prevent a second start.
bool AnalysisTool::groups_on() { return groups_active(); }

// The lists are rebuilt only when the names or values differ from the copies kept in the state,
// while the current entries are set again on every call with a session. Each blocker lasts for its
// own scope, so the boxes signal normally again afterwards.
void AnalysisTool::update_group_boxes() {
  if (!session_) {
    return;
  }
  // The boxes show the session's selection: filling them is no choice of the user.
  const auto names = session_->get_project()->get_group_names();
  ui_->group_widget->setEnabled(!names.empty());
  const GroupSelection selection = session_->get_group_selection();
  {
    const QSignalBlocker blocker(ui_->group_box);
    if (names != state_->current_group_names) {
      ui_->group_box->clear();
      ui_->group_box->addItem("-None-");
      for (const auto& name : names) {
        ui_->group_box->addItem(QString::fromStdString(name));
      }
      state_->current_group_names = names;
    }
    // findText gives -1 for a column the box does not hold; the max below turns that into 0, the
    // "-None-" entry.
    const int index = selection.active() ? ui_->group_box->findText(QString::fromStdString(selection.column)) : 0;
    ui_->group_box->setCurrentIndex(std::max(index, 0));
  }
  // Without an active selection the list is empty, so boxes that held values before are emptied.
  const std::vector<std::string> values =
      selection.active() ? session_->get_project()->get_group_values(selection.column) : std::vector<std::string>();
  {
    const QSignalBlocker left_blocker(ui_->group_left);
    const QSignalBlocker right_blocker(ui_->group_right);
    if (values != state_->current_group_values) {
      ui_->group_left->clear();
      ui_->group_right->clear();
      for (const auto& value : values) {
        ui_->group_left->addItem(QString::fromStdString(value));
        ui_->group_right->addItem(QString::fromStdString(value));
      }
      state_->current_group_values = values;
    }
    // These boxes have no "-None-" entry: a value that is not found gives -1, which leaves the box
    // without a current item.
    ui_->group_left->setCurrentIndex(ui_->group_left->findText(QString::fromStdString(selection.first)));
    ui_->group_right->setCurrentIndex(ui_->group_right->findText(QString::fromStdString(selection.second)));
  }
  const bool on = selection.active();
  for (QWidget* widget : std::initializer_list<QWidget*>{
           ui_->group1_button, ui_->group2_button, ui_->difference_button, ui_->group_slider, ui_->group_left,
           ui_->group_right, ui_->group_animate_checkbox, ui_->group_analysis_combo}) {
    widget->setEnabled(on);
  }
}

// The session has to take the column before update_group_boxes runs, because that call sets the
// boxes from the session's selection and would otherwise put the old set back.
void AnalysisTool::update_group_values() {
  // The user chose a group set: the session takes it with its first two values.
  if (session_) {
    const QString text = ui_->group_box->currentText();
    // Entry 0 is "-None-" and an empty box has index -1, so a column name is passed from index 1
    // up.
    session_->set_group_set(ui_->group_box->currentIndex() > 0 ? text.toStdString() : std::string());
  }
  update_group_boxes();
  group_analysis_combo_changed();
  if (!groups_on()) {
    ui_->group_p_values_checkbox->setChecked(false);
  }
  state_->invalidate_group_statistics();
  request_view();
}

void AnalysisTool::group_changed() {
  // The user chose another left or right group.
  if (session_) {
    // Both values are sent as a pair, whichever of the two boxes changed.
    session_->set_group_values(ui_->group_left->currentText().toStdString(),
                               ui_->group_right->currentText().toStdString());
  }
  state_->invalidate_group_statistics();
}

// ---- which mean is shown --------------------------------------------------------------

void AnalysisTool::on_mean_button_clicked() {
  // The difference target and the view it shows are one announcement.
  const Session::ChangeBatch batch(session_.data());
  // The button goes to the session before update_difference_particles, which asks the session
  // whether the group difference is shown and what its target is.
  choose_group_button(AnalysisGroupButton::mean);
  ui_->group_animate_checkbox->setChecked(false);
  update_difference_particles();
  Q_EMIT update_view();
}

void AnalysisTool::on_group1_button_clicked() {
  // The difference target and the view it shows are one announcement.
  const Session::ChangeBatch batch(session_.data());
  // The slider's low end belongs to the first group: at ratio 0 get_mean_shape uses the left mean
  // alone.
  ui_->group_slider->setValue(ui_->group_slider->minimum());
  choose_group_button(AnalysisGroupButton::first_group);
  // An animation left running would move the slider off this end at its next tick.
  ui_->group_animate_checkbox->setChecked(false);
  ui_->group_p_values_checkbox->setChecked(false);
  update_difference_particles();
  Q_EMIT update_view();
}

void AnalysisTool::on_group2_button_clicked() {
  // The difference target and the view it shows are one announcement.
  const Session::ChangeBatch batch(session_.data());
  // The high end belongs to the second group, since value equal to maximum gives a ratio of 1.
  ui_->group_slider->setValue(ui_->group_slider->maximum());
  choose_group_button(AnalysisGroupButton::second_group);
  ui_->group_animate_checkbox->setChecked(false);
  ui_->group_p_values_checkbox->setChecked(false);
  update_difference_particles();
  Q_EMIT update_view();
}

void AnalysisTool::on_difference_button_clicked() {
  // The difference target and the view it shows are one announcement.
  const Session::ChangeBatch batch(session_.data());
  ui_->group_slider->setValue(ui_->group_slider->minimum());
  choose_group_button(AnalysisGroupButton::difference);
  ui_->group_p_values_checkbox->setChecked(false);
  ui_->group_animate_checkbox->setChecked(false);
  update_difference_particles();
  Q_EMIT update_view();
}

void AnalysisTool::handle_group_animate_state_changed() {
  if (ui_->group_animate_checkbox->isChecked()) {
    // The interval is in milliseconds, so the slider takes at most about 100 steps a second.
    state_->group_animate_timer.setInterval(10);
    state_->group_animate_timer.start();
  } else {
    state_->group_animate_timer.stop();
  }
}

// One tick moves the slider by a single step and turns round at either end. With a range of 0 to
// 20 and a step of 1, going up from 19 gives 20 and flips the direction, so the next tick gives
// 19.
void AnalysisTool::handle_group_timer() {
  QSlider* slider = ui_->group_slider;
  int value = slider->value();
  value += state_->group_animate_direction ? slider->singleStep() : -slider->singleStep();
  // This also covers a start at an end while heading outwards: at 0 going down the value becomes
  // -1, the direction flips, setValue clamps to 0 and the next tick moves to 1.
  if (value >= slider->maximum() || value <= slider->minimum()) {
    state_->group_animate_direction = !state_->group_animate_direction;
  }
  slider->setValue(value);
}

// This is the ratio stored in the session, which get_mean_shape blends with; widget_group_ratio
// computes one from the slider itself.
double AnalysisTool::get_group_ratio() { return session_ ? session_->get_analysis_group_ratio() : 0.0; }

// Value over maximum, so a slider at 5 of 20 gives 0.25. The low end gives 0 only if the slider's
// minimum is 0, and a maximum of 0 is answered with 0 instead of a division by zero.
double AnalysisTool::widget_group_ratio() const {
  const double maximum = ui_->group_slider->maximum();
  return maximum == 0.0 ? 0.0 : static_cast<double>(ui_->group_slider->value()) / maximum;
}

bool AnalysisTool::get_group_difference_mode() { return group_button() == AnalysisGroupButton::difference; }

AnalysisGroupButton AnalysisTool::group_button() {
  return session_ ? session_->get_analysis_group_button() : AnalysisGroupButton::mean;
}

void AnalysisTool::choose_group_button(AnalysisGroupButton button) {
  if (session_) {
    session_->set_analysis_group_button(button);
  }
  show_group_button(button);
}

// For AnalysisGroupButton::none every comparison is false, so all four buttons are told to
// uncheck; the p-value view uses this.
void AnalysisTool::show_group_button(AnalysisGroupButton button) {
  ui_->mean_button->setChecked(button == AnalysisGroupButton::mean);
  ui_->group1_button->setChecked(button == AnalysisGroupButton::first_group);
  ui_->group2_button->setChecked(button == AnalysisGroupButton::second_group);
  ui_->difference_button->setChecked(button == AnalysisGroupButton::difference);
}

// Difference vectors have two independent sources, the group difference and the difference-to-mean
// box; either one turns them on. While they are on, get_display_feature_map puts the surface
// difference ahead of every other field.
void AnalysisTool::update_difference_particles() {
  if (!session_ || session_->get_num_shapes() == 0) {
    return;
  }
  // The group difference belongs to the group means' view: the other views draw their own
  // shapes, without it (and in the colours chosen for them).
  session_->set_show_difference_vectors(session_->shows_group_difference() ||
                                        ui_->show_difference_to_mean->isChecked());
  session_->set_difference_particles(session_->difference_target());
}

void AnalysisTool::show_difference_to_mean_clicked() {
  // The difference target and the view it shows are one announcement.
  const Session::ChangeBatch batch(session_.data());
  update_difference_particles();
  Q_EMIT update_view();
}

void AnalysisTool::group_analysis_combo_changed() {
  const int index = ui_->group_analysis_combo->currentIndex();
  if (groups_active() && index > 0) {
    // Combo entry 0 means no analysis and has no page, so pages lie one below the entries: entry 2
    // shows page 1.
    ui_->group_analysis_stacked_widget->setCurrentIndex(index - 1);
    ui_->group_analysis_stacked_widget->show();
    ui_->group_analysis_stacked_widget->setEnabled(true);
    // The LDA run starts only once its page is the one shown; update_lda_graph itself refuses a
    // repeated start.
    if (ui_->group_analysis_stacked_widget->currentWidget() == ui_->lda_page) {
      update_lda_graph();
    }
  } else {
    ui_->group_analysis_stacked_widget->hide();
    ui_->group_analysis_stacked_widget->setEnabled(false);
  }
  request_view();
}

// View updates are held back while showing_data is set, so handlers that run during that time do
// not each ask for a redraw.
void AnalysisTool::request_view() {
  if (!state_->showing_data) {
    Q_EMIT update_view();
  }
}

// ---- group p-values --------------------------------------------------------------------

void AnalysisTool::group_p_values_clicked() {
  // The difference target and the view it shows are one announcement.
  const Session::ChangeBatch batch(session_.data());
  // Unchecking only redraws: the job and its values stay, so checking the box again can use them
  // without a new run.
  if (!ui_->group_p_values_checkbox->isChecked()) {
    Q_EMIT update_view();
    return;
  }
  ui_->group_slider->setValue(10);
  choose_group_button(AnalysisGroupButton::none);
  ui_->group_animate_checkbox->setChecked(false);
  update_difference_particles();

  // Results stay valid until the groups or the alignment change.
  if (group_pvalues_valid()) {
    Q_EMIT progress(100);
    Q_EMIT update_view();
    return;
  }
  update_model();
  const ShapeModel* model = session_ ? &session_->get_shape_model() : nullptr;
  // Both groups need at least 3 shapes, so 3 against 2 is refused. The null test comes first
  // because the size tests dereference the model.
  if (!model || model->get_group1_shapes().size() < 3 || model->get_group2_shapes().size() < 3) {
    ZV_LOG_ERROR("{}", "Unable to compute p-values with less than 3 shapes per group");
    return;
  }
  if (!state_->job_factory.make_group_pvalue) {
    return;
  }
  // A reference to the slot in the state: the assignment below replaces the former job at once,
  // and if the factory returns null, group_pvalues_valid answers false.
  auto& job = state_->group_pvalue_job;
  job = state_->job_factory.make_group_pvalue(model->get_stats());
  if (!job) {
    return;
  }
  connect(job.data(), &Job::progress, this, [this](double value) { Q_EMIT progress(static_cast<int>(value)); });
  connect(job.data(), &Job::finished, this, &AnalysisTool::handle_group_pvalues_complete);
  state_->run_python(job, app_);
}

void AnalysisTool::handle_group_pvalues_complete() {
  Q_EMIT progress(100);
  Q_EMIT update_view();
}

// A job alone is not enough: while its value vector is empty nothing is shown from it, and the
// next check of the box starts a new run.
bool AnalysisTool::group_pvalues_valid() {
  return state_->group_pvalue_job && state_->group_pvalue_job->get_group_pvalues().size() > 0;
}

// ---- network analysis ------------------------------------------------------------------

void AnalysisTool::network_analysis_clicked() {
  if (!session_ || !state_->job_factory.make_network_analysis) {
    return;
  }
  if (ui_->network_feature->currentText().isEmpty()) {
    // The analysis reads one feature of every shape; without one it can only fail.
    ZV_LOG_ERROR("{}", "Network analysis needs a feature map: give the shapes a feature and choose it under "
                       "\"Feature Map\"");
    return;
  }
  // The group set as the box names it ("-None-" without one).
  const GroupSelection groups = session_->get_group_selection();
  auto job = state_->job_factory.make_network_analysis(session_->get_project(),
                                                       groups.active() ? groups.column : std::string("-None-"),
                                                       ui_->network_feature->currentText().toStdString());
  if (!job) {
    return;
  }
  // Text that does not parse gives 0.
  job->set_pvalue_of_interest(ui_->network_pvalue_of_interest->text().toDouble());
  job->set_pvalue_threshold(ui_->network_pvalue_threshold->text().toDouble());
  job->set_num_iterations(ui_->network_iterations->text().toInt());
  // Kept in the state because the completion handler and attach_particle_statistics read the
  // values from there.
  state_->network_analysis_job = job;
  connect(job.data(), &Job::progress, this,
          [this](double value) { handle_network_analysis_progress(static_cast<int>(value)); });
  connect(job.data(), &Job::finished, this, &AnalysisTool::handle_network_analysis_complete);
  state_->run_python(job, app_);
}

// Expects percent, unlike handle_lda_progress. Below 100 the bar is visible and the button
// disabled; 100 or more hides the bar and enables the button again.
void AnalysisTool::handle_network_analysis_progress(int progress) {
  // A maximum of 0 makes the bar a busy indicator.
  ui_->network_progress->setMaximum(progress > 0 ? 100 : 0);
  const bool running = progress < 100;
  ui_->network_progress_widget->setVisible(running);
  ui_->network_analysis_button->setEnabled(!running);
  ui_->network_progress->setValue(progress);
  ui_->network_progress->repaint();
}

void AnalysisTool::handle_network_analysis_complete() {
  // Passing 100 resets the bar and the button even if the run ended without reporting 100 itself.
  handle_network_analysis_progress(100);
  // A failed run leaves no values; the Python worker has reported its error.
  if (state_->network_analysis_job && state_->network_analysis_job->get_tvalues().size() > 0) {
    ZV_LOG_MESSAGE("{}", "Network analysis complete");
  }
  enable_actions(true);
  Q_EMIT progress(100);
  Q_EMIT update_view();
}

// ---- group LDA -----------------------------------------------------------------------

void AnalysisTool::update_lda_graph() {
  if (!groups_active()) {
    ui_->lda_graph->hide();
    ui_->lda_hint_label->hide();
    return;
  }
  // Nothing is started when a result exists, a run is under way or there is no job to run.
  if (state_->lda_computed || state_->group_lda_job_running || !state_->group_lda_job) {
    return;
  }
  // Set before the job is handed over, so a further call during the run returns at the test above.
  state_->group_lda_job_running = true;
  ui_->lda_label->show();
  ui_->lda_progress->setValue(0);
  // A maximum of 0 shows a busy indicator until handle_lda_progress receives a value above 0.
  ui_->lda_progress->setMaximum(0);
  ui_->lda_progress->repaint();
  // The model is updated before its statistics are copied into the job.
  update_model();
  state_->group_lda_job->set_stats(session_ ? session_->get_shape_model().get_stats() : ParticleShapeStatistics());
  state_->run_python(state_->group_lda_job, app_);
}

// Expects a fraction from 0 to 1: 0.42 shows as 42, and 1.0 hides the bar.
void AnalysisTool::handle_lda_progress(double progress) {
  ui_->lda_progress->setMaximum(progress > 0 ? 100 : 0);
  ui_->lda_progress_widget->setVisible(progress < 1.0);
  ui_->lda_progress->setValue(static_cast<int>(progress * 100));
  ui_->lda_progress->repaint();
}

void AnalysisTool::handle_lda_complete() {
  ui_->lda_progress_widget->hide();
  ui_->lda_label->hide();
  // Clearing the running flag and setting the computed one keeps update_lda_graph from starting
  // again for as long as lda_computed holds.
  state_->group_lda_job_running = false;
  state_->lda_computed = true;
  if (state_->group_lda_job) {
    const GroupSelection groups = session_ ? session_->get_group_selection() : GroupSelection();
    state_->group_lda_job->plot(ui_->lda_graph, QString::fromStdString(groups.first),
                                QString::fromStdString(groups.second));
  }
  ui_->lda_graph->show();
  ui_->lda_hint_label->show();
}

// ---- median sample ---------------------------------------------------------------------

void AnalysisTool::handle_median() {
  // From here on session_ is dereferenced without a test, so a true result from update_model has
  // to imply a session.
  if (!update_model()) {
    return;
  }
  const int median = session_->get_shape_model().get_median_shape_index();
  // A negative index means there is no median, and the chosen sample stays as it was.
  if (median < 0) {
    return;
  }
  // The sample and the view of it are one announcement; the box follows the session.
  const Session::ChangeBatch batch(*session_);
  session_->set_analysis_sample(median);
  Q_EMIT update_view();
}

}  // namespace zorvane
