/*
 * Keeps a spatial tree and a per-index map in step, so that a particle can be moved or removed by
 * index while radius queries read only the tree. Each insertion records in the map where the pair
 * landed, and later moves and removals work from that record. A domain has to be set before
 * positions are added or queries run, since the tree takes its box from it.
 */
#include "Optimize/Neighborhood/ParticleRegionNeighborhood.h"

#include "Optimize/Domain/ParticleDomain.h"

namespace zorvane {

ParticleRegionNeighborhood::ParticleRegionNeighborhood()
    : m_Tree(TreeType::New()), m_IteratorMap(IteratorMapType::New()) {}

ParticleRegionNeighborhood::~ParticleRegionNeighborhood() = default;

void ParticleRegionNeighborhood::SetTreeLevels(unsigned int levels) {
  if (m_TreeLevels != levels) {
    // The existing tree is left as it is, but one built ahead with the old level count no longer
    // matches and SetDomain rebuilds it.
    m_TreeLevels = levels;
    Modified();
  }
}

void ParticleRegionNeighborhood::SetDomain(std::shared_ptr<DomainType> domain) {
  // The arrival count never goes back down, so once a pair has been stored every later SetDomain
  // rebuilds, even if all pairs were removed.
  const bool built = m_TreeAheadDomain == domain.get() && m_Arrivals == 0 && m_TreeAheadLevels == m_TreeLevels &&
                     m_TreeAheadLower == domain->GetLowerBound() && m_TreeAheadUpper == domain->GetUpperBound();
  m_TreeAheadDomain = nullptr;
  Superclass::SetDomain(domain);
  if (!built) {
    m_Tree->ConstructTree(domain->GetLowerBound(), domain->GetUpperBound(), m_TreeLevels);
  }
}

void ParticleRegionNeighborhood::BuildTreeFor(const DomainType& domain) {
  m_TreeAheadDomain = nullptr;
  m_TreeAheadLower = domain.GetLowerBound();
  m_TreeAheadUpper = domain.GetUpperBound();
  m_TreeAheadLevels = m_TreeLevels;
  m_Tree->ConstructTree(m_TreeAheadLower, m_TreeAheadUpper, m_TreeAheadLevels);
  // Set only after construction succeeds: if ConstructTree throws, the pointer stays null and
  // SetDomain builds afresh.
  m_TreeAheadDomain = &domain;
}

void ParticleRegionNeighborhood::AddPosition(const PointType& p, unsigned int idx, int) { Insert(p, idx); }

void ParticleRegionNeighborhood::Insert(const PointType& p, unsigned int idx) {
  NodeType::Pointer node;
  const PointListType::iterator it = m_Tree->AddPoint(p, idx, node);
  IteratorNodePair& entry = (*m_IteratorMap)[idx];
  entry.Iterator = it;
  entry.Node = node;
  entry.Lower = node->GetLowerBound();
  entry.Upper = node->GetUpperBound();
  entry.Leaf = m_Tree->CodeOfLeaf(node);
  entry.Place = node->GetList().PlaceOf(it);
  // A particle that changes leaf gets a new number: after three adds (0, 1, 2), moving the first
  // to another leaf gives it 3.
  entry.Arrival = m_Arrivals++;
}

void ParticleRegionNeighborhood::SetPosition(const PointType& p, unsigned int idx, int) {
  IteratorNodePair& entry = (*m_IteratorMap)[idx];
  // The leaf's own test, on its box as it was copied.
  if (NodeType::BoxContains(entry.Lower, entry.Upper, p)) {
    if (ParticlePointIndexPair* stored = m_Tree->PairAt(entry.Leaf, entry.Place, idx)) {
      stored->Point = p;
      return;
    }
    // Another pair of the leaf was removed and this one moved down, or the tree is not
    // the one the entry was made in: through the list, and note the place again.
    entry.Iterator->Point = p;
    entry.Place = entry.Node->GetList().PlaceOf(entry.Iterator);
  } else {
    // Unlinking comes first because Insert overwrites the iterator and node that Unlink needs.
    Unlink(idx);
    Insert(p, idx);
  }
}

void ParticleRegionNeighborhood::RemovePosition(unsigned int idx, int) { Unlink(idx); }

void ParticleRegionNeighborhood::Unlink(unsigned int idx) {
  IteratorNodePair& entry = (*m_IteratorMap)[idx];
  entry.Node->GetList().erase(entry.Iterator);
}

ParticleRegionNeighborhood::PointVectorType ParticleRegionNeighborhood::FindNeighborhoodPoints(const PointType& p,
                                                                                               int idx,
                                                                                               double radius) const {
  PointType lower, upper;
  for (unsigned int k = 0; k < 3; ++k) {
    lower[k] = p[k] - radius;
    upper[k] = p[k] + radius;
  }
  const DomainType& domain = *GetDomain();
  PointVectorType result;
  // The cube only preselects: with straight-line distance and radius 2, an offset of (1.9, 1.9,
  // 1.9) is visited but dropped at about 3.29.
  m_Tree->VisitPointsInRegion(lower, upper, [&](const ParticlePointIndexPair& pair) {
    const double d = domain.Distance(p, idx, pair.Point, static_cast<int>(pair.Index), nullptr);
    if (d < radius && d > 0.0) {
      result.push_back(pair);
    }
  });
  return result;
}

void ParticleRegionNeighborhood::PrintSelf(std::ostream& os, itk::Indent indent) const {
  Superclass::PrintSelf(os, indent);
  os << indent << "m_TreeLevels = " << m_TreeLevels << std::endl;
  m_Tree->Print(os, indent);
}

}  // namespace zorvane
