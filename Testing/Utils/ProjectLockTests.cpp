/*
 * Checks the lock that keeps two writers off one project: within one process, across processes,
 * and against lock files with foreign contents. The cases hold a lock in a temporary folder and
 * try for a second one through busyText, which turns the refusal into text to compare. A lock ends
 * with its ProjectLock object or with its process, so the scopes and the kill decide when the next
 * attempt may succeed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"
#include "Utils/ProjectLock.h"

using zorvane::ProjectBusy;
using zorvane::ProjectLock;
using zorvane::test::TempDir;

namespace {

// Tries to take the lock and gives the refusal's message, or an empty string when the lock was
// free. A lock taken here goes again on return, so a call leaves nothing held. Exceptions other
// than ProjectBusy pass through to the test.
std::string busyText(const std::string& project, const std::string& holder) {
  try {
    ProjectLock lock(project, holder);
  } catch (const ProjectBusy& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(ProjectLock, ASecondWriterIsRefusedAtOnceAndTheLockGoesWithItsHolder) {
  TempDir dir;
  const std::string project = dir.file("study.xlsx");
  const std::string pid = std::to_string(::getpid());
  {
    ProjectLock lock(project, "zorvane optimize");
    const std::string text = busyText(project, "zorvane groom");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins this way. The host that follows differs by machine and is left out.
    EXPECT_EQ(text.rfind("Another run or save of " + project + " is going (zorvane optimize, process " + pid + " on ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("); try again when it ends"), std::string::npos) << text;
    // Another name of the same folder finds the same lock.
    const std::string other = dir.path() + "/./sub/../study.xlsx";
    // The folder "sub" is not made, so the dots have to be resolved in the text of the path.
    EXPECT_FALSE(busyText(other, "script").empty());
    // A different project of the folder has its own lock.
    EXPECT_EQ(busyText(dir.file("other.xlsx"), "script"), "");
  }
  EXPECT_FALSE(boost::filesystem::exists(ProjectLock::lock_file(project)));
  EXPECT_EQ(busyText(project, "zorvane groom"), "");
}

TEST(ProjectLock, AHolderInAnotherProcessRefusesUntilItIsKilled) {
  TempDir dir;
  const std::string project = dir.file("study.xlsx");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ProjectLock lock(project, "zorvane groom");
    (void)::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // Waits for the byte the child writes once it holds the lock; without it the attempt below could
  // come first. If the child ended early, the read would return 0, because the parent has closed
  // its own write end.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_NE(busyText(project, "save").find("(zorvane groom, process " + std::to_string(child) + " on "),
            std::string::npos);
  ::kill(child, SIGKILL);
  // Once the wait returns, the child's descriptors are closed and its lock is gone with them.
  int status = 0;
  ::waitpid(child, &status, 0);
  // A kill leaves the file but no lock: the next writer takes it over.
  EXPECT_TRUE(boost::filesystem::exists(ProjectLock::lock_file(project)));
  EXPECT_EQ(busyText(project, "save"), "");
}

TEST(ProjectLock, ALockFileThatCannotBeMadeIsAClearErrorAndAMissingFolderHoldsNothing) {
  TempDir dir;
  const std::string project = dir.file("study.xlsx");
  // A folder under the lock file's name makes opening it for writing fail.
  boost::filesystem::create_directories(ProjectLock::lock_file(project));
  EXPECT_EQ(zorvane::test::exceptionText([&] { ProjectLock lock(project, "save"); }),
            "Unable to write file: " + project + " (its lock cannot be taken: Is a directory)");
  // Left to the writer, whose own message names the missing folder.
  EXPECT_EQ(zorvane::test::exceptionText([&] { ProjectLock lock(dir.file("missing/study.xlsx"), "save"); }), "");
}

TEST(ProjectLock, ALockFileFromElsewhereNamesItsHolderOnlyWhenItHoldsAWritersLine) {
  // The lock file may come with a received folder: what it holds is shown in the
  // refusal only when it is a line as a writer writes it.
  TempDir dir;
  const std::string project = dir.file("study.zvproj");
  const std::string lock_file = ProjectLock::lock_file(project);
  const std::string busy = "Another run or save of " + project + " is going";
  const std::string end = "; try again when it ends";
  // Only the first entry is a whole line: holder, host and process number between tabs, then a
  // newline. The explicit length in the second keeps its zero bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zorvane groom\thost\t12\n", busy + " (zorvane groom, process 12 on host)" + end},
      {std::string("\t\t\x11\0\0\0\xff\xff\n", 10), busy + end},
      {"zorvane groom\tho\nst\t12\n", busy + end},
      {"zorvane\x1b[2J\thost\t12\n", busy + end},
      {"zorvane groom\thost\t12; rm\n", busy + end},
      {"zorvane groom\thost\t12", busy + end},
  };
  for (const auto& [content, expected] : cases) {
    zorvane::test::writeFile(lock_file, content);
    // Stands in for another holder: a flock belongs to the open file, so it conflicts with a
    // ProjectLock even in the same process.
    const int held = ::open(lock_file.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(busyText(project, "script"), expected);
    ::close(held);
  }
}
