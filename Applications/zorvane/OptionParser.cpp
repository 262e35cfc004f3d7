/*
 * Turns a command line into a map of text values keyed by destination name, and prints the
 * matching usage, help and error text. Options are declared first; parse_args then works through a
 * queue of arguments, and the long and short handlers take from its front, look the option up and
 * hand it to process_opt, which checks and stores the value. Defaults are filled in after the
 * queue is done, and typed reading happens later, when a caller converts a Value. Bad input ends
 * in fail and the help and version actions in quit; neither returns to the parse.
 */
#include "zorvane/OptionParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace optparse {

namespace detail {

// Replaces matches from left to right, continuing after each inserted replacement so that inserted
// text is not searched again. Turning "-" into "--" therefore ends instead of growing forever. An
// empty pattern would match at every position, hence the early return.
std::string str_replace(const std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) {
    return text;
  }
  std::string result = text;
  size_t pos = 0;
  while ((pos = result.find(pattern, pos)) != std::string::npos) {
    result.replace(pos, pattern.length(), replacement);
    pos += replacement.length();
  }
  return result;
}

// Wraps text to width columns with a margin of pre spaces, keeping the line breaks already in it.
// With indent_first false the first line gets no margin, because format_help has already filled
// that space with option names. For example, "aa bb cc dd" with pre 0 and width 5 becomes "aa bb"
// and "cc dd".
std::string str_format(const std::string& text, size_t pre, size_t width, bool indent_first) {
  std::string result;
  const std::string margin(pre, ' ');
  bool first_line = true;
  auto emit = [&](const std::string& line) {
    if (!first_line || indent_first) {
      result += margin;
    }
    result += line;
    result += '\n';
    first_line = false;
  };

  size_t start = 0;  // start of the current line
  size_t pos = 0;    // start of the current word
  // Each round looks at the word from pos to the next blank at j. If the line up to j is too wide,
  // it is cut before that word, which then starts the next line. The test pos > start leaves a
  // word wider than the line whole; without it, pos - 1 - start would wrap around to a huge
  // length.
  while (pos < text.length()) {
    size_t j = text.find_first_of(" \t\n", pos);
    if (j == std::string::npos) {
      break;
    }
    if (text[j] == '\n') {
      emit(text.substr(start, j - start));
      start = j + 1;
    } else if (pre + (j - start) > width && pos > start) {
      // drop the white-space character before the word that overflows
      emit(text.substr(start, pos - 1 - start));
      start = pos;
    }
    pos = j + 1;
  }
  // Emits what is left after the last break. Empty text still gives one line, and text ending in a
  // newline gives an additional empty one, so the result ends with a newline in all cases.
  emit(text.substr(std::min(start, text.length())));
  return result;
}

// Terminal width taken from COLUMNS. Unset or blank means 80, while text that does not start with
// a number gives 0.
unsigned int cols() {
  const char* env = std::getenv("COLUMNS");
  if (!env) {
    return 80;
  }
  std::string text(env);
  if (text.find_first_not_of(" \t") == std::string::npos) {
    return 80;
  }
  std::istringstream ss(text);
  unsigned int width = 0;
  if (!(ss >> width)) {
    return 0;
  }
  return width;
}

}  // namespace detail

namespace {

// Column where the help text starts: three tenths of the width, at most 36. A width of 80 gives
// 24, and the cap is reached at 120.
unsigned int help_column(unsigned int width) { return std::min(3 * width / 10, 36u); }

// Reads as much of the text as forms a T, so "12abc" read as int is 12. A failed read returns T{}
// and not the variable, since the stream stores the nearest limit there when a number overflows.
template <typename T>
T read_value(const std::string& text) {
  std::istringstream ss(text);
  T value{};
  if (!(ss >> value)) {
    return T{};
  }
  return value;
}

//! The text without leading and trailing white space.
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

//! A whole text (white space around it aside) that is a decimal integer in [low, high].
bool whole_integer(const std::string& text, int64_t low, uint64_t high, int64_t& value) {
  std::string t = trimmed(text);
  // from_chars does not accept a leading plus sign, so one is removed here; a second one, as in
  // "++5", is refused below.
  if (!t.empty() && t[0] == '+') {
    t.erase(0, 1);
  }
  if (t.empty() || t[0] == '+') {
    return false;
  }
  int64_t number = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), number);
  // The end pointer must reach the end of the text, which refuses "12abc" and "1e3". The high
  // limit is compared as unsigned only for positive numbers, because a negative one would turn
  // into a huge value in the cast. The output is written on success only.
  if (result.ec != std::errc() || result.ptr != t.data() + t.size() || number < low ||
      (number > 0 && static_cast<uint64_t>(number) > high)) {
    return false;
  }
  value = number;
  return true;
}

