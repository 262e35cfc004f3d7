/*
 * Runs small test commands through an Executable to check its command listing, its name lookup and
 * the way it chains commands. Each command parses its own options from the front of the argument
 * list and hands the remainder on, while one SharedCommandData travels along the chain. The
 * commands append to a global trace, which the tests compare with the expected order and state.
 * That trace and the command instances outlive a single test, so the trace has to be cleared
 * before each use. The last test covers the line wrapping used for descriptions.
 */
#include <gtest/gtest.h>
#include <vtkDataArray.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zorvane/Command.h"
#include "zorvane/Executable.h"
#include "zorvane/SharedCommandData.h"
#include "ProgramHelp.h"
#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"

using zorvane::Executable;
using zorvane::SharedCommandData;
using zorvane::test::ScopedEnv;

namespace {

// What the test commands did, in order.
std::vector<std::string> trace;

std::string num(double value) {
  std::ostringstream ss;
  ss << value;
  return ss.str();
}

// Writes to the shared state, so that a RecordRegion later in the chain can show that it sees the
// change.
class SetTestRegion : public zorvane::ZorvaneCommand {
  ZV_DECLARE_COMMAND(SetTestRegion)

  void buildParser() override {
    parser.set_prog("set-test-region");
    parser.set_description("sets the region");
    parser.add_option("--min").set_type("double").set_default(0.0);
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& data) override {
    double min = options.get("min");
    for (unsigned i = 0; i < 3; i++) {
      data.region.min[i] = min;
    }
    return true;
  }
};

//! Records its tag, its list and the region it sees.
class RecordRegion : public zorvane::MeshCommand {
  ZV_DECLARE_COMMAND(RecordRegion)

  void buildParser() override {
    parser.set_prog("record-region");
    parser.set_description("records the region");
    parser.add_option("--tag");
    parser.add_option("--list").set_type("multistring");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& data) override {
    std::vector<std::string> list = options.get("list");
    // An entry reads tag:minimum:list size. An option that was not given leaves its part empty or
    // zero, so a bare record-region after a minimum of 5 records ":5:0".
    trace.push_back(options["tag"] + ":" + num(data.region.min[0]) + ":" + std::to_string(list.size()));
    return true;
  }
};

// Records itself before it returns false, which lets a test tell a command that ran and failed
// from one that was never reached.
class FailTest : public zorvane::ImageCommand {
  ZV_DECLARE_COMMAND(FailTest)

  void buildParser() override {
    parser.set_prog("fail-test");
    parser.set_description("always fails");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData&) override {
    trace.push_back("fail");
    return false;
  }
};

// Leaves no trace entry, so an empty trace after it also shows that nothing behind it in the chain
// ran.
class ThrowTest : public zorvane::ImageCommand {
  ZV_DECLARE_COMMAND(ThrowTest)

  void buildParser() override {
    parser.set_prog("throw-test");
    parser.set_description("always throws");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData&) override { throw std::runtime_error("broken"); }
};

// Long enough to need two breaks in the listing. Its first line, up to "create a", is exactly 68
// characters, so it also tests the break at the very limit.
class LongDescription : public zorvane::ImageCommand {
  ZV_DECLARE_COMMAND(LongDescription)

  void buildParser() override {
    parser.set_prog("topo-preserving-smooth");
    parser.set_description(
        "helper command that applies gradient and sigmoid filters to create a feature image for the "
        "TPLevelSet filter; note that a curvature flow filter is sometimes applied to the image before this");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData&) override { return true; }
};

// The name is as wide as the 30-character name column, so the listing puts the description
// directly behind it with no blank between them.
class ThirtyCharacterName : public zorvane::ImageCommand {
  ZV_DECLARE_COMMAND(ThirtyCharacterName)

  void buildParser() override {
    parser.set_prog("a-name-of-exactly-thirty-chars");
    parser.set_description("fills the name column");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData&) override { return true; }
};

//! Its name is the alias of record-region.
class RecordRegionNoDash : public zorvane::MeshCommand {
  // Clashes with RecordRegion, whose name without dashes is also accepted. Which of the two is
  // registered first decides whether the clash is an error or the alias is dropped.
  ZV_DECLARE_COMMAND(RecordRegionNoDash)

  void buildParser() override {
    parser.set_prog("recordregion");
    parser.set_description("records without dashes");
    Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData&) override {
    trace.push_back("nodash");
    return true;
  }
};

//! One command of the given group, named after it.
template <class Group>
class GroupProbe : public Group {
  // The group is part of the command's name, so probes of different groups can be registered
  // together without being rejected as duplicates. The parser is reached through this-> because
  // the base class depends on the template parameter.
  ZV_DECLARE_COMMAND(GroupProbe)

  void buildParser() override {
    this->parser.set_prog("probe-" + this->type());
    this->parser.set_description("probe");
    zorvane::Command::buildParser();
  }

