// Optimize: a whole particle optimization run from Python. Registered globally (not
// module-local): the optimizer's script hook, started by the command-line program,
// imports this module and hands the program's own optimizer to the script as this type.
// A run from Python that names a script runs it in the interpreter that loaded this
// module (the module never links a Python runtime of its own).
//
// Every member keeps the interpreter lock for the whole call; Run in particular holds it
// for the whole optimization. The iteration callable is called on the thread that runs
// Run (pybind11's function wrapper takes the lock again, a nested acquisition), and a
// Python exception it raises unwinds the run and leaves Run unchanged.

#include <pybind11/eigen.h>
#include <pybind11/functional.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Module/ModuleBindings.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeScriptHook.h"
#include "OptimizeScript/RunOptimizeScript.h"
#include "Project/Project.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

namespace {

void runInLoadingInterpreter(Optimize& optimize, const std::string& path) {
  // The hook outlives the interpreter when a program that embedded one finalizes it.
  if (!Py_IsInitialized()) {
    throw std::runtime_error("The Python interpreter that loaded zorvane_py is no longer running");
  }
  py::gil_scoped_acquire gil;
  runOptimizeScript(optimize, path);
}

}  // namespace

void register_Optimize(py::module_& m) {
  // A program that runs scripts in an interpreter of its own (the command-line program)
  // has installed its hook before its interpreter imports this module: it stays.
  installOptimizeScriptHookIfNone(runInLoadingInterpreter);
  py::class_<Optimize>(m, "Optimize")
      .def(py::init<>())
      .def("LoadParameterFile", &Optimize::LoadParameterFile)
      // None would reach the set-up as a null project. The project goes to the set-up
      // only: the run is not given it, so Run changes nothing in it.
      .def("SetUpOptimize", &Optimize::SetUpOptimize,
           "Configures this run from the project: its \"optimize\" parameters, groomed inputs, constraints, "
           "landmarks, fixed subjects and initial particles; the subjects get the names of the particle files "
           "the run writes. The project is not handed to the run: Run writes no Procrustes transforms into "
           "it. Save the project after Run so that its file names the new particle files; the transforms of "
           "the run are in the binary file \"transform\" of its output folder, and the world particle files "
           "hold the aligned particles.",
           py::arg("projectFile").none(false))
      .def("Run", &Optimize::Run,
           "Runs the whole optimization and writes its output files; the project of SetUpOptimize is left "
           "as it is (save it to keep the particle file names its subjects were given)")
      // None converts to an empty function, which removes the callback.
      .def("SetIterationCallbackFunction", &Optimize::SetIterationCallbackFunction)
      // A new column-major array owning its values: later runs do not change it.
      .def("GetParticleSystem", &Optimize::GetParticleSystem);
}

}  // namespace python
}  // namespace zorvane
