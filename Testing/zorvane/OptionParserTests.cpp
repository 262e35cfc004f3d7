/*
 * Checks the command-line option parser in-process. TestParser turns the two ways a parse can end
 * the process into a thrown ParseExit, so a test can catch it and compare status and message. One
 * large table runs argument lists through a parser built by makeParser and compares stored texts,
 * leftover arguments or the error. The later tests cover defaults, value conversions, usage and
 * help text, callbacks, and the text helpers that wrap, replace and measure.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zorvane/OptionParser.h"
#include "Support/TestSupport.h"

using optparse::OptionParser;
using optparse::Value;
using optparse::Values;

namespace {

//! What error() or exit() would have ended the process with.
struct ParseExit {
  int status;
  std::string message;
};

//! A parser that throws where the product's parser ends the process.
class TestParser : public OptionParser {
 public:
  // Must not return: the throw stands in for ending the process, and without it the parse would
  // carry on past the error. The 2 is set here, not by the parser, so checking it tells an error
  // apart from an exit with status 0.
  void error(const std::string& message) const override { throw ParseExit{2, message}; }
  // The empty message keeps a plain exit from matching a case that expects an error text.
  void exit(int status) const override { throw ParseExit{status, ""}; }
};

// Builds a new parser on every call, so values stored in one table case cannot reach the next.
std::unique_ptr<TestParser> makeParser() {
  auto parser = std::make_unique<TestParser>();
  parser->set_prog("tool");
  // Parsing stops at the first positional argument. In `--name a b --x 1` the rest from `b` on is
  // left over, and the unknown `--x` is not reported.
  parser->set_interleaved_args(false);
  parser->add_option("--name").set_help("Name of file to read.");
  // Values are stored under the long name, `index`, while errors quote the form that was typed, as
  // in `option -i: ...`.
  parser->add_option("--index", "-i").set_type("int").set_default(0);
  parser->add_option("--interp").set_choices({"linear", "nearest"}).set_default("linear");
  parser->add_option("--value").set_type("double");
  parser->add_option("--count").set_type("unsigned");
  parser->add_option("--flag").set_type("bool");
  parser->add_option("--progress").action("store_true");
  // Takes words up to `--` or the end of the arguments, even ones that look like options, and
  // stores each with a space before it: `a b c` becomes " a b c".
  parser->add_option("--names").set_type("multistring");
  // This name is a prefix of the next one. The pair shows that `--center` sets just its own entry,
  // and `--cent` shows that abbreviations are refused.
  parser->add_option("--center").action("store_true");
  parser->add_option("--centerofmass").action("store_true");
  // A short option with no type accepts an empty argument, where `--name ""` fails as a missing
  // one.
  parser->add_option("-s");
  parser->add_option("-a").action("store_true");
  parser->add_option("-v").action("count");
  // The dash becomes an underscore in the stored name, `max_dist`. The type also sets the range:
  // 1e39 would fit a double but is too large for a float, so it is refused.
  parser->add_option("--max-dist").set_type("float");
  return parser;
}

// One parse and its expected outcome. When `error` is set, the entries, absent names and leftovers
// are not looked at.
struct ParseCase {
  std::vector<std::string> args;
  std::map<std::string, std::string> entries;  // must be present with these texts
  std::vector<std::string> absent;             // dests that must have no entry
  // Compared whole and in order, so an empty list means that no argument may be left over.
  std::vector<std::string> leftover;
  std::string error;  // non-empty: the parse must fail with this message
};

}  // namespace

TEST(OptionParser, ParsesFormsAndReportsErrors) {
  // Entries are compared as the text that was typed, not as converted numbers: `--value 1e3` stays
  // "1e3". The integer rows probe the limits: 3000000000 is above the int maximum of 2147483647,
  // and 4294967295 is the last value that fits an unsigned. A dash does not stop a text from being
  // an option's argument, so `-i -12` stores -12, while `-5` alone is an unknown option.
  const std::vector<ParseCase> cases = {
      {{"--name=a.nrrd"}, {{"name", "a.nrrd"}}, {}, {}, ""},
      {{"--name", "a.nrrd"}, {{"name", "a.nrrd"}}, {}, {}, ""},
      {{"--name="}, {}, {}, {}, "--name option requires an argument"},
      {{"--name", ""}, {}, {}, {}, "--name option requires an argument"},
      {{"--name"}, {}, {}, {}, "--name option requires an argument"},
      {{"-i", "3"}, {{"index", "3"}}, {}, {}, ""},
      {{"-i3"}, {{"index", "3"}}, {}, {}, ""},
      {{"--index=7"}, {{"index", "7"}}, {}, {}, ""},
      {{"-i"}, {}, {}, {}, "-i option requires an argument"},
      {{"-s", ""}, {{"s", ""}}, {}, {}, ""},
      {{"-i", ""}, {}, {}, {}, "option -i: invalid integer value: ''"},
      {{"-i", "abc"}, {}, {}, {}, "option -i: invalid integer value: 'abc'"},
      {{"-i", "-12"}, {{"index", "-12"}}, {}, {}, ""},
      {{"--value", "-5"}, {{"value", "-5"}}, {}, {}, ""},
      {{"--value", "abc"}, {}, {}, {}, "option --value: invalid floating-point value: 'abc'"},
      // Typed values convert as a whole or fail the parse.
      {{"-i", "12abc"}, {}, {}, {}, "option -i: invalid integer value: '12abc'"},
      {{"-i", "1e3"}, {}, {}, {}, "option -i: invalid integer value: '1e3'"},
      {{"-i", "3000000000"}, {}, {}, {}, "option -i: invalid integer value: '3000000000'"},
      {{"--value", "5abc"}, {}, {}, {}, "option --value: invalid floating-point value: '5abc'"},
      {{"--value", "0x10"}, {}, {}, {}, "option --value: invalid floating-point value: '0x10'"},
      {{"--value", "inf"}, {}, {}, {}, "option --value: invalid floating-point value: 'inf'"},
      {{"--value", "1e999"}, {}, {}, {}, "option --value: invalid floating-point value: '1e999'"},
      {{"--value", "1e3"}, {{"value", "1e3"}}, {}, {}, ""},
      {{"--value", ".5"}, {{"value", ".5"}}, {}, {}, ""},
      {{"--max-dist", "1e39"}, {}, {}, {}, "option --max-dist: invalid floating-point value: '1e39'"},
      {{"--count", "4294967295"}, {{"count", "4294967295"}}, {}, {}, ""},
      {{"--count", "-1"}, {}, {}, {}, "option --count: invalid unsigned integer value: '-1'"},
      {{"--count", "1e3"}, {}, {}, {}, "option --count: invalid unsigned integer value: '1e3'"},
      {{"--count", "4294967296"}, {}, {}, {}, "option --count: invalid unsigned integer value: '4294967296'"},
      {{"--count", "abc"}, {}, {}, {}, "option --count: invalid unsigned integer value: 'abc'"},
      {{"--flag", "False"}, {{"flag", "False"}}, {}, {}, ""},
      {{"--flag", "1"}, {{"flag", "1"}}, {}, {}, ""},
      {{"--flag", "yes"}, {}, {}, {}, "option --flag: invalid boolean value: 'yes'"},
      {{"--flag", "2"}, {}, {}, {}, "option --flag: invalid boolean value: '2'"},
      {{"--max-dist", "2.5"}, {{"max_dist", "2.5"}}, {}, {}, ""},
      {{"--interp", "nearest"}, {{"interp", "nearest"}}, {}, {}, ""},
      {{"--interp", "cubic"}, {}, {}, {}, "option --interp: invalid choice: 'cubic' (choose from 'linear', 'nearest')"},
      {{"-"}, {}, {"name"}, {"-"}, ""},
      {{"--name", "a", "b", "--x", "1"}, {{"name", "a"}}, {}, {"b", "--x", "1"}, ""},
      {{"--name", "a", "--", "b", "--name", "c"}, {{"name", "a"}}, {}, {"b", "--name", "c"}, ""},
      {{"--name", "a", "--name", "b"}, {{"name", "b"}}, {}, {}, ""},
      {{"--progress=0"}, {{"progress", "1"}}, {}, {}, ""},
      {{"--progress", "x"}, {{"progress", "1"}}, {}, {"x"}, ""},
      {{"--center"}, {{"center", "1"}}, {"centerofmass"}, {}, ""},
      {{"--cent"}, {}, {}, {}, "no such option: --cent"},
      {{"--foo"}, {}, {}, {}, "no such option: --foo"},
      {{"-z"}, {}, {}, {}, "no such option: -z"},
      {{"-5"}, {}, {}, {}, "no such option: -5"},
      {{"-av"}, {{"a", "1"}, {"v", "1"}}, {}, {}, ""},
      {{"-vv", "-v"}, {{"v", "3"}}, {}, {}, ""},
      {{"--names", "a", "b", "c", "--", "read-image", "--name", "x"},
       {{"names", " a b c"}},
       {"name"},
       {"read-image", "--name", "x"},
       ""},
      {{"--names", "a", "read-image", "--name", "x"}, {{"names", " a read-image --name x"}}, {"name"}, {}, ""},
      {{"--names", "--"}, {}, {}, {}, "--names option requires an argument"},
      {{"--names"}, {}, {}, {}, "--names option requires an argument"},
      {{"--", "--name", "x"}, {}, {"name"}, {"--name", "x"}, ""},
  };

  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) {
      // The brackets make empty arguments visible in a failure: `[--name][]` is a different case
      // from `[--name]`.
      label += "[" + a + "]";
    }
    SCOPED_TRACE(label);
    auto parser = makeParser();
    if (!c.error.empty()) {
      try {
        parser->parse_args(c.args);
        // Reached only when the parse returned normally; a failed parse jumps to the handler
        // below.
        ADD_FAILURE() << "no error";
      } catch (const ParseExit& e) {
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.message, c.error);
      }
      continue;
    }
    const Values& values = parser->parse_args(c.args);
    for (const auto& entry : c.entries) {
      // Presence is checked first because reading a missing name gives an empty text, which would
      // wrongly satisfy a case such as `-s ""`. A failure here ends the whole test, not just this
      // case.
      ASSERT_TRUE(values.entries.count(entry.first)) << entry.first;
      EXPECT_EQ(values[entry.first], entry.second) << entry.first;
    }
    for (const auto& dest : c.absent) {
      EXPECT_FALSE(values.entries.count(dest)) << dest;
    }
    EXPECT_EQ(parser->leftover_args(), c.leftover);
  }
}

// Separates values that came from defaults from those given on the command line: defaults appear
// among the entries but not in `given_dests`. The same parser is then used again to show that each
// parse starts afresh.
TEST(OptionParser, DefaultsFillEntriesButNotGivenDests) {
  auto parser = makeParser();
  const Values& values = parser->parse_args(std::vector<std::string>{});
  EXPECT_EQ(values["index"], "0");
  EXPECT_EQ(values["interp"], "linear");
  EXPECT_TRUE(values.given_dests.empty());
  EXPECT_TRUE(parser->leftover_args().empty());

  // not given and no default: invalid Value, empty text
  Value missing = values.get("name");
  // A missing value is still usable: it converts to 0, false or an empty list instead of failing,
  // so callers that must tell "missing" from "zero" have to look at `valid`.
  EXPECT_FALSE(missing.valid);
  EXPECT_EQ(static_cast<int>(missing), 0);
  EXPECT_FALSE(static_cast<bool>(missing));
  EXPECT_TRUE(static_cast<std::vector<std::string>>(missing).empty());
  EXPECT_EQ(values["name"], "");

  parser->parse_args(std::vector<std::string>{"--name=a.nrrd"});
  EXPECT_EQ(parser->values().given_dests, std::set<std::string>{"name"});

  // a second parse sees nothing of the first
  parser->parse_args(std::vector<std::string>{"-i", "4"});
  EXPECT_FALSE(parser->values().entries.count("name"));
  EXPECT_EQ(parser->values().given_dests, std::set<std::string>{"index"});
}

// Conversions on a Value are lenient, unlike the checks made during parsing. `12abc` fails as an
// argument to `-i` but converts to 12 here.
TEST(OptionParser, ValueConversions) {
  auto asBool = [](const std::string& text) { return static_cast<bool>(Value(text, true)); };
  // Case and leading blanks are ignored, and a leading number 1 is enough, so " 1x" is true.
  for (const char* text : {"True", "TRUE", "true", "  true", "1", " 1x"}) {
    EXPECT_TRUE(asBool(text)) << text;
  }
  // Unrecognised words give false rather than an error, and so does a number other than 1, such as
  // 2.
  for (const char* text : {"yes", "2", "on", "false", "0", ""}) {
    EXPECT_FALSE(asBool(text)) << text;
  }

  EXPECT_EQ(static_cast<int>(Value("12abc", true)), 12);
  // A whole decimal text converts by its value, truncated toward zero.
  EXPECT_EQ(static_cast<int>(Value("1e3", true)), 1000);
  EXPECT_EQ(static_cast<int>(Value("2500.9", true)), 2500);
  EXPECT_EQ(static_cast<int>(Value("-3.9", true)), -3);
  // 4e9 is beyond int but below the unsigned maximum of 4294967295, so it converts in full.
  EXPECT_EQ(static_cast<unsigned int>(Value("4e9", true)), 4000000000u);
  // Out of range gives 0; the value neither wraps nor stops at the int maximum.
  EXPECT_EQ(static_cast<int>(Value("3000000000", true)), 0);
  EXPECT_EQ(static_cast<int>(Value("abc", true)), 0);
  EXPECT_EQ(static_cast<unsigned int>(Value(" 42", true)), 42u);
  EXPECT_DOUBLE_EQ(static_cast<double>(Value("-2.5e1", true)), -25.0);

  // The implicit conversion to a list splits at blanks and tabs and drops the leading one, while
  // the conversion to a string below keeps the text as it is.
  std::vector<std::string> words = Value(" a b\tc", true);
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "c"}));
  std::string text = Value("x y", true);
  EXPECT_EQ(text, "x y");
}

TEST(OptionParser, DefaultTextForms) {
  OptionParser parser;
  // Each call adds `--x` again and reads the default from the option just returned. The generic
  // parameter keeps the argument's own type, so the matching overload of `set_default` is the one
  // tested.
  auto defaultOf = [&](auto value) { return parser.add_option("--x").set_default(value).default_value(); };
  EXPECT_EQ(defaultOf(0.01), "0.01");
  EXPECT_EQ(defaultOf(100000.0), "100000");
  // Floating-point defaults are written with six significant digits: 100000 still fits, while
  // 1000000 needs an exponent.
  EXPECT_EQ(defaultOf(1000000.0), "1e+06");
  EXPECT_EQ(defaultOf(std::numeric_limits<float>::max()), "3.40282e+38");
  EXPECT_EQ(defaultOf(std::numeric_limits<double>::max()), "1.79769e+308");
  EXPECT_EQ(defaultOf(std::numeric_limits<double>::epsilon()), "2.22045e-16");
  EXPECT_EQ(defaultOf(true), "1");
  EXPECT_EQ(defaultOf(false), "0");
  EXPECT_EQ(defaultOf(-7), "-7");
  // Integers keep all their digits, even beyond 32 bits.
  EXPECT_EQ(defaultOf(12345678901LL), "12345678901");
  // The argument arrives as a `const char*`, which C++ would readily convert to bool; the expected
  // text shows that it is treated as a string.
  EXPECT_EQ(defaultOf("linear"), "linear");

  // the largest float reads back rounded, through either conversion
  TestParser p;
  // The stored text is 3.40282e+38, slightly below the real maximum, so it still passes the float
  // range check when read back.
  p.add_option("--max").set_type("float").set_default(std::numeric_limits<float>::max());
  p.parse_args(std::vector<std::string>{});
  EXPECT_EQ(static_cast<float>(p.values().get("max")), 3.40282e+38f);
  EXPECT_EQ(static_cast<double>(p.values().get("max")), 3.40282e+38);
}

TEST(OptionParser, ProgramNameFromPathAndUsagePrefix) {
  TestParser parser;
  // The trailing slash is deliberate: the program name is the last non-empty part of the path.
  // This first element is not parsed as an argument.
  const char* argv[] = {"/usr/local/bin/tool/", "--x", "1"};
  parser.add_option("--x");
  parser.parse_args(3, argv);
  EXPECT_EQ(parser.prog(), "tool");
  EXPECT_EQ(parser.values()["x"], "1");

  parser.set_usage("Usage: %prog <command> [args]...");
  // The "Usage: " prefix is removed when the text is set and put back by `get_usage`, so it is not
  // doubled. `%prog` stays in the stored text and is replaced only on output.
  EXPECT_EQ(parser.usage(), "%prog <command> [args]...");
  EXPECT_EQ(parser.get_usage(), "Usage: tool <command> [args]...\n");
  parser.set_usage("%prog [args]...");
  EXPECT_EQ(parser.usage(), "%prog [args]...");
}

TEST(OptionParser, HelpAndVersionEndWithStatusZero) {
  TestParser parser;
  parser.set_prog("tool");
  parser.set_version("%prog 1.2");
  testing::internal::CaptureStdout();
  try {
    // `--version` takes effect as soon as it is met, so the unknown option after it is not
    // reported.
    parser.parse_args(std::vector<std::string>{"--version", "--bogus"});
    ADD_FAILURE() << "no exit";
  } catch (const ParseExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  // Ends the capture, which must happen before the next one starts.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tool 1.2\n");

  testing::internal::CaptureStdout();
  try {
    parser.parse_args(std::vector<std::string>{"-h"});
    ADD_FAILURE() << "no exit";
  } catch (const ParseExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), parser.format_help());

  // without a version text there is no --version option
  TestParser plain;
  try {
    plain.parse_args(std::vector<std::string>{"--version"});
    ADD_FAILURE() << "no error";
  } catch (const ParseExit& e) {
    EXPECT_EQ(e.message, "no such option: --version");
  }
}

TEST(OptionParser, CallbackActionReceivesOptionAndArgument) {
  TestParser parser;
  std::string seenOpt, seenArg;
  parser.add_option("--hook").action("callback").set_callback(
      [&](const optparse::Option&, const std::string& opt, const std::string& arg, OptionParser&) {
        seenOpt = opt;
        seenArg = arg;
      });
  parser.parse_args(std::vector<std::string>{"--hook", "v"});
  EXPECT_EQ(seenOpt, "--hook");
  EXPECT_EQ(seenArg, "v");
  // A callback option stores nothing itself; keeping the argument is up to the callback.
  EXPECT_FALSE(parser.values().entries.count("hook"));
}

// The arguments are the text, the indent, the line width and whether the first line is indented
// too, which is the default. The result ends with a newline. In the last wrapping case "bbbb cccc"
// has 9 characters and overruns the width of 8, because the last word stays with the one before
// it.
TEST(OptionParserText, StrFormatWraps) {
  using optparse::detail::str_format;
  // a word longer than the room stands alone, once
  EXPECT_EQ(str_format("see /a/very/long/path/to/a/file.nrrd for details", 4, 20),
            "    see\n    /a/very/long/path/to/a/file.nrrd\n    for details\n");
  // a newline breaks the line; the next line is indented
  EXPECT_EQ(str_format("one\ntwo three", 2, 80, false), "one\n  two three\n");
  // the last word is never moved to a line of its own
  EXPECT_EQ(str_format("aaaa bbbb cccc", 0, 8), "aaaa\nbbbb cccc\n");
  // Empty text still gives one line, holding just the indent, or nothing when the first line is
  // not indented.
  EXPECT_EQ(str_format("", 3, 80), "   \n");
  EXPECT_EQ(str_format("", 3, 80, false), "\n");
}

TEST(OptionParserText, StrReplaceDoesNotRescanReplacement) {
  using optparse::detail::str_replace;
  // The replacement contains the search text, so scanning it again would never finish.
  EXPECT_EQ(str_replace("a-b-c", "-", "--"), "a--b--c");
  EXPECT_EQ(str_replace("%default %default", "%default", "0"), "0 0");
  // An empty search text matches at every position, so it has to be treated as nothing to replace.
  EXPECT_EQ(str_replace("abc", "", "x"), "abc");
}

TEST(OptionParserText, ColsFromEnvironment) {
  using optparse::detail::cols;
  // Unset or blank gives 80. Otherwise the leading number counts, with no lower limit, and text
  // without a number gives 0, not the default.
  const std::vector<std::pair<const char*, unsigned>> cases = {
      {nullptr, 80}, {"", 80}, {"   ", 80}, {"100", 100}, {" 120x", 120}, {"abc", 0}, {"3", 3}};
  for (const auto& c : cases) {
    zorvane::test::ScopedEnv env("COLUMNS", c.first);
    EXPECT_EQ(cols(), c.second) << (c.first ? c.first : "(unset)");
  }
}
