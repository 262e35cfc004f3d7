#include "Mesh/ReferenceSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Support/ShapeMakers.h"

using namespace zorvane;
namespace rs = zorvane::reference_search;

namespace {

//! Runs the search over a table of pair distances, checking that no pair is asked for
//! twice and that only the listed entries are written.
rs::Result searchTable(size_t n, const std::vector<double>& table, const std::vector<double>& hints) {
  std::set<size_t> asked;
  return rs::search(n, hints, [&](const std::vector<size_t>& pairs, std::vector<double>& distances) {
    const std::vector<double> before = distances;
    for (size_t k : pairs) {
      EXPECT_TRUE(asked.insert(k).second) << "pair " << k << " measured twice";
      distances[k] = table[k];
    }
    for (size_t k = 0; k < distances.size(); k++) {
      if (!asked.count(k)) {
        EXPECT_EQ(std::memcmp(&distances[k], &before[k], sizeof(double)), 0);
      }
    }
  });
}

size_t pairCount(size_t n) { return n * (n - 1) / 2; }

}  // namespace

TEST(ReferenceSearch, PairNumbersFollowThePairOrder) {
  const size_t n = 7;
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    for (size_t j = i + 1; j < n; j++) EXPECT_EQ(rs::pairNumber(n, i, j), k++);
  }
}

TEST(ReferenceSearch, FromAllPairsTakesTheFirstSmallestScore) {
  // Scores of three items: (1 + 1) / 2, (1 + 3) / 2, (1 + 3) / 2.
  EXPECT_EQ(rs::fromAllPairs(3, {1.0, 1.0, 3.0}), 0);
  EXPECT_EQ(rs::fromAllPairs(3, {3.0, 1.0, 1.0}), 2);
  EXPECT_EQ(rs::fromAllPairs(3, {2.0, 2.0, 2.0}), 0);  // all tie
  // A NaN score never wins, unless it is the first item's.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(rs::fromAllPairs(4, {1.0, 1.0, 1.0, nan, 5.0, 5.0}), 0);
  EXPECT_EQ(rs::fromAllPairs(4, {nan, 1.0, 1.0, 1.0, 1.0, 1.0}), 0);
  EXPECT_EQ(rs::fromAllPairs(1, {}), 0);
}

// Every kind of table, with hints that are right, unrelated, backwards or missing: the
// same winner as the full computation, each pair measured at most once.
TEST(ReferenceSearch, SameWinnerAsEveryPairMeasured) {
  enum class Hints { Right, Random, Backwards, None };
  enum class Table { Random, FewValues, Zeros, Absorbed, ClearWinner, AllEqual };
  std::mt19937 rng(20261220);
  for (const size_t n : {2u, 3u, 4u, 6u, 11u, 24u}) {
    for (const Table kind :
         {Table::Random, Table::FewValues, Table::Zeros, Table::Absorbed, Table::ClearWinner, Table::AllEqual}) {
      for (const Hints hinted : {Hints::Right, Hints::Random, Hints::Backwards, Hints::None}) {
        for (int trial = 0; trial < 6; trial++) {
          std::uniform_real_distribution<double> uniform(0.0, 1.0);
          std::uniform_int_distribution<int> few(1, 3);
          const size_t winner = static_cast<size_t>(rng() % n);
          std::vector<double> table(pairCount(n)), hints(pairCount(n));
          for (size_t i = 0, k = 0; i < n; i++) {
            for (size_t j = i + 1; j < n; j++, k++) {
              switch (kind) {
                case Table::Random:
                  table[k] = uniform(rng);
                  break;
                case Table::FewValues:  // many tied scores
                  table[k] = few(rng);
                  break;
                case Table::Zeros:  // partial scores equal to complete ones
                  table[k] = rng() % 2 ? 0.0 : 1.0;
                  break;
                case Table::Absorbed:  // terms lost in the rounding of the sums
                  table[k] = rng() % 2 ? 1.0 : 1e-18;
                  break;
                case Table::ClearWinner:
                  table[k] = (i == winner || j == winner ? 0.2 : 1.0) + 0.1 * uniform(rng);
                  break;
                case Table::AllEqual:
                  table[k] = 0.5;
                  break;
              }
              hints[k] = hinted == Hints::Right ? table[k]
                         : hinted == Hints::Random ? uniform(rng)
                         : hinted == Hints::Backwards ? 1.0 / (table[k] + 1e-3)
                                                      : 0.0;
            }
          }
          const rs::Result found = searchTable(n, table, hints);
          const std::string what = "n " + std::to_string(n) + ", table " + std::to_string(static_cast<int>(kind)) +
                                   ", hints " + std::to_string(static_cast<int>(hinted)) + ", trial " +
                                   std::to_string(trial);
          ASSERT_EQ(found.index, rs::fromAllPairs(n, table)) << what;
          ASSERT_LE(found.measured, pairCount(n)) << what;
        }
      }
    }
  }
}

