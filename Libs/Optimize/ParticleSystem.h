#pragma once

#include <itkCommand.h>
#include <itkDataObject.h>
#include <itkObjectFactory.h>
#include <itkPoint.h>
#include <vnl/vnl_matrix.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector_fixed.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Optimize/GenericContainer.h"
#include "Optimize/Observer.h"
#include "Optimize/ParticleEvents.h"

namespace zorvane {

class ParticleDomain;
class ParticleNeighborhood;

//! The particles the optimizer moves: for every domain (one surface of one shape) the
//! positions in the domain's own frame, the domain, its neighbourhood, two 4x4
//! transforms into the common frame, and the flags that freeze domains or particles.
//!
//! Domains are numbered globally; a shape owns "domains per shape" (dps) consecutive
//! domains, so domain d belongs to shape d / dps and is domain-within-shape d % dps. A
//! local position p of domain d is at T(d) * P(d) * (p, 1) in the common frame.
//!
//! Every change is announced synchronously, after the data has changed, to the
//! observers registered for its kind (RegisterObserver). The system dispatches from its
//! own table of (event kind, callback) pairs rather than through itk::Object's observer
//! list, whose dispatch writes to the subject: several threads move particles of
//! different domains at once.
//!
//! Concurrency: during an optimisation iteration SetPosition (and the const queries)
//! run concurrently for different domains; every other operation runs on one thread
//! outside the parallel loop.
class ParticleSystem : public itk::DataObject {
 public:
  using Self = ParticleSystem;
  using Superclass = itk::DataObject;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  using PointType = itk::Point<double, 3>;
  using VectorType = vnl_vector_fixed<double, 3>;
  using TransformType = vnl_matrix_fixed<double, 4, 4>;
  using PointContainerType = GenericContainer<PointType>;
  using DomainType = ParticleDomain;
  using NeighborhoodType = ParticleNeighborhood;

  itkNewMacro(Self);
  itkTypeMacro(ParticleSystem, DataObject);

  //! Subscribes the observer's enabled callbacks (domain add, transform set, prefix
  //! transform set, neighbourhood set, position set, position add, position remove).
  //! The system keeps a counted reference to the observer.
  void RegisterObserver(Observer* observer);

  //! Fills the first empty domain slot (without an event) or appends a domain with a
  //! placeholder neighbourhood and identity transforms (ParticleDomainAddEvent).
  void AddDomain(std::shared_ptr<DomainType> domain);
  //! Resizes the per-domain lists to n (prefix transforms and domain flags only grow).
  void SetNumberOfDomains(unsigned int n);
  unsigned int GetNumberOfDomains() const { return static_cast<unsigned int>(m_Domains.size()); }

  //! Installs domain d's neighbourhood, gives it the domain and the position container
  //! and fires ParticleNeighborhoodSetEvent; nothing for a fixed domain.
  void SetNeighborhood(unsigned int d, NeighborhoodType* neighborhood);
  NeighborhoodType* GetNeighborhood(unsigned int d) const;

  //! Stores T(d) and its inverse (the lists grow to d + 1) and fires the event.
  void SetTransform(unsigned int d, const TransformType& m);
  void SetPrefixTransform(unsigned int d, const TransformType& m);
  const TransformType& GetTransform(unsigned int d) const { return m_Transforms[d]; }
  const TransformType& GetInverseTransform(unsigned int d) const { return m_InverseTransforms[d]; }
  const TransformType& GetPrefixTransform(unsigned int d) const { return m_PrefixTransforms[d]; }
  const TransformType& GetInversePrefixTransform(unsigned int d) const { return m_InversePrefixTransforms[d]; }

  //! Adds a particle with the next index of domain d: stored, constrained onto the
  //! domain and inserted in its neighbourhood (unless the domain is fixed), then
  //! ParticlePositionAddEvent. Returns the stored point. A domain the system does not
  //! hold raises std::out_of_range.
  const PointType& AddPosition(const PointType& p, unsigned int d = 0);
  void AddPositionList(const std::vector<PointType>& points, unsigned int d = 0);
  //! Moves particle k of domain d unless it or the domain is fixed, then fires
  //! ParticlePositionSetEvent in every case. Returns the stored point.
  const PointType& SetPosition(const PointType& p, uint64_t k, unsigned int d = 0);

