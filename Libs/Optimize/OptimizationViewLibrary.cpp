#include "Optimize/OptimizationViewLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include "Optimize/OptimizationScene.h"

namespace zorvane {

namespace {

struct Loaded {
  const OptimizationViewEntry* entry = nullptr;
  std::string error;
};

// The folder of the shared library that holds this function, with its final slash; empty
// when the loader cannot tell.
std::string ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname) {
    return {};
  }
  const std::string self = info.dli_fname;
  const auto slash = self.find_last_of('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

Loaded load() {
  Loaded result;
  const std::string folder = ownFolder();
  if (folder.empty()) {
    result.error = "The visualizer's library " ZORVANE_OPTIMIZE_VIEW_LIBRARY
                   " cannot be found: the optimizer's own folder is unknown";
    return result;
  }
  // A full name: the dynamic loader searches no path for it, so neither the current
  // folder nor LD_LIBRARY_PATH can put another library in its place.
  const std::string file = folder + ZORVANE_OPTIMIZE_VIEW_LIBRARY;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The loader's reason names the file it could not open or read first: this one, or
    // one it needs (libGL, libX11).
    const char* error = dlerror();
    std::string why = error ? error : "unknown reason";
    if (why.rfind(file + ": ", 0) == 0) {
      why.erase(0, file.size() + 2);
    }
    result.error = "The visualizer's library " + file + " cannot be loaded (" + why + ")";
    return result;
  }
  using EntryFunction = const OptimizationViewEntry* (*)();
  auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, "zorvane_optimization_view"));
  if (!entry || !entry()) {
    result.error = "The visualizer's library " + file + " has no visualizer";
    return result;
  }
  result.entry = entry();
  return result;
}

const Loaded& loaded() {
  static std::once_flag once;
  static Loaded result;
  std::call_once(once, [] { result = load(); });
  return result;
}

}  // namespace

const OptimizationViewEntry* OptimizationViewLibrary::Entry() { return loaded().entry; }

std::string OptimizationViewLibrary::LoadError() { return loaded().error; }

}  // namespace zorvane
