// The surfaces `zorvane analyze` writes for the population of ten ellipsoid segmentations
// that a desktop user made (Testing/data/dense-mean-population), groomed and optimized to
// 128, 512 and 1,024 particles by the program itself: each is one closed surface without a
// fold, and of no more faces than it needs.

#include <gtest/gtest.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Support/AnalyzedSurfaces.h"
#include "Support/MeshChecks.h"
#include "Support/TestSupport.h"

using namespace zorvane::test;


namespace {

// With many particles on these small shapes neighbouring particles now and then trade
// places or cross the line between two others from one shape to the next; the warp of the
// median's surface used to fold there (at 512 particles sample 0, the first two modes
// beyond 1.2 SD). Refining the whole reference to the particles' spacing unfolded them at
// 24,000 faces per surface at 1,024 particles; refined only where a warp of the
// population folds, each surface has a fifth of that.
TEST(AnalyzeCommand, WritesNoFoldedSurfaceOfTheSharedPopulationOptimizedToManyParticles) {
  const char* data = std::getenv("ZORVANE_TEST_DATA");
  ASSERT_NE(data, nullptr);
  for (const int particles : {128, 512, 1024}) {
    SCOPED_TRACE(std::to_string(particles) + " particles");
    TempDir dir;
    std::filesystem::copy(std::filesystem::path(data) / "dense-mean-population", dir.file("p"),
                          std::filesystem::copy_options::recursive);
    std::string project = readFile(dir.file("p/ellipsoids.zvproj"));
    const std::string count = "\"number_of_particles\": \"128\"";
    ASSERT_NE(project.find(count), std::string::npos);
    project.replace(project.find(count), count.size(),
                    "\"number_of_particles\": \"" + std::to_string(particles) + "\"");
    writeFile(dir.file("p/ellipsoids.zvproj"), project);

    const auto analyze = groomOptimizeAnalyze(dir.file("p"), "ellipsoids.zvproj", "2", "13");
    ASSERT_EQ(analyze.status, 0) << analyze.out << analyze.err;
    // The log says how many handles the warp left out, and that the rule has a bound.
    EXPECT_NE(analyze.out.find("of " + std::to_string(particles) + " particles are handles;"), std::string::npos)
        << analyze.out;
    EXPECT_NE(analyze.out.find("(at most half of the others are left out)"), std::string::npos);

    const auto surfaces = readSurfaces(dir.file("p/out"));
    for (const auto& [name, surface] : surfaces) {
      SCOPED_TRACE(name);
      ASSERT_GT(surface->GetNumberOfCells(), 1000);
      EXPECT_LE(surface->GetNumberOfCells(), 7000);
      EXPECT_EQ(countFoldedFaces(surface), 0);
      EXPECT_EQ(countEdges(surface).border, 0);
    }
    // The mean, 9 modes at 6 steps on each side, 10 samples and 11 group shapes.
    EXPECT_EQ(surfaces.size(), 1u + 9 * 12 + 10 + 11);
  }
}

}  // namespace
