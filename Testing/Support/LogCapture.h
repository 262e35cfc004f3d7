#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zorvane {
namespace test {

//! Collects the error, warning and information messages sent through Logging while it
//! lives; the callbacks are removed again when it goes out of scope. Messages may come
//! from worker threads; read the lists once the logging code has returned.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
  std::vector<std::string> messages_;
};

}  // namespace test
}  // namespace zorvane
