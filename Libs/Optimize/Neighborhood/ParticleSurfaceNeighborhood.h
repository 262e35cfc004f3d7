#pragma once

#include "Optimize/Neighborhood/ParticleRegionNeighborhood.h"

namespace zorvane {

//! A region neighbourhood whose weighted queries fade the influence of neighbours whose
//! surface normal disagrees with the query particle's: weight 1 when the normals' dot
//! product s is at least the cutoff (0.3), else cos((cutoff - s) / (cutoff + 1) *
//! 1.5708). With normal weighting off every weight is 1 and no normal is sampled.
//! Only the query particle's own index is excluded, so a particle at the very same
//! place is a neighbour here (unlike in the region query).
class ParticleSurfaceNeighborhood : public ParticleRegionNeighborhood {
 public:
  using Self = ParticleSurfaceNeighborhood;
  using Superclass = ParticleRegionNeighborhood;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(ParticleSurfaceNeighborhood, ParticleRegionNeighborhood);

  using Superclass::FindNeighborhoodPoints;
  PointVectorType FindNeighborhoodPoints(const PointType& p, int idx, std::vector<double>& weights,
                                         std::vector<double>& distances, double radius) const override;
  PointVectorType FindNeighborhoodPoints(const PointType& p, int idx, std::vector<double>& weights,
                                         double radius) const override;
  void FindNeighborhoodPoints(const PointType& p, int idx, std::vector<double>& weights,
                              std::vector<double>& distances, double radius, PointVectorType& result) const override;
  //! Written straight into `out`, without the three lists of the form above.
  void AppendNeighbours(const PointType& p, int idx, double radius, unsigned int dom,
                        std::vector<ParticleNeighbour>& out) const override;

  itkSetMacro(NormalWeighting, bool);
  itkGetConstMacro(NormalWeighting, bool);
  //! The straight-line distance replaces the domain's own (for queries across domains).
  itkSetMacro(UseEuclideanDistance, bool);
  itkGetConstMacro(UseEuclideanDistance, bool);
  double GetWeightingCutoff() const { return m_FlatCutoff; }

 protected:
  ParticleSurfaceNeighborhood() = default;
  ~ParticleSurfaceNeighborhood() override;

 private:
  //! The weighted query: keep(pair, distance, weight) for every neighbour, in order.
  template <class Keep>
  void Visit(const PointType& p, int idx, double radius, Keep&& keep) const;

  double m_FlatCutoff = 0.3;
  bool m_NormalWeighting = true;
  bool m_UseEuclideanDistance = false;
};

}  // namespace zorvane