// Unsigned counterpart of whole_integer, covering the full uint64_t range. After an optional plus
// sign the first character must be a digit, so "-1" is refused and cannot wrap around.
bool whole_unsigned(const std::string& text, uint64_t high, uint64_t& value) {
  std::string t = trimmed(text);
  if (!t.empty() && t[0] == '+') {
    t.erase(0, 1);
  }
  if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0]))) {
    return false;
  }
  uint64_t number = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), number);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size() || number > high) {
    return false;
  }
  value = number;
  return true;
}

//! A whole text that is a finite decimal number: digits with an optional point and
//! exponent, no hexadecimal, infinity or NaN forms.
bool whole_decimal(const std::string& text, double& value) {
  std::string t = trimmed(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    i++;
  }
  // Counts digits on both sides of the point, so "5." and ".5" pass but "." does not. The form is
  // checked by hand because from_chars would also accept "inf" and "nan".
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    i++, digits++;
  }
  if (i < t.size() && t[i] == '.') {
    i++;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
      i++, digits++;
    }
  }
  if (digits == 0) {
    return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    i++;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      i++;
    }
    // An exponent mark needs at least one digit after it: "1e5" passes, "1e" and "1e+" do not.
    size_t exponent = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
      i++, exponent++;
    }
    if (exponent == 0) {
      return false;
    }
  }
  if (i != t.size()) {
    return false;
  }
  // from_chars takes no leading '+'; a value beyond the double range is refused.
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  double number = 0.0;
  const auto result = std::from_chars(first, t.data() + t.size(), number);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size() || !std::isfinite(number)) {
    return false;
  }
  value = number;
  return true;
}

//! Integer conversions of a whole decimal text truncate its value toward zero, so
//! "1e3" is 1000 and "2500.9" is 2500; other texts are read as far as they go.
template <typename T>
T read_integer(const std::string& text) {
  int64_t integer = 0;
  // Plain integers are tried first, so they are converted without passing through a double.
  if (whole_integer(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer)) {
    return static_cast<T>(integer);
  }
  double number = 0.0;
  if (whole_decimal(text, number)) {
    // The range is checked before the cast, since casting an out-of-range double to an integer is
    // undefined behaviour. "3e9" read as a 32-bit int thus gives 0, but 3000000000 as unsigned.
    // The comparison needs the limits of T to be exact as doubles, which holds for 32-bit types
    // but not for the maximum of a 64-bit one.
    const double truncated = std::trunc(number);
    if (truncated >= static_cast<double>(std::numeric_limits<T>::min()) &&
        truncated <= static_cast<double>(std::numeric_limits<T>::max())) {
      return static_cast<T>(truncated);
    }
    return T{};
  }
  return read_value<T>(text);
}

// Accepts true, false, 1 and 0 in any letter case, with white space around them. check_type uses
// it for the "bool" type.
bool is_bool_text(const std::string& text) {
  std::string lower = trimmed(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "true" || lower == "false" || lower == "1" || lower == "0";
}

std::string quoted_choices(const std::vector<std::string>& choices) {
  return detail::str_join_trans(", ", choices.begin(), choices.end(), detail::str_wrap("'"));
}

}  // namespace

//---------------------------------------------------------------------------
Value::operator int() const { return valid ? read_integer<int>(text) : 0; }

// As with the other numeric conversions, a Value that is not valid reads as zero, so a missing key
// needs no special handling by the caller.
Value::operator unsigned int() const { return valid ? read_integer<unsigned int>(text) : 0u; }

