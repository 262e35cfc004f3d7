#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"
#include "Durable/AtomicSave.h"
#include "Durable/StagedFiles.h"
#include "EndedSaves.h"
#include "ReplacedNames.h"

using zorvane::AtomicSave;
using zorvane::test::FileSizeLimit;
using zorvane::test::leftoverOfAnEndedSave;
using zorvane::test::folderEntries;
using zorvane::test::readFile;
using zorvane::test::TempDir;
using zorvane::test::writeFile;

namespace fs = boost::filesystem;

namespace {

// Bytes a text-mode writer could mangle: a NUL, a CR LF pair and a high byte.
const std::string kOldContent = std::string("old\0content\r\n\xff", 15);

void save(const std::string& target, const std::function<void(std::ostream&)>& write) {
  AtomicSave::writeStream(target, write, "open failed", "write failed");
}

unsigned mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

//! Sets the process's umask and restores the old one when it goes out of scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

}  // namespace

TEST(AtomicSave, SuccessfulSaveReplacesTheContentAndKeepsThePermissions) {
  TempDir dir;
  const std::string target = dir.file("model.txt");
  writeFile(target, kOldContent);
  ::chmod(target.c_str(), 0640);

  save(target, [](std::ostream& out) { out << "new content\n"; });
  EXPECT_EQ(readFile(target), "new content\n");
  EXPECT_EQ(mode(target), 0640u);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"model.txt"});

  // A new file gets the mode any new file of the process gets.
  ScopedUmask mask(027);
  save(dir.file("fresh.txt"), [](std::ostream& out) { out << "x"; });
  EXPECT_EQ(mode(dir.file("fresh.txt")), 0640u);
}

TEST(AtomicSave, TemporaryFileLiesInAPrivateFolderInTheTargetsFolderWithItsExtension) {
  TempDir dir;
  const std::string target = dir.file("shape.vtk");
  writeFile(target, kOldContent);
  std::string temporary;
  std::string folder;
  {
    AtomicSave pending(target);
    temporary = pending.temporaryPath();
    folder = dir.file(zorvane::test::entryOfSave(pending));
    EXPECT_EQ(fs::canonical(temporary).parent_path(), fs::canonical(folder));
    EXPECT_EQ(fs::canonical(folder).parent_path(), fs::canonical(dir.path()));
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(fs::path(temporary).filename(), "shape.vtk");
    EXPECT_TRUE(fs::exists(temporary));
    writeFile(temporary, "never committed");
  }
  // Dropped without commit: the temporary file and its folder go, the target stays.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(readFile(target), kOldContent);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"shape.vtk"});

  // A name close to the length limit of a file name still saves, extension kept.
  const std::string longName = std::string(246, 'n') + ".ply";
  AtomicSave pending(dir.file(longName));
  EXPECT_EQ(fs::path(pending.temporaryPath()).extension(), ".ply");
  writeFile(pending.temporaryPath(), "long");
  pending.commit();
  EXPECT_EQ(readFile(dir.file(longName)), "long");
}

TEST(AtomicSave, AnotherWriterOfTheFolderCannotLeadASaveElsewhere) {
  // In a folder that the group may write, another member can rename names of theirs over
  // the save's own between the moment the save makes its file and the moment its writer
  // opens it, or its commit renames it. Whether the writer opens the file by name (ITK,
  // VTK) or writes through its descriptor, what the links lead to stays untouched, and
  // the save still puts its own content in place.
  for (const bool by_name : {true, false}) {
    SCOPED_TRACE(by_name ? "written by name" : "written through its descriptor");
    TempDir dir, elsewhere;
    const std::string outside = elsewhere.file("precious.txt");
    writeFile(outside, kOldContent);
    const std::string target = dir.file("model.txt");
    writeFile(target, "old");
    {
      AtomicSave pending(target);
      const std::string temporary = by_name ? pending.temporaryPath() : "";
      EXPECT_GT(zorvane::test::replaceHiddenNamesWithLinks(dir.path(), outside), 0);
      if (by_name) {
        writeFile(temporary, "new");
      } else {
        EXPECT_EQ(::write(pending.descriptor(), "new", 3), 3);
      }
      pending.commit();
    }
    EXPECT_EQ(readFile(outside), kOldContent);
    EXPECT_EQ(folderEntries(elsewhere.path()), std::vector<std::string>{"precious.txt"});
    EXPECT_EQ(readFile(target), "new");
    EXPECT_FALSE(fs::is_symlink(target));
  }
}

