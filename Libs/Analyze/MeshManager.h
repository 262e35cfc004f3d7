#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Analyze/MeshHandle.h"
#include "Common/EigenForward.h"

class SurfaceReconstructor;

namespace zorvane {

class MeshCache;
class MeshGenerator;
class MeshWarper;
class MeshWorkItem;
class QMeshWarper;
struct MeshReconstructors;

//! The one source of display meshes of a project: answers from a memory-bounded cache,
//! builds on the caller's thread when the caller waits (or background builds are off),
//! and otherwise queues the request for a private pool of at most 8 threads, announcing
//! every finished background build with `new_mesh`; the caller then asks again and is
//! served from the cache. Owns the per-domain surface reconstructors and mesh warpers
//! that the generator uses, and turns the warpers' progress into `status` and `progress`.
//!
//! A domain's warper is not changed while builds may use it: a new reference or
//! population comes as a new warper (new_mesh_warper, then set_mesh_warper), builds in
//! flight finish with the one they took, and a surface from particles that a build began
//! with a replaced warper is not kept: the request is built again with the current one. A
//! queued build whose warper was replaced before its preparation prepares nothing; a caller
//! that waits gets its surface after at most kWaitingBuilds builds.
//!
//! With the cache off every request is built at once on the calling thread and no event
//! loop is needed (the command-line program and the Python module). Background builds
//! deliver their results through the event loop of the thread the manager lives on.
//! `get_mesh` may also be called with waiting from other threads.
class MeshManager : public QObject {
  Q_OBJECT

 public:
  //! How many times a waiting caller's surface from particles is built while new warpers
  //! replace the domain's during its builds.
  static constexpr int kWaitingBuilds = 3;

  MeshManager();
  ~MeshManager() override;

  //! The mesh of the request: from the cache, built now, or (empty) queued.
  MeshHandle get_mesh(const MeshWorkItem& item, bool wait = false);
  //! The request of one domain's particles.
  MeshHandle get_mesh(const Eigen::VectorXd& points, int domain, bool wait = false);

  //! Queues a background build unless the request is cached, pending or being built.
  void generate_mesh(MeshWorkItem item);

  //! The domain's current warper, created (with those of all lower domains) on first
  //! request. Builds may use it at any time: set a reference on it only before the
  //! first build; a later one goes to a new warper.
  std::shared_ptr<MeshWarper> get_mesh_warper(int domain);
  //! A new warper of no domain yet, whose progress reaches this manager: set its
  //! reference (and population) first, then make it a domain's with set_mesh_warper.
  std::shared_ptr<QMeshWarper> new_mesh_warper();
  //! Makes the warper the domain's (creating the lower domains' as get_mesh_warper does).
  //! Builds in flight keep the warper they took; their surfaces are built again.
  void set_mesh_warper(int domain, std::shared_ptr<QMeshWarper> warper);
  //! The domain's surface reconstructor, created like the warpers.
  std::shared_ptr<SurfaceReconstructor> get_surface_reconstructor(int domain);
  //! Replaces the domain's surface reconstructor (mesh builds in flight keep the old one).
  void set_surface_reconstructor(int domain, std::shared_ptr<SurfaceReconstructor> reconstructor);
  std::shared_ptr<MeshGenerator> get_mesh_generator() { return generator_; }

  void set_cache_enabled(bool enabled);
  //! Warpers made from now on log what their preparation found of their handles as
  //! messages (MeshWarper::set_handle_report_logged).
  void set_warp_reports_logged(bool logged) { warp_reports_logged_ = logged; }
  void set_cache_memory_percent(int percent);
  void set_parallel_enabled(bool enabled) { parallel_enabled_ = enabled; }
  //! Only the sign counts: 0 or less builds on the caller's thread. The pool keeps its size.
  void set_num_threads(int num_threads) { num_threads_ = num_threads; }
  void clear_cache();

  //! The cache itself, for its budget and contents.
  MeshCache& get_cache();

 public Q_SLOTS:
  void handle_thread_complete(const MeshWorkItem& item, MeshHandle mesh);
  void handle_warper_progress();

 Q_SIGNALS:
  void new_mesh();
  void error_encountered(QString message);
  void progress(int percent);
  void status(std::string status);

 private:
  //! Logs the first failure of the manager's life, once.
  void check_error_status(const MeshHandle& mesh);
  //! The warper is a domain's (null is none's).
  bool is_current_warper(const QMeshWarper* warper);

  std::shared_ptr<MeshReconstructors> reconstructors_;
  std::shared_ptr<MeshGenerator> generator_;
  //! The cache, the request queue and the worker pool, kept out of this header.
  struct Work;
  std::unique_ptr<Work> work_;
  std::atomic<bool> cache_enabled_{true};
  bool warp_reports_logged_ = false;
  std::atomic<bool> parallel_enabled_{true};
  std::atomic<int32_t> num_threads_{1};
  std::atomic<bool> error_reported_{false};
};

}  // namespace zorvane
