// An image write that fails half-way (a full disk) reports the failure and keeps the
// files it was to replace, single files and header-and-data pairs alike.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImageTestUtils.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

const std::vector<std::string> kNames = {"old.nrrd", "old.nii", "old.nii.gz", "old.mha", "old.mhd", "old.nhdr"};

void expectFailedWritesKeepOldFiles(const std::string& folder, const std::string& source) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    const std::string target = folder + "/" + name;
    const RunResult r = runZorvane({"read-image", "--name", source, "write-image", "--name", target});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, ::testing::StartsWith("'write-image' Error: "));
    EXPECT_EQ(readFile(target), "old " + name + "\n");
  }
  for (const std::string& entry : folderEntries(folder)) {
    EXPECT_EQ(entry.find(".zvsave"), std::string::npos) << entry;
  }
}

TEST(ImageWriteFailure, FullDiskKeepsTheOldFiles) {
  TempDir dir;
  // Noise, so that no format compresses it below the space left.
  auto noise = makeRampImage({40, 40, 40});
  uint32_t state = 12345;
  for (float* v = noise->GetBufferPointer(); v != noise->GetBufferPointer() + 40 * 40 * 40; ++v) {
    state = state * 1664525u + 1013904223u;
    *v = static_cast<float>(state >> 8);
  }
  const std::string source = dir.file("noise.nrrd");
  Image(noise).write(source, false);

  TinyFilesystem disk(64);
  for (const std::string& name : kNames) {
    writeFile(disk.file(name), "old " + name + "\n");
  }
  if (disk.mounted()) {
    disk.fill();
    expectFailedWritesKeepOldFiles(disk.path(), source);
  } else {
    // Without a filesystem of our own, a file-size limit inherited by the program makes
    // its writes fail the same way.
    FileSizeLimit limit(4096);
    expectFailedWritesKeepOldFiles(disk.path(), source);
  }
}

// A header-and-data format is written beside the target and moved into place whole:
// both files are replaced and readable, nothing temporary is left.
TEST(ImageWriteFailure, CompanionFilesReplaceTheOldPair) {
  TempDir dir;
  const Image first(makeEllipsoidSegmentation({12, 12, 12}, {1, 1, 1}, {4, 4, 4}));
  const Image second(makeRampImage({12, 12, 12}));
  for (const std::string name : {"pair.mhd", "pair.nhdr", "pair.hdr"}) {
    Image(first).write(dir.file(name), false);
    Image(second).write(dir.file(name), false);
    EXPECT_EQ(maxDifference(Image(dir.file(name)), second), 0.0) << name;
  }
  for (const std::string& entry : folderEntries(dir.path())) {
    EXPECT_EQ(entry.find(".zvsave"), std::string::npos) << entry;
  }
}

}  // namespace
