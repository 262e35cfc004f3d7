// Staged files that writers save through AtomicSave are written in place, under the
// set's own hidden names: no temporary file beside them, and still one commit, whole old
// or whole new, whether the process ends during the writes or in the commit, and whether
// a write fails half-way.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Durable/AtomicSave.h"
#include "Durable/StagedFiles.h"
#include "Support/CommitStops.h"
#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

using zorvane::AtomicSave;
using zorvane::StagedFiles;
using zorvane::test::exceptionText;
using zorvane::test::FileSizeLimit;
using zorvane::test::folderEntries;
using zorvane::test::readFile;
using zorvane::test::TempDir;
using zorvane::test::writeFile;

namespace fs = boost::filesystem;

namespace {

//! Three targets in a folder beside the project file the set belongs to, each holding
//! "old <name>".
struct Targets {
  TempDir dir;
  std::vector<std::string> names{"a_local.particles", "a_world.particles", "study.zvproj"};
  Targets() {
    for (const auto& name : names) writeFile(dir.file(name), "old " + name);
  }
  std::string anchor() const { return dir.file("study.zvproj"); }
  std::vector<std::string> contents() const {
    std::vector<std::string> texts;
    for (const auto& name : names) texts.push_back(readFile(dir.file(name)));
    return texts;
  }
  std::vector<std::string> expected(const std::string& content) const {
    std::vector<std::string> texts;
    for (const auto& name : names) texts.push_back(content + " " + name);
    return texts;
  }
  //! Every entry of the folder that is no target.
  std::vector<std::string> hidden() const {
    std::vector<std::string> found;
    for (const auto& name : folderEntries(dir.path())) {
      if (std::find(names.begin(), names.end(), name) == names.end()) found.push_back(name);
    }
    return found;
  }
};

//! Saves `content` as a writer does (through AtomicSave) into the staged name of `target`.
void save(StagedFiles& files, const std::string& target, const std::string& content) {
  files.write(target, [&](const std::string& staged) {
    AtomicSave::writeStream(
        staged, [&](std::ostream& out) { out << content; }, "Unable to open " + staged,
        "Unable to write file: " + staged);
  });
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

}  // namespace

TEST(StagedFilesWrittenInPlace, HaveNoTemporaryFileBesideThemAndCommitWhole) {
  Targets set;
  const std::string outside = set.dir.file("elsewhere/notes.txt");
  fs::create_directories(set.dir.file("elsewhere"));
  writeFile(outside, "not the set's");
  {
    StagedFiles files(set.anchor());
    std::vector<std::string> seen;
    for (const auto& name : set.names) {
      const std::string staged = files.stage(set.dir.file(name));
      const auto made = statOf(staged);
      files.write_as(set.dir.file(name), [&](const std::string& hidden) {
        AtomicSave::writeStream(
            hidden,
            [&](std::ostream& out) {
              // What the folder holds while the writer writes.
              for (const auto& entry : folderEntries(set.dir.path())) seen.push_back(entry);
              out << (name == "a_world.particles" ? "" : "new " + name);
            },
            "open failed", "write failed");
      });
      // Written in place: the very file the stage made.
      EXPECT_EQ(statOf(staged).st_ino, made.st_ino) << name;
    }
    for (const auto& entry : seen) EXPECT_NE(entry.rfind(".zvsave-", 0), 0u) << entry;
    files.commit();
  }
  // A file written empty counts as written.
  EXPECT_EQ(set.contents(), (std::vector<std::string>{"new a_local.particles", "", "new study.zvproj"}));
  EXPECT_EQ(set.hidden(), std::vector<std::string>{"elsewhere"});

  // A staged name that something else took meanwhile (a link to another file) is not
  // written in place: the save replaces the link, and the file it leads to stays.
  {
    StagedFiles files(set.anchor());
    const std::string staged = files.stage(set.dir.file(set.names[0]));
    fs::remove(staged);
    fs::create_symlink(outside, staged);
    save(files, set.dir.file(set.names[0]), "newer");
    files.discard();
  }
  EXPECT_EQ(readFile(outside), "not the set's");
  EXPECT_EQ(set.hidden(), std::vector<std::string>{"elsewhere"});
}

namespace {

using zorvane::test::ProcessEnded;
using zorvane::test::StopAt;

}  // namespace

TEST(StagedFilesWrittenInPlace, AProcessEndedAnywhereLeavesTheWholeEarlierOrTheWholeNewSet) {
  // Ended while it writes (two files written, the third half-way): a process that never
  // reached its commit.
  {
    Targets set;
    const pid_t child = ::fork();
    if (child == 0) {
      StagedFiles files(set.anchor());
      save(files, set.dir.file(set.names[0]), "new " + set.names[0]);
      save(files, set.dir.file(set.names[1]), "new " + set.names[1]);
      files.write(set.dir.file(set.names[2]), [&](const std::string& staged) {
        AtomicSave::writeStream(
            staged,
            [&](std::ostream& out) {
              out << "new st" << std::flush;
              ::_exit(0);
            },
            "open failed", "write failed");
      });
      ::_exit(1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(set.contents(), set.expected("old"));
    EXPECT_FALSE(set.hidden().empty());
    zorvane::test::LogCapture log;
    EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
    EXPECT_EQ(set.contents(), set.expected("old"));
    EXPECT_EQ(set.hidden(), std::vector<std::string>{});
  }
  // Ended in its commit: 0 before the commit point, 1..3 before each rename, 4 before the
  // record goes.
  for (size_t point = 0; point <= 4; ++point) {
    SCOPED_TRACE("ended at point " + std::to_string(point));
    Targets set;
    {
      StagedFiles files(set.anchor());
      for (const auto& name : set.names) save(files, set.dir.file(name), "new " + name);
      StopAt stop(point);
      EXPECT_THROW(files.commit(), ProcessEnded);
    }
    zorvane::test::LogCapture log;
    EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
    EXPECT_EQ(set.contents(), set.expected(point == 0 ? "old" : "new"));
    EXPECT_EQ(set.hidden(), std::vector<std::string>{});
  }
}

TEST(StagedFilesWrittenInPlace, AWriteThatFailsOnAFullDiskLeavesTheTargetsAndIsNeverCommitted) {
  // The optimizer writes its particle files again at each split: a later write may fail
  // after an earlier one of the same file ended well.
  for (const bool written_before : {false, true}) {
    SCOPED_TRACE(written_before ? "an earlier write ended well" : "the first write");
    Targets set;
    const std::string target = set.dir.file(set.names[1]);
    StagedFiles files(set.anchor());
    save(files, set.dir.file(set.names[0]), "new " + set.names[0]);
    if (written_before) save(files, target, "new " + set.names[1]);
    const std::string staged = files.stage(target);
    {
      FileSizeLimit full(4096);
      EXPECT_EQ(exceptionText<std::runtime_error>([&] { save(files, target, std::string(16384, 'x')); }),
                "Unable to write file: " + target);
    }
    // What the writer got written before it failed is not kept: the room goes back.
    EXPECT_EQ(statOf(staged).st_size, 0);
    save(files, set.dir.file(set.names[2]), "new " + set.names[2]);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { files.commit(); }),
              "Unable to write file: " + target + " (its new content was not written)");
    EXPECT_EQ(set.contents(), set.expected("old"));
    files.discard();
    EXPECT_EQ(set.contents(), set.expected("old"));
    EXPECT_EQ(set.hidden(), std::vector<std::string>{});
  }
}
