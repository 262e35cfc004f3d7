/*
 * Converts the text held by a Variant into numbers, booleans and lists. The scalar number
 * conversions share read_number, the number and string lists share read_list, and the streams use
 * the classic locale, so a decimal point reads the same whatever the global locale is. Text that
 * does not convert yields zero, false or a shorter list instead of an exception.
 */
#include "Project/Variant.h"

#include <fmt/format.h>

#include "Utils/StringUtils.h"

namespace zorvane {

namespace {

//! One value extracted from the front of the text (leading white space skipped,
//! the rest ignored); 0 for an invalid Variant or a failed extraction.
template <typename T>
T read_number(const std::string& text, bool valid) {
  if (!valid) {
    return T(0);
  }
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  T value{};
  if (!(stream >> value)) {
    return T(0);
  }
  return value;
}

//! Items extracted one after another until the end or the first failure.
template <typename T>
std::vector<T> read_list(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  std::vector<T> values;
  T value{};
  while (stream >> value) {
    values.push_back(value);
  }
  return values;
}

}  // namespace

Variant::Variant(double value) : str_(fmt::format("{:.6f}", value)), valid_(true) {}

Variant::operator bool() const {
  // These exact, case-sensitive words are tested first; "true" in any case and the digit 1 are
  // left to the two streams below.
  if (str_ == "yes") {
    return true;
  }
  if (str_ == "no") {
    return false;
  }
  std::string lower = StringUtils::toLower(str_);
  if (!valid_) {
    return false;
  }
  {
    std::istringstream stream(lower);
    stream.imbue(std::locale::classic());
    bool value = false;
    // The lower-cased copy lets "True" and "TRUE" match, since boolalpha accepts only the
    // lower-case names of the classic locale.
    if ((stream >> std::boolalpha >> value) && value) {
      return true;
    }
  }
  std::istringstream stream(str_);
  stream.imbue(std::locale::classic());
  bool value = false;
  if (stream >> value) {
    return value;
  }
  return false;
}

Variant::operator int() const { return read_number<int>(str_, valid_); }
Variant::operator unsigned int() const { return read_number<unsigned int>(str_, valid_); }
Variant::operator long() const { return read_number<long>(str_, valid_); }
Variant::operator unsigned long() const { return read_number<unsigned long>(str_, valid_); }
Variant::operator float() const { return read_number<float>(str_, valid_); }
Variant::operator double() const { return read_number<double>(str_, valid_); }

Variant::operator std::vector<double>() const { return read_list<double>(str_); }
Variant::operator std::vector<int>() const { return read_list<int>(str_); }

Variant::operator std::vector<bool>() const {
  std::istringstream stream(str_);
  stream.imbue(std::locale::classic());
  std::vector<bool> values;
  bool value = false;
  // Only the numbers 0 and 1 extract as bool, so "1 0 2 1" gives two items and stops at the 2.
  while (stream >> value) {
    values.push_back(value);
  }
  return values;
}

Variant::operator std::vector<std::string>() const {
  // The list is split at white space, so a blank inside an item must arrive as %20: "a%20b c"
  // becomes "a b" and "c".
  std::vector<std::string> values = read_list<std::string>(str_);
  for (auto& value : values) {
    value = StringUtils::replace_string(value, "%20", " ");
  }
  return values;
}

}  // namespace zorvane
