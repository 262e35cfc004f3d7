// The analysis panel: construction and wiring, settings, enabled states, display modes,
// the collapsible sections and the principal-mode animation. What the panel shows of the
// session's shape model is in AnalysisToolStatistics.cpp, the group comparison in AnalysisToolGroups.cpp, alignment,
// reconstruction and particle quality in AnalysisToolActions.cpp.

#include "Analysis/AnalysisTool.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "Analysis/AnalysisToolState.h"
#include "Analysis/ChartWidget.h"
#include "Analysis/ParticleAreaPanel.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Common/Logging.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Job/GroupPvalueJob.h"
#include "Job/NetworkAnalysisJob.h"
#include "Job/StatsGroupLDAJob.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Model/ToolNames.h"
#include "Project/Project.h"
#include "Python/PythonWorker.h"
#include "Utils/FormEdits.h"
#include "ui_AnalysisTool.h"

namespace zorvane {

const std::string AnalysisTool::MODE_ALL_SAMPLES_C(analysis_mode_names::all_samples);
const std::string AnalysisTool::MODE_MEAN_C(analysis_mode_names::mean);
const std::string AnalysisTool::MODE_PCA_C(analysis_mode_names::pca);
const std::string AnalysisTool::MODE_SINGLE_SAMPLE_C(analysis_mode_names::single_sample);
const std::string AnalysisTool::MODE_REGRESSION_C(analysis_mode_names::regression);

namespace {

const char* const kAnalysisGroup = "analysis";

//! Numbers in the network fields: general format, 6 significant digits.
QString general_text(double value) { return QString::number(value, 'g', 6); }

}  // namespace

void AnalysisTool::State::run_native(const QSharedPointer<Job>& job) const {
  if (job_factory.run_native) {
    job_factory.run_native(job);
  }
}

void AnalysisTool::State::run_python(const QSharedPointer<Job>& job, ZorvaneStudioApp* app) const {
  if (job_factory.run_python) {
    job_factory.run_python(job);
    return;
  }
  // The main window's worker, where the interpreter lives.
  const auto worker = app ? app->get_py_worker() : QSharedPointer<PythonWorker>();
  if (worker) {
    AnalysisJobFactory::python_runner(worker)(job);
    return;
  }
  // Without an interpreter the job cannot run: say so rather than wait for it forever.
  ZV_LOG_ERROR("{}", "No Python worker is available to run " + job->name().toStdString());
}

void AnalysisTool::State::invalidate_group_statistics() {
  group_pvalue_job.reset();
  lda_computed = false;
}

AnalysisTool::AnalysisTool(Preferences& prefs)
    : QWidget(nullptr), preferences_(prefs), ui_(std::make_unique<Ui_AnalysisTool>()), state_(std::make_unique<State>()) {
  ui_->setupUi(this);

  // The particle-area sub-panel goes before this spacer.
  state_->particle_area_panel = new ParticleAreaPanel(this);
  layout()->addWidget(state_->particle_area_panel);
  layout()->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  ui_->tabWidget->tabBar()->setMinimumWidth(200);
  ui_->tabWidget->setStyleSheet(
      "QTabBar::tab:selected { border-radius: 4px; background-color: #3784f7; color: white; }");
  ui_->tabWidget->tabBar()->setElideMode(Qt::ElideNone);

  connect(ui_->view_header, &QPushButton::clicked, ui_->view_open_button, &QToolButton::toggle);
  connect(ui_->metrics_header, &QPushButton::clicked, ui_->metrics_open_button, &QToolButton::toggle);
  connect(ui_->surface_header, &QPushButton::clicked, ui_->surface_open_button, &QToolButton::toggle);
  connect(ui_->particles_header, &QPushButton::clicked, ui_->particles_open_button, &QToolButton::toggle);
  connect(ui_->particles_open_button, &QToolButton::toggled, ui_->particles_content, &QWidget::setVisible);

  // A click on a header's title reaches its button.
  ui_->view_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  ui_->surface_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  ui_->metrics_label->setAttribute(Qt::WA_TransparentForMouseEvents);

  // Every change of these buttons, by a click or by the panel itself, reaches the mode.
  for (QRadioButton* button : {ui_->allSamplesRadio, ui_->singleSamplesRadio, ui_->vanillaPCAButton,
                               ui_->mcaLevelWithinButton, ui_->mcaLevelBetweenButton}) {
    connect(button, &QRadioButton::toggled, this, &AnalysisTool::adopt_widget_mode);
  }
  connect(ui_->allSamplesRadio, &QRadioButton::clicked, this, &AnalysisTool::handle_analysis_options);
  connect(ui_->singleSamplesRadio, &QRadioButton::clicked, this, &AnalysisTool::handle_analysis_options);
  // The sample shown is the session's: the box writes it, and the session's announcement of it
  // redraws the view.
  connect(ui_->sampleSpinBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int sample) {
    if (session_) {
      session_->set_analysis_sample(sample);
    }
  });
  connect(ui_->medianButton, &QPushButton::clicked, this, &AnalysisTool::handle_median);
  connect(ui_->pcaAnimateCheckBox, &QCheckBox::stateChanged, this, &AnalysisTool::handle_pca_animate_state_changed);
  connect(&state_->pca_animate_timer, &QTimer::timeout, this, &AnalysisTool::handle_pca_timer);
  connect(ui_->mcaLevelBetweenButton, &QRadioButton::clicked, this, &AnalysisTool::pca_update);
  connect(ui_->mcaLevelWithinButton, &QRadioButton::clicked, this, &AnalysisTool::pca_update);
  connect(ui_->vanillaPCAButton, &QRadioButton::clicked, this, &AnalysisTool::pca_update);
  connect(ui_->group_animate_checkbox, &QCheckBox::stateChanged, this,
          &AnalysisTool::handle_group_animate_state_changed);
  connect(&state_->group_animate_timer, &QTimer::timeout, this, &AnalysisTool::handle_group_timer);
  connect(ui_->group_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &AnalysisTool::update_group_values);
  connect(ui_->group_left, qOverload<int>(&QComboBox::currentIndexChanged), this, &AnalysisTool::group_changed);
  connect(ui_->group_right, qOverload<int>(&QComboBox::currentIndexChanged), this, &AnalysisTool::group_changed);
  connect(ui_->group_p_values_checkbox, &QCheckBox::clicked, this, &AnalysisTool::group_p_values_clicked);
  connect(ui_->network_analysis_button, &QPushButton::clicked, this, &AnalysisTool::network_analysis_clicked);
  connect(ui_->network_analysis_display, &QCheckBox::stateChanged, this, &AnalysisTool::update_view);
  connect(ui_->network_analysis_option, &QRadioButton::clicked, this, &AnalysisTool::update_view);
  connect(ui_->network_spm1d_option, &QRadioButton::clicked, this, &AnalysisTool::update_view);
  connect(ui_->reference_domain, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &AnalysisTool::handle_alignment_changed);

