#pragma once

// Internal to the mesh library: the state that Mesh's const queries build lazily.

#include <tbb/task_arena.h>
#include <vtkKdTreePointLocator.h>
#include <vtkSmartPointer.h>
#include <vtkStaticCellLocator.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "Mesh/Mesh.h"

namespace zorvane {

//! Runs build while holding lock, isolated from the other oneTBB tasks: VTK may build a
//! locator or a gradient with oneTBB, and while it waits this thread must not pick up
//! another query of the caller's parallel loop, which would wait on the lock this
//! thread already holds.
template <typename Mutex, typename Build>
void underLock(Mutex& lock, const Build& build) {
  tbb::this_task_arena::isolate([&] {
    std::lock_guard<Mutex> held(lock);
    build();
  });
}

//! Built at most once per geometry, under `build`, by the first query that needs it;
//! the atomics publish a finished locator, so later queries read it without a lock.
//! The changing operations (which own the mesh exclusively) drop everything.
struct Mesh::QueryCache {
  std::mutex build;
  std::atomic<bool> prepared{false};
  vtkSmartPointer<vtkStaticCellLocator> cellLocator;
  vtkSmartPointer<vtkKdTreePointLocator> pointLocator;
  std::atomic<vtkStaticCellLocator*> readyCellLocator{nullptr};
  std::atomic<vtkKdTreePointLocator*> readyPointLocator{nullptr};

  //! Shared by the const readers of the field lists, exclusive for the one const
  //! method that adds a field (computeFieldGradient), so that no reader finds an array
  //! list half changed or an array replaced while it reads values.
  std::shared_mutex fields;

  void reset() {
    std::lock_guard<std::mutex> lock(build);
    readyCellLocator = nullptr;
    readyPointLocator = nullptr;
    cellLocator = nullptr;
    pointLocator = nullptr;
    prepared = false;
  }
};

}  // namespace zorvane
