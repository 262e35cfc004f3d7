#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace zorvane {

//! What Python code reports back through: the embedded module "logger" exposes it as
//! "PythonLogger" with "log", "progress" and "check_abort". The application's instance
//! carries callbacks into the worker; one made by Python itself has none, and its "log"
//! and "progress" raise. The callbacks are set before Python sees the object and run on
//! the interpreter thread; the abort flag may be written from any thread.
class PythonLogger {
 public:
  void set_callback(std::function<void(std::string)> callback);
  void set_progress_callback(std::function<void(double)> callback);

  //! Hands the text to the message callback; throws without one.
  void cpp_log(std::string message);
  //! Hands fraction × 100 (a percentage) to the progress callback; throws without one.
  void cpp_progress(double fraction);

  bool check_abort() const { return abort_; }
  void set_abort() { abort_ = true; }
  void clear_abort() { abort_ = false; }

 private:
  std::function<void(std::string)> callback_;
  std::function<void(double)> progress_callback_;
  std::atomic<bool> abort_{false};
};

}  // namespace zorvane
