// The recovery of sets left by ended processes where it cannot see the whole set: a
// folder of the set that is away, a folder whose records cannot be listed, a record
// listed twice, and a record that its writer is still making.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Durable/StagedFiles.h"
#include "Support/CommitStops.h"
#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Support/OtherUser.h"
#include "Support/TestSupport.h"

using zorvane::StagedFiles;
using zorvane::test::asNobody;
using zorvane::test::exceptionText;
using zorvane::test::folderEntries;
using zorvane::test::hiddenEntriesBelow;
using zorvane::test::ProcessEnded;
using zorvane::test::readFile;
using zorvane::test::StopAt;
using zorvane::test::TempDir;
using zorvane::test::writeFile;

namespace fs = boost::filesystem;

namespace {

//! proj/study.zvproj whose set also writes two files into "../out" beside it, as a run
//! with an output folder "../out" does; "out" is a folder, or a link to "disk/out". Each
//! file holds "<content> <label>".
struct OutputBeside {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files{{dir.file("proj/../out/a.particles"), "a"},
                                                         {dir.file("out/b.particles"), "b"},
                                                         {dir.file("proj/study.zvproj"), "project"}};
  explicit OutputBeside(bool linked) {
    fs::create_directories(dir.file("proj"));
    if (linked) {
      fs::create_directories(dir.file("disk/out"));
      fs::create_directory_symlink("disk/out", dir.file("out"));
    } else {
      fs::create_directories(dir.file("out"));
    }
    for (const auto& [file, label] : files) writeFile(file, "old " + label);
  }
  std::string project() const { return files.back().first; }
  //! Stages the new set and ends the process at `point` of its commit; false when the
  //! commit has no such point (it completed).
  bool end_commit_at(size_t point) const {
    StagedFiles set(project());
    for (const auto& [file, label] : files) {
      set.write(file, [&](const std::string& staged) { writeFile(staged, "new " + label); });
    }
    StopAt stop(point);
    try {
      set.commit();
    } catch (const ProcessEnded&) {
      return true;
    }
    return false;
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
};

}  // namespace

TEST(SetRecovery, AFolderOfTheSetThatIsAwayIsWaitedForAndTheSetIsNeverMixed) {
  // A set ended at every point of its commit; at the next open one of its folders is
  // away (not mounted, moved, a link whose target is away), and back at the one after.
  // While it is away, an open of the other folder finishes nothing of a committed set
  // and says which folder to put back; once it is back, the set is whole.
  struct Away {
    std::string form;
    bool linked;
    std::string moved;   // what goes away, renamed to `moved` + ".away" ("" for "out" to another folder)
    std::string opened;  // the folder recovered while it is away
    std::string named;   // the folder the refusal names
  };
  const std::vector<Away> forms = {
      {"the output folder is not mounted", false, "", "proj", "out"},
      {"the output folder was moved", false, "out", "proj", "out"},
      {"the output folder is a link whose target is away", true, "disk", "proj", "disk/out"},
      {"the project's folder was moved, the output folder is opened", false, "proj", "out", "proj"},
  };
  for (const auto& form : forms) {
    size_t points = 0;
    for (size_t point = 0;; ++point) {
      SCOPED_TRACE(form.form + ", ended at point " + std::to_string(point));
      OutputBeside set(form.linked);
      if (!set.end_commit_at(point)) break;
      points = point + 1;
      const auto left = set.contents();
      TempDir shelf;
      const std::string from = form.moved.empty() ? set.dir.file("out") : set.dir.file(form.moved);
      const std::string to = form.moved.empty() ? shelf.file("out") : from + ".away";
      fs::rename(from, to);

      zorvane::test::LogCapture log;
      const auto away = StagedFiles::recover(set.dir.file(form.opened));
      EXPECT_EQ(away.going, "");
      // A set that was not committed is undone all the same, wherever its parts are; the
      // record of the output folder cannot tell whether its set was. After point 5 the
      // output folder's part is finished, its record removed, and the set's record says
      // so: nothing is left to wait for.
      const bool refused = form.opened == "proj" ? point > 0 && point < 5 : point < 5;
      if (!refused) {
        EXPECT_EQ(away.incomplete, "");
      } else {
        EXPECT_EQ(away.incomplete.substr(0, away.incomplete.rfind(".zvgone-")),
                  "An interrupted save of " + set.project() + " could not be completed: " + set.dir.file(form.named) +
                      " is not there: mount it or put it back, then open the project again; if it is gone for good, "
                      "make an empty folder of that name holding an empty file ");
        // A writer there is refused the same way.
        StagedFiles writer(set.dir.file(form.opened + "/other.zvproj"));
        const std::string target = set.dir.file(form.opened + "/other.particles");
        EXPECT_EQ(exceptionText<std::runtime_error>([&] { writer.stage(target); }),
                  "Unable to write file: " + target + " (" + away.incomplete + ")");
      }
      fs::rename(to, from);
      EXPECT_EQ(set.contents(), left);

      // Back: the next open finishes it, beginning with either folder, and names the set's
      // project file.
      for (const std::string folder : {"out", "proj"}) {
        const auto back = StagedFiles::recover(set.dir.file(folder));
        EXPECT_EQ(back.incomplete, "") << folder;
        EXPECT_EQ(back.going, "") << folder;
      }
      EXPECT_EQ(set.contents(), set.expected(point == 0 ? "old" : "new"));
      EXPECT_EQ(hiddenEntriesBelow(set.dir.path()), std::vector<std::string>{});
      for (const auto& warning : log.warnings()) {
        EXPECT_EQ(warning.rfind("Recovered an interrupted save of " + set.project() + ": ", 0) == 0,
                  warning.find(" is not there") == std::string::npos)
            << warning;
      }
    }
    // Before the commit point; before each of the three renames; after the last; after the
    // record of the output folder is removed.
    EXPECT_EQ(points, 6u) << form.form;
  }
}

TEST(SetRecovery, ARecordListingOneFolderTwiceIsFinishedOnce) {
  // A damaged or forged set's record names the record of the output folder twice: it is
  // opened once, and the set completes (else the recovery's own lock on the first
  // opening reads as a living owner on the second).
  const std::vector<std::pair<std::string, std::string>> forms = {{"the same line twice", "../out"},
                                                                  {"the same folder by another name", "../proj/../out"}};
  for (const auto& [form, again] : forms) {
    SCOPED_TRACE(form);
    OutputBeside set(false);
    ASSERT_TRUE(set.end_commit_at(1));
    std::string record;
    for (const auto& name : folderEntries(set.dir.file("proj"))) {
      if (name.rfind(".zvcommit-", 0) == 0) record = set.dir.file("proj/" + name);
    }
    ASSERT_FALSE(record.empty());
    std::string text = readFile(record);
    const size_t line = text.find("\nsecondary ");
    ASSERT_NE(line, std::string::npos) << text;
    const size_t tab = text.find('\t', line);
    const std::string tag = text.substr(line + 11, tab - line - 11);
    ASSERT_EQ(text.substr(tab + 1, text.find('\n', tab) - tab - 1), "../out") << text;
    text.insert(line + 1, "secondary " + tag + "\t" + again + "\n");
    writeFile(record, text);

    zorvane::test::LogCapture log;
    const auto recovered = StagedFiles::recover(set.dir.file("proj"));
    EXPECT_EQ(recovered.going, "");
    EXPECT_EQ(recovered.incomplete, "");
    EXPECT_EQ(recovered.finished, 1);
    EXPECT_EQ(set.contents(), set.expected("new"));
    EXPECT_EQ(hiddenEntriesBelow(set.dir.path()), std::vector<std::string>{});
  }
}

TEST(SetRecovery, ARecordThatItsLivingWriterIsMakingIsLeftToIt) {
  // A writer creates its record exclusively, then locks it: a recovery in between finds
  // it unlocked and empty. It is left to its writer while that process runs; one whose
  // writer ended is removed.
  TempDir dir;
  char living_tag[32], ended_tag[32];
  std::snprintf(living_tag, sizeof(living_tag), "0123456789abcdef%08x", static_cast<unsigned>(::getpid()));
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  std::snprintf(ended_tag, sizeof(ended_tag), "fedcba9876543210%08x", static_cast<unsigned>(gone));
  const std::string living = dir.file(std::string(".zvcommit-") + living_tag);
  const std::string ended = dir.file(std::string(".zvcommit-") + ended_tag + ".making");
  writeFile(ended, "");
  const int fd = ::open((living + ".making").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);

  zorvane::test::LogCapture log;
  const auto recovered = StagedFiles::recover(dir.path());
  EXPECT_EQ(recovered.finished, 0);
  EXPECT_EQ(recovered.incomplete, "");
  EXPECT_FALSE(fs::exists(ended));
  // The writer goes on: its record is still the file it made, under that name.
  struct stat made {}, named {};
  EXPECT_EQ(::fstat(fd, &made), 0);
  EXPECT_EQ(::rename((living + ".making").c_str(), living.c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(::lstat(living.c_str(), &named), 0);
  EXPECT_EQ(made.st_ino, named.st_ino);
  ::close(fd);
  EXPECT_TRUE(log.warnings().empty());
}

TEST(SetRecovery, AFolderWhoseRecordsCannotBeListedIsSearchedByItsOpenSetsOrRefused) {
  // Another user may enter a folder and read its files by name, but not list it. Root's
  // set ended past its commit point there, half in place: that user finds its record by
  // the tags root's writer keeps in the folder (".zvcommit.open.0"), and completes it
  // where it may write the folder, or says who can. Where even those cannot be read,
  // whether a save was interrupted cannot be checked: readers and writers refuse, saying
  // what to do, instead of reading a mix as a result.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  struct Form {
    std::string form;
    mode_t mode;          // of the project's folder
    bool under_a_locked;  // reached by a relative name under a folder nobody may enter
    std::string refusal;  // "" where the user completes the set; "<folder>" stands for the folder
  };
  const std::vector<Form> forms = {
      {"mode 711", 0711, false,
       "An interrupted save of <folder>/study.zvproj could not be completed: <folder>/b.particles: Permission "
       "denied; the save is root's: root can complete it by opening the project"},
      {"mode 733", 0733, false, ""},
      {"under a folder the user cannot enter", 0755, true,
       "Whether a save was interrupted in <folder> cannot be checked: <folder> cannot be listed (Permission denied); "
       "open the project as a user who may list it"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.form);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.file(form.under_a_locked ? "locked/proj" : "proj");
    fs::create_directories(folder);
    if (form.under_a_locked) ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0700), 0);
    // A set ended past its commit point, half in place.
    writeFile(folder + "/a.particles", "old a");
    writeFile(folder + "/b.particles", "old b");
    {
      StagedFiles set(folder + "/study.zvproj");
      for (const std::string name : {"a", "b"}) {
        set.write(folder + "/" + name + ".particles", [&](const std::string& staged) { writeFile(staged, "new " + name); });
      }
      StopAt stop(2);
      EXPECT_THROW(set.commit(), ProcessEnded);
    }
    ASSERT_EQ(::chmod(folder.c_str(), form.mode), 0);
    zorvane::test::CurrentDirGuard guard;
    if (form.under_a_locked) fs::current_path(folder);
    const std::string named = form.under_a_locked ? "" : folder + "/";
    const std::string said = asNobody([&] {
      const auto reader = StagedFiles::recover(form.under_a_locked ? "." : folder);
      StagedFiles writer(named + "study.zvproj");
      const std::string refused =
          exceptionText<std::runtime_error>([&] { writer.stage(named + "a.particles"); });
      return reader.incomplete + "\n" + refused;
    });
    if (said.empty()) GTEST_SKIP() << "the test cannot act as the user nobody here";
    std::string refusal = form.refusal;
    for (size_t at; (at = refusal.find("<folder>")) != std::string::npos;) refusal.replace(at, 8, folder);
    zorvane::test::LogCapture log;
    if (refusal.empty()) {
      EXPECT_EQ(said, "\n");
      EXPECT_EQ(readFile(folder + "/b.particles"), "new b");
      EXPECT_EQ(StagedFiles::recover(folder).finished, 0);
    } else {
      EXPECT_EQ(said, refusal + "\nUnable to write file: " + named + "a.particles (" + refusal + ")");
      EXPECT_EQ(readFile(folder + "/b.particles"), "old b");
      // Its owner lists it, and completes the set.
      EXPECT_EQ(StagedFiles::recover(folder).finished, 1);
    }
    EXPECT_EQ(readFile(folder + "/a.particles"), "new a");
    EXPECT_EQ(readFile(folder + "/b.particles"), "new b");
    EXPECT_EQ(hiddenEntriesBelow(folder), std::vector<std::string>{});
  }
}

