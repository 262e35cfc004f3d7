#include "OptimizeScript/EmbeddedScriptHook.h"

#include <pybind11/embed.h>

#include "Optimize/OptimizeScriptHook.h"
#include "OptimizeScript/RunOptimizeScript.h"

namespace zorvane {

namespace {

void runInEmbeddedInterpreter(Optimize& optimize, const std::string& path) {
  // Throws std::runtime_error "The interpreter is already running" when one exists.
  pybind11::initialize_interpreter(true);
  runOptimizeScript(optimize, path);
}

}  // namespace

void installEmbeddedScriptHook() { setOptimizeScriptHook(runInEmbeddedInterpreter); }

}  // namespace zorvane
