#pragma once

// The option parser of the command-line program: every option value is kept as
// text and converted on demand; the parser also writes the help, usage, version
// and error texts.

#include <functional>
#include <iosfwd>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace optparse {

class OptionParser;
class Option;

namespace detail {

//! Function object giving prefix + x + suffix.
struct str_wrap {
  str_wrap(const std::string& prefix, const std::string& suffix) : prefix(prefix), suffix(suffix) {}
  explicit str_wrap(const std::string& both) : prefix(both), suffix(both) {}
  std::string operator()(const std::string& x) const { return prefix + x + suffix; }

  std::string prefix;
  std::string suffix;
};

//! The texts of [first, last) with sep between neighbours.
template <typename InputIterator>
std::string str_join(const std::string& sep, InputIterator first, InputIterator last) {
  std::string result;
  for (InputIterator it = first; it != last; ++it) {
    if (it != first) {
      result += sep;
    }
    result += *it;
  }
  return result;
}

//! Like str_join, each text passed through wrap first.
template <typename InputIterator>
std::string str_join_trans(const std::string& sep, InputIterator first, InputIterator last,
                           const str_wrap& wrap) {
  std::string result;
  for (InputIterator it = first; it != last; ++it) {
    if (it != first) {
      result += sep;
    }
    result += wrap(*it);
  }
  return result;
}

//! Replaces every occurrence of pattern, left to right; inserted text is not searched again.
std::string str_replace(const std::string& text, const std::string& pattern, const std::string& replacement);

//! Word wrap with a left margin of pre blanks; the first line gets the margin only
//! when indent_first is set. Every line ends with a newline.
std::string str_format(const std::string& text, size_t pre, size_t width, bool indent_first = true);

//! Help width from the environment variable COLUMNS (80 when unset or blank).
unsigned int cols();

}  // namespace detail

//! One looked-up value: its text and whether the key was present.
class Value {
 public:
  Value() = default;
  Value(const std::string& text, bool valid) : text(text), valid(valid) {}

  // A missing value converts to 0, false or an empty list; a text that does not
  // read as the requested type converts to 0 as well.
  operator int() const;
  operator unsigned int() const;
  operator float() const;
  operator double() const;
  operator bool() const;
  operator std::vector<std::string>() const;
  operator std::string() const { return text; }

  std::string text;
  bool valid = false;
};

//! Result of a parse: the stored texts by dest key.
class Values {
 public:
  //! The text under key with valid true, or an invalid empty Value.
  Value get(const std::string& key) const;
  //! The text under key, or an empty text.
  const std::string& operator[](const std::string& key) const;

  std::map<std::string, std::string> entries;
  std::map<std::string, std::list<std::string>> append_lists;
  //! Dest keys of the options met on the command line (defaults do not count).
  std::set<std::string> given_dests;
};

using Callback = std::function<void(const Option& option, const std::string& opt,
                                    const std::string& arg, OptionParser& parser)>;

//! One declared option; setters chain.
class Option {
 public:
  Option& action(const std::string& action);
  Option& set_type(const std::string& type);
  Option& set_dest(const std::string& dest);
  Option& set_help(const std::string& help);
  //! Also makes the option a "choice" option.
  Option& set_choices(const std::vector<std::string>& choices);
  Option& set_const_value(const std::string& value);
  Option& set_hidden(bool hidden);
  Option& set_value_name(const std::string& name);
  Option& set_callback(const Callback& callback);

  //! Stores the default as the text a default-formatted stream writes (integers in
  //! decimal, booleans as 1 or 0, floating point with 6 significant digits).
  template <typename T>
  Option& set_default(const T& value) {
    std::ostringstream ss;
    ss << value;
    default_value_ = ss.str();
    return *this;
  }

  const std::set<std::string>& short_names() const { return short_names_; }
  const std::set<std::string>& long_names() const { return long_names_; }
  const std::string& action() const { return action_; }
  const std::string& type() const { return type_; }
  const std::string& dest() const { return dest_; }
  const std::string& default_value() const { return default_value_; }
  size_t arg_count() const { return arg_count_; }
  const std::string& const_value() const { return const_value_; }
  const std::vector<std::string>& choices() const { return choices_; }
  const std::string& help() const { return help_; }
  bool hidden() const { return hidden_; }
  const std::string& value_name() const { return value_name_; }

