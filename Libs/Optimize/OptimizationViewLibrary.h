#pragma once

#include <string>

namespace zorvane {

struct OptimizationViewEntry;

//! The library that draws the optimizer's visualizer (zorvane_optimize_view: VTK's
//! rendering, OpenGL and X11), loaded the first time a visualizer needs it. It is looked
//! for only beside the library that holds the optimizer, never on a search path, is loaded
//! once per process and never unloaded (VTK keeps the object factories it registers). Its
//! entry must be of this build's layout (kOptimizationViewVersion, OptimizationScene.h): a
//! library of another build is refused. Safe to call from any thread.
class OptimizationViewLibrary {
 public:
  //! The library's entry, loading the library on the first call; null when it cannot be
  //! loaded (a machine without OpenGL or X11, a missing file, or one of another build), see
  //! LoadError.
  static const OptimizationViewEntry* Entry();
  //! Why the library could not be loaded, as a sentence without a final full stop; empty
  //! when it is loaded. Loads it on the first call, as Entry does.
  static std::string LoadError();

  //! The absolute name of the file Entry loads: the view library beside the library that
  //! holds the optimizer. Made absolute when that library was loaded, before the process
  //! could change its folder: the loader may know it by a name relative to the folder the
  //! process was in then (a relative folder in LD_LIBRARY_PATH). Empty when the loader
  //! cannot tell.
  static std::string File();

  //! What loading a view library gives: its entry, or null and why not.
  struct Loaded {
    const OptimizationViewEntry* entry = nullptr;
    std::string error;
  };
  //! Loads `file` as a view library and checks its entry's version and size, as Entry does
  //! with File() (once); a file refused stays loaded.
  static Loaded Load(const std::string& file);
};

}  // namespace zorvane