  // Metrics and Surface Reconstruction start collapsed; the evaluations wait for Metrics.
  ui_->surface_open_button->setChecked(false);
  ui_->metrics_open_button->setChecked(false);
  ui_->tabWidget->removeTab(3);

  connect(ui_->distance_transform_radio_button, &QRadioButton::clicked, this,
          &AnalysisTool::reconstruction_method_changed);
  connect(ui_->mesh_warping_radio_button, &QRadioButton::clicked, this,
          &AnalysisTool::reconstruction_method_changed);
  connect(ui_->legacy_radio_button, &QRadioButton::clicked, this, &AnalysisTool::reconstruction_method_changed);
  connect(ui_->run_good_bad, &QPushButton::clicked, this, &AnalysisTool::run_good_bad_particles);
  for (QSpinBox* box : {ui_->numClusters}) {
    connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &AnalysisTool::choose_reconstruction_settings);
  }
  for (QDoubleSpinBox* box : {ui_->meshDecimation, ui_->maxAngle}) {
    connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &AnalysisTool::choose_reconstruction_settings);
  }

  ui_->reconstruction_options->hide();
  ui_->particles_open_button->toggle();
  ui_->particles_progress->hide();
  ui_->lda_graph->hide();
  ui_->lda_hint_label->hide();
  ui_->pca_no_variation_label->hide();

  // Makes the LDA job and enables the controls of the jobs it can make.
  set_job_factory(AnalysisJobFactory::standard());

  connect(ui_->show_difference_to_mean, &QCheckBox::clicked, this, &AnalysisTool::show_difference_to_mean_clicked);
  connect(ui_->group_analysis_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &AnalysisTool::group_analysis_combo_changed);

  adopt_widget_mode();

  // The user's changes of the settings the project stores are edits of it: they leave
  // it unsaved.
  state_->settings_edits = new FormEdits(this);
  for (QWidget* control : std::initializer_list<QWidget*>{ui_->numClusters, ui_->meshDecimation, ui_->maxAngle,
                                                          ui_->network_iterations, ui_->network_pvalue_of_interest,
                                                          ui_->network_pvalue_threshold}) {
    state_->settings_edits->watch(control);
  }
  connect(state_->settings_edits, &FormEdits::edited, this, [this]() {
    if (session_) {
      session_->mark_unsaved();
    }
  });
}

