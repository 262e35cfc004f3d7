#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Optimize/Function/CurvatureSamplingFunction.h"
#include "Optimize/MeanCurvatureContainer.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace {

using test::pt;
using Point = ParticleSystem::PointType;
using Curvatures = MeanCurvatureContainer<float, 3>;

// A sphere domain whose kind, surface statistics and curvature (here the particle's
// z coordinate plus an offset) the test chooses.
class CurvedDomain : public test::AnalyticSphereDomain {
 public:
  explicit CurvedDomain(double radius, DomainType type = DomainType::Image, double mean = 0.0, double deviation = 0.0)
      : AnalyticSphereDomain(radius), type_(type), mean_(mean), deviation_(deviation) {}
  double GetCurvature(const PointType& p, int) const override { return p[2] + offset; }
  double GetSurfaceMeanCurvature() const override { return mean_; }
  double GetSurfaceStdDevCurvature() const override { return deviation_; }
  DomainType GetDomainType() const override { return type_; }
  double offset = 0.0;

 private:
  DomainType type_;
  double mean_, deviation_;
};

// Particles on a sphere of radius 10 in domain order; caches registered before the
// domains, the function set up as the sampler does (radii 1 .. 20).
struct CurvatureSetup {
  ParticleSystem::Pointer system = ParticleSystem::New();
  GenericContainerArray<double>::Pointer sigmas = GenericContainerArray<double>::New();
  Curvatures::Pointer curvatures = Curvatures::New();
  CurvatureSamplingFunction::Pointer function = CurvatureSamplingFunction::New();

  CurvatureSetup(std::vector<std::shared_ptr<CurvedDomain>> domains, const std::vector<std::vector<Point>>& particles,
                 unsigned int dps = 1) {
    system->SetDomainsPerShape(dps);
    system->RegisterObserver(sigmas);
    system->RegisterObserver(curvatures);
    for (unsigned int d = 0; d < domains.size(); ++d) {
      system->AddDomain(domains[d]);
      system->SetNeighborhood(d, ParticleSurfaceNeighborhood::New());
    }
    for (unsigned int d = 0; d < particles.size(); ++d) {
      system->AddPositionList(particles[d], d);
    }
    function->SetSpatialSigmaCache(sigmas);
    function->SetMeanCurvatureCache(curvatures);
    function->SetMinimumNeighborhoodRadius(1.0);
    function->SetMaximumNeighborhoodRadius(20.0);
    function->SetParticleSystem(system);
  }
  double& sigma(unsigned int d, unsigned int k) { return (*(*sigmas)[d])[k]; }
};

// Points of the sphere of radius 10 around the north pole, at the given polar angles
// along the x-z plane.
std::vector<Point> cap(std::vector<double> angles) {
  std::vector<Point> points;
  for (double a : angles) {
    points.push_back(pt(10.0 * std::sin(a), 0.0, 10.0 * std::cos(a)));
  }
  return points;
}

TEST(CurvatureSamplingFunction, KappaSpansTwoDeviationsAroundTheMean) {
  struct Case {
    const char* what;
    double mean, deviation, strength, c, kappa;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"at m - 2s", 0.5, 0.1, 3.0, 0.3, 1.0},
      {"at m + 2s", 0.5, 0.1, 3.0, 0.7, 4.0},
      {"at the mean", 0.5, 0.1, 3.0, 0.5, 2.5},
      {"strength 0", 0.5, 0.1, 0.0, 0.9, 1.0},
      {"flat surface: no range, no adaptation", 0.5, 0.0, 3.0, 0.7, 1.0},
      {"statistics that are not numbers", nan, 0.1, 3.0, 0.7, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurvatureSetup s({std::make_shared<CurvedDomain>(10.0, DomainType::Image, c.mean, c.deviation)}, {});
    s.function->SetAdaptivityStrength(c.strength);
    EXPECT_NEAR(s.function->ComputeKappa(c.c, 0), c.kappa, 1e-12);
  }
}

TEST(CurvatureSamplingFunction, AverageKappaAccumulatesOverNewtonPasses) {
  // Four neighbours at the same distance, strength 0: every kappa is exactly 1.
  CurvatureSetup s({std::make_shared<CurvedDomain>(10.0)}, {cap({0.0, 0.1, 0.1, 0.1, 0.1})});
  s.function->SetAdaptivityStrength(0.0);
  const Point p = s.system->GetPosition(0, 0);
  s.function->UpdateNeighborhood(p, 0, 0, 5.0, s.system);
  ASSERT_EQ(s.function->GetCurrentNeighborhood().size(), 4u);
  const double r = s.function->GetCurrentNeighborhood()[0].distance;
  const auto* domain = s.system->GetDomain(0).get();

  int err = -1;
  double kappa = -1.0;
  // From below the settled width r / sqrt(3) the first step grows: one pass.
  s.function->EstimateSigma(0, 0, domain, p, 0.5 * r, 1e-6, err, kappa);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(kappa, 1.0);
  // From 1.5 r the first step shrinks sigma by about 11.2% and the second by about
  // 10.4%: with precision 0.11, two passes.
  s.function->EstimateSigma(0, 0, domain, p, 1.5 * r, 0.11, err, kappa);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(kappa, 1.0 + 1.0 / 4.0);
}

