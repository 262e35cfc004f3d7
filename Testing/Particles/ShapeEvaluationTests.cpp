// Compactness, generalization and specificity of synthetic populations, the saved
// reconstructions, the sampler and the comparison of two models.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Common/ZorvaneUtils.h"
#include "Particles/EvaluationComparison.h"
#include "Particles/MultiVariateNormalRandom.h"
#include "Particles/ParticleFile.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Particles/ShapeEvaluation.h"
#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::ParticleSystemEvaluation;
using zorvane::Reconstruction;
using zorvane::ShapeEvaluation;
using zorvane::test::readFile;
using zorvane::test::TempDir;
namespace fs = boost::filesystem;

//! N shapes of P particles: a fixed mean shape plus `modes` random directions with
//! random weights (modes = 0 gives N identical shapes). Deterministic.
Eigen::MatrixXd population(int N, int P, int modes, unsigned seed = 7) {
  // The engine's sequence is fixed by the C++ standard, but the values normal_distribution makes
  // from it are not. A seed repeats the same shapes with one standard library and may give others
  // with another, so tests should rely on properties of the population and not on literal numbers.
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Eigen::VectorXd mean(3 * P);
  for (Eigen::Index i = 0; i < mean.size(); i++) mean(i) = 10.0 * std::sin(0.37 * static_cast<double>(i));
  // With modes = 0 this matrix has no columns and both loops that use it do nothing, which leaves
  // N copies of the mean.
  Eigen::MatrixXd directions(3 * P, modes);
  for (Eigen::Index i = 0; i < directions.size(); i++) directions.data()[i] = normal(rng);
  Eigen::MatrixXd shapes(3 * P, N);
  for (int j = 0; j < N; j++) {
    shapes.col(j) = mean;
    // The weights of direction m have a standard deviation of 1 / (1 + m), so 1, 0.5 and 0.33 for
    // the first three. The directions are drawn before the weights, and the weights shape by
    // shape, so a smaller N with the same other arguments gives the first columns of a larger one.
    for (int m = 0; m < modes; m++) shapes.col(j) += normal(rng) * directions.col(m) / (1.0 + m);
  }
  return shapes;
}

//! The population written as particle files in `dir`, read back as a system.
ParticleSystemEvaluation onDisk(const Eigen::MatrixXd& shapes, const TempDir& dir) {
  // Systems read from files keep their paths, which saving reconstructions needs; one built from a
  // matrix has none. The text files may round the values, so compare with the returned system and
  // not with the matrix passed in.
  std::vector<std::string> paths;
  for (Eigen::Index j = 0; j < shapes.cols(); j++) {
    paths.push_back(dir.file("shape" + std::to_string(j) + ".particles"));
    zorvane::particles::write_particles(paths.back(), shapes.col(j));
  }
  return ParticleSystemEvaluation(paths);
}

std::vector<std::string> filesIn(const std::string& folder) { return zorvane::test::folderEntries(folder); }

template <typename F>
std::string runtimeError(F&& f) {
  return zorvane::test::exceptionText<std::runtime_error>(std::forward<F>(f));
}

TEST(ShapeEvaluationTest, CompactnessCurves) {
  // All variation along one direction: one mode explains everything.
  const ParticleSystemEvaluation rankOne(population(10, 64, 1));
  EXPECT_NEAR(ShapeEvaluation::ComputeCompactness(rankOne, 1, ""), 1.0, 1e-9);

  for (unsigned seed : {1u, 2u, 3u}) {
    const ParticleSystemEvaluation system(population(12, 20, 8, seed));
    // Entry i is the share of the variance held by the first i + 1 modes, and 12 shapes give 11
    // entries. The population varies in 8 directions, so the last entries stay level at about 1
    // and the check has to be >= and not >.
    const Eigen::VectorXd curve = ShapeEvaluation::ComputeFullCompactness(system);
    ASSERT_EQ(curve.size(), 11);
    for (Eigen::Index i = 1; i < curve.size(); i++) EXPECT_GE(curve(i), curve(i - 1)) << seed << " " << i;
    EXPECT_NEAR(curve(curve.size() - 1), 1.0, 1e-9);
  }
}

