/*
 * Keeps built meshes in a map keyed by their request, next to a list of requests in insertion
 * order and a running total of estimated bytes. An insertion adds to the total, evicts from the
 * back of the list until the budget is met, then stores the mesh. Map, list and total have to
 * change together, so the methods that touch them take the same mutex.
 */
#include "Analyze/MeshCache.h"

#include <unistd.h>
#include <vtkPolyData.h>

#include <algorithm>

#include "Common/Logging.h"

namespace zorvane {

MeshCache::MeshCache() : max_memory_size_(get_total_addressable_physical_memory()) {}

MeshHandle MeshCache::get_mesh(const MeshWorkItem& item) {
  if (!cache_enabled_) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = meshes_.find(item);
  return found == meshes_.end() ? nullptr : found->second;
}

void MeshCache::insert_mesh(const MeshWorkItem& item, MeshHandle mesh) {
  if (!cache_enabled_) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (mesh && mesh->get_poly_data()) {
    current_memory_size_ += estimate_memory_size(*mesh, item.points);
  }
  // The new mesh is already counted above and counted again here.
  free_space_for_amount(item.memory_size);
  meshes_[item] = mesh;
  insertion_order_.push_back(item);
}

// Takes no lock itself because insert_mesh already holds the non-recursive mutex. With a maximum
// of 1000 bytes and 50 percent the budget is 500; a total of 450 plus an amount of 100 evicts
// entries until the sum is 500 or less, or the list is empty.
void MeshCache::free_space_for_amount(uint64_t amount) {
  if (insertion_order_.empty()) {
    return;
  }
  const auto budget = static_cast<uint64_t>(static_cast<double>(max_memory_size_) * (memory_percent_ / 100.0));
  while (current_memory_size_ + amount > budget) {
    // Copied, not referenced, because pop_back destroys the list element while the request is
    // still needed for the map.
    const MeshWorkItem item = insertion_order_.back();
    insertion_order_.pop_back();
    // The total is unsigned; limiting the subtraction to what is left stops it from wrapping to a
    // huge value.
    current_memory_size_ -= std::min(current_memory_size_, item.memory_size);
    ZV_LOG_MESSAGE("erasing item for {}kb savings", item.memory_size / 1024);
    meshes_.erase(item);
    if (insertion_order_.empty()) {
      return;
    }
  }
}

void MeshCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  meshes_.clear();
  insertion_order_.clear();
  current_memory_size_ = 0;
}

void MeshCache::set_max_memory_size(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  max_memory_size_ = bytes;
}

uint64_t MeshCache::get_max_memory_size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_memory_size_;
}

uint64_t MeshCache::get_current_memory_size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_memory_size_;
}

uint64_t MeshCache::estimate_memory_size(const StudioMesh& mesh, const Eigen::VectorXd& points) {
  vtkPolyData* poly_data = mesh.get_poly_data();
  if (!poly_data) {
    return 0;
  }
  // VTK reports the size in KiB: 100 KiB of poly data with 300 particle values gives 102400 + 4800
  // = 107200 bytes.
  return static_cast<uint64_t>(poly_data->GetActualMemorySize()) * 1024 +
         16 * static_cast<uint64_t>(points.size());
}

uint64_t MeshCache::get_total_physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 on failure, which the unsigned cast below would turn into an enormous size.
  if (pages <= 0 || page_size <= 0) {
    ZV_LOG_DEBUG("Unable to query the physical memory, assuming 4 GiB");
    return uint64_t(4) << 30;
  }
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

uint64_t MeshCache::get_total_addressable_memory() { return uint64_t(1) << 62; }

uint64_t MeshCache::get_total_addressable_physical_memory() {
  return std::min(get_total_physical_memory(), get_total_addressable_memory());
}

}  // namespace zorvane
