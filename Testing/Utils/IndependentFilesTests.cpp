#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Durable/StagedFiles.h"
#include "Support/TestSupport.h"
#include "Utils/IndependentFiles.h"

using namespace zorvane;
using namespace zorvane::test;
namespace fs = boost::filesystem;

namespace {

//! A writer of `text`; "fail" throws the way a file writer does, naming the file it got.
std::function<void(const std::string&)> writer(const std::string& text) {
  return [text](const std::string& file) {
    if (text == "fail") throw std::runtime_error("Unable to write " + file + ": no room");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("Unable to open " + file);
  };
}

//! Records the commits of sets: how many reached their commit point, and how many files
//! each renamed.
struct CommitLog {
  CommitLog() {
    StagedFiles::set_stop_hook([this](size_t point) {
      if (point == 0) {
        renames.push_back(0);
      } else if (!renames.empty() && point == renames.back() + 1) {
        renames.back() = point;
      }
    });
  }
  ~CommitLog() { StagedFiles::set_stop_hook(nullptr); }
  //! Per commit, the last point seen: its n renames and the point after them (n + 1).
  std::vector<size_t> renames;
};

}  // namespace

// The files reach their names as one set, one commit, however many there are.
TEST(IndependentFiles, FilesReachTheirNamesAsOneSet) {
  TempDir dir;
  writeFile(dir.file("b.txt"), "earlier");
  CommitLog log;
  IndependentFiles files;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_EQ(files.write(dir.file(name), writer(std::string("new ") + name)), "");
    // In place only at the commit.
    EXPECT_EQ(fs::exists(dir.file("b.txt")) ? readFile(dir.file("b.txt")) : "", "earlier");
  }
  const auto outcomes = files.commit();
  ASSERT_EQ(outcomes.size(), 3u);
  for (const auto& outcome : outcomes) EXPECT_EQ(outcome.error, "") << outcome.name;
  EXPECT_EQ(readFile(dir.file("b.txt")), "new b.txt");
  EXPECT_EQ(log.renames, std::vector<size_t>{4});  // three renames, then the point after them
  EXPECT_TRUE(hiddenEntriesBelow(dir.path()).empty());
}

// A file that fails (its writer throws, a folder has its name, it is skipped) is reported
// with its own message in its place, and the others still reach their names, in one
// commit; the failed names keep what they held.
TEST(IndependentFiles, AFailedFileIsLeftOutAndTheOthersReachTheirNames) {
  TempDir dir;
  writeFile(dir.file("b.txt"), "earlier");
  fs::create_directories(dir.file("d.txt"));
  CommitLog log;
  IndependentFiles files;
  EXPECT_EQ(files.write(dir.file("a.txt"), writer("new a")), "");
  EXPECT_EQ(files.write(dir.file("b.txt"), writer("fail")), "Unable to write " + dir.file("b.txt") + ": no room");
  files.skip(dir.file("c.txt"), "not ready");
  EXPECT_NE(files.write(dir.file("d.txt"), writer("new d")), "");
  EXPECT_EQ(files.write(dir.file("e.txt"), writer("new e")), "");
  const auto outcomes = files.commit();
  ASSERT_EQ(outcomes.size(), 5u);
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
  for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(outcomes[i].name, dir.file(names[i]));
  EXPECT_EQ(outcomes[0].error, "");
  EXPECT_EQ(outcomes[1].error, "Unable to write " + dir.file("b.txt") + ": no room");
  EXPECT_EQ(outcomes[2].error, "not ready");
  EXPECT_NE(outcomes[3].error, "");
  EXPECT_EQ(outcomes[4].error, "");
  EXPECT_EQ(readFile(dir.file("a.txt")), "new a");
  EXPECT_EQ(readFile(dir.file("b.txt")), "earlier");
  EXPECT_FALSE(fs::exists(dir.file("c.txt")));
  EXPECT_TRUE(fs::is_directory(dir.file("d.txt")));
  EXPECT_EQ(readFile(dir.file("e.txt")), "new e");
  EXPECT_EQ(log.renames, std::vector<size_t>{3});
  EXPECT_TRUE(hiddenEntriesBelow(dir.path()).empty());

  // Empty again: the next set starts afresh.
  EXPECT_EQ(files.write(dir.file("b.txt"), writer("later b")), "");
  ASSERT_EQ(files.commit().size(), 1u);
  EXPECT_EQ(readFile(dir.file("b.txt")), "later b");
}
