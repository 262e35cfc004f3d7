/*
 * Runs the built program through `runZorvane` and compares its exit status, standard output and
 * error output. The statuses are told apart: 0 for help and version, 1 for a missing or unknown
 * command, 2 for a bad option.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramHelp.h"
#include "Support/TestSupport.h"

using zorvane::test::programHelp;
using zorvane::test::runZorvane;

namespace {

//! The program's help: the exact text up to the global options, then, once commands
//! are registered, the command listing after an empty line.
void expectProgramHelp(const std::string& out) {
  // Stops the helper when the output is too short or differs; otherwise the next `substr` could
  // start past the end and throw.
  ASSERT_EQ(out.substr(0, programHelp.size()), programHelp);
  std::string listing = out.substr(programHelp.size());
  if (!listing.empty()) {
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test.
    EXPECT_EQ(listing.rfind("\nAvailable commands (dashes optional):\n---------------------\n", 0), 0u);
  }
}

// COLUMNS is removed so that the help has its default width of 80.
const std::vector<std::string> defaultWidth{"COLUMNS="};

}  // namespace

TEST(ZorvaneProgram, HelpAndVersionExitZero) {
  auto help = runZorvane({"--help"}, "", defaultWidth);
  EXPECT_EQ(help.status, 0);
  expectProgramHelp(help.out);
  EXPECT_EQ(help.err, "");

  auto version = runZorvane({"--version"}, "", defaultWidth);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Zorvane Version 6.5.0-dev\n");
  EXPECT_EQ(version.err, "");
}

TEST(ZorvaneProgram, NoCommandPrintsHelpAndExitsOne) {
  const std::string help = runZorvane({"--help"}, "", defaultWidth).out;
  // The quiet option alone does not count as a command, and it does not suppress the help.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-q"}, {"--quiet"}}) {
    auto result = runZorvane(args, "", defaultWidth);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "no command specified \n");
    expectProgramHelp(result.out);
    EXPECT_EQ(result.out, help);
  }
}

TEST(ZorvaneProgram, UnknownCommandExitsOne) {
  // Parsing stops at `foo`, so `--bar` is not reported as an unknown option and the status is 1,
  // not 2.
  for (const auto& args : std::vector<std::vector<std::string>>{{"foo"}, {"-q", "foo", "--bar"}}) {
    auto result = runZorvane(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Unknown arguments or command 'foo' not found.\n\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(ZorvaneProgram, OptionErrorsExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--foo"}, "no such option: --foo"},
      {{"-x"}, "no such option: -x"},
      {{"--quiet=1", "--nope"}, "no such option: --nope"},
  };
  // Output stays empty because the usage line and the message both go to the error stream.
  // `--quiet=1` is accepted, so the error names `--nope`.
  for (const auto& c : cases) {
    auto result = runZorvane(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Usage: zorvane <command> [args]...\n\nzorvane: error: " + c.message + "\n");
  }
}
