/*
 * Holds each request from push, through get_next_work_item, until remove drops it, under one
 * mutex; is_inside followed by push locks twice, so the pair is not atomic and push itself accepts
 * duplicates.
 */
#include "Analyze/MeshWorkQueue.h"

namespace zorvane {

void MeshWorkQueue::push(const MeshWorkItem& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  work_list_.push_back(item);
}

std::optional<MeshWorkItem> MeshWorkQueue::get_next_work_item() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (work_list_.empty()) {
    return std::nullopt;
  }
  MeshWorkItem item = work_list_.back();
  work_list_.pop_back();
  // Still under the lock of the pop, so is_inside cannot run while the request is in neither list.
  processing_list_.push_back(item);
  return item;
}

bool MeshWorkQueue::is_inside(const MeshWorkItem& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_inside_list(item, work_list_) || in_inside_list(item, processing_list_);
}

void MeshWorkQueue::remove(const MeshWorkItem& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Matches by MeshWorkItem::operator==, where NaN equals NaN, so a NaN request that is_inside
  // misses is still removed.
  work_list_.remove(item);
  processing_list_.remove(item);
}

bool MeshWorkQueue::is_empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return work_list_.empty();
}

int MeshWorkQueue::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(work_list_.size());
}

bool MeshWorkQueue::in_inside_list(const MeshWorkItem& item, const WorkList& list) {
  for (const auto& entry : list) {
    if (!entry.filename.empty()) {
      if (entry.filename == item.filename) {
        return true;
      }
      continue;
    }
    // Unequal sizes must be skipped here: the loop below indexes both vectors by the entry's size.
    if (entry.points.size() != item.points.size() || entry.domain != item.domain) {
      continue;
    }
    bool same = true;
    for (Eigen::Index i = 0; i < entry.points.size() && same; i++) {
      same = entry.points[i] == item.points[i];
    }
    if (same) {
      return true;
    }
  }
  return false;
}

}  // namespace zorvane