AnalysisTool::~AnalysisTool() = default;

void AnalysisTool::set_app(ZorvaneStudioApp* app) { app_ = app; }

void AnalysisTool::set_session(QSharedPointer<Session> session) {
  if (session_) {
    disconnect(ui_->show_good_bad, &QCheckBox::toggled, session_.data(), nullptr);
    disconnect(session_.data(), &Session::shape_model_changed, this, nullptr);
    disconnect(session_.data(), &Session::changed, this, nullptr);
  }
  session_ = session;
  state_->particle_area_panel->set_session(session);
  ui_->mesh_warping_radio_button->setChecked(true);
  ui_->group_p_values_checkbox->setChecked(false);
  // The buttons show the new session's group view (the overall mean at first).
  if (session_) {
    show_group_button(session_->get_analysis_group_button());
  } else {
    ui_->difference_button->setChecked(false);
    ui_->group1_button->setChecked(false);
    ui_->group2_button->setChecked(false);
  }
  update_difference_particles();
  if (session_) {
    connect(ui_->show_good_bad, &QCheckBox::toggled, session_.data(), &Session::set_show_good_bad_particles);
    // The model's inputs changed (new particles, groups, alignment): what the panel made of the
    // old model is stale. Its statistics are computed when they are next read (the session's
    // difference target among the readers); an open Metrics section reads them once the
    // announcement is over.
    connect(session_.data(), &Session::shape_model_changed, this, [this] {
      state_->evals_ready = false;
      state_->invalidate_group_statistics();
      show_mode_count();
      if (ui_->metrics_open_button->isChecked()) {
        // Once the announcement has been delivered: the evaluations may ask a question first.
        QTimer::singleShot(0, this, [this] {
          if (ui_->metrics_open_button->isChecked() && update_model()) {
            compute_shape_evaluations();
          }
        });
      }
    });
    // The controls show the session's view as it changes.
    connect(session_.data(), &Session::changed, this, [this](SessionChanges changes) {
      if (changes.intersects(SessionChange::analysis_view | SessionChange::pca_view |
                             SessionChange::reconstruction_settings)) {
        show_session_view();
      }
    });
    update_group_boxes();
    show_mode_count();
    show_session_view();
  }
}

