#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <boost/filesystem.hpp>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Support/CommitStops.h"
#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Support/OtherUser.h"
#include "Support/TestSupport.h"
#include "Common/ParallelFor.h"
#include "Durable/AtomicSave.h"
#include "Durable/ProjectLock.h"
#include "Durable/StagedFiles.h"
#include "EndedSaves.h"
#include "ReplacedNames.h"

using zorvane::AtomicSave;
using zorvane::StagedFiles;
using zorvane::test::exceptionText;
using zorvane::test::FileSizeLimit;
using zorvane::test::folderEntries;
using zorvane::test::hiddenEntriesBelow;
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
  //! The hidden names of the last stageAll.
  std::vector<std::string> staged;
  //! Stages every target with "<content> <name>".
  void stageAll(StagedFiles& files, const std::string& content = "new") {
    staged.clear();
    for (const auto& name : names) {
      staged.push_back(files.stage(dir.file(name)));
      writeFile(staged.back(), content + " " + name);
    }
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
  {
    StagedFiles files;
    set.stageAll(files);
    // The hidden name carries the set's own tag, and exists from the stage on.
    const std::string hidden = fs::path(set.staged[0]).filename().string();
    EXPECT_EQ(fs::path(set.staged[0]).parent_path().string(), set.dir.path());
    EXPECT_EQ(hidden.substr(0, 9), ".running.");
    EXPECT_EQ(hidden.substr(hidden.size() - 18), ".a_local.particles");
    EXPECT_EQ(set.staged[0], StagedFiles::staged_name(set.dir.file("a_local.particles"),
                                                      hidden.substr(9, hidden.size() - 9 - 18)));
    // Staging the same target again changes nothing about the set.
    EXPECT_EQ(files.stage(set.dir.file("a_local.particles")), set.staged[0]);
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
      {"the last new file was removed",
       [](ThreeTargets& set, StagedFiles&) { fs::remove(set.staged[2]); }, "its new content was not written"},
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

using zorvane::test::ProcessEnded;
using zorvane::test::StopAt;

//! Every entry of the folder that is no target: what a commit left behind. The lock file
//! of the folder that an ended process leaves is not: its lock went with the process, and
//! the next writer takes the file over.
std::vector<std::string> hiddenEntries(const ThreeTargets& set) {
  std::vector<std::string> hidden;
  for (const auto& name : folderEntries(set.dir.path())) {
    if (std::find(set.names.begin(), set.names.end(), name) == set.names.end() && name.rfind(".zvlock.", 0) != 0) {
      hidden.push_back(name);
    }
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
    EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
    EXPECT_EQ(set.contents(), point == 0 ? old_set : new_set);
    EXPECT_TRUE(hiddenEntries(set).empty()) << hiddenEntries(set).front();
    const std::string said = "Recovered an interrupted save of " + set.dir.file("study.zvproj") +
                             (point == 0 ? ": it was undone, the earlier files are all kept"
                                         : ": its new files are all in place");
    EXPECT_EQ(log.warnings(), std::vector<std::string>{said});
    // Finished once: a second open has nothing to do.
    EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 0);
  }
}

TEST(StagedFiles, RecoveryLeavesASetThatIsStillBeingWritten) {
  ThreeTargets set;
  StagedFiles files;
  set.stageAll(files);
  // Another open of the folder meanwhile (another program, another window) finds the
  // set's record held by its living owner.
  EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 0);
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
  EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
  EXPECT_EQ(set.contents()[0], "old a_local.particles");
  EXPECT_TRUE(hiddenEntries(set).empty());
}

TEST(StagedFiles, HiddenNamesOfLongNamesStayWithinTheLimit) {
  TempDir dir;
  // Legal names of 250 bytes, whose hidden names would take 259.
  const std::string stem(238, 'x');
  const std::string a = dir.file(stem + "a.particles");
  const std::string b = dir.file(stem + "b.particles");
  const std::string tag(24, 'f');
  const std::string hidden_a = fs::path(StagedFiles::staged_name(a, tag)).filename().string();
  EXPECT_LE(hidden_a.size(), 255u);
  EXPECT_EQ(hidden_a.substr(0, 9 + 24 + 1), ".running." + tag + ".");
  EXPECT_EQ(fs::path(hidden_a).extension().string(), ".particles");
  EXPECT_NE(StagedFiles::staged_name(a, tag), StagedFiles::staged_name(b, tag));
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
              files.write_as(target, [](const std::string& hidden) {
                throw std::invalid_argument("Failed to write mesh to " + hidden);
              });
            }),
            "Failed to write mesh to " + target);
}


TEST(StagedFiles, AStagedFileThatWasNeverWrittenIsNotCommitted) {
  ThreeTargets set;
  StagedFiles files;
  files.stage(set.dir.file(set.names[0]));
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { files.commit(); }),
            "Unable to write file: " + set.dir.file(set.names[0]) + " (its new content was not written)");
  EXPECT_EQ(set.contents()[0], "old a_local.particles");
}

namespace {

//! The commit record files in `folder`.
std::vector<std::string> records(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& name : folderEntries(folder)) {
    if (name.rfind(".zvcommit-", 0) == 0) found.push_back(folder + "/" + name);
  }
  return found;
}

}  // namespace