// Each case fails after the temporary file exists; the old file stays byte for byte,
// no temporary file is left, and the caller sees the error the case names.
TEST(AtomicSave, FailureAfterTheTemporaryFileExistsKeepsTheOldFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string& target)> failingSave;
    std::string error;  // "" : the text is checked by the case itself
  };
  const std::vector<Case> cases = {
      {"stream left in a failed state",
       [](const std::string& target) {
         save(target, [](std::ostream& out) {
           out << "half";
           out.setstate(std::ios::badbit);
         });
       },
       "write failed"},
      {"writer throws",
       [](const std::string& target) {
         save(target, [](std::ostream& out) {
           out << "half";
           out.flush();
           throw std::logic_error("writer gave up");
         });
       },
       "writer gave up"},
      {"disk full half-way",
       [](const std::string& target) {
         FileSizeLimit limit(64);
         save(target, [](std::ostream& out) { out << std::string(100000, 'x'); });
       },
       "write failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir.file("data.bin");
    writeFile(target, kOldContent);
    std::string error = "nothing thrown";
    try {
      c.failingSave(target);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(readFile(target), kOldContent);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"data.bin"});
  }
}

// The rename is the last step that can fail. Root renames in a read-only folder, so
// there the target being a folder stands in; both run where they can.
TEST(AtomicSave, FailedRenameKeepsTheOldContentAndRemovesTheTemporaryFile) {
  {
    TempDir dir;
    const std::string target = dir.file("project.zvproj");
    fs::create_directory(target);
    writeFile(target + "/inside.txt", kOldContent);
    try {
      save(target, [](std::ostream& out) { out << "new"; });
      ADD_FAILURE() << "renaming over a folder succeeded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "write failed");
    }
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(readFile(target + "/inside.txt"), kOldContent);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"project.zvproj"});
  }
  if (::geteuid() != 0) {
    TempDir dir;
    const std::string target = dir.file("project.zvproj");
    writeFile(target, kOldContent);
    std::string temporary;
    try {
      AtomicSave pending(target);
      temporary = pending.temporaryPath();
      writeFile(temporary, "new");
      ::chmod(dir.path().c_str(), 0555);
      pending.commit();
      ADD_FAILURE() << "renaming in a read-only folder succeeded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write " + target + ": Permission denied");
    }
    // The temporary file could not be removed either while the folder was read-only.
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(readFile(target), kOldContent);
  }
}

TEST(AtomicSave, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
  // A folder received from someone else may hold links to files anywhere: a save
  // replaces the link with the saved file and leaves what it led to alone.
  TempDir dir, outside;
  writeFile(outside.file("precious.txt"), kOldContent);
  fs::create_symlink(outside.file("precious.txt"), dir.file("current.txt"));
  fs::create_symlink(outside.file("missing.txt"), dir.file("dangling.txt"));
  fs::create_symlink("loop_b.txt", dir.file("loop_a.txt"));
  fs::create_symlink("loop_a.txt", dir.file("loop_b.txt"));

  for (const std::string name : {"current.txt", "dangling.txt", "loop_a.txt"}) {
    SCOPED_TRACE(name);
    save(dir.file(name), [&](std::ostream& out) { out << "saved " << name; });
    EXPECT_FALSE(fs::is_symlink(dir.file(name)));
    EXPECT_EQ(readFile(dir.file(name)), "saved " + name);
  }
  EXPECT_EQ(readFile(outside.file("precious.txt")), kOldContent);
  EXPECT_EQ(folderEntries(outside.path()), std::vector<std::string>{"precious.txt"});
  EXPECT_TRUE(fs::is_symlink(dir.file("loop_b.txt")));
}