TEST(SetRecovery, ADropFolderThatOthersMayNotListIsStillAnOutputFolder) {
  // Root's drop folder (mode 0733): another user may write files into it but not list
  // it. That user's sets write there, run after run, and one of them ended past its
  // commit point is completed at that user's next open, found by the tags the user's
  // writers keep there.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.file("drop");
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0733), 0);
  const std::string said = asNobody([&] {
    std::string out;
    const auto write = [&](const std::string& content, size_t stop_at) {
      StagedFiles set(folder + "/study.zvproj");
      for (const std::string name : {"a", "b"}) {
        set.write(folder + "/" + name + ".particles",
                  [&](const std::string& staged) { writeFile(staged, content + " " + name); });
      }
      if (stop_at == 0) {
        set.commit();
        return;
      }
      StopAt stop(stop_at);
      try {
        set.commit();
      } catch (const ProcessEnded&) {
      }
    };
    const auto files = [&] { return readFile(folder + "/a.particles") + "|" + readFile(folder + "/b.particles"); };
    for (const std::string run : {"first", "second"}) {
      out += exceptionText<std::runtime_error>([&] { write(run, 0); });
      out += "|" + files() + "\n";
    }
    write("third", 2);
    zorvane::test::LogCapture log;
    const auto recovered = StagedFiles::recover(folder);
    out += recovered.incomplete + "|" + std::to_string(recovered.finished);
    out += "|" + files() + "\n";
    return out;
  });
  if (said.empty()) GTEST_SKIP() << "the test cannot act as the user nobody here";
  EXPECT_EQ(said, "|first a|first b\n|second a|second b\n|1|third a|third b\n");
  // Root lists the folder: nothing is left of the sets but the files.
  zorvane::test::LogCapture log;
  EXPECT_EQ(StagedFiles::recover(folder).finished, 0);
  EXPECT_EQ(hiddenEntriesBelow(folder), std::vector<std::string>{});
}

