/*
 * Turns option tables into declarations on the parser, and builds the three-row table for options
 * that come per axis.
 */
#include "zorvane/OptionTable.h"

namespace zorvane {

void addOptions(optparse::OptionParser& parser, const std::vector<OptionRow>& rows) {
  for (const OptionRow& row : rows) {
    // "-x --tx" splits at the blank into "-x" and "--tx".
    const size_t blank = row.names.find(' ');
    optparse::Option& option = blank == std::string::npos
                                   ? parser.add_option(row.names)
                                   : parser.add_option(row.names.substr(0, blank), row.names.substr(blank + 1));
    if (row.type == "flag") {
      option.action("store_true");
    } else {
      option.action("store").set_type(row.type);
    }
    // set_choices also makes the option a choice, so it follows set_type to have the last word.
    if (!row.choices.empty()) {
      option.set_choices(row.choices);
    }
    // A default of 0.0 has the text "0", so it is still set.
    if (!row.value.text().empty()) {
      option.set_default(row.value.text());
    }
    option.set_help(row.help);
  }
}

std::vector<OptionRow> axisRows(const std::string& prefix, double value, const std::string& what) {
  std::vector<OptionRow> rows;
  for (const std::string axis : {"x", "y", "z"}) {
    // 'x' - 'a' + 'A' gives 'X'.
    const std::string upper(1, static_cast<char>(axis[0] - 'a' + 'A'));
    rows.push_back({"-" + axis + " --" + prefix + axis, "double", value, upper + " " + what + "."});
  }
  return rows;
}

}  // namespace zorvane
