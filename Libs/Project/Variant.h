#pragma once

#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace zorvane {

//! Writes the items of [first, last) with default stream formatting, separated by
//! one blank (doubles in general notation with six significant digits, booleans as
//! 1 and 0, strings unchanged).
template <typename Iterator>
std::string variant_to_string(Iterator first, Iterator last) {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  for (Iterator it = first; it != last; ++it) {
    if (it != first) {
      stream << " ";
    }
    stream << *it;
  }
  return stream.str();
}

//! Typed view of one text value of a parameter group. Values are stored as text and
//! converted on reading; a default-constructed Variant is invalid (empty text).
class Variant {
 public:
  Variant() = default;
  Variant(const std::string& value) : str_(value), valid_(true) {}
  Variant(const char* value) : str_(value), valid_(true) {}
  Variant(bool value) : str_(value ? "true" : "false"), valid_(true) {}
  Variant(int value) : str_(std::to_string(value)), valid_(true) {}
  //! Fixed notation with six decimals: 0.0000001 is stored as "0.000000".
  Variant(double value);
  Variant(const std::vector<double>& value) : str_(variant_to_string(value.begin(), value.end())), valid_(true) {}
  Variant(const std::vector<int>& value) : str_(variant_to_string(value.begin(), value.end())), valid_(true) {}
  Variant(const std::vector<bool>& value) : str_(variant_to_string(value.begin(), value.end())), valid_(true) {}
  Variant(const std::vector<std::string>& value)
      : str_(variant_to_string(value.begin(), value.end())), valid_(true) {}

  bool is_valid() const { return valid_; }

  operator std::string() const { return str_; }
  operator bool() const;
  operator int() const;
  operator unsigned int() const;
  operator long() const;
  operator unsigned long() const;
  operator float() const;
  operator double() const;
  operator std::vector<double>() const;
  operator std::vector<int>() const;
  operator std::vector<bool>() const;
  operator std::vector<std::string>() const;

 private:
  std::string str_;
  bool valid_ = false;
};

}  // namespace zorvane