TEST(ShapeEvaluationTest, IdenticalShapesGeneralizePerfectly) {
  const ParticleSystemEvaluation same(population(6, 16, 0));
  const Eigen::VectorXd curve = ShapeEvaluation::ComputeFullGeneralization(same);
  ASSERT_EQ(curve.size(), 5);
  // Averaging equal shapes can be off in the last bits, so the errors are bounded and not compared
  // with zero.
  EXPECT_LT(curve.cwiseAbs().maxCoeff(), 1e-12);

  // Their compactness, a share of no variance at all, is refused rather than NaN (or a
  // ratio of the rounding errors of their mean); so is that of shapes all at the origin.
  const std::string refusal = "The shapes do not vary: compactness is undefined when the total variance is zero";
  // The mean of the equal shapes may carry rounding errors that leave a tiny variance, while the
  // zeros give a variance of exactly zero; both must end in the same refusal. The inner
  // Eigen::MatrixXd turns the Zero expression into a matrix, as the braced list needs elements of
  // one type.
  for (const Eigen::MatrixXd& shapes : {population(6, 16, 0), Eigen::MatrixXd(Eigen::MatrixXd::Zero(48, 6))}) {
    const ParticleSystemEvaluation system(shapes);
    EXPECT_EQ(zorvane::test::invalidArgument([&] { ShapeEvaluation::ComputeFullCompactness(system); }), refusal);
    EXPECT_EQ(zorvane::test::invalidArgument([&] { ShapeEvaluation::ComputeCompactness(system, 1, ""); }), refusal);
  }
}

// Values whose squares and sums overflow gave "inf" (or the claim that the shapes do not
// vary) as a measure: every measure refuses them, naming the shape and the particle.
TEST(ShapeEvaluationTest, ValuesTooLargeOrNotFiniteAreRefused) {
  const std::string range = "particle coordinates must lie between -1e+30 and 1e+30";
  struct Case {
    Eigen::Index row, column;
    double value;
    std::string text;
  };
  // The message turns the row into a particle by dividing by 3: row 4 is particle 1, row 9 is
  // particle 3 and row 47 is particle 15. The cases include the first and the last entry of the 48
  // by 6 matrix, so a scan that stops short would show.
  const std::vector<Case> cases = {
      {4, 2, 1e308, "shape 2, particle 1: 1e+308 is too large: " + range},
      {0, 0, -1e154, "shape 0, particle 0: -1e+154 is too large: " + range},
      {47, 5, std::nan(""), "shape 5, particle 15: nan is not a finite number"},
      {9, 1, std::numeric_limits<double>::infinity(), "shape 1, particle 3: inf is not a finite number"},
  };
  for (const Case& c : cases) {
    Eigen::MatrixXd shapes = population(6, 16, 2);
    shapes(c.row, c.column) = c.value;
    // Building the system accepts the value; the refusal comes from the measures, whose mode
    // counts below are all valid for 6 shapes.
    const ParticleSystemEvaluation system(shapes);
    const std::string expected = "Unable to evaluate the shape model: " + c.text;
    using zorvane::test::invalidArgument;
    EXPECT_EQ(invalidArgument([&] { ShapeEvaluation::ComputeCompactness(system, 1, ""); }), expected);
    EXPECT_EQ(invalidArgument([&] { ShapeEvaluation::ComputeGeneralization(system, 2, ""); }), expected);
    EXPECT_EQ(invalidArgument([&] { ShapeEvaluation::ComputeSpecificity(system, 3, ""); }), expected);
    EXPECT_EQ(invalidArgument([&] { ShapeEvaluation::ComputeFullCompactness(system); }), expected);
    EXPECT_EQ(invalidArgument([&] { ShapeEvaluation::ComputeFullGeneralization(system); }), expected);
    EXPECT_EQ(invalidArgument([&] { ShapeEvaluation::ComputeFullSpecificity(system); }), expected);
  }
  // The largest coordinates accepted give finite measures.
  Eigen::MatrixXd largest = population(4, 8, 2) * 1e28;
  // This entry sits on the limit, which is itself allowed. Its square is 1e60, far below the
  // largest double, so sums over the matrix stay finite.
  largest(5, 1) = -1e30;
  const ParticleSystemEvaluation system(largest);
  EXPECT_TRUE(ShapeEvaluation::ComputeFullCompactness(system).allFinite());
  EXPECT_TRUE(ShapeEvaluation::ComputeFullGeneralization(system).allFinite());
  EXPECT_TRUE(ShapeEvaluation::ComputeFullSpecificity(system).allFinite());
}