// Counts curvature samples; reports a bound on them when asked to.
class CountedCurvedDomain : public CurvedDomain {
 public:
  CountedCurvedDomain(double bound, double curvature)
      : CurvedDomain(10.0, DomainType::Image, 0.1, 0.05), bound_(bound), curvature_(curvature) {}
  double GetCurvature(const PointType&, int) const override {
    ++samples;
    return curvature_;
  }
  double GetCurvatureMagnitudeBound() const override { return bound_; }
  mutable int samples = 0;

 private:
  double bound_, curvature_;
};

TEST(CurvatureSamplingFunction, WithoutAdaptivityABoundedCurvatureIsNotRead) {
  struct Case {
    double bound, curvature, strength;
    bool read;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {Case{2.0, 1.5, 0.0, false}, Case{inf, 1.5, 0.0, true}, Case{2.0, 1.5, 0.5, true},
                        Case{nan, 1.5, 0.0, true}, Case{inf, nan, 0.0, true}}) {
    SCOPED_TRACE(testing::Message() << c.bound << " " << c.curvature << " " << c.strength);
    auto domain = std::make_shared<CountedCurvedDomain>(c.bound, c.curvature);
    auto unbounded = std::make_shared<CountedCurvedDomain>(inf, c.curvature);
    CurvatureSetup s({domain}, {cap({0.0, 0.15, -0.2})});
    CurvatureSetup t({unbounded}, {cap({0.0, 0.15, -0.2})});
    for (CurvatureSetup* u : {&s, &t}) {
      u->function->SetAdaptivityStrength(c.strength);
      u->function->SetDomainNumber(0);
      // Moved particles are sampled only when read.
      u->system->SetPosition(cap({0.01})[0], 0, 0);
      u->system->SetPosition(cap({0.16})[0], 1, 0);
    }
    const int added = domain->samples;
    s.function->BeforeEvaluate(0, 0, s.system);
    t.function->BeforeEvaluate(0, 0, t.system);
    double stepS = 0.0, energyS = 0.0, stepT = 0.0, energyT = 0.0;
    const auto updateS = s.function->Evaluate(0, 0, s.system, stepS, energyS);
    const auto updateT = t.function->Evaluate(0, 0, t.system, stepT, energyT);
    EXPECT_EQ(domain->samples > added, c.read);
    // The same numbers either way (NaN where the curvature is not a number).
    for (unsigned int k = 0; k < 3; ++k) {
      EXPECT_TRUE(updateS[k] == updateT[k] || (std::isnan(updateS[k]) && std::isnan(updateT[k])));
    }
    EXPECT_TRUE(energyS == energyT || (std::isnan(energyS) && std::isnan(energyT)));
    EXPECT_TRUE(stepS == stepT || (std::isnan(stepS) && std::isnan(stepT)));
  }
}

// Evaluate and Energy take BeforeEvaluate's finding that kappa is 1, unless the strength
// changed since: then they decide again and read the curvatures.
TEST(CurvatureSamplingFunction, AStrengthSetAfterBeforeEvaluateTakesEffect) {
  auto domain = std::make_shared<CountedCurvedDomain>(2.0, 1.5);
  CurvatureSetup s({domain}, {cap({0.0, 0.15, -0.2})});
  s.function->SetAdaptivityStrength(0.0);
  s.function->SetDomainNumber(0);
  s.system->SetPosition(cap({0.16})[0], 1, 0);
  s.function->BeforeEvaluate(0, 0, s.system);
  const int prepared = domain->samples;
  double step = 0.0, energy = 0.0;
  s.function->Evaluate(0, 0, s.system, step, energy);
  s.function->Energy(0, 0, s.system);
  EXPECT_EQ(domain->samples, prepared);
  s.function->SetAdaptivityStrength(0.5);
  s.function->Energy(0, 0, s.system);
  EXPECT_GT(domain->samples, prepared);
}

