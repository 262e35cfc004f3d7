#pragma once

#include <list>
#include <mutex>
#include <optional>

#include "Analyze/MeshWorkItem.h"

namespace zorvane {

//! Mesh requests waiting to be built (`work_list`) and being built (`processing_list`).
//! The most recently pushed request is taken first. Every operation locks the queue's
//! mutex, so the manager's thread and the pool's workers may use it at once.
class MeshWorkQueue {
 public:
  using WorkList = std::list<MeshWorkItem>;

  void push(const MeshWorkItem& item);
  //! Moves the newest pending request to the processing list and returns it; nothing
  //! when no request is pending.
  std::optional<MeshWorkItem> get_next_work_item();
  //! An equal request is pending or being built (see in_inside_list).
  bool is_inside(const MeshWorkItem& item);
  //! Removes every entry equal to the item from both lists.
  void remove(const MeshWorkItem& item);
  //! No request is pending.
  bool is_empty();
  //! Number of pending requests.
  int size();

  //! A file entry matches a request for the same file; a particle entry matches one with
  //! the same domain and exactly equal values (a NaN equals nothing, so a request with a
  //! NaN is never found).
  static bool in_inside_list(const MeshWorkItem& item, const WorkList& list);

 private:
  std::mutex mutex_;
  WorkList work_list_;
  WorkList processing_list_;
};

}  // namespace zorvane