// The single-value forms run the code of the curves: every entry matches bit for bit.
TEST(ShapeEvaluationTest, SingleValuesAreTheCurveEntries) {
  const ParticleSystemEvaluation system(population(10, 64, 4));
  const int N = system.N();
  const Eigen::VectorXd compactness = ShapeEvaluation::ComputeFullCompactness(system);
  const Eigen::VectorXd generalization = ShapeEvaluation::ComputeFullGeneralization(system);
  const Eigen::VectorXd specificity = ShapeEvaluation::ComputeFullSpecificity(system);
  ASSERT_EQ(specificity.size(), N - 1);
  // Mode counts start at 1 and curve entries at 0, so count m is entry m - 1.
  for (int m = 1; m < N; m++) {
    EXPECT_EQ(ShapeEvaluation::ComputeCompactness(system, m, ""), compactness(m - 1)) << m;
    EXPECT_EQ(ShapeEvaluation::ComputeGeneralization(system, m, ""), generalization(m - 1)) << m;
    EXPECT_EQ(ShapeEvaluation::ComputeSpecificity(system, m, ""), specificity(m - 1)) << m;
  }
  // Specificity rests on random samples, so two equal calls agree only if each draws the same
  // sequence again.
  EXPECT_EQ(ShapeEvaluation::ComputeSpecificity(system, 2, ""), ShapeEvaluation::ComputeSpecificity(system, 2, ""));
  // More shapes than coordinates: the counts beyond the model's 6 modes too.
  const ParticleSystemEvaluation many(population(12, 2, 4));
  // Two particles have 6 coordinates, so the model has at most 6 modes while 12 shapes allow
  // counts up to 11; counts 7 to 11 must be answered and not refused.
  const Eigen::VectorXd beyond = ShapeEvaluation::ComputeFullSpecificity(many);
  ASSERT_EQ(beyond.size(), 11);
  for (int m = 1; m < 12; m++) {
    EXPECT_EQ(ShapeEvaluation::ComputeSpecificity(many, m, ""), beyond(m - 1)) << m;
  }
  // More modes never generalize worse on this population; samples stay near the shapes.
  EXPECT_LT(generalization(N - 2), generalization(0));
  EXPECT_GT(specificity(0), 0.0);
}

TEST(ShapeEvaluationTest, ModeCountsOutsideOneToNMinusOneAreRefused) {
  TempDir dir;
  const ParticleSystemEvaluation system(population(4, 8, 2));
  // Four shapes allow counts 1 to 3, so these values lie just outside and further out on both
  // sides.
  for (int m : {0, -1, 4, 5}) {
    // Refused before anything is computed or written.
    const std::string saveTo = dir.file("c.txt");
    EXPECT_EQ(zorvane::test::invalidArgument([&] { ShapeEvaluation::ComputeCompactness(system, m, saveTo); }),
              "Invalid mode of variation specified")
        << m;
    EXPECT_EQ(zorvane::test::invalidArgument([&] { ShapeEvaluation::ComputeGeneralization(system, m, ""); }),
              "Invalid mode of variation specified")
        << m;
    EXPECT_EQ(zorvane::test::invalidArgument([&] { ShapeEvaluation::ComputeSpecificity(system, m, ""); }),
              "Invalid mode of variation specified")
        << m;
  }
  EXPECT_TRUE(filesIn(dir.path()).empty());
  EXPECT_NO_THROW(ShapeEvaluation::ComputeCompactness(system, 3, ""));
  EXPECT_NO_THROW(ShapeEvaluation::ComputeGeneralization(system, 3, ""));
  EXPECT_NO_THROW(ShapeEvaluation::ComputeSpecificity(system, 3, ""));
}

