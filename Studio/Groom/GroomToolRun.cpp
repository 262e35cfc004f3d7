// The groom panel's runs: grooming on a thread of its own, its abort, its completion
// and failure, and skipping grooming.

#include <QMap>
#include <QSignalBlocker>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>

#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Data/Session.h"
#include "Data/Telemetry.h"
#include "Data/ZorvaneWorker.h"
#include "Groom/Groom.h"
#include "Groom/GroomParameters.h"
#include "Groom/GroomTool.h"
#include "Job/WorkerThreads.h"
#include "Project/Project.h"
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
    shutdown_threads();
    groom_is_running_ = false;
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
  session_->save_project(session_->get_filename());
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

  groom_is_running_ = true;
  timer_.start();
  ZV_LOG_MESSAGE("{}", "Please wait: running groom step...");
  Q_EMIT progress(0);

  groom_ = QSharedPointer<Groom>::create(project);
  enable_actions();

  auto* worker = new ZorvaneWorker(ZorvaneWorker::GroomType, groom_, nullptr, nullptr, session_, 45.0, 0.3f, 5);
  auto* thread = new QThread();
  worker->moveToThread(thread);
  const int run = ++run_id_;
  connect(thread, &QThread::started, worker, &ZorvaneWorker::process);
  connect(worker, &ZorvaneWorker::finished, this, &GroomTool::handle_thread_complete);
  connect(worker, &ZorvaneWorker::finished, worker, &QObject::deleteLater);
  connect(worker, &ZorvaneWorker::failure, this, [this, run] { handle_run_failure(run); });
  // The worker quits its thread after its last signal; the ended thread removes itself,
  // which also empties its entry in the panel's list.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  WorkerThreads::add(thread);
  thread->start();
  Q_EMIT groom_start();
  threads_.erase(std::remove_if(threads_.begin(), threads_.end(), [](const QPointer<QThread>& t) { return t.isNull(); }),
                 threads_.end());
  threads_.append(thread);
}

bool GroomTool::is_running() const { return groom_is_running_; }

void GroomTool::handle_thread_complete() {
  Q_EMIT progress(95);
  const QString duration = QString::number(timer_.elapsed() / 1000.0, 'f', 1);
  ZV_LOG_MESSAGE("Groom Complete.  Duration: {} seconds", duration.toStdString());
  telemetry_.record_event("groom", {{"duration_seconds", duration}});
  if (session_) {
    for (const auto& shape : session_->get_shapes()) {
      shape->reset_groomed_mesh();
    }
  }
  Q_EMIT progress(100);
  Q_EMIT groom_complete();
  groom_is_running_ = false;
  enable_actions();
}

void GroomTool::handle_run_failure(int run) {
  if (run != run_id_ || !groom_is_running_) {
    return;
  }
  groom_is_running_ = false;
  Q_EMIT progress(100);
  enable_actions();
}

void GroomTool::handle_progress(int val) {
  if (groom_is_running_) {
    Q_EMIT progress(val);
  }
}

void GroomTool::handle_error(QString msg) {
  groom_is_running_ = false;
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
