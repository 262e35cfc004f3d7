#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Common/FiniteExp.h"

namespace zorvane {
namespace {

uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The sampling term's sums rely on finiteExp giving std::exp's value to the bit: the
// optimizer's particle files must not depend on which one is called.
TEST(FiniteExp, GivesStdExpsBitsOverTheRangeTheSumsUse) {
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300, -708.0, -745.0, -746.0, -1e6, 700.0, 709.7};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> kernel(-60.0, 0.0), wide(-750.0, 709.0);
  for (int i = 0; i < 200000; ++i) {
    xs.push_back(kernel(random));
    xs.push_back(wide(random));
  }
  for (const double x : xs) {
    ASSERT_EQ(bitsOf(finiteExp(x)), bitsOf(std::exp(x))) << "at " << x;
  }
  EXPECT_EQ(finiteExp(-std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_TRUE(std::isnan(finiteExp(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace zorvane
