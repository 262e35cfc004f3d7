/*
 * Drives a panel of four steps: it moves settings between the form and the project, starts a step
 * as a job, and rebuilds tables, plots and result shapes from the files the steps leave on disk.
 * Starting a step removes old results, stores the form and only then creates the job. Progress
 * reports reread the tables and plots and rebuild the current view; completion unlocks the panel.
 * The views collect their shapes through one builder that reuses those of the previous view while
 * their files are unchanged. The session must be set before a step can run.
 */
#include "Quillnet/QuillnetTool.h"

#include <vtkPointData.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <stdexcept>

#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Interface/Style.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Mesh/Mesh.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Python/PythonWorker.h"
#include "Quillnet/QuillnetCsv.h"
#include "Quillnet/QuillnetJob.h"
#include "Quillnet/QuillnetParameters.h"
#include "Utils/FormEdits.h"
#include "Utils/EigenUtils.h"
#include "ui_QuillnetTool.h"

namespace zorvane {

namespace {

// Names the scalars loaded for the training examples, the distance array put on the test
// predictions and the feature that get_display_feature reports. The colouring finds its values
// only while these agree.
const char* const errorFeature = "quillnet_error";
// These names are relative: the reads in this panel resolve them against the process's current
// directory, while removals are given the project folder explicitly.
const char* const totalData = "quillnet/Augmentation/TotalData.csv";
const char* const violinPlot = "quillnet/Augmentation/violin.png";
const char* const modelFolder = "quillnet/model";
const char* const trainLog = "quillnet/model/train_log.csv";
const char* const trainingPlot = "quillnet/model/training_plot.png";
const char* const examplesFolder = "quillnet/model/examples/";
const char* const predictionPrefix = "quillnet/model/test_predictions/FT_Predictions/predicted_ft_";

void log_message(const std::string& text) { Logging::Instance().log_message(text, __LINE__, __FILE__); }
void log_warning(const std::string& text) { Logging::Instance().log_warning(text, __LINE__, __FILE__); }
void log_error(const std::string& text) { Logging::Instance().log_error(text, __LINE__, __FILE__); }

//! What tells a rewritten file apart: its size and modification time (empty when missing).
QString file_stamp(const std::string& path) {
  // A file of 120 bytes modified 5000 ms after the epoch gives "120:5000". The empty result for a
  // missing file differs from this, so a file that appears later also changes the stamp.
  const QFileInfo info(QString::fromStdString(path));
  if (!info.exists()) {
    return QString();
  }
  return QString::number(info.size()) + ":" + QString::number(info.lastModified().toMSecsSinceEpoch());
}

std::string without_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

}  // namespace

QuillnetTool::QuillnetTool(Preferences& prefs) : preferences_(prefs) {
  ui_ = new Ui_QuillnetTool;
  ui_->setupUi(this);

  ui_->tab_widget->tabBar()->setMinimumWidth(200);
  ui_->tab_widget->tabBar()->setElideMode(Qt::ElideNone);
  ui_->tab_widget->setStyleSheet(
      "QTabBar::tab:selected { border-radius: 4px; background-color: #3784f7; color: white; }");

  connect(ui_->run_button, &QPushButton::clicked, this, &QuillnetTool::run_clicked);
  connect(ui_->restore_defaults, &QPushButton::clicked, this, &QuillnetTool::restore_defaults);
  connect(ui_->data_open_button, &QToolButton::clicked, this, &QuillnetTool::update_panels);
  connect(ui_->controls_open_button, &QToolButton::clicked, this, &QuillnetTool::update_panels);
  connect(ui_->training_open_button, &QToolButton::clicked, this, &QuillnetTool::update_panels);
  connect(ui_->generated_data_checkbox, &QCheckBox::stateChanged, this, &QuillnetTool::show_augmentation_meshes);
  connect(ui_->original_data_checkbox, &QCheckBox::stateChanged, this, &QuillnetTool::show_augmentation_meshes);
  connect(ui_->tab_widget, &QTabWidget::currentChanged, this, &QuillnetTool::tab_changed);
  connect(ui_->training_fine_tuning, &QCheckBox::stateChanged, this, &QuillnetTool::training_fine_tuning_changed);

  auto* validator = new QIntValidator(0, 100, this);
  ui_->validation_split->setValidator(validator);
  ui_->testing_split->setValidator(validator);

  // currentChanged is sent only when the index really changes, so current_tool_ is set directly as
  // well.
  ui_->tab_widget->setCurrentIndex(Split);
  current_tool_ = Split;

  update_panels();
  // No session is set yet, so is_active() is false and this returns without touching session_.
  update_meshes();
  Style::apply_normal_button_style(ui_->restore_defaults);
  ui_->violin_plot->setText("");
  ui_->training_plot->setText("");
  update_panels();
  // Creates form_edits_, which load_params dereferences, so it has to exist before set_session is
  // called.
  watch_edits();
}

// Frees only the structure of pointers; the widgets themselves are children of this panel and go
// with it.
QuillnetTool::~QuillnetTool() { delete ui_; }

void QuillnetTool::set_app(ZorvaneStudioApp* app) { app_ = app; }

void QuillnetTool::set_session(QSharedPointer<Session> session) {
  // The caches are keyed by subject index and by relative paths that repeat from project to
  // project, and the built shapes hold the mesh manager of the former session. They are emptied
  // before load_params, which already rebuilds the view and would otherwise take old entries for
  // the new session's.
  session_ = session;
  distances_.clear();
  built_shapes_.clear();
  next_built_shapes_.clear();
  load_params();
  update_meshes();
}

void QuillnetTool::set_job_runner(QuillnetJobRunner runner) { runner_ = std::move(runner); }

void QuillnetTool::watch_edits() {
  form_edits_ = new FormEdits(this);
  // Lists the same controls that load_params fills and store_params reads. A setting added there
  // belongs here too, or changing it would not mark the session unsaved.
  for (QWidget* control : std::initializer_list<QWidget*>{
           ui_->validation_split, ui_->testing_split, ui_->num_samples, ui_->num_pca_dims, ui_->percent_variability,
           ui_->sampler_type, ui_->training_epochs, ui_->training_learning_rate, ui_->training_decay_learning,
           ui_->training_fine_tuning, ui_->training_fine_tuning_epochs, ui_->training_batch_size,
           ui_->training_fine_tuning_learning_rate}) {
    form_edits_->watch(control);
  }
  connect(form_edits_, &FormEdits::edited, this, [this]() {
    if (session_) {
      session_->mark_unsaved();
    }
  });
}

void QuillnetTool::load_params() {
  if (!session_) {
    return;
  }
  // Has to live until the method ends so that it covers the setters below. restore_defaults counts
  // on this filling not being taken for a user's edit and marks the session itself.
  const FormEdits::Filling filling(*form_edits_);
  QuillnetParameters params(session_->get_project());
  ui_->validation_split->setText(QString::number(params.get_validation_split(), 'g', 6));
  ui_->testing_split->setText(QString::number(params.get_testing_split(), 'g', 6));
  ui_->num_samples->setText(QString::number(params.get_aug_num_samples()));
  ui_->num_pca_dims->setText(QString::number(params.get_aug_num_dims()));
  ui_->percent_variability->setText(QString::number(params.get_aug_percent_variability(), 'g', 6));
  ui_->sampler_type->setCurrentText(QString::fromStdString(params.get_aug_sampler_type()));
  ui_->training_epochs->setText(QString::number(params.get_training_epochs()));
  ui_->training_learning_rate->setText(QString::number(params.get_training_learning_rate(), 'g', 6));
  ui_->training_decay_learning->setChecked(params.get_training_decay_learning_rate());
  ui_->training_fine_tuning->setChecked(params.get_training_fine_tuning());
  ui_->training_fine_tuning_epochs->setText(QString::number(params.get_training_fine_tuning_epochs()));
  ui_->training_batch_size->setText(QString::number(params.get_training_batch_size()));
  ui_->training_fine_tuning_learning_rate->setText(
      QString::number(params.get_training_fine_tuning_learning_rate(), 'g', 6));
  update_meshes();
}

void QuillnetTool::store_params() {
  if (!session_) {
    return;
  }
  // Starts from the project's stored group because save_to_project replaces that group as a whole.
  // Values without a widget here, such as the dimension count of the last augmentation, are
  // carried over this way.
  QuillnetParameters params(session_->get_project());
  params.set_validation_split(ui_->validation_split->text().toDouble());
  params.set_testing_split(ui_->testing_split->text().toDouble());
  params.set_aug_num_samples(ui_->num_samples->text().toInt());
  params.set_aug_num_dims(ui_->num_pca_dims->text().toInt());
  params.set_aug_percent_variability(ui_->percent_variability->text().toDouble());
  params.set_aug_sampler_type(ui_->sampler_type->currentText().toStdString());
  params.set_training_epochs(ui_->training_epochs->text().toInt());
  params.set_training_learning_rate(ui_->training_learning_rate->text().toDouble());
  params.set_training_decay_learning_rate(ui_->training_decay_learning->isChecked());
  params.set_training_fine_tuning(ui_->training_fine_tuning->isChecked());
  params.set_training_fine_tuning_epochs(ui_->training_fine_tuning_epochs->text().toInt());
  params.set_training_batch_size(ui_->training_batch_size->text().toInt());
  params.set_training_fine_tuning_learning_rate(ui_->training_fine_tuning_learning_rate->text().toDouble());
  params.save_to_project();
}

void QuillnetTool::shutdown() {
  // A runner's own abort takes precedence over the Python worker. This only sends the request:
  // running_ stays true until handle_thread_complete is called.
  if (runner_.abort) {
    runner_.abort();
  } else if (app_ && app_->get_py_worker()) {
    app_->get_py_worker()->abort_job();
  }
}

// False without a session, which lets update_meshes go on to the views that use session_
// unchecked.
bool QuillnetTool::is_active() { return session_ && session_->get_tool_state() == Session::QUILLNET_C; }

std::vector<std::shared_ptr<Shape>> QuillnetTool::get_shapes() { return shapes_; }

std::string QuillnetTool::get_display_feature() {
  if (current_tool_ == Training || current_tool_ == Testing) {
    return errorFeature;
  }
  return "";
}

// ---- control

void QuillnetTool::update_panels() {
  ui_->controls_content->setVisible(ui_->controls_open_button->isChecked());
  ui_->data_content->setVisible(ui_->data_open_button->isChecked());
  ui_->training_content->setVisible(ui_->training_open_button->isChecked());

  // With the tabs locked, current_tool_ stays the step that is running, so progress reports
  // rebuild that step's view.
  ui_->tab_widget->setEnabled(!running_);
  ui_->restore_defaults->setEnabled(!running_);

  // Starts from one known state, button shown and both panels hidden; the switch then changes only
  // what the current step needs.
  ui_->run_button->show();
  ui_->data_panel->hide();
  ui_->training_panel->hide();

  QString step;
  switch (current_tool_) {
    case Split:
      ui_->run_button->hide();
      break;
    case Augmentation:
      ui_->data_panel->show();
      step = "Data Augmentation";
      break;
    case Training:
      ui_->training_panel->show();
      step = "Training";
      break;
    case Testing:
      step = "Testing";
      break;
  }

  if (running_) {
    Style::apply_abort_button_style(ui_->run_button);
    ui_->run_button->setText("Abort");
  } else {
    Style::apply_normal_button_style(ui_->run_button);
    ui_->run_button->setText("Run " + step);
  }
  // Lifts the lock that run_clicked sets while aborting, once the finished step calls this.
  // run_tool has to set its own one-second lock after calling this method, or the lock would be
  // lifted at once.
  ui_->run_button->setEnabled(true);
}

void QuillnetTool::tab_changed(int tab) {
  // Qt sends -1 when no tab is current; such a value leaves current_tool_ as it was.
  if (tab >= Split && tab <= Testing) {
    current_tool_ = static_cast<ToolMode>(tab);
  }
  update_panels();
  update_meshes();
}

void QuillnetTool::training_fine_tuning_changed() {
  const bool fine_tuning = ui_->training_fine_tuning->isChecked();
  // Disabled fields keep their text, and store_params still writes it, so the values return when
  // fine tuning is switched on again.
  ui_->training_fine_tuning_epochs->setEnabled(fine_tuning);
  ui_->training_fine_tuning_learning_rate->setEnabled(fine_tuning);
}

void QuillnetTool::restore_defaults() {
  if (!session_) {
    return;
  }
  // Stores the form first because load_params refills all of it at the end: edits on the other
  // tabs that were not yet stored would be lost.
  store_params();
  QuillnetParameters params(session_->get_project());
  switch (current_tool_) {
    case Split:
      params.restore_split_defaults();
      break;
    case Augmentation:
      params.restore_augmentation_defaults();
      break;
    case Training:
      params.restore_training_defaults();
      break;
    case Testing:
      break;
  }
  // The copy already holds the whole group, the other steps' settings included, so clearing the
  // project's group loses nothing that the next line does not write back.
  session_->get_project()->clear_parameters("quillnet");
  params.save_to_project();
  load_params();
  // Filling the form with the defaults is the program's; asking for them is the user's edit.
  session_->mark_unsaved();
}

void QuillnetTool::run_clicked() {
  if (!running_) {
    run_tool(current_tool_);
    return;
  }
  // The button stays disabled with this text until handle_thread_complete calls update_panels, so
  // an abort is requested once for each run.
  ui_->run_button->setText("Aborting...");
  ui_->run_button->setEnabled(false);
  shutdown();
}

QString QuillnetTool::project_folder() {
  return QuillnetJob::project_folder(session_ ? session_->get_project() : std::shared_ptr<Project>());
}

void QuillnetTool::run_tool(ToolMode mode) {
  if (!session_) {
    return;
  }
  current_tool_ = mode;
  Q_EMIT progress(-1);

  // The earlier results go from the project folder only, never from wherever the
  // process happens to be.
  const QString folder = project_folder();
  if (mode == Training) {
    log_message("Please Wait: Running Training...");
    // The training log, the training plot, the examples and the test predictions all lie under
    // this folder and go with it.
    QuillnetJob::remove_inside(folder, modelFolder);
    // Follows the removal so that the rebuilt view no longer offers the deleted examples.
    show_training_meshes();
  } else if (mode == Augmentation) {
    log_message("Please Wait: Running Data Augmentation...");
    // Removes only the sample table; the violin image stays in place until it is rewritten.
    QuillnetJob::remove_inside(folder, totalData);
  } else {
    log_message("Please Wait: Running Testing...");
  }

  // Reread after the removal, so that deleted results leave the tables and plots before the first
  // progress report.
  load_plots();
  update_tables();

  // Set before update_panels, which chooses between Run and Abort by it. The form is stored after
  // that but before the job is created, since the job is given the project.
  running_ = true;
  update_panels();
  store_params();

  job_ = QSharedPointer<QuillnetJob>::create(session_->get_project(), mode);
  // The handlers are connected before the job starts, so no early report is missed. With this
  // panel as context, a signal sent from another thread is handled in the panel's thread. The
  // percentage is truncated, 45.9 becoming 45.
  connect(job_.data(), &Job::progress, this, [this](double value) { handle_progress(static_cast<int>(value)); });
  connect(job_.data(), &Job::finished, this, &QuillnetTool::handle_thread_complete);
  if (runner_.run) {
    runner_.run(job_);
  } else if (app_ && app_->get_py_worker()) {
    app_->get_py_worker()->run_job(job_);
  }

  // A press in the first second cannot abort the step just started.
  ui_->run_button->setEnabled(false);
  // If step 3 ends within its second and step 4 starts, the timer of step 3 finds run_serial_ at 4
  // and leaves the button locked.
  const int serial = ++run_serial_;
  QTimer::singleShot(1000, this, [this, serial]() {
    if (serial == run_serial_) {
      ui_->run_button->setEnabled(true);
    }
  });
}

void QuillnetTool::handle_progress(int val) {
  load_plots();
  update_tables();
  // The view rebuilt next would read the same tables and plots again at once.
  fresh_tables_and_plots_ = true;
  update_meshes();
  // Cleared at once because tab changes and the data checkboxes also reach
  // show_augmentation_meshes, and those calls have to reread the files.
  fresh_tables_and_plots_ = false;
  Q_EMIT progress(val);
}

void QuillnetTool::handle_thread_complete() {
  // The augmentation's dimension count reaches the project here, on the GUI thread: an
  // edit of the project, which the next save writes (also when a save is going now, whose
  // files were taken before it).
  if (job_ && job_->has_num_dims()) {
    QuillnetParameters params(job_->get_project());
    params.set_training_num_dims(job_->get_num_dims());
    params.save_to_project();
    // The session may have changed while the step ran. The count goes to the project the job was
    // made for, but the current session is marked unsaved only if it still shows that project.
    if (session_ && session_->get_project() == job_->get_project()) {
      session_->mark_unsaved();
    }
  }
  Q_EMIT progress(100);
  update_meshes();
  // Has to come before update_panels, which would otherwise keep the tabs locked and the button on
  // Abort.
  running_ = false;
  update_panels();
}

// ---- result shapes

void QuillnetTool::begin_view() {
  // Has to run before a view's first make_result_shape. If the last view built A and B, the swap
  // makes them the reusable set; a view that takes only A leaves B behind, and the next call here
  // drops B from the cache.
  shapes_.clear();
  shape_indices_.clear();
  built_shapes_.swap(next_built_shapes_);
  next_built_shapes_.clear();
}

std::shared_ptr<Shape> QuillnetTool::make_result_shape(const std::string& particle_file,
                                                       const std::string& display_name,
                                                       const std::string& scalar_file, const std::string& label) {
  // A shape built from the same unchanged files for the same session is the same shape.
  const std::string key = particle_file + '\n' + display_name + '\n' + scalar_file + '\n' + label;
  QString stamp = file_stamp(particle_file);
  if (!scalar_file.empty()) {
    // A missing scalar file leaves a stamp such as "120:5000|", so the shape is built again once
    // the scalars are written.
    stamp += "|" + file_stamp(scalar_file);
  }
  const auto known = built_shapes_.find(key);
  // A key already taken in this view is built anew, so two lines naming the same particle file get
  // separate Shape objects.
  if (known != built_shapes_.end() && known->second.stamp == stamp && !next_built_shapes_.count(key)) {
    // The returned group is not needed here; the call asks for the meshes just as the building
    // path does before it returns.
    known->second.shape->get_reconstructed_meshes(false);
    next_built_shapes_[key] = known->second;
    return known->second.shape;
  }

  auto shape = std::make_shared<Shape>();
  auto subject = std::make_shared<Subject>();
  if (!display_name.empty()) {
    subject->set_display_name(display_name);
  }
  shape->set_subject(subject);
  shape->set_mesh_manager(session_->get_mesh_manager());
  // The one file is both the local and the world particles of domain 0: read it once.
  Eigen::VectorXd points;
  bool read = false;
  // An exception and a false result end alike: the caller gets null and skips the sample. Nothing
  // enters the cache, so the next view tries the file again.
  try {
    read = Shape::import_point_file(particle_file, points);
  } catch (const std::exception&) {
    read = false;
  }
  if (!read) {
    // One sample that cannot be read is reported; the others are still shown.
    log_error("Unable to import point file: " + particle_file);
    return nullptr;
  }
  Particles particles;
  particles.set_local_particles(0, points);
  particles.set_world_particles(0, points);
  shape->set_particles(particles);
  subject->set_local_particle_filenames({particle_file});
  subject->set_world_particle_filenames({particle_file});
  if (!scalar_file.empty()) {
    shape->load_feature_from_scalar_file(scalar_file, errorFeature);
  }
  shape->get_reconstructed_meshes(false);
  if (!label.empty()) {
    shape->set_annotations({label, "", "", ""}, true);
  }
  next_built_shapes_[key] = BuiltShape{stamp, shape};
  return shape;
}

void QuillnetTool::update_meshes() {
  if (!is_active()) {
    return;
  }
  switch (current_tool_) {
    case Split:
      // The split has no result shapes, so this view is only emptied.
      begin_view();
      Q_EMIT update_view();
      break;
    case Augmentation:
      show_augmentation_meshes();
      break;
    case Training:
      show_training_meshes();
      break;
    case Testing:
      show_testing_meshes();
      break;
  }
}

void QuillnetTool::show_augmentation_meshes() {
  if (!fresh_tables_and_plots_) {
    update_tables();
  }
  begin_view();
  // Without the file the view is simply empty, and update_view is still sent so that the earlier
  // shapes disappear.
  if (QFile::exists(totalData)) {
    QFile file(totalData);
    if (!file.open(QIODevice::ReadOnly)) {
      log_error(std::string("Unable to open file: ") + totalData);
      return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const bool originals = ui_->original_data_checkbox->isChecked();
    const bool generated = ui_->generated_data_checkbox->isChecked();
    for (const QuillnetSampleLine& sample : split_quillnet_samples(bytes.toStdString())) {
      // Each checkbox filters its own kind. With only the originals ticked, a generated line gives
      // !false and is skipped, while an original one gives !true and goes on. The filter comes
      // before the particle file check, so hidden lines cause no warnings.
      if (sample.generated ? !generated : !originals) {
        continue;
      }
      if (!sample.has_particle_file) {
        log_warning("Skipping augmentation line without a particle file: " + without_line_end(sample.line));
        continue;
      }
      auto shape = make_result_shape(sample.particle_file, "", "", quillnet_sample_label(sample.particle_file));
      if (shape) {
        shapes_.push_back(shape);
      }
    }
  }
  if (!fresh_tables_and_plots_) {
    load_plots();
  }
  Q_EMIT update_view();
}

void QuillnetTool::show_training_meshes() {
  begin_view();
  const std::vector<std::pair<std::string, std::string>> examples = {
      {"validation_best", "best validation"}, {"validation_median", "median validation"},
      {"validation_worst", "worst validation"}, {"train_best", "best training"},
      {"train_median", "median training"},     {"train_worst", "worst training"}};
  // The list order is the order of the tiles. An example whose particle file does not exist yet is
  // passed over, so the view can fill up while training runs.
  for (const auto& [base, label] : examples) {
    const std::string particles = std::string(examplesFolder) + base + ".particles";
    if (!QFile::exists(QString::fromStdString(particles))) {
      continue;
    }
    auto shape = make_result_shape(particles, "", std::string(examplesFolder) + base + ".scalars", label);
    if (shape) {
      shapes_.push_back(shape);
    }
  }
  Q_EMIT update_view();
}

void QuillnetTool::show_testing_meshes() {
  begin_view();
  try {
    // This job is never run; it is built only to ask it for the testing subjects.
    const QuillnetJob job(session_->get_project(), Testing);
    const auto subjects = session_->get_project()->get_subjects();
    for (const std::string& index : job.get_list(QuillnetJob::IdType, QuillnetJob::TestingSplit)) {
      const std::string particles = predictionPrefix + index + ".particles";
      if (!QFile::exists(QString::fromStdString(particles))) {
        continue;
      }
      // The tile is labelled with the subject's name, as its row of the testing table is (the
      // index text when the project has no such subject).
      const int number = std::stoi(index);
      const std::string name = number >= 0 && number < static_cast<int>(subjects.size())
                                   ? subjects[static_cast<size_t>(number)]->get_display_name()
                                   : index;
      auto shape = make_result_shape(particles, name, "", "");
      if (shape) {
        shapes_.push_back(shape);
        // Added only together with its shape, because a position found here is used as an index
        // into shapes_. For predictions of subjects 7 and 3 the list is {7, 3}, and subject 3
        // leads to shapes_[1].
        shape_indices_.push_back(number);
      }
    }
  } catch (const std::exception& e) {
    // Shapes gathered before the exception stay in the view, and the table below is still refilled
    // for them.
    log_error(e.what());
  }
  update_testing_meshes();
  Q_EMIT update_view();
}

void QuillnetTool::update_testing_meshes() {
  QTableWidget* table = ui_->testing_table;
  try {
    const QuillnetJob job(session_->get_project(), Testing);
    const std::vector<std::string> indices = job.get_list(QuillnetJob::IdType, QuillnetJob::TestingSplit);
    const auto subjects = session_->get_project()->get_subjects();
    const auto session_shapes = session_->get_shapes();

    table->clear();
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({"name", "average distance"});
    table->horizontalHeader()->show();
    table->verticalHeader()->hide();
    table->setRowCount(static_cast<int>(shapes_.size()));

    // Counts the rows that received a name, so subjects passed over leave no gap. Each path that
    // writes a name also advances it.
    int row = 0;
    for (const std::string& text : indices) {
      const int index = std::stoi(text);
      // Each row belongs to the result shape built from the same subject, whatever
      // predictions appeared since the shapes were built.
      const auto found = std::find(shape_indices_.begin(), shape_indices_.end(), index);
      if (found == shape_indices_.end() || index >= static_cast<int>(subjects.size()) ||
          index >= static_cast<int>(session_shapes.size()) || row >= table->rowCount()) {
        continue;
      }
      const QString prediction_file = QString::fromStdString(predictionPrefix + text + ".particles");
      if (!QFile::exists(prediction_file)) {
        continue;
      }
      const std::shared_ptr<Shape>& prediction = shapes_[found - shape_indices_.begin()];
      const std::string name = subjects[index]->get_display_name();
      table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(name)));

      // The groomed mesh comes from the session's own shape of the subject; the shapes in shapes_
      // hold only the prediction.
      const MeshGroup groomed = session_shapes[index]->get_groomed_meshes(true);
      if (!groomed.valid()) {
        log_warning("Warning: Couldn't load groomed mesh for " + name);
        row++;
        continue;
      }
      const MeshGroup reconstructed = prediction->get_reconstructed_meshes(false);
      if (!reconstructed.valid()) {
        // The distance needs the finished mesh. handle_new_mesh refills the table when a mesh
        // arrives and then replaces this text.
        table->setItem(row, 1, new QTableWidgetItem("computing..."));
        row++;
        continue;
      }
      vtkSmartPointer<vtkPolyData> surface = reconstructed.meshes()[0]->get_poly_data();
      vtkSmartPointer<vtkPolyData> target = groomed.meshes()[0]->get_poly_data();
      // The first lookup inserts an empty entry, whose null pointers fail the test below. Meshes
      // are compared by address; the entry keeps its meshes alive, so a new mesh cannot appear at
      // an old address and be taken for a known one.
      KnownDistance& known = distances_[index];
      if (known.prediction != surface || known.groomed != target || !known.distance) {
        // Measured from the prediction to the groomed mesh, so the values belong to the points of
        // the prediction's surface, where the array is attached below.
        auto distance = Mesh(surface).distance(Mesh(target), Mesh::PointToCell)[0];
        distance->SetName(errorFeature);
        known = KnownDistance{surface, target, distance, mean(distance)};
      }
      table->setItem(row, 1, new QTableWidgetItem(QString::number(known.mean, 'g', 6)));
      // VTK replaces an array of the same name, so repeated refills do not pile up copies.
      surface->GetPointData()->AddArray(known.distance);
      row++;
    }
  } catch (const std::exception& e) {
    log_error(e.what());
  }
  Q_EMIT update_view();
}