TEST(AtomicSave, LeftoversOfEndedSavesOfTheSameFileGoAtTheNextSave) {
  TempDir dir;
  const std::string ended = leftoverOfAnEndedSave(dir.file("model.txt"));
  const std::string other_file = leftoverOfAnEndedSave(dir.file("other.txt"));
  ASSERT_FALSE(ended.empty());
  ASSERT_FALSE(other_file.empty());
  AtomicSave running(dir.file("model.txt"));
  const std::string going = zorvane::test::entryOfSave(running);

  save(dir.file("model.txt"), [](std::ostream& out) { out << "new"; });
  EXPECT_EQ(readFile(dir.file("model.txt")), "new");
  // A save going on in a living process keeps its file, and so does another file's.
  EXPECT_FALSE(fs::exists(dir.file(ended)));
  std::vector<std::string> kept{going, other_file, "model.txt"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(folderEntries(dir.path()), kept);
}

TEST(AtomicSave, ASaveOnAnotherHostIsNeverTakenForALeftover) {
  // Two hosts share the folder: a save going on on the other host has a process id that
  // no process of this one has. Its temporary file stays; this host's ended save's goes.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to stand for another host";
  TempDir dir;
  const std::string far = leftoverOfAnEndedSave(dir.file("model.txt"), "far-host");
  if (far.empty()) GTEST_SKIP() << "a process cannot take another host name here";
  const std::string here = leftoverOfAnEndedSave(dir.file("model.txt"));
  ASSERT_FALSE(here.empty());
  save(dir.file("model.txt"), [](std::ostream& out) { out << "new"; });
  EXPECT_TRUE(fs::exists(dir.file(far))) << far;
  EXPECT_FALSE(fs::exists(dir.file(here))) << here;
}

TEST(AtomicSave, ASaveGoingOnInAnotherPidNamespaceIsNeverTakenForALeftover) {
  // Containers of one host that share its name: a save going on here has a process id
  // that no process of the other container's namespace has. A save started there keeps
  // the temporary file of the one going on here.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process in a PID namespace of its own";
  TempDir dir;
  AtomicSave running(dir.file("model.txt"));
  const std::string going = running.temporaryPath();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(2);
    const pid_t inside = ::fork();  // the first process of the new namespace
    if (inside == 0) {
      AtomicSave there(dir.file("model.txt"));
      ::_exit(0);
    }
    int status = 0;
    if (inside < 0 || ::waitpid(inside, &status, 0) != inside) ::_exit(3);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "a PID namespace cannot be made here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(going)) << going;
}

TEST(AtomicSave, ALateWriteOfAHiddenNameOfADiscardedSetIsRefusedAndMakesNoFile) {
  // A writer still going when its set was discarded (another write of the set failed)
  // must not make the hidden name again, where no record lists it.
  TempDir dir;
  std::string staged;
  {
    zorvane::StagedFiles set(dir.file("p.zvproj"));
    staged = set.stage(dir.file("a.particles"));
    set.discard();
  }
  ASSERT_FALSE(fs::exists(staged));
  EXPECT_EQ(zorvane::test::exceptionText<std::runtime_error>([&] { save(staged, [](std::ostream& out) { out << "late"; }); }),
            "open failed");
  EXPECT_EQ(zorvane::test::exceptionText<std::runtime_error>([&] { AtomicSave late(staged); }),
            "Unable to write " + staged + ": Operation canceled");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{});
}

TEST(AtomicSave, ReadOnlyFileIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  const std::string target = dir.file("locked.txt");
  writeFile(target, kOldContent);
  ::chmod(target.c_str(), 0444);
  try {
    save(target, [](std::ostream& out) { out << "new"; });
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "open failed");
  }
  EXPECT_EQ(readFile(target), kOldContent);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"locked.txt"});
}