namespace {

//! The file a refusal tells the user to put in a folder that is gone for good.
std::string givenUpFile(const std::string& refusal) {
  const size_t at = refusal.find(".zvgone-");
  return at == std::string::npos ? "" : refusal.substr(at, 8 + 24);
}

}  // namespace

TEST(SetRecovery, AFolderUnderTheSetsNameThatIsNotTheOneItWroteIsAway) {
  // A set ended past its commit point; at the next open, the output folder's name leads
  // to an empty folder (a disk that is not mounted over its mount point) or to another
  // folder (a link that now leads elsewhere). That is not the folder the set wrote: the
  // set waits, and is completed whole once the folder is back.
  struct Form {
    std::string form;
    bool linked;
  };
  for (const Form& form : {Form{"an empty folder where the output folder was", false},
                           Form{"an empty folder where the output folder's link leads", true}}) {
    for (size_t point = 1; point <= 5; ++point) {
      SCOPED_TRACE(form.form + ", ended at point " + std::to_string(point));
      OutputBeside set(form.linked);
      ASSERT_TRUE(set.end_commit_at(point));
      const auto left = set.contents();
      TempDir shelf;
      const std::string swapped = set.dir.file(form.linked ? "disk/out" : "out");
      fs::rename(swapped, shelf.file("out"));
      fs::create_directory(swapped);
      zorvane::test::LogCapture log;
      const auto away = StagedFiles::recover(set.dir.file("proj"));
      const auto empty = StagedFiles::recover(set.dir.file("out"));
      EXPECT_EQ(empty.incomplete, "");
      if (point == 5) {
        // The output folder's record was removed once its files were in place, and the
        // set's record says so: nothing there is waited for.
        EXPECT_EQ(away.incomplete, "");
        EXPECT_EQ(away.finished, 1);
      } else {
        const std::string named = set.dir.file(form.linked ? "disk/out" : "out");
        EXPECT_EQ(away.incomplete.substr(0, away.incomplete.find(".zvgone-")),
                  "An interrupted save of " + set.project() + " could not be completed: " + named +
                      " is not the folder the save wrote (a disk that is not mounted, a link that leads elsewhere, a "
                      "copy put back?): mount it or put it back, then open the project again; if it is gone for "
                      "good, put an empty file ");
        EXPECT_NE(givenUpFile(away.incomplete), "");
      }
      fs::remove(swapped);
      fs::rename(shelf.file("out"), swapped);
      if (point != 5) EXPECT_EQ(set.contents(), left);
      for (const std::string folder : {"out", "proj"}) {
        const auto back = StagedFiles::recover(set.dir.file(folder));
        EXPECT_EQ(back.incomplete, "") << folder;
      }
      EXPECT_EQ(set.contents(), set.expected("new"));
      EXPECT_EQ(hiddenEntriesBelow(set.dir.path()), std::vector<std::string>{});
    }
  }
}