TEST(StagedFiles, AnInterruptedCommitNeverAdoptsAnotherSetsFilesOfTheSameTargets) {
  // Set A ends after its commit point, before its renames. Set B of the same targets
  // finishes A first when it stages into the folder, then stages its own files; a
  // recovery while B lives leaves B's files alone, and B's commit puts them in place.
  ThreeTargets set;
  {
    StagedFiles a;
    set.stageAll(a, "A");
    StopAt stop(1);
    EXPECT_THROW(a.commit(), ProcessEnded);
  }
  zorvane::test::LogCapture log;
  StagedFiles b;
  set.stageAll(b, "B");
  const auto b_staged = set.staged;
  EXPECT_EQ(set.contents(),
            (std::vector<std::string>{"A a_local.particles", "A a_world.particles", "A b_local.particles"}));
  EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 0);
  for (size_t i = 0; i < b_staged.size(); ++i) EXPECT_EQ(readFile(b_staged[i]), "B " + set.names[i]);
  b.commit();
  EXPECT_EQ(set.contents(),
            (std::vector<std::string>{"B a_local.particles", "B a_world.particles", "B b_local.particles"}));
  EXPECT_TRUE(hiddenEntries(set).empty());
}

TEST(StagedFiles, ASecondSetWritingIntoAFolderIsRefusedUntilTheFirstEnds) {
  // Two projects in one folder share its output folder: the second writer is refused at
  // once with who holds it, and writes once the first ended.
  TempDir dir;
  fs::create_directories(dir.file("groomed"));
  const std::string target = dir.file("groomed/c0_DT.nrrd");
  writeFile(target, "old");
  StagedFiles first(dir.file("study.zvproj"));
  first.write(target, [](const std::string& staged) { writeFile(staged, "first"); });
  StagedFiles second(dir.file("study_copy.zvproj"));
  EXPECT_EQ(exceptionText<zorvane::ProjectBusy>([&] { second.stage(target); }),
            "Another run or save of " + dir.file("study.zvproj") + " is writing into " + dir.file("groomed") +
                " (process " + std::to_string(::getpid()) + " on " + zorvane::test::hostName() +
                "); try again when it ends");
  // Refused before anything of its own was written.
  EXPECT_EQ(records(dir.path()).size(), 1u);
  first.commit();
  second.write(target, [](const std::string& staged) { writeFile(staged, "second"); });
  second.commit();
  EXPECT_EQ(readFile(target), "second");
  EXPECT_EQ(folderEntries(dir.file("groomed")), std::vector<std::string>{"c0_DT.nrrd"});
}

TEST(StagedFiles, ARefusalInTheAnchorsFolderNamesTheOtherSetNotItself) {
  // Two projects in one folder with output folders of their own: the first writes its
  // groomed files, the second has its project file staged meanwhile, and then the
  // first stages its project file. The folder already holds the first set's own
  // record, older than the other's: the refusal names the set that holds the folder.
  TempDir dir;
  fs::create_directories(dir.file("groomed_a"));
  StagedFiles first(dir.file("a.zvproj"));
  first.write(dir.file("groomed_a/c0_DT.nrrd"), [](const std::string& staged) { writeFile(staged, "a"); });
  ASSERT_EQ(records(dir.path()).size(), 1u);
  const std::string own_record = records(dir.path())[0];
  fs::last_write_time(own_record, fs::last_write_time(own_record) - 60);
  StagedFiles second(dir.file("b.zvproj"));
  second.write(dir.file("b.zvproj"), [](const std::string& staged) { writeFile(staged, "b"); });
  EXPECT_EQ(exceptionText<zorvane::ProjectBusy>([&] { first.stage(dir.file("a.zvproj")); }),
            "Another run or save of " + dir.file("b.zvproj") + " is writing into " + dir.path() + " (process " +
                std::to_string(::getpid()) + " on " + zorvane::test::hostName() + "); try again when it ends");
  second.commit();
  first.write(dir.file("a.zvproj"), [](const std::string& staged) { writeFile(staged, "a"); });
  first.commit();
  EXPECT_EQ(readFile(dir.file("a.zvproj")), "a");
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}

