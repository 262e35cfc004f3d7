/*
 * Routes each kind of log message into its own list for a test to inspect. The constructor
 * installs one callback per kind on the shared Logging instance, and all of them append under the
 * same mutex because messages may arrive from several threads. The accessors take no lock.
 */
#include "Support/LogCapture.h"

#include "Common/Logging.h"

namespace zorvane {
namespace test {

LogCapture::LogCapture() {
  Logging::Instance().set_error_callback([this](std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(message);
  });
  Logging::Instance().set_warning_callback([this](std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.push_back(message);
  });
  Logging::Instance().set_message_callback([this](std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
  });
  Logging::Instance().set_debug_callback([this](std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    debugs_.push_back(message);
  });
  Logging::Instance().set_status_callback([this](std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(message);
  });
  Logging::Instance().set_progress_callback([this](double value, std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.emplace_back(value, message);
  });
}

// The callbacks hold `this`, so they must be cleared before the lists and the mutex are destroyed.
// Callbacks set before this object was made are not restored.
LogCapture::~LogCapture() {
  Logging::Instance().set_error_callback({});
  Logging::Instance().set_warning_callback({});
  Logging::Instance().set_message_callback({});
  Logging::Instance().set_debug_callback({});
  Logging::Instance().set_status_callback({});
  Logging::Instance().set_progress_callback({});
}

}  // namespace test
}  // namespace zorvane
