// What the analysis panel shows of the session's shape model: the groups and alignment it
// gives the model, the model evaluations and their charts, and the mean and mode shapes
// its buttons and sliders choose, with the mode's read-outs.

#include <algorithm>
#include <cmath>
#include <exception>

#include "Analysis/AnalysisTool.h"
#include "Analysis/AnalysisToolState.h"
#include "Analysis/ChartWidget.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Analyze/StatisticsShapes.h"
#include "Common/Logging.h"
#include "Job/ShapeEvaluationJob.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Utils/StudioDialogs.h"
#include "ui_AnalysisTool.h"

namespace zorvane {

namespace {

const char* const one_shape_message =
    "A model needs two or more shapes: this one has a single shape, shown as its mean, and no modes";

}  // namespace

bool AnalysisTool::update_model() {
  if (!session_) {
    return false;
  }
  // The session gave the model the groups it holds.
  ShapeModel& model = session_->get_shape_model();
  if (model.is_ready()) {
    return true;
  }
  if (session_->get_num_shapes() > 0) {
    show_mode_count();
  }
  return model.compute_stats() == ShapeModel::Result::Ready;
}

bool AnalysisTool::groups_active() { return session_ && session_->get_group_selection().active(); }

void AnalysisTool::compute_shape_evaluations() {
  if (state_->evals_ready || !session_) {
    return;
  }
  const ShapeModel& model = session_->get_shape_model();
  state_->eval_compactness.resize(0);
  state_->eval_generalization.resize(0);
  state_->eval_specificity.resize(0);
  for (ChartWidget* chart : {ui_->compactness_graph, ui_->generalization_graph, ui_->specificity_graph}) {
    chart->setMinimumSize(250, 250);
    chart->hide();
  }
  ui_->compactness_progress_widget->show();
  ui_->generalization_progress_widget->show();
  ui_->specificity_progress_widget->show();
  ui_->compactness_progress->setValue(0);
  ui_->generalization_progress->setValue(0);
  ui_->specificity_progress->setValue(0);

  if (model.is_large_for_evaluation() && !state_->large_evaluation_asked) {
    state_->large_evaluation_asked = true;
    const bool yes = StudioDialogs::instance().question(
        this, "Are you sure?",
        "Shape evaluation on large numbers of particles or samples may exhaust system memory and cause "
        "ZorvaneStudio to become unresponsive, are you sure you want to continue?");
    state_->large_evaluation_declined = !yes;
  }

  std::vector<ShapeEvaluationJob::JobType> types = {ShapeEvaluationJob::CompactnessType};
  if (!state_->large_evaluation_declined) {
    types.push_back(ShapeEvaluationJob::GeneralizationType);
    types.push_back(ShapeEvaluationJob::SpecificityType);
  }
  for (const auto type : types) {
    if (type == ShapeEvaluationJob::CompactnessType) {
      ZV_LOG_DEBUG("job type: compactness");
    } else if (type == ShapeEvaluationJob::GeneralizationType) {
      ZV_LOG_DEBUG("job type: gen job");
    } else {
      ZV_LOG_DEBUG("job type: spec job");
    }
    if (!state_->job_factory.make_shape_evaluation) {
      continue;
    }
    const auto job = state_->job_factory.make_shape_evaluation(type, model.get_stats());
    if (!job) {
      continue;
    }
    connect(job.data(), &ShapeEvaluationJob::result_ready, this, &AnalysisTool::handle_eval_thread_complete);
    connect(job.data(), &ShapeEvaluationJob::report_progress, this, &AnalysisTool::handle_eval_thread_progress);
    state_->run_native(job);
  }
  state_->evals_ready = true;
}

void AnalysisTool::handle_eval_thread_progress(int job_type, float progress) {
  const int percent = static_cast<int>(progress * 100.0f);
  switch (job_type) {
    case ShapeEvaluationJob::CompactnessType:
      ui_->compactness_progress->setValue(percent);
      break;
    case ShapeEvaluationJob::SpecificityType:
      ui_->specificity_progress->setValue(percent);
      break;
    case ShapeEvaluationJob::GeneralizationType:
      ui_->generalization_progress->setValue(percent);
      break;
  }
}

void AnalysisTool::handle_eval_thread_complete(int job_type, Eigen::VectorXd data) {
  ZV_LOG_DEBUG("eval thread is complete");
  ChartWidget* chart = nullptr;
  QWidget* progress_widget = nullptr;
  QString title;
  QString y_label;
  switch (job_type) {
    case ShapeEvaluationJob::CompactnessType:
      ZV_LOG_DEBUG("compactness go");
      state_->eval_compactness = data;
      chart = ui_->compactness_graph;
      progress_widget = ui_->compactness_progress_widget;
      title = "Compactness";
      y_label = "Explained Variance";
      break;
    case ShapeEvaluationJob::SpecificityType:
      state_->eval_specificity = data;
      chart = ui_->specificity_graph;
      progress_widget = ui_->specificity_progress_widget;
      title = "Specificity";
      y_label = "Specificity";
      break;
    case ShapeEvaluationJob::GeneralizationType:
      state_->eval_generalization = data;
      chart = ui_->generalization_graph;
      progress_widget = ui_->generalization_progress_widget;
      title = "Generalization";
      y_label = "Generalization";
      break;
    default:
      return;
  }
  create_plot(chart, data, title, "Number of Modes", y_label);
  chart->show();
  progress_widget->hide();
}

void AnalysisTool::create_plot(ChartWidget* chart, Eigen::VectorXd data, QString title, QString x_label,
                               QString y_label) {
  if (!chart) {
    return;
  }
  chart->clear_data();
  std::vector<double> x(static_cast<size_t>(data.size()));
  std::vector<double> y(static_cast<size_t>(data.size()));
  for (Eigen::Index i = 0; i < data.size(); i++) {
    x[static_cast<size_t>(i)] = static_cast<double>(i + 1);
    y[static_cast<size_t>(i)] = data[i];
  }
  const int x_column = chart->add_column(x_label, x);
  const int y_column = chart->add_column(y_label, y);
  chart->clear_graphs();
  chart->add_line_graph(x_column, y_column, title, QColor(Qt::blue));
  chart->set_plot_label(title, 18);
  chart->set_default_text_size(14);
  chart->set_legend_visible(false);
  chart->set_x_axis_label(x_label, 14);
  chart->set_y_axis_label(y_label, 14);
  chart->setMinimumSize(250, 250);
  chart->zoom_to_fit(1.05);
}

// ---- shapes --------------------------------------------------------------------------

Particles AnalysisTool::get_mean_shape_points() {
  if (!update_model()) {
    return Particles();
  }
  return session_->get_analysis_mean_points();
}

std::shared_ptr<Shape> AnalysisTool::get_current_shape() { return mode_shape(get_pca_mode(), get_pca_value()); }

std::shared_ptr<Shape> AnalysisTool::mode_shape(int mode, double value) {
  if (!session_) {
    return std::make_shared<Shape>();
  }
  // Without statistics the queries give no particles: the shape shows nothing.
  update_model();
  ShapeModel& model = session_->get_shape_model();
  ModeReadout readout;
  readout.mode = -1;
  const McaMode level = get_mca_level();
  Particles points = level != Vanilla
                         ? model.get_multi_level_shape_points(mode, value, static_cast<ShapeModel::Level>(level), &readout)
                         : model.get_shape_points(mode, value, &readout);
  // The read-outs of the mode shown; left as they are when there is no mode to show.
  if (readout.mode >= 0) {
    const double eigenvalue = readout.eigenvalue;
    set_labels("pca", QString::number(value, 'g', 2));
    set_labels("eigen", QString::number(eigenvalue, 'g', 6));
    set_labels("lambda", QString::number(std::sqrt(eigenvalue) * value, 'g', 6));
    const bool known = readout.variance_known;
    ui_->explained_variance->setText(known ? QString::number(readout.explained, 'f', 1) + "%" : QString());
    ui_->cumulative_explained_variance->setText(known ? QString::number(readout.cumulative, 'f', 1) + "%" : QString());
    // Rounding noise is no variation: shapes that do not vary have no modes to show, and
    // the tab says so (a level of the multi-level modes may be still while the shapes
    // vary).
    const bool still = !known && !model.shapes_vary();
    ui_->pca_no_variation_label->setText(still ? QString(shapes_do_not_vary_message) : QString());
    ui_->pca_no_variation_label->setVisible(still);
  } else if (model.is_ready() && model.get_stats().SampleSize() == 1) {
    // One shape has a mean (itself) and no mode: the tab shows the shape and says why there
    // is nothing to move it along, instead of an empty view and empty read-outs.
    points = model.get_mean_shape_points();
    set_labels("pca", QString::number(value, 'g', 2));
    set_labels("eigen", "0");
    set_labels("lambda", "0");
    ui_->explained_variance->setText(QString());
    ui_->cumulative_explained_variance->setText(QString());
    ui_->pca_no_variation_label->setText(one_shape_message);
    ui_->pca_no_variation_label->setVisible(true);
  }
  auto shape = model.create_shape_from_points(std::move(points));
  // The statistics shown belong to the correspondence particles, which the mode shape
  // shares with the mean: without them its surface stays uncoloured under their name.
  attach_particle_statistics(*shape);
  return shape;
}

double AnalysisTool::get_pca_value() { return session_ ? session_->get_pca_value() : 0.0; }

double AnalysisTool::widget_pca_value() const {
  const double maximum = ui_->pcaSlider->maximum();
  if (maximum == 0.0) {
    return 0.0;
  }
  return preferences_.get_pca_range() * (static_cast<double>(ui_->pcaSlider->value()) / maximum);
}

AnalysisTool::McaMode AnalysisTool::get_mca_level() const {
  return session_ ? static_cast<McaMode>(session_->get_pca_level()) : Vanilla;
}

}  // namespace zorvane

// The slots' Eigen and job types are complete here: moc's code for the panel is
// compiled with this file.
#include "moc_AnalysisTool.cpp"
