/*
 * Turns parameter text into numbers by reading into a wide type first, testing the range there and
 * narrowing last, so no cast meets a value it cannot hold. Integers go through strtoll, reals
 * through strtod, and both truncating entry points end in one shared helper. A refusal leaves as
 * std::invalid_argument built by two helpers that quote the key and the text.
 */
#include "Utils/CheckedNumbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace zorvane {

namespace {

// Serves the messages only; the parsers get the raw text. Blank text must return early, since
// substr would throw on npos.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) {
    return "";
  }
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

template <typename T>
std::string asText(T value) {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream << value;
  return stream.str();
}

template <typename T>
[[noreturn]] void outOfRange(const std::string& key, const std::string& text, T lowest, T highest) {
  throw std::invalid_argument("Parameter \"" + key + "\" is " + trimmed(text) + ", outside the range " +
                              asText(lowest) + " to " + asText(highest));
}

[[noreturn]] void notFinite(const std::string& key, const std::string& text) {
  throw std::invalid_argument("Parameter \"" + key + "\" is " + trimmed(text) + ", which is not a finite number");
}

//! The leading integer as strtoll reads it; a value beyond 64 bits is refused.
long long leadingInteger(const std::string& key, const std::string& text, long long lowest, long long highest) {
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // refuse a good value.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // On overflow strtoll returns the nearest 64-bit limit, which checkedLong's default range would
  // accept; only errno tells the two apart.
  if (errno == ERANGE || value < lowest || value > highest) {
    outOfRange(key, text, lowest, highest);
  }
  return value;
}

//! The leading real as strtod reads it; an overflow (strtod's HUGE_VAL) is not finite,
//! while an underflow is the tiny value strtod returns.
double leadingReal(const std::string& key, const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) {
    notFinite(key, text);
  }
  return value;
}

}  // namespace

int checkedInt(const std::string& key, const std::string& text, int lowest, int highest) {
  // The cast loses nothing: both bounds are ints and the value lies between them.
  return static_cast<int>(leadingInteger(key, text, lowest, highest));
}

long long checkedLong(const std::string& key, const std::string& text, long long lowest, long long highest) {
  return leadingInteger(key, text, lowest, highest);
}

double checkedReal(const std::string& key, const std::string& text, double lowest, double highest) {
  const double value = leadingReal(key, text);
  if (value < lowest || value > highest) {
    outOfRange(key, text, lowest, highest);
  }
  return value;
}

namespace {

// NaN must be stopped first, as both range comparisons are false for it.
int truncation(const std::string& key, const std::string& text, double value, int lowest, int highest) {
  if (!std::isfinite(value)) {
    notFinite(key, text);
  }
  // Truncating before the test lets 64.9 pass a highest of 64, and -0.5 pass a lowest of 0 as 0.
  const double truncated = std::trunc(value);
  // Compared as reals: the conversion to int happens only for a value inside the range.
  if (truncated < static_cast<double>(lowest) || truncated > static_cast<double>(highest)) {
    outOfRange(key, text, lowest, highest);
  }
  return static_cast<int>(truncated);
}

}  // namespace

int checkedTruncatedInt(const std::string& key, const std::string& text, int lowest, int highest) {
  return truncation(key, text, leadingReal(key, text), lowest, highest);
}

int checkedTruncation(const std::string& key, double value, int lowest, int highest) {
  // The message shows the value at the stream's default six digits, so 1234567 appears as
  // 1.23457e+06.
  return truncation(key, asText(value), value, lowest, highest);
}

}  // namespace zorvane