namespace {

//! Whether `text` holds no control character (a line break, an escape sequence's start).
bool printable(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

TEST(StagedFiles, AForgedRecordActsOnNothingOutsideItsFolderAndSaysSo) {
  // A project folder from elsewhere may hold a record naming files outside it, in every
  // way a path can leave a folder, or files that no save makes. Neither an undo (which
  // removes staged files) nor a completion (which renames them) may touch those.
  struct Case {
    std::string form;
    std::string pair;  // as written in the record, escapes included; "<s>" is the staged prefix
  };
  const std::string tag = "0123456789abcdef00000001";
  const std::vector<Case> cases = {
      {"..", "../outside/<s>victim\t../outside/victim"},
      {"a folder link out", "lnk/<s>victim\tlnk/victim"},
      {"a link and ..", "lnk/../../outside/<s>victim\tlnk/../../outside/victim"},
      {"an escaped slash", "..\\/outside/<s>victim\t..\\/outside/victim"},
      {"an absolute path", "@/outside/<s>victim\t@/outside/victim"},
      {"a second record", "<s>.zvcommit-second\t.zvcommit-second"},
      {"another set's staged file", ".running.fedcba987654321000000001.kept\tkept"},
      {"a name with a line break", "../outside/<s>victim\\n[2024-05-01 10:00:00.000] [error] FAKE LINE\t../outside/victim"},
      {"a name with a terminal escape", "../outside/<s>victim\x1b[2J\t../outside/victim"},
  };
  // Records of this build's format (staged names with the record's tag) and of the
  // earlier one, which is still read.
  for (const int version : {2, 1}) {
  const std::string prefix = version == 2 ? ".running." + tag + "." : ".running.";
  for (const bool committed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.form + (committed ? ", committed" : ", not committed") + ", version " +
                   std::to_string(version));
      TempDir dir;
      fs::create_directories(dir.file("project"));
      fs::create_directories(dir.file("outside"));
      fs::create_symlink("../outside", dir.file("project/lnk"));
      writeFile(dir.file("outside/victim"), "victim");
      writeFile(dir.file("outside/" + prefix + "victim"), "forged");
      writeFile(dir.file("project/kept"), "kept");
      writeFile(dir.file("project/.running.fedcba987654321000000001.kept"), "another set's");
      writeFile(dir.file("project/" + prefix + ".zvcommit-second"),
                "zorvane commit record 2\nanchor p.zvproj\nowner nowhere 1\nstage ../outside/.running.x.victim\t"
                "../outside/victim\ncommit 1\n");
      std::string pair = c.pair;
      for (size_t at; (at = pair.find('@')) != std::string::npos;) pair.replace(at, 1, dir.path());
      for (size_t at; (at = pair.find("<s>")) != std::string::npos;) pair.replace(at, 3, prefix);
      const std::string record = dir.file("project/.zvcommit-" + tag);
      writeFile(record, "zorvane commit record " + std::to_string(version) +
                            "\nanchor p.zvproj\nowner nowhere 1\nstage " + pair + "\n" +
                            (committed ? "commit 1\n" : ""));
      const auto before = folderEntries(dir.file("outside"));
      zorvane::test::LogCapture log;
      const auto recovered = StagedFiles::recover(dir.file("project"));
      EXPECT_EQ(recovered.finished, 0);
      EXPECT_EQ(readFile(dir.file("outside/victim")), "victim");
      EXPECT_EQ(readFile(dir.file("outside/" + prefix + "victim")), "forged");
      EXPECT_EQ(readFile(dir.file("project/.running.fedcba987654321000000001.kept")), "another set's");
      EXPECT_EQ(readFile(dir.file("project/kept")), "kept");
      EXPECT_EQ(folderEntries(dir.file("outside")), before);
      EXPECT_FALSE(fs::exists(dir.file("project/.zvcommit-second")));
      // Left as it is, and named in a warning.
      EXPECT_TRUE(fs::exists(record));
      ASSERT_EQ(log.warnings().size(), 1u);
      EXPECT_EQ(log.warnings()[0].rfind("The commit record " + record + " was left alone, nothing was changed: ", 0),
                0u)
          << log.warnings()[0];
      // Shown as one line a reader can trust: a name never brings a line or an escape
      // of its own into the log.
      EXPECT_TRUE(printable(log.warnings()[0])) << log.warnings()[0];
    }
  }
  }
}

TEST(StagedFiles, ARecordOfAnEarlierBuildStillRecovers) {
  // Version 1 records list staged names without a tag.
  ThreeTargets set;
  writeFile(set.dir.file(".running.a_local.particles"), "new a_local.particles");
  writeFile(set.dir.file(".zvcommit-0000000000000001ffffffff"),
            "zorvane commit record 1\nanchor p.zvproj\nowner nowhere 1\nstage .running.a_local.particles\t"
            "a_local.particles\ncommit 1\n");
  zorvane::test::LogCapture log;
  EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
  EXPECT_EQ(set.contents()[0], "new a_local.particles");
  EXPECT_TRUE(hiddenEntries(set).empty());
}

TEST(StagedFiles, ARecoveryThatCannotFinishSaysSoAndKeepsItsRecord) {
  // A folder now stands where a target was: its rename fails, and the set stays a mix.
  ThreeTargets set;
  {
    StagedFiles files(set.dir.file("study.zvproj"));
    set.stageAll(files);
    StopAt stop(2);
    EXPECT_THROW(files.commit(), ProcessEnded);
  }
  fs::remove(set.dir.file(set.names[2]));
  fs::create_directories(set.dir.file(set.names[2] + "/inside"));
  zorvane::test::LogCapture log;
  const auto recovered = StagedFiles::recover(set.dir.path());
  EXPECT_EQ(recovered.finished, 0);
  const std::string said = "An interrupted save of " + set.dir.file("study.zvproj") +
                           " could not be completed: " + set.dir.file(set.names[2]) + ": ";
  EXPECT_EQ(recovered.incomplete.rfind(said, 0), 0u) << recovered.incomplete;
  EXPECT_EQ(log.warnings(), std::vector<std::string>{recovered.incomplete});
  EXPECT_EQ(records(set.dir.path()).size(), 1u);
  // A new set there refuses to start over the mix.
  StagedFiles next(set.dir.file("study.zvproj"));
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { next.stage(set.dir.file(set.names[0])); }),
            "Unable to write file: " + set.dir.file(set.names[0]) + " (" + recovered.incomplete + ")");
  // Once the folder is gone, the next open completes it.
  fs::remove_all(set.dir.file(set.names[2]));
  EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
  EXPECT_EQ(set.contents()[2], "new b_local.particles");
}

