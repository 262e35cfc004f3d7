#include "Analyze/MeshManager.h"

#include <QMetaType>
#include <QThreadPool>
#include <vtkPolyData.h>

#include <Eigen/Core>

#include <algorithm>

#include "Analyze/MeshCache.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshReconstructors.h"
#include "Analyze/MeshWorkItem.h"
#include "Analyze/MeshWorkQueue.h"
#include "Analyze/MeshWorker.h"
#include "Analyze/QMeshWarper.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Common/Logging.h"

namespace zorvane {

struct MeshManager::Work {
  MeshCache cache_;
  MeshWorkQueue work_queue_;
  QThreadPool thread_pool_;
};

MeshManager::MeshManager()
    : reconstructors_(std::make_shared<MeshReconstructors>()),
      generator_(std::make_shared<MeshGenerator>()),
      work_(std::make_unique<Work>()) {
  generator_->set_mesh_reconstructors(reconstructors_);
  work_->thread_pool_.setMaxThreadCount(8);
  // Queued signals find their argument types by these names.
  qRegisterMetaType<MeshWorkItem>("MeshWorkItem");
  qRegisterMetaType<MeshHandle>("MeshHandle");
}

MeshManager::~MeshManager() {
  // Workers use the queue and report to this object: every started worker finishes
  // before anything is destroyed. Results still on their way are dropped.
  work_->thread_pool_.waitForDone();
}

MeshHandle MeshManager::get_mesh(const MeshWorkItem& item, bool wait) {
  if (!cache_enabled_) {
    return generator_->build_mesh(item);
  }
  if (MeshHandle cached = work_->cache_.get_mesh(item)) {
    return cached;
  }
  if (wait || !parallel_enabled_ || num_threads_ <= 0) {
    MeshWorkItem built = item;
    MeshHandle mesh;
    // A caller on another thread may see the domain's warper replaced during the build: the
    // build is made again with the new one, a bounded number of times. The last build
    // prepares its warper whatever replaces it, and its surface goes to the caller but not to
    // the cache when its warper is no longer the domain's.
    bool current = false;
    for (int build = 1; build <= kWaitingBuilds && !current; build++) {
      mesh = generator_->build_mesh(built, build < kWaitingBuilds);
      current = !built.filename.empty() || mesh->has_mesh_warper(generator_->get_mesh_warper(built.domain));
    }
    if (!current) {
      return mesh;
    }
    if (mesh->get_poly_data()) {
      built.memory_size = MeshCache::estimate_memory_size(*mesh, built.points);
    }
    check_error_status(mesh);
    work_->cache_.insert_mesh(built, mesh);
    return mesh;
  }
  generate_mesh(item);
  return nullptr;
}

MeshHandle MeshManager::get_mesh(const Eigen::VectorXd& points, int domain, bool wait) {
  MeshWorkItem item;
  item.points = points;
  item.domain = domain;
  item.memory_size = 0;
  return get_mesh(item, wait);
}

void MeshManager::generate_mesh(MeshWorkItem item) {
  if (work_->cache_.get_mesh(item)) {
    return;
  }
  if (work_->work_queue_.is_inside(item)) {
    return;
  }
  work_->work_queue_.push(item);
  auto* worker = new MeshWorker(&work_->work_queue_, generator_);
  connect(worker, &MeshWorker::result_ready, this, &MeshManager::handle_thread_complete);
  work_->thread_pool_.start(worker);
}

void MeshManager::handle_thread_complete(const MeshWorkItem& item, MeshHandle mesh) {
  if (item.filename.empty() && !mesh->has_mesh_warper(generator_->get_mesh_warper(item.domain))) {
    // Begun with a warper that a new reference or population has replaced since (both
    // happen on this thread): possibly its warp, so built again with the current one.
    work_->work_queue_.remove(item);
    if (work_->cache_.get_mesh(item)) {
      Q_EMIT new_mesh();
    } else {
      generate_mesh(item);
    }
    return;
  }
  work_->cache_.insert_mesh(item, mesh);
  work_->work_queue_.remove(item);
  check_error_status(mesh);
  Q_EMIT new_mesh();
}

void MeshManager::check_error_status(const MeshHandle& mesh) {
  const std::string message = mesh->get_error_message();
  if (message.empty()) {
    return;
  }
  // Several threads may fail at once: only the one that flips the flag reports.
  if (!error_reported_.exchange(true)) {
    ZV_LOG_ERROR("{}", "Mesh construction failed:\n\n" + message + ".\n\nFurther messages will be suppressed\n");
  }
}

std::shared_ptr<MeshWarper> MeshManager::get_mesh_warper(int domain) {
  std::lock_guard<std::mutex> lock(reconstructors_->mutex);
  auto& warpers = reconstructors_->mesh_warpers;
  while (static_cast<int>(warpers.size()) <= domain) {
    warpers.push_back(new_mesh_warper());
  }
  return warpers[static_cast<size_t>(domain)];
}

std::shared_ptr<QMeshWarper> MeshManager::new_mesh_warper() {
  auto warper = std::make_shared<QMeshWarper>();
  warper->set_handle_report_logged(warp_reports_logged_);
  // Only a domain's current warper reports: a replaced one may still be preparing on a
  // worker (and be gone when its report arrives), and a new one is set up before it is
  // a domain's. A weak reference, not the address: a later warper may get the address of
  // one that is gone while that one's report is still on its way.
  const std::weak_ptr<QMeshWarper> reporter = warper;
  connect(warper.get(), &QMeshWarper::progress, this, [this, reporter] {
    if (is_current_warper(reporter.lock().get())) {
      handle_warper_progress();
    }
  });
  return warper;
}

bool MeshManager::is_current_warper(const QMeshWarper* warper) {
  if (!warper) {
    return false;
  }
  std::lock_guard<std::mutex> lock(reconstructors_->mutex);
  const auto& warpers = reconstructors_->mesh_warpers;
  return std::any_of(warpers.begin(), warpers.end(), [&](const auto& w) { return w.get() == warper; });
}

void MeshManager::set_mesh_warper(int domain, std::shared_ptr<QMeshWarper> warper) {
  bool was_preparing = false;
  {
    std::lock_guard<std::mutex> lock(reconstructors_->mutex);
    auto& warpers = reconstructors_->mesh_warpers;
    while (static_cast<int>(warpers.size()) <= domain) {
      warpers.push_back(new_mesh_warper());
    }
    auto& entry = warpers[static_cast<size_t>(domain)];
    const float progress = entry->get_progress();
    was_preparing = progress > 0.0f && progress < 1.0f;
    entry = std::move(warper);
  }
  if (was_preparing) {
    // The replaced warper's preparation goes on unseen (its reports no longer count): the
    // status it showed ends here, and the new warper's preparation reports its own.
    Q_EMIT status("");
    Q_EMIT progress(100);
  }
}

std::shared_ptr<SurfaceReconstructor> MeshManager::get_surface_reconstructor(int domain) {
  std::lock_guard<std::mutex> lock(reconstructors_->mutex);
  auto& reconstructors = reconstructors_->reconstructors;
  while (static_cast<int>(reconstructors.size()) <= domain) {
    reconstructors.push_back(std::make_shared<SurfaceReconstructor>());
  }
  return reconstructors[static_cast<size_t>(domain)];
}

void MeshManager::set_surface_reconstructor(int domain, std::shared_ptr<SurfaceReconstructor> reconstructor) {
  std::lock_guard<std::mutex> lock(reconstructors_->mutex);
  auto& reconstructors = reconstructors_->reconstructors;
  while (static_cast<int>(reconstructors.size()) <= domain) {
    reconstructors.push_back(std::make_shared<SurfaceReconstructor>());
  }
  reconstructors[static_cast<size_t>(domain)] = std::move(reconstructor);
}

void MeshManager::set_cache_enabled(bool enabled) {
  cache_enabled_ = enabled;
  work_->cache_.set_cache_enabled(enabled);
}

void MeshManager::clear_cache() { work_->cache_.clear(); }

MeshCache& MeshManager::get_cache() { return work_->cache_; }

void MeshManager::set_cache_memory_percent(int percent) { work_->cache_.set_memory_percent(percent); }

void MeshManager::handle_warper_progress() {
  float sum = 0.0f;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(reconstructors_->mutex);
    for (const auto& warper : reconstructors_->mesh_warpers) {
      sum += warper->get_progress();
    }
    count = reconstructors_->mesh_warpers.size();
  }
  if (count == 0) {
    return;
  }
  const float value = sum / static_cast<float>(count) * 100.0f;
  if (value < 100.0f) {
    Q_EMIT status("Generating Mesh Warp");
  } else {
    Q_EMIT status("");
  }
  Q_EMIT progress(static_cast<int>(value));
}

}  // namespace zorvane
