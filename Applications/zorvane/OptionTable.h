#pragma once

// A command's options as a table: one row per option, in the order the help lists them.

#include <sstream>
#include <string>
#include <vector>

#include "zorvane/OptionParser.h"

namespace zorvane {

//! An option's default as the text the parser keeps: a value is written exactly as
//! Option::set_default writes one of its type (so 0.0 gives "0", "0.0" stays "0.0");
//! made without a value, the option has no default.
class OptionDefault {
 public:
  OptionDefault() = default;
  template <typename T>
  OptionDefault(const T& value) {  // NOLINT: rows give plain values
    std::ostringstream text;
    text << value;
    text_ = text.str();
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

//! One option: its names (a long name, or a short and a long one: "-x --padx"), its
//! value type ("double", "int", "unsigned", "bool", "string", "multistring", "float",
//! "choice"; "flag" for an option that stores true and takes no value), its default,
//! its help text and, for a choice, the choices.
struct OptionRow {
  std::string names;
  std::string type;
  OptionDefault value;
  std::string help;
  std::vector<std::string> choices = {};
};

//! Declares the rows' options on the parser, in order.
void addOptions(optparse::OptionParser& parser, const std::vector<OptionRow>& rows);

//! The rows of a translation's or a scaling's three options ("-x --tx", "X distance.").
std::vector<OptionRow> axisRows(const std::string& prefix, double value, const std::string& what);

}  // namespace zorvane
