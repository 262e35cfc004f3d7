#pragma once

#include "Optimize/Neighborhood/ParticleNeighborhood.h"
#include "Optimize/Neighborhood/PowerOfTwoPointTree.h"

namespace zorvane {

//! Mirrors a domain's particles in a power-of-two tree over the domain's box and finds
//! neighbours with the domain's own distance. Set the domain first (it builds an
//! empty tree), then add positions.
class ParticleRegionNeighborhood : public ParticleNeighborhood {
 public:
  using Self = ParticleRegionNeighborhood;
  using Superclass = ParticleNeighborhood;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using TreeType = PowerOfTwoPointTree;
  using NodeType = PowerOfTwoPointTreeNode;
  using PointListType = TreeType::PointListType;

  //! Where a particle is stored: its entry in a leaf's list and the leaf; and, taken
  //! when it was stored, the leaf's box, its code and the entry's place, with which a
  //! move within the leaf is settled without reading the leaf's node or its tables.
  struct IteratorNodePair {
    PointListType::iterator Iterator;
    NodeType::Pointer Node;
    PointType Lower;
    PointType Upper;
    TreeType::LeafCode Leaf;
    uint32_t Place = 0;
    //! How many pairs this neighbourhood had stored before this one: a leaf lists its
    //! pairs in the order they were stored (an erasure keeps the order of the rest), so
    //! within a leaf a query meets them by ascending Arrival.
    uint64_t Arrival = 0;
  };
  using IteratorMapType = GenericContainer<IteratorNodePair>;

  itkNewMacro(Self);
  itkTypeMacro(ParticleRegionNeighborhood, ParticleNeighborhood);

  using Superclass::FindNeighborhoodPoints;
  //! The pairs found in [p - radius, p + radius) whose domain distance d to p has
  //! 0 < d < radius, in the tree's order; the particle itself (and any particle at
  //! the same place) is never its own neighbour.
  PointVectorType FindNeighborhoodPoints(const PointType& p, int idx, double radius) const override;

  //! Stores the domain and rebuilds an empty tree over its box with the current levels,
  //! unless BuildTreeFor built that tree already and nothing has been stored since.
  void SetDomain(std::shared_ptr<DomainType> domain) override;

  //! Builds the empty tree that SetDomain(domain) would build, ahead of it: the trees of
  //! different neighbourhoods can be built side by side. The next SetDomain keeps it when
  //! it is given the same domain, with the same box and levels, before any position.
  void BuildTreeFor(const DomainType& domain);

  //! Inserts into the tree (throws when p lies outside the domain's box).
  void AddPosition(const PointType& p, unsigned int idx, int threadId = 0) override;
  //! Replaces the stored point when p stays in the particle's leaf; otherwise moves it.
  void SetPosition(const PointType& p, unsigned int idx, int threadId = 0) override;
  //! Unlinks the particle from its leaf.
  void RemovePosition(unsigned int idx, int threadId = 0) override;

  //! Takes effect at the next SetDomain.
  virtual void SetTreeLevels(unsigned int levels);
  virtual unsigned int GetTreeLevels() const { return m_TreeLevels; }

  const TreeType* GetTree() const { return m_Tree.GetPointer(); }

 protected:
  ParticleRegionNeighborhood();
  ~ParticleRegionNeighborhood() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

  TreeType::Pointer m_Tree;
  IteratorMapType::Pointer m_IteratorMap;
  unsigned int m_TreeLevels = 3;

 private:
  //! Stores the particle in its leaf; AddPosition and a move to another leaf.
  void Insert(const PointType& p, unsigned int idx);
  //! Unlinks the particle from its leaf; RemovePosition and a move to another leaf.
  void Unlink(unsigned int idx);

  uint64_t m_Arrivals = 0;
  //! The tree BuildTreeFor built, while no SetDomain has taken it: its domain, box and levels.
  const DomainType* m_TreeAheadDomain = nullptr;
  PointType m_TreeAheadLower;
  PointType m_TreeAheadUpper;
  unsigned int m_TreeAheadLevels = 0;
};

}  // namespace zorvane
