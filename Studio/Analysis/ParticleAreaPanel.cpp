#include "Analysis/ParticleAreaPanel.h"

#include <QTimer>

#include <vector>

#include "Analysis/ChartWidget.h"
#include "Common/Logging.h"
#include "Interface/Style.h"
#include "Job/ParticleAreaJob.h"
#include "Job/Worker.h"
#include "Model/Session.h"
#include "ui_ParticleAreaPanel.h"

namespace zorvane {

ParticleAreaPanel::ParticleAreaPanel(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui_ParticleAreaPanel>()) {
  ui_->setupUi(this);
  connect(ui_->open_button, &QToolButton::toggled, ui_->content, &QWidget::setVisible);
  // A click anywhere on the header opens or closes the section.
  connect(ui_->header, &QPushButton::clicked, ui_->open_button, &QToolButton::toggle);
  ui_->header_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  ui_->open_button->setChecked(false);
  ui_->progress->hide();
  ui_->show_particle_area->setEnabled(false);
  update_run_button();
  connect(ui_->run_button, &QPushButton::clicked, this, &ParticleAreaPanel::run_clicked);
  connect(ui_->show_particle_area, &QCheckBox::clicked, this, &ParticleAreaPanel::show_particle_area_clicked);
  connect(ui_->mean_radio, &QRadioButton::clicked, this, &ParticleAreaPanel::display_option_changed);
  connect(ui_->stddev_radio, &QRadioButton::clicked, this, &ParticleAreaPanel::display_option_changed);
  update_graphs();
}

ParticleAreaPanel::~ParticleAreaPanel() = default;

void ParticleAreaPanel::set_session(QSharedPointer<Session> session) {
  session_ = session;
  reset();
}

void ParticleAreaPanel::reset() {
  // A job still running finishes on its own; its end only brings the button back.
  job_.reset();
  job_finished_ = false;
  ui_->show_particle_area->setEnabled(false);
}

bool ParticleAreaPanel::get_display_particle_area() const {
  return ui_->show_particle_area->isChecked() && ui_->show_particle_area->isEnabled();
}

Eigen::VectorXf ParticleAreaPanel::get_computed_values() const {
  if (!job_) {
    return Eigen::VectorXf();
  }
  return ui_->mean_radio->isChecked() ? job_->get_mean_areas() : job_->get_stddev_areas();
}

std::string ParticleAreaPanel::get_computed_value_name() const {
  return ui_->mean_radio->isChecked() ? "Mean area" : "Stddev of area";
}

bool ParticleAreaPanel::job_running() const { return job_ && !job_finished_; }

bool ParticleAreaPanel::from_earlier_job() const {
  const QObject* job = sender();
  return job && job_ && job != job_.data();
}

void ParticleAreaPanel::run_clicked() {
  if (!session_) {
    return;
  }
  ui_->run_button->setEnabled(false);
  if (job_running()) {
    ui_->run_button->setText("Aborting...");
    job_->abort();
    ZV_LOG_MESSAGE("Aborting {}", job_->name().toStdString());
    return;
  }

  ui_->progress->setValue(0);
  ui_->progress->show();
  job_ = QSharedPointer<ParticleAreaJob>::create(session_);
  job_finished_ = false;
  connect(job_.data(), &ParticleAreaJob::progress, this, &ParticleAreaPanel::handle_job_progress);
  connect(job_.data(), &ParticleAreaJob::finished, this, &ParticleAreaPanel::handle_job_complete);
  Worker::create_worker()->run_job(job_);
  QTimer::singleShot(1000, this, &ParticleAreaPanel::update_run_button);
}

void ParticleAreaPanel::update_run_button() {
  ui_->run_button->setEnabled(true);
  if (!job_running()) {
    Style::apply_normal_button_style(ui_->run_button);
    ui_->run_button->setText("Run");
  } else {
    Style::apply_abort_button_style(ui_->run_button);
    ui_->run_button->setText("Abort");
  }
  ui_->run_button->setEnabled(true);
}

void ParticleAreaPanel::handle_job_progress(double progress) {
  if (from_earlier_job()) {
    return;
  }
  ui_->progress->setValue(static_cast<int>(progress * 100.0));
}

void ParticleAreaPanel::handle_job_complete() {
  // A job dropped by a reset and followed by a new run: the new one decides.
  if (from_earlier_job()) {
    return;
  }
  job_finished_ = true;
  update_run_button();
  ui_->progress->hide();
  if (!job_) {
    return;
  }
  if (job_->is_aborted()) {
    job_.reset();
    job_finished_ = false;
    return;
  }
  // The arrays go onto the meshes here, on the GUI thread, before the viewers redraw them.
  {
    // The surfaces show the areas: the session announces it when the scope ends.
    const Session::Edit edit(session_.data(), SessionChange::surfaces);
    job_->attach_arrays();
    ui_->show_particle_area->setEnabled(true);
    ui_->show_particle_area->setChecked(true);
  }
  update_graphs();
}

void ParticleAreaPanel::show_particle_area_clicked() {
  // What the surfaces show follows the choice just made.
  const Session::Edit edit(session_.data(), SessionChange::surfaces);
  update_graphs();
}

void ParticleAreaPanel::display_option_changed() {
  // What the surfaces show follows the choice just made.
  const Session::Edit edit(session_.data(), SessionChange::surfaces);
  update_graphs();
}

void ParticleAreaPanel::update_graphs() {
  ChartWidget* chart = ui_->boxplot;
  if (!job_) {
    chart->hide();
    return;
  }
  chart->show();
  chart->clear_graphs();

  const bool mean = ui_->mean_radio->isChecked();
  const Eigen::VectorXf values = mean ? job_->get_mean_areas() : job_->get_stddev_areas();
  const QString column_name = mean ? "Mean area" : "Stddev of area percent";
  const QString title = mean ? "Mean particle area percent" : "Stddev of particle area percent";

  chart->clear_data();
  std::vector<double> data(static_cast<size_t>(values.size()));
  for (Eigen::Index i = 0; i < values.size(); i++) {
    data[static_cast<size_t>(i)] = values[i];
  }
  const int column = chart->add_column(column_name, data);
  chart->add_box_plot(column, column_name, QColor(0, 0, 255));

  // The chart draws graphs, axes and text anti-aliased always.
  chart->set_plot_label(title, 18);
  chart->set_default_text_size(14);
  chart->set_legend_visible(false);
  // No wheel actions and no mouse position: the chart widget never has them.
  chart->setMinimumSize(250, 250);
  chart->zoom_to_fit(1.05);
}

}  // namespace zorvane
