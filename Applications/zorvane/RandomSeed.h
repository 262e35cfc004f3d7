#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>

namespace zorvane {

//! The seed that the text of the `seed` command's --value option stands for: the
//! text read as a signed 64-bit integer, of which the low 32 bits are kept. A
//! negative value gives its two's-complement pattern (-1 seeds 4294967295), and the
//! default, the system clock's count since the epoch, seeds from the clock instead
//! of overflowing; a text that is not an integer gives 0.
inline uint32_t seed_from_option_text(const std::string& text) {
  int64_t value = 0;
  size_t first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) {
    return 0;
  }
  const char* begin = text.data() + first;
  if (*begin == '+') {
    ++begin;
  }
  std::from_chars(begin, text.data() + text.size(), value);
  return static_cast<uint32_t>(static_cast<uint64_t>(value));
}

//! Default of the --value option: the system clock's count since the epoch.
inline int64_t seed_clock_count() {
  return static_cast<int64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace zorvane
