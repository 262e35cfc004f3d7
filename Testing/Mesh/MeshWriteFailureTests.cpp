// A mesh write that fails half-way (a full disk) reports the failure and keeps the
// file it was to replace.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

const std::vector<std::string> kFormats = {"vtk", "vtp", "ply", "stl", "obj"};

//! Runs write-mesh for every format into `folder`, where each target holds old text,
//! and checks that each fails with its message and leaves the old text and no
//! temporary file behind.
void expectFailedWritesKeepOldFiles(const std::string& folder, const std::string& source) {
  for (const std::string& format : kFormats) {
    SCOPED_TRACE(format);
    const std::string target = folder + "/old." + format;
    const auto result = test::runZorvane({"read-mesh", "--name", source, "write-mesh", "--name", target});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, ::testing::HasSubstr("'write-mesh' Error: Failed to write mesh to " + target));
    EXPECT_EQ(test::readFile(target), "old " + format + "\n");
  }
  for (const std::string& name : test::folderEntries(folder)) {
    EXPECT_EQ(name.find(".zvsave"), std::string::npos) << name;
  }
}

TEST(MeshWriteFailureTests, FullDiskKeepsTheOldFiles) {
  test::TempDir dir;
  const std::string source = dir.file("sphere.vtk");
  Mesh(test::makeIcosphere(10.0, 4)).write(source);

  test::TinyFilesystem disk(64);
  for (const std::string& format : kFormats) {
    test::writeFile(disk.file("old." + format), "old " + format + "\n");
  }
  if (disk.mounted()) {
    disk.fill();
    expectFailedWritesKeepOldFiles(disk.path(), source);
  } else {
    // Without a filesystem of our own, a file-size limit inherited by the program makes
    // its writes fail the same way.
    test::FileSizeLimit limit(4096);
    expectFailedWritesKeepOldFiles(disk.path(), source);
  }
}

}  // namespace
}  // namespace zorvane
