#include <gtest/gtest.h>
#include <sleef.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Common/VectorExp.h"
#include "Common/VectorExpLanes.h"

namespace zorvane {
namespace {

uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

//! Distance in units in the last place between two finite doubles of the same sign.
uint64_t ulpsApart(double a, double b) {
  const uint64_t x = bitsOf(a), y = bitsOf(b);
  return x > y ? x - y : y - x;
}

// Within 1 ulp of the exact value, so within 2 of the C library's (itself within about
// half an ulp), over the sampling terms' range and the whole finite range; the ends and
// the special values as the C library gives them.
TEST(VectorExp, AgreesWithTheCLibraryWithinTwoUlps) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-17, -700.0, -708.0, 700.0, 709.7, -20.0, -0.5};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> kernel(-60.0, 0.0), wide(-708.0, 709.0);
  for (int i = 0; i < 100000; ++i) {
    xs.push_back(kernel(random));
    xs.push_back(wide(random));
  }
  std::vector<double> got(xs.size());
  vectorExp(xs.data(), got.data(), xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    ASSERT_LE(ulpsApart(got[i], std::exp(xs[i])), 2u) << "at " << xs[i];
  }
  const std::vector<double> special = {-inf, inf, std::numeric_limits<double>::quiet_NaN(), -1000.0, 710.0, 0.0};
  std::vector<double> values(special.size());
  vectorExp(special.data(), values.data(), special.size());
  EXPECT_EQ(values[0], 0.0);
  EXPECT_EQ(values[1], inf);
  EXPECT_TRUE(std::isnan(values[2]));
  EXPECT_EQ(values[3], 0.0);
  EXPECT_EQ(values[4], inf);
  EXPECT_EQ(values[5], 1.0);
}

// The optimizer's particles must not depend on how its neighbourhoods fall into arrays:
// a value is the same to the bit whatever its place, the array's length (the full
// vectors and the tail) or whether the output is the input.
TEST(VectorExp, EachValueDependsOnItsInputAlone) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> kernel(-60.0, 0.0);
  std::vector<double> xs(40);
  for (double& x : xs) x = kernel(random);
  std::vector<uint64_t> alone(xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    double value = 0.0;
    vectorExp(&xs[i], &value, 1);
    alone[i] = bitsOf(value);
  }
  for (size_t offset : {size_t{0}, size_t{1}, size_t{3}}) {
    for (size_t n = 1; n + offset <= xs.size(); ++n) {
      std::vector<double> got(n), inPlace(xs.begin() + offset, xs.begin() + offset + n);
      vectorExp(xs.data() + offset, got.data(), n);
      vectorExp(inPlace.data(), inPlace.data(), n);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bitsOf(got[i]), alone[offset + i]) << "value " << i << " of " << n << " from " << offset;
        ASSERT_EQ(bitsOf(inPlace[i]), alone[offset + i]) << "in place, value " << i << " of " << n;
      }
    }
  }
}

#if defined(__x86_64__)
// The width is chosen per processor, and every width gives the same bits as SLEEF's
// plain C form without fused multiply-add (the same steps on any processor), so neither
// the choice nor the processor can show in the results.
TEST(VectorExp, EveryWidthGivesTheSameBits) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> kernel(-60.0, 0.0), wide(-745.0, 709.0);
  std::vector<double> xs;
  for (int i = 0; i < 200001; ++i) {
    xs.push_back(i % 2 ? kernel(random) : wide(random));
  }
  std::vector<double> chosen(xs.size()), two(xs.size());
  vectorExp(xs.data(), chosen.data(), xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    ASSERT_EQ(bitsOf(chosen[i]), bitsOf(Sleef_expd1_u10purec(xs[i]))) << "at " << xs[i];
  }
  vector_exp_lanes::expTwoLanes(xs.data(), two.data(), xs.size());
  __builtin_cpu_init();
  std::vector<std::vector<double>> others;
  if (__builtin_cpu_supports("avx")) {
    others.emplace_back(xs.size());
    vector_exp_lanes::expFourLanes(xs.data(), others.back().data(), xs.size());
  }
  if (__builtin_cpu_supports("avx512f")) {
    others.emplace_back(xs.size());
    vector_exp_lanes::expEightLanes(xs.data(), others.back().data(), xs.size());
  }
  others.push_back(two);
  for (const std::vector<double>& values : others) {
    for (size_t i = 0; i < xs.size(); ++i) {
      ASSERT_EQ(bitsOf(values[i]), bitsOf(chosen[i])) << "at " << xs[i];
    }
  }
}
#endif

}  // namespace
}  // namespace zorvane
