#include <gtest/gtest.h>
#include <itkMacro.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Optimize/Function/SamplingFunction.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ExceptionText.h"
#include "Support/ItkPoints.h"
#include "Support/LogCapture.h"

namespace zorvane {
namespace {

using test::AnalyticSphereDomain;
using test::pt;
using Point = ParticleSystem::PointType;
using Normal = vnl_vector_fixed<float, 3>;

// A unit sphere at the origin with the given particles in one domain, a sigma cache
// and a sampling function with radii 0.1 .. 2.
struct SphereSampling {
  ParticleSystem::Pointer system = ParticleSystem::New();
  SamplingFunction::SigmaCacheType::Pointer cache = SamplingFunction::SigmaCacheType::New();
  SamplingFunction::Pointer function = SamplingFunction::New();

  explicit SphereSampling(const std::vector<Point>& particles) {
    system->RegisterObserver(cache);
    system->AddDomain(std::make_shared<AnalyticSphereDomain>(1.0));
    system->SetNeighborhood(0, ParticleSurfaceNeighborhood::New());
    system->AddPositionList(particles, 0);
    function->SetSpatialSigmaCache(cache);
    function->SetMinimumNeighborhoodRadius(0.1);
    function->SetMaximumNeighborhoodRadius(2.0);
    function->SetParticleSystem(system);
  }
  double sigma(unsigned int k) const { return (*(*cache)[0])[k]; }
};

// A point of the unit sphere at polar angle theta (from +z) in the x-z plane.
Point polar(double theta) { return pt(std::sin(theta), 0.0, std::cos(theta)); }

TEST(SamplingFunction, AngleCoefficientFallsOffBelowTheFlatCutoff) {
  SamplingFunction::Pointer f = SamplingFunction::New();
  const float quarter = static_cast<float>(std::cos(0.05 / 1.05 * 1.570796326794895));
  EXPECT_EQ(f->AngleCoefficient(Normal(0, 0, 1), Normal(0, 0, 1)), 1.0f);
  EXPECT_EQ(f->AngleCoefficient(Normal(0, 0, 2), Normal(0, 0, 0.5)), 1.0f);  // lengths do not matter
  EXPECT_EQ(f->AngleCoefficient(Normal(1, 0, 0), Normal(0, 1, 0)), quarter);
  EXPECT_NEAR(quarter, 0.9972, 1e-4);
  const float opposite = f->AngleCoefficient(Normal(0, 0, 1), Normal(0, 0, -1));
  EXPECT_GT(opposite, 0.0f);
  EXPECT_LT(opposite, 1e-5f);

  // ComputeAngularWeights floors that at 0.
  auto domain = std::make_shared<AnalyticSphereDomain>(1.0);
  std::vector<double> weights;
  f->ComputeAngularWeights(polar(0.0), 0, {{polar(0.1), 1}, {polar(M_PI / 2), 2}, {polar(M_PI), 3}}, domain.get(),
                           weights);
  ASSERT_EQ(weights.size(), 3u);
  EXPECT_EQ(weights[0], 1.0);
  EXPECT_EQ(weights[1], static_cast<double>(quarter));
  EXPECT_EQ(weights[2], 0.0);
}

TEST(SamplingFunction, EstimateSigmaNewtonIteration) {
  SamplingFunction::Pointer f = SamplingFunction::New();
  auto domain = std::make_shared<AnalyticSphereDomain>(1.0);
  const Point p = pt(0, 0, 0);
  int err = -1;

  // A precision of 1e6 or more does no work, even without neighbours.
  EXPECT_EQ(f->EstimateSigma(0, {}, domain.get(), {}, p, 0.7, 1e6, err), 0.7);
  EXPECT_EQ(err, 0);
  // No neighbours, or too little weight: err 1 and the sigma as given.
  EXPECT_EQ(f->EstimateSigma(0, {}, domain.get(), {}, p, 0.7, 1e-6, err), 0.7);
  EXPECT_EQ(err, 1);
  err = -1;
  EXPECT_EQ(f->EstimateSigma(0, {{pt(1, 0, 0), 1}}, domain.get(), {0.000005}, p, 0.7, 1e-6, err), 0.7);
  EXPECT_EQ(err, 1);

  // Neighbours all at distance r: the kernel width settles at r / sqrt(3).
  const std::vector<ParticlePointIndexPair> ring = {{pt(1, 0, 0), 1}, {pt(-1, 0, 0), 2}, {pt(0, 1, 0), 3}};
  const double sigma = f->EstimateSigma(0, ring, domain.get(), {1.0, 1.0, 1.0}, p, 1.0, 1e-6, err);
  EXPECT_EQ(err, 0);
  EXPECT_NEAR(sigma, 1.0 / std::sqrt(3.0), 1e-3);

  // A neighbour almost on top drives the width below the floor: exactly 0.0001.
  EXPECT_EQ(f->EstimateSigma(0, {{pt(1e-6, 0, 0), 1}}, domain.get(), {1.0}, p, 1.0, 1e-6, err), 0.0001);
  EXPECT_EQ(err, 0);
}

TEST(SamplingFunction, EvaluatePushesNeighboursApartAndCachesSigma) {
  SphereSampling s({polar(0.0), polar(0.3)});
  double maxStep = 0.0;
  const auto update = s.function->Evaluate(0, 0, s.system, maxStep);
  EXPECT_EQ(maxStep, 0.5);
  // The optimizer subtracts the update: it points from the particle to its neighbour.
  const Point p = polar(0.0), q = polar(0.3);
  EXPECT_GT(update[0] * (q[0] - p[0]) + update[2] * (q[2] - p[2]), 0.0);
  EXPECT_GT(s.sigma(0), 0.0);
  EXPECT_LT(s.sigma(0), 2.0 / 3.0);

  // The cache is shared with clones and zeroed by ResetBuffers.
  const VectorFunction::Pointer cloneOwner = s.function->Clone();
  auto* clone = dynamic_cast<SamplingFunction*>(cloneOwner.GetPointer());
  EXPECT_EQ(clone->GetSpatialSigmaCache(), s.cache.GetPointer());
  EXPECT_EQ(clone->GetMaximumNeighborhoodRadius(), 2.0);
  clone->ResetBuffers();
  EXPECT_EQ(s.sigma(0), 0.0);
}

TEST(SamplingFunction, IsolatedParticleGetsNoUpdateAndTheLargestSigma) {
  SphereSampling s({polar(0.0)});
  double maxStep = 0.0;
  const auto update = s.function->Evaluate(0, 0, s.system, maxStep);
  EXPECT_EQ(update, SamplingFunction::VectorType(0.0));
  EXPECT_EQ(maxStep, 0.5);
  EXPECT_EQ(s.sigma(0), 2.0 / 3.0);
}

TEST(SamplingFunction, NeighbourOfZeroWeightContributesNothing) {
  // The particle on the opposite side of the sphere has the opposite normal: weight 0.
  // Its presence changes neither the width nor the update.
  SphereSampling near({polar(0.0), polar(0.3)});
  SphereSampling withOpposite({polar(0.0), polar(0.3), polar(M_PI)});
  // A wide start (radius 3 > the sphere's diameter) puts the opposite particle in reach.
  for (SphereSampling* s : {&near, &withOpposite}) {
    s->function->SetMinimumNeighborhoodRadius(9.0);
    s->function->SetMaximumNeighborhoodRadius(3.0);
  }
  double step = 0.0;
  const auto a = near.function->Evaluate(0, 0, near.system, step);
  const auto b = withOpposite.function->Evaluate(0, 0, withOpposite.system, step);
  EXPECT_EQ(a, b);
  EXPECT_EQ(near.sigma(0), withOpposite.sigma(0));
}

TEST(SamplingFunction, EnergyFormsAreRefusedAndEvaluationsAreLogged) {
  SphereSampling s({polar(0.0), polar(0.3)});
  double step = 0.0, energy = 0.0;
  const std::string refused = "This method not implemented";
  EXPECT_NE(test::exceptionText<itk::ExceptionObject>([&] { s.function->Evaluate(0, 0, s.system, step, energy); })
                .find(refused),
            std::string::npos);
  EXPECT_NE(test::exceptionText<itk::ExceptionObject>([&] { s.function->Energy(0, 0, s.system); }).find(refused),
            std::string::npos);

  test::LogCapture log;
  s.function->Evaluate(0, 0, s.system, step);
  const auto& messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "base evaluate"), 1);
  EXPECT_GE(std::count(messages.begin(), messages.end(), "base estimate sigma"), 1);
}

}  // namespace
}  // namespace zorvane