void QuillnetTool::handle_new_mesh() {
  // The call does not say which mesh is ready, so the whole table is refilled; distances_ spares
  // the pairs already measured. The other steps show no values computed from meshes here.
  if (current_tool_ == Testing) {
    update_testing_meshes();
  }
}

// ---- tables and plots

void QuillnetTool::update_tables() {
  // The training log starts with a line of titles, the sample table does not. Both are refilled
  // whichever tab is open.
  populate_table_from_csv(ui_->training_table, trainLog, true);
  populate_table_from_csv(ui_->table, totalData, false);
}

void QuillnetTool::populate_table_from_csv(QTableWidget* table, QString filename, bool header) {
  // clear() removes items and headers but keeps the row and column counts, so a missing file
  // leaves a blank grid.
  table->clear();
  if (!QFile::exists(filename)) {
    return;
  }
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) {
    log_error("Unable to open file: " + filename.toStdString());
    return;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  const QuillnetCsvTable content = split_quillnet_csv(bytes.toStdString(), header);

  // The width comes from the titles in both modes, so split_quillnet_csv has to give one entry per
  // column even for a file without a title line.
  table->setColumnCount(static_cast<int>(content.titles.size()));
  table->horizontalHeader()->show();
  if (header) {
    QStringList titles;
    for (const auto& title : content.titles) {
      titles << QString::fromStdString(title);
    }
    table->setHorizontalHeaderLabels(titles);
    table->verticalHeader()->hide();
  } else {
    table->verticalHeader()->show();
  }
  table->setRowCount(static_cast<int>(content.rows.size()));
  // A data file may hold thousands of values: the view is repainted once, at the end.
  const bool updates = table->updatesEnabled();
  table->setUpdatesEnabled(false);
  for (size_t row = 0; row < content.rows.size(); row++) {
    for (size_t column = 0; column < content.rows[row].size(); column++) {
      table->setItem(static_cast<int>(row), static_cast<int>(column),
                     new QTableWidgetItem(QString::fromStdString(content.rows[row][column])));
    }
  }
  // Puts back the earlier state instead of true, so a table whose updates were already off stays
  // that way.
  table->setUpdatesEnabled(updates);
}

