// The recovery of sets left by ended processes where it cannot see the whole set: a
// folder of the set that is away, a folder whose records cannot be listed, a record
// listed twice, and a record that its writer is still making.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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
#include "Support/TestSupport.h"

using zorvane::StagedFiles;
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
      // record of the output folder cannot tell whether its set was (and after point 5,
      // once that record is removed, the output folder holds nothing to finish).
      const bool refused = form.opened == "proj" ? point > 0 : point < 5;
      if (!refused) {
        EXPECT_EQ(away.incomplete, "");
      } else {
        EXPECT_EQ(away.incomplete, "An interrupted save of " + set.project() + " could not be completed: " +
                                       set.dir.file(form.named) +
                                       " is not there: mount it or put it back, then open the project again");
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

namespace {

//! Runs `body` in a child process as the user nobody (with nobody's group, no other
//! groups) and returns what it returns; "" when the child could not become nobody.
std::string asNobody(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe(report) != 0) return "";
  const pid_t child = ::fork();
  if (child < 0) return "";
  if (child == 0) {
    ::close(report[0]);
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
      ::_exit(2);
    }
    std::string said;
    try {
      said = body();
    } catch (const std::exception& e) {
      said = std::string("exception: ") + e.what();
    }
    (void)::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[1024];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof(buffer))) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

}  // namespace

TEST(SetRecovery, AFolderWhoseRecordsCannotBeListedIsRefusedByReadersAndWriters) {
  // Another user may enter a folder and read its files by name, but not list it: whether
  // an ended process left a set half in place there cannot be told. Readers and writers
  // refuse, saying what to do, instead of reading a mix as a result.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  struct Form {
    std::string form;
    mode_t mode;          // of the project's folder
    bool under_a_locked;  // reached by a relative name under a folder nobody may enter
    std::string what_to_do;
  };
  const std::vector<Form> forms = {
      {"mode 711", 0711, false, "open the project as a user who may list it (root owns it)"},
      {"mode 733", 0733, false, "open the project as a user who may list it (root owns it)"},
      {"under a folder the user cannot enter", 0755, true, "open the project as a user who may list it"},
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
    const std::string refusal = "An interrupted save cannot be checked: " + folder +
                                " cannot be listed (Permission denied); " + form.what_to_do;
    EXPECT_EQ(said, refusal + "\nUnable to write file: " + named + "a.particles (" + refusal + ")");
    EXPECT_EQ(readFile(folder + "/b.particles"), "old b");
    // Its owner lists it, and completes the set.
    zorvane::test::LogCapture log;
    EXPECT_EQ(StagedFiles::recover(folder).finished, 1);
    EXPECT_EQ(readFile(folder + "/a.particles"), "new a");
    EXPECT_EQ(readFile(folder + "/b.particles"), "new b");
  }
}
