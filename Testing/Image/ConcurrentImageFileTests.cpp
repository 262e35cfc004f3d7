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

// NRRD files the NRRD library refuses, read on many threads at once (grooming reads its
// subjects in parallel): its error messages are collected in one list for the whole
// process, and two reads failing at once used to crash it. Every read must fail with
// its own file's message, round after round: headers giving space directions and an
// origin without a space (refused before the library sees them), a space the library
// does not know (refused by its header reader), and compressed voxel data that ends
// early (refused by its voxel reader).
TEST(ConcurrentImageFiles, RefusedNrrdFilesReadFromManyThreadsEachFail) {
  test::TempDir dir;
  const std::string head = "NRRD0004\ntype: float\ndimension: 3\nsizes: 2 2 2\nendian: little\n";
  const std::string voxels(32, '\0');
  struct Case {
    std::string name, bytes, message;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 3; i++) {
    cases.push_back({"nospace" + std::to_string(i) + ".nrrd",
                     head + "encoding: raw\nspace directions: (1,0,0) (0,1,0) (0,0,1)\nspace origin: (0,0,0)\n\n" + voxels,
                     "the NRRD header gives space directions before a space or space dimension field"});
  }
  cases.push_back({"nowhere.nrrd", head + "encoding: raw\nspace: nowhere\n\n" + voxels, "couldn't parse space"});
  cases.push_back({"short.nrrd", head + "encoding: gzip\n\n" + std::string("\x1f\x8b\x08\x00", 4) + std::string(60, 'x'),
                   "expected 32 bytes but received 0"});
  for (const Case& c : cases) {
    test::writeFile(dir.file(c.name), c.bytes);
  }

  const int rounds = stressRounds(25);
  const size_t tasks = cases.size() * 8;
  for (int round = 0; round < rounds; round++) {
    std::vector<std::string> messages(tasks);
    parallelFor(tbb::blocked_range<size_t>(0, tasks, 1), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t t = range.begin(); t != range.end(); ++t) {
        try {
          Image image(dir.file(cases[t % cases.size()].name));
          messages[t] = "read";
        } catch (const std::exception& e) {
          messages[t] = e.what();
        }
      }
    });
    for (size_t t = 0; t < tasks; t++) {
      ASSERT_NE(messages[t].find(cases[t % cases.size()].message), std::string::npos)
          << "round " << round << ", " << cases[t % cases.size()].name << ": " << messages[t];
    }
  }
}

// Files of the formats without a check of their own are read by whichever of ITK's
// readers takes them, after every reader has probed the file; the probe of the HDF5
// reader, and the MINC reader behind it, keep process-wide error state, and damaged
// MINC files read on many threads at once used to crash the process. Every read of a
// damaged file fails, every read of the whole file gives its voxels, round after round.
TEST(ConcurrentImageFiles, DamagedFilesOfUncheckedFormatsReadFromManyThreads) {
  test::TempDir dir;
  const Image image(test::makeEllipsoidSegmentation({20, 18, 16}, {1.0, 1.0, 1.0}, {6.0, 5.0, 4.0}));
  Image(image).write(dir.file("whole.mnc"), false);
  const std::string bytes = test::readFile(dir.file("whole.mnc"));
  test::writeFile(dir.file("short.mnc"), bytes.substr(0, bytes.size() / 3));
  std::string flipped = bytes;
  for (size_t i = 0; i < flipped.size(); i += 97) flipped[i] ^= 0x5a;
  test::writeFile(dir.file("flipped.mnc"), flipped);
  const std::vector<std::string> names = {"whole.mnc", "short.mnc", "flipped.mnc"};

  const int rounds = stressRounds(20);
  const size_t tasks = names.size() * 6;
  for (int round = 0; round < rounds; round++) {
    std::vector<int> outcomes(tasks, -1);  // 1: read with the voxels written, 0: refused
    parallelFor(tbb::blocked_range<size_t>(0, tasks, 1), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t t = range.begin(); t != range.end(); ++t) {
        try {
          outcomes[t] = sameVoxels(Image(dir.file(names[t % names.size()])), image) ? 1 : 2;
        } catch (const std::exception&) {
          outcomes[t] = 0;
        }
      }
    });
    for (size_t t = 0; t < tasks; t++) {
      ASSERT_EQ(outcomes[t], t % names.size() == 0 ? 1 : 0) << "round " << round << ", " << names[t % names.size()];
    }
  }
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