void AnalysisTool::show_session_view() {
  if (!session_) {
    return;
  }
  // Showing the session's facts is no choice of the user: nothing here reaches the session.
  const std::string mode = session_->get_analysis_mode();
  {
    const QSignalBlocker tabs(ui_->tabWidget);
    const QSignalBlocker all(ui_->allSamplesRadio);
    const QSignalBlocker single(ui_->singleSamplesRadio);
    QWidget* tab = nullptr;
    if (mode == MODE_ALL_SAMPLES_C || mode == MODE_SINGLE_SAMPLE_C) {
      tab = ui_->samples_tab;
      (mode == MODE_ALL_SAMPLES_C ? ui_->allSamplesRadio : ui_->singleSamplesRadio)->setChecked(true);
    } else if (mode == MODE_MEAN_C) {
      tab = ui_->mean_tab;
    } else if (mode == MODE_PCA_C) {
      tab = ui_->pca_tab;
    }
    if (tab && ui_->tabWidget->indexOf(tab) >= 0) {
      ui_->tabWidget->setCurrentWidget(tab);
    }
  }
  {
    const QSignalBlocker plain(ui_->vanillaPCAButton);
    const QSignalBlocker within(ui_->mcaLevelWithinButton);
    const QSignalBlocker between(ui_->mcaLevelBetweenButton);
    const PcaLevel level = session_->get_pca_level();
    QRadioButton* shown = level == PcaLevel::within    ? ui_->mcaLevelWithinButton
                          : level == PcaLevel::between ? ui_->mcaLevelBetweenButton
                                                       : ui_->vanillaPCAButton;
    shown->setChecked(true);
  }
  {
    const QSignalBlocker sample(ui_->sampleSpinBox);
    ui_->sampleSpinBox->setValue(session_->get_analysis_sample());
  }
  {
    const QSignalBlocker mode_box(ui_->pcaModeSpinBox);
    const QSignalBlocker slider(ui_->pcaSlider);
    ui_->pcaModeSpinBox->setValue(session_->get_pca_mode() + 1);
    const double range = preferences_.get_pca_range();
    if (range != 0.0) {
      ui_->pcaSlider->setValue(static_cast<int>(std::lround(session_->get_pca_value() / range * ui_->pcaSlider->maximum())));
    }
  }
  {
    const QSignalBlocker slider(ui_->group_slider);
    ui_->group_slider->setValue(
        static_cast<int>(std::lround(session_->get_analysis_group_ratio() * ui_->group_slider->maximum())));
  }
  show_group_button(session_->get_analysis_group_button());
  {
    const QSignalBlocker clusters(ui_->numClusters);
    const QSignalBlocker decimation(ui_->meshDecimation);
    const QSignalBlocker angle(ui_->maxAngle);
    const ReconstructionSettings settings = session_->get_reconstruction_settings();
    ui_->numClusters->setValue(settings.clusters);
    ui_->meshDecimation->setValue(settings.decimation);
    ui_->maxAngle->setValue(settings.max_angle);
  }
  show_controls();
}

void AnalysisTool::choose_reconstruction_settings() {
  if (!session_) {
    return;
  }
  ReconstructionSettings settings;
  settings.clusters = ui_->numClusters->value();
  settings.decimation = ui_->meshDecimation->value();
  settings.max_angle = ui_->maxAngle->value();
  session_->set_reconstruction_settings(settings);
}

void AnalysisTool::show_mode_count() {
  if (session_ && session_->particles_present()) {
    ui_->pcaModeSpinBox->setMaximum(std::max(session_->get_num_shapes() - 1, 1));
  }
}

QSharedPointer<Session> AnalysisTool::get_session() { return session_; }

void AnalysisTool::set_job_factory(AnalysisJobFactory factory) {
  state_->job_factory = std::move(factory);
  const AnalysisJobFactory& jobs = state_->job_factory;

  // The LDA job is made once and reused for every run.
  if (state_->group_lda_job) {
    disconnect(state_->group_lda_job.data(), nullptr, this, nullptr);
  }
  state_->group_lda_job.reset();
  state_->group_lda_job_running = false;
  state_->lda_computed = false;
  if (jobs.make_group_lda) {
    state_->group_lda_job = jobs.make_group_lda();
  }
  if (state_->group_lda_job) {
    connect(state_->group_lda_job.data(), &Job::progress, this, &AnalysisTool::handle_lda_progress);
    connect(state_->group_lda_job.data(), &Job::finished, this, &AnalysisTool::handle_lda_complete);
  }

  // A job the factory cannot make cannot be started.
  ui_->group_p_values_checkbox->setEnabled(static_cast<bool>(jobs.make_group_pvalue));
  ui_->network_analysis_button->setEnabled(static_cast<bool>(jobs.make_network_analysis));
  ui_->run_good_bad->setEnabled(static_cast<bool>(jobs.make_particle_normals));
}

// ---- settings ----------------------------------------------------------------------

void AnalysisTool::load_settings() {
  if (!session_) {
    return;
  }
  const FormEdits::Filling filling(*state_->settings_edits);
  const Parameters params = session_->get_project()->get_parameters(kAnalysisGroup);
  // The reconstruction settings are the session's (kept in the same group).
  show_session_view();
  ui_->network_iterations->setText(general_text(static_cast<double>(params.get("network_iterations", 10000))));
  ui_->network_pvalue_of_interest->setText(
      general_text(static_cast<double>(params.get("network_pvalue_of_interest", 0.05))));
  ui_->network_pvalue_threshold->setText(
      general_text(static_cast<double>(params.get("network_pvalue_threshold", 0.05))));
  // The stored group set, when the project still has it; the session holds it and the boxes
  // show it.
  const std::string group = params.get("current_group", "-None-");
  const auto names = session_->get_project()->get_group_names();
  if (std::find(names.begin(), names.end(), group) != names.end()) {
    session_->set_group_set(group);
  }
  update_group_boxes();
}

