// Sets written where this writer may not replace every target (another user's files in a
// sticky shared folder, immutable or append-only files, a read-only file system), and
// another user's interrupted set there: refused while nothing is replaced, naming who
// can finish it.

#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Durable/ReplaceableTarget.h"
#include "Durable/StagedFiles.h"
#include "Support/CommitStops.h"
#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Support/OtherUser.h"
#include "Support/TestSupport.h"

using zorvane::StagedFiles;
using zorvane::test::asNobody;
using zorvane::test::exceptionText;
using zorvane::test::FileFlags;
using zorvane::test::hiddenEntriesBelow;
using zorvane::test::ProcessEnded;
using zorvane::test::readFile;
using zorvane::test::StopAt;
using zorvane::test::TempDir;
using zorvane::test::TinyFilesystem;
using zorvane::test::writeFile;

namespace fs = boost::filesystem;

namespace {

//! a.particles, b.particles and study.zvproj in `folder`, each "old <name>".
std::vector<std::string> threeTargets(const std::string& folder) {
  std::vector<std::string> targets;
  for (const std::string name : {"a.particles", "b.particles", "study.zvproj"}) {
    targets.push_back(folder + "/" + name);
    writeFile(targets.back(), "old " + name);
  }
  return targets;
}

std::string contents(const std::vector<std::string>& files) {
  std::string text;
  for (const auto& file : files) text += readFile(file) + ";";
  return text;
}

//! Writes every target anew ("new <name>") as one set and commits it: "" or the failure.
std::string replaceAll(const std::vector<std::string>& targets, const std::function<void()>& before_commit = {}) {
  StagedFiles set(targets.back());
  for (const auto& target : targets) {
    set.write(target, [&](const std::string& staged) {
      writeFile(staged, "new " + fs::path(target).filename().string());
    });
  }
  if (before_commit) before_commit();
  return exceptionText<std::runtime_error>([&] { set.commit(); });
}

//! Replaces the targets while the second has the file system's `flags` set.
std::function<std::string(const std::string&, const std::vector<std::string>&)> withFlags(long flags) {
  return [flags](const std::string&, const std::vector<std::string>& targets) -> std::string {
    FileFlags set(targets[1], flags);
    if (!set.set()) return "skip: " + set.why();
    return replaceAll(targets);
  };
}

}  // namespace

TEST(SharedFolder, ATargetThisWriterMayNotReplaceIsRefusedBeforeAnyFileIsReplaced) {
  // The first target can be replaced, the second cannot: the commit refuses with the
  // reason before its commit point, and every target keeps its earlier content (else the
  // first would be new, the rest old, and the set's record would block the folder).
  const std::string old = "old a.particles;old b.particles;old study.zvproj;";
  struct Row {
    std::string form;
    std::function<std::string(const std::string& folder, const std::vector<std::string>& targets)> run;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"another user's file in a sticky shared folder",
       [](const std::string& folder, const std::vector<std::string>& targets) -> std::string {
         if (::geteuid() != 0) return "skip: needs root to act as another user";
         if (::chmod(folder.c_str(), 01777) != 0) return "skip: chmod";
         for (const auto& target : {targets[0], targets[2]}) {
           if (::chown(target.c_str(), 65534, 65534) != 0) return "skip: chown";
         }
         const std::string said = asNobody([&] { return replaceAll(targets); });
         return said.empty() ? "skip: the test cannot act as the user nobody here" : said;
       },
       "Operation not permitted: it belongs to root, in a shared folder where only a file's owner may replace it"},
      {"an immutable file", withFlags(FS_IMMUTABLE_FL), "Operation not permitted: it is immutable (chattr +i)"},
      {"an append-only file", withFlags(FS_APPEND_FL), "Operation not permitted: it is append-only (chattr +a)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.form);
    TempDir folder;
    const auto targets = threeTargets(folder.path());
    const std::string said = row.run(folder.path(), targets);
    if (said.rfind("skip: ", 0) == 0) {
      std::cout << "[  SKIPPED ] " << row.form << ": " << said.substr(6) << std::endl;
      continue;
    }
    EXPECT_EQ(said, "Unable to write file: " + targets[1] + " (" + row.reason + ")");
    EXPECT_EQ(contents(targets), old);
    // The refused set leaves nothing for a later open to finish.
    zorvane::test::LogCapture log;
    EXPECT_EQ(StagedFiles::recover(folder.path()).finished, 0);
    EXPECT_EQ(hiddenEntriesBelow(folder.path()), std::vector<std::string>{});
  }
}

TEST(SharedFolder, ATargetOnAReadOnlyFileSystemCannotBeReplaced) {
  // A writer holds its commit record open for writing, so a file system is not remounted
  // read-only under a set being committed; a recovery on one that is says why before it
  // renames anything.
  TinyFilesystem disk(256);
  if (!disk.mounted()) GTEST_SKIP() << "needs the right to mount a file system";
  const auto targets = threeTargets(disk.path());
  ASSERT_TRUE(disk.set_read_only(true));
  EXPECT_EQ(zorvane::replaceBlocker(targets[0]).reason, "Read-only file system");
  EXPECT_EQ(zorvane::replaceBlocker(disk.file("new.particles")).reason, "Read-only file system");
  ASSERT_TRUE(disk.set_read_only(false));
  EXPECT_EQ(zorvane::replaceBlocker(targets[0]).reason, "");
}

TEST(SharedFolder, AnotherUsersInterruptedSetInAStickyFolderNamesWhoCanCompleteIt) {
  // Root's set in a sticky shared folder ended past its commit point, its first file in
  // place. Another user may not replace root's files there: its open and its writers are
  // refused, saying whose set it is and that its owner completes it by opening the
  // project; nothing of the set is moved meanwhile.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
  const auto targets = threeTargets(folder.path());
  {
    StagedFiles set(targets.back());
    for (const auto& target : targets) {
      set.write(target, [&](const std::string& staged) {
        writeFile(staged, "new " + fs::path(target).filename().string());
      });
    }
    StopAt stop(2);
    EXPECT_THROW(set.commit(), ProcessEnded);
  }
  const std::string left = contents(targets);
  const std::string said = asNobody([&] {
    const auto reader = StagedFiles::recover(folder.path());
    StagedFiles writer(folder.file("other.zvproj"));
    return reader.incomplete + "\n" +
           exceptionText<std::runtime_error>([&] { writer.stage(folder.file("other.particles")); });
  });
  if (said.empty()) GTEST_SKIP() << "the test cannot act as the user nobody here";
  const std::string refusal = "An interrupted save of " + targets.back() + " could not be completed: " + targets[1] +
                              ": Operation not permitted: it belongs to root, in a shared folder where only a "
                              "file's owner may replace it; the save is root's: root can complete it by opening the "
                              "project";
  EXPECT_EQ(said, refusal + "\nUnable to write file: " + folder.file("other.particles") + " (" + refusal + ")");
  EXPECT_EQ(contents(targets), left);
  // Its owner completes it.
  zorvane::test::LogCapture log;
  const auto completed = StagedFiles::recover(folder.path());
  EXPECT_EQ(completed.incomplete, "");
  EXPECT_EQ(completed.finished, 1);
  EXPECT_EQ(contents(targets), "new a.particles;new b.particles;new study.zvproj;");
}