TEST(StagedFiles, ARecordOnAReadOnlyFileSystemIsReadAndReportedUnfinished) {
  zorvane::test::TinyFilesystem disk(256);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a file system is not allowed here";
  for (const std::string name : {"a.particles", "b.particles"}) writeFile(disk.file(name), "old " + name);
  {
    StagedFiles files(disk.file("study.zvproj"));
    for (const std::string name : {"a.particles", "b.particles"}) writeFile(files.stage(disk.file(name)), "new " + name);
    StopAt stop(2);
    EXPECT_THROW(files.commit(), ProcessEnded);
  }
  ASSERT_TRUE(disk.set_read_only(true));
  zorvane::test::LogCapture log;
  const auto recovered = StagedFiles::recover(disk.path());
  EXPECT_EQ(recovered.incomplete, "An interrupted save of " + disk.file("study.zvproj") + " could not be completed: " +
                                      disk.file("b.particles") + ": Read-only file system");
  EXPECT_EQ(readFile(disk.file("b.particles")), "old b.particles");
  ASSERT_TRUE(disk.set_read_only(false));
  EXPECT_EQ(StagedFiles::recover(disk.path()).finished, 1);
  EXPECT_EQ(readFile(disk.file("b.particles")), "new b.particles");
}

TEST(StagedFiles, ANameTheFolderCannotTakeIsRefusedBeforeAnythingIsWritten) {
  ThreeTargets set;
  const auto before = folderEntries(set.dir.path());
  StagedFiles files(set.dir.file("study.zvproj"));
  writeFile(files.stage(set.dir.file(set.names[0])), "new");
  const std::string too_long = set.dir.file(std::string(256, 'n'));
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { files.stage(too_long); }),
            "Unable to write file: " + too_long + " (File name too long)");
  files.discard();
  EXPECT_EQ(folderEntries(set.dir.path()), before);
}

TEST(StagedFiles, ACommitStopsRenamingAtTheFirstRenameThatFails) {
  // The checks pass; then a folder takes the second target's place before its rename.
  ThreeTargets set;
  {
    StagedFiles files(set.dir.file("study.zvproj"));
    set.stageAll(files);
    StagedFiles::set_stop_hook([&](size_t at) {
      if (at == 2) {
        fs::remove(set.dir.file(set.names[1]));
        fs::create_directories(set.dir.file(set.names[1] + "/inside"));
      }
    });
    const std::string text = exceptionText<std::runtime_error>([&] { files.commit(); });
    StagedFiles::set_stop_hook(nullptr);
    EXPECT_EQ(text.rfind("Unable to write file: " + set.dir.file(set.names[1]) + " (", 0), 0u) << text;
  }
  EXPECT_EQ(set.contents()[0], "new a_local.particles");
  // Not renamed after the failure: the next open completes the set.
  EXPECT_EQ(set.contents()[2], "old b_local.particles");
  fs::remove_all(set.dir.file(set.names[1]));
  zorvane::test::LogCapture log;
  EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
  EXPECT_EQ(set.contents(),
            (std::vector<std::string>{"new a_local.particles", "new a_world.particles", "new b_local.particles"}));
}

TEST(StagedFiles, ARecordLeftUnderItsNameInTheMakingIsReadLikeTheOthers) {
  // After a folder flush that did not last, a committed record may be found under the
  // name it had while its head was written.
  ThreeTargets set;
  {
    StagedFiles files(set.dir.file("study.zvproj"));
    set.stageAll(files);
    StopAt stop(1);
    EXPECT_THROW(files.commit(), ProcessEnded);
  }
  const auto found = records(set.dir.path());
  ASSERT_EQ(found.size(), 1u);
  fs::rename(found[0], found[0] + ".making");
  zorvane::test::LogCapture log;
  EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
  EXPECT_EQ(set.contents(),
            (std::vector<std::string>{"new a_local.particles", "new a_world.particles", "new b_local.particles"}));
  EXPECT_TRUE(hiddenEntries(set).empty());
}

TEST(StagedFiles, ACommitRemovesTheTemporaryFilesThatKilledWritersLeftBesideStagedNames) {
  ThreeTargets set;
  const std::string leftover = set.dir.file(zorvane::test::leftoverOfAnEndedSave(set.dir.file(".running.0123.e0_DT.nrrd")));
  zorvane::AtomicSave going(set.dir.file(".running.0123.e1_DT.nrrd"));
  const std::string living = going.temporaryPath();
  ASSERT_NE(leftover, set.dir.file(""));
  writeFile(living, "being written");
  StagedFiles files;
  set.stageAll(files);
  files.commit();
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(living));
}

namespace {

//! A project saved into projB beside projA, whose landmark and constraint files it still
//! names in projA (a Save As into a sibling folder); each file holds "<content> <label>".
struct SiblingFolders {
  TempDir dir;
  //! (file, label), the project file last, as every save stages it.
  std::vector<std::pair<std::string, std::string>> files{{dir.file("projB/../projA/a_landmarks.particles"), "landmarks"},
                                                         {dir.file("projA/meshes/a_constraints.json"), "constraints"},
                                                         {dir.file("projB/study.zvproj"), "project"}};
  SiblingFolders() {
    fs::create_directories(dir.file("projA/meshes"));
    fs::create_directories(dir.file("projB"));
    for (const auto& [file, label] : files) writeFile(file, "old " + label);
  }
  std::string project() const { return files.back().first; }
  void stage_all(StagedFiles& set, const std::string& content) const {
    for (const auto& [file, label] : files) {
      set.write(file, [&](const std::string& staged) { writeFile(staged, content + " " + label); });
    }
  }
  std::vector<std::string> contents() const {
    std::vector<std::string> texts;
    for (const auto& entry : files) texts.push_back(readFile(entry.first));
    return texts;
  }
  std::vector<std::string> expected(const std::string& content) const {
    std::vector<std::string> texts;
    for (const auto& entry : files) texts.push_back(content + " " + entry.second);
    return texts;
  }
  std::vector<std::string> folders() const {
    return {dir.file("projB"), dir.file("projA"), dir.file("projA/meshes")};
  }
};

}  // namespace

