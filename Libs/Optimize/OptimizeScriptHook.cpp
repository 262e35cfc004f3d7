// The script hook of a run: a user's Python file whose function run() receives the run
// object before the run starts. The embedded interpreter stays up for the rest of the
// process (starting a second one fails).

#include <pybind11/embed.h>

#include <filesystem>
#include <stdexcept>
#include <typeinfo>

#include "Common/Logging.h"
#include "Optimize/Optimize.h"

namespace py = pybind11;

namespace zorvane {

namespace {

bool isPythonFile(const std::string& path) {
  const std::string extension = ".py";
  if (path.size() < extension.size() || path.compare(path.size() - extension.size(), extension.size(), extension) != 0) {
    return false;
  }
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

void Optimize::RunScriptHook() {
  const std::string& path = m_python_filename;
  // Refused before an interpreter exists: a missing file would otherwise be looked up
  // as a module name, and a same-named module elsewhere on the path could run instead.
  if (!isPythonFile(path)) {
    throw std::runtime_error("Python script not found or not a .py file: " + path);
  }

  // Throws std::runtime_error "The interpreter is already running" when one exists.
  py::initialize_interpreter(true);

  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  ZV_LOG_MESSAGE("Running Python File: {}", file);
  const std::string module_name = file.substr(0, file.size() - 3);

  py::module_ sys = py::module_::import("sys");
  py::print(sys.attr("path"));
  sys.attr("path").attr("insert")(1, folder);
  py::print(sys.attr("path"));

  // The run object crosses into Python as the zorvane_py module's Optimize type.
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
  module.attr("run")(py::cast(this, py::return_value_policy::reference));
}

}  // namespace zorvane
