/*
 * Keeps the per-domain lists of positions, transforms, neighbourhoods and flags in step, and runs
 * the callbacks registered for a kind of change. A particle of a free domain is written into its
 * container, constrained by the domain, handed to the neighbourhood and only then announced, so
 * callbacks read finished data. Both transform setters refresh a stored product that position
 * queries rely on. Splitting works out the displaced halves itself and then adds them through
 * AddPosition like any other particle. Domains must exist before particles are added, and the
 * domains per shape should be set by then, because fixed-particle flags are filed under d % dps.
 */
#include "Optimize/ParticleSystem.h"

#include <vnl/algo/vnl_determinant.h>
#include <vnl/vnl_inverse.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Neighborhood/ParticleNeighborhood.h"

namespace zorvane {

namespace {

ParticleSystem::TransformType identity() {
  ParticleSystem::TransformType m;
  m.set_identity();
  return m;
}

ParticleSystem::TransformType zeros() {
  ParticleSystem::TransformType m;
  m.fill(0.0);
  return m;
}

}  // namespace

ParticleSystem::ParticleSystem() { SetDomainsPerShape(1); }

ParticleSystem::~ParticleSystem() = default;

ParticleSystem::TransformType ParticleSystem::Invert(const TransformType& m) {
  // A singular matrix has no inverse: callers get the zero matrix.
  if (vnl_determinant(m) == 0.0) {
    return zeros();
  }
  return vnl_inverse(m);
}

void ParticleSystem::UpdateCombinedTransforms(unsigned int d) {
  // The two lists can differ in length, since prefix transforms never shrink. Only slots that have
  // both factors get a product: 3 transforms and 5 prefixes give 3 products.
  const size_t n = std::min(m_Transforms.size(), m_PrefixTransforms.size());
  const size_t old = std::min(m_CombinedTransforms.size(), n);
  m_CombinedTransforms.resize(n);
  // Slots that had no product yet are all computed here, whichever d was passed. The test below
  // therefore handles d only when its product already existed and may be stale.
  for (size_t i = old; i < n; ++i) {
    m_CombinedTransforms[i] = m_Transforms[i] * m_PrefixTransforms[i];
  }
  if (d < old) {
    m_CombinedTransforms[d] = m_Transforms[d] * m_PrefixTransforms[d];
  }
}

void ParticleSystem::RegisterObserver(Observer* observer) {
  const Observer::DefinedCallbacksStruct& defined = observer->m_DefinedCallbacks;
  auto subscribe = [&](bool enabled, EventKind kind, void (Observer::*callback)(itk::Object*, const itk::EventObject&)) {
    if (!enabled) {
      // A disabled callback gets no command at all, so Dispatch needs no check of the observer's
      // flags.
      return;
    }
    CommandType::Pointer command = CommandType::New();
    command->SetCallbackFunction(observer, callback);
    m_Commands[kind].push_back(command);
  };
  subscribe(defined.DomainAddEvent, DomainAdd, &Observer::DomainAddEventCallback);
  subscribe(defined.TransformSetEvent, TransformSet, &Observer::TransformSetEventCallback);
  subscribe(defined.PrefixTransformSetEvent, PrefixTransformSet, &Observer::PrefixTransformSetEventCallback);
  subscribe(defined.NeighborhoodSetEvent, NeighborhoodSet, &Observer::NeighborhoodSetEventCallback);
  subscribe(defined.PositionSetEvent, PositionSet, &Observer::PositionSetEventCallback);
  subscribe(defined.PositionAddEvent, PositionAdd, &Observer::PositionAddEventCallback);
  subscribe(defined.PositionRemoveEvent, PositionRemove, &Observer::PositionRemoveEventCallback);
  // The commands point at the observer without owning it.
  m_Observers.push_back(observer);
}

void ParticleSystem::Dispatch(EventKind kind, const ParticleEvent& event) {
  // Callbacks run in the caller's thread, in registration order. A callback must not register an
  // observer for the same kind, because growing this list would invalidate the loop.
  for (const CommandType::Pointer& command : m_Commands[kind]) {
    command->Execute(this, event);
  }
}

void ParticleSystem::AddDomain(std::shared_ptr<DomainType> domain) {
  Modified();
  for (size_t i = 0; i < m_Domains.size(); ++i) {
    if (!m_Domains[i]) {
      // A reused slot gets a fresh container and restarts its index at 0, but keeps the
      // transforms, neighbourhood and flags it already had.
      m_Domains[i] = std::move(domain);
      m_Positions[i] = PointContainerType::New();
      m_IndexCounters[i] = 0;
      return;
    }
  }
  const unsigned int d = GetNumberOfDomains();
  // All lists must reach d + 1 entries before slot d is written below.
  SetNumberOfDomains(d + 1);
  m_Domains[d] = std::move(domain);
  m_Positions[d] = PointContainerType::New();
  m_IndexCounters[d] = 0;
  m_Neighborhoods[d] = NeighborhoodType::New();
  // This overwrites whatever T the slot held, so a transform meant for an appended domain has to
  // be set after AddDomain. The prefix transform is left as it was.
  m_Transforms[d] = identity();
  m_InverseTransforms[d] = identity();
  // SetNumberOfDomains may have formed this product from a zero T, so it is formed again now that
  // the identity is in place.
  UpdateCombinedTransforms(d);

  ParticleDomainAddEvent e;
  e.SetPositionIndex(0);
  e.SetDomainIndex(static_cast<int>(d));
  Dispatch(DomainAdd, e);
}

void ParticleSystem::SetNumberOfDomains(unsigned int n) {
  const size_t old = m_Domains.size();
  m_Domains.resize(n);
  m_Transforms.resize(n, zeros());
  m_InverseTransforms.resize(n, zeros());
  // Growing only keeps a prefix transform that was set before its domain was added. The domain
  // flags below follow the same rule.
  if (m_PrefixTransforms.size() < n) {
    m_PrefixTransforms.resize(n, identity());
  }
  if (m_InversePrefixTransforms.size() < n) {
    m_InversePrefixTransforms.resize(n, identity());
  }
  // New slots get an empty container and a placeholder neighbourhood rather than
  // null pointers, so that every slot can be queried.
  m_Positions.resize(n);
  m_Neighborhoods.resize(n);
  for (size_t i = old; i < n; ++i) {
    m_Positions[i] = PointContainerType::New();
    m_Neighborhoods[i] = NeighborhoodType::New();
  }
  m_IndexCounters.resize(n, 0);
  if (m_DomainFlags.size() < n) {
    m_DomainFlags.resize(n, false);
  }
  // Passing n, which is past the last slot, refreshes no existing product: new slots are computed
  // and surplus ones dropped.
  UpdateCombinedTransforms(n);
  Modified();
}

void ParticleSystem::SetNeighborhood(unsigned int d, NeighborhoodType* neighborhood) {
  if (GetDomainFlag(d)) {
    return;
  }
  m_Neighborhoods[d] = neighborhood;
  // The neighbourhood is tied to the domain and container that the slot holds at this moment, so
  // the domain should already be in place. Both are handed over before the event, which lets
  // callbacks use the neighbourhood.
  neighborhood->SetDomain(m_Domains[d]);
  neighborhood->SetPointContainer(m_Positions[d]);

  ParticleNeighborhoodSetEvent e;
  e.SetDomainIndex(static_cast<int>(d));
  Dispatch(NeighborhoodSet, e);
}

ParticleSystem::NeighborhoodType* ParticleSystem::GetNeighborhood(unsigned int d) const {
  return m_Neighborhoods[d].GetPointer();
}

void ParticleSystem::SetTransform(unsigned int d, const TransformType& m) {
  if (m_Transforms.size() < d + 1) {
    m_Transforms.resize(d + 1, zeros());
    m_InverseTransforms.resize(d + 1, zeros());
  }
  m_Transforms[d] = m;
  // For a singular m the stored inverse is the zero matrix, so anything mapped back through it
  // collapses to zero instead of raising an error.
  m_InverseTransforms[d] = Invert(m);
  UpdateCombinedTransforms(d);

  ParticleTransformSetEvent e;
  e.SetDomainIndex(static_cast<int>(d));
  Dispatch(TransformSet, e);
}

void ParticleSystem::SetPrefixTransform(unsigned int d, const TransformType& m) {
  if (m_PrefixTransforms.size() < d + 1) {
    m_PrefixTransforms.resize(d + 1, zeros());
    m_InversePrefixTransforms.resize(d + 1, zeros());
  }
  m_PrefixTransforms[d] = m;
  m_InversePrefixTransforms[d] = Invert(m);
  UpdateCombinedTransforms(d);

  ParticlePrefixTransformSetEvent e;
  e.SetDomainIndex(static_cast<int>(d));
  Dispatch(PrefixTransformSet, e);
}

const ParticleSystem::PointType& ParticleSystem::AddPosition(const PointType& p, unsigned int d) {
  // Checked before any list is touched, so a rejected call changes nothing.
  if (d >= m_Domains.size() || d >= m_IndexCounters.size()) {
    throw std::out_of_range("Cannot add a particle to domain " + std::to_string(d) + " of a particle system with " +
                            std::to_string(m_Domains.size()) + " domains");
  }
  const uint64_t k = m_IndexCounters[d];
  // Indexing one past the end grows the container. The reference then lets the constraints adjust
  // the point in its final place, so that the neighbourhood receives the adjusted point and not
  // the one passed in.
  PointType& stored = (*m_Positions[d])[k];
  stored = p;
  if (!GetDomainFlag(d)) {
    m_Domains[d]->ApplyConstraints(stored, static_cast<int>(k), false);
    m_Neighborhoods[d]->AddPosition(stored, static_cast<unsigned int>(k), 0);
  }
  std::vector<bool>& fixed = m_FixedParticleFlags[d % m_DomainsPerShape];
  // The flag list is shared by corresponding domains of all shapes. With 2 domains per shape,
  // domains 1 and 3 both use list 1: the first to reach index k appends the flag, and the other
  // finds it there.
  if (k >= fixed.size()) {
    fixed.push_back(false);
  }

  ParticlePositionAddEvent e;
  e.SetPositionIndex(static_cast<int>(k));
  e.SetDomainIndex(static_cast<int>(d));
  Dispatch(PositionAdd, e);

  // The counter moves on only after the callbacks have run, so a callback must not add a particle
  // to the same domain: it would be given index k again.
  m_IndexCounters[d] = k + 1;
  return stored;
}

void ParticleSystem::AddPositionList(const std::vector<PointType>& points, unsigned int d) {
  for (const PointType& p : points) {
    AddPosition(p, d);
  }
}

const ParticleSystem::PointType& ParticleSystem::SetPosition(const PointType& p, uint64_t k, unsigned int d) {
  PointContainerType& positions = *m_Positions[d];
  // Flags are looked up by domain-within-shape, so one frozen index holds still in every shape. A
  // frozen particle skips the move but still reaches the event below.
  if (!GetFixedParticleFlag(d % m_DomainsPerShape, static_cast<unsigned int>(k)) && !GetDomainFlag(d)) {
    PointType& stored = positions[k];
    stored = p;
    m_Domains[d]->ApplyConstraints(stored, static_cast<int>(k), false);
    m_Neighborhoods[d]->SetPosition(stored, static_cast<unsigned int>(k), 0);
  }

  ParticlePositionSetEvent e;
  e.SetPositionIndex(static_cast<int>(k));
  e.SetDomainIndex(static_cast<int>(d));
  Dispatch(PositionSet, e);
  return positions[k];
}

// Element access through begin() (row-major): the numerics library's operator() is not
// inlined.
ParticleSystem::PointType ParticleSystem::TransformPoint(const PointType& p, const TransformType& m) {
  const double* a = m.begin();
  PointType result;
  for (unsigned int r = 0; r < 3; ++r) {
    // Each row holds four values, so row 2 starts at a[8] and its translation is a[11].
    const double* row = a + 4 * r;
    result[r] = row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3];
  }
  return result;
}

