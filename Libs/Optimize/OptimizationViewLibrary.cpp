#include "Optimize/OptimizationViewLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "Optimize/OptimizationScene.h"

namespace zorvane {

namespace {

// The absolute name of the shared library that holds this function, as the loader named it
// (a link is not followed: the view library lies beside the name the loader used); empty
// when the loader cannot tell.
std::string ownLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownLibrary), &info) == 0 || !info.dli_fname || !*info.dli_fname) {
    return {};
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(info.dli_fname, error);
  return error ? std::string() : absolute.lexically_normal().string();
}

// Resolved as this library is loaded: a relative name is relative to the folder the process
// is in now, and a program or script may change its folder before its first visualizer draws.
const std::string own_library = ownLibrary();

OptimizationViewLibrary::Loaded load() {
  const std::string file = OptimizationViewLibrary::File();
  if (file.empty()) {
    OptimizationViewLibrary::Loaded result;
    result.error = "The visualizer's library " ZORVANE_OPTIMIZE_VIEW_LIBRARY
                   " cannot be found: the optimizer's own folder is unknown";
    return result;
  }
  return OptimizationViewLibrary::Load(file);
}

const OptimizationViewLibrary::Loaded& loaded() {
  static std::once_flag once;
  static OptimizationViewLibrary::Loaded result;
  std::call_once(once, [] { result = load(); });
  return result;
}

}  // namespace

std::string OptimizationViewLibrary::File() {
  const auto slash = own_library.find_last_of('/');
  return slash == std::string::npos ? std::string() : own_library.substr(0, slash + 1) + ZORVANE_OPTIMIZE_VIEW_LIBRARY;
}

OptimizationViewLibrary::Loaded OptimizationViewLibrary::Load(const std::string& file) {
  Loaded result;
  // A full name: the dynamic loader searches no path for it, so neither the current
  // folder nor LD_LIBRARY_PATH can put another library in its place.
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
  auto function = reinterpret_cast<EntryFunction>(dlsym(handle, "zorvane_optimization_view"));
  const OptimizationViewEntry* entry = function ? function() : nullptr;
  if (!entry) {
    result.error = "The visualizer's library " + file + " has no visualizer";
    return result;
  }
  // Calling through an entry of another layout would jump anywhere.
  if (entry->size != sizeof(OptimizationViewEntry) || entry->version != kOptimizationViewVersion) {
    result.error = "The visualizer's library " + file +
                   " is of another build of Zorvane (an earlier install?) and is not used: install it again with "
                   "this one";
    return result;
  }
  result.entry = entry;
  return result;
}

const OptimizationViewEntry* OptimizationViewLibrary::Entry() { return loaded().entry; }

std::string OptimizationViewLibrary::LoadError() { return loaded().error; }

}  // namespace zorvane