TEST(ShapeEvaluationTest, ProgressAndTinyPopulations) {
  const ParticleSystemEvaluation two(population(2, 8, 1));
  std::vector<float> calls;
  auto record = [&](float f) { calls.push_back(f); };

  EXPECT_EQ(ShapeEvaluation::ComputeFullCompactness(two, record).size(), 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(ShapeEvaluation::ComputeFullGeneralization(two, record).size(), 1);
  // The values fit one report before each of the two shapes, 0 / 2 and 1 / 2. The value 1 is not
  // reported, so a front end has to mark the end itself.
  EXPECT_EQ(calls, (std::vector<float>{0.0f, 0.5f}));
  calls.clear();
  EXPECT_EQ(ShapeEvaluation::ComputeFullSpecificity(two, record).size(), 1);
  EXPECT_EQ(calls, (std::vector<float>{0.5f}));

  const ParticleSystemEvaluation one(population(1, 8, 1));
  // One shape leaves N - 1 = 0 mode counts: the curves are empty and nothing is refused.
  EXPECT_EQ(ShapeEvaluation::ComputeFullCompactness(one).size(), 0);
  EXPECT_EQ(ShapeEvaluation::ComputeFullGeneralization(one).size(), 0);
  EXPECT_EQ(ShapeEvaluation::ComputeFullSpecificity(one).size(), 0);
}

// One particle (3 rows) and 6 shapes: only 3 modes exist; later mode counts repeat.
TEST(ShapeEvaluationTest, FewerRowsThanModesUseEveryAvailableMode) {
  const ParticleSystemEvaluation system(population(6, 1, 5));
  const Eigen::VectorXd compactness = ShapeEvaluation::ComputeFullCompactness(system);
  const Eigen::VectorXd generalization = ShapeEvaluation::ComputeFullGeneralization(system);
  const Eigen::VectorXd specificity = ShapeEvaluation::ComputeFullSpecificity(system);
  for (const Eigen::VectorXd* curve : {&compactness, &generalization, &specificity}) {
    ASSERT_EQ(curve->size(), 5);
    EXPECT_TRUE(curve->allFinite());
    // Counts 4 and 5 fall back to the 3 modes there are, so their entries repeat the third one
    // exactly.
    EXPECT_EQ((*curve)(3), (*curve)(2));
    EXPECT_EQ((*curve)(4), (*curve)(2));
  }
  EXPECT_NEAR(compactness(2), 1.0, 1e-12);
  EXPECT_EQ(ShapeEvaluation::ComputeSpecificity(system, 5, ""), specificity(2));
}

TEST(ShapeEvaluationSaving, CompactnessWritesTheCurve) {
  TempDir dir;
  const ParticleSystemEvaluation system(population(5, 8, 3));
  const std::string path = dir.file("compactness.txt");
  const double value = ShapeEvaluation::ComputeCompactness(system, 2, path);
  const Eigen::VectorXd curve = ShapeEvaluation::ComputeFullCompactness(system);
  // The call asks for 2 modes and returns that one value, while the file gets all 4 entries of the
  // curve.
  EXPECT_EQ(value, curve(1));
  std::ostringstream expected;
  expected << curve;
  EXPECT_EQ(readFile(path), expected.str());
  EXPECT_NE(readFile(path).back(), '\n');

  const std::string missing = dir.file("none/compactness.txt");
  EXPECT_EQ(runtimeError([&] { ShapeEvaluation::ComputeCompactness(system, 2, missing); }),
            "Unable to open file: " + missing);

  // A write that fails half-way is reported and keeps the previous curve.
  const ParticleSystemEvaluation large(population(40, 8, 30));
  {
    zorvane::test::FileSizeLimit limit(16);
    // The 39 values of this curve need more than the 16 bytes allowed. Keeping the old contents
    // means that the new curve cannot be written over them in place. The limit ends with the
    // block.
    EXPECT_EQ(runtimeError([&] { ShapeEvaluation::ComputeCompactness(large, 2, path); }),
              "Unable to write file: " + path);
  }
  EXPECT_EQ(readFile(path), expected.str());
}

TEST(ShapeEvaluationSaving, GeneralizationWritesPercentileFiles) {
  TempDir dir;
  const ParticleSystemEvaluation system = onDisk(population(10, 16, 4), dir);
  const std::string out = dir.file("out");
  // A folder of its own keeps the training shapes out of the listing, and it must exist before
  // saving.
  fs::create_directories(out);
  const double value = ShapeEvaluation::ComputeGeneralization(system, 2, out);
  EXPECT_EQ(value, ShapeEvaluation::ComputeFullGeneralization(system)(1));

  std::vector<std::string> expected;
  // Ten records, one per shape, become percentiles in steps of 10, except that the last is 100, so
  // there is no 90.
  for (int q : {0, 10, 100, 20, 30, 40, 50, 60, 70, 80}) {
    expected.push_back(std::to_string(q) + "perc.particles");
    expected.push_back(std::to_string(q) + "perc.xml");
  }
  // Sorted as text like the folder listing, which puts 100perc before 10perc because '0' comes
  // before 'p'.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(out), expected);

  // The pairing file names the training shape, then the reconstruction.
  const std::string pairing = readFile(out + "/100perc.xml");
  const std::string prefix = "<point_files>" + dir.file("shape");
  ASSERT_EQ(pairing.rfind(prefix, 0), 0u) << pairing;
  // The first ".particles" and its line break are 11 characters, so the rest starts with the path
  // of the reconstruction.
  const std::string rest = pairing.substr(pairing.find(".particles\n") + 11);
  EXPECT_EQ(rest, out + "/100perc.particles</point_files>\n<group_ids>1\n2</group_ids>");
  // The reconstruction: 16 particles, one per line.
  const Eigen::VectorXd rebuilt = zorvane::particles::read_particles(out + "/100perc.particles");
  EXPECT_EQ(rebuilt.size(), 48);
}

TEST(ShapeEvaluationSaving, SpecificityWritesEveryPercentile) {
  TempDir dir;
  const ParticleSystemEvaluation system = onDisk(population(5, 8, 3), dir);
  const std::string out = dir.file("out");
  fs::create_directories(out);
  EXPECT_EQ(ShapeEvaluation::ComputeSpecificity(system, 1, out), ShapeEvaluation::ComputeFullSpecificity(system)(0));
  // 101 percentiles from 0 to 100, each with a particle file and a pairing file.
  EXPECT_EQ(filesIn(out).size(), 202u);
  EXPECT_TRUE(fs::exists(out + "/0perc.xml"));
  EXPECT_TRUE(fs::exists(out + "/100perc.particles"));
}

TEST(ShapeEvaluationSaving, RefusalsWriteNothing) {
  TempDir dir;
  const ParticleSystemEvaluation system = onDisk(population(4, 8, 2), dir);
  const std::string missing = dir.file("missing");
  EXPECT_EQ(runtimeError([&] { ShapeEvaluation::ComputeGeneralization(system, 1, missing); }),
            "Unable to open file: " + missing + "/0perc.particles");
  EXPECT_EQ(runtimeError([&] { ShapeEvaluation::ComputeSpecificity(system, 1, missing); }),
            "Unable to open file: " + missing + "/0perc.particles");
  EXPECT_FALSE(fs::exists(missing));

  // Built from a matrix: no paths to pair the reconstructions with.
  const ParticleSystemEvaluation bare(system.Particles());
  const std::string out = dir.file("out");
  fs::create_directories(out);
  const std::string lacksPaths = "Unable to save reconstructions: the particle system lacks file paths";
  // The lack of paths has to be noticed before the first file is opened, since the folder exists
  // and must still stay empty.
  EXPECT_EQ(zorvane::test::invalidArgument([&] { ShapeEvaluation::ComputeGeneralization(bare, 1, out); }), lacksPaths);
  EXPECT_EQ(zorvane::test::invalidArgument([&] { ShapeEvaluation::ComputeSpecificity(bare, 1, out); }), lacksPaths);
  EXPECT_TRUE(filesIn(out).empty());
  EXPECT_NO_THROW(ShapeEvaluation::ComputeGeneralization(bare, 1, ""));
}

TEST(ShapeEvaluationSaving, PercentilesOfOneHundredRecords) {
  TempDir dir;
  std::vector<Reconstruction> records;
  // Given in reverse: the records are sorted by distance first.
  for (int i = 99; i >= 0; i--) records.push_back({static_cast<double>(i), 0, Eigen::MatrixXd::Constant(1, 3, i)});
  zorvane::SaveReconstructions(records, {"train.particles"}, dir.path());
  // The sorting happens in the caller's own vector, so its order has changed after the call.
  EXPECT_EQ(records.front().distance, 0.0);

  auto heldBy = [&](int q) { return readFile(dir.file(std::to_string(q) + "perc.particles")); };
  // The names fit i / 100.0 * 100 rounded down, with the last record as 100. In double arithmetic
  // 0.29 * 100 is just under 29, so record 29 takes the name 28 after record 28 did and replaces
  // its file. Records 57 and 58 shift down to 56 and 57 in the same way.
  EXPECT_EQ(heldBy(28), "29 29 29\n");
  EXPECT_EQ(heldBy(56), "57 57 57\n");
  EXPECT_EQ(heldBy(57), "58 58 58\n");
  EXPECT_EQ(heldBy(100), "99 99 99\n");
  for (int q : {29, 58, 99}) EXPECT_FALSE(fs::exists(dir.file(std::to_string(q) + "perc.particles"))) << q;
  // 100 records minus the two replaced ones, 28 and 56, leave 98 names of two files each.
  EXPECT_EQ(filesIn(dir.path()).size(), 2u * 98u);
  {
    // The disk fills up: the first file that does not fit is named.
    zorvane::test::FileSizeLimit limit(4);
    // "0 0 0" with its line break is 6 bytes, over the limit of 4, so the first file already
    // fails, and the one saved before must survive.
    EXPECT_EQ(runtimeError([&] { zorvane::SaveReconstructions(records, {"train.particles"}, dir.path()); }),
              "Unable to write file: " + dir.file("0perc.particles"));
  }
  EXPECT_EQ(heldBy(0), "0 0 0\n");
  EXPECT_EQ(readFile(dir.file("3perc.xml")), "<point_files>train.particles\n" + dir.file("3perc.particles") +
                                                 "</point_files>\n<group_ids>1\n2</group_ids>");
}

TEST(MultiVariateNormalRandomTest, SeededAndMatchesTheCovariance) {
  Eigen::MatrixXd covariance(2, 2);
  covariance << 4.0, 1.2, 1.2, 1.0;
  Eigen::VectorXd mean(2);
  mean << 1.0, -2.0;
  // This sampler is made before the global seed is set and the other after it, yet both must give
  // the same draws, so their sequence may not depend on that seed.
  zorvane::MultiVariateNormalRandom a(mean, covariance);
  zorvane::ZorvaneUtils::setRngSeed(12345);
  zorvane::MultiVariateNormalRandom b(mean, covariance);
  for (int i = 0; i < 5; i++) EXPECT_EQ(a(), b());

  zorvane::MultiVariateNormalRandom sampler(covariance);
  // With 20000 draws the standard error of the mean is about 0.014 for the first coordinate, and
  // that of a variance about 1 percent, so the bounds of 0.05 and 5 percent leave room and still
  // catch a wrong factor.
  const int n = 20000;
  Eigen::MatrixXd draws(2, n);
  for (int i = 0; i < n; i++) {
    const Eigen::MatrixXd d = sampler();
    ASSERT_EQ(d.rows(), 2);
    ASSERT_EQ(d.cols(), 1);
    draws.col(i) = d;
  }
  const Eigen::VectorXd m = draws.rowwise().mean();
  const Eigen::MatrixXd centred = draws.colwise() - m;
  const Eigen::MatrixXd estimate = centred * centred.transpose() / (n - 1);
  EXPECT_LT(m.norm(), 0.05);
  for (int i = 0; i < 2; i++) {
    for (int j = 0; j < 2; j++) EXPECT_NEAR(estimate(i, j), covariance(i, j), 0.05 * covariance(i, j)) << i << j;
  }
}

TEST(EvaluationCompareTest, VerdictTable) {
  struct Case {
    bool (*compare)(std::ostream&, double, double);
    double a, b;
    std::string expected;
  };
  using namespace zorvane::evaluation;
  // The tolerances differ by measure: a gap of 0.08 is too much for compactness but fine for
  // generalization, where 0.15 passes and 0.25 does not; specificity still accepts 0.2. The last
  // two also print the gap when it is too large.
  const std::vector<Case> cases = {
      {compareCompactness, 0.5, 0.55, "Comparing compactness: 0.5 vs 0.55: ok\n"},
      {compareCompactness, 0.5, 0.58, "Comparing compactness: 0.5 vs 0.58: different\n"},
      {compareGeneralization, 2.0, 2.15, "Comparing generalization: 2 vs 2.15: ok\n"},
      {compareGeneralization, 0.5, 0.58, "Comparing generalization: 0.5 vs 0.58: ok\n"},
      {compareGeneralization, 2.0, 2.25, "Comparing generalization: 2 vs 2.25: different (0.25)\n"},
      {compareSpecificity, 1.0, 1.2, "Comparing specificity: 1 vs 1.2: ok\n"},
      {compareSpecificity, 1.0, 1.3, "Comparing specificity: 1 vs 1.3: different (0.3)\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(c.compare(out, c.a, c.b), c.expected.find("different") == std::string::npos) << c.expected;
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(EvaluationCompareTest, WholeSystems) {
  const ParticleSystemEvaluation ten(population(10, 16, 3));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ten.EvaluationCompare(ten));
  const std::string self = testing::internal::GetCapturedStdout();
  std::istringstream lines(self);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.substr(line.size() - 4), ": ok") << line;
    count++;
  }
  EXPECT_EQ(count, 3) << self;

  // With the same seed these are the first five shapes of the larger population. The counts in the
  // message are N - 1, and it is the only output, so no verdict on a measure is printed.
  const ParticleSystemEvaluation five(population(5, 16, 3));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ten.EvaluationCompare(five));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Shape models have a different number of modes: 9 and 4\n");
}

}  // namespace
