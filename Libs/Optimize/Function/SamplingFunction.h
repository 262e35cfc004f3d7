#pragma once

#include <itkPoint.h>
#include <vnl/vnl_vector_fixed.h>

#include <vector>

#include "Optimize/Function/VectorFunction.h"
#include "Optimize/GenericContainerArray.h"
#include "Optimize/Neighborhood/ParticlePointIndexPair.h"

namespace zorvane {

class ParticleDomain;

//! Spreads the particles of one domain: each particle is pushed away from its
//! neighbours on the same surface by a Gaussian kernel whose width (sigma) is estimated
//! per particle from its neighbourhood by a Newton iteration and kept in a sigma cache
//! shared by all clones. Neighbours whose normals point away from the particle's count
//! less. Only the update form of Evaluate exists: the energy form and Energy raise
//! "This method not implemented".
//!
//! Every evaluation logs "base evaluate" and every sigma estimate "base estimate sigma"
//! at information level.
//!
//! Concurrency: clones in different tasks share the sigma cache; each writes only the
//! entries of its own domains' particles. ResetBuffers must not run during evaluations.
class SamplingFunction : public VectorFunction {
 public:
  using Self = SamplingFunction;
  using Superclass = VectorFunction;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using PointType = itk::Point<double, 3>;
  using SigmaCacheType = GenericContainerArray<double>;
  using NeighborListType = std::vector<ParticlePointIndexPair>;

  itkNewMacro(Self);
  itkTypeMacro(SamplingFunction, VectorFunction);

  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep) override;
  //! Not supported: raises itk::ExceptionObject "This method not implemented".
  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep,
                      double& energy) override;
  //! Not supported: raises itk::ExceptionObject "This method not implemented".
  double Energy(unsigned int idx, unsigned int d, ParticleSystem* system) override;

  //! Sets every entry of the sigma cache to 0.
  void ResetBuffers() override;
  VectorFunction::Pointer Clone() override;

  //! Newton iteration for the kernel width of particle idx at pos over the given
  //! neighbours and weights, from sigma, until the relative decrease is at most
  //! precision. err is 1 when the neighbourhood is empty or carries too little weight
  //! (sigma is returned as it stands), else 0.
  virtual double EstimateSigma(unsigned int idx, const NeighborListType& neighbors, const ParticleDomain* domain,
                               const std::vector<double>& weights, const PointType& pos, double sigma,
                               double precision, int& err);

  //! 1 when the normals agree at least to the flat cutoff, else a cosine fall-off,
  //! in single precision.
  float AngleCoefficient(const vnl_vector_fixed<float, 3>& n1, const vnl_vector_fixed<float, 3>& n2) const;
  //! One weight per neighbour from the normals at pos and at the neighbour; weights
  //! below 0.00001 become 0.
  void ComputeAngularWeights(const PointType& pos, int idx, const NeighborListType& neighbors,
                             const ParticleDomain* domain, std::vector<double>& weights) const;

  void SetMinimumNeighborhoodRadius(double r) { m_MinimumNeighborhoodRadius = r; }
  double GetMinimumNeighborhoodRadius() const { return m_MinimumNeighborhoodRadius; }
  void SetMaximumNeighborhoodRadius(double r) { m_MaximumNeighborhoodRadius = r; }
  double GetMaximumNeighborhoodRadius() const { return m_MaximumNeighborhoodRadius; }
  void SetFlatCutoff(double c) { m_FlatCutoff = c; }
  double GetFlatCutoff() const { return m_FlatCutoff; }
  void SetNeighborhoodToSigmaRatio(double r) { m_NeighborhoodToSigmaRatio = r; }
  double GetNeighborhoodToSigmaRatio() const { return m_NeighborhoodToSigmaRatio; }
  void SetSpatialSigmaCache(SigmaCacheType* cache) { m_SpatialSigmaCache = cache; }
  SigmaCacheType* GetSpatialSigmaCache() const { return m_SpatialSigmaCache.GetPointer(); }

 protected:
  SamplingFunction() = default;
  ~SamplingFunction() override;

  //! Copies the settings shared by every sampling term into copy.
  void CopySettingsTo(SamplingFunction& copy) const;
  //! Entry (d, idx) of the sigma cache.
  double& CachedSigma(unsigned int d, unsigned int idx) { return (*(*m_SpatialSigmaCache)[d])[idx]; }

  double m_MinimumNeighborhoodRadius = 0.0;
  double m_MaximumNeighborhoodRadius = 0.0;
  double m_FlatCutoff = 0.05;
  double m_NeighborhoodToSigmaRatio = 3.0;
  SigmaCacheType::Pointer m_SpatialSigmaCache;

 private:
  // Per-clone scratch space of the neighbour query.
  std::vector<double> m_Weights;
};

}  // namespace zorvane