  //! Empty when arg fits the type, otherwise the error message.
  std::string check_type(const std::string& opt, const std::string& arg) const;

  //! The option's names with their placeholders.
  std::string format_option_help(unsigned int indent = 2) const;
  //! The option's whole help entry, each line ended by a newline.
  std::string format_help(unsigned int indent = 2) const;

 private:
  friend class OptionParser;

  std::string placeholder() const;

  std::set<std::string> short_names_;
  std::set<std::string> long_names_;
  std::string action_ = "store";
  std::string type_ = "string";
  std::string dest_;
  std::string default_value_;
  size_t arg_count_ = 1;
  std::string const_value_;
  std::vector<std::string> choices_;
  std::string help_;
  bool hidden_ = false;
  std::string value_name_;
  Callback callback_;
};

class OptionParser {
 public:
  OptionParser() = default;
  virtual ~OptionParser() = default;
  OptionParser(const OptionParser&) = delete;
  OptionParser& operator=(const OptionParser&) = delete;

  //! A leading "Usage: " (any case) is dropped.
  OptionParser& set_usage(const std::string& usage);
  OptionParser& set_prog(const std::string& prog);
  OptionParser& set_description(const std::string& description);
  OptionParser& set_version(const std::string& version);
  OptionParser& set_epilog(const std::string& epilog);
  OptionParser& set_interleaved_args(bool interleaved);
  OptionParser& add_help_option(bool add);
  OptionParser& add_version_option(bool add);

  const std::string& usage() const { return usage_; }
  const std::string& prog() const { return prog_; }
  const std::string& description() const { return description_; }
  const std::string& version() const { return version_; }
  const std::string& epilog() const { return epilog_; }

  //! Names beginning with "--" are long names, any other name is "-" plus a letter.
  Option& add_option(const std::string& name);
  Option& add_option(const std::string& name1, const std::string& name2);
  Option& add_option(const std::vector<std::string>& names);

  //! argv[0] is the program path (it names the program when prog is unset).
  Values& parse_args(int argc, char const* const* argv);
  Values& parse_args(char const* const* first, char const* const* last);
  Values& parse_args(const std::vector<std::string>& args);

  //! Values of the last parse.
  const Values& values() const { return values_; }
  //! The first positional argument (with interleaving off) and everything after it,
  //! or everything after "--".
  const std::vector<std::string>& leftover_args() const { return leftover_args_; }
  const std::list<Option>& option_list() const { return option_list_; }

  std::string format_help() const;
  std::string format_option_help(unsigned int indent = 2) const;
  std::string get_usage() const;
  std::string format_usage(const std::string& usage) const;
  void print_usage(std::ostream& out) const;
  void print_version(std::ostream& out) const;

  //! Writes the usage block and "<prog>: error: <message>" to stderr, then exit(2).
  //! An override must not return (throw instead).
  virtual void error(const std::string& message) const;
  //! Ends the process with status. An override must not return (throw instead).
  virtual void exit(int status) const;

 protected:
  void handle_long_opt(const std::string& optstr);
  void handle_short_opt(const std::string& letter, const std::string& arg);
  const Option& lookup_long_opt(const std::string& name) const;
  const Option& lookup_short_opt(const std::string& letter) const;
  std::string parse_multistring();
  void process_opt(const Option& option, const std::string& opt, const std::string& arg);

 private:
  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void quit(int status) const;

  std::string usage_ = "%prog [options]";
  std::string version_;
  std::string description_;
  bool with_help_option_ = true;
  bool with_version_option_ = true;
  std::string prog_;
  std::string epilog_;
  bool interleaved_args_ = true;

  Values values_;
  std::list<Option> option_list_;
  std::map<std::string, Option*> short_map_;
  std::map<std::string, Option*> long_map_;
  std::list<std::string> remaining_args_;
  std::vector<std::string> leftover_args_;
};

}  // namespace optparse