TEST(StagedFiles, ASetWritingIntoSeveralFoldersIsOneCommitAtEveryPoint) {
  // One save writes the project file in projB, the landmark file in projA and a
  // constraint file in projA/meshes. Ended at every point of its commit, the next open
  // finds all three old or all three new, whichever folder it recovers first.
  size_t points = 0;
  for (size_t point = 0; point < 20; ++point) {
    bool ended = false;
    for (const bool project_first : {true, false}) {
      SCOPED_TRACE("ended at point " + std::to_string(point) + (project_first ? ", project folder first" : ", sibling first"));
      SiblingFolders set;
      {
        StagedFiles files(set.project());
        set.stage_all(files, "new");
        StopAt stop(point);
        try {
          files.commit();
        } catch (const ProcessEnded&) {
          ended = true;
        }
      }
      if (!ended) break;
      zorvane::test::LogCapture log;
      auto folders = set.folders();
      if (!project_first) std::reverse(folders.begin(), folders.end());
      for (const auto& folder : folders) {
        const auto recovered = StagedFiles::recover(folder);
        EXPECT_EQ(recovered.incomplete, "");
        EXPECT_EQ(recovered.going, "");
      }
      EXPECT_EQ(set.contents(), set.expected(point == 0 ? "old" : "new"));
      for (const auto& folder : set.folders()) EXPECT_EQ(hiddenEntriesBelow(folder), std::vector<std::string>{}) << folder;
      for (const auto& folder : set.folders()) EXPECT_EQ(StagedFiles::recover(folder).finished, 0) << folder;
    }
    if (!ended) break;
    points = point + 1;
  }
  // Before the commit point; before each of the three renames; after the last; after
  // each of the two records of the other folders is removed.
  EXPECT_EQ(points, 7u);
  // Committed whole: the new files in every folder, nothing else left.
  SiblingFolders set;
  StagedFiles files(set.project());
  set.stage_all(files, "new");
  files.commit();
  EXPECT_EQ(set.contents(), set.expected("new"));
  for (const auto& folder : set.folders()) EXPECT_EQ(hiddenEntriesBelow(folder), std::vector<std::string>{}) << folder;
}

TEST(StagedFiles, TheFirstStageIntoAFolderFinishesWhatEndedProcessesLeftThere) {
  // A script's optimizer ended after its commit point, its record in the particle folder.
  // A run of the project then writes the same file: its own commit is the last word.
  TempDir dir;
  fs::create_directories(dir.file("particles"));
  const std::string particles = dir.file("particles/a_local.particles");
  writeFile(particles, "old");
  {
    StagedFiles script;
    script.write(particles, [](const std::string& staged) { writeFile(staged, "script"); });
    StopAt stop(1);
    EXPECT_THROW(script.commit(), ProcessEnded);
  }
  zorvane::test::LogCapture log;
  {
    StagedFiles run(dir.file("study.zvproj"));
    run.write(particles, [](const std::string& staged) { writeFile(staged, "run"); });
    run.write(dir.file("study.zvproj"), [](const std::string& staged) { writeFile(staged, "project"); });
    run.commit();
  }
  EXPECT_EQ(readFile(particles), "run");
  EXPECT_EQ(StagedFiles::recover(dir.file("particles")).finished, 0);
  EXPECT_EQ(readFile(particles), "run");
  EXPECT_EQ(hiddenEntriesBelow(dir.file("particles")), std::vector<std::string>{});
}