  //! Stored local position; the container grows to k + 1 with zero points when k is
  //! past its end.
  PointType& GetPosition(uint64_t k, unsigned int d = 0) { return (*m_Positions[d])[k]; }
  //! TransformPoint of GetPosition(k, d) with T(d) * P(d) (the product is kept
  //! current as the matrices are set).
  PointType GetTransformedPosition(uint64_t k, unsigned int d = 0) {
    return TransformPoint(GetPosition(k, d), m_CombinedTransforms[d]);
  }
  uint64_t GetNumberOfParticles(unsigned int d = 0) const { return m_Positions[d]->GetSize(); }
  PointContainerType* GetPositions(unsigned int d) const { return m_Positions[d].GetPointer(); }
  const std::shared_ptr<DomainType>& GetDomain(unsigned int d) const { return m_Domains[d]; }
  const std::vector<std::shared_ptr<DomainType>>& GetDomains() const { return m_Domains; }

  //! First three components of M * (x, y, z, 1).
  static PointType TransformPoint(const PointType& p, const TransformType& m);
  //! Upper-left 3x3 of M times v (no translation).
  static VectorType TransformVector(const VectorType& v, const TransformType& m);
  //! Upper-left 3x3 of M times the 3 x N matrix g.
  static vnl_matrix<double> TransformNormalDerivative(const vnl_matrix<double>& g, const TransformType& m);

  //! False when d lies past the flag list.
  bool GetDomainFlag(unsigned int d) const { return d < m_DomainFlags.size() && m_DomainFlags[d]; }
  //! Grows the flag list to cover d, then marks domain d fixed.
  void SetDomainFlag(unsigned int d);
  //! Freezes particle k of domain-within-shape d in every shape; nothing when d is not
  //! below the domains per shape or k lies past the particles added so far.
  void SetFixedParticleFlag(unsigned int d, unsigned int k);
  bool GetFixedParticleFlag(unsigned int d, unsigned int k) const;

  //! Stores dps and keeps one fixed-particle list per domain-within-shape. Starts at 1.
  void SetDomainsPerShape(unsigned int n);
  unsigned int GetDomainsPerShape() const { return m_DomainsPerShape; }

  void SetFieldAttributes(const std::vector<std::string>& names) { m_FieldAttributes = names; }
  const std::vector<std::string>& GetFieldAttributes() const { return m_FieldAttributes; }

  //! Doubles the particles of domain-within-shape s in every shape: particle i gets a
  //! second half at index N + i, displaced by the domain's split rule along one random
  //! direction shared by corresponding particles. The directions come from the
  //! system's own generator (seeded with 42 at construction), so equal systems split
  //! equally.
  void AdvancedAllParticleSplitting(double epsilon, unsigned int domainsPerShape, unsigned int s);

  //! The largest distance from a particle of domain d to its nearest other particle
  //! (0 with fewer than two particles).
  double ComputeMaxDistNearestNeighbors(uint64_t d);

  //! Every domain's positions on standard output.
  void PrintParticleSystem() const;

 protected:
  ParticleSystem();
  ~ParticleSystem() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

 private:
  enum EventKind {
    DomainAdd,
    TransformSet,
    PrefixTransformSet,
    NeighborhoodSet,
    PositionSet,
    PositionAdd,
    PositionRemove,
    EventKindCount
  };
  using CommandType = itk::MemberCommand<Observer>;

  void Dispatch(EventKind kind, const ParticleEvent& event);
  //! One split component: uniform in [-1000, 1000) from two 32-bit draws.
  double DrawSplitComponent();
  static TransformType Invert(const TransformType& m);
  //! Keeps m_CombinedTransforms[d] = T(d) * P(d) for every d that has both, after the
  //! matrices of domain d changed or the lists grew or shrank.
  void UpdateCombinedTransforms(unsigned int d);

  std::vector<PointContainerType::Pointer> m_Positions;
  std::vector<std::shared_ptr<DomainType>> m_Domains;
  unsigned int m_DomainsPerShape = 1;
  std::vector<itk::SmartPointer<NeighborhoodType>> m_Neighborhoods;
  std::vector<TransformType> m_Transforms;
  std::vector<TransformType> m_InverseTransforms;
  std::vector<TransformType> m_PrefixTransforms;
  std::vector<TransformType> m_InversePrefixTransforms;
  std::vector<TransformType> m_CombinedTransforms;
  std::vector<uint64_t> m_IndexCounters;
  std::vector<bool> m_DomainFlags;
  std::vector<std::vector<bool>> m_FixedParticleFlags;
  std::vector<std::string> m_FieldAttributes;
  std::mt19937 m_rand{42};

  // Per event kind, the callbacks in registration order.
  std::array<std::vector<CommandType::Pointer>, EventKindCount> m_Commands;
  std::vector<Observer::Pointer> m_Observers;
};

}  // namespace zorvane