  bool execute(const optparse::Values&, SharedCommandData&) override { return true; }
};

// Gives each test a new Executable and new shared data, with six commands registered.
// RecordRegionNoDash is left out because adding it here would throw.
class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trace.clear();
    exec.addCommand(SetTestRegion::getCommand());
    exec.addCommand(RecordRegion::getCommand());
    exec.addCommand(FailTest::getCommand());
    exec.addCommand(ThrowTest::getCommand());
    exec.addCommand(LongDescription::getCommand());
    exec.addCommand(ThirtyCharacterName::getCommand());
  }

  // Runs a chain on the fixture's data, so a region set by one call is still set in the next call
  // of the same test. Exceptions from the commands pass through.
  int dispatch(const std::vector<std::string>& args) { return exec.run(args, data); }

  //! The top-level run with no command: returns the help it prints.
  std::string helpText() {
    // Only the program name is passed, so no command is found: the help goes to stdout, the
    // complaint to stderr, and the status is 1. The checks use EXPECT because the ASSERT macros
    // cannot be used in a function that returns a value.
    const char* argv[] = {"/bin/zorvane"};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = exec.run(1, argv);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no command specified \n");
    EXPECT_EQ(status, 1);
    return out;
  }

  //! The text of the exception that dispatching args throws.
  std::string dispatchError(const std::vector<std::string>& args) {
    return zorvane::test::exceptionText([&] { dispatch(args); });
  }

  Executable exec;
  SharedCommandData data;
};

}  // namespace

// Groups and the commands within them come out sorted, not in order of registration:
// set-test-region is added first and listed last. The pad of 32 is the indent of 2 plus the name
// column of 30.
TEST_F(ExecutableTest, HelpEndsWithGroupedCommandListing) {
  ScopedEnv env("COLUMNS", nullptr);
  const std::string pad(32, ' ');
  const std::string expected =
      zorvane::test::programHelp +
      "\n"
      "Available commands (dashes optional):\n"
      "---------------------\n"
      "\n"
      "Image\n"
      "  a-name-of-exactly-thirty-charsfills the name column\n"
      "  fail-test                     always fails\n"
      "  throw-test                    always throws\n"
      "  topo-preserving-smooth        helper command that applies gradient and sigmoid filters to create a\n" +
      pad + "feature image for the TPLevelSet filter; note that a curvature flow\n" + pad +
      "filter is sometimes applied to the image before this\n"
      "\n"
      "Mesh\n"
      "  record-region                 records the region\n"
      "\n"
      "Zorvane\n"
      "  set-test-region               sets the region\n";
  EXPECT_EQ(helpText(), expected);

  // the listing keeps its layout whatever the width of the rest of the help
  ScopedEnv wide("COLUMNS", "200");
  // Only the listing is checked at this width, since the option help above it is laid out anew for
  // 200 columns.
  std::string help = helpText();
  EXPECT_NE(help.find("create a\n" + pad + "feature image"), std::string::npos);
}

TEST(Executable, GroupsAreListedInByteOrder) {
  Executable exec;
  // registered out of order on purpose
  exec.addCommand(GroupProbe<zorvane::ZorvaneCommand>::getCommand());
  exec.addCommand(GroupProbe<zorvane::ProjectCommandGroup>::getCommand());
  exec.addCommand(GroupProbe<zorvane::ParticleSystemCommand>::getCommand());
  exec.addCommand(GroupProbe<zorvane::OptimizeCommandGroup>::getCommand());
  exec.addCommand(GroupProbe<zorvane::MeshCommand>::getCommand());
  exec.addCommand(GroupProbe<zorvane::ImageCommand>::getCommand());
  exec.addCommand(GroupProbe<zorvane::GroomCommandGroup>::getCommand());
  exec.addCommand(GroupProbe<zorvane::AnalyzeCommandGroup>::getCommand());

  const char* argv[] = {"zorvane"};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  exec.run(1, argv);
  std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();

  // Collects the group headings, which are the lines after the dashed rule that start with neither
  // a blank nor a dash. Command lines are indented and so drop out.
  std::string groups;
  std::istringstream lines(out.substr(out.find("---------------------\n")));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != ' ' && line[0] != '-') {
      groups += line + ",";
    }
  }
  // ParticleSystem comes before Project because 'a' sorts below 'r'.
  EXPECT_EQ(groups, "Analyze,Groom,Image,Mesh,Optimize,ParticleSystem,Project,Zorvane,");
  EXPECT_EQ(out.find("General"), std::string::npos);
}

// The fixture has already registered record-region. Both its full name and its form without dashes
// are then taken, and a new command whose own name is either of them is refused.
TEST_F(ExecutableTest, DuplicateNamesAreRejected) {
  try {
    exec.addCommand(RecordRegion::getCommand());
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "record-region already exists!");
  }
  // a name that is already taken as an alias
  try {
    exec.addCommand(RecordRegionNoDash::getCommand());
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "recordregion already exists!");
  }
}

// The reverse order of the clash above: the real name recordregion is registered first, so
// record-region is added without its alias and nothing is thrown. Each typed name then reaches its
// own command.
TEST(Executable, TakenAliasIsSkipped) {
  Executable exec;
  exec.addCommand(RecordRegionNoDash::getCommand());
  exec.addCommand(RecordRegion::getCommand());
  SharedCommandData data;
  trace.clear();
  EXPECT_EQ(exec.run({"recordregion", "record-region", "--tag", "t"}, data), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"nodash", "t:1e+09:0"}));
}

