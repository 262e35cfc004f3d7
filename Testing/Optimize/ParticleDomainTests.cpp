/*
 * Checks the behaviour particle domains share, using a sphere whose geometry is known exactly. The
 * tests cover the state of a new domain, distances and the strict range check, where a particle
 * goes when it is split, and clamping into the bounding box. Coordinates are small, so expected
 * values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Optimize/Constraints/Constraints.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace {

using test::AnalyticSphereDomain;
using test::pt;
using Vec = ParticleDomain::VectorDoubleType;

// A domain whose own distance is twice the Euclidean one: the base IsWithinDistance
// must measure with it.
class DoubledDistanceDomain : public AnalyticSphereDomain {
 public:
  using AnalyticSphereDomain::AnalyticSphereDomain;
  // Only the returned length is doubled; the direction is still the one the base writes.
  double Distance(const PointType& a, int ia, const PointType& b, int ib, VectorDoubleType* dir) const override {
    return 2.0 * ParticleDomain::Distance(a, ia, b, ib, dir);
  }
};

TEST(ParticleDomain, FreshDomainIsFixedWithoutIdNameOrConstraints) {
  AnalyticSphereDomain domain;
  EXPECT_TRUE(domain.IsFixed());
  EXPECT_EQ(domain.GetDomainId(), -1);
  EXPECT_EQ(domain.GetDomainName(), "");
  ASSERT_NE(domain.GetConstraints(), nullptr);
  EXPECT_FALSE(domain.GetConstraints()->hasConstraints());
  // The set is shared, not copied.
  EXPECT_EQ(domain.GetConstraints().get(), domain.GetConstraints().get());

  // Giving the domain a sphere is what ends its fixed state.
  domain.SetSphere(3.0, pt(0, 0, 0));
  EXPECT_FALSE(domain.IsFixed());
}

TEST(ParticleDomain, DistancesAndStrictWithinDistance) {
  AnalyticSphereDomain domain(10.0);
  const auto a = pt(1, 2, 3);
  const auto b = pt(4, 6, 3);
  // The points differ by (3, 4, 0), so the distance is 5 and its square 25.
  EXPECT_DOUBLE_EQ(domain.Distance(a, 0, b, 1), 5.0);
  EXPECT_DOUBLE_EQ(domain.SquaredDistance(a, 0, b, 1), 25.0);
  // The 99 fill shows that all three components are overwritten.
  Vec dir(99.0);
  domain.Distance(a, 0, b, 1, &dir);
  EXPECT_EQ(dir, Vec(-3.0, -4.0, 0.0));  // a - b, not b - a

  double d = -1.0;
  EXPECT_FALSE(domain.IsWithinDistance(a, 0, b, 1, 5.0, d));  // equal is not within
  EXPECT_DOUBLE_EQ(d, 5.0);
  // The limit here is the next double above 5, the smallest one that lets a distance of 5 pass.
  // The distance is also written when the answer is false, as the check before this one shows.
  EXPECT_TRUE(domain.IsWithinDistance(a, 0, b, 1, std::nextafter(5.0, 6.0), d));

  DoubledDistanceDomain doubled(10.0);
  // The Euclidean 5 would pass a limit of 9, but the doubled 10 does not, so the base must have
  // called the override.
  EXPECT_FALSE(doubled.IsWithinDistance(a, 0, b, 1, 9.0, d));
  EXPECT_DOUBLE_EQ(d, 10.0);
}

TEST(ParticleDomain, SplitPositionUsesLocalDirectionOverFive) {
  AnalyticSphereDomain domain(10.0);
  const auto p = pt(1, 2, 3);
  const Vec local(0.0, 1.0, 0.0);
  const Vec global(7.0, -3.0, 2.0);
  EXPECT_EQ(domain.GetPositionAfterSplit(p, local, global, 0.0), p);
  // The step is local x size / 5: a size of 5 moves y from 2 to 3, and a size of 0 moves nothing.
  // The global direction has no effect on the result.
  EXPECT_EQ(domain.GetPositionAfterSplit(p, local, global, 5.0), pt(1, 3, 3));
  // The direction is not normalised: (1, 0, -2) x 2.5 / 5 adds (0.5, 0, -1).
  EXPECT_EQ(domain.GetPositionAfterSplit(p, Vec(1.0, 0.0, -2.0), global, 2.5), pt(1.5, 2, 2));
}

TEST(ParticleRegionDomain, ClampsAxisByAxisIntoTheBox) {
  AnalyticSphereDomain domain(1.0, pt(0, 0, 0), 0.0);  // box [-1, 1]^3
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    itk::Point<double, 3> in, out;
    bool changed;
  };
  const Case cases[] = {
      {pt(-2, 0.5, 3), pt(-1, 0.5, 1), true},  // x below, z above; y kept
      {pt(0.2, -0.3, 0.9), pt(0.2, -0.3, 0.9), false},
      {pt(1, -1, 1), pt(1, -1, 1), false},  // on the bounds
      {pt(nan, 5, 0), pt(nan, 1, 0), true},
  };
  for (const Case& c : cases) {
    auto p = c.in;
    // The flag reports whether some axis moved; a point exactly on a bound counts as unchanged. In
    // the NaN case it is true because y drops from 5 to 1, while x stays NaN.
    EXPECT_EQ(domain.ApplyConstraints(p), c.changed) << c.in;
    for (unsigned int k = 0; k < 3; ++k) {
      // NaN is not equal to itself, so it needs a check of its own.
      if (std::isnan(c.out[k])) {
        EXPECT_TRUE(std::isnan(p[k]));
      } else {
        EXPECT_EQ(p[k], c.out[k]) << c.in;
      }
    }
  }
}

}  // namespace
}  // namespace zorvane
