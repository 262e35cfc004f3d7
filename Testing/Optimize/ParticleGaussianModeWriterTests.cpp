/*
 * Checks the files written for a shape matrix: one mean per domain, plus six files per mode for -3
 * to 3 standard deviations without 0. The matrix has one column per shape, with x, y and z of
 * successive particles down the rows. Most tests pass a matrix straight to the writer through
 * small helpers and read the folder back. One builds a particle system that fills the matrix
 * through its observer link and writes through the correspondence function.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ParticleGaussianModeWriter.h"
#include "Optimize/ParticleSystem.h"
#include "Particles/ParticleFile.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ItkPoints.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using Point = itk::Point<double, 3>;
using Writer = ParticleGaussianModeWriter<3>;

LegacyShapeMatrix::Pointer shapeMatrix(const vnl_matrix<double>& y, int dps = 1) {
  LegacyShapeMatrix::Pointer m = LegacyShapeMatrix::New();
  m->SetMatrix(y);
  m->SetDomainsPerShape(dps);
  return m;
}

// The setters only hold the inputs; the files are written by Update, and its exceptions reach the
// caller.
void write(LegacyShapeMatrix* matrix, const std::string& prefix, int modes) {
  Writer::Pointer writer = Writer::New();
  writer->SetShapeMatrix(matrix);
  writer->SetFilePrefix(prefix);
  writer->SetNumberOfModes(modes);
  writer->Update();
}

// The fixed seed makes repeated runs use the same values. The tests that call this look at file
// names and counts, not at coordinates.
vnl_matrix<double> randomMatrix(unsigned int rows, unsigned int cols, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-5.0, 5.0);
  vnl_matrix<double> y(rows, cols);
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned int c = 0; c < cols; ++c) {
      y(r, c) = uniform(random);
    }
  }
  return y;
}

TEST(ParticleGaussianModeWriter, TwoShapesGiveTheMidpointAndTheirDifference) {
  test::TempDir dir;
  // Two particles; shape 1 is shape 0 moved by delta.
  const double delta[6] = {2.0, 0.0, -1.0, 1.0, 3.0, 0.5};
  vnl_matrix<double> y(6, 2);
  for (unsigned int r = 0; r < 6; ++r) {
    y(r, 0) = r;
    y(r, 1) = r + delta[r];
  }
  write(shapeMatrix(y), dir.file("m_"), 1);
  // One mean and six mode files for the single domain.
  EXPECT_EQ(test::folderEntries(dir.path()).size(), 7u);

  const auto mean = particles::read_particles_as_vector(dir.file("m_domain0.mean"));
  ASSERT_EQ(mean.size(), 2u);
  for (unsigned int r = 0; r < 6; ++r) {
    // Row r is coordinate r % 3 of particle r / 3. Row 5, for example, is z of particle 1, with a
    // mean of 5 + 0.5 / 2 = 5.25.
    EXPECT_NEAR(mean[r / 3][r % 3], r + delta[r] / 2.0, 1e-5);
  }
  // The only mode: the mean moved by l standard deviations, sqrt(|delta|² / 2), along
  // delta (the direction's sign is the decomposition's choice, the same for all l).
  double sign = 0.0;
  for (int l : {-3, -2, -1, 1, 2, 3}) {
    SCOPED_TRACE(l);
    const auto mode = particles::read_particles_as_vector(dir.file("m_domain0." + std::to_string(l) + ".0.mode"));
    ASSERT_EQ(mode.size(), 2u);
    for (unsigned int r = 0; r < 6; ++r) {
      // The standard deviation times the unit direction is delta / sqrt(2), so row 0 moves by
      // about 1.414 per step of l. Dividing by that leaves +1 or -1. Where delta is 0 the quotient
      // means nothing, and the else branch compares the coordinates instead.
      const double moved = (mode[r / 3][r % 3] - mean[r / 3][r % 3]) / (l * delta[r] / std::sqrt(2.0));
      if (delta[r] != 0.0) {
        // The first moving row fixes the sign, and the other rows and values of l must agree with
        // it. A sign that flipped between files would fail.
        if (sign == 0.0) {
          sign = moved > 0 ? 1.0 : -1.0;
        }
        EXPECT_NEAR(moved, sign, 1e-4);
      } else {
        EXPECT_NEAR(mode[r / 3][r % 3], mean[r / 3][r % 3], 1e-5);
      }
    }
  }
}

TEST(ParticleGaussianModeWriter, FileCountsFollowModesDomainsAndShapes) {
  struct Case {
    const char* what;
    unsigned int shapes;
    int dps, modes;
    // The count is domains x (1 + 6 x modes), so 3 modes and 2 domains give 2 x 19 = 38. Modes are
    // capped by the number of shapes: 2 shapes give 1 + 12 = 13 even when 3 are requested.
    size_t files;
    bool warned;
  };
  const Case cases[] = {
      {"3 modes, 2 domains", 4, 2, 3, 2 * (1 + 3 * 6), false},
      {"more modes than shapes: one per shape", 2, 1, 3, 1 + 2 * 6, false},
      {"one shape: the mean only", 1, 2, 3, 2, true},
      {"no shapes: nothing", 0, 1, 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::LogCapture log;
    // The 12 rows are 4 particles for one domain per shape, or 2 particles in each of two domains.
    // The prefix ends in a slash, so the files land in the folder under their plain names.
    write(shapeMatrix(randomMatrix(12, c.shapes, 3), c.dps), dir.path() + "/", c.modes);
    EXPECT_EQ(test::folderEntries(dir.path()).size(), c.files);
    // The warning has to appear exactly once; a repeated one would count as not warned.
    const bool warned = std::count(log.warnings().begin(), log.warnings().end(),
                                   "Fewer than two shapes: only the mean shape is written") == 1;
    EXPECT_EQ(warned, c.warned);
  }
}

TEST(ParticleGaussianModeWriter, UnequalDomainsWriteTheirOwnParticles) {
  // dps 2: the first domain of each shape holds 2 particles, the second 4. The
  // matrix follows the particle system, so it knows where each domain's rows are.
  // Each domain gets its particles before the next domain is added.
  ParticleSystem::Pointer system = ParticleSystem::New();
  LegacyShapeMatrix::Pointer matrix = LegacyShapeMatrix::New();
  system->SetDomainsPerShape(2);
  matrix->SetDomainsPerShape(2);
  // The matrix is registered before any domain exists, so it is notified of the domains and
  // positions as they arrive.
  system->RegisterObserver(matrix);
  const unsigned int counts[4] = {2, 4, 2, 4};
  for (unsigned int d = 0; d < 4; ++d) {
    system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
    system->SetNeighborhood(d, ParticleSurfaceNeighborhood::New());
    for (unsigned int k = 0; k < counts[d]; ++k) {
      // The angle depends on the domain too, so matching particles of the two shapes lie 0.2
      // radians apart and the mean differs from both.
      const double a = 0.4 * k + 0.1 * d;
      system->AddPosition(test::pt(10.0 * std::cos(a), 10.0 * std::sin(a), 0.0), d);
    }
  }
  LegacyCorrespondenceFunction::Pointer function = LegacyCorrespondenceFunction::New();
  function->SetShapeMatrix(matrix);
  test::TempDir dir;
  function->WriteModes(dir.file("pts"), 1);

  for (unsigned int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto mean = particles::read_particles_as_vector(dir.file("pts" + std::string("domain") + std::to_string(i) +
                                                                   ".mean"));
    // Only the first shape's two domains name the files, and their sizes of 2 and 4 must not be
    // mixed up or padded.
    ASSERT_EQ(mean.size(), counts[i]);
    for (unsigned int k = 0; k < counts[i]; ++k) {
      // Domain i + 2 is the same domain in the second shape, as each shape has two.
      const Point a = system->GetPosition(k, i), b = system->GetPosition(k, i + 2);
      for (unsigned int c = 0; c < 3; ++c) {
        EXPECT_NEAR(mean[k][c], (a[c] + b[c]) / 2.0, 1e-4);
      }
    }
  }
}

TEST(ParticleGaussianModeWriter, PrefixIsPrependedVerbatim) {
  test::TempDir dir;
  // The folder is made beforehand because the writer does not create one. Nothing is inserted
  // between prefix and name: "run1_" becomes "run1_domain0.mean".
  std::filesystem::create_directory(dir.file("out"));
  write(shapeMatrix(randomMatrix(6, 3, 5)), dir.file("out/run1_"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/run1_domain0.mean")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/run1_domain0.-3.0.mode")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/run1_domain0.3.0.mode")));
  EXPECT_EQ(test::folderEntries(dir.file("out")).size(), 7u);
}

TEST(ParticleGaussianModeWriter, AFailedFileIsReportedByItsName) {
  test::TempDir dir;
  // The files are saved side by side; the failure reported is still the first in
  // order: the mean when the folder is missing, else the one file that cannot be saved.
  try {
    // With the folder missing none of the files can be saved, so the error could name any of the
    // seven. It must name the mean, whichever save happens to fail first.
    write(shapeMatrix(randomMatrix(6, 3, 5)), dir.file("missing/run_"), 1);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("run_domain0.mean"), std::string::npos) << e.what();
  }
  // A folder that already has the name of the file for 2 standard deviations blocks that one file
  // and leaves the rest writable.
  std::filesystem::create_directories(dir.file("out/run_domain0.2.0.mode"));
  try {
    write(shapeMatrix(randomMatrix(6, 3, 5)), dir.file("out/run_"), 1);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("run_domain0.2.0.mode"), std::string::npos) << e.what();
  }
  // One failed file does not stop the others: the mean is still on disk after the exception.
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/run_domain0.mean")));
}

}  // namespace
}  // namespace zorvane
