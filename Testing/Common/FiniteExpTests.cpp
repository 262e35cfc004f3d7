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

// The array form takes four at a time where the library's exp is its fused multiply-add
// version; every value must still be finiteExp's, in every lane and in the tail, also for
// the inputs the library treats on their own path, and when the output is the input.
TEST(FiniteExp, ArrayGivesEachValuesBitsInEveryLane) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> special = {0.0,    -0.0,   1e-300, -1e-17, 0x1p-54, -0x1p-55, 511.9,  512.0,
                                       -512.0, -744.0, -746.0, 709.7,  710.0,   -inf,     inf,    nan};
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> kernel(-60.0, 0.0), wide(-750.0, 750.0), unit(1.0, 2.0);
  std::vector<double> xs;
  for (int i = 0; i < 300000; ++i) {
    xs.push_back(kernel(random));
    xs.push_back(wide(random));
    xs.push_back(-std::ldexp(unit(random), static_cast<int>(random() % 70) - 60));
    if (i % 7 == 0) {
      xs.push_back(special[random() % special.size()]);
    }
  }
  for (const size_t n : {xs.size(), size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{31}}) {
    std::vector<double> got(n);
    finiteExpArray(xs.data(), got.data(), n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(bitsOf(got[i]) == bitsOf(finiteExp(xs[i])), true) << "at " << xs[i] << " (" << i << " of " << n << ")";
    }
  }
  for (size_t at = 0; at < 11; ++at) {
    for (const double value : special) {
      std::vector<double> inPlace(11, -1.25);
      inPlace[at] = value;
      const std::vector<double> original = inPlace;
      finiteExpArray(inPlace.data(), inPlace.data(), inPlace.size());
      for (size_t i = 0; i < inPlace.size(); ++i) {
        const double want = finiteExp(original[i]);
        ASSERT_TRUE(bitsOf(inPlace[i]) == bitsOf(want) || (std::isnan(want) && std::isnan(inPlace[i])))
            << "at " << original[i] << " in lane " << i;
      }
    }
  }
}

}  // namespace
}  // namespace zorvane
