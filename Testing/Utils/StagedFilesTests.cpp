#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Utils/StagedFiles.h"

using zorvane::StagedFiles;
using zorvane::test::exceptionText;
using zorvane::test::folderEntries;
using zorvane::test::readFile;
using zorvane::test::TempDir;
using zorvane::test::writeFile;

namespace fs = boost::filesystem;

namespace {

//! A set of three targets in a folder, each holding "old <name>".
struct ThreeTargets {
  TempDir dir;
  std::vector<std::string> names{"a_local.particles", "a_world.particles", "b_local.particles"};
  ThreeTargets() {
    for (const auto& name : names) writeFile(dir.file(name), "old " + name);
  }
  //! Stages every target with "new <name>".
  void stageAll(StagedFiles& files) {
    for (const auto& name : names) writeFile(files.stage(dir.file(name)), "new " + name);
  }
  std::vector<std::string> contents() {
    std::vector<std::string> texts;
    for (const auto& name : names) texts.push_back(readFile(dir.file(name)));
    return texts;
  }
};

}  // namespace

TEST(StagedFiles, CommitReplacesTheWholeSetAndLeavesNoHiddenFile) {
  ThreeTargets set;
  EXPECT_EQ(StagedFiles::staged_name(set.dir.file("a_local.particles")), set.dir.file(".running.a_local.particles"));
  {
    StagedFiles files;
    set.stageAll(files);
    // Staging the same target again changes nothing about the set.
    EXPECT_EQ(files.stage(set.dir.file("a_local.particles")), set.dir.file(".running.a_local.particles"));
    EXPECT_EQ(set.contents()[0], "old a_local.particles");
    files.commit();
    EXPECT_TRUE(files.empty());
  }
  EXPECT_EQ(set.contents(),
            (std::vector<std::string>{"new a_local.particles", "new a_world.particles", "new b_local.particles"}));
  EXPECT_EQ(folderEntries(set.dir.path()), set.names);
}

TEST(StagedFiles, ASetThatCannotBeCompletedReplacesNothing) {
  struct Case {
    std::string name;
    std::function<void(ThreeTargets&, StagedFiles&)> spoil;
    std::string error;  // empty: no commit (the set is dropped)
  };
  const std::vector<Case> cases = {
      {"dropped before the commit", [](ThreeTargets&, StagedFiles&) {}, ""},
      {"the last new file was never written",
       [](ThreeTargets& set, StagedFiles& files) { fs::remove(StagedFiles::staged_name(set.dir.file(set.names[2]))); },
       "its new content was not written"},
      {"a folder stands in place of the last target",
       [](ThreeTargets& set, StagedFiles&) {
         fs::remove(set.dir.file(set.names[2]));
         fs::create_directory(set.dir.file(set.names[2]));
       },
       "a folder has that name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeTargets set;
    {
      StagedFiles files;
      set.stageAll(files);
      c.spoil(set, files);
      if (!c.error.empty()) {
        EXPECT_EQ(exceptionText<std::runtime_error>([&] { files.commit(); }),
                  "Unable to write file: " + set.dir.file(set.names[2]) + " (" + c.error + ")");
      }
    }
    const auto after = set.contents();
    EXPECT_EQ(after[0], "old a_local.particles");
    EXPECT_EQ(after[1], "old a_world.particles");
    // Only the targets remain: the destructor removed what was staged.
    EXPECT_EQ(folderEntries(set.dir.path()), set.names);
  }
}

namespace {

//! Stands for the end of the process at a point of a commit (see StagedFiles::set_stop_hook).
struct ProcessEnded {};

//! Installs a stop hook for as long as it lives.
class StopAt {
 public:
  explicit StopAt(size_t point) {
    StagedFiles::set_stop_hook([point](size_t at) {
      if (at == point) throw ProcessEnded{};
    });
  }
  ~StopAt() { StagedFiles::set_stop_hook(nullptr); }
};

//! Every entry of the folder that is no target: what a commit left behind.
std::vector<std::string> hiddenEntries(const ThreeTargets& set) {
  std::vector<std::string> hidden;
  for (const auto& name : folderEntries(set.dir.path())) {
    if (std::find(set.names.begin(), set.names.end(), name) == set.names.end()) hidden.push_back(name);
  }
  return hidden;
}

}  // namespace

TEST(StagedFiles, ACommitEndedAtAnyPointIsFoundWholeOldOrWholeNew) {
  const std::vector<std::string> old_set{"old a_local.particles", "old a_world.particles", "old b_local.particles"};
  const std::vector<std::string> new_set{"new a_local.particles", "new a_world.particles", "new b_local.particles"};
  // 0: before the commit point; 1..3: before each rename; 4: before the record goes.
  for (size_t point = 0; point <= 4; ++point) {
    SCOPED_TRACE("ended at point " + std::to_string(point));
    ThreeTargets set;
    {
      StagedFiles files(set.dir.file("study.zvproj"));
      set.stageAll(files);
      StopAt stop(point);
      EXPECT_THROW(files.commit(), ProcessEnded);
    }
    // What the ended process left: a mix between the first and the last rename.
    if (point == 2 || point == 3) {
      EXPECT_EQ(set.contents()[0], new_set[0]);
      EXPECT_EQ(set.contents()[2], old_set[2]);
    }
    EXPECT_FALSE(hiddenEntries(set).empty());

    zorvane::test::LogCapture log;
    EXPECT_EQ(StagedFiles::recover(set.dir.path()), 1);
    EXPECT_EQ(set.contents(), point == 0 ? old_set : new_set);
    EXPECT_TRUE(hiddenEntries(set).empty()) << hiddenEntries(set).front();
    const std::string said = "Recovered an interrupted save of " + set.dir.file("study.zvproj") +
                             (point == 0 ? ": it was undone, the earlier files are all kept"
                                         : ": its new files are all in place");
    EXPECT_EQ(log.warnings(), std::vector<std::string>{said});
    // Finished once: a second open has nothing to do.
    EXPECT_EQ(StagedFiles::recover(set.dir.path()), 0);
  }
}

TEST(StagedFiles, RecoveryLeavesASetThatIsStillBeingWritten) {
  ThreeTargets set;
  StagedFiles files;
  set.stageAll(files);
  // Another open of the folder meanwhile (another program, another window) finds the
  // set's record held by its living owner.
  EXPECT_EQ(StagedFiles::recover(set.dir.path()), 0);
  files.commit();
  EXPECT_EQ(set.contents()[2], "new b_local.particles");
  EXPECT_TRUE(hiddenEntries(set).empty());
}

TEST(StagedFiles, ATornCommitLineCountsAsNoCommit) {
  // A power loss can keep a record without its last line; only whole lines count.
  ThreeTargets set;
  {
    StagedFiles files;
    set.stageAll(files);
    StopAt stop(1);
    EXPECT_THROW(files.commit(), ProcessEnded);
  }
  std::string record;
  for (const auto& name : hiddenEntries(set)) {
    if (name.rfind(".zvcommit-", 0) == 0) record = set.dir.file(name);
  }
  ASSERT_FALSE(record.empty());
  const std::string text = readFile(record);
  ASSERT_EQ(text.substr(text.size() - 9), "commit 3\n");
  writeFile(record, text.substr(0, text.size() - 1));
  EXPECT_EQ(StagedFiles::recover(set.dir.path()), 1);
  EXPECT_EQ(set.contents()[0], "old a_local.particles");
  EXPECT_TRUE(hiddenEntries(set).empty());
}

TEST(StagedFiles, HiddenNamesOfLongNamesStayWithinTheLimit) {
  TempDir dir;
  // Legal names of 250 bytes, whose hidden names would take 259.
  const std::string stem(238, 'x');
  const std::string a = dir.file(stem + "a.particles");
  const std::string b = dir.file(stem + "b.particles");
  const std::string hidden_a = fs::path(StagedFiles::staged_name(a)).filename().string();
  EXPECT_LE(hidden_a.size(), 255u);
  EXPECT_EQ(hidden_a.substr(0, 9), ".running.");
  EXPECT_EQ(fs::path(hidden_a).extension().string(), ".particles");
  EXPECT_NE(StagedFiles::staged_name(a), StagedFiles::staged_name(b));
  {
    StagedFiles files;
    writeFile(files.stage(a), "new a");
    writeFile(files.stage(b), "new b");
    files.commit();
  }
  EXPECT_EQ(readFile(a), "new a");
  EXPECT_EQ(readFile(b), "new b");
  EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{fs::path(a).filename().string(),
                                                                  fs::path(b).filename().string()}));
}

