#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Optimize/Neighborhood/ParticleRegionNeighborhood.h"

namespace zorvane {

//! A region neighbourhood whose weighted queries fade the influence of neighbours whose
//! surface normal disagrees with the query particle's: weight 1 when the normals' dot
//! product s is at least the cutoff (0.3), else cos((cutoff - s) / (cutoff + 1) *
//! 1.5708). With normal weighting off every weight is 1 and no normal is sampled.
//! Only the query particle's own index is excluded, so a particle at the very same
//! place is a neighbour here (unlike in the region query).
//!
//! AppendNeighbours keeps, per particle, the particles that were near it at its last
//! query (within a wider radius), and looks only at those while that list provably holds
//! every particle within the radius asked for; what it finds, and the order, are what
//! the tree gives (see the .cpp). Like the neighbourhood's positions, that state belongs
//! to the one task that owns the domain.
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

  void SetDomain(std::shared_ptr<DomainType> domain) override;
  void AddPosition(const PointType& p, unsigned int idx, int threadId = 0) override;
  void SetPosition(const PointType& p, unsigned int idx, int threadId = 0) override;
  void RemovePosition(unsigned int idx, int threadId = 0) override;

 protected:
  ParticleSurfaceNeighborhood() = default;
  ~ParticleSurfaceNeighborhood() override;

 private:
  //! The weighted query: keep(pair, distance, weight) for every neighbour, in order.
  //! With UseLists, through the particle's kept list where one can serve.
  template <bool UseLists, class Keep>
  void Visit(const PointType& p, int idx, double radius, Keep&& keep) const;

  //! Calls visit(pair, normalOf) for the pairs the tree's box query [p - radius,
  //! p + radius) gives, in the tree's order, taking them from particle idx's kept list,
  //! and returns true; false (nothing called) where no list can serve. normalOf() gives
  //! the pair's normal. Pairs whose straight-line distance to p is plainly radius or
  //! more are left out: visit must refuse those (as Visit's does on domains with a
  //! straight-line distance, the only ones that use the lists).
  template <class F>
  bool VisitKeptCandidates(const PointType& p, int idx, double radius, F& visit) const;
  //! Remembers every particle's position as the start of a new epoch; false (no epoch)
  //! when some stored particle has no place in the tree's order.
  bool StartEpoch() const;
  //! Records particle idx as the tree now stores it.
  void Place(const PointType& p, unsigned int idx);

  //! Per particle, its position as the tree stores it and its place in the order in
  //! which any query meets the tree's pairs: the leaf's code in the high bits, the
  //! pair's arrival in the low ones.
  //! With it, once asked for, the domain's normal at the point: a list query reads it
  //! there instead of asking the domain again for every particle that has this one as
  //! a neighbour. (The domains the lists serve sample their normals as a function of
  //! the position alone.)
  struct Placement {
    PointType point;
    uint64_t order = 0;
    bool stored = false;
    bool ordered = false;
    mutable bool hasNormal = false;
    mutable float normal[3] = {0.0f, 0.0f, 0.0f};
  };
  std::vector<Placement> m_Placements;

  //! A particle's kept list: the particles other than itself whose distance to origin
  //! was below radius when it was made, in the epoch `epoch`, in the tree's order then.
  struct KeptList {
    PointType origin;
    double radius = 0.0;
    uint64_t epoch = 0;
    std::vector<uint32_t> members;
    //! Queries the list has served since it was made.
    uint32_t uses = 0;
    //! Queries left to the tree before the list is made again, and how many the last
    //! such wait lasted: a list that served no query before it failed costs more to make
    //! than it saved, so the particle waits longer each time that happens.
    uint32_t wait = 0;
    uint32_t lastWait = 0;
  };
  //! An epoch lasts while no particle is added or removed, until the particles have
  //! drifted too far for the lists. It remembers where every particle was at its start,
  //! and the largest squared distance any particle has since been from there: between two
  //! moments of an epoch no particle moved farther than twice that distance.
  mutable bool m_EpochOpen = false;
  mutable uint64_t m_Epoch = 0;
  mutable double m_Drift2 = 0.0;
  mutable std::vector<PointType> m_EpochStart;
  mutable std::vector<KeptList> m_Lists;
  //! Scratch of a list query: order and index of each candidate inside the box.
  mutable std::vector<std::pair<uint64_t, uint32_t>> m_Inside;

  double m_FlatCutoff = 0.3;
  bool m_NormalWeighting = true;
  bool m_UseEuclideanDistance = false;
};

}  // namespace zorvane
