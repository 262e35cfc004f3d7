#pragma once

#include <string>
#include <vector>

namespace zorvane {
namespace test {

//! Collects the error, warning and information messages sent through Logging while it lives; the
//! callbacks are removed again when it goes out of scope.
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
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
  std::vector<std::string> messages_;
};

}  // namespace test
}  // namespace zorvane