TEST(SetRecovery, AFolderMovedElsewhereAndLinkedBackFindsItsSetThroughTheLink) {
  // After a commit ended past its commit point, the output folder is moved to another
  // place and linked back. From where it now lies, the way to the set's record leads to a
  // folder of the same name that is not the project's: the records still find each other
  // through the link, and no staged file is removed as if the set were undone.
  for (size_t point = 1; point <= 5; ++point) {
    for (const std::string first : {"out", "proj"}) {
      SCOPED_TRACE("ended at point " + std::to_string(point) + ", " + first + " opened first");
      OutputBeside set(false);
      ASSERT_TRUE(set.end_commit_at(point));
      fs::create_directories(set.dir.file("elsewhere/deep/proj"));
      fs::rename(set.dir.file("out"), set.dir.file("elsewhere/deep/out"));
      fs::create_directory_symlink("elsewhere/deep/out", set.dir.file("out"));

      zorvane::test::LogCapture log;
      for (const std::string folder : {first, std::string(first == "out" ? "proj" : "out")}) {
        const auto recovered = StagedFiles::recover(set.dir.file(folder));
        EXPECT_EQ(recovered.incomplete, "") << folder;
        EXPECT_EQ(recovered.going, "") << folder;
      }
      EXPECT_EQ(set.contents(), set.expected("new"));
      EXPECT_EQ(hiddenEntriesBelow(set.dir.path()), std::vector<std::string>{});
      for (const auto& warning : log.warnings()) {
        EXPECT_EQ(warning.rfind("Recovered an interrupted save of " + set.project() + ": its new files are all in place",
                                0),
                  0u)
            << warning;
      }
    }
  }
}

