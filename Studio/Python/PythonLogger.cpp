/*
 * Forwards messages and progress to the installed std::function; a call without one throws
 * std::runtime_error, which pybind11 raises in Python as RuntimeError.
 */
#include "Python/PythonLogger.h"

#include <stdexcept>
#include <utility>

namespace zorvane {

void PythonLogger::set_callback(std::function<void(std::string)> callback) { callback_ = std::move(callback); }

void PythonLogger::set_progress_callback(std::function<void(double)> callback) {
  progress_callback_ = std::move(callback);
}

void PythonLogger::cpp_log(std::string message) {
  if (!callback_) {
    throw std::runtime_error("PythonLogger: no message callback is installed");
  }
  callback_(std::move(message));
}

void PythonLogger::cpp_progress(double fraction) {
  if (!progress_callback_) {
    throw std::runtime_error("PythonLogger: no progress callback is installed");
  }
  // 0.25 reaches the callback as 25; nothing clamps a fraction outside 0 to 1.
  progress_callback_(fraction * 100.0);
}

}  // namespace zorvane