Value::operator float() const { return valid ? read_value<float>(text) : 0.0f; }

Value::operator double() const { return valid ? read_value<double>(text) : 0.0; }

// True when the text, after leading white space, begins with "true" in any letter case, or when
// the integer at its start is exactly 1. A stored "2" is therefore false. The flag actions store
// "1" and "0" to suit this.
Value::operator bool() const {
  if (!valid) {
    return false;
  }
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t first = lower.find_first_not_of(" \t\n\r\f\v");
  if (first != std::string::npos && lower.compare(first, 4, "true") == 0) {
    return true;
  }
  std::istringstream ss(text);
  int number = 0;
  return (ss >> number) && number == 1;
}

// Splits the text at white space. This undoes the joining in parse_multistring, whose leading
// space is skipped here; an argument that itself contained spaces comes back as several words.
Value::operator std::vector<std::string>() const {
  std::vector<std::string> words;
  if (!valid) {
    return words;
  }
  std::istringstream ss(text);
  std::string word;
  while (ss >> word) {
    words.push_back(word);
  }
  return words;
}

//---------------------------------------------------------------------------
Value Values::get(const std::string& key) const {
  auto it = entries.find(key);
  if (it == entries.end()) {
    return Value();
  }
  return Value(it->second, true);
}

// Returns a reference, so a missing key needs an object that outlives the call: the static empty
// string. Nothing is inserted, and a missing key looks the same as one stored with empty text.
const std::string& Values::operator[](const std::string& key) const {
  static const std::string empty;
  auto it = entries.find(key);
  return it == entries.end() ? empty : it->second;
}

//---------------------------------------------------------------------------
Option& Option::action(const std::string& action) {
  action_ = action;
  static const std::set<std::string> no_argument{"store_const", "store_true", "store_false", "append_const",
                                                  "count",       "help",       "version"};
  // These actions take no value, and the parse handlers rely on arg_count_ being 0 to leave the
  // next argument in the queue. Other actions leave the count as it is.
  if (no_argument.count(action)) {
    arg_count_ = 0;
  }
  return *this;
}

Option& Option::set_type(const std::string& type) {
  type_ = type;
  return *this;
}

Option& Option::set_dest(const std::string& dest) {
  dest_ = dest;
  return *this;
}

Option& Option::set_help(const std::string& help) {
  help_ = help;
  return *this;
}

// Also sets the type to "choice", which makes check_type compare against the list. A later
// set_type call would switch that comparison off.
Option& Option::set_choices(const std::vector<std::string>& choices) {
  choices_ = choices;
  type_ = "choice";
  return *this;
}

Option& Option::set_const_value(const std::string& value) {
  const_value_ = value;
  return *this;
}

Option& Option::set_hidden(bool hidden) {
  hidden_ = hidden;
  return *this;
}

Option& Option::set_value_name(const std::string& name) {
  value_name_ = name;
  return *this;
}

Option& Option::set_callback(const Callback& callback) {
  callback_ = callback;
  return *this;
}