void AnalysisTool::store_settings() {
  if (!session_) {
    return;
  }
  auto project = session_->get_project();
  Parameters params = project->get_parameters(kAnalysisGroup);
  const ReconstructionSettings reconstruction = session_->get_reconstruction_settings();
  params.set("reconstruction_clusters", reconstruction.clusters);
  params.set("reconstruction_decimation", reconstruction.decimation);
  params.set("reconstruction_max_angle", reconstruction.max_angle);
  params.set("network_iterations", ui_->network_iterations->text().toStdString());
  params.set("network_pvalue_of_interest", ui_->network_pvalue_of_interest->text().toStdString());
  params.set("network_pvalue_threshold", ui_->network_pvalue_threshold->text().toStdString());
  project->set_parameters(kAnalysisGroup, params);
}

// ---- enabled states ------------------------------------------------------------------

void AnalysisTool::enable_actions(bool newly_enabled) {
  if (!session_ || session_->get_num_shapes() == 0) {
    return;
  }
  const QScopedValueRollback<bool> showing(state_->showing_data, true);
  if (newly_enabled) {
    ui_->mesh_warping_radio_button->setChecked(true);
    update_domain_alignment_box();
  }
  if (session_->particles_present()) {
    const bool groomed = session_->get_groomed_present();
    const auto types = session_->get_groomed_domain_types();
    const bool image_first = !types.empty() && types[0] == DomainType::Image;
    ui_->distance_transform_radio_button->setEnabled(groomed && image_first);
    ui_->mesh_warping_radio_button->setEnabled(groomed);
    // The session keeps the method to what the data allows (mesh warping needs groomed files)
    // in the announcement of the data: the buttons show its method, and the method then
    // already follows them.
    show_reconstruction_method();
    reconstruction_method_changed();
  }
  const bool tvalues = state_->network_analysis_job && state_->network_analysis_job->get_tvalues().size() > 0;
  ui_->network_analysis_option->setEnabled(tvalues);
  ui_->network_spm1d_option->setEnabled(tvalues);
  ui_->network_analysis_display->setEnabled(tvalues);
  update_group_boxes();
  {
    // The session keeps its sample to the shapes: the box shows it.
    const QSignalBlocker blocker(ui_->sampleSpinBox);
    ui_->sampleSpinBox->setMaximum(session_->get_num_shapes() - 1);
    ui_->sampleSpinBox->setValue(session_->get_analysis_sample());
  }
}

void AnalysisTool::update_interface() {
  if (!session_) {
    return;
  }
  const bool one_per_particle =
      static_cast<int>(session_->get_good_bad_particles().size()) == session_->get_num_particles();
  ui_->show_good_bad->setEnabled(one_per_particle);
  ui_->show_good_bad->setChecked(one_per_particle && session_->get_show_good_bad_particles());
}

// ---- display modes -------------------------------------------------------------------

void AnalysisTool::update_analysis_mode() { handle_analysis_options(); }

std::string AnalysisTool::get_analysis_mode() { return session_ ? session_->get_analysis_mode() : std::string(); }

std::string AnalysisTool::widget_mode() const {
  std::string mode;
  QWidget* tab = ui_->tabWidget->currentWidget();
  if (tab == ui_->samples_tab && ui_->allSamplesRadio->isChecked()) {
    mode = MODE_ALL_SAMPLES_C;
  } else if (tab == ui_->samples_tab && ui_->singleSamplesRadio->isChecked()) {
    mode = MODE_SINGLE_SAMPLE_C;
  } else if (tab == ui_->mean_tab) {
    mode = MODE_MEAN_C;
  } else if (tab == ui_->pca_tab) {
    mode = MODE_PCA_C;
  } else if (tab == ui_->regression_tab) {
    mode = MODE_REGRESSION_C;
  }
  return mode;
}

AnalysisTool::McaMode AnalysisTool::widget_mca_level() const {
  if (ui_->vanillaPCAButton->isChecked()) {
    return Vanilla;
  }
  if (ui_->mcaLevelWithinButton->isChecked()) {
    return Within;
  }
  return ui_->mcaLevelBetweenButton->isChecked() ? Between : Vanilla;
}