TEST_F(ExecutableTest, ChainRunsInOrderOnOneSharedState) {
  // Mixes names with and without dashes. The minimum goes from 1e+09 to 2 and then 5, and each
  // record shows the value left by the commands before it.
  EXPECT_EQ(dispatch({"record-region", "--tag", "start", "set-test-region", "--min", "2", "recordregion", "--tag",
                      "a", "settestregion", "--min", "5", "record-region", "--tag", "b", "record-region"}),
            0);
  // the region starts inverted; the second record-region sees none of the first one's options
  EXPECT_EQ(trace, (std::vector<std::string>{"start:1e+09:0", "a:2:0", "b:5:0", ":5:0"}));
  // The changes are made in the caller's object, which still holds the last minimum after the run.
  EXPECT_EQ(data.region.min[0], 5.0);
  EXPECT_EQ(data.field, nullptr);
}

TEST_F(ExecutableTest, DoubleDashEndsCommandOptions) {
  // The list takes "a" and "b" and stops at "--", giving size 2. The second record-region is then
  // a command again, with an empty list.
  EXPECT_EQ(dispatch({"record-region", "--list", "a", "b", "--", "record-region", "--tag", "next"}), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{":1e+09:2", "next:1e+09:0"}));

  trace.clear();
  // without "--" the list swallows the rest of the line
  EXPECT_EQ(dispatch({"record-region", "--list", "a", "record-region", "--tag", "next"}), 0);
  // The four values are "a", "record-region", "--tag" and "next". Even the option name is taken as
  // a value, so the tag stays empty and just one command runs.
  EXPECT_EQ(trace, (std::vector<std::string>{":1e+09:4"}));

  trace.clear();
  // a plain "--" after a command's options hands the rest on
  EXPECT_EQ(dispatch({"record-region", "--tag", "x", "--", "record-region", "--tag", "y"}), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"x:1e+09:0", "y:1e+09:0"}));
}

// A command that returns false turns the status into 1, and the record tagged "b" is never made.
TEST_F(ExecutableTest, FirstFailureStopsTheChain) {
  EXPECT_EQ(dispatch({"record-region", "--tag", "a", "fail-test", "record-region", "--tag", "b"}), 1);
  EXPECT_EQ(trace, (std::vector<std::string>{"a:1e+09:0", "fail"}));
}

// A command's exception leaves run with the name in front as the user typed it, so the alias
// appears as 'throwtest' and not as 'throw-test'.
TEST_F(ExecutableTest, ErrorsNameTheCommandAsTyped) {
  EXPECT_EQ(dispatchError({"throw-test"}), "'throw-test' Error: broken");
  EXPECT_EQ(dispatchError({"throwtest", "record-region"}), "'throwtest' Error: broken");
  EXPECT_TRUE(trace.empty());

  // Names are looked up as the chain reaches them, so the first record-region has already run when
  // 'nope' is found to be unknown.
  EXPECT_EQ(dispatchError({"record-region", "nope", "record-region"}),
            "Unknown arguments or command 'nope' not found.\n");
  EXPECT_EQ(trace.size(), 1u);
  // Lookup is case-sensitive; only the dashes are optional.
  EXPECT_EQ(dispatchError({"Record-Region"}), "Unknown arguments or command 'Record-Region' not found.\n");
  // An empty chain succeeds here, whereas the top-level run without a command returns 1.
  EXPECT_EQ(dispatch({}), 0);
}

TEST_F(ExecutableTest, TopLevelRunStartsFromFreshState) {
  // The -q belongs to the program itself and is consumed before the command is looked up. The
  // caller passes no shared data in this form, and the command sees the untouched region minimum.
  const char* argv[] = {"zorvane", "-q", "record-region", "--tag", "t"};
  EXPECT_EQ(exec.run(5, argv), 0);
  EXPECT_EQ(trace, std::vector<std::string>{"t:1e+09:0"});
}

// The second argument is the indent of continued lines and the third the width of the text, not
// counting that indent. A blank used for a break is dropped.
TEST(FormatDesc, WrapsAtLastBlankOrHard) {
  using zorvane::formatDesc;
  EXPECT_EQ(formatDesc("short", 4, 10), "short");
  // The last blank within reach is at index 9, so the first line keeps nine characters and "cccc"
  // follows after two blanks.
  EXPECT_EQ(formatDesc("aaaa bbbb cccc", 2, 9), "aaaa bbbb\n  cccc");
  // a blank exactly at index width still counts
  EXPECT_EQ(formatDesc("aaaa bbbb", 1, 4), "aaaa\n bbbb");
  // no blank: cut hard at width
  EXPECT_EQ(formatDesc("abcdefghij", 0, 4), "abcd\nefgh\nij");
  // A text of exactly the width stays on one line, even with no blank to break at.
  EXPECT_EQ(formatDesc(std::string(68, 'x'), 32, 68), std::string(68, 'x'));
}
