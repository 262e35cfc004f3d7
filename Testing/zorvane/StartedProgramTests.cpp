// The harness of the tests that act as another user: what it places for that user, and
// how a failure of its own shows.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "Support/PlacedProgram.h"
#include "Support/TestSupport.h"

using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

//! The library that an assignment "LD_PRELOAD=<library>" among `env` names.
std::string preloadedIn(const std::vector<std::string>& env) {
  for (const auto& assignment : env) {
    if (assignment.rfind("LD_PRELOAD=", 0) == 0) return assignment.substr(11);
  }
  return "";
}

}  // namespace

TEST(StartedProgram, AProgramThatCannotBePlacedForTheUserHasAStatusOfItsOwnAndFailsTheTest) {
  // 126 stays for a process that cannot become the user, where a test may skip; what the
  // harness itself could not do is no reason to.
  if (::geteuid() != 0 || !::getpwnam("nobody")) GTEST_SKIP() << "needs root and the user nobody";
  RunResult result;
  const auto start = [&] {
    StartedProgram child({"/nonexistent/zorvane", "--version"}, "", {}, "nobody");
    result = child.resume();
  };
  EXPECT_NONFATAL_FAILURE(start(), "the program cannot be started as nobody");
  EXPECT_EQ(result.status, kProgramNotPlaced);
  EXPECT_NE(result.status, kUserNotTaken);
  EXPECT_NE(result.err.find("the program cannot be started as nobody: "), std::string::npos) << result.err;
}

TEST(PlacedProgram, TwoFilesOfOneNameFromTwoFoldersGetACopyEach) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to place files for another user";
  const struct passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "needs the user nobody";
  // Two different libraries under one name, in folders that only root may enter.
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  const std::vector<std::string> sources = {preloadedIn(flockRefused()), preloadedIn(projectSaveRefused())};
  std::vector<std::string> libraries;
  for (size_t i = 0; i < sources.size(); ++i) {
    ASSERT_FALSE(sources[i].empty());
    fs::create_directories(dir.file(std::to_string(i)));
    libraries.push_back(dir.file(std::to_string(i) + "/libshim.so"));
    fs::copy_file(sources[i], libraries.back());
  }
  ASSERT_NE(readFile(libraries[0]), readFile(libraries[1]));
  PlacedProgram placed(zorvaneExecutable(), libraries, nobody->pw_uid, nobody->pw_gid);
  const std::string first = placed.preloaded(libraries[0]), second = placed.preloaded(libraries[1]);
  EXPECT_NE(first, second);
  EXPECT_EQ(readFile(first), readFile(libraries[0]));
  EXPECT_EQ(readFile(second), readFile(libraries[1]));
  EXPECT_TRUE(reachableBy(first, nobody->pw_uid, nobody->pw_gid, false)) << first;
  EXPECT_TRUE(reachableBy(second, nobody->pw_uid, nobody->pw_gid, false)) << second;
}