TEST(CurvatureSamplingFunction, EmptyNeighbourhoodGivesNoUpdateNoEnergyAndKappaOne) {
  CurvatureSetup s({std::make_shared<CurvedDomain>(10.0, DomainType::Image, 0.1, 0.05)}, {cap({0.0})});
  s.function->BeforeEvaluate(0, 0, s.system);
  EXPECT_TRUE(s.function->GetCurrentNeighborhood().empty());
  EXPECT_EQ(s.function->GetAverageKappa(), 1.0);
  // The widened search ends at the largest radius; the cache keeps the mean of the old
  // entry (0) and that.
  EXPECT_EQ(s.sigma(0, 0), 20.0 / 3.0 / 2.0);
  double step = 0.0, energy = -1.0;
  EXPECT_EQ(s.function->Evaluate(0, 0, s.system, step, energy), CurvatureSamplingFunction::VectorType(0.0));
  EXPECT_EQ(energy, 0.0);
  EXPECT_EQ(s.function->Energy(0, 0, s.system), 0.0);
}

TEST(CurvatureSamplingFunction, EvaluatePushesApartWithAnEnergyThatFallsWithDistance) {
  CurvatureSetup s({std::make_shared<CurvedDomain>(10.0)}, {cap({0.0, 0.15})});
  s.function->SetAdaptivityStrength(0.0);
  s.function->BeforeEvaluate(0, 0, s.system);
  double step = 0.0, energy = 0.0;
  const auto update = s.function->Evaluate(0, 0, s.system, step, energy);
  const Point p = s.system->GetPosition(0, 0), q = s.system->GetPosition(1, 0);
  EXPECT_GT(update[0] * (q[0] - p[0]) + update[2] * (q[2] - p[2]), 0.0);
  EXPECT_DOUBLE_EQ(step, s.function->GetCurrentSigma() / s.function->GetAverageKappa() * 0.1f);
  // Energy reads the moved particle with the prepared state.
  s.system->SetPosition(cap({-0.05})[0], 0, 0);
  EXPECT_LT(s.function->Energy(0, 0, s.system), energy);
}

TEST(CurvatureSamplingFunction, SharedBoundarySeesContourParticlesOneWay) {
  // Shape of two domains: a mesh and a contour around the same centre.
  auto mesh = std::make_shared<CurvedDomain>(10.0, DomainType::Mesh);
  auto contour = std::make_shared<CurvedDomain>(10.5, DomainType::Contour);
  CurvatureSetup s({mesh, contour}, {cap({0.0, 0.2}), {pt(0, 0, 10.5), pt(0.5, 0, 10.5)}}, 2);
  s.function->SetSharedBoundaryEnabled(true);
  s.function->SetSharedBoundaryWeight(0.25);
  auto* contourNeighborhood = dynamic_cast<ParticleSurfaceNeighborhood*>(s.system->GetNeighborhood(1));

  s.function->UpdateNeighborhood(s.system->GetPosition(0, 0), 0, 0, 3.0, s.system);
  const auto& seen = s.function->GetCurrentNeighborhood();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].dom, 0u);
  EXPECT_EQ(seen[1].dom, 1u);
  EXPECT_EQ(seen[2].dom, 1u);
  for (size_t j = 1; j < 3; ++j) {
    EXPECT_EQ(seen[j].weight, 0.25);
    EXPECT_DOUBLE_EQ(seen[j].distance, s.system->GetPosition(0, 0).EuclideanDistanceTo(seen[j].pi_pair.Point));
  }
  // The contour's neighbourhood has its settings back.
  EXPECT_TRUE(contourNeighborhood->GetNormalWeighting());
  EXPECT_FALSE(contourNeighborhood->GetUseEuclideanDistance());

  // The contour sees only its own particles.
  s.function->UpdateNeighborhood(s.system->GetPosition(0, 1), 0, 1, 3.0, s.system);
  ASSERT_EQ(s.function->GetCurrentNeighborhood().size(), 1u);
  EXPECT_EQ(s.function->GetCurrentNeighborhood()[0].dom, 1u);

  // Switched off, the mesh sees only its own.
  s.function->SetSharedBoundaryEnabled(false);
  s.function->UpdateNeighborhood(s.system->GetPosition(0, 0), 0, 0, 3.0, s.system);
  EXPECT_EQ(s.function->GetCurrentNeighborhood().size(), 1u);
}

