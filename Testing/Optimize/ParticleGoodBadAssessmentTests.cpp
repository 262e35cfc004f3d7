#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "Optimize/MeanCurvatureContainer.h"
#include "Optimize/ParticleGoodBadAssessment.h"
#include "Optimize/ParticleSystem.h"
#include "Support/ItkPoints.h"
#include "Support/ScriptedDomain.h"

namespace zorvane {
namespace {

using Point = ParticleSystem::PointType;
using Normal = ParticleDomain::VectorFloatType;
using Curvatures = ParticleGoodBadAssessment::MeanCurvatureCacheType;

Normal normal(double x, double y, double z) {
  Normal n;
  n[0] = static_cast<float>(x);
  n[1] = static_cast<float>(y);
  n[2] = static_cast<float>(z);
  return n;
}

// Particle p of every domain sits at (p, 0, 0), so a script can tell particles apart.
std::vector<Point> row(int count) {
  std::vector<Point> points;
  for (int p = 0; p < count; ++p) {
    points.push_back(test::pt(p, 0, 0));
  }
  return points;
}

// The normal (0, 0, 1) everywhere but at the given particles, where it is turned by
// `angle` radians about the x axis.
std::shared_ptr<test::ScriptedDomain> turnedAt(std::set<int> particles, double angle = M_PI) {
  auto domain = std::make_shared<test::ScriptedDomain>();
  domain->setNormals([particles, angle](const Point& p) {
    const bool turned = particles.count(static_cast<int>(std::lround(p[0]))) > 0;
    return turned ? normal(0.0, -std::sin(angle), std::cos(angle)) : normal(0, 0, 1);
  });
  return domain;
}

struct Population {
  ParticleSystem::Pointer system = ParticleSystem::New();
  Curvatures::Pointer curvatures = Curvatures::New();

  Population(const std::vector<std::shared_ptr<test::ScriptedDomain>>& domains, int particles, unsigned int dps = 1,
        std::set<unsigned int> fixed = {}) {
    system->SetDomainsPerShape(dps);
    system->RegisterObserver(curvatures);
    for (unsigned int d : fixed) {
      system->SetDomainFlag(d);
    }
    for (unsigned int d = 0; d < domains.size(); ++d) {
      system->AddDomain(domains[d]);
      system->AddPositionList(row(particles), d);
    }
  }

