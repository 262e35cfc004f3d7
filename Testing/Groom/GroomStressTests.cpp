#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <itkImage.h>

#include "GroomFixtures.h"
#include "Image/Image.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

//! ZORVANE_STRESS_ROUNDS raises the number of runs for a long stress run.
int stressRounds(int otherwise) {
  const char* value = std::getenv("ZORVANE_STRESS_ROUNDS");
  return value && std::atoi(value) > 0 ? std::atoi(value) : otherwise;
}

//! Three gzip-encoded NRRD segmentations (as the image library writes them compressed).
std::vector<std::string> writeGzipPopulation(const TempDir& dir) {
  const std::vector<std::array<double, 3>> offsets = {{0, 0, 0}, {3, -2, 1}, {-2, 3, -1}};
  std::vector<std::string> inputs;
  for (size_t i = 0; i < offsets.size(); i++) {
    inputs.push_back(dir.file("case" + std::to_string(i) + ".nrrd"));
    writeSegmentation(inputs.back(), offsets[i]);
  }
  return inputs;
}

std::vector<float> voxelsOf(const std::string& path) {
  auto image = Image(path).getITKImage();
  const float* first = image->GetBufferPointer();
  return std::vector<float>(first, first + image->GetLargestPossibleRegion().GetNumberOfPixels());
}

}  // namespace

// Three gzip-encoded NRRD segmentations groomed again and again: the subjects run in
// parallel, each reading and writing compressed files while the others do. Every run
// succeeds and writes the voxels of the first.
TEST(GroomStress, GzipNrrdPopulationGroomsAlikeEveryRun) {
  TempDir dir;
  const auto inputs = writeGzipPopulation(dir);
  std::vector<std::vector<float>> first;
  const int runs = stressRounds(6);
  for (int run = 0; run < runs; run++) {
    auto project = makeProject(dir.path(), {{inputs[0]}, {inputs[1]}, {inputs[2]}});
    Groom groom(project);
    ASSERT_TRUE(groom.run()) << "run " << run;
    for (size_t i = 0; i < inputs.size(); i++) {
      const auto names = project->get_subjects()[i]->get_groomed_filenames();
      ASSERT_EQ(names.size(), 1u);
      const auto voxels = voxelsOf(names[0]);
      if (run == 0) {
        first.push_back(voxels);
      } else {
        ASSERT_EQ(voxels, first[i]) << "run " << run << " subject " << i;
      }
    }
  }
}

// The same population groomed by the program, each run a fresh process: there the
// subjects' threads are the first to use ITK, all at once.
TEST(GroomStress, GzipNrrdPopulationGroomsInFreshProcesses) {
  TempDir dir;
  const auto inputs = writeGzipPopulation(dir);
  makeProject(dir.path(), {{inputs[0]}, {inputs[1]}, {inputs[2]}})->save(dir.file("study.zvproj"));
  const int runs = stressRounds(12);
  for (int run = 0; run < runs; run++) {
    const auto result = runZorvane({"groom", "--name", "study.zvproj"}, dir.path());
    ASSERT_EQ(result.status, 0) << "run " << run << "\n" << result.out << result.err;
  }
}
