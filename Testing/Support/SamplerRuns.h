#pragma once
// Whole optimisations through the sampler, driven the way the optimization run drives
// them: energy-term settings, one particle per domain, then levels of splitting every
// domain-within-shape, re-initialising and running the optimizer. Header only: include
// it from executables that link zorvane_optimize.

#include <cmath>
#include <vector>

#include "Optimize/Function/CorrespondenceFunction.h"
#include "Optimize/Function/CurvatureSamplingFunction.h"
#include "Optimize/Function/DisentangledCorrespondenceFunction.h"
#include "Optimize/Function/DualVectorFunction.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/Function/SamplingFunction.h"
#include "Optimize/GradientDescentOptimizer.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"

namespace zorvane {
namespace test {

struct SamplerRunSettings {
  //! The correspondence terms' minimum variance falls geometrically from start to end
  //! over every level.
  double startRegularization = 10.0;
  double endRegularization = 0.1;
  //! Weight of the correspondence term against the sampling term.
  double weighting = 1.0;
  unsigned int iterationsPerLevel = 50;
  //! Distance of the split halves (the driver uses 5 voxels for images, 0.5 otherwise).
  double splitSpacing = 1.0;
};

//! The settings the driver gives the energy terms before its first Execute: flat cutoff
//! 0.3 and neighbourhood ratio 3 for both sampling terms, no curvature adaptivity, the
//! correspondence weighting.
inline void prepareSamplerTerms(Sampler& sampler, const SamplerRunSettings& settings) {
  for (SamplingFunction* f : std::vector<SamplingFunction*>{sampler.GetGradientFunction(), sampler.GetCurvatureGradientFunction()}) {
    f->SetFlatCutoff(static_cast<double>(0.3f));
    f->SetNeighborhoodToSigmaRatio(3.0);
  }
  sampler.GetCurvatureGradientFunction()->SetAdaptivityStrength(0.0);
  sampler.GetLinkingFunction()->SetRelativeGradientScaling(settings.weighting);
  sampler.GetLinkingFunction()->SetRelativeEnergyScaling(settings.weighting);
}

//! Sets every particle again to its own position, as the driver does after a split.
inline void setPositionsAgain(ParticleSystem& system) {
  for (unsigned int d = 0; d < system.GetNumberOfDomains(); ++d) {
    for (uint64_t k = 0; k < system.GetNumberOfParticles(d); ++k) {
      system.SetPosition(system.GetPosition(k, d), k, d);
    }
  }
}

//! Sets up without optimising and puts one particle per domain at starts[d].
inline void setUpWithOneParticle(Sampler& sampler, const std::vector<ParticleSystem::PointType>& starts) {
  sampler.SetInitializing(true);
  sampler.Execute();
  sampler.SetInitializing(false);
  ParticleSystem& system = *sampler.GetParticleSystem();
  for (unsigned int d = 0; d < system.GetNumberOfDomains(); ++d) {
    system.AddPosition(starts[d], d);
  }
  setPositionsAgain(system);
}

//! The regularisation schedule of one level on every correspondence term.
inline void scheduleRegularization(Sampler& sampler, const SamplerRunSettings& s) {
  const double decay = std::exp(std::log(s.endRegularization / s.startRegularization) / s.iterationsPerLevel);
  for (LegacyCorrespondenceFunction* f :
       {sampler.GetEnsembleEntropyFunction(), sampler.GetEnsembleRegressionEntropyFunction(),
        sampler.GetEnsembleMixedEffectsEntropyFunction()}) {
    f->SetMinimumVariance(s.startRegularization);
    f->SetMinimumVarianceDecay(decay);
    f->SetHoldMinimumVariance(false);
  }
  CorrespondenceFunction* general = sampler.GetGeneralCorrespondenceFunction();
  general->SetMinimumVariance(s.startRegularization);
  general->SetMinimumVarianceDecay(decay);
  general->SetHoldMinimumVariance(false);
  DisentangledCorrespondenceFunction* disentangled = sampler.GetDisentangledEnsembleEntropyFunction();
  disentangled->SetMinimumVariance(s.startRegularization);
  disentangled->SetMinimumVarianceDecay(decay);
  disentangled->SetHoldMinimumVariance(false);
}

//! Doubles the particles of every domain-within-shape in every shape, then re-initialises.
inline void splitAll(Sampler& sampler, const SamplerRunSettings& settings) {
  ParticleSystem& system = *sampler.GetParticleSystem();
  const unsigned int dps = system.GetDomainsPerShape();
  for (unsigned int k = 0; k < dps; ++k) {
    system.AdvancedAllParticleSplitting(settings.splitSpacing, dps, k);
  }
  setPositionsAgain(system);
  sampler.ReInitialize();
}

//! One level: the regularisation schedule, then iterationsPerLevel iterations.
inline void runLevel(Sampler& sampler, const SamplerRunSettings& settings) {
  scheduleRegularization(sampler, settings);
  GradientDescentOptimizer& optimizer = *sampler.GetOptimizer();
  optimizer.SetMaximumNumberOfIterations(settings.iterationsPerLevel);
  optimizer.SetNumberOfIterations(0);
  optimizer.SetTolerance(0.0);
  sampler.Execute();
}

//! Splits and runs level after level until domain 0 holds `count` particles.
inline void splitAndRunTo(Sampler& sampler, uint64_t count, const SamplerRunSettings& settings) {
  while (sampler.GetParticleSystem()->GetNumberOfParticles(0) < count) {
    splitAll(sampler, settings);
    runLevel(sampler, settings);
  }
}

}  // namespace test
}  // namespace zorvane
