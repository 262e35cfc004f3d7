// Writers of builds that kept writers apart with `flock` alone (on the project's lock
// file, on each commit record and on each output folder's descriptor) share folders with
// this build: each kind of writer sees the other's locks held.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "Durable/ProjectLock.h"
#include "Durable/StagedFiles.h"
#include "Support/CommitStops.h"
#include "Support/ExceptionText.h"
#include "Support/FlockHeld.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

using zorvane::ProjectBusy;
using zorvane::ProjectLock;
using zorvane::StagedFiles;
using zorvane::test::exceptionText;
using zorvane::test::FlockHeld;
using zorvane::test::ProcessEnded;
using zorvane::test::readFile;
using zorvane::test::StopAt;
using zorvane::test::TempDir;
using zorvane::test::writeFile;

namespace fs = boost::filesystem;

namespace {

//! Whether a writer that locks `path` (a file or a folder) with `flock` alone finds it held.
bool flockFindsHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::string projectRefusal(const std::string& project) {
  return exceptionText<ProjectBusy>([&] { ProjectLock lock(project, "zorvane groom"); });
}

}  // namespace

TEST(WritersThatLockWithFlock, KeepThisBuildOutOfTheProjectAndSeeItsLockHeld) {
  TempDir dir;
  const std::string project = dir.file("p.zvproj");
  const std::string lock_file = ProjectLock::lock_file(project);
  {
    FlockHeld earlier(lock_file);
    EXPECT_EQ(projectRefusal(project), "Another run or save of " + project + " is going; try again when it ends");
  }
  EXPECT_EQ(projectRefusal(project), "");
  ProjectLock lock(project, "zorvane optimize");
  EXPECT_TRUE(flockFindsHeld(lock_file));
}

TEST(WritersThatLockWithFlock, KeepThisBuildOutOfAnOutputFolderAndSeeItsLockHeld) {
  TempDir dir;
  fs::create_directories(dir.file("proj"));
  fs::create_directories(dir.file("groomed"));
  writeFile(dir.file("groomed/a.nrrd"), "old");
  const std::string out = fs::canonical(dir.file("groomed")).string();
  {
    FlockHeld earlier(out);
    StagedFiles set(dir.file("proj/p.zvproj"));
    EXPECT_EQ(exceptionText<ProjectBusy>([&] { set.stage(dir.file("proj/../groomed/a.nrrd")); }),
              "Another run or save is writing into " + out + "; try again when it ends");
  }
  EXPECT_EQ(readFile(dir.file("groomed/a.nrrd")), "old");
  StagedFiles set(dir.file("proj/p.zvproj"));
  set.write(dir.file("groomed/a.nrrd"), [](const std::string& staged) { writeFile(staged, "new"); });
  EXPECT_TRUE(flockFindsHeld(out));
  set.commit();
  EXPECT_FALSE(flockFindsHeld(out));
  EXPECT_EQ(readFile(dir.file("groomed/a.nrrd")), "new");
}

TEST(WritersThatLockWithFlock, HoldingARecordKeepItFromRecoveryUntilTheyEnd) {
  // A set of an earlier writer past its commit point, whose record that writer still
  // holds with `flock`: a mix until it ends, never finished under it.
  TempDir dir;
  writeFile(dir.file("a.particles"), "old a");
  writeFile(dir.file("b.particles"), "old b");
  {
    StagedFiles set(dir.file("p.zvproj"));
    for (const std::string name : {"a", "b"}) {
      set.write(dir.file(name + ".particles"), [&](const std::string& staged) { writeFile(staged, "new " + name); });
    }
    StopAt stop(2);
    EXPECT_THROW(set.commit(), ProcessEnded);
  }
  std::vector<std::string> records;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().rfind(".zvcommit-", 0) == 0) records.push_back(entry.path().string());
  }
  ASSERT_EQ(records.size(), 1u);
  zorvane::test::LogCapture log;
  {
    FlockHeld earlier(records.front());
    const StagedFiles::Recovered held = StagedFiles::recover(dir.path());
    EXPECT_EQ(held.finished, 0);
    EXPECT_EQ(held.going.rfind("A save of " + dir.file("p.zvproj") + " is putting its new files in place", 0), 0u)
        << held.going;
    EXPECT_TRUE(fs::exists(records.front()));
    EXPECT_EQ(readFile(dir.file("b.particles")), "old b");
  }
  EXPECT_EQ(StagedFiles::recover(dir.path()).finished, 1);
  EXPECT_EQ(readFile(dir.file("a.particles")), "new a");
  EXPECT_EQ(readFile(dir.file("b.particles")), "new b");
}
