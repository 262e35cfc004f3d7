#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/ExceptionText.h"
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
