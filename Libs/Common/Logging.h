/*
 * Offers one shared logging object and macros that format a text and pass it on. Text reaches a
 * file only between a successful open_file_log and close_log, and a front end sees it only through
 * the callbacks it has set; neither is required for console output. The macros format before the
 * call, so their arguments are evaluated even when the level then discards the text.
 */
#pragma once

#include <fmt/core.h>

#include <functional>
#include <string>

namespace zorvane {

//! The process-wide logging facility: console logger, optional file logger and
//! six callbacks that a front end installs to show messages its own way.
class Logging {
 public:
  // The only way to obtain the object, as the constructor is private and copying is deleted.
  static Logging& Instance();

  void open_file_log(const std::string& filename);
  bool check_log_open() const;
  // Empty until open_file_log is first called; the name is kept after close_log.
  std::string get_log_filename() const;

  void log_message(const std::string& message, int line, const char* file) const;
  void log_stack(const std::string& message) const;
  void log_error(const std::string& message, int line, const char* file) const;
  void show_message(const std::string& message, int line, const char* file) const;
  void show_status(const std::string& message, int line, const char* file) const;
  // Passes value and message to the progress callback alone; without one, the call does nothing.
  void show_progress(double value, const std::string& message);
  void log_debug(const std::string& message, int line, const char* file) const;
  void log_warning(const std::string& message, int line, const char* file) const;
  // Does nothing if no file log is open, so a repeated call is harmless.
  void close_log();

  // Callbacks run on the thread that logs, with the callback lock held, so they should be brief.
  void set_error_callback(const std::function<void(std::string)>& callback);
  void set_message_callback(const std::function<void(std::string)>& callback);
  void set_warning_callback(const std::function<void(std::string)>& callback);
  void set_debug_callback(const std::function<void(std::string)>& callback);
  void set_status_callback(const std::function<void(std::string)>& callback);
  void set_progress_callback(const std::function<void(double, std::string)>& callback);

 private:
  Logging();
  Logging(const Logging&) = delete;
  Logging& operator=(const Logging&) = delete;

  std::string log_filename_;
  // Checked before each file write, which spares the logger lookup while no file log is open.
  bool log_open_ = false;
  // An empty function, the initial state of all six, means that nothing is installed.
  std::function<void(std::string)> error_callback_;
  std::function<void(std::string)> message_callback_;
  std::function<void(std::string)> warning_callback_;
  std::function<void(std::string)> debug_callback_;
  std::function<void(std::string)> status_callback_;
  std::function<void(double, std::string)> progress_callback_;
};

}  // namespace zorvane

// Calling convention: format with fmt ("{}" placeholders), then hand the text to
// the singleton together with the calling line and file.
#define ZV_LOG_MESSAGE(...) \
  zorvane::Logging::Instance().log_message(fmt::format(__VA_ARGS__), __LINE__, __FILE__)
#define ZV_LOG_WARNING(...) \
  zorvane::Logging::Instance().log_warning(fmt::format(__VA_ARGS__), __LINE__, __FILE__)
#define ZV_LOG_ERROR(...) \
  zorvane::Logging::Instance().log_error(fmt::format(__VA_ARGS__), __LINE__, __FILE__)
#define ZV_LOG_DEBUG(...) \
  zorvane::Logging::Instance().log_debug(fmt::format(__VA_ARGS__), __LINE__, __FILE__)
// Passes no line or file, as log_stack takes only the text.
#define ZV_LOG_STACK(...) zorvane::Logging::Instance().log_stack(fmt::format(__VA_ARGS__))
#define ZV_SHOW_MESSAGE(...) \
  zorvane::Logging::Instance().show_message(fmt::format(__VA_ARGS__), __LINE__, __FILE__)
#define ZV_SHOW_STATUS(...) \
  zorvane::Logging::Instance().show_status(fmt::format(__VA_ARGS__), __LINE__, __FILE__)
// The value stands apart from the format string: ZV_SHOW_PROGRESS(50, "step {}", 2) passes 50 and
// "step 2".
#define ZV_SHOW_PROGRESS(value, ...) \
  zorvane::Logging::Instance().show_progress(value, fmt::format(__VA_ARGS__))
#define ZV_CLOSE_LOG() zorvane::Logging::Instance().close_log()