TEST(SetRecovery, AFolderGoneForGoodIsGivenUpTheWayTheRefusalSays) {
  // A folder of a set ended past (or before) its commit point is gone for good. The
  // refusal says the way out; following it finishes the set without that folder, and
  // says so.
  struct Row {
    std::string gone;    // the folder removed for good
    std::string opened;  // the folder whose open is refused
    size_t point;
    std::vector<std::string> after;  // the contents of the files that are left
    std::string said;
  };
  const std::vector<Row> rows = {
      {"out", "proj", 2, {"new project"}, "its new files are in place where its records were, but "},
      {"proj", "out", 0, {"old a", "old b"}, "it was undone, the earlier files are all kept"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.gone + " gone for good");
    OutputBeside set(false);
    ASSERT_TRUE(set.end_commit_at(row.point));
    fs::remove_all(set.dir.file(row.gone));
    const auto refused = StagedFiles::recover(set.dir.file(row.opened));
    const std::string named = set.dir.file(row.gone);
    EXPECT_NE(refused.incomplete.find(" could not be completed: " + named +
                                      " is not there: mount it or put it back, then open the project again; if it is "
                                      "gone for good, make an empty folder of that name holding an empty file .zvgone-"),
              std::string::npos)
        << refused.incomplete;
    EXPECT_NE(refused.incomplete.find(" and open the project again (what the save wrote there is lost)"),
              std::string::npos);
    const std::string file = givenUpFile(refused.incomplete);
    ASSERT_NE(file, "");
    // An empty folder alone is not the folder the set wrote.
    fs::create_directory(named);
    EXPECT_NE(StagedFiles::recover(set.dir.file(row.opened)).incomplete.find(" is not the folder the save wrote"),
              std::string::npos);
    writeFile(named + "/" + file, "");

    zorvane::test::LogCapture log;
    const auto given_up = StagedFiles::recover(set.dir.file(row.opened));
    EXPECT_EQ(given_up.incomplete, "");
    EXPECT_EQ(given_up.finished, 1);
    std::vector<std::string> after;
    for (const auto& [path, label] : set.files) {
      if (fs::exists(path)) after.push_back(readFile(path));
    }
    EXPECT_EQ(after, row.after);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings().front().find(row.said), std::string::npos) << log.warnings().front();
    // Nothing of the set is left to finish, and a later open says nothing more.
    if (row.gone == "out") EXPECT_FALSE(fs::exists(named + "/" + file));
    EXPECT_EQ(hiddenEntriesBelow(set.dir.file(row.opened)), std::vector<std::string>{});
    zorvane::test::LogCapture again;
    EXPECT_EQ(StagedFiles::recover(set.dir.file(row.opened)).finished, 0);
    EXPECT_TRUE(again.warnings().empty());
  }
}