  std::vector<std::vector<int>> assess(unsigned int dps = 1, double angle = M_PI / 2) {
    ParticleGoodBadAssessment assessment;
    assessment.set_shape_domain_count(static_cast<int>(dps));
    assessment.set_base_angle(angle);
    return assessment.run_assessment(system, curvatures);
  }
};

TEST(ParticleGoodBadAssessment, OneShapeHasNoPairs) {
  Population setup({turnedAt({0, 1, 2})}, 4);
  EXPECT_EQ(setup.assess(), std::vector<std::vector<int>>{{}});
}

TEST(ParticleGoodBadAssessment, IdenticalNormalsAreNeverBadWhateverTheCurvature) {
  for (double curvature : {0.0, 0.5, 1.0, 7.0}) {
    std::vector<std::shared_ptr<test::ScriptedDomain>> domains = {turnedAt({}), turnedAt({})};
    for (auto& d : domains) {
      d->setCurvatures([curvature](const Point&) { return curvature; });
    }
    Population setup(domains, 5);
    EXPECT_EQ(setup.assess(), std::vector<std::vector<int>>{{}}) << "curvature " << curvature;
  }
}

TEST(ParticleGoodBadAssessment, AtMeanCurvatureTheBaseAngleIsTheLimit) {
  // Particle p of the second shape is turned by these angles (degrees); with base
  // angle 90 degrees exactly those beyond 90 are bad.
  const double degrees[] = {0, 45, 89, 91, 135, 180};
  auto first = turnedAt({});
  auto second = std::make_shared<test::ScriptedDomain>();
  second->setNormals([&degrees](const Point& p) {
    const double a = degrees[std::lround(p[0])] * M_PI / 180.0;
    return normal(0.0, -std::sin(a), std::cos(a));
  });
  Population setup({first, second}, 6);
  EXPECT_EQ(setup.assess(), (std::vector<std::vector<int>>{{3, 4, 5}}));
}

TEST(ParticleGoodBadAssessment, HigherCurvatureWidensTheToleratedAngle) {
  // Turned by 100 degrees: bad at the mean curvature, tolerated where both curvatures
  // are 1.5 times their means (limit cos(135 degrees)).
  std::vector<std::shared_ptr<test::ScriptedDomain>> domains = {turnedAt({}), turnedAt({0}, 100.0 * M_PI / 180.0)};
  for (auto& d : domains) {
    d->setCurvatures([](const Point& p) { return p[0] < 0.5 ? 1.0 : 1.5; });
  }
  Population atMean(domains, 1);
  EXPECT_EQ(atMean.assess(), (std::vector<std::vector<int>>{{0}}));

  std::vector<std::shared_ptr<test::ScriptedDomain>> curved = {turnedAt({}), turnedAt({1}, 100.0 * M_PI / 180.0)};
  for (auto& d : curved) {
    d->setCurvatures([](const Point& p) { return p[0] < 0.5 ? 1.0 : 1.5; });
  }
  Population high(curved, 2);
  EXPECT_EQ(high.assess(), (std::vector<std::vector<int>>{{}}));
}

TEST(ParticleGoodBadAssessment, ListsScriptedFlipsOnceInIncreasingOrder) {
  // Three shapes of two domains. Domain-within-shape 0: shape 1 flipped at 7, 2, 5,
  // shape 2 also at 2 (so particle 2 fails every pair); domain-within-shape 1: shape 2
  // flipped at 0 and 9.
  Population setup({turnedAt({}), turnedAt({}), turnedAt({7, 2, 5}), turnedAt({}), turnedAt({2}), turnedAt({0, 9})}, 10, 2);
  EXPECT_EQ(setup.assess(2), (std::vector<std::vector<int>>{{2, 5, 7}, {0, 9}}));
}

TEST(ParticleGoodBadAssessment, AFixedDomainWithoutCurvatureStatisticsIsStillCompared) {
  // Shape 2's domain is fixed: the curvature cache keeps its mean at 0, so its ratio
  // has no finite value and counts as 1. A flip only in that shape (particle 9) must
  // still be found, as well as the flips of shape 1.
  Population setup({turnedAt({}), turnedAt({2, 5}), turnedAt({9})}, 10, 1, {2});
  ASSERT_EQ(setup.curvatures->GetMeanCurvature(2), 0.0);
  EXPECT_EQ(setup.assess(), (std::vector<std::vector<int>>{{2, 5, 9}}));
}

TEST(ParticleGoodBadAssessment, NormalsAreSampledAtTheLocalPositions) {
  auto domain = std::make_shared<test::ScriptedDomain>();
  domain->setNormals([](const Point& p) { return normal(p[0], 2.0 * p[0], 1.0); });
  Population setup({domain}, 3);
  // A transform must not change what is sampled.
  ParticleSystem::TransformType shift;
  shift.set_identity();
  shift(0, 3) = 100.0;
  setup.system->SetTransform(0, shift);
  const vnl_matrix<double> normals = ParticleGoodBadAssessment().compute_particles_normals(0, setup.system);
  ASSERT_EQ(normals.rows(), 3u);
  ASSERT_EQ(normals.cols(), 3u);
  for (unsigned int p = 0; p < 3; ++p) {
    EXPECT_EQ(normals(p, 0), p);
    EXPECT_EQ(normals(p, 1), 2.0 * p);
    EXPECT_EQ(normals(p, 2), 1.0);
  }
}

}  // namespace
}  // namespace zorvane
