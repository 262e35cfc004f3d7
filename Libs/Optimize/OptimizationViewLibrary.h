#pragma once

#include <string>

namespace zorvane {

struct OptimizationViewEntry;

//! The library that draws the optimizer's visualizer (zorvane_optimize_view: VTK's
//! rendering, OpenGL and X11), loaded the first time a visualizer needs it. It is looked
//! for only beside the library that holds the optimizer, never on a search path, is loaded
//! once per process and never unloaded (VTK keeps the object factories it registers).
//! Safe to call from any thread.
class OptimizationViewLibrary {
 public:
  //! The library's entry, loading the library on the first call; null when it cannot be
  //! loaded (a machine without OpenGL or X11, or a missing file), see LoadError.
  static const OptimizationViewEntry* Entry();
  //! Why the library could not be loaded, as a sentence without a final full stop; empty
  //! when it is loaded. Loads it on the first call, as Entry does.
  static std::string LoadError();
};

}  // namespace zorvane
