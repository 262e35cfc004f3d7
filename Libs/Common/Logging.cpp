/*
 * Sends a text to up to three places in turn: spdlog's default logger, the logger registered as
 * "file" while a file log is open, and the callback installed for that kind of text. Stack texts
 * have no callback, while status and progress go to their callbacks alone. open_file_log turns the
 * file output on and close_log turns it off. Every read, call and replacement of a callback holds
 * callback_mutex().
 */
#include "Common/Logging.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/details/os.h>
#include <spdlog/details/synchronous_factory.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <mutex>

namespace zorvane {

namespace {
// Cuts at the last slash and then at the last backslash, so paths of either style, or mixed ones,
// work: "a/b\c.cpp" becomes "b\c.cpp" and then "c.cpp". A null file gives an empty name.
std::string base_name(const char* file) {
  std::string name = file ? file : "";
  auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  auto backslash = name.find_last_of('\\');
  if (backslash != std::string::npos) name = name.substr(backslash + 1);
  return name;
}

// Installing and calling a callback share this one recursive lock: once a setter has
// returned, no thread is still inside the callback it replaced, so a front end can remove
// its callbacks and then destroy what they refer to. A callback may log again on its own
// thread (the lock is recursive), but must not wait for another thread that logs.
std::recursive_mutex& callback_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Looks the logger up by name on each call; if none is registered, the line is skipped. The text
// goes in as an argument of "{}", so braces inside it are not read as placeholders.
void log_to_file(spdlog::level::level_enum level, const std::string& message) {
  if (auto file_logger = spdlog::get("file")) {
    file_logger->log(level, "{}", message);
  }
}
}  // namespace

// The object is built on the first call, and the language makes that construction thread-safe.
// ZV_LOG_LEVEL is therefore read once, at first use.
Logging& Logging::Instance() {
  static Logging instance;
  return instance;
}

// With ZV_LOG_LEVEL unset or empty, spdlog's levels stay as they are.
Logging::Logging() {
  auto levels = spdlog::details::os::getenv("ZV_LOG_LEVEL");
  if (!levels.empty()) {
    spdlog::cfg::helpers::load_levels(levels);
  }
  // Lines may sit in a buffer for up to about three seconds; close_log flushes explicitly for that
  // reason.
  spdlog::flush_every(std::chrono::seconds(3));
}

// A failure to open is reported on the default logger and not thrown to the caller.
void Logging::open_file_log(const std::string& filename) {
  try {
    // A file log opened before (and closed) would keep the name taken.
    spdlog::drop("file");
    // The false means no truncation, so an existing file is appended to. The factory also
    // registers the logger under "file", which is how log_to_file finds it.
    auto logger = spdlog::synchronous_factory::create<spdlog::sinks::basic_file_sink_mt>(
        "file", filename, false, spdlog::file_event_handlers{});
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v", spdlog::pattern_time_type::local);
    logger->set_level(spdlog::get_level());
    // Set after every step that can throw, so a first open that fails leaves the file output off.
    log_open_ = true;
  } catch (const spdlog::spdlog_ex& ex) {
    spdlog::default_logger_raw()->error("Log file init failed: {}", ex.what());
  }
  // Recorded whether or not the open succeeded.
  log_filename_ = filename;
}

bool Logging::check_log_open() const { return log_open_; }

std::string Logging::get_log_filename() const { return log_filename_; }

// The callback is tested and called under one lock, so it cannot be replaced between the two.
void Logging::log_message(const std::string& message, int, const char*) const {
  spdlog::default_logger_raw()->info("{}", message);
  if (log_open_) log_to_file(spdlog::level::info, message);
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  if (message_callback_) message_callback_(message);
}

void Logging::show_message(const std::string& message, int line, const char* file) const {
  log_message(message, line, file);
}

// Logged at error level, but error_callback_ is not called.
void Logging::log_stack(const std::string& message) const {
  spdlog::default_logger_raw()->error("{}", message);
  if (log_open_) log_to_file(spdlog::level::err, message);
}

void Logging::log_error(const std::string& message, int, const char*) const {
  spdlog::default_logger_raw()->error("{}", message);
  if (log_open_) log_to_file(spdlog::level::err, message);
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  if (error_callback_) error_callback_(message);
}

void Logging::log_warning(const std::string& message, int, const char*) const {
  spdlog::default_logger_raw()->warn("{}", message);
  if (log_open_) log_to_file(spdlog::level::warn, message);
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  if (warning_callback_) warning_callback_(message);
}

void Logging::log_debug(const std::string& message, int line, const char* file) const {
  std::string text = "[" + base_name(file) + "|" + std::to_string(line) + "] " + message;
  spdlog::default_logger_raw()->debug("{}", text);
  if (log_open_) log_to_file(spdlog::level::debug, text);
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  // The loggers filter by level themselves but a callback does not, hence this test. It matches
  // debug exactly, so at trace level the callback stays silent.
  if (spdlog::get_level() == spdlog::level::debug && debug_callback_) {
    debug_callback_(text);
  }
}

void Logging::show_status(const std::string& message, int, const char*) const {
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  if (status_callback_) status_callback_(message);
}

// The value reaches the callback unchanged, with no range check.
void Logging::show_progress(double value, const std::string& message) {
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  if (progress_callback_) progress_callback_(value, message);
}

void Logging::close_log() {
  if (!log_open_) return;
  // Must come before the flag is cleared, or this last line would not reach the file.
  log_message("Log Closed", __LINE__, __FILE__);
  log_open_ = false;
  // The last lines are on disk once the log is closed, not at the next periodic flush.
  if (auto file_logger = spdlog::get("file")) {
    file_logger->flush();
  }
}

// In this and the setters below, an empty function uninstalls the callback, since each is tested
// before it is called. The setter waits for a callback running on another thread.
void Logging::set_error_callback(const std::function<void(std::string)>& callback) {
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  error_callback_ = callback;
}
void Logging::set_message_callback(const std::function<void(std::string)>& callback) {
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  message_callback_ = callback;
}
void Logging::set_warning_callback(const std::function<void(std::string)>& callback) {
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  warning_callback_ = callback;
}
void Logging::set_debug_callback(const std::function<void(std::string)>& callback) {
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  debug_callback_ = callback;
}
void Logging::set_status_callback(const std::function<void(std::string)>& callback) {
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  status_callback_ = callback;
}
void Logging::set_progress_callback(const std::function<void(double, std::string)>& callback) {
  std::lock_guard<std::recursive_mutex> lock(callback_mutex());
  progress_callback_ = callback;
}

}  // namespace zorvane
