#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zorvane {
namespace test {

//! Collects the error, warning, information, debug, status and progress messages sent
//! through Logging while it lives; the callbacks are removed again when it goes out of
//! scope. Messages may come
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
  const std::vector<std::string>& debugs() const { return debugs_; }
  const std::vector<std::string>& statuses() const { return statuses_; }
  //! Each progress report: the value and its text.
  const std::vector<std::pair<double, std::string>>& progress() const { return progress_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
  std::vector<std::string> messages_;
  std::vector<std::string> debugs_;
  std::vector<std::string> statuses_;
  std::vector<std::pair<double, std::string>> progress_;
};

}  // namespace test
}  // namespace zorvane