void QuillnetTool::load_plots() {
  // The images are kept at full size and scaled only for display, so repeated resizing does not
  // wear down their quality.
  violin_plot_pixmap_ = load_plot(violinPlot);
  training_plot_pixmap_ = load_plot(trainingPlot);
  resize_plots();
}

QPixmap QuillnetTool::load_plot(QString filename) {
  if (QFile::exists(filename)) {
    // QPixmap is also null when the file cannot be decoded, so set_plot treats an unreadable image
    // like a missing one.
    return QPixmap(filename);
  }
  return QPixmap();
}

void QuillnetTool::resize_plots() {
  set_plot(ui_->violin_plot, violin_plot_pixmap_);
  set_plot(ui_->training_plot, training_plot_pixmap_);
}

void QuillnetTool::set_plot(QLabel* label, QPixmap pixmap) {
  if (pixmap.isNull()) {
    label->setPixmap(QPixmap());
    return;
  }
  // Based on the width of the panel, not of the label, whose size can follow its pixmap. A panel
  // 410 wide gives 389.5, truncated to 389; the height keeps the proportions.
  const int width = static_cast<int>(this->width() * 0.95);
  label->setPixmap(pixmap.scaledToWidth(width, Qt::SmoothTransformation));
}

void QuillnetTool::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  resize_plots();
}

}  // namespace zorvane