void AnalysisTool::adopt_widget_mode() {
  // The session holds the mode and the level; without one the tabs and buttons are all there
  // is, and nothing follows them.
  if (!session_) {
    return;
  }
  const std::string mode = widget_mode();
  const McaMode level = widget_mca_level();
  if (mode == session_->get_analysis_mode() && level == get_mca_level()) {
    return;
  }
  {
    const Session::ChangeBatch batch(session_.data());
    session_->set_analysis_mode(mode);
    session_->set_pca_level(static_cast<PcaLevel>(level));
  }
  Q_EMIT analysis_mode_changed();
}

void AnalysisTool::handle_analysis_options() {
  // Only the principal-mode view animates.
  if (session_ && ui_->tabWidget->currentWidget() != ui_->pca_tab) {
    session_->set_pca_animating(false);
  }
  show_controls();
  Q_EMIT update_view();
}

void AnalysisTool::show_controls() {
  QWidget* tab = ui_->tabWidget->currentWidget();
  const bool pca = tab == ui_->pca_tab;
  const bool single = tab == ui_->samples_tab && ui_->singleSamplesRadio->isChecked();
  ui_->sampleSpinBox->setEnabled(single);
  ui_->medianButton->setEnabled(single);
  ui_->pcaSlider->setEnabled(pca);
  ui_->pcaAnimateCheckBox->setEnabled(pca);
  ui_->pcaModeSpinBox->setEnabled(pca);
  // The level buttons show the session's level on every visit.
  if (pca && session_ && session_->get_domains_per_shape() >= 2) {
    ui_->vanillaPCAButton->setEnabled(true);
    ui_->mcaLevelWithinButton->setEnabled(true);
    ui_->mcaLevelBetweenButton->setEnabled(true);
  }
  follow_animation();
}

void AnalysisTool::follow_animation() {
  const bool animating = pca_animate();
  {
    const QSignalBlocker blocker(ui_->pcaAnimateCheckBox);
    ui_->pcaAnimateCheckBox->setChecked(animating);
  }
  // The steps are taken while the panel shows.
  if (!animating || !state_->active) {
    state_->pca_animate_timer.stop();
  } else if (!state_->pca_animate_timer.isActive()) {
    state_->pca_animate_timer.setInterval(10);
    state_->pca_animate_timer.start();
  }
}

int AnalysisTool::get_pca_mode() { return session_ ? session_->get_pca_mode() : 0; }

int AnalysisTool::widget_pca_mode() const { return ui_->pcaModeSpinBox->value() - 1; }

int AnalysisTool::get_sample_number() { return session_ ? session_->get_analysis_sample() : 0; }

bool AnalysisTool::pca_animate() { return session_ && session_->get_pca_animating(); }

void AnalysisTool::set_labels(QString which, QString value) {
  if (which == "pca") {
    ui_->pcaValueLabel->setText(value);
  } else if (which == "eigen") {
    ui_->pcaEigenValueLabel->setText(value);
  } else if (which == "lambda") {
    ui_->pcaLambdaLabel->setText(value);
  }
}

void AnalysisTool::shutdown() { state_->pca_animate_timer.stop(); }

void AnalysisTool::reset_stats() {
  ui_->tabWidget->setCurrentWidget(ui_->mean_tab);
  ui_->allSamplesRadio->setChecked(true);
  ui_->singleSamplesRadio->setChecked(false);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->sampleSpinBox, ui_->medianButton, ui_->pcaSlider,
                                                         ui_->pcaAnimateCheckBox, ui_->pcaModeSpinBox}) {
    widget->setEnabled(false);
  }
  ui_->pcaAnimateCheckBox->setChecked(false);
  if (session_ && session_->get_domains_per_shape() >= 2) {
    ui_->vanillaPCAButton->setChecked(true);
    ui_->mcaLevelWithinButton->setEnabled(false);
    ui_->mcaLevelBetweenButton->setEnabled(false);
  }
  ui_->network_progress_widget->hide();
  ui_->pca_no_variation_label->hide();
  ui_->group_analysis_combo->setCurrentIndex(0);
  group_analysis_combo_changed();
  state_->particle_area_panel->reset();

  state_->evals_ready = false;
}