ParticleSystem::VectorType ParticleSystem::TransformVector(const VectorType& v, const TransformType& m) {
  const double* a = m.begin();
  const double* x = v.begin();
  VectorType result;
  double* out = result.begin();
  for (unsigned int r = 0; r < 3; ++r) {
    const double* row = a + 4 * r;
    // The fourth value of the row is left out, so directions are rotated and scaled but not
    // shifted.
    out[r] = row[0] * x[0] + row[1] * x[1] + row[2] * x[2];
  }
  return result;
}

vnl_matrix<double> ParticleSystem::TransformNormalDerivative(const vnl_matrix<double>& g, const TransformType& m) {
  vnl_matrix<double> r(3, 3);
  for (unsigned int i = 0; i < 3; ++i) {
    for (unsigned int j = 0; j < 3; ++j) {
      r(i, j) = m(i, j);
    }
  }
  return r * g;
}

void ParticleSystem::SetDomainFlag(unsigned int d) {
  if (m_DomainFlags.size() < d + 1) {
    m_DomainFlags.resize(d + 1, false);
  }
  m_DomainFlags[d] = true;
}

void ParticleSystem::SetFixedParticleFlag(unsigned int d, unsigned int k) {
  // A request for a particle not yet added is dropped and not remembered, so particles have to be
  // frozen after they are added.
  if (d < m_FixedParticleFlags.size() && k < m_FixedParticleFlags[d].size()) {
    m_FixedParticleFlags[d][k] = true;
  }
}