TEST(CurvatureSamplingFunction, ContourStepNeverExceedsHalfTheNearestDistance) {
  CurvatureSetup s({std::make_shared<CurvedDomain>(10.0, DomainType::Contour)}, {cap({0.0, 0.05, 0.6, -0.6})});
  // A wide cached width makes the sigma-based limit far larger than the spacing.
  s.sigma(0, 0) = 30.0;
  s.function->BeforeEvaluate(0, 0, s.system);
  double nearest = std::numeric_limits<double>::max();
  for (const auto& entry : s.function->GetCurrentNeighborhood()) {
    nearest = std::min(nearest, entry.distance);
  }
  double step = 0.0, energy = 0.0;
  s.function->Evaluate(0, 0, s.system, step, energy);
  EXPECT_LT(0.5 * nearest, s.function->GetCurrentSigma() / s.function->GetAverageKappa() * 0.1f);
  EXPECT_EQ(step, 0.5 * nearest);
}

TEST(CurvatureSamplingFunction, CloneSharesCachesAndCopiesThePreparedState) {
  CurvatureSetup s({std::make_shared<CurvedDomain>(10.0)}, {cap({0.0, 0.15})});
  s.function->SetAdaptivityStrength(0.5);
  s.function->SetDomainNumber(0);
  s.function->BeforeEvaluate(0, 0, s.system);
  const VectorFunction::Pointer cloneOwner = s.function->Clone();
  auto* clone = dynamic_cast<CurvatureSamplingFunction*>(cloneOwner.GetPointer());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetSpatialSigmaCache(), s.sigmas.GetPointer());
  EXPECT_EQ(clone->GetMeanCurvatureCache(), s.curvatures.GetPointer());
  EXPECT_EQ(clone->GetAdaptivityStrength(), 0.5);
  EXPECT_EQ(clone->GetCurrentSigma(), s.function->GetCurrentSigma());
  EXPECT_EQ(clone->GetCurrentNeighborhood().size(), 1u);
  EXPECT_EQ(clone->GetNameOfClass(), std::string("CurvatureSamplingFunction"));
}

TEST(MeanCurvatureContainer, FollowsDomainsAndParticles) {
  auto first = std::make_shared<CurvedDomain>(10.0, DomainType::Image, 0.25, 0.5);
  auto fixed = std::make_shared<CurvedDomain>(10.0, DomainType::Image, 0.75, 1.5);
  first->offset = 1.0;
  ParticleSystem::Pointer system = ParticleSystem::New();
  Curvatures::Pointer curvatures = Curvatures::New();
  curvatures->SetVerbosity(2);
  system->RegisterObserver(curvatures);
  system->SetDomainFlag(1);

  testing::internal::CaptureStdout();
  system->AddDomain(first);
  system->AddDomain(fixed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Mean curvature magnitude = 0.25\nStd deviation = 0.5\n");
  EXPECT_EQ(curvatures->GetMeanCurvature(0), 0.25);
  EXPECT_EQ(curvatures->GetCurvatureStandardDeviation(0), 0.5);
  // A domain flagged fixed when it is added keeps 0.
  EXPECT_EQ(curvatures->GetMeanCurvature(1), 0.0);
  EXPECT_EQ(curvatures->GetCurvatureStandardDeviation(1), 0.0);
  EXPECT_EQ(curvatures->GetNameOfClass(), std::string("ParticleMeanCurvatureAttribute"));

  system->SetNeighborhood(0, ParticleSurfaceNeighborhood::New());
  system->AddPosition(pt(0, 0, 10), 0);
  system->AddPosition(pt(0, 0, -10), 0);
  EXPECT_EQ((*(*curvatures)[0])[0], 11.0f);
  EXPECT_EQ((*(*curvatures)[0])[1], -9.0f);
  system->SetPosition(pt(10, 0, 0), 1, 0);
  // A moved particle's curvature is sampled when it is read: the entry keeps the old
  // value until then.
  EXPECT_EQ((*(*curvatures)[0])[1], -9.0f);
  EXPECT_EQ(curvatures->Value(0, 1), 1.0f);
  EXPECT_EQ((*(*curvatures)[0])[1], 1.0f);
  system->SetPosition(pt(0, 10, 0), 0, 0);
  curvatures->Refresh();
  EXPECT_EQ((*(*curvatures)[0])[0], 1.0f);
  // Zeroed entries stay 0 until their particle moves again.
  system->SetPosition(pt(0, 0, 10), 0, 0);
  curvatures->ZeroAllValues();
  EXPECT_EQ(curvatures->Value(0, 0), 0.0f);
  // A slot added without a domain keeps statistics 0 instead of failing.
  system->AddDomain(nullptr);
  EXPECT_EQ(curvatures->GetMeanCurvature(2), 0.0);
  EXPECT_EQ(curvatures->size(), 3u);
  // Reading past the end grows the container; new entries read 0.
  EXPECT_EQ((*(*curvatures)[0])[4], 0.0f);
  EXPECT_EQ((*curvatures)[0]->GetSize(), 5u);
}

}  // namespace
}  // namespace zorvane