TEST(StagedFiles, AForgedRecordOfSeveralFoldersActsOnNothingOutsideItsFolder) {
  // Records of a set over several folders name each other: the record of each other
  // folder names the set's own record (its folder and tag), which lists them. A received
  // folder may hold such records naming anything; none may act outside its own folder.
  // "<p>" is the tag of a record in project/, "<q>" of one elsewhere.
  const std::string p = "0123456789abcdef00000001", q = "fedcba987654321000000002";
  struct Record {
    std::string file;  // relative to the test folder
    std::string text;  // after the header line
  };
  struct Case {
    std::string form;
    std::vector<Record> records;
  };
  const std::string header = "zorvane commit record 3\nanchor p.zvproj\nowner nowhere 1\n";
  const std::string own_pair = "stage .running.<p>.kept\tkept\n";
  const std::vector<Case> cases = {
      {"another folder's record whose own record is gone, naming files outside",
       {{"project/.zvcommit-<p>", "primary <q>\t../nowhere\nstage ../outside/.running.<p>.victim\t../outside/victim\n"}}},
      {"another folder's record naming a record outside that does not list it",
       {{"project/.zvcommit-<p>", "primary <q>\t../outside\n" + own_pair},
        {"outside/.zvcommit-<q>", "stage .running.<q>.victim\tvictim\ncommit 1\n"}}},
      {"a record listing a record outside that is another set's",
       {{"project/.zvcommit-<p>", "secondary <q>\t../outside\n" + own_pair + "commit 1\n"},
        {"outside/.zvcommit-<q>", "primary 0000000000000000ffffffff\t../elsewhere\nstage .running.<q>.victim\tvictim\n"}}},
      {"a record listing a record through a folder link that is another set's",
       {{"project/.zvcommit-<p>", "secondary <q>\tlnk\n" + own_pair + "commit 1\n"},
        {"outside/.zvcommit-<q>", "primary <p>\t../elsewhere\nstage .running.<q>.victim\tvictim\n"}}},
      {"a record naming itself as its set's own",
       {{"project/.zvcommit-<p>", "primary <p>\t.\n" + own_pair}}},
      {"a tag that is a path", {{"project/.zvcommit-<p>", "primary ../outside/x\t.\n" + own_pair}}},
      {"a folder with an escaped line break", {{"project/.zvcommit-<p>", "secondary <q>\tsub\\n[error] FAKE LINE\n" + own_pair + "commit 1\n"}}},
      {"a listed record that is a named pipe",
       {{"project/.zvcommit-<p>", "secondary <q>\tsub\n" + own_pair + "commit 1\n"}, {"project/sub/.zvcommit-<q>", "<fifo>"}}},
      {"a named pipe as the set's own record",
       {{"project/sub/.zvcommit-<q>", "primary <p>\t..\nstage .running.<q>.kept\tkept\n"}, {"project/.zvcommit-<p>", "<fifo>"}}},
  };
  auto tags = [&](std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"<p>", p}, {"<q>", q}}) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    TempDir dir;
    for (const std::string folder : {"project/sub", "outside", "elsewhere"}) fs::create_directories(dir.file(folder));
    fs::create_symlink("../outside", dir.file("project/lnk"));
    writeFile(dir.file("outside/victim"), "victim");
    writeFile(dir.file("outside/.running." + q + ".victim"), "forged");
    writeFile(dir.file("outside/.running." + p + ".victim"), "forged");
    writeFile(dir.file("project/kept"), "kept");
    writeFile(dir.file("project/sub/kept"), "kept");
    for (const auto& record : c.records) {
      const std::string file = dir.file(tags(record.file));
      if (record.text == "<fifo>") {
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
      } else {
        writeFile(file, header + tags(record.text));
      }
    }
    const auto outside = folderEntries(dir.file("outside"));
    zorvane::test::LogCapture log;
    // The open of a project in the received folder recovers the folders it names there.
    for (const std::string folder : {"project", "project/sub"}) StagedFiles::recover(dir.file(folder));
    EXPECT_EQ(readFile(dir.file("outside/victim")), "victim");
    EXPECT_EQ(readFile(dir.file("outside/.running." + q + ".victim")), "forged");
    EXPECT_EQ(readFile(dir.file("outside/.running." + p + ".victim")), "forged");
    EXPECT_EQ(folderEntries(dir.file("outside")), outside);
    EXPECT_EQ(readFile(dir.file("project/kept")), "kept");
    EXPECT_EQ(readFile(dir.file("project/sub/kept")), "kept");
    for (const auto& warning : log.warnings()) EXPECT_TRUE(printable(warning)) << warning;
  }
}

TEST(StagedFiles, NamesARecordGivesAreShownWithoutControlCharacters) {
  // A record that recovers, whose anchor holds an escaped line break and whose owner's
  // host a terminal escape: the message stays one line of the recovery's own.
  ThreeTargets set;
  writeFile(set.dir.file(".running.0123456789abcdef00000001.a_local.particles"), "new a_local.particles");
  writeFile(set.dir.file(".zvcommit-0123456789abcdef00000001"),
            "zorvane commit record 2\nanchor p\\n[2024-05-01 10:00:00.000] [error] FAKE LINE\nowner no\x1b[2Jwhere 1\n"
            "stage .running.0123456789abcdef00000001.a_local.particles\ta_local.particles\ncommit 1\n");
  zorvane::test::LogCapture log;
  EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_EQ(log.warnings()[0], "Recovered an interrupted save of " + set.dir.file("p") +
                                   "\\n[2024-05-01 10:00:00.000] [error] FAKE LINE: its new files are all in place");
  EXPECT_EQ(set.contents()[0], "new a_local.particles");
}

// Writers save the staged names through AtomicSave, which writes them in place: no
// temporary file beside them, and still one commit, whole old or whole new, whether the
// process ends during the writes or in the commit, and whether a write fails half-way.
namespace {

//! Saves `content` as a writer does (through AtomicSave) under the staged name of `target`.
void saveStaged(StagedFiles& files, const std::string& target, const std::string& content) {
  files.write(target, [&](const std::string& staged) {
    AtomicSave::writeStream(
        staged, [&](std::ostream& out) { out << content; }, "Unable to open " + staged,
        "Unable to write file: " + staged);
  });
}

//! "<content> <name>" of every target of `set`.
std::vector<std::string> texts(const ThreeTargets& set, const std::string& content) {
  std::vector<std::string> all;
  for (const auto& name : set.names) all.push_back(content + " " + name);
  return all;
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

}  // namespace

TEST(StagedFilesWrittenInPlace, HaveNoTemporaryFileBesideThemAndCommitWhole) {
  ThreeTargets set;
  TempDir elsewhere;
  const std::string outside = elsewhere.file("notes.txt");
  writeFile(outside, "not the set's");
  {
    StagedFiles files(set.dir.file("study.zvproj"));
    std::vector<std::string> seen;
    for (size_t i = 0; i < set.names.size(); ++i) {
      const std::string target = set.dir.file(set.names[i]);
      const std::string staged = files.stage(target);
      const auto made = statOf(staged);
      files.write_as(target, [&](const std::string& hidden) {
        AtomicSave::writeStream(
            hidden,
            [&](std::ostream& out) {
              // What the folder holds while the writer writes.
              for (const auto& entry : folderEntries(set.dir.path())) seen.push_back(entry);
              out << (i == 1 ? "" : "new " + set.names[i]);
            },
            "open failed", "write failed");
      });
      // Written in place: the very file the stage made.
      EXPECT_EQ(statOf(staged).st_ino, made.st_ino) << target;
    }
    for (const auto& entry : seen) EXPECT_NE(entry.rfind(".zvsave-", 0), 0u) << entry;
    files.commit();
  }
  // A file written empty counts as written.
  EXPECT_EQ(set.contents(), (std::vector<std::string>{"new a_local.particles", "", "new b_local.particles"}));
  EXPECT_EQ(hiddenEntries(set), std::vector<std::string>{});

  // A staged name that something else took meanwhile (a link to another file) is not
  // written at all: the save is refused, saying what to do, and the file it leads to stays.
  {
    StagedFiles files(set.dir.file("study.zvproj"));
    const std::string target = set.dir.file(set.names[0]);
    const std::string staged = files.stage(target);
    fs::remove(staged);
    fs::create_symlink(outside, staged);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { saveStaged(files, target, "newer"); }),
              "Unable to open " + target +
                  " (another process put a file of its own at the name its save made; make sure that nobody else "
                  "writes into " + set.dir.path() + " and write it again)");
    fs::remove(staged);
    files.discard();
  }
  EXPECT_EQ(readFile(outside), "not the set's");
  EXPECT_EQ(hiddenEntries(set), std::vector<std::string>{});
}