bool ParticleSystem::GetFixedParticleFlag(unsigned int d, unsigned int k) const {
  return d < m_FixedParticleFlags.size() && k < m_FixedParticleFlags[d].size() && m_FixedParticleFlags[d][k];
}

void ParticleSystem::SetDomainsPerShape(unsigned int n) {
  m_DomainsPerShape = n;
  // Existing lists are kept, not re-sorted. Particles added while dps was 1 have their flags in
  // list 0 whatever their domain, so dps belongs before the first particle. It must not be 0 by
  // then, since it is used as a divisor.
  m_FixedParticleFlags.resize(n);
}

double ParticleSystem::DrawSplitComponent() {
  // Two separate statements fix the order of the draws, low half first, which keeps the sequence
  // repeatable. A low half of 0 and a high half of 2^31 give 2^63 / 2^64 = 0.5, hence a component
  // of 0.
  const uint64_t low = m_rand();
  const uint64_t high = m_rand();
  double fraction = static_cast<double>(low | (high << 32)) / 18446744073709551616.0;  // 2^64
  // Values just below 2^64 round up to 2^64 when converted to double. Without this step the
  // fraction could be 1 and the component 1000, outside the half-open range.
  if (fraction >= 1.0) {
    fraction = std::nextafter(1.0, 0.0);
  }
  return -1000.0 + 2000.0 * fraction;
}

