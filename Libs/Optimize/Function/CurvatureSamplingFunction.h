#pragma once

#include <array>
#include <vector>

#include "Optimize/Function/SamplingFunction.h"
#include "Optimize/MeanCurvatureContainer.h"

namespace zorvane {

//! The sampling term of curvature-adaptive spacing: like SamplingFunction, but
//! distances are stretched by kappa, a factor that grows with the local mean
//! curvature, so particles crowd where the surface bends more. With shared boundaries
//! enabled, a domain that is not a contour also sees the particles of the contour
//! domains of its shape.
//!
//! BeforeEvaluate prepares the particle's sigma, neighbourhood and average kappa;
//! Evaluate and Energy then use them. That scratch state belongs to the clone, which
//! handles one particle at a time.
class CurvatureSamplingFunction : public SamplingFunction {
 public:
  using Self = CurvatureSamplingFunction;
  using Superclass = SamplingFunction;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using MeanCurvatureCacheType = MeanCurvatureContainer<float, 3>;

  //! One neighbour of the particle being evaluated, possibly of another domain.
  using CrossDomainNeighborhood = ParticleNeighbour;

  itkNewMacro(Self);
  itkTypeMacro(CurvatureSamplingFunction, SamplingFunction);

  //! The energy form without the energy.
  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep) override;
  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep,
                      double& energy) override;
  //! The energy of the energy form.
  double Energy(unsigned int idx, unsigned int d, ParticleSystem* system) override;

  void BeforeEvaluate(unsigned int idx, unsigned int d, ParticleSystem* system) override;
  VectorFunction::Pointer Clone() override;

  using SamplingFunction::EstimateSigma;
  //! The Newton iteration of the sampling term over the current neighbourhood, with
  //! curvature-scaled distances; averageKappa receives the mean kappa of the entries
  //! (1 when err is 1).
  virtual double EstimateSigma(unsigned int idx, unsigned int d, const ParticleDomain* domain, const PointType& pos,
                               double sigma, double precision, int& err, double& averageKappa);

  //! Rebuilds the current neighbourhood of particle idx of domain d at pos.
  void UpdateNeighborhood(const PointType& pos, int idx, unsigned int d, double radius, ParticleSystem* system);

  //! 1 + strength * (c - (m - 2s)) / ((m + 2s) - (m - 2s)) with domain d's surface mean
  //! m and deviation s; 1 where the bounds do not span a finite, non-zero range.
  double ComputeKappa(double c, unsigned int d) const;

  void SetMeanCurvatureCache(MeanCurvatureCacheType* cache) {
    m_MeanCurvatureCache = cache;
    m_KappaFor = KappaKey{};
  }
  MeanCurvatureCacheType* GetMeanCurvatureCache() const { return m_MeanCurvatureCache.GetPointer(); }
  void SetAdaptivityStrength(double s) {
    m_AdaptivityStrength = s;
    m_KappaFor = KappaKey{};
  }
  double GetAdaptivityStrength() const { return m_AdaptivityStrength; }
  void SetSharedBoundaryEnabled(bool on) { m_IsSharedBoundaryEnabled = on; }
  bool GetSharedBoundaryEnabled() const { return m_IsSharedBoundaryEnabled; }
  void SetSharedBoundaryWeight(double w) { m_SharedBoundaryWeight = w; }
  double GetSharedBoundaryWeight() const { return m_SharedBoundaryWeight; }

  //! The state BeforeEvaluate prepared.
  double GetAverageKappa() const { return m_avgKappa; }
  double GetCurrentSigma() const { return m_CurrentSigma; }
  const std::vector<CrossDomainNeighborhood>& GetCurrentNeighborhood() const { return m_CurrentNeighborhood; }

 protected:
  CurvatureSamplingFunction() = default;
  ~CurvatureSamplingFunction() override;

 private:
  float CachedCurvature(unsigned int d, unsigned int idx) const { return m_MeanCurvatureCache->Value(d, idx); }
  //! Kappa between particles of domain d, read from the curvature entries of domain
  //! `entries`: ComputeKappa of the two curvatures' mean.
  double Kappa(unsigned int entries, unsigned int j, double ci, unsigned int d) const {
    return m_KappaIsOne ? 1.0 : ComputeKappa((ci + CachedCurvature(entries, j)) / 2.0, d);
  }
  //! Whether kappa is 1 for every curvature the domains d and m_DomainNumber can give
  //! (no adaptivity and a bounded curvature), so that none need be read.
  bool KappaIsOne(const ParticleSystem& system, unsigned int d) const;

  //! Over the current neighbourhood at particle idx's position: the sum A of each
  //! neighbour's kappa times its Gaussian (inv = 1 / (2 sigma^2 + 1e-6)), returned, and
  //! with WithGradient the weighted sums of the kappa-scaled offsets, added to sum[3].
  //! Evaluate and Energy share it, so the energy is the same bits either way.
  template <bool WithGradient>
  double NeighbourhoodSums(unsigned int idx, unsigned int d, ParticleSystem* system, double inv, double* sum);

  // Set for the particle being evaluated (BeforeEvaluate, Evaluate).
  bool m_KappaIsOne = false;
  //! What BeforeEvaluate found m_KappaIsOne for: the particle's Evaluate and Energy calls
  //! that follow (the same system, domain and domain number) take it from there, as they
  //! take the neighbourhood and sigma it prepared. Anything else decides afresh.
  struct KappaKey {
    const ParticleSystem* system = nullptr;
    unsigned int d = 0;
    unsigned int domainNumber = 0;
    bool operator==(const KappaKey& o) const {
      return system == o.system && d == o.d && domainNumber == o.domainNumber;
    }
  };
  KappaKey m_KappaFor;

  MeanCurvatureCacheType::Pointer m_MeanCurvatureCache;
  double m_AdaptivityStrength = 1.0;
  double m_avgKappa = 1.0;
  bool m_IsSharedBoundaryEnabled = false;
  double m_SharedBoundaryWeight = 1.0;
  double m_CurrentSigma = 0.0;
  std::vector<CrossDomainNeighborhood> m_CurrentNeighborhood;
  float m_MaxMoveFactor = 0.0f;

  //! What the Newton iteration reads of a neighbour that counts (weight >= 1e-5): its
  //! kappa, its curvature-scaled squared distance and its weight. None depend on sigma,
  //! so they are found once per estimate rather than once per Newton step.
  struct SigmaTerm {
    double kappa;
    double scaledDistance2;
    double weight;
  };

  //! Fills m_SigmaTerms from the current neighbourhood of particle idx.
  void PrepareSigmaTerms(unsigned int idx, unsigned int d);

  std::vector<SigmaTerm> m_SigmaTerms;

  //! Each neighbour's kappa and kappa-scaled offset, kept by NeighbourhoodSums between
  //! its pass that finds them and its pass that sums.
  std::vector<double> m_Kappas;
  std::vector<std::array<double, 3>> m_Offsets;
  //! The exponentials' arguments, then their values (EstimateSigma, NeighbourhoodSums).
  std::vector<double> m_Gaussians;
};

}  // namespace zorvane
