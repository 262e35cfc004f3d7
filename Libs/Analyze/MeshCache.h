#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>

#include "Analyze/MeshWorkItem.h"
#include "Analyze/StudioMesh.h"

namespace zorvane {

//! Finished meshes by request, within a budget of `memory_percent` percent of the
//! machine's physical memory (at most 2^62 bytes).
//!
//! Kept as the application has always behaved: eviction takes the most recently
//! inserted entry first, an insertion counts the new mesh twice in its budget test, an
//! equal request inserted again replaces the mesh but adds a second list entry, and a
//! mesh that failed to build is cached with the estimate its request carried (0 for the
//! shapes' requests). With 0 percent only the latest mesh stays.
//!
//! The maps are guarded by a mutex; the switch and the percentage are atomics.
class MeshCache {
 public:
  MeshCache();

  //! The cached mesh of an equal request; empty when missing or the cache is off.
  MeshHandle get_mesh(const MeshWorkItem& item);
  //! Stores the mesh under the request (when the cache is on), evicting first.
  void insert_mesh(const MeshWorkItem& item, MeshHandle mesh);
  void clear();

  void set_cache_enabled(bool enabled) { cache_enabled_ = enabled; }
  bool get_cache_enabled() const { return cache_enabled_; }
  void set_memory_percent(int percent) { memory_percent_ = percent; }
  int get_memory_percent() const { return memory_percent_; }
  //! The base of the budget, physical memory capped at 2^62 by default.
  void set_max_memory_size(uint64_t bytes);
  uint64_t get_max_memory_size();
  //! Sum of the estimates of the listed entries.
  uint64_t get_current_memory_size();

  //! Estimated size of a built mesh in bytes: the poly data's memory in KiB times 1024
  //! plus 16 per particle value; 0 without poly data.
  static uint64_t estimate_memory_size(const StudioMesh& mesh, const Eigen::VectorXd& points);

  //! Installed memory in bytes; 4 GiB (with a debug message) when it cannot be queried.
  static uint64_t get_total_physical_memory();
  //! 2^62.
  static uint64_t get_total_addressable_memory();
  //! The smaller of the two.
  static uint64_t get_total_addressable_physical_memory();

 private:
  //! Evicts newest-first until the total plus `amount` fits the budget. Needs the lock.
  void free_space_for_amount(uint64_t amount);

  std::map<MeshWorkItem, MeshHandle> meshes_;
  std::list<MeshWorkItem> insertion_order_;
  uint64_t current_memory_size_ = 0;
  uint64_t max_memory_size_ = 0;
  std::mutex mutex_;
  std::atomic<bool> cache_enabled_{true};
  std::atomic<int> memory_percent_{0};
};

}  // namespace zorvane
