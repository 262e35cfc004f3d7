#pragma once

#include <stdexcept>
#include <string>

namespace zorvane {

//! The libraries' own exception type: a runtime_error carrying a text.
class zorvane_exception : public std::runtime_error {
 public:
  explicit zorvane_exception(const char* message) : std::runtime_error(message) {}
  explicit zorvane_exception(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zorvane