void AnalysisTool::update_domain_alignment_box() {
  if (!session_) {
    return;
  }
  const auto names = session_->get_project()->get_domain_names();
  const bool several = names.size() >= 2;
  ui_->reference_domain_widget->setVisible(several);
  ui_->mca_groupBox->setVisible(several);
  {
    // The session gave the shapes the global alignment (the first entry) when analysis became
    // possible, and its model holds the alignment: the list shows it, and the refill is no
    // choice of the user.
    const QSignalBlocker blocker(ui_->reference_domain);
    ui_->reference_domain->clear();
    if (several) {
      ui_->reference_domain->addItem("Global Alignment");
      ui_->reference_domain->addItem("Local Alignment");
      for (const auto& name : names) {
        ui_->reference_domain->addItem(QString::fromStdString(name));
      }
      // Entry 0 is the global alignment (-2), entry 1 the local one (-1), then the domains.
      const int entry = session_->get_shape_model().get_alignment() + 2;
      ui_->reference_domain->setCurrentIndex(entry >= 0 && entry < ui_->reference_domain->count() ? entry : 0);
    }
  }
}

// ---- tabs, sliders and sections --------------------------------------------------------

void AnalysisTool::on_tabWidget_currentChanged() {
  // The new mode and the view it asks for are shown once.
  const Session::ChangeBatch batch(session_.data());
  adopt_widget_mode();
  update_difference_particles();
  handle_analysis_options();
}

void AnalysisTool::on_pcaSlider_valueChanged() {
  // Only while the window shows the mode shape, and with the model at hand: the window
  // asks for the same shape right after and would compute the model then. The new
  // shape's surface is queued now, so that a mesh worker warps it while the pending
  // events (the previous step's drawing among them) are processed; the shape the window
  // then asks for finds the request queued or its surface already cached.
  if (state_->active && get_analysis_mode() == MODE_PCA_C && session_ && session_->get_shape_model().is_ready()) {
    mode_shape(widget_pca_mode(), widget_pca_value());
  }
  QCoreApplication::processEvents();
  // The session holds the view; the window follows its announcement.
  if (session_) {
    session_->set_pca_view(widget_pca_mode(), widget_pca_value());
  }
  Q_EMIT pca_update();
}

void AnalysisTool::on_pcaModeSpinBox_valueChanged(int) {
  if (session_) {
    session_->set_pca_view(widget_pca_mode(), widget_pca_value());
  }
  Q_EMIT pca_update();
}

void AnalysisTool::on_group_slider_valueChanged() {
  QCoreApplication::processEvents();
  // The slider's mix of the group means, and the view of it, are one announcement.
  const Session::ChangeBatch batch(session_.data());
  if (session_) {
    session_->set_analysis_group_ratio(widget_group_ratio());
  }
  choose_group_button(AnalysisGroupButton::none);
  Q_EMIT update_view();
}

void AnalysisTool::handle_pca_animate_state_changed() {
  // The user's choice: the session holds it, the box and the timer follow it.
  if (session_) {
    session_->set_pca_animating(ui_->pcaAnimateCheckBox->isChecked());
  }
  follow_animation();
}

void AnalysisTool::handle_pca_timer() {
  if (!pca_animate()) {
    state_->pca_animate_timer.stop();
    return;
  }
  QSlider* slider = ui_->pcaSlider;
  int value = slider->value() + (state_->pca_animate_direction ? slider->singleStep() : -slider->singleStep());
  if (value >= slider->maximum() || value <= slider->minimum()) {
    state_->pca_animate_direction = !state_->pca_animate_direction;
  }
  slider->setValue(value);
}

void AnalysisTool::on_view_open_button_toggled() {
  ui_->view_content->setVisible(ui_->view_open_button->isChecked());
}

void AnalysisTool::on_surface_open_button_toggled() {
  ui_->surface_content->setVisible(ui_->surface_open_button->isChecked());
}

void AnalysisTool::on_metrics_open_button_toggled() {
  const bool open = ui_->metrics_open_button->isChecked();
  ui_->metrics_content->setVisible(open);
  // Evaluations of statistics that cannot be computed would judge an empty model.
  if (open && update_model()) {
    compute_shape_evaluations();
  }
}

}  // namespace zorvane
