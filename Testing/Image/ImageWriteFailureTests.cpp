// An image write that fails half-way (a full disk) reports the failure and keeps the
// files it was to replace, single files and header-and-data pairs alike.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tbb/blocked_range.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/ParallelFor.h"
#include "ImageTestUtils.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

const std::vector<std::string> kNames = {"old.nrrd", "old.nii", "old.nii.gz", "old.mha", "old.mhd", "old.nhdr"};

//! The failure names the file and the file system's reason, whatever the format's
//! writer reports of it (some report nothing, some another code than the write's).
void expectFailedWritesKeepOldFiles(const std::string& folder, const std::string& source, const std::string& reason) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    const std::string target = folder + "/" + name;
    const RunResult r = runZorvane({"read-image", "--name", source, "write-image", "--name", target});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "'write-image' Error: Unable to write " + target + ": " + reason + "\n");
    EXPECT_EQ(readFile(target), "old " + name + "\n");
  }
  for (const std::string& entry : folderEntries(folder)) {
    EXPECT_EQ(entry.find(".zvsave"), std::string::npos) << entry;
  }
}

//! Noise, so that no format compresses it below the space left.
Image noiseImage() {
  auto noise = makeRampImage({40, 40, 40});
  uint32_t state = 12345;
  for (float* v = noise->GetBufferPointer(); v != noise->GetBufferPointer() + 40 * 40 * 40; ++v) {
    state = state * 1664525u + 1013904223u;
    *v = static_cast<float>(state >> 8);
  }
  return Image(noise);
}

TEST(ImageWriteFailure, FullDiskKeepsTheOldFiles) {
  TempDir dir;
  const std::string source = dir.file("noise.nrrd");
  noiseImage().write(source, false);

  TinyFilesystem disk(64);
  for (const std::string& name : kNames) {
    writeFile(disk.file(name), "old " + name + "\n");
  }
  if (disk.mounted()) {
    disk.fill();
    expectFailedWritesKeepOldFiles(disk.path(), source, "No space left on device");
  } else {
    // Without a filesystem of our own, a file-size limit inherited by the program makes
    // its writes fail the same way.
    FileSizeLimit limit(4096);
    expectFailedWritesKeepOldFiles(disk.path(), source, "File too large");
  }
}

// Grooming writes its subjects' compressed NRRD files on many threads: on a full disk
// they all fail at once, and the NRRD library's process-wide error list must survive
// it. Each write names its file and the reason, and keeps the old file.
TEST(ImageWriteFailure, FullDiskWritesFromManyThreadsEachFail) {
  const Image noise = noiseImage();
  // Room for the old files (a page each) and not for their new content.
  TinyFilesystem disk(256);
  std::unique_ptr<FileSizeLimit> limit;
  const size_t tasks = 16;
  for (size_t t = 0; t < tasks; t++) {
    writeFile(disk.file("old" + std::to_string(t) + ".nrrd"), "old\n");
  }
  if (disk.mounted()) {
    disk.fill();
  } else {
    limit = std::make_unique<FileSizeLimit>(4096);
  }
  const std::string reason = disk.mounted() ? "No space left on device" : "File too large";
  for (int round = 0; round < 5; round++) {
    std::vector<std::string> messages(tasks);
    parallelFor(tbb::blocked_range<size_t>(0, tasks, 1), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t t = range.begin(); t != range.end(); ++t) {
        try {
          Image(noise).write(disk.file("old" + std::to_string(t) + ".nrrd"), true);
        } catch (const std::exception& e) {
          messages[t] = e.what();
        }
      }
    });
    for (size_t t = 0; t < tasks; t++) {
      const std::string target = disk.file("old" + std::to_string(t) + ".nrrd");
      ASSERT_EQ(messages[t], "Unable to write " + target + ": " + reason) << "round " << round;
      ASSERT_EQ(readFile(target), "old\n");
    }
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