// Returns an empty string when the argument is acceptable, otherwise the full message for fail,
// such as "option -n: invalid integer value: 'abc'". A type without a branch here accepts any
// text.
std::string Option::check_type(const std::string& opt, const std::string& arg) const {
  // Every typed value must read as a whole: "12abc", "1e3" for an integer, "0x10" or
  // "inf" for a number, or a count beyond its type would otherwise be read in part.
  std::istringstream ss(arg);
  std::string reason;
  int64_t integer = 0;
  uint64_t count = 0;
  double number = 0.0;
  if (type_ == "int") {
    if (!whole_integer(arg, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), integer)) {
      reason = "invalid integer value";
    }
  } else if (type_ == "long") {
    if (!whole_integer(arg, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), integer)) {
      reason = "invalid integer value";
    }
  } else if (type_ == "unsigned") {
    if (!whole_unsigned(arg, std::numeric_limits<unsigned int>::max(), count)) {
      reason = "invalid unsigned integer value";
    }
  } else if (type_ == "float") {
    // The text is read as a double, so a value such as 1e39 is valid there but too large for a
    // float and needs the extra limit.
    if (!whole_decimal(arg, number) || std::abs(number) > std::numeric_limits<float>::max()) {
      reason = "invalid floating-point value";
    }
  } else if (type_ == "double") {
    if (!whole_decimal(arg, number)) {
      reason = "invalid floating-point value";
    }
  } else if (type_ == "bool") {
    if (!is_bool_text(arg)) {
      reason = "invalid boolean value";
    }
  } else if (type_ == "choice") {
    if (std::find(choices_.begin(), choices_.end(), arg) == choices_.end()) {
      return "option " + opt + ": invalid choice: '" + arg + "' (choose from " + quoted_choices(choices_) + ")";
    }
  } else if (type_ == "complex") {
    std::complex<double> value;
    if (!(ss >> value)) {
      reason = "invalid complex value";
    }
  }
  if (reason.empty()) {
    return "";
  }
  return "option " + opt + ": " + reason + ": '" + arg + "'";
}

