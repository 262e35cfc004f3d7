// The analysis panel's actions on how shapes are built: the alignment of multi-domain
// particles, the surface reconstruction method and its preparation run, and the good/bad
// particle evaluation.

#include <vtkTransform.h>


#include <memory>

#include "Analysis/AnalysisTool.h"
#include "Analysis/AnalysisToolState.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Common/Logging.h"
#include "Job/ParticleNormalEvaluationJob.h"
#include "Job/ZorvaneWorker.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "ui_AnalysisTool.h"

namespace zorvane {

void AnalysisTool::handle_alignment_changed(int new_alignment) {
  const int alignment = new_alignment - 2;
  // The session's model holds the alignment the shapes are shown and analysed in.
  if (!session_ || alignment == session_->get_shape_model().get_alignment()) {
    return;
  }
  {
    const int domains = static_cast<int>(session_->get_project()->get_domain_names().size());
    for (const auto& shape : session_->get_shapes()) {
      vtkSmartPointer<vtkTransform> transform;
      if (alignment == -2) {
        // The entry after the per-domain ones aligns all domains together.
        transform = shape->get_groomed_transform(domains);
      } else if (alignment >= 0) {
        transform = shape->get_groomed_transform(alignment);
      } else if (alignment < -2) {
        transform = shape->get_groomed_transform(-1);
      }
      shape->set_particle_transform(transform);
      shape->set_alignment_type(alignment);
    }
  }
  state_->evals_ready = false;
  state_->invalidate_group_statistics();
  // Announced: the panel follows the new model (its evaluations among them).
  session_->get_shape_model().set_alignment(alignment);
  Q_EMIT update_view();
}

void AnalysisTool::show_reconstruction_method() {
  if (!session_) {
    return;
  }
  const std::string method = session_->get_mesh_manager()->get_mesh_generator()->get_reconstruction_method();
  if (method == MeshGenerator::RECONSTRUCTION_DISTANCE_TRANSFORM_C) {
    ui_->distance_transform_radio_button->setChecked(true);
  } else if (method == MeshGenerator::RECONSTRUCTION_MESH_WARPER_C) {
    ui_->mesh_warping_radio_button->setChecked(true);
  } else {
    ui_->legacy_radio_button->setChecked(true);
  }
}

void AnalysisTool::reconstruction_method_changed() {
  ui_->reconstruction_options->setVisible(ui_->distance_transform_radio_button->isChecked());
  std::string method = MeshGenerator::RECONSTRUCTION_LEGACY_C;
  if (ui_->distance_transform_radio_button->isChecked()) {
    method = MeshGenerator::RECONSTRUCTION_DISTANCE_TRANSFORM_C;
  } else if (ui_->mesh_warping_radio_button->isChecked()) {
    method = MeshGenerator::RECONSTRUCTION_MESH_WARPER_C;
  }
  if (!session_) {
    return;
  }
  auto generator = session_->get_mesh_manager()->get_mesh_generator();
  if (generator->get_reconstruction_method() == method) {
    return;
  }
  // The reconstructed surfaces are other ones: the session announces them.
  const Session::Edit edit(*session_, SessionChange::surfaces);
  generator->set_reconstruction_method(method);
  session_->handle_clear_cache();
  Q_EMIT reconstruction_complete();
}

void AnalysisTool::on_reconstructionButton_clicked() {
  if (!session_) {
    return;
  }
  store_settings();
  ZV_LOG_MESSAGE("{}", "Please wait: running reconstruction step...");
  Q_EMIT progress(5);

  // Both signals arrive queued and in order on this thread: a run that ends without a
  // result still finishes the status bar's progress.
  auto succeeded = std::make_shared<bool>(false);
  const ReconstructionSettings settings = session_->get_reconstruction_settings();
  ZorvaneWorker::start(ZorvaneWorker::reconstruction_run(session_, settings.max_angle,
                                                         static_cast<float>(settings.decimation), settings.clusters),
                       this,
                       {[this, succeeded] {
                          *succeeded = true;
                          handle_reconstruction_complete();
                        },
                        {},
                        [this, succeeded] {
                          if (!*succeeded) {
                            Q_EMIT progress(100);
                          }
                        }});
  Q_EMIT progress(15);
}

void AnalysisTool::handle_reconstruction_complete() {
  // The reconstructed surfaces are other ones: the session announces them.
  const Session::Edit edit(*session_, SessionChange::surfaces);
  session_->handle_clear_cache();
  session_->calculate_reconstructed_samples();
  Q_EMIT progress(100);
  ZV_LOG_MESSAGE("{}", "Reconstruction Complete");
  Q_EMIT reconstruction_complete();
  enable_actions(false);
}

void AnalysisTool::run_good_bad_particles() {
  if (!state_->job_factory.make_particle_normals) {
    return;
  }
  ui_->particles_progress->show();
  ui_->run_good_bad->setEnabled(false);
  auto job = state_->job_factory.make_particle_normals(session_, ui_->good_bad_max_angle->value());
  if (!job) {
    ui_->particles_progress->hide();
    ui_->run_good_bad->setEnabled(true);
    return;
  }
  connect(job.data(), &ParticleNormalEvaluationJob::result_ready, this,
          &AnalysisTool::handle_eval_particle_normals_complete);
  connect(job.data(), &Job::progress, this,
          [this](double value) { handle_eval_particle_normals_progress(static_cast<float>(value)); });
  // Whether or not a result came, the run is over: a failed run can be started again.
  connect(job.data(), &Job::finished, this, [this] {
    ui_->particles_progress->hide();
    ui_->run_good_bad->setEnabled(true);
  });
  state_->run_native(job);
}

void AnalysisTool::handle_eval_particle_normals_progress(float progress) {
  ui_->particles_progress->setValue(static_cast<int>(progress * 100));
}

void AnalysisTool::handle_eval_particle_normals_complete(std::vector<bool> good_bad) {
  // The flags, showing them and the view are one announcement.
  const Session::ChangeBatch batch(session_.data());
  ui_->particles_progress->hide();
  ui_->run_good_bad->setEnabled(true);
  session_->set_good_bad_particles(good_bad);
  session_->set_show_good_bad_particles(true);
  update_interface();
  Q_EMIT update_view();
}

}  // namespace zorvane
