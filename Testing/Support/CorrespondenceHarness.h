#pragma once

// An optimisation assembled by hand from its parts, as the sampler will assemble it:
// image domains with surface neighbourhoods, the per-particle caches, curvature
// sampling and the ensemble-entropy correspondence term in one dual function, and the
// gradient-descent optimizer. Header only: include it from executables that link
// zorvane_optimize.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Optimize/Domain/ImplicitSurfaceDomain.h"
#include "Optimize/Function/CurvatureSamplingFunction.h"
#include "Optimize/Function/DualVectorFunction.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/GenericContainerArray.h"
#include "Optimize/GradientDescentOptimizer.h"
#include "Optimize/Matrix/LegacyShapeMatrix.h"
#include "Optimize/MeanCurvatureContainer.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ParticleSystem.h"
#include "Support/ImageMakers.h"

namespace zorvane {
namespace test {

struct CorrespondenceHarness {
  using Domain = ImplicitSurfaceDomain<float>;
  using Point = ParticleSystem::PointType;

  ParticleSystem::Pointer system = ParticleSystem::New();
  GenericContainerArray<double>::Pointer sigmas = GenericContainerArray<double>::New();
  MeanCurvatureContainer<float, 3>::Pointer curvatures = MeanCurvatureContainer<float, 3>::New();
  LegacyShapeMatrix::Pointer matrix = LegacyShapeMatrix::New();
  CurvatureSamplingFunction::Pointer sampling = CurvatureSamplingFunction::New();
  LegacyCorrespondenceFunction::Pointer correspondence = LegacyCorrespondenceFunction::New();
  DualVectorFunction::Pointer dual = DualVectorFunction::New();
  GradientDescentOptimizer::Pointer optimizer = GradientDescentOptimizer::New();
  std::vector<std::shared_ptr<Domain>> domains;

  //! One shape per image (one domain per shape), unit spacing assumed for the
  //! sampling radius; the correspondence term in the given form with the relative
  //! weighting and a regularisation that decays from `start` to `end` over
  //! `iterations`, as the driver's initialisation phase sets them.
  explicit CorrespondenceHarness(const std::vector<FloatImage::Pointer>& images, bool entropy = true,
                                 double weighting = 0.05, double start = 1000.0, double end = 10.0,
                                 unsigned int iterations = 50)
      : CorrespondenceHarness(makeDomains(images), entropy, weighting, start, end, iterations) {}

  //! The same on domains made beforehand, one per shape.
  CorrespondenceHarness(const std::vector<std::shared_ptr<Domain>>& shapes, bool entropy, double weighting,
                        double start, double end, unsigned int iterations) {
    system->SetDomainsPerShape(1);
    matrix->SetDomainsPerShape(1);
    system->RegisterObserver(matrix);
    system->RegisterObserver(sigmas);
    system->RegisterObserver(curvatures);
    double diameter = -1.0;
    for (unsigned int d = 0; d < shapes.size(); ++d) {
      domains.push_back(shapes[d]);
      system->AddDomain(shapes[d]);
      system->SetNeighborhood(d, ParticleSurfaceNeighborhood::New());
      diameter = std::max(diameter, shapes[d]->GetMaxDiameter());
    }

    sampling->SetSpatialSigmaCache(sigmas);
    sampling->SetMeanCurvatureCache(curvatures);
    sampling->SetMinimumNeighborhoodRadius(1.0);
    sampling->SetMaximumNeighborhoodRadius(diameter);
    sampling->SetAdaptivityStrength(0.0);
    correspondence->SetShapeMatrix(matrix);
    if (entropy) {
      correspondence->UseEntropy();
    } else {
      correspondence->UseMeanEnergy();
    }
    correspondence->SetMinimumVariance(start);
    correspondence->SetHoldMinimumVariance(false);
    correspondence->SetMinimumVarianceDecay(std::exp(std::log(end / start) / iterations));
    dual->SetTermA(sampling);
    dual->SetTermB(correspondence);
    dual->SetTermAEnabled(true);
    dual->SetTermBEnabled(true);
    dual->SetRelativeGradientScaling(weighting);
    dual->SetRelativeEnergyScaling(weighting);
    dual->SetParticleSystem(system);
    dual->SetDomainNumber(0);
    optimizer->SetParticleSystem(system);
    optimizer->SetGradientFunction(dual);
  }

  //! One image domain per image (narrow band 4), with its zero crossing updated.
  static std::vector<std::shared_ptr<Domain>> makeDomains(const std::vector<FloatImage::Pointer>& images) {
    std::vector<std::shared_ptr<Domain>> made;
    for (const auto& image : images) {
      auto domain = std::make_shared<Domain>();
      domain->SetImage(image.GetPointer(), 4.0);
      domain->UpdateZeroCrossingPoint();
      made.push_back(domain);
    }
    return made;
  }

  //! One particle per domain at the domain's zero crossing.
  void seed() {
    for (unsigned int d = 0; d < domains.size(); ++d) {
      system->AddPosition(domains[d]->GetZeroCrossingPoint(), d);
    }
  }

  //! Doubles the particles of every shape, sets each particle again to its own
  //! position and clears the caches, as the driver does between levels.
  void split(double epsilon = 1.0) {
    system->AdvancedAllParticleSplitting(epsilon, 1, 0);
    sigmas->ZeroAllValues();
    curvatures->ZeroAllValues();
    for (unsigned int d = 0; d < system->GetNumberOfDomains(); ++d) {
      for (uint64_t k = 0; k < system->GetNumberOfParticles(d); ++k) {
        system->SetPosition(system->GetPosition(k, d), k, d);
      }
    }
  }

  //! Grows every shape to `count` particles by splitting (after a seed).
  void splitTo(uint64_t count) {
    while (system->GetNumberOfParticles(0) < count) {
      split();
    }
  }

  void run(unsigned int iterations) {
    optimizer->SetMaximumNumberOfIterations(iterations);
    optimizer->SetNumberOfIterations(0);
    optimizer->SetTolerance(0.0);
    optimizer->StartAdaptiveGaussSeidelOptimization();
  }

  //! The ensemble-entropy energy of the current correspondences at a fixed
  //! regularisation, comparable between moments of a run.
  double entropy(double regularization = 1.0) const {
    LegacyCorrespondenceFunction::Pointer f = LegacyCorrespondenceFunction::New();
    f->SetShapeMatrix(matrix);
    f->UseEntropy();
    f->SetMinimumVariance(regularization);
    f->ComputeCovarianceMatrix();
    return f->GetEnergy();
  }
};

}  // namespace test
}  // namespace zorvane