// Name shown for the option's value in the help: the one set explicitly, or else the type in
// capitals, such as INT.
std::string Option::placeholder() const {
  if (!value_name_.empty()) {
    return value_name_;
  }
  std::string upper = type_;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

// Builds the left-hand part of a help entry. An option of type int with the names -n and --num
// gives "-n INT, --num=INT" after the indent; one that takes no value shows the bare names.
std::string Option::format_option_help(unsigned int indent) const {
  std::string short_suffix, long_suffix;
  if (arg_count_ == 1) {
    std::string name = placeholder();
    if (name == "MULTISTRING") {
      short_suffix = long_suffix = " <list of strings>";
    } else {
      short_suffix = " " + name;
      long_suffix = "=" + name;
    }
  }

  std::string text(indent, ' ');
  if (!short_names_.empty()) {
    text += detail::str_join_trans(", ", short_names_.begin(), short_names_.end(),
                                   detail::str_wrap("-", short_suffix));
    if (!long_names_.empty()) {
      text += ", ";
    }
  }
  if (!long_names_.empty()) {
    text += detail::str_join_trans(", ", long_names_.begin(), long_names_.end(),
                                   detail::str_wrap("--", long_suffix));
  }
  return text;
}

std::string Option::format_help(unsigned int indent) const {
  std::string names = format_option_help(indent);
  unsigned int width = detail::cols();
  unsigned int column = help_column(width);

  std::string text = names;
  bool indent_first;
  // Names share a line with the help text only if at least two spaces fit between them. With
  // column 24, names of 22 characters are padded by two, while 23 characters push the help onto
  // its own line. The newline for an empty help is added here because str_format, which normally
  // supplies it, is not called then.
  if (names.length() + 1 < column) {
    text += std::string(column - names.length(), ' ');
    if (help_.empty()) {
      text += "\n";
    }
    indent_first = false;
  } else {
    text += "\n";
    indent_first = true;
  }

  if (!help_.empty()) {
    std::string help = help_;
    // Without a default the marker "%default" stays in the text as written.
    if (!default_value_.empty()) {
      help = detail::str_replace(help_, "%default", default_value_);
    }
    if (placeholder() == "CHOICE") {
      help += " (choose from " + quoted_choices(choices_) + ")";
    }
    text += detail::str_format(help, column, width, indent_first);
  }
  return text;
}

//---------------------------------------------------------------------------
OptionParser& OptionParser::set_usage(const std::string& usage) {
  // Drops a leading "usage: " in any letter case, because format_usage puts its own in front and
  // the word would otherwise appear twice.
  std::string prefix = usage.substr(0, 7);
  std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  usage_ = prefix == "usage: " ? usage.substr(7) : usage;
  return *this;
}

OptionParser& OptionParser::set_prog(const std::string& prog) {
  prog_ = prog;
  return *this;
}

OptionParser& OptionParser::set_description(const std::string& description) {
  description_ = description;
  return *this;
}

OptionParser& OptionParser::set_version(const std::string& version) {
  version_ = version;
  return *this;
}

OptionParser& OptionParser::set_epilog(const std::string& epilog) {
  epilog_ = epilog;
  return *this;
}

OptionParser& OptionParser::set_interleaved_args(bool interleaved) {
  interleaved_args_ = interleaved;
  return *this;
}

OptionParser& OptionParser::add_help_option(bool add) {
  with_help_option_ = add;
  return *this;
}

OptionParser& OptionParser::add_version_option(bool add) {
  with_version_option_ = add;
  return *this;
}

Option& OptionParser::add_option(const std::string& name) { return add_option(std::vector<std::string>{name}); }

Option& OptionParser::add_option(const std::string& name1, const std::string& name2) {
  return add_option(std::vector<std::string>{name1, name2});
}

// Creates the option in the list and registers its names in the lookup maps. The maps hold
// pointers into option_list_, so elements must keep their address; list elements do, even when
// spliced. Names need their leading dashes: two mark a long name, otherwise just the character
// after the first is used. A name declared again leads to the newest option, while the earlier one
// stays in the list.
Option& OptionParser::add_option(const std::vector<std::string>& names) {
  option_list_.emplace_back();
  Option& option = option_list_.back();
  std::string first_short;
  for (const auto& name : names) {
    if (name.compare(0, 2, "--") == 0) {
      std::string long_name = name.substr(2);
      // The first long name decides the destination, whatever the order of short and long names:
      // "--dry-run" gives "dry_run". The first short letter is used only if there is no long name.
      if (option.dest_.empty()) {
        option.dest_ = detail::str_replace(long_name, "-", "_");
      }
      option.long_names_.insert(long_name);
      long_map_[long_name] = &option;
    } else {
      std::string letter = name.substr(1, 1);
      if (first_short.empty()) {
        first_short = letter;
      }
      option.short_names_.insert(letter);
      short_map_[letter] = &option;
    }
  }
  if (option.dest_.empty()) {
    option.dest_ = first_short;
  }
  return option;
}

Values& OptionParser::parse_args(int argc, char const* const* argv) {
  if (argc < 1 || !argv || !argv[0]) {
    return parse_args(std::vector<std::string>{});
  }
  // A program name set by the caller is kept. Otherwise it is the last part of argv[0] without
  // trailing slashes, so "/usr/bin/tool/" gives "tool" and "/" stays as it is.
  if (prog_.empty()) {
    std::string path = argv[0];
    while (path.length() > 1 && path.back() == '/') {
      path.pop_back();
    }
    size_t slash = path.find_last_of('/');
    prog_ = (path == "/" || slash == std::string::npos) ? path : path.substr(slash + 1);
  }
  return parse_args(argv + 1, argv + argc);
}

Values& OptionParser::parse_args(char const* const* first, char const* const* last) {
  std::vector<std::string> args;
  for (auto it = first; it != last; ++it) {
    args.emplace_back(*it);
  }
  return parse_args(args);
}

Values& OptionParser::parse_args(const std::vector<std::string>& args) {
  values_.entries.clear();
  values_.given_dests.clear();
  leftover_args_.clear();
  remaining_args_.assign(args.begin(), args.end());

  // The standard options are declared anew at every parse and put first in the help.
  if (with_version_option_ && !version_.empty()) {
    add_option("--version").action("version").set_help("show program's version number and exit");
    option_list_.splice(option_list_.begin(), option_list_, std::prev(option_list_.end()));
  }
  // Help is moved to the front after version, so it ends up first and version second. Splicing
  // moves the list node itself, which keeps the pointers in the lookup maps valid.
  if (with_help_option_) {
    add_option("-h", "--help").action("help").set_help("show this help message and exit");
    option_list_.splice(option_list_.begin(), option_list_, std::prev(option_list_.end()));
  }

  while (!remaining_args_.empty()) {
    // A copy, not a reference, because the branches below pop this element before they are done
    // with its text.
    const std::string arg = remaining_args_.front();
    if (arg == "--") {
      remaining_args_.pop_front();
      break;
    }
    if (arg.compare(0, 2, "--") == 0) {
      handle_long_opt(arg.substr(2));
    } else if (arg[0] == '-' && arg.length() > 1) {
      handle_short_opt(arg.substr(1, 1), arg);
    } else {
      // Positional arguments, including a lone "-" and an empty string, land here. Without
      // interleaving, the first one ends option parsing and the rest of the queue is appended
      // after the loop, even if it looks like options.
      remaining_args_.pop_front();
      leftover_args_.push_back(arg);
      if (!interleaved_args_) {
        break;
      }
    }
  }
  leftover_args_.insert(leftover_args_.end(), remaining_args_.begin(), remaining_args_.end());
  remaining_args_.clear();

  // Defaults come last, so that they fill just the destinations no option has set. They are not
  // added to given_dests, which keeps them distinguishable from given values, and they do not pass
  // through check_type. Counting also starts from zero: "-v" on a count option with default "2"
  // gives 1. If several options share a destination, the first non-empty default in list order
  // wins.
  for (const auto& option : option_list_) {
    if (!option.default_value_.empty() && !values_.entries.count(option.dest_)) {
      values_.entries[option.dest_] = option.default_value_;
    }
  }
  return values_;
}

void OptionParser::handle_long_opt(const std::string& optstr) {
  remaining_args_.pop_front();
  std::string name = optstr;
  std::string arg;
  bool has_equals = false;
  // Only the first equals sign splits, so "--define=a=b" gives the name "define" and the value
  // "a=b".
  size_t equals = optstr.find('=');
  if (equals != std::string::npos) {
    name = optstr.substr(0, equals);
    arg = optstr.substr(equals + 1);
    has_equals = true;
  }

  const Option& option = lookup_long_opt(name);
  if (option.type_ == "multistring") {
    arg = parse_multistring();
  } else if (option.arg_count_ == 1 && !has_equals && !remaining_args_.empty()) {
    arg = remaining_args_.front();
    remaining_args_.pop_front();
  }

  // Catches both a missing value at the end of the queue and an empty one, as in "--num=". The
  // next argument is not taken in the latter case, because has_equals is set.
  if (option.arg_count_ == 1 && arg.empty()) {
    fail("--" + name + " option requires an argument");
  }
  process_opt(option, "--" + name, arg);
}

// A value may be attached, as in "-n5", or be the next argument, as in "-n 5". For an option
// without a value, the remaining letters are put back with a dash: "-vx" handles v and leaves "-x"
// at the front of the queue.
void OptionParser::handle_short_opt(const std::string& letter, const std::string& whole) {
  remaining_args_.pop_front();
  const Option& option = lookup_short_opt(letter);

  std::string arg;
  if (option.type_ == "multistring") {
    arg = parse_multistring();
  } else if (option.arg_count_ == 1) {
    arg = whole.substr(2);
    if (arg.empty()) {
      if (remaining_args_.empty()) {
        fail("-" + letter + " option requires an argument");
      }
      arg = remaining_args_.front();
      remaining_args_.pop_front();
    }
  } else if (whole.length() >= 3) {
    // a cluster of flags: handle the rest as its own argument next
    remaining_args_.push_front("-" + whole.substr(2));
  }
  process_opt(option, "-" + letter, arg);
}

const Option& OptionParser::lookup_long_opt(const std::string& name) const {
  auto it = long_map_.find(name);
  // fail does not return, so the end iterator is not dereferenced below.
  if (it == long_map_.end()) {
    fail("no such option: --" + name);
  }
  return *it->second;
}

const Option& OptionParser::lookup_short_opt(const std::string& letter) const {
  auto it = short_map_.find(letter);
  if (it == short_map_.end()) {
    fail("no such option: -" + letter);
  }
  return *it->second;
}

// Takes arguments up to "--" or the end of the queue, whether or not they look like options. The
// "--" is consumed, and normal parsing resumes behind it: "a b -- -v" yields " a b" and leaves -v
// to be handled as an option.
std::string OptionParser::parse_multistring() {
  std::string result;
  while (!remaining_args_.empty()) {
    std::string arg = remaining_args_.front();
    remaining_args_.pop_front();
    if (arg == "--") {
      break;
    }
    result += " " + arg;
  }
  return result;
}

// Carries out the option's action once its argument has been collected. An action not named here
// does nothing.
void OptionParser::process_opt(const Option& option, const std::string& opt, const std::string& arg) {
  const std::string& action = option.action_;
  const std::string& dest = option.dest_;
  if (action == "store" || action == "append") {
    // The check comes before any storing, so a refused value leaves no trace in values_.
    std::string err = option.check_type(opt, arg);
    if (!err.empty()) {
      fail(err);
    }
    values_.entries[dest] = arg;
    // For append, entries holds the latest value while append_lists collects them in order.
    if (action == "append") {
      values_.append_lists[dest].push_back(arg);
    }
    values_.given_dests.insert(dest);
  } else if (action == "store_const") {
    values_.entries[dest] = option.const_value_;
    values_.given_dests.insert(dest);
  } else if (action == "store_true") {
    values_.entries[dest] = "1";
    values_.given_dests.insert(dest);
  } else if (action == "store_false") {
    values_.entries[dest] = "0";
    values_.given_dests.insert(dest);
  } else if (action == "append_const") {
    values_.entries[dest] = option.const_value_;
    values_.append_lists[dest].push_back(option.const_value_);
    values_.given_dests.insert(dest);
  } else if (action == "count") {
    // A destination not yet set reads as 0, so "-vvv" stores "1", "2" and finally "3".
    int count = values_.get(dest);
    values_.entries[dest] = std::to_string(count + 1);
    values_.given_dests.insert(dest);
  } else if (action == "help") {
    std::cout << format_help() << std::flush;
    quit(0);
  } else if (action == "version") {
    print_version(std::cout);
    quit(0);
  } else if (action == "callback") {
    // The callback gets the parser itself and must store any result on its own; neither entries
    // nor given_dests is changed here.
    if (option.callback_) {
      option.callback_(option, opt, arg, *this);
    }
  }
}

std::string OptionParser::format_help() const {
  std::string text = get_usage() + "\n";
  if (!description_.empty()) {
    text += detail::str_format(description_, 0, detail::cols(), true) + "\n";
  }
  text += "Options:\n";
  text += format_option_help(2);
  // The epilog is added as written, without wrapping or a closing newline, unlike the description.
  if (!epilog_.empty()) {
    text += "\n" + epilog_;
  }
  return text;
}

std::string OptionParser::format_option_help(unsigned int indent) const {
  std::string text;
  for (const auto& option : option_list_) {
    // Hidden options are left out of the help but still parse, since lookup does not consult this
    // flag.
    if (!option.hidden_) {
      text += option.format_help(indent);
    }
  }
  return text;
}

std::string OptionParser::get_usage() const { return format_usage(detail::str_replace(usage_, "%prog", prog_)); }

std::string OptionParser::format_usage(const std::string& usage) const { return "Usage: " + usage + "\n"; }

// get_usage already ends in a newline, so endl adds a blank line, which separates the usage from
// the message in error().
void OptionParser::print_usage(std::ostream& out) const { out << get_usage() << std::endl; }

void OptionParser::print_version(std::ostream& out) const {
  out << detail::str_replace(version_, "%prog", prog_) << std::endl;
}

void OptionParser::error(const std::string& message) const {
  print_usage(std::cerr);
  std::cerr << prog_ << ": error: " << message << std::endl;
  // Calls the member exit, not std::exit directly, so an override of it also sees parse errors.
  // Status 2 marks these, while help and version end with 0.
  exit(2);
}

void OptionParser::exit(int status) const { std::exit(status); }

void OptionParser::fail(const std::string& message) const {
  error(message);
  // error() never returns in the product; an override that returns anyway must not
  // let the parse go on with a missing value
  throw std::logic_error("OptionParser::error returned: " + message);
}

// Used by the help and version actions. The throw keeps the parse from continuing if an override
// of exit returns.
void OptionParser::quit(int status) const {
  exit(status);
  throw std::logic_error("OptionParser::exit returned");
}

}  // namespace optparse