TEST(StagedFilesWrittenInPlace, AnotherWriterOfTheFolderCannotLeadAWriteElsewhere) {
  // In a folder that the group may write, another member renames links of theirs over the
  // set's hidden names (and over a writer's private folder) after the save checked the
  // staged file and before its writer writes. The files the links lead to stay as they
  // are: a writer that opens its file by name writes in a private folder that no link
  // reaches, and the set commits its content; one that writes through the descriptor
  // writes the checked file, which the link took the place of, and the commit refuses.
  for (const bool by_name : {true, false}) {
    SCOPED_TRACE(by_name ? "written by name" : "written through the descriptor");
    ThreeTargets set;
    TempDir elsewhere;
    const std::string outside = elsewhere.file("precious.txt");
    writeFile(outside, "not the set's");
    const std::string target = set.dir.file(set.names[0]);
    StagedFiles files(set.dir.file("study.zvproj"));
    const std::string staged = files.stage(target);
    files.write_as(target, [&](const std::string& hidden) {
      AtomicSave save(hidden);
      const std::string name = by_name ? save.temporaryPath() : "";
      EXPECT_GT(zorvane::test::replaceHiddenNamesWithLinks(set.dir.path(), outside), 0);
      if (by_name) {
        writeFile(name, "new");
      } else {
        EXPECT_EQ(::write(save.descriptor(), "new", 3), 3);
      }
      save.commit();
    });
    if (by_name) {
      files.commit();
      EXPECT_EQ(readFile(target), "new");
    } else {
      EXPECT_EQ(exceptionText<std::runtime_error>([&] { files.commit(); }),
                "Unable to write file: " + target + " (another process put a file of its own at its staged name " +
                    staged + "; make sure that nobody else writes into " + set.dir.path() + " and save again)");
      EXPECT_EQ(set.contents(), texts(set, "old"));
      files.discard();
    }
    EXPECT_EQ(readFile(outside), "not the set's");
    EXPECT_EQ(folderEntries(elsewhere.path()), std::vector<std::string>{"precious.txt"});
  }
}

TEST(StagedFilesWrittenInPlace, AFileRenamedOverAStagedNameAfterItsWriteIsNeverCommitted) {
  // Another writer of the folder renames a regular file of its own over a staged name once
  // the set's writer is done with it: the commit takes only the file the set wrote.
  const std::vector<std::pair<std::string, std::function<void(StagedFiles&, const std::string&)>>> writers = {
      {"written in place", [](StagedFiles& files, const std::string& target) { saveStaged(files, target, "new"); }},
      {"written by name",
       [](StagedFiles& files, const std::string& target) {
         files.write(target, [](const std::string& staged) { writeFile(staged, "new"); });
       }},
      {"written by a writer that opens its file by name",
       [](StagedFiles& files, const std::string& target) {
         files.write(target, [](const std::string& staged) {
           AtomicSave save(staged);
           writeFile(save.temporaryPath(), "new");
           save.commit();
         });
       }},
  };
  for (const auto& [label, write] : writers) {
    SCOPED_TRACE(label);
    ThreeTargets set;
    const std::string target = set.dir.file(set.names[1]);
    StagedFiles files(set.dir.file("study.zvproj"));
    saveStaged(files, set.dir.file(set.names[0]), "new");
    write(files, target);
    const std::string staged = files.stage(target);
    writeFile(set.dir.file("forged"), "forged");
    fs::rename(set.dir.file("forged"), staged);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { files.commit(); }),
              "Unable to write file: " + target + " (another process put a file of its own at its staged name " +
                  staged + "; make sure that nobody else writes into " + set.dir.path() + " and save again)");
    EXPECT_EQ(set.contents(), texts(set, "old"));
    files.discard();
    EXPECT_EQ(hiddenEntries(set), std::vector<std::string>{});
  }
}

