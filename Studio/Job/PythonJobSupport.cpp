#include "Job/PythonJobSupport.h"

// Qt's "slots" keyword is a macro, and Python's headers use the word as a name.
#pragma push_macro("slots")
#undef slots
#include <pybind11/pybind11.h>
#pragma pop_macro("slots")

#include <exception>

namespace zorvane {

void run_python_job_body(const std::function<void()>& body) {
  try {
    body();
  } catch (const pybind11::error_already_set&) {
    throw;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_TypeError, e.what());
    throw pybind11::error_already_set();
  }
}

}  // namespace zorvane
