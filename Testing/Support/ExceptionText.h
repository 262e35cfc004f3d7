#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace zorvane {
namespace test {

//! Runs f and returns the text of the `Exception` it throws, "" when it throws nothing;
//! an exception of another type passes on and fails the test. Compare the result with
//! the expected text: EXPECT_EQ(exceptionText<std::runtime_error>([&] { ... }), "...").
template <typename Exception = std::exception, typename F>
std::string exceptionText(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

//! exceptionText for std::invalid_argument, what most argument checks throw.
template <typename F>
std::string invalidArgument(F&& f) {
  return exceptionText<std::invalid_argument>(std::forward<F>(f));
}

}  // namespace test
}  // namespace zorvane
