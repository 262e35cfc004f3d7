#include <gtest/gtest.h>

#include <vtkPoints.h>

#include <Eigen/Core>

#include <cmath>
#include <functional>
#include <utility>
#include <stdexcept>
#include <vector>

#include "Analyze/ReconstructionPipeline.h"
#include "Mesh/FoldedPairs.h"

// The steps both reconstructions share; what differs between the two is chosen by the
// caller (point precision, neighbour divisor, how flags of an earlier run are kept), so
// those choices are checked here. The engines' own tests cover the steps end to end.

namespace {

namespace steps = zorvane::reconstruction;

itk::Point<double, 3> point(double x, double y, double z) {
  itk::Point<double, 3> p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

TEST(ReconstructionPipeline, SparseMeanInEitherPrecision) {
  // 0.1 and 0.2 are not floats: single precision rounds each coordinate before the sum
  // and the quotient after it, into float points.
  const steps::PointArray world = {{point(0.1, 1.0, 2.0), point(1.0, 1.0, 1.0)},
                                   {point(0.2, 3.0, 4.0), point(3.0, 3.0, 3.0)}};
  const auto single = steps::sparseMean(world, steps::PointPrecision::Single);
  const auto exact = steps::sparseMean(world, steps::PointPrecision::Double);
  EXPECT_EQ(single->GetDataType(), VTK_FLOAT);
  EXPECT_EQ(exact->GetDataType(), VTK_DOUBLE);
  ASSERT_EQ(single->GetNumberOfPoints(), 2);
  ASSERT_EQ(exact->GetNumberOfPoints(), 2);
  const double roundedSum = static_cast<double>(0.1f) + static_cast<double>(0.2f);
  EXPECT_EQ(single->GetPoint(0)[0], static_cast<double>(static_cast<float>(roundedSum / 2.0)));
  EXPECT_EQ(exact->GetPoint(0)[0], (0.1 + 0.2) / 2.0);
  for (const auto& mean : {single, exact}) {
    EXPECT_EQ(mean->GetPoint(0)[1], 2.0);
    EXPECT_EQ(mean->GetPoint(1)[2], 2.0);
  }
  // A set shorter than the first is refused, not read past.
  EXPECT_THROW(steps::sparseMean({{point(0, 0, 0), point(1, 1, 1)}, {point(0, 0, 0)}}, steps::PointPrecision::Double),
               std::out_of_range);
}

TEST(ReconstructionPipeline, NeighbourDivisorMattersOnlyForSmallSets) {
  auto three = vtkSmartPointer<vtkPoints>::New();
  for (double x : {0.0, 1.0, 3.0}) three->InsertNextPoint(x, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(steps::averageDistanceToNeighbors(three, {0}, steps::NeighbourDivisor::FoundNeighbours), 2.0);
  EXPECT_DOUBLE_EQ(steps::averageDistanceToNeighbors(three, {0}, steps::NeighbourDivisor::Six), 4.0 / 6.0);

  // Nine points on a line: point 4's six nearest others are at 1, 1, 2, 2, 3, 3 either way.
  auto line = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < 9; i++) line->InsertNextPoint(i, 0.0, 0.0);
  for (auto divisor : {steps::NeighbourDivisor::FoundNeighbours, steps::NeighbourDivisor::Six}) {
    EXPECT_DOUBLE_EQ(steps::averageDistanceToNeighbors(line, {4}, divisor), 2.0);
    EXPECT_TRUE(std::isnan(steps::averageDistanceToNeighbors(line, {}, divisor)));
  }
}

TEST(ReconstructionPipeline, GoodParticleRules) {
  // Two shapes, three particles: agreeing, opposite, and a normal that is not a number.
  Eigen::MatrixXd a(3, 3), b(3, 3);
  a << 0, 0, 1, 1, 0, 0, 0, 1, 0;
  b << 0, 0, 1, -1, 0, 0, NAN, NAN, NAN;
  for (bool pairwise : {false, true}) {
    std::vector<bool> flags(3, true);
    steps::decideGoodParticles(flags, {a, b}, 3, 45.0, pairwise);
    EXPECT_EQ(flags, (std::vector<bool>{true, false, false})) << pairwise;
  }
  // The pairwise rule only clears flags: one that an earlier run cleared stays cleared;
  // the spherical rule decides every flag below its count anew.
  std::vector<bool> stale = {false, true, true};
  steps::decideGoodParticles(stale, {a, a}, 3, 45.0, true);
  EXPECT_EQ(stale, (std::vector<bool>{false, true, true}));
  steps::decideGoodParticles(stale, {a, a}, 2, 45.0, false);
  EXPECT_EQ(stale, (std::vector<bool>{true, true, true}));

  // More flags than a shape has normals is refused.
  std::vector<bool> tooMany(4, true);
  EXPECT_THROW(steps::decideGoodParticles(tooMany, {a, b}, 4, 45.0, false), std::out_of_range);
  EXPECT_EQ(steps::goodIndices({true, false, true, true}, 3), (std::vector<int>{0, 2}));
}

// Nine particles on a 3 x 3 grid (spacing 2) in three shapes, the second and third
// stretched and moved; `change` edits the shapes, then the folded pairs are marked.
std::vector<bool> foldedPairFlags(const std::function<void(steps::PointArray&)>& change,
                                  std::vector<bool> flags = std::vector<bool>(9, true)) {
  steps::PointArray world(3);
  for (int s = 0; s < 3; s++) {
    for (int i = 0; i < 9; i++) {
      world[s].push_back(point(2.0 * (i % 3) * (1.0 + 0.3 * s) + 5.0 * s, 2.0 * (i / 3), -1.0 * s));
    }
  }
  change(world);
  steps::markFoldedPairs(flags, world, steps::sparseMean(world, steps::PointPrecision::Double));
  return flags;
}

TEST(ReconstructionPipeline, PairsThatAShapeTurnsOverLeaveTheWarps) {
  const std::vector<bool> all(9, true);
  // Stretched and moved shapes keep every pair's order.
  EXPECT_EQ(foldedPairFlags([](steps::PointArray&) {}), all);
  // Particles 3 and 4 trade places on one shape: the mean keeps their order, that shape
  // turns it over, and both leave.
  auto swapped = [](steps::PointArray& world) { std::swap(world[2][3], world[2][4]); };
  std::vector<bool> expected = all;
  expected[3] = expected[4] = false;
  EXPECT_EQ(foldedPairFlags(swapped), expected);
  // Traded on one of two shapes: the mean holds them almost on one point, in the traded
  // order, which the other shape turns over.
  EXPECT_EQ(foldedPairFlags([](steps::PointArray& world) {
              world.pop_back();
              std::swap(world[1][3], world[1][4]);
            }),
            expected);
  // A particle that is bad already is no landmark: its partner stays.
  std::vector<bool> bad = all;
  bad[3] = false;
  EXPECT_EQ(foldedPairFlags(swapped, bad), bad);
  // Two particles on one place on every shape give no order to turn over.
  EXPECT_EQ(foldedPairFlags([](steps::PointArray& world) {
              for (auto& set : world) set[4] = set[3];
            }),
            all);
  // Flags past the particles are left alone.
  std::vector<bool> longer(11, true);
  longer[10] = false;
  std::vector<bool> longerExpected = longer;
  longerExpected[3] = longerExpected[4] = false;
  EXPECT_EQ(foldedPairFlags(swapped, longer), longerExpected);
}

// Ten shapes of a hexagonal lattice of spacing 1; on one of them points (3, 3) and (3, 5),
// sqrt(3) apart across the two points of row 4, have passed each other. The pair lies
// beyond the first ring of either: the reconstruction's warps carry a dense mean that no
// such pair folds, and both stay landmarks there, as the rule for the mesh warper's handles
// (the first two rings) would not leave them.
TEST(ReconstructionPipeline, APairOfTheSecondRingThatAShapeTurnsOverStaysGood) {
  constexpr int columns = 8;
  const auto lattice = [&](int i) {
    const int c = i % columns, r = i / columns;
    return Eigen::RowVector3d(c + 0.5 * (r % 2), r * std::sqrt(3.0) / 2.0, 0.0);
  };
  const int a = 3 * columns + 3, b = 5 * columns + 3;
  steps::PointArray world(10);
  std::vector<Eigen::MatrixXd> sets(10, Eigen::MatrixXd(columns * columns, 3));
  for (int s = 0; s < 10; s++) {
    for (int i = 0; i < columns * columns; i++) {
      Eigen::RowVector3d p = lattice(i);
      if (s == 9 && (i == a || i == b)) p += 0.6 * (lattice(i == a ? b : a) - lattice(i));
      world[s].push_back(point(p[0], p[1], p[2]));
      sets[s].row(i) = p;
    }
  }
  vtkSmartPointer<vtkPoints> mean = steps::sparseMean(world, steps::PointPrecision::Double);
  std::vector<bool> flags(columns * columns, true);
  steps::markFoldedPairs(flags, world, mean);
  EXPECT_EQ(flags, std::vector<bool>(columns * columns, true));

  Eigen::MatrixXd reference(columns * columns, 3);
  for (int i = 0; i < columns * columns; i++) {
    double p[3];
    mean->GetPoint(i, p);
    reference.row(i) << p[0], p[1], p[2];
  }
  std::vector<bool> handles(columns * columns, true);
  zorvane::markFoldedPairs(handles, reference, sets);
  EXPECT_FALSE(handles[a]);
  EXPECT_FALSE(handles[b]);
}

}  // namespace