TEST(ReferenceSearch, AClearWinnerLeavesPairsOut) {
  // Item 13 is close to all others; the others are far apart.
  const size_t n = 30;
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> uniform(0.0, 0.1);
  std::vector<double> table(pairCount(n));
  for (size_t i = 0, k = 0; i < n; i++) {
    for (size_t j = i + 1; j < n; j++, k++) table[k] = (i == 13 || j == 13 ? 1.0 : 2.0) + uniform(rng);
  }
  const rs::Result found = searchTable(n, table, table);
  EXPECT_EQ(found.index, 13);
  EXPECT_LT(found.measured, pairCount(n) * 3 / 4);
  EXPECT_LE(found.rounds, 3u);
}

TEST(ReferenceSearch, NotANumberInfinityAndNegativeDistances) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const size_t n = 8;
  struct Case {
    const char* what;
    size_t i, j;
    double value;
  };
  const Case cases[] = {
      {"NaN in a pair of the first item: it wins, as in a plain minimum search", 0, 7, nan},
      {"NaN elsewhere", 2, 6, nan},
      {"NaN in a pair of the item that would win", 3, 4, nan},
      {"infinite", 1, 7, inf},
      {"negative: every pair is measured", 2, 3, -1.0},
  };
  for (const Case& c : cases) {
    std::vector<double> table(pairCount(n));
    for (size_t i = 0, k = 0; i < n; i++) {
      for (size_t j = i + 1; j < n; j++, k++) table[k] = 1.0 + 0.1 * static_cast<double>((i * 7 + j * 3) % 5);
    }
    for (size_t j = 0; j < n; j++) {
      if (j != 3) table[j < 3 ? rs::pairNumber(n, j, 3) : rs::pairNumber(n, 3, j)] = 0.5;
    }
    table[rs::pairNumber(n, c.i, c.j)] = c.value;
    // Hints that are right, and hints that rank the first item last.
    std::vector<double> misleading(pairCount(n), 0.0);
    for (size_t j = 1; j < n; j++) misleading[rs::pairNumber(n, 0, j)] = 10.0;
    for (const auto* hints : {&table, &misleading}) {
      const rs::Result found = searchTable(n, table, *hints);
      EXPECT_EQ(found.index, rs::fromAllPairs(n, table)) << c.what;
      if (c.value < 0.0) EXPECT_EQ(found.measured, pairCount(n)) << c.what;
    }
  }
}

TEST(MeshUtilsReference, SpheresOfManySizes) {
  // Rigid alignment cannot scale: the pair distance is about the difference of radii,
  // so the sphere of the median radius (10, at index 4) is closest on average.
  const double radii[] = {7.0, 13.0, 8.0, 12.0, 10.0, 9.0, 11.0};
  std::vector<Mesh> meshes;
  for (int m = 0; m < 7; m++) {
    meshes.emplace_back(zorvane::test::makeIcosphere(radii[m], 2, 3.0 * m, -2.0 * m, 1.0));
  }
  EXPECT_EQ(4, MeshUtils::findReferenceMesh(meshes));
}
