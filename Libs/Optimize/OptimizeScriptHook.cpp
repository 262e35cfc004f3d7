// The script hook of a run: a user's Python file whose function run() receives the run
// object before the run starts. The optimizer only checks the file and hands it to the
// hook a front end installed; the Python runtime stays with the front ends.

#include "Optimize/OptimizeScriptHook.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "Optimize/Optimize.h"

namespace zorvane {

namespace {

std::mutex& hookMutex() {
  static std::mutex mutex;
  return mutex;
}

OptimizeScriptHook& installedHook() {
  static OptimizeScriptHook hook;
  return hook;
}

bool isPythonFile(const std::string& path) {
  const std::string extension = ".py";
  if (path.size() < extension.size() || path.compare(path.size() - extension.size(), extension.size(), extension) != 0) {
    return false;
  }
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

void setOptimizeScriptHook(OptimizeScriptHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex());
  installedHook() = std::move(hook);
}

bool installOptimizeScriptHookIfNone(OptimizeScriptHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex());
  if (installedHook()) {
    return false;
  }
  installedHook() = std::move(hook);
  return true;
}

OptimizeScriptHook optimizeScriptHook() {
  std::lock_guard<std::mutex> lock(hookMutex());
  return installedHook();
}

void Optimize::RunScriptHook() {
  const std::string& path = m_python_filename;
  // Refused before any hook sees it: a missing file would otherwise be looked up as a
  // module name, and a same-named module elsewhere on the path could run instead.
  if (!isPythonFile(path)) {
    throw std::runtime_error("Python script not found or not a .py file: " + path);
  }
  // Called outside the lock: the script may install or look up hooks itself.
  const OptimizeScriptHook hook = optimizeScriptHook();
  if (!hook) {
    throw std::runtime_error("Python scripts cannot run in this program (no script hook is installed): " + path);
  }
  hook(*this, path);
}

}  // namespace zorvane
