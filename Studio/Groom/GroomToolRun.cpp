// The groom panel's runs: grooming on a thread of its own, its abort, its completion
// and failure, and skipping grooming.

#include <QFileInfo>
#include <QMap>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Groom/Groom.h"
#include "Groom/GroomParameters.h"
#include "Groom/GroomTool.h"
#include "Interface/Telemetry.h"
#include "Job/ZorvaneWorker.h"
#include "Model/ProjectRun.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Utils/RunButtonHold.h"
#include "Utils/StudioDialogs.h"
#include "ui_GroomTool.h"

namespace zorvane {
namespace {

bool has_image_domain(const Project& project) {
  for (auto type : project.get_original_domain_types()) {
    if (type == DomainType::Image) {
      return true;
    }
  }
  return false;
}

bool has_subjects_and_domains(Project& project) {
  return !project.get_subjects().empty() && !project.get_domain_names().empty();
}

}  // namespace

bool GroomTool::confirm(const QString& text) {
  return StudioDialogs::instance().question(this, "Are you sure?", text);
}

void GroomTool::skip_grooming_toggled() {
  if (!session_) {
    return;
  }
  auto project = session_->get_project();
  if (ui_->skip_grooming->isChecked() && has_subjects_and_domains(*project) && has_image_domain(*project)) {
    if (!confirm("Are you sure your input data is already groomed?\n\nThe image volumes must already be distance "
                 "transforms.\n\nIs that correct?")) {
      // A box left checked would be stored with the next store and skip the next run,
      // while the sections stay enabled as if grooming were on.
      const QSignalBlocker blocker(ui_->skip_grooming);
      ui_->skip_grooming->setChecked(false);
      return;
    }
  }
  update_ui();
  store_params();
  if (ui_->skip_grooming->isChecked()) {
    run_skip_grooming();
  }
}

void GroomTool::run_skip_grooming() {
  // The input files become the groomed files: announced with what the window makes of it.
  const Session::Edit skipped(*session_, SessionChange::groomed_files);
  groom_ = QSharedPointer<Groom>::create(session_->get_project());
  try {
    groom_->run();
  } catch (const std::exception& e) {
    ZV_LOG_ERROR("{}", e.what());
    return;
  }
  ZV_SHOW_MESSAGE("{}", "Skipped Grooming");
  Q_EMIT groom_complete();
}

void GroomTool::on_run_groom_button_clicked() {
  if (groom_is_running_) {
    const Session::ChangeBatch ended(session_.data());
    shutdown_threads();
    groom_is_running_ = false;
    if (session_) {
      session_->set_run_active(false);
    }
    enable_actions();
    Q_EMIT progress(100);
    return;
  }
  if (!session_) {
    return;
  }

  if (session_->get_filename().isEmpty()) {
    ZV_LOG_ERROR("{}", "Project must be saved before running Groom");
    ui_->run_groom_button->setEnabled(true);
    return;
  }
  // The run reads what this save wrote: a save that failed starts nothing.
  if (!session_->save_project(session_->get_filename())) {
    ZV_LOG_ERROR("{}", "Groom was not started: the project could not be saved");
    ui_->run_groom_button->setEnabled(true);
    return;
  }
  store_params();

  auto project = session_->get_project();
  if (has_subjects_and_domains(*project)) {
    const auto types = project->get_original_domain_types();
    const auto domains = project->get_domain_names();
    bool fast_marching_off = false;
    for (size_t d = 0; d < types.size() && d < domains.size(); d++) {
      if (types[d] == DomainType::Image && !GroomParameters(project, domains[d]).get_fast_marching()) {
        fast_marching_off = true;
      }
    }
    if (fast_marching_off &&
        !confirm("Fast Marching is not selected.\nAre you sure your input data is already a distance transform?\n\n"
                 "The image volumes must already be distance transforms.\n\nIs that correct?")) {
      return;
    }
  }

  // A double click must not start a run and abort it at once: the button stays disabled
  // for a second after the press and after this start, whatever refreshes it meanwhile.
  run_hold_->begin_at_start();
  // The run's start, and what the window makes of it, are announced once, at the end.
  const Session::ChangeBatch started(*session_);
  groom_is_running_ = true;
  if (session_) {
    session_->set_run_active(true);
  }
  timer_.start();
  ZV_LOG_MESSAGE("{}", "Please wait: running groom step...");
  Q_EMIT progress(0);

  // The run grooms its own copy, taken after the form was stored; its result goes to
  // this session alone.
  const auto run = QSharedPointer<ProjectRun>::create(session_);
  run_ = run;
  groom_ = QSharedPointer<Groom>::create(run->project());
  enable_actions();

  // The worker reads no session: everything it needs is in the run's copy. The ended
  // thread removes itself, which also empties its entry in the panel's list.
  QThread* thread = ZorvaneWorker::start(ZorvaneWorker::groom_run(groom_, run), this,
                                         {[this, run] { handle_run_complete(run); },
                                          [this, run] { handle_run_failure(run); }, {}});
  // The session's rule: the particles go, unless fixed subjects exist (announced with the start).
  session_->groom_started();
  Q_EMIT groom_start();
  threads_.erase(std::remove_if(threads_.begin(), threads_.end(), [](const QPointer<QThread>& t) { return t.isNull(); }),
                 threads_.end());
  threads_.append(thread);
}

void GroomTool::handle_thread_complete() { handle_run_complete(run_); }

bool GroomTool::is_running() const { return groom_is_running_; }

void GroomTool::handle_run_complete(const QSharedPointer<ProjectRun>& run) {
  if (!run) {
    return;
  }
  auto session = run->session();
  if (session && session->is_saving()) {
    // A save lets the event loop run, which delivered this end: the groomed files go in
    // once that save is over.
    session->after_saving(this, [this, run] { handle_run_complete(run); });
    return;
  }
  Q_EMIT progress(95);
  const QString duration = QString::number(timer_.elapsed() / 1000.0, 'f', 1);
  // The run's end, its result and what the window makes of them (groom_complete) are
  // announced once, when this ends: by the session shown now, with the groomed files when
  // they are its own.
  const Session::ChangeBatch ended(session_.data());
  if (session) {
    const Session::Edit result(*session, SessionChange::groomed_files);
    ZV_LOG_MESSAGE("Groom Complete.  Duration: {} seconds", duration.toStdString());
    telemetry_.record_event("groom", {{"duration_seconds", duration}});
    run->apply_groom_results(*session);
    for (const auto& shape : session->get_shapes()) {
      shape->reset_groomed_mesh();
    }
    // The run wrote the project file that names the groomed files: the application's
    // own write, which a later save does not take for another program's.
    session->take_written_files(QString::fromStdString(run->project_file()), run->written_files());
    // The groomed surfaces are built anew.
    session->handle_clear_cache();
  } else {
    // Never written anywhere else: the groomed files belong to that project alone.
    ZV_LOG_WARNING("{}", "The groomed project is no longer open: the result of the groom was dropped");
  }
  Q_EMIT progress(100);
  // Idle before groom_complete: the main window's actions follow is_running.
  if (run == run_) {
    groom_is_running_ = false;
    if (session_) {
      session_->set_run_active(false);
    }
  }
  Q_EMIT groom_complete();
  enable_actions();
}

void GroomTool::restore_particles(const ProjectRun& run) {
  if (auto session = run.session()) {
    session->restore_particles(run.particles_at_start(*session));
  }
}

void GroomTool::handle_run_failure(const QSharedPointer<ProjectRun>& run) {
  if (!run || run != run_) {
    return;
  }
  if (auto session = run->session(); session && session->is_saving()) {
    // Delivered by a save's event loop: the particles are restored once that save is over.
    session->after_saving(this, [this, run] { handle_run_failure(run); });
    return;
  }
  if (run->groom_kept() && run->session() && save_kept_groom(run)) {
    return;
  }
  const Session::ChangeBatch ended(session_.data());
  // The shapes show what the project names again, whether the panel still waited for
  // this run or an abort had already returned it to Idle.
  restore_particles(*run);
  if (groom_is_running_) {
    groom_is_running_ = false;
    if (session_) {
      session_->set_run_active(false);
    }
    Q_EMIT progress(100);
    enable_actions();
  }
}

bool GroomTool::save_kept_groom(const QSharedPointer<ProjectRun>& run) {
  auto session = run->session();
  const QString project_file = QString::fromStdString(run->project_file());
  auto& dialogs = StudioDialogs::instance();
  if (!dialogs.question(this, "Save the groom as a new project?",
                        "The project file has changed on disk since the groom started: " + project_file +
                            "\n\nIt was left as it is. The groomed files were kept under new names: save the groomed "
                            "project as a new project?")) {
    return false;
  }
  QString name = dialogs.save_file(this, "Save Groomed Project As...", QFileInfo(project_file).absolutePath(),
                                   "Zorvane Project (*.zvproj)", nullptr);
  if (name.isEmpty()) {
    return false;
  }
  if (QFileInfo(name).suffix().isEmpty()) {
    name += ".zvproj";
  }
  // The project changed meanwhile is never the one written.
  if (QFileInfo(name).absoluteFilePath() == QFileInfo(project_file).absoluteFilePath()) {
    dialogs.warning("Save the groom as a new project?",
                    "The groom cannot be saved over the project that changed meanwhile: " + project_file);
    return false;
  }
  {
    // The run ends as a completed one; its result goes into the session.
    const Session::ChangeBatch ended(session_.data());
    const Session::Edit result(*session, SessionChange::groomed_files);
    const QString duration = QString::number(timer_.elapsed() / 1000.0, 'f', 1);
    ZV_LOG_MESSAGE("Groom Complete.  Duration: {} seconds", duration.toStdString());
    run->apply_groom_results(*session);
    for (const auto& shape : session->get_shapes()) {
      shape->reset_groomed_mesh();
    }
    session->handle_clear_cache();
    groom_is_running_ = false;
    if (session_) {
      session_->set_run_active(false);
    }
    Q_EMIT progress(100);
  }
  Q_EMIT groom_complete();
  enable_actions();
  // A Save As: the files the project changed meanwhile names stay as they are.
  session->save_project(name);
  return true;
}

void GroomTool::handle_progress(int val) {
  if (groom_is_running_) {
    Q_EMIT progress(val);
  }
}

void GroomTool::handle_error(QString msg) {
  if (session_ && session_->is_saving()) {
    // Delivered by a save's event loop: the run ends once that save is over.
    session_->after_saving(this, [this, msg] { handle_error(msg); });
    return;
  }
  const Session::ChangeBatch ended(session_.data());
  groom_is_running_ = false;
  if (session_) {
    session_->set_run_active(false);
  }
  ZV_LOG_ERROR("{}", msg.toStdString());
  Q_EMIT progress(100);
  enable_actions();
}

void GroomTool::shutdown_threads() {
  std::cerr << "Shut Down Groom Threads\n";
  if (!groom_) {
    return;
  }
  groom_->abort();
  for (const auto& thread : threads_) {
    if (thread && thread->isRunning()) {
      std::cerr << "waiting for grooming thread...\n";
      thread->wait(1000);
      std::cerr << "done waiting...\n";
    }
  }
}

}  // namespace zorvane
