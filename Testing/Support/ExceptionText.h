#pragma once

#include <stdexcept>
#include <string>

namespace zorvane {
namespace test {

//! Runs f and returns the text of the std::invalid_argument it throws ("" if none).
template <typename F>
std::string invalidArgument(F&& f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

}  // namespace test
}  // namespace zorvane