void ParticleSystem::AdvancedAllParticleSplitting(double epsilon, unsigned int domainsPerShape, unsigned int s) {
  const unsigned int numDomains = GetNumberOfDomains();
  if (s >= numDomains) {
    return;
  }
  std::vector<unsigned int> domains;
  // With 6 domains, 2 per shape and s = 1 this collects domains 1, 3 and 5. A step of 0 would
  // never end, so in that case only s itself is taken.
  for (unsigned int d = s; d < numDomains; d += domainsPerShape) {
    domains.push_back(d);
    if (domainsPerShape == 0) {
      break;
    }
  }

  std::vector<std::vector<PointType>> lists;
  for (unsigned int d : domains) {
    std::vector<PointType> list;
    const uint64_t n = GetNumberOfParticles(d);
    for (uint64_t k = 0; k < n; ++k) {
      list.push_back((*m_Positions[d])[k]);
    }
    lists.push_back(std::move(list));
  }
  // The first shape's count stands for all of them. Every other listed domain needs at least as
  // many particles, because lists[j][i] is read without a check.
  const size_t n = lists[0].size();

  for (unsigned int d : domains) {
    // Sized for the doubled set before any half is added: 128 particles get 256 zeros.
    m_Domains[d]->GetConstraints()->InitializeLagrangianParameters(std::vector<double>(2 * n, 0.0));
  }

  std::vector<PointType> newPoints(domains.size());
  for (size_t i = 0; i < n; ++i) {
    VectorType random;
    for (unsigned int k = 0; k < 3; ++k) {
      random[k] = DrawSplitComponent();
    }
    random /= random.magnitude();

    for (size_t j = 0; j < domains.size(); ++j) {
      const unsigned int d = domains[j];
      const DomainType& domain = *m_Domains[d];
      // T * P leads from the local to the common frame, so the way back is the inverse of P times
      // the inverse of T, in that order. The shared direction is thus turned into each domain's
      // own frame.
      const VectorType local =
          TransformVector(random, m_InversePrefixTransforms[d] * m_InverseTransforms[d]);
      PointType p = domain.GetPositionAfterSplit(lists[j][i], local, random, epsilon);
      // A split half on the forbidden side of a constraint is kept as it is.
      if (!GetDomainFlag(d) && !domain.GetConstraints()->isAnyViolated(p)) {
        domain.ApplyConstraints(p, -1, false);
      }
      newPoints[j] = p;
    }
    // Halves are added only after every domain has its own for particle i, so no event fires while
    // they are still being worked out. One half per domain and pass gives corresponding halves the
    // same index.
    for (size_t j = 0; j < domains.size(); ++j) {
      AddPosition(newPoints[j], domains[j]);
    }
  }
}

