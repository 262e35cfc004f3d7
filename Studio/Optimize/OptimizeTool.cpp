#include "Optimize/OptimizeTool.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <cmath>
#include <iostream>
#include <limits>
#include <optional>

#include "Analyze/Particles.h"
#include "Common/Logging.h"
#include "Interface/Style.h"
#include "Interface/Telemetry.h"
#include "Job/ZorvaneWorker.h"
#include "Model/Preferences.h"
#include "Model/ProjectRun.h"
#include "Model/Session.h"
#include "Optimize/OptimizeParameters.h"
#include "Optimize/OptimizeToolForm.h"
#include "Optimize/QOptimize.h"
#include "Project/Project.h"
#include "Utils/FormEdits.h"
#include "Utils/RunButtonHold.h"

namespace zorvane {

namespace {

constexpr int max_int = std::numeric_limits<int>::max();
const char* const invalid_style = "QLineEdit {background-color: rgb(255,204,203);}";

//! Reals as shown in the form: the shorter of fixed and scientific, 6 significant digits.
QString real_text(double value) { return QString::number(value, 'g', 6); }

//! The form's plain parse: text that is no number reads 0.
double read_real(const QLineEdit* field) { return field->text().toDouble(); }

//! The real value truncated toward zero; values no int can hold are clamped to the int
//! range instead of being converted with undefined behaviour.
int read_truncated(const QLineEdit* field) {
  const double value = read_real(field);
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= static_cast<double>(max_int)) {
    return max_int;
  }
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

}  // namespace

OptimizeTool::OptimizeTool(Preferences& prefs, Telemetry& telemetry)
    : preferences_(prefs), telemetry_(telemetry), ui_(std::make_unique<Ui_OptimizeTool>()) {
  ui_->setupUi(this);

  Style::apply_normal_button_style(ui_->restoreDefaults);

  line_edits_ = {ui_->number_of_particles,     ui_->initial_relative_weighting, ui_->relative_weighting,
                 ui_->starting_regularization, ui_->ending_regularization,      ui_->iterations_per_split,
                 ui_->optimization_iterations, ui_->normals_strength,           ui_->procrustes_interval,
                 ui_->multiscale_particles,    ui_->geodesics_to_landmarks_weight, ui_->narrow_band};

  // Validators parse in the C locale, as store_params does: on a comma-decimal system
  // locale "0.05" would otherwise be refused while it is stored correctly.
  above_zero_validator_ = new QIntValidator(1, max_int, this);
  zero_and_above_validator_ = new QIntValidator(0, max_int, this);
  double_validator_ = new QDoubleValidator(0, std::numeric_limits<double>::max(), 1000, this);
  for (QValidator* validator :
       std::vector<QValidator*>{above_zero_validator_, zero_and_above_validator_, double_validator_}) {
    validator->setLocale(QLocale::c());
  }
  ui_->number_of_particles->setValidator(above_zero_validator_);
  ui_->iterations_per_split->setValidator(above_zero_validator_);
  ui_->multiscale_particles->setValidator(above_zero_validator_);
  ui_->optimization_iterations->setValidator(zero_and_above_validator_);
  ui_->procrustes_interval->setValidator(zero_and_above_validator_);
  for (QLineEdit* field : {ui_->initial_relative_weighting, ui_->relative_weighting, ui_->starting_regularization,
                           ui_->ending_regularization, ui_->normals_strength, ui_->geodesics_to_landmarks_weight,
                           ui_->narrow_band}) {
    field->setValidator(double_validator_);
  }

  for (QCheckBox* box : {ui_->use_normals, ui_->procrustes, ui_->multiscale, ui_->use_geodesics_from_landmarks}) {
    connect(box, &QCheckBox::toggled, this, &OptimizeTool::update_ui_elements);
  }
  for (QLineEdit* field : line_edits_) {
    connect(field, &QLineEdit::textChanged, this, &OptimizeTool::update_run_button);
  }

  run_hold_ = new RunButtonHold(
      ui_->run_optimize_button, [this] { return optimization_is_running_.load(); },
      [this] { update_run_button(); });

  set_tab_order();
  update_ui_elements();
  update_run_button();
  watch_edits();
}

OptimizeTool::~OptimizeTool() = default;

void OptimizeTool::set_session(QSharedPointer<Session> session) { session_ = session; }

void OptimizeTool::watch_edits() {
  form_edits_ = new FormEdits(this);
  form_edits_->watch_form(ui_->group_box);
  connect(form_edits_, &FormEdits::edited, this, [this]() {
    if (session_) {
      session_->mark_unsaved();
    }
  });
}

void OptimizeTool::activate() { update_run_button(); }

void OptimizeTool::enable_actions() { update_run_button(); }

void OptimizeTool::disable_actions() {}

// ---------------------------------------------------------------------------
// the form

void OptimizeTool::update_ui_elements() {
  ui_->normals_strength->setEnabled(ui_->use_normals->isChecked());
  const bool procrustes = ui_->procrustes->isChecked();
  ui_->procrustes_scaling->setEnabled(procrustes);
  ui_->procrustes_rotation_translation->setEnabled(procrustes);
  ui_->procrustes_interval->setEnabled(procrustes);
  ui_->multiscale_particles->setEnabled(ui_->multiscale->isChecked());
  ui_->geodesics_to_landmarks_weight->setEnabled(ui_->use_geodesics_from_landmarks->isChecked());
}

void OptimizeTool::setup_domain_boxes() {
  for (QWidget* child : ui_->domain_widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    delete child;
  }
  particle_boxes_.clear();

  const auto project = session_ ? session_->get_project() : nullptr;
  const int domains = project ? project->get_number_of_domains_per_subject() : 0;
  if (domains > 1) {
    ui_->domain_widget->setMaximumSize(9999, 9999);
    auto* layout = new QGridLayout();
    // Owned by the layout, which the next rebuild deletes together with it.
    auto* validator = new QIntValidator(1, max_int, layout);
    validator->setLocale(QLocale::c());
    const auto names = project->get_domain_names();
    for (size_t i = 0; i < names.size(); i++) {
      auto* label = new QLabel(QString::fromStdString(names[i]), ui_->domain_widget);
      auto* box = new QLineEdit(ui_->domain_widget);
      box->setValidator(validator);
      connect(box, &QLineEdit::textChanged, this, &OptimizeTool::update_run_button);
      form_edits_->watch(box);
      layout->addWidget(label, static_cast<int>(i), 0);
      layout->addWidget(box, static_cast<int>(i), 1, Qt::AlignHCenter);
      particle_boxes_.push_back(box);
    }
    delete ui_->domain_widget->layout();
    ui_->domain_widget->setLayout(layout);
    ui_->particle_stack->setCurrentIndex(1);
  } else {
    ui_->particle_stack->setCurrentIndex(0);
    ui_->domain_widget->setMaximumSize(1, 1);
  }
  set_tab_order();
}

void OptimizeTool::set_tab_order() {
  std::vector<QWidget*> order;
  order.push_back(particle_boxes_.empty() ? ui_->number_of_particles : particle_boxes_.back());
  for (QWidget* widget : std::vector<QWidget*>{
           ui_->initial_relative_weighting, ui_->relative_weighting, ui_->starting_regularization,
           ui_->ending_regularization, ui_->iterations_per_split, ui_->optimization_iterations,
           ui_->use_geodesic_distance, ui_->use_normals, ui_->normals_strength, ui_->use_geodesics_from_landmarks,
           ui_->geodesics_to_landmarks_weight, ui_->procrustes, ui_->procrustes_scaling,
           ui_->procrustes_rotation_translation, ui_->procrustes_interval, ui_->multiscale,
           ui_->multiscale_particles, ui_->use_landmarks, ui_->narrow_band, ui_->run_optimize_button,
           ui_->restoreDefaults}) {
    order.push_back(widget);
  }
  for (size_t i = 1; i < order.size(); i++) {
    QWidget::setTabOrder(order[i - 1], order[i]);
  }
}

bool OptimizeTool::validate_inputs() {
  std::vector<QLineEdit*> fields = line_edits_;
  fields.insert(fields.end(), particle_boxes_.begin(), particle_boxes_.end());
  bool valid = true;
  for (QLineEdit* field : fields) {
    QString text = field->text();
    int position = 0;
    const QValidator* validator = field->validator();
    if (validator && validator->validate(text, position) != QValidator::Acceptable) {
      field->setStyleSheet(invalid_style);
      valid = false;
    } else {
      field->setStyleSheet("");
    }
  }
  return valid;
}

void OptimizeTool::update_run_button() {
  const bool groomed = session_ && session_->get_groomed_present();
  const bool held = optimization_is_running_ && run_hold_ && run_hold_->held();
  ui_->run_optimize_button->setEnabled(validate_inputs() && groomed && !held);
  if (optimization_is_running_) {
    if (!held) {
      Style::apply_abort_button_style(ui_->run_optimize_button);
      ui_->run_optimize_button->setText("Abort Optimize");
    }
  } else {
    Style::apply_normal_button_style(ui_->run_optimize_button);
    ui_->run_optimize_button->setText("Run Optimize");
  }
}

void OptimizeTool::load_params() {
  const FormEdits::Filling filling(*form_edits_);
  setup_domain_boxes();
  if (!session_) {
    return;
  }
  OptimizeParameters params(session_->get_project());

  const std::vector<int> counts = params.get_number_of_particles();
  ui_->number_of_particles->setText(QString::number(counts.empty() ? 128 : counts[0]));
  const size_t names = session_->get_project()->get_domain_names().size();
  for (size_t i = 0; i < names && i < particle_boxes_.size(); i++) {
    particle_boxes_[i]->setText(QString::number(i < counts.size() ? counts[i] : 128));
  }
  ui_->initial_relative_weighting->setText(real_text(params.get_initial_relative_weighting()));
  ui_->relative_weighting->setText(real_text(params.get_relative_weighting()));
  ui_->starting_regularization->setText(real_text(params.get_starting_regularization()));
  ui_->ending_regularization->setText(real_text(params.get_ending_regularization()));
  ui_->iterations_per_split->setText(QString::number(params.get_iterations_per_split()));
  ui_->optimization_iterations->setText(QString::number(params.get_optimization_iterations()));
  ui_->use_geodesic_distance->setChecked(params.get_use_geodesic_distance());
  const std::vector<bool> normals = params.get_use_normals();
  ui_->use_normals->setChecked(!normals.empty() && normals[0]);
  ui_->normals_strength->setText(real_text(params.get_normals_strength()));
  ui_->use_geodesics_from_landmarks->setChecked(params.get_use_geodesics_to_landmarks());
  ui_->geodesics_to_landmarks_weight->setText(real_text(params.get_geodesic_to_landmarks_weight()));
  ui_->use_disentangled_ssm->setChecked(params.get_use_disentangled_ssm());
  ui_->procrustes->setChecked(params.get_use_procrustes());
  ui_->procrustes_scaling->setChecked(params.get_use_procrustes_scaling());
  ui_->procrustes_rotation_translation->setChecked(params.get_use_procrustes_rotation_translation());
  ui_->procrustes_interval->setText(QString::number(params.get_procrustes_interval()));
  ui_->multiscale->setChecked(params.get_use_multiscale());
  ui_->multiscale_particles->setText(QString::number(params.get_multiscale_particles()));
  ui_->use_landmarks->setChecked(params.get_use_landmarks());
  ui_->narrow_band->setText(real_text(params.get_narrow_band()));

  update_ui_elements();
  // A new project may hold the same values as the last one, so no text changed: the
  // button must still follow the new project's groomed data.
  update_run_button();
}

void OptimizeTool::store_params() {
  if (!session_) {
    return;
  }
  auto project = session_->get_project();
  OptimizeParameters params(project);

  std::vector<int> counts;
  if (project->get_number_of_domains_per_subject() <= 1) {
    counts.push_back(ui_->number_of_particles->text().toInt());
  } else {
    const size_t names = project->get_domain_names().size();
    for (size_t i = 0; i < names && i < particle_boxes_.size(); i++) {
      counts.push_back(particle_boxes_[i]->text().toInt());
    }
  }
  params.set_number_of_particles(counts);
  params.set_initial_relative_weighting(read_real(ui_->initial_relative_weighting));
  params.set_relative_weighting(read_real(ui_->relative_weighting));
  params.set_starting_regularization(read_real(ui_->starting_regularization));
  params.set_ending_regularization(read_real(ui_->ending_regularization));
  params.set_iterations_per_split(read_truncated(ui_->iterations_per_split));
  params.set_optimization_iterations(read_truncated(ui_->optimization_iterations));
  params.set_use_geodesic_distance(ui_->use_geodesic_distance->isChecked());
  params.set_use_normals({ui_->use_normals->isChecked()});
  params.set_normals_strength(read_real(ui_->normals_strength));
  params.set_use_geodesics_to_landmarks(ui_->use_geodesics_from_landmarks->isChecked());
  params.set_geodesic_to_landmarks_weight(read_real(ui_->geodesics_to_landmarks_weight));
  params.set_use_disentangled_ssm(ui_->use_disentangled_ssm->isChecked());
  params.set_use_procrustes(ui_->procrustes->isChecked());
  params.set_use_procrustes_scaling(ui_->procrustes_scaling->isChecked());
  params.set_use_procrustes_rotation_translation(ui_->procrustes_rotation_translation->isChecked());
  params.set_procrustes_interval(read_truncated(ui_->procrustes_interval));
  params.set_use_multiscale(ui_->multiscale->isChecked());
  params.set_multiscale_particles(read_truncated(ui_->multiscale_particles));
  params.set_use_landmarks(ui_->use_landmarks->isChecked());
  params.set_geodesic_cache_multiplier(preferences_.get_geodesic_cache_multiplier());
  params.set_optimize_output_prefix(
      Preferences::output_folder_to_store(params.get_optimize_output_prefix(), preferences_.get_optimize_file_template()));
  params.set_narrow_band(read_real(ui_->narrow_band));
  params.save_to_project();
}

void OptimizeTool::on_restoreDefaults_clicked() {
  if (session_) {
    session_->get_project()->clear_parameters("optimize");
  }
  load_params();
  // Filling the form with the defaults is the program's; asking for them is the user's edit.
  if (session_) {
    session_->mark_unsaved();
  }
}

// ---------------------------------------------------------------------------
// running and aborting

void OptimizeTool::on_run_optimize_button_clicked() {
  ui_->run_optimize_button->setEnabled(false);

  if (optimization_is_running_) {
    ui_->run_optimize_button->setText("Aborting...");
    const Session::ChangeBatch ended(*session_);
    optimization_is_running_ = false;
    if (session_) {
      session_->set_run_active(false);
    }
    shutdown_threads();
    ZV_LOG_MESSAGE("{}", "Aborted Optimize");
    return;
  }

  if (!session_ || session_->get_filename().isEmpty()) {
    ZV_LOG_ERROR("{}", "Project must be saved before running Optimize");
    ui_->run_optimize_button->setEnabled(true);
    return;
  }

  // The run reads what this save wrote: a save that failed starts nothing.
  if (!session_->save_project(session_->get_filename())) {
    ZV_LOG_ERROR("{}", "Optimize was not started: the project could not be saved");
    update_run_button();
    return;
  }

  // A double click must not start a run and abort it at once: the button turns into
  // "Abort Optimize" only a second after the press and after this start, whatever refreshes
  // it meanwhile.
  run_hold_->begin_at_start();
  // The run's start, the run's empty particles and what the window makes of them are
  // announced once.
  std::optional<Session::ChangeBatch> started;
  started.emplace(*session_);
  optimization_is_running_ = true;
  if (session_) {
    session_->set_run_active(true);
  }
  Q_EMIT optimize_start();

  store_params();

  ZV_LOG_MESSAGE("{}", "Please wait: running optimize step...");
  elapsed_timer_.start();

  optimize_ = QSharedPointer<QOptimize>::create();

  // From here on the run reads its own copy of the project, taken after the form was
  // stored, and answers to this session alone.
  const auto run = QSharedPointer<ProjectRun>::create(session_);
  run_ = run;

  session_->show_run_particles(std::vector<Particles>(static_cast<size_t>(session_->get_num_shapes())));
  started.reset();
  handle_progress(0, "");

  optimize_parameters_ = QSharedPointer<OptimizeParameters>::create(run->project());
  // The subject count is taken here, on the GUI thread: the report runs on the run's
  // thread, which must not read the session.
  const int shapes = run->subject_count();
  optimize_parameters_->set_load_callback([this, shapes](int loaded) { handle_load_progress(loaded, shapes); });

  optimize_->SetFileOutputEnabled(false);

  connect(optimize_.data(), &QOptimize::progress, this, &OptimizeTool::handle_progress, Qt::QueuedConnection);
  // The worker reads no session: everything it needs is in the run's copy.
  QThread* thread = ZorvaneWorker::start(ZorvaneWorker::optimize_run(optimize_, optimize_parameters_), this,
                                         {[this, run] { handle_run_complete(run); },
                                          [this, run] { handle_run_failed(run); }, {}});
  threads_.removeAll(QPointer<QThread>());
  threads_.push_back(QPointer<QThread>(thread));
}

void OptimizeTool::handle_load_progress(int loaded, int shapes) {
  if (!optimization_is_running_) {
    return;
  }
  const double percent = static_cast<double>(loaded) / shapes * 100.0;
  if (percent < 100.0) {
    Q_EMIT progress(static_cast<int>(percent));
  }
}

void OptimizeTool::handle_progress(int, QString) {
  if (!optimization_is_running_ || !optimize_ || !run_) {
    return;
  }
  if (auto session = run_->session()) {
    session->show_run_particles(run_->per_shape(*session, optimize_->GetParticles()));
  }
}

QString OptimizeTool::run_duration() const {
  return QString::number(static_cast<double>(elapsed_timer_.elapsed()) / 1000.0, 'f', 1);
}

bool OptimizeTool::is_running() const { return optimization_is_running_; }

void OptimizeTool::set_line_writer(std::function<void(const std::string&)> writer) {
  line_writer_ = std::move(writer);
}

void OptimizeTool::handle_optimize_complete() { handle_run_complete(run_); }

void OptimizeTool::handle_optimize_failed() { handle_run_failed(run_); }

void OptimizeTool::handle_run_complete(const QSharedPointer<ProjectRun>& run) {
  if (!run || run != run_) {
    return;
  }
  auto session = run->session();
  if (session && session->is_saving()) {
    // A save lets the event loop run, which delivered this end: the result goes in, and
    // is saved, once that save is over.
    session->after_saving(this, [this, run] { handle_run_complete(run); });
    return;
  }
  const QString duration = run_duration();
  {
    // The run's end, its result and what the window makes of them (optimize_complete) are
    // announced once, when this block ends: by the session shown now, with the particles when
    // they are its own.
    const Session::ChangeBatch ended(session_.data());
    const Session::ChangeBatch result(session.data());
    optimization_is_running_ = false;
    if (session_) {
      session_->set_run_active(false);
    }
    if (!session) {
      // Never written anywhere else: the result belongs to that project alone.
      ZV_LOG_WARNING("{}", "The optimized project is no longer open: the result of the optimization was dropped");
      Q_EMIT progress(100);
      Q_EMIT optimize_complete();
    } else {
      run->apply_particle_file_names(*session);
      session->update_particles(run->per_shape(*session, optimize_->GetParticles()));
      session->update_procrustes_transforms(run->per_shape(*session, optimize_->GetProcrustesTransforms()));
      session->calculate_reconstructed_samples();
      session->get_project()->update_subjects();
      Q_EMIT progress(100);

      ZV_LOG_MESSAGE("{}", "Optimize Complete.  Duration: " + duration.toStdString() + " seconds");

      QMap<QString, QVariant> params;
      params["duration_seconds"] = duration;
      params["num_particles"] = session->get_num_particles();
      telemetry_.record_event("optimize", params);
      Q_EMIT optimize_complete();
    }
  }
  update_run_button();
  // The result is shown before the save: its question and error boxes open over the new
  // particles and the idle panel, and nothing waits for them.
  if (session) {
    session->save_project(session->get_filename());
  }
}

void OptimizeTool::handle_run_failed(const QSharedPointer<ProjectRun>& run) {
  if (!run || run != run_) {
    return;
  }
  auto session = run->session();
  if (session && session->is_saving()) {
    // Delivered by a save's event loop: the particles the save is writing are restored
    // once that save is over.
    session->after_saving(this, [this, run] { handle_run_failed(run); });
    return;
  }
  const Session::ChangeBatch ended(session_.data());
  const Session::ChangeBatch restored(session.data());
  optimization_is_running_ = false;
  if (session_) {
    session_->set_run_active(false);
  }
  Q_EMIT progress(100);
  const std::string duration_line = "Optimize Failed.  Duration: " + run_duration().toStdString() + " seconds";
  if (optimize_ && optimize_->GetAborted() && line_writer_) {
    // An aborted run is no failure: the line goes into the log, and the status bar keeps the
    // worker's "Optimization Aborted!" that came just before it.
    line_writer_(duration_line);
  } else {
    ZV_LOG_MESSAGE("{}", duration_line);
  }
  // The shapes showed the run's particles, which are not saved: they show what the
  // project names again.
  if (session) {
    session->restore_particles(run->particles_at_start(*session));
  }
  Q_EMIT optimize_complete();
  update_run_button();
}

void OptimizeTool::shutdown_threads() {
  std::cerr << "Shut Down Optimization Threads\n";
  if (optimize_) {
    if (optimize_parameters_) {
      optimize_parameters_->set_abort_load(true);
    }
    optimize_->AbortOptimization();
  }
}

void OptimizeTool::handle_error(QString message) {
  ZV_LOG_ERROR("{}", message.toStdString());
  update_run_button();
}

void OptimizeTool::handle_warning(QString message) { ZV_LOG_WARNING("{}", message.toStdString()); }

void OptimizeTool::handle_message(QString message) { ZV_LOG_MESSAGE("{}", message.toStdString()); }

}  // namespace zorvane
