// The analysis panel's shape model: computing it from the session's shapes, the model
// evaluations and their charts, and the shapes the model answers (means, mode shapes).

#include <vtkMatrix4x4.h>
#include <vtkTransform.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "Analysis/AnalysisTool.h"
#include "Analysis/ChartWidget.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StatisticsShapes.h"
#include "Common/Logging.h"
#include "Data/Preferences.h"
#include "Data/Session.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Utils/StudioDialogs.h"
#include "ui_AnalysisTool.h"

namespace zorvane {

namespace {

//! Above this many rows (three per particle) or columns (shapes) of the data matrix the
//! evaluations may exhaust the memory.
constexpr Eigen::Index kLargeEvaluation = 10000;

}  // namespace

bool AnalysisTool::compute_stats() {
  if (stats_ready_) {
    return true;
  }
  if (!session_) {
    return false;
  }
  const auto shapes = session_->get_shapes();
  if (shapes.empty() || !session_->particles_present()) {
    return false;
  }

  compute_reconstructed_domain_transforms();
  ui_->pcaModeSpinBox->setMaximum(std::max(static_cast<int>(shapes.size()) - 1, 1));

  const std::string group_set = ui_->group_box->currentText().toStdString();
  const std::string left = ui_->group_left->currentText().toStdString();
  const std::string right = ui_->group_right->currentText().toStdString();
  const bool groups = groups_active();
  group1_list_.clear();
  group2_list_.clear();

  const int domains = domain_count();
  number_of_particles_array_.resize(static_cast<size_t>(domains));

  std::vector<Eigen::VectorXd> points;
  std::vector<int> group_ids;
  std::vector<int> indices;
  for (size_t i = 0; i < shapes.size(); i++) {
    const auto& shape = shapes[i];
    Eigen::VectorXd world = shape->get_global_correspondence_points();
    if (world.size() == 0) {
      continue;
    }
    if (groups) {
      const auto subject = shape->get_subject();
      const std::string value = subject ? subject->get_group_value(group_set) : std::string();
      if (value == left) {
        points.push_back(std::move(world));
        group_ids.push_back(1);
        indices.push_back(static_cast<int>(i));
        group1_list_.push_back(shape);
      } else if (value == right) {
        points.push_back(std::move(world));
        group_ids.push_back(2);
        indices.push_back(static_cast<int>(i));
        group2_list_.push_back(shape);
      }
    } else {
      points.push_back(std::move(world));
      group_ids.push_back(1);
      indices.push_back(static_cast<int>(i));
    }

    const auto local = shape->get_particles().get_local_particles();
    if (static_cast<int>(local.size()) != domains) {
      ZV_LOG_ERROR("{}", "Inconsistency in number of particles size");
    }
    // Only the domains both the project and the shape have: the list holds the project's.
    const size_t covered = std::min(local.size(), number_of_particles_array_.size());
    for (size_t d = 0; d < covered; d++) {
      number_of_particles_array_[d] = static_cast<int>(local[d].size() / 3);
    }
  }

  if (points.empty()) {
    return false;
  }
  try {
    // One shape gives the means without modes: the panel shows its mean, not an error.
    if (!compute_shape_statistics(*stats_, std::move(points), std::move(group_ids), number_of_particles_array_,
                                  domains, FewShapes::MeansOnly)) {
      return false;
    }
  } catch (const std::exception& e) {
    ZV_LOG_ERROR("{}", e.what());
    return false;
  }
  stats_shape_indices_ = std::move(indices);

  update_difference_particles();
  if (ui_->metrics_open_button->isChecked()) {
    compute_shape_evaluations();
  }
  stats_ready_ = true;
  return true;
}

void AnalysisTool::compute_reconstructed_domain_transforms() {
  if (!session_) {
    return;
  }
  const auto shapes = session_->get_shapes();
  if (current_alignment_ == -1 && !shapes.empty()) {
    const int domains = session_->get_domains_per_shape();
    const double count = static_cast<double>(shapes.size());
    reconstruction_transforms_.assign(static_cast<size_t>(std::max(domains, 0)), nullptr);
    for (int i = 0; i < domains; i++) {
      // identity + mean over the shapes of (alignment of domain 0 - alignment of domain i)
      double sum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      for (const auto& shape : shapes) {
        const auto first = shape->get_alignment(0);
        const auto own = shape->get_alignment(i);
        for (int r = 0; r < 4; r++) {
          for (int c = 0; c < 4; c++) {
            sum[4 * r + c] +=
                (first->GetMatrix()->GetElement(r, c) - own->GetMatrix()->GetElement(r, c)) / count;
          }
        }
      }
      auto transform = vtkSmartPointer<vtkTransform>::New();
      transform->SetMatrix(sum);
      reconstruction_transforms_[static_cast<size_t>(i)] = transform;
    }
  } else {
    reconstruction_transforms_.clear();
  }
  for (const auto& shape : shapes) {
    shape->set_reconstruction_transforms(reconstruction_transforms_);
  }
}

bool AnalysisTool::groups_active() {
  const QString group_set = ui_->group_box->currentText();
  return !group_set.isEmpty() && group_set != "-None-";
}

void AnalysisTool::compute_shape_evaluations() {
  if (evals_ready_) {
    return;
  }
  eval_compactness_.resize(0);
  eval_generalization_.resize(0);
  eval_specificity_.resize(0);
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

  const Eigen::MatrixXd& shapes = stats_->ShapeMatrix();
  if ((shapes.rows() > kLargeEvaluation || shapes.cols() > kLargeEvaluation) && !large_evaluation_asked_) {
    large_evaluation_asked_ = true;
    const bool yes = StudioDialogs::instance().question(
        this, "Are you sure?",
        "Shape evaluation on large numbers of particles or samples may exhaust system memory and cause "
        "ZorvaneStudio to become unresponsive, are you sure you want to continue?");
    large_evaluation_declined_ = !yes;
  }

  std::vector<ShapeEvaluationJob::JobType> types = {ShapeEvaluationJob::CompactnessType};
  if (!large_evaluation_declined_) {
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
    if (!job_factory_.make_shape_evaluation) {
      continue;
    }
    const auto job = job_factory_.make_shape_evaluation(type, *stats_);
    if (!job) {
      continue;
    }
    connect(job.data(), &ShapeEvaluationJob::result_ready, this, &AnalysisTool::handle_eval_thread_complete);
    connect(job.data(), &ShapeEvaluationJob::report_progress, this, &AnalysisTool::handle_eval_thread_progress);
    run_native_job(job);
  }
  evals_ready_ = true;
}

void AnalysisTool::handle_eval_thread_progress(ShapeEvaluationJob::JobType job_type, float progress) {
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

void AnalysisTool::handle_eval_thread_complete(ShapeEvaluationJob::JobType job_type, Eigen::VectorXd data) {
  ZV_LOG_DEBUG("eval thread is complete");
  ChartWidget* chart = nullptr;
  QWidget* progress_widget = nullptr;
  QString title;
  QString y_label;
  switch (job_type) {
    case ShapeEvaluationJob::CompactnessType:
      ZV_LOG_DEBUG("compactness go");
      eval_compactness_ = data;
      chart = ui_->compactness_graph;
      progress_widget = ui_->compactness_progress_widget;
      title = "Compactness";
      y_label = "Explained Variance";
      break;
    case ShapeEvaluationJob::SpecificityType:
      eval_specificity_ = data;
      chart = ui_->specificity_graph;
      progress_widget = ui_->specificity_progress_widget;
      title = "Specificity";
      y_label = "Specificity";
      break;
    case ShapeEvaluationJob::GeneralizationType:
      eval_generalization_ = data;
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
  if (!compute_stats()) {
    return Particles();
  }
  if (ui_->group1_button->isChecked() || ui_->difference_button->isChecked()) {
    return convert_from_combined(stats_->Group1Mean());
  }
  if (ui_->group2_button->isChecked()) {
    return convert_from_combined(stats_->Group2Mean());
  }
  if (ui_->mean_button->isChecked() || !groups_active()) {
    return convert_from_combined(stats_->Mean());
  }
  blend_group_means(*stats_, get_group_ratio(), temp_shape_);
  return convert_from_combined(temp_shape_);
}

Particles AnalysisTool::convert_from_combined(const Eigen::VectorXd& points) {
  if (!session_ || session_->get_num_shapes() == 0) {
    return Particles();
  }
  return zorvane::convert_from_combined(points, session_->get_shapes()[0]->get_world_domain_sizes());
}

void AnalysisTool::show_mode_readout(double value, double eigenvalue, bool variance_known, double explained,
                                     double cumulative) {
  pca_labels_changed(QString::number(value, 'g', 2), QString::number(eigenvalue, 'g', 6),
                     QString::number(std::sqrt(eigenvalue) * value, 'g', 6));
  ui_->explained_variance->setText(variance_known ? QString::number(explained, 'f', 1) + "%" : QString());
  ui_->cumulative_explained_variance->setText(variance_known ? QString::number(cumulative, 'f', 1) + "%"
                                                             : QString());
  // Rounding noise is no variation: shapes that do not vary have no modes to show, and
  // the tab says so (a level of the multi-level modes may be still while the shapes vary).
  const bool still = !variance_known && !shapes_vary(*stats_);
  ui_->pca_no_variation_label->setText(still ? QString(shapes_do_not_vary_message) : QString());
  ui_->pca_no_variation_label->setVisible(still);
}

Particles AnalysisTool::get_shape_points(int mode, double value) {
  if (!compute_stats()) {
    return Particles();
  }
  ModeReadout readout;
  if (!shape_along_mode(stats_->Mean(), stats_->Eigenvectors(), stats_->Eigenvalues(), mode, value, temp_shape_,
                        readout, zero_eigenvalue_threshold(*stats_))) {
    return Particles();
  }
  show_mode_readout(value, readout.eigenvalue, readout.variance_known, readout.explained, readout.cumulative);
  return convert_from_combined(temp_shape_);
}

void AnalysisTool::pca_labels_changed(QString value, QString eigen, QString lambda) {
  set_labels("pca", value);
  set_labels("eigen", eigen);
  set_labels("lambda", lambda);
}

Particles AnalysisTool::get_multi_level_shape_points(int mode, double value, McaMode level) {
  const bool valid = compute_stats();
  if (!valid || level == Vanilla) {
    return Particles();
  }
  const bool within = level == Within;
  const Eigen::MatrixXd& vectors =
      within ? stats_->ShapeDeviationEigenvectors() : stats_->RelativePoseEigenvectors();
  const std::vector<double>& values = within ? stats_->ShapeDeviationEigenvalues() : stats_->RelativePoseEigenvalues();
  ModeReadout readout;
  if (!select_mode(vectors, values, mode, readout, zero_eigenvalue_threshold(*stats_))) {
    return Particles();
  }
  show_mode_readout(value, readout.eigenvalue, readout.variance_known, readout.explained, readout.cumulative);

  Eigen::VectorXd direction = vectors.col(readout.column);
  if (!within) {
    // Three values per domain: every particle of a domain moves by the same offset.
    direction = expand_domain_offsets(direction, number_of_particles_array_,
                                      static_cast<int>(stats_->MultiLevelDomains()), stats_->Mean().size());
  }
  if (!move_along_mode(stats_->Mean(), direction, readout.eigenvalue, value, temp_shape_mca_)) {
    return Particles();
  }
  return convert_from_combined(temp_shape_mca_);
}

std::shared_ptr<Shape> AnalysisTool::get_mode_shape(int mode, double value) {
  return create_shape_from_points(get_shape_points(mode, value));
}

std::shared_ptr<Shape> AnalysisTool::get_mca_mode_shape(int mode, double value, McaMode level) {
  return create_shape_from_points(get_multi_level_shape_points(mode, value, level));
}

std::shared_ptr<Shape> AnalysisTool::create_shape_from_points(Particles points) {
  auto shape = std::make_shared<Shape>();
  if (session_) {
    shape->set_mesh_manager(session_->get_mesh_manager());
  }
  shape->set_particles(std::move(points));
  if (session_) {
    // Queues the surfaces; they arrive as new meshes.
    shape->get_reconstructed_meshes(false);
  }
  shape->set_reconstruction_transforms(reconstruction_transforms_);
  return shape;
}

std::shared_ptr<Shape> AnalysisTool::get_current_shape() {
  const int mode = get_pca_mode();
  const double value = get_pca_value();
  if (mca_level_ != Vanilla) {
    return create_shape_from_points(get_multi_level_shape_points(mode, value, mca_level_));
  }
  return create_shape_from_points(get_shape_points(mode, value));
}

double AnalysisTool::get_pca_value() {
  const double maximum = ui_->pcaSlider->maximum();
  if (maximum == 0.0) {
    return 0.0;
  }
  return preferences_.get_pca_range() * (static_cast<double>(ui_->pcaSlider->value()) / maximum);
}

AnalysisTool::McaMode AnalysisTool::get_mca_level() const { return mca_level_; }

ParticleShapeStatistics AnalysisTool::get_stats() {
  compute_stats();
  return *stats_;
}

}  // namespace zorvane
