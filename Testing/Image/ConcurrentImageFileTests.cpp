#include <gtest/gtest.h>
#include <itkSingleton.h>
#include <tbb/blocked_range.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/ParallelFor.h"
#include "Image/Image.h"
#include "Support/ImageMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;

namespace {

//! ZORVANE_STRESS_ROUNDS raises the rounds of the stress tests for a long run.
int stressRounds(int otherwise) {
  const char* value = std::getenv("ZORVANE_STRESS_ROUNDS");
  return value && std::atoi(value) > 0 ? std::atoi(value) : otherwise;
}

//! Same grid size and voxels, compared without ITK filters (which touch their inputs).
bool sameVoxels(const Image& a, const Image& b) {
  const auto* x = a.getITKImage().GetPointer();
  const auto* y = b.getITKImage().GetPointer();
  const size_t count = x->GetLargestPossibleRegion().GetNumberOfPixels();
  return x->GetLargestPossibleRegion().GetSize() == y->GetLargestPossibleRegion().GetSize() &&
         std::memcmp(x->GetBufferPointer(), y->GetBufferPointer(), count * sizeof(float)) == 0;
}

}  // namespace

// Grooming reads and writes the subjects' compressed images on many threads at once:
// every read must give the voxels written, whatever else runs.
TEST(ConcurrentImageFiles, CompressedFilesReadAndWrittenFromManyThreads) {
  test::TempDir dir;
  const std::vector<std::string> formats = {".nrrd", ".nii.gz", ".mha"};
  std::vector<std::string> inputs;
  std::vector<Image> expected;
  for (int i = 0; i < 6; i++) {
    Image image(test::makeEllipsoidSegmentation({40, 36, 32}, {1.0, 1.0, 1.0}, {12.0 - i, 9.0, 7.0}));
    inputs.push_back(dir.file("input" + std::to_string(i) + formats[i % formats.size()]));
    image.write(inputs.back(), true);
    expected.push_back(image);
  }

  const int rounds = stressRounds(4);
  const size_t tasks = inputs.size() * 4;
  std::atomic<int> mismatches{0};
  for (int round = 0; round < rounds; round++) {
    parallelFor(tbb::blocked_range<size_t>(0, tasks, 1), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t t = range.begin(); t != range.end(); ++t) {
        const size_t i = t % inputs.size();
        Image read(inputs[i]);
        if (!sameVoxels(read, expected[i])) {
          mismatches++;
        }
        // Written compressed beside the inputs, as grooming writes its outputs.
        read.write(dir.file("output" + std::to_string(t) + ".nrrd"), true);
      }
    });
  }
  EXPECT_EQ(mismatches, 0);
}

// ITK makes its process-wide state (the object factories, the threader settings and
// thread pool, the global flags and time stamp) on first use, without a lock: threads
// that use ITK for the first time at once (grooming's subjects do) corrupt it. Loading
// the image library makes it, so it exists before any thread can race for it. Checked
// in a process of its own, started afresh, in which nothing has used ITK yet.
TEST(ItkProcessState, ExistsOnceTheImageLibraryIsLoaded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int missing = 0;
        for (const char* name : {"ObjectFactoryBase", "MultiThreaderBase", "ThreadPool", "FloatingPointExceptions",
                                 "OutputWindow", "GlobalReleaseDataFlag", "GlobalWarningDisplay", "GlobalTimeStamp"}) {
          if (!itk::SingletonIndex::GetInstance()->GetGlobalInstance<void>(name)) {
            std::fprintf(stderr, "missing %s\n", name);
            missing++;
          }
        }
        std::exit(missing);
      },
      testing::ExitedWithCode(0), "^$");
}