TEST(StagedFilesWrittenInPlace, ManyThreadsWriteOneSet) {
  // As the optimizer writes its particle files: staged in order, written in parallel.
  TempDir dir;
  std::vector<std::string> targets;
  for (int i = 0; i < 64; ++i) {
    targets.push_back(dir.file("s" + std::to_string(i) + "_local.particles"));
    writeFile(targets.back(), "old");
  }
  {
    StagedFiles files(dir.file("study.zvproj"));
    for (const auto& target : targets) files.stage(target);
    zorvane::rethrowFirstFailure(zorvane::parallelForEachIndex(targets.size(), [&](size_t i) {
      files.write_as(targets[i], [&](const std::string& staged) {
        AtomicSave::writeStream(
            staged, [&](std::ostream& out) { out << "new " << i; }, "open failed", "write failed");
      });
    }));
    files.commit();
  }
  for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(readFile(targets[i]), "new " + std::to_string(i));
  EXPECT_EQ(folderEntries(dir.path()).size(), targets.size());
}

TEST(StagedFilesWrittenInPlace, AProcessEndedAnywhereLeavesTheWholeEarlierOrTheWholeNewSet) {
  // Ended while it writes (two files written, the third half-way): a process that never
  // reached its commit.
  {
    ThreeTargets set;
    const pid_t child = ::fork();
    if (child == 0) {
      StagedFiles files(set.dir.file("study.zvproj"));
      saveStaged(files, set.dir.file(set.names[0]), "new " + set.names[0]);
      saveStaged(files, set.dir.file(set.names[1]), "new " + set.names[1]);
      files.write(set.dir.file(set.names[2]), [&](const std::string& staged) {
        AtomicSave::writeStream(
            staged,
            [&](std::ostream& out) {
              out << "new b_" << std::flush;
              ::_exit(0);
            },
            "open failed", "write failed");
      });
      ::_exit(1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(set.contents(), texts(set, "old"));
    EXPECT_FALSE(hiddenEntries(set).empty());
    zorvane::test::LogCapture log;
    EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
    EXPECT_EQ(set.contents(), texts(set, "old"));
    EXPECT_EQ(hiddenEntries(set), std::vector<std::string>{});
  }
  // Ended in its commit: 0 before the commit point, 1..3 before each rename, 4 before the
  // record goes.
  for (size_t point = 0; point <= 4; ++point) {
    SCOPED_TRACE("ended at point " + std::to_string(point));
    ThreeTargets set;
    {
      StagedFiles files(set.dir.file("study.zvproj"));
      for (const auto& name : set.names) saveStaged(files, set.dir.file(name), "new " + name);
      StopAt stop(point);
      EXPECT_THROW(files.commit(), ProcessEnded);
    }
    zorvane::test::LogCapture log;
    EXPECT_EQ(StagedFiles::recover(set.dir.path()).finished, 1);
    EXPECT_EQ(set.contents(), texts(set, point == 0 ? "old" : "new"));
    EXPECT_EQ(hiddenEntries(set), std::vector<std::string>{});
  }
}

TEST(StagedFilesWrittenInPlace, AWriteThatFailsOnAFullDiskLeavesTheTargetsAndIsNeverCommitted) {
  // The optimizer writes its particle files again at each split: a later write may fail
  // after an earlier one of the same file ended well.
  for (const bool written_before : {false, true}) {
    SCOPED_TRACE(written_before ? "an earlier write ended well" : "the first write");
    ThreeTargets set;
    const std::string target = set.dir.file(set.names[1]);
    StagedFiles files(set.dir.file("study.zvproj"));
    saveStaged(files, set.dir.file(set.names[0]), "new " + set.names[0]);
    if (written_before) saveStaged(files, target, "new " + set.names[1]);
    const std::string staged = files.stage(target);
    {
      FileSizeLimit full(4096);
      // With its reason, which the set's user needs.
      EXPECT_EQ(exceptionText<std::runtime_error>([&] { saveStaged(files, target, std::string(16384, 'x')); }),
                "Unable to write file: " + target + " (File too large)");
    }
    // What the writer got written before it failed is not kept: the room goes back.
    EXPECT_EQ(statOf(staged).st_size, 0);
    saveStaged(files, set.dir.file(set.names[2]), "new " + set.names[2]);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { files.commit(); }),
              "Unable to write file: " + target + " (its new content was not written)");
    EXPECT_EQ(set.contents(), texts(set, "old"));
    files.discard();
    EXPECT_EQ(set.contents(), texts(set, "old"));
    EXPECT_EQ(hiddenEntries(set), std::vector<std::string>{});
  }
}

TEST(StagedFilesWrittenInPlace, AUmaskThatLeavesTheOwnerNoWriteRightMakesFilesAsCpDoes) {
  // Under umask 0277 a new file is made 0400, and `cp` still writes it through the
  // descriptor that made it. So do the set's writers, whether they write through the
  // descriptor or open the file by name, and so does a plain save: each file ends 0400.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (root may write any file)";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::vector<std::string> names{"a_local.particles", "a_DT.nrrd", "plain.txt", "plain.vtk"};
  const std::string said = zorvane::test::asNobody([&] {
    ::umask(0277);
    StagedFiles files(dir.file("study.zvproj"));
    saveStaged(files, dir.file(names[0]), "new 0");
    files.write(dir.file(names[1]), [](const std::string& staged) {
      AtomicSave save(staged);
      writeFile(save.temporaryPath(), "new 1");
      save.commit();
    });
    files.commit();
    AtomicSave::writeStream(
        dir.file(names[2]), [](std::ostream& out) { out << "new 2"; }, "open failed", "write failed");
    AtomicSave save(dir.file(names[3]));
    writeFile(save.temporaryPath(), "new 3");
    save.commit();
    return std::string("saved");
  });
  EXPECT_EQ(said, "saved");
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(readFile(dir.file(names[i])), "new " + std::to_string(i));
    EXPECT_EQ(statOf(dir.file(names[i])).st_mode & 07777, 0400u);
  }
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}
