// A visualizer's library of another build, as an earlier install may leave one beside a newer
// optimizer: with VIEW_ENTRY_OLD_LAYOUT its entry has the layout before the version and size
// (two function addresses), else it is of this layout with a later version. Neither function
// may be called.
#include <cstdlib>

#include "Optimize/OptimizationScene.h"

namespace {

bool displayAvailable() { std::abort(); }

#ifdef VIEW_ENTRY_OLD_LAYOUT
struct OldEntry {
  void* (*create_scene)();
  bool (*display_available)();
};
void* createScene() { std::abort(); }
const OldEntry entry{&createScene, &displayAvailable};
#else
std::unique_ptr<zorvane::OptimizationScene> createScene() { std::abort(); }
const zorvane::OptimizationViewEntry entry{sizeof(zorvane::OptimizationViewEntry),
                                           zorvane::kOptimizationViewVersion + 1, &createScene, &displayAvailable};
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* zorvane_optimization_view() { return &entry; }
