#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"
#include "Durable/FileLock.h"
#include "Durable/ProjectLock.h"

using zorvane::ProjectBusy;
using zorvane::ProjectLock;
using zorvane::test::TempDir;

namespace {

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
    EXPECT_EQ(text.rfind("Another run or save of " + project + " is going (zorvane optimize, process " + pid + " on ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("); try again when it ends"), std::string::npos) << text;
    // Another name of the same folder finds the same lock.
    const std::string other = dir.path() + "/./sub/../study.xlsx";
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
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_NE(busyText(project, "save").find("(zorvane groom, process " + std::to_string(child) + " on "),
            std::string::npos);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A kill leaves the file but no lock: the next writer takes it over.
  EXPECT_TRUE(boost::filesystem::exists(ProjectLock::lock_file(project)));
  EXPECT_EQ(busyText(project, "save"), "");
}

TEST(ProjectLock, ALockNameThatIsNoLockFileNamesItAndWhatToDoAndAMissingFolderHoldsNothing) {
  struct Case {
    std::string form;
    std::function<void(const std::string& lock_file)> make;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const std::string& lock_file) { boost::filesystem::create_directories(lock_file + "/inside"); },
       "a folder"},
      {"a link to a file", [](const std::string& lock_file) {
         zorvane::test::writeFile(lock_file + ".elsewhere", "");
         boost::filesystem::create_symlink(lock_file + ".elsewhere", lock_file);
       }, "a symbolic link"},
      {"a dangling link", [](const std::string& lock_file) { boost::filesystem::create_symlink("nowhere", lock_file); },
       "a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    TempDir dir;
    const std::string project = dir.file("study.xlsx");
    const std::string lock_file = ProjectLock::lock_file(project);
    c.make(lock_file);
    EXPECT_EQ(zorvane::test::exceptionText([&] { ProjectLock lock(project, "save"); }),
              "Unable to write file: " + project + " (its lock cannot be taken: " + lock_file + " is " + c.what +
                  ", not a lock file; remove it, then try again)");
  }
  // Left to the writer, whose own message names the missing folder.
  TempDir dir;
  EXPECT_EQ(zorvane::test::exceptionText([&] { ProjectLock lock(dir.file("missing/study.xlsx"), "save"); }), "");
}

TEST(ProjectLock, ALockFileThatCannotBeWrittenIsStillTaken) {
  // A project shared by a group: a writer of another user was killed and left its lock
  // file, which this user may read but not write. The lock is taken all the same; the
  // holder line it cannot write was only there for messages, and the killed writer's
  // stays unshown.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string project = dir.file("study.zvproj");
  const std::string lock_file = ProjectLock::lock_file(project);
  // The line of a process of this host that has ended.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  zorvane::test::writeFile(lock_file, "zorvane groom\t" + zorvane::test::hostName() + "\t" + std::to_string(gone) + "\n");
  ASSERT_EQ(::chmod(lock_file.c_str(), 0644), 0);
  int report[2], go_on[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(go_on), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    ::close(go_on[1]);
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
      ::_exit(2);
    }
    std::string said = "taken";
    try {
      ProjectLock lock(project, "zorvane_py save");
      (void)::write(report[1], said.data(), said.size());
      ::close(report[1]);
      char byte = 0;
      (void)::read(go_on[0], &byte, 1);
    } catch (const std::exception& e) {
      said = e.what();
      (void)::write(report[1], said.data(), said.size());
      ::close(report[1]);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(go_on[0]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof(buffer))) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  EXPECT_EQ(said, "taken");
  if (said == "taken") {
    // Held: a second writer is refused, and the stale line of the ended process is not
    // shown as its holder.
    EXPECT_EQ(busyText(project, "zorvane groom"), "Another run or save of " + project + " is going; try again when it ends");
  }
  ::close(go_on[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(busyText(project, "zorvane groom"), "");
}

TEST(ProjectLock, ALockFileFromElsewhereNamesItsHolderOnlyWhenItHoldsAWritersLine) {
  // The lock file may come with a received folder: what it holds is shown in the
  // refusal only when it is a line as a writer writes it.
  TempDir dir;
  const std::string project = dir.file("study.zvproj");
  const std::string lock_file = ProjectLock::lock_file(project);
  const std::string busy = "Another run or save of " + project + " is going";
  const std::string end = "; try again when it ends";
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
    const int held = ::open(lock_file.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    int error = 0;
    ASSERT_EQ(zorvane::lockOpenFile(held, error), zorvane::FileLockResult::Taken);
    EXPECT_EQ(busyText(project, "script"), expected);
    ::close(held);
  }
}