TEST(SetRecovery, AFolderPutBackFromABackupWithoutItsRecordIsNamedAsUnconfirmed) {
  // A set ended past its commit point with its output folder's files in place; the folder
  // is then put back from an earlier copy that holds neither its record nor its staged
  // files. Its files are the earlier ones: the recovery completes the rest and says that
  // it cannot tell what that folder holds, instead of "its new files are all in place".
  OutputBeside set(false);
  ASSERT_TRUE(set.end_commit_at(3));
  for (const auto& name : folderEntries(set.dir.file("out"))) {
    if (name.rfind(".zvcommit-", 0) == 0 || name.rfind(".running.", 0) == 0) fs::remove(set.dir.file("out/" + name));
  }
  writeFile(set.dir.file("out/a.particles"), "old a");
  writeFile(set.dir.file("out/b.particles"), "old b");

  zorvane::test::LogCapture log;
  const auto recovered = StagedFiles::recover(set.dir.file("proj"));
  EXPECT_EQ(recovered.incomplete, "");
  EXPECT_EQ(recovered.finished, 1);
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_EQ(log.warnings().front(),
            "Recovered an interrupted save of " + set.project() + ": its new files are in place where its records " +
                "were, but " + set.dir.file("out") +
                " no longer held its record (put back from a backup, or given up): whether the files there are the "
                "new ones cannot be told");
  EXPECT_EQ(set.contents(), (std::vector<std::string>{"old a", "old b", "new project"}));
}
