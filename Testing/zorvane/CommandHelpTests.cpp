/*
 * Checks the help text a command lays out for a given COLUMNS value, and how parsing fills a
 * command's values. A probe command is built, parsed with no arguments and formatted, and the
 * result is compared in full at widths 80, 100, 200 and 3. The order matters, since the help
 * option joins the listing only once a parse has run. The later tests cover which arguments a
 * parse consumes, what it leaves for the next command, and an option table that must declare the
 * same parser as chained setters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "zorvane/Command.h"
#include "Support/TestSupport.h"

using zorvane::test::ScopedEnv;

namespace {

//! A command with one option of every kind the help layout distinguishes.
class HelpProbe : public zorvane::ZorvaneCommand {
  ZV_DECLARE_COMMAND(HelpProbe)

  void buildParser() override {
    parser.set_prog("test-options");
    parser.set_description("exercises every kind of option");
    // Without a type the option counts as a string, so the help shows it as --name=STRING.
    parser.add_option("--name").set_help("Name of file to read.");
    parser.add_option("-i", "--index")
        .set_type("int")
        .set_default(0)
        .set_help("index of value to return [default: %default].");
    // Giving choices is enough to make this a CHOICE option. The list "(choose from 'linear',
    // 'nearest')" is appended to the help text, so it takes part in the wrapping.
    parser.add_option("--interp")
        .set_choices({"linear", "nearest"})
        .set_default("linear")
        .set_help("Interpolation method to use [default: %default].");
    // The default is printed with six significant digits, as 3.40282e+38, which the expected texts
    // rely on.
    parser.add_option("--max")
        .set_type("float")
        .set_default(std::numeric_limits<float>::max())
        .set_help("Largest value [default: %default].");
    // A store_true option takes no value, so its name stands in the help without "=TYPE".
    parser.add_option("--progress").action("store_true").set_help("Show progress");
    // A multistring shows as "--names <list of strings>", 27 columns with the indent. That is too
    // wide for a help column at 24 but fits one at 30.
    parser.add_option("--names").set_type("multistring").set_help("Names of the files.");
    // With its indent and "=DOUBLE" this name takes 34 columns, so its help shares the line only
    // when the help column reaches 36, as at width 200. No default is set, which leaves "%default"
    // in the text unreplaced.
    parser.add_option("--a-very-long-option-name")
        .set_type("double")
        .set_help("%default stays when there is no default.");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, zorvane::SharedCommandData&) override { return true; }
};

// Returns the probe's help as laid out while COLUMNS has the given value. The variable is set
// before the command exists, so it is in force for building, parsing and formatting alike.
std::string helpAt(const char* columns) {
  ScopedEnv env("COLUMNS", columns);
  // a fresh instance: every parse declares the help option again
  HelpProbe command;
  command.buildParser();
  command.parse_args({});  // the help option is declared by the parse, as when --help is typed
  return command.getParser().format_help();
}

//! The probe's usage and description, as laid out at every width where they fit one line.
const std::string heading =
    "Usage: test-options [args]...\n"
    "\n"
    "exercises every kind of option\n"
    "\n"
    "Options:\n";

// Indents of continued help lines, equal to the help column: 24 at width 80 and 30 at width 100.
// For example, "  -h, --help" takes 12 columns and is padded with 12 more at width 80.
const std::string blanks24(24, ' ');
const std::string blanks30(30, ' ');

}  // namespace

// An unset and an empty COLUMNS both give the 80-column layout. The --interp line ends after
// "(choose" at column 78, because " from" would take it to 83.
TEST(CommandHelp, Width80) {
  const std::string expected =
      heading +
      "  -h, --help            show this help message and exit\n"
      "  --name=STRING         Name of file to read.\n"
      "  -i INT, --index=INT   index of value to return [default: 0].\n"
      "  --interp=CHOICE       Interpolation method to use [default: linear]. (choose\n" +
      blanks24 + "from 'linear', 'nearest')\n" +
      "  --max=FLOAT           Largest value [default: 3.40282e+38].\n"
      "  --progress            Show progress\n"
      "  --names <list of strings>\n" +
      blanks24 + "Names of the files.\n" + "  --a-very-long-option-name=DOUBLE\n" + blanks24 +
      "%default stays when there is no default.\n";
  EXPECT_EQ(helpAt(nullptr), expected);
  EXPECT_EQ(helpAt(""), expected);
}

// The --interp line is 110 columns long here although the width is 100. The text up to "'linear',"
// ends at column 99, and the last word of a text stays on the line of the word before it even when
// it overflows.
TEST(CommandHelp, Width100) {
  const std::string expected =
      heading +
      "  -h, --help                  show this help message and exit\n"
      "  --name=STRING               Name of file to read.\n"
      "  -i INT, --index=INT         index of value to return [default: 0].\n"
      "  --interp=CHOICE             Interpolation method to use [default: linear]. (choose from 'linear', "
      "'nearest')\n"
      "  --max=FLOAT                 Largest value [default: 3.40282e+38].\n"
      "  --progress                  Show progress\n"
      "  --names <list of strings>   Names of the files.\n"
      "  --a-very-long-option-name=DOUBLE\n" +
      blanks30 + "%default stays when there is no default.\n";
  EXPECT_EQ(helpAt("100"), expected);
}

// The help column follows the longest option here, 34 columns plus a gap of two, so every help
// text starts beside its names and nothing wraps.
TEST(CommandHelp, Width200) {
  const std::string expected =
      heading +
      "  -h, --help                        show this help message and exit\n"
      "  --name=STRING                     Name of file to read.\n"
      "  -i INT, --index=INT               index of value to return [default: 0].\n"
      "  --interp=CHOICE                   Interpolation method to use [default: linear]. (choose from "
      "'linear', 'nearest')\n"
      "  --max=FLOAT                       Largest value [default: 3.40282e+38].\n"
      "  --progress                        Show progress\n"
      "  --names <list of strings>         Names of the files.\n"
      "  --a-very-long-option-name=DOUBLE  %default stays when there is no default.\n";
  EXPECT_EQ(helpAt("200"), expected);
}

TEST(CommandHelp, Width3PutsEveryHelpBelowItsNames) {
  // help column 0: each help starts on the next line, and only the last word of a
  // text may share a line with the word before it
  const std::string expected =
      "Usage: test-options [args]...\n"
      "\n"
      "exercises\nevery\nkind\nof option\n"
      "\n"
      "Options:\n"
      "  -h, --help\n"
      "show\nthis\nhelp\nmessage\nand exit\n"
      "  --name=STRING\n"
      "Name\nof\nfile\nto read.\n"
      "  -i INT, --index=INT\n"
      "index\nof\nvalue\nto\nreturn\n[default: 0].\n"
      "  --interp=CHOICE\n"
      "Interpolation\nmethod\nto\nuse\n[default:\nlinear].\n(choose\nfrom\n'linear', 'nearest')\n"
      "  --max=FLOAT\n"
      "Largest\nvalue\n[default: 3.40282e+38].\n"
      "  --progress\n"
      "Show progress\n"
      "  --names <list of strings>\n"
      "Names\nof\nthe files.\n"
      "  --a-very-long-option-name=DOUBLE\n"
      "%default\nstays\nwhen\nthere\nis\nno default.\n";
  EXPECT_EQ(helpAt("3"), expected);
  // not a number: also column 0 and width 0
  EXPECT_EQ(helpAt("wide"), expected);
}

// Parsing adds the help option each time and does not look for an earlier one. The second search
// starts one character after the first match, and the expected position proves that the two
// identical lines are adjacent. This is why helpAt makes a new probe for each call.
TEST(CommandHelp, SecondParseListsHelpOptionTwice) {
  ScopedEnv env("COLUMNS", nullptr);
  HelpProbe command;
  command.buildParser();
  command.parse_args({});
  command.parse_args({});
  const std::string help = command.getParser().format_help();
  const std::string line = "  -h, --help            show this help message and exit\n";
  size_t first = help.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(help.find(line, first + 1), first + line.size());
}

// Uses the one shared instance that getCommand returns, without a buildParser call of its own. The
// three parses in a row show that values from one parse do not leak into the next.
TEST(Command, ParseLeavesTheRestAndRunSeesItsOwnValues) {
  HelpProbe& command = HelpProbe::getCommand();
  EXPECT_EQ(&command, &HelpProbe::getCommand());

  // Parsing stops at the first argument that is neither an option nor an option's value. The
  // second --name therefore stays in the rest for write-image, and this command keeps a.nrrd.
  auto rest = command.parse_args({"--name", "a.nrrd", "write-image", "--name", "b.nrrd"});
  EXPECT_EQ(rest, (std::vector<std::string>{"write-image", "--name", "b.nrrd"}));
  EXPECT_EQ(command.getParser().values()["name"], "a.nrrd");

  // A leading "--" is consumed and ends the options. The name given in the parse before is gone,
  // and an option without value or default reads as an empty string.
  EXPECT_EQ(command.parse_args({"--", "image-info"}), std::vector<std::string>{"image-info"});
  EXPECT_EQ(command.getParser().values()["name"], "");

  // The integer default 0 reads back as the text "0", as values are looked up as strings here.
  EXPECT_TRUE(command.parse_args({}).empty());
  EXPECT_EQ(command.getParser().values()["index"], "0");

  // Streaming a command writes its description alone, without its name or options.
  std::ostringstream ss;
  ss << command;
  EXPECT_EQ(ss.str(), "exercises every kind of option");
}

// A command described by an option table declares what the chained setters declare:
// the same help, and the same values from the same arguments.
TEST(Command, OptionTableDeclaresWhatTheSettersDeclare) {
  // Each row holds the names, type, default, help and, for a choice, the allowed values. One
  // string such as "-x --value" carries both names, and {} as the default means that none is set.
  // A default may be text or a number: "0.0" and 0.0 are both covered, each matched by the same
  // kind of argument in BySetters.
  class ByTable : public zorvane::ZorvaneCommand {
   public:
    void buildParser() override {
      describe("test-table", "options from a table",
               {{"--name", "string", "", "Name of file to read."},
                {"-x --value", "double", "0.0", "Value to add [default: %default]."},
                {"--sigma", "double", 0.0, "Value of sigma [default: %default]."},
                {"--max", "double", std::numeric_limits<double>::max(), "Largest [default: %default]."},
                {"--target", "double", {}, "Target without a default."},
                {"--interp", "choice", "linear", "Method [default: %default].", {"linear", "nearest"}},
                {"--type", "choice", {}, "Type of field (point or face).", {"point", "face"}},
                {"--dims", "flag", false, "Whether to display dims [default: true]."},
                {"--compressed", "bool", true, "Whether to compress [default: true]."},
                {"--names", "multistring", "", "Paths (must be followed by `--`)."}});
    }
    bool execute(const optparse::Values&, zorvane::SharedCommandData&) override { return true; }
  };
  // The same options in the same order as ByTable, since the order shows in the help. A "flag" row
  // corresponds to the store_true action, and a {} default to leaving out set_default.
  class BySetters : public zorvane::ZorvaneCommand {
   public:
    void buildParser() override {
      parser.set_prog("test-table").set_description("options from a table");
      parser.add_option("--name").action("store").set_type("string").set_default("").set_help("Name of file to read.");
      parser.add_option("-x", "--value").action("store").set_type("double").set_default("0.0").set_help(
          "Value to add [default: %default].");
      parser.add_option("--sigma").action("store").set_type("double").set_default(0.0).set_help(
          "Value of sigma [default: %default].");
      parser.add_option("--max").action("store").set_type("double").set_default(std::numeric_limits<double>::max())
          .set_help("Largest [default: %default].");
      parser.add_option("--target").action("store").set_type("double").set_help("Target without a default.");
      parser.add_option("--interp").action("store").set_type("choice").set_choices({"linear", "nearest"})
          .set_default("linear").set_help("Method [default: %default].");
      parser.add_option("--type").action("store").set_choices({"point", "face"}).set_help(
          "Type of field (point or face).");
      parser.add_option("--dims").action("store_true").set_default(false).set_help(
          "Whether to display dims [default: true].");
      parser.add_option("--compressed").action("store").set_type("bool").set_default(true).set_help(
          "Whether to compress [default: true].");
      parser.add_option("--names").action("store").set_type("multistring").set_default("").set_help(
          "Paths (must be followed by `--`).");
      Command::buildParser();
    }
    bool execute(const optparse::Values&, zorvane::SharedCommandData&) override { return true; }
  };

  // Fixes the width so that the comparison does not depend on the terminal running the tests.
  ScopedEnv env("COLUMNS", "80");
  ByTable table;
  BySetters setters;
  table.buildParser();
  setters.buildParser();
  // The empty list compares the defaults. The second list sets a short name, a choice, a flag and
  // a list; "--" ends the list, so "next" is what both parsers should leave over. Both commands
  // are parsed equally often, so the help option repeats the same number of times in both helps.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-x", "2", "--type", "face", "--dims", "--names", "a", "b", "--", "next"}}) {
    EXPECT_EQ(table.parse_args(args), setters.parse_args(args));
    EXPECT_EQ(table.getParser().values().entries, setters.getParser().values().entries);
    EXPECT_EQ(table.getParser().values().given_dests, setters.getParser().values().given_dests);
    EXPECT_EQ(table.getParser().format_help(), setters.getParser().format_help());
  }
}
