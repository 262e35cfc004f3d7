// Optimize: a whole particle optimization run from Python. Registered globally (not
// module-local): the optimizer's script hook, started by the command-line program,
// imports this module and hands the program's own optimizer to the script as this type.
//
// Every member keeps the interpreter lock for the whole call; Run in particular holds it
// for the whole optimization. The iteration callable is called on the thread that runs
// Run (pybind11's function wrapper takes the lock again, a nested acquisition), and a
// Python exception it raises unwinds the run and leaves Run unchanged.

#include <pybind11/eigen.h>
#include <pybind11/functional.h>

#include <functional>
#include <memory>
#include <string>

#include "Module/ModuleBindings.h"
#include "Optimize/Optimize.h"
#include "Project/Project.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

void register_Optimize(py::module_& m) {
  py::class_<Optimize>(m, "Optimize")
      .def(py::init<>())
      .def("LoadParameterFile", &Optimize::LoadParameterFile)
      // None would reach the set-up as a null project.
      .def("SetUpOptimize", &Optimize::SetUpOptimize, py::arg("projectFile").none(false))
      .def("Run", &Optimize::Run)
      // None converts to an empty function, which removes the callback.
      .def("SetIterationCallbackFunction", &Optimize::SetIterationCallbackFunction)
      // A new column-major array owning its values: later runs do not change it.
      .def("GetParticleSystem", &Optimize::GetParticleSystem);
}

}  // namespace python
}  // namespace zorvane