TEST(StagedFiles, AFailedWriteNamesTheTargetNotTheHiddenFile) {
  TempDir dir;
  const std::string target = dir.file("a_local.particles");
  StagedFiles files;
  EXPECT_EQ(exceptionText<std::runtime_error>([&] {
              files.write(target, [](const std::string& hidden) {
                throw std::runtime_error("Unable to write file: " + hidden);
              });
            }),
            "Unable to write file: " + target);
  EXPECT_EQ(zorvane::test::invalidArgument([&] {
              StagedFiles::write_as(target, [](const std::string& hidden) {
                throw std::invalid_argument("Failed to write mesh to " + hidden);
              });
            }),
            "Failed to write mesh to " + target);
}

TEST(StagedFiles, AForgedRecordInAReceivedFolderRemovesAndReplacesNothing) {
  // A project folder from elsewhere may hold a record that lists files outside it, or
  // files that are not the staged names of their targets: neither an undo (which
  // removes the staged files) nor a completion (which renames them) may touch those.
  TempDir dir;
  fs::create_directories(dir.file("project"));
  fs::create_directories(dir.file("outside"));
  writeFile(dir.file("outside/keep.txt"), "keep");
  writeFile(dir.file("outside/precious.txt"), "precious");
  writeFile(dir.file("outside/evil.txt"), "evil");
  const std::string header = "zorvane commit record 1\nanchor p.zvproj\nowner nowhere 1\n";
  writeFile(dir.file("project/.zvcommit-undo"), header + "stage ../outside/keep.txt\tt.particles\n");
  writeFile(dir.file("project/.zvcommit-done"),
            header + "stage ../outside/evil.txt\t../outside/precious.txt\ncommit 1\n");
  EXPECT_EQ(StagedFiles::recover(dir.file("project")), 0);
  EXPECT_EQ(readFile(dir.file("outside/keep.txt")), "keep");
  EXPECT_EQ(readFile(dir.file("outside/precious.txt")), "precious");
  EXPECT_EQ(readFile(dir.file("outside/evil.txt")), "evil");
}
