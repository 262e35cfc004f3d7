/*
 * Carries out groom, optimize and reconstruction runs on a thread of their own and turns each
 * outcome into log lines and signals. The three factories build a worker, start connects it and
 * launches the thread, and process runs the chosen step there and then quits the thread. A
 * reconstruction works from inputs the constructor copied out of the session and hands its
 * finished reconstructors to the mesh manager at the end. Deletion is deferred throughout, because
 * process still uses the worker after the closing signal.
 */
#include "Job/ZorvaneWorker.h"

#include <itkMacro.h>

#include <QCoreApplication>
#include <QThread>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Common/Logging.h"
#include "Durable/StagedFiles.h"
#include "Groom/Groom.h"
#include "Job/WorkerThreads.h"
#include "Model/ProjectRun.h"
#include "Model/Session.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeParameters.h"

namespace zorvane {

//! What the reconstruction reads, copied from the session on the GUI thread, and the
//! worker's own reconstructors: the ones in use keep serving mesh requests until the
//! new ones are installed.
struct ZorvaneWorker::ReconstructionInputs {
  // The three lists run in parallel: entry i of each belongs to the i-th shape of the session.
  struct Domain {
    std::vector<std::string> files;
    std::vector<Particles::PointList> local;
    std::vector<Particles::PointList> world;
    std::shared_ptr<SurfaceReconstructor> reconstructor = std::make_shared<SurfaceReconstructor>();
  };
  std::vector<Domain> domains;
  std::shared_ptr<MeshManager> mesh_manager;
};

ZorvaneWorker* ZorvaneWorker::groom_run(QSharedPointer<Groom> groom, QSharedPointer<ProjectRun> run) {
  auto* worker = new ZorvaneWorker(GroomType, groom, nullptr, nullptr, nullptr);
  // The constructor takes no ProjectRun, so it is attached here, before start. Without one,
  // run_groom neither stages nor commits files.
  worker->run_ = std::move(run);
  return worker;
}

ZorvaneWorker* ZorvaneWorker::optimize_run(QSharedPointer<Optimize> optimize,
                                           QSharedPointer<OptimizeParameters> parameters) {
  return new ZorvaneWorker(OptimizeType, nullptr, optimize, parameters, nullptr);
}

ZorvaneWorker* ZorvaneWorker::reconstruction_run(QSharedPointer<Session> session, double max_angle, float decimation,
                                                 int clusters) {
  return new ZorvaneWorker(ReconstructType, nullptr, nullptr, nullptr, session, max_angle, decimation, clusters);
}

// The connections are made before the thread starts, so no signal can be missed. The returned
// thread deletes itself after it ends; a caller must not rely on the pointer beyond that.
QThread* ZorvaneWorker::start(ZorvaneWorker* worker, QObject* context, Handlers handlers) {
  auto* thread = new QThread();
  worker->moveToThread(thread);
  connect(thread, &QThread::started, worker, &ZorvaneWorker::process);
  if (handlers.result) {
    connect(worker, &ZorvaneWorker::result_ready, context, handlers.result);
  }
  if (handlers.failure) {
    connect(worker, &ZorvaneWorker::failure, context, handlers.failure);
  }
  if (handlers.finished) {
    connect(worker, &ZorvaneWorker::finished, context, handlers.finished);
  }
  // The worker lives on the new thread, so its deferred deletion is carried out there, at the
  // latest while that thread finishes.
  connect(worker, &ZorvaneWorker::finished, worker, &QObject::deleteLater);
  // The worker quits its thread after its last signal; the ended thread deletes itself.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  // Listed before it starts, so that wait_all cannot overlook a thread that is already running.
  WorkerThreads::add(thread);
  thread->start();
  return thread;
}

ZorvaneWorker::ZorvaneWorker(ThreadType type, QSharedPointer<Groom> groom, QSharedPointer<Optimize> optimize,
                             QSharedPointer<OptimizeParameters> parameters, QSharedPointer<Session> session,
                             double reconstruction_max_angle, float reconstruction_decimation,
                             int reconstruction_clusters)
    : type_(type),
      groom_(groom),
      optimize_(optimize),
      parameters_(parameters),
      session_(session),
      reconstruction_max_angle_(reconstruction_max_angle),
      reconstruction_decimation_(reconstruction_decimation),
      reconstruction_clusters_(reconstruction_clusters) {
  // Without a session inputs_ stays null, which run_reconstruction reports as an error.
  if (type_ == ReconstructType && session_) {
    inputs_ = std::make_unique<ReconstructionInputs>();
    inputs_->mesh_manager = session_->get_mesh_manager();
    const auto shapes = session_->get_shapes();
    // The copy is grouped by domain, then by shape: 2 shapes with 3 domains give three entries
    // holding two files and two point lists of each kind.
    for (int d = 0; d < session_->get_domains_per_shape(); d++) {
      ReconstructionInputs::Domain domain;
      for (const auto& shape : shapes) {
        domain.files.push_back(shape->get_groomed_filename_with_path(d));
        const Particles particles = shape->get_particles();
        domain.local.push_back(particles.get_local_points(d));
        domain.world.push_back(particles.get_world_points(d));
      }
      inputs_->domains.push_back(std::move(domain));
    }
  }
}

ZorvaneWorker::~ZorvaneWorker() = default;

void ZorvaneWorker::process() {
  switch (type_) {
    case GroomType:
      run_groom();
      break;
    case OptimizeType:
      run_optimize();
      break;
    case ReconstructType:
      run_reconstruction();
      break;
    default:
      Q_EMIT result_ready();
      Q_EMIT finished();
      break;
  }
  end_thread();
}

void ZorvaneWorker::end_thread() {
  // Quit the worker's own thread directly: a queued quit would wait for the GUI thread.
  QThread* thread = this->thread();
  // When process is called directly on the application's thread, quitting would end the main event
  // loop, so that thread is left alone.
  if (thread && thread != QCoreApplication::instance()->thread()) {
    thread->quit();
  }
}

void ZorvaneWorker::run_groom() {
  bool failed = false;
  try {
    // Staged while the run goes: a run that fails or is aborted replaces nothing.
    StagedFiles files(run_ ? run_->project_file() : std::string());
    if (run_) {
      // The groom gets a pointer to a local object, which is valid only until this try block ends.
      groom_->set_output_commit(&files);
    }
    const bool done = groom_->run();
    // The abort is checked before the return value, so a cancelled run is logged as aborted
    // whatever run returned. Both branches skip the commit.
    if (groom_->get_aborted()) {
      ZV_LOG_MESSAGE("{}", "Groom Aborted!");
      failed = true;
    } else if (!done) {
      ZV_LOG_ERROR("{}", "Groom did not finish: no groomed file was written");
      failed = true;
    } else if (run_) {
      // The commit is inside the try block, so an exception while committing also ends in failure
      // and not in result_ready.
      run_->commit_groom(files);
    }
  } catch (const itk::ExceptionObject& e) {
    // ITK exceptions derive from std::exception, so this handler has to stand before the general
    // one to be reached.
    ZV_LOG_ERROR("{}", std::string("ITK Exception: ") + e.GetDescription());
    failed = true;
  } catch (const std::exception& e) {
    ZV_LOG_ERROR("{}", e.what());
    failed = true;
  }
  if (failed) {
    // The groom panel takes `finished` as success: a failed run only says `failure`, and
    // as nothing then reaches the panel's deleteLater, the worker removes itself.
    Q_EMIT failure();
    deleteLater();
    return;
  }
  Q_EMIT result_ready();
  Q_EMIT finished();
}

void ZorvaneWorker::run_optimize() {
  try {
    ZV_LOG_MESSAGE("{}", "Loading data...");
    parameters_->set_up_optimize(optimize_.data());
    ZV_LOG_MESSAGE("{}", "Optimizing correspondence...");
    optimize_->Run();
  } catch (const std::runtime_error& e) {
    std::cerr << "Exception: " << e.what() << "\n";
    ZV_LOG_ERROR("{}", std::string("Error: ") + e.what());
    Q_EMIT failure();
    Q_EMIT finished();
    return;
  } catch (const itk::ExceptionObject& e) {
    std::cerr << "ITK Exception: " << e << "\n";
    ZV_LOG_ERROR("{}", std::string("ITK Exception: ") + e.GetDescription());
    Q_EMIT failure();
    Q_EMIT finished();
    return;
  } catch (const std::exception& e) {
    ZV_LOG_ERROR("{}", e.what());
    Q_EMIT failure();
    Q_EMIT finished();
    return;
  } catch (...) {
    ZV_LOG_ERROR("{}", "Error during optimization!");
    Q_EMIT failure();
    Q_EMIT finished();
    return;
  }
  // An abort that makes Run return normally shows only in this flag; without the check it would be
  // signalled as a result.
  if (optimize_->GetAborted()) {
    ZV_LOG_MESSAGE("{}", "Optimization Aborted!");
    // `finished` as well, so that the panel deletes the worker and quits its thread.
    Q_EMIT failure();
    Q_EMIT finished();
    return;
  }
  // The order matters to the panel: signals queued to the same context arrive as sent, so the
  // result handler runs before the finished handler.
  Q_EMIT result_ready();
  Q_EMIT finished();
}

void ZorvaneWorker::initialize_reconstruction(int domain) {
  auto& inputs = inputs_->domains[static_cast<size_t>(domain)];
  inputs.reconstructor->initializeReconstruction(inputs.local, inputs.world, inputs.files, reconstruction_max_angle_,
                                                 reconstruction_decimation_, reconstruction_clusters_);
}

void ZorvaneWorker::run_reconstruction() {
  try {
    ZV_LOG_MESSAGE("{}", "Warping to mean space...");
    if (!inputs_) {
      throw std::runtime_error("No session to reconstruct");
    }
    // All domains are initialised before the first is installed. If the third of three throws a
    // real error, the first two are not installed either and the manager keeps its current
    // reconstructors.
    for (size_t d = 0; d < inputs_->domains.size(); d++) {
      try {
        initialize_reconstruction(static_cast<int>(d));
      } catch (const std::exception& e) {
        // A failed quality step still leaves a dense mean: report it and go on with the
        // next domain.
        if (std::string(e.what()).find("Warning") == std::string::npos) {
          // The message text alone decides, and the search is case-sensitive: an exception without
          // the exact word "Warning" ends the whole run.
          throw;
        }
        ZV_LOG_WARNING("{}", e.what());
      }
    }
    // Installed under the manager's lock: mesh builds in flight finish on the old ones.
    for (size_t d = 0; d < inputs_->domains.size(); d++) {
      // The manager shares ownership of each reconstructor, so they outlive this worker and its
      // inputs.
      inputs_->mesh_manager->set_surface_reconstructor(static_cast<int>(d), inputs_->domains[d].reconstructor);
    }
  } catch (const std::exception& e) {
    ZV_LOG_ERROR("{}", e.what());
    Q_EMIT finished();
    return;
  } catch (...) {
    ZV_LOG_ERROR("{}", "Error during reconstruction!");
    Q_EMIT finished();
    return;
  }
  Q_EMIT result_ready();
  Q_EMIT finished();
}

}  // namespace zorvane
