#pragma once

// Header only: the command-line program's hook (zorvane_optimize_script, which embeds an
// interpreter) and the Python module's hook both compile it, and the module must not link
// a library that links the Python runtime.

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

#include "Common/Logging.h"
#include "Optimize/Optimize.h"

namespace zorvane {

//! Runs the script `path` (an existing .py file) in the interpreter running in this
//! process: puts the script's folder at position 1 of sys.path, loads exactly that file
//! as a module named by its file name and calls its run() with `optimize`, which crosses
//! by reference as the zorvane_py module's Optimize. The caller holds the interpreter
//! lock. Errors of the script leave as pybind11::error_already_set; a missing zorvane_py
//! module as std::runtime_error.
inline void runOptimizeScript(Optimize& optimize, const std::string& path) {
  namespace py = pybind11;
  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  ZV_LOG_MESSAGE("Running Python File: {}", file);
  const std::string module_name = file.substr(0, file.size() - 3);

  py::module_ sys = py::module_::import("sys");
  py::print(sys.attr("path"));
  sys.attr("path").attr("insert")(1, folder);
  py::print(sys.attr("path"));

  std::string import_error;
  try {
    py::module_::import("zorvane_py");
  } catch (py::error_already_set& e) {
    import_error = e.what();
  }
  if (!py::detail::get_type_info(typeid(Optimize))) {
    std::string message = "Python script hook needs the zorvane_py module to pass the optimizer to run()";
    if (!import_error.empty()) {
      message += ": " + import_error;
    }
    throw std::runtime_error(message);
  }

  // Exactly the named file, under the module name its file name gives.
  py::module_ util = py::module_::import("importlib.util");
  py::object spec = util.attr("spec_from_file_location")(module_name, path);
  py::object module = util.attr("module_from_spec")(spec);
  sys.attr("modules")[py::str(module_name)] = module;
  spec.attr("loader").attr("exec_module")(module);
  module.attr("run")(py::cast(&optimize, py::return_value_policy::reference));
}

}  // namespace zorvane