double ParticleSystem::ComputeMaxDistNearestNeighbors(uint64_t d) {
  PointContainerType& positions = *m_Positions[d];
  const size_t n = positions.GetSize();
  std::vector<PointType> points(n);
  for (size_t i = 0; i < n; ++i) {
    points[i] = positions[i];
  }
  double result = 0.0;
  if (n < 2) {
    return result;
  }
  // The particle itself is left out: its own distance, 0, would be every minimum.
  for (size_t i = 0; i < n; ++i) {
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t j = 0; j < n; ++j) {
      if (j != i) {
        nearest = std::min(nearest, points[i].EuclideanDistanceTo(points[j]));
      }
    }
    result = std::max(result, nearest);
  }
  return result;
}

void ParticleSystem::PrintParticleSystem() const {
  for (unsigned int d = 0; d < GetNumberOfDomains(); ++d) {
    PointContainerType& positions = *m_Positions[d];
    std::cout << "D " << d << " Curr Pos ";
    for (size_t k = 0; k < positions.GetSize(); ++k) {
      const PointType& p = positions[k];
      std::cout << "[" << p[0] << ", " << p[1] << ", " << p[2] << "]"
                << " ";
    }
    std::cout << " List size " << positions.GetSize() << std::endl;
  }
}

void ParticleSystem::PrintSelf(std::ostream& os, itk::Indent indent) const {
  Superclass::PrintSelf(os, indent);
  os << indent << "m_IndexCounters.size(): " << m_IndexCounters.size() << std::endl;
  os << indent << "m_Positions.size() : " << m_Positions.size() << std::endl;
  os << indent << "m_Domains.size() : " << m_Domains.size() << std::endl;
}

}  // namespace zorvane
