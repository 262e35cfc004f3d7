#pragma once

#include <itkDataObject.h>
#include <itkLightObject.h>
#include <itkObjectFactory.h>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <type_traits>
#include <vector>

#include "Optimize/Neighborhood/ParticlePointIndexPair.h"

namespace zorvane {

//! The list of (point, index) pairs of one leaf, in insertion order: a doubly linked
//! list threaded through one array of the leaf, with a free list. A position
//! (iterator) stays valid until its own entry is erased, whatever else is added or
//! removed, and a leaf's entries lie close together in memory.
class PointTreeLeafList {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Entry {
    ParticlePointIndexPair pair;
    uint32_t prev = kNone;
    uint32_t next = kNone;
  };

  template <bool IsConst>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ParticlePointIndexPair;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<IsConst, const ParticlePointIndexPair*, ParticlePointIndexPair*>;
    using reference = std::conditional_t<IsConst, const ParticlePointIndexPair&, ParticlePointIndexPair&>;
    using ListPtr = std::conditional_t<IsConst, const PointTreeLeafList*, PointTreeLeafList*>;

    Iterator() = default;
    Iterator(ListPtr list, uint32_t i) : m_List(list), m_Index(i) {}
    // A mutable position converts to a constant one.
    template <bool C = IsConst, typename = std::enable_if_t<C>>
    Iterator(const Iterator<false>& other) : m_List(other.List()), m_Index(other.Index()) {}

    reference operator*() const { return m_List->m_Entries[m_Index].pair; }
    pointer operator->() const { return &m_List->m_Entries[m_Index].pair; }
    Iterator& operator++() {
      m_Index = m_List->m_Entries[m_Index].next;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& o) const { return m_List == o.m_List && m_Index == o.m_Index; }
    bool operator!=(const Iterator& o) const { return !(*this == o); }

    ListPtr List() const { return m_List; }
    uint32_t Index() const { return m_Index; }

   private:
    ListPtr m_List = nullptr;
    uint32_t m_Index = kNone;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  PointTreeLeafList() = default;
  PointTreeLeafList(const PointTreeLeafList&) = delete;
  PointTreeLeafList& operator=(const PointTreeLeafList&) = delete;

  iterator push_back(const ParticlePointIndexPair& pair);
  //! Unlinks and frees the entry; position must belong to this list.
  void erase(iterator position);

  iterator begin() { return {this, m_Head}; }
  iterator end() { return {this, kNone}; }
  const_iterator begin() const { return {this, m_Head}; }
  const_iterator end() const { return {this, kNone}; }
  size_t size() const { return m_Size; }
  bool empty() const { return m_Size == 0; }

 private:
  std::vector<Entry> m_Entries;
  uint32_t m_FreeHead = kNone;
  uint32_t m_Head = kNone;
  uint32_t m_Tail = kNone;
  size_t m_Size = 0;
};

//! One node of the power-of-two tree: a closed box, eight branches (all null in a
//! leaf) and, in leaves only, the stored pairs.
class PowerOfTwoPointTreeNode : public itk::LightObject {
 public:
  using Self = PowerOfTwoPointTreeNode;
  using Superclass = itk::LightObject;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using PointType = itk::Point<double, 3>;
  using PointListType = PointTreeLeafList;
  static constexpr unsigned int BranchesPerNode = 8;

  itkNewMacro(Self);
  itkTypeMacro(PowerOfTwoPointTreeNode, LightObject);

  bool IsLeaf() const { return m_Branches[0].IsNull(); }

  //! p lies in the closed box on every axis.
  bool RegionContains(const PointType& p) const;

  const PointType& GetLowerBound() const { return m_LowerBound; }
  const PointType& GetUpperBound() const { return m_UpperBound; }
  void SetLowerBound(const PointType& p) { m_LowerBound = p; }
  void SetUpperBound(const PointType& p) { m_UpperBound = p; }

  Pointer GetBranch(unsigned int i) const { return m_Branches[i]; }
  Self* GetBranchRaw(unsigned int i) const { return m_Branches[i].GetPointer(); }
  void SetBranch(unsigned int i, Self* node) { m_Branches[i] = node; }

  PointListType& GetList() { return m_List; }
  const PointListType& GetList() const { return m_List; }

  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

 protected:
  PowerOfTwoPointTreeNode();
  ~PowerOfTwoPointTreeNode() override;

 private:
  PointType m_LowerBound;
  PointType m_UpperBound;
  PointListType m_List;
  std::array<Pointer, BranchesPerNode> m_Branches;
};

//! A spatial index of fixed depth over a box: every inner node has eight children,
//! one per octant (child i takes the upper half on x when bit 0 of i is set, on y by
//! bit 1, on z by bit 2); neighbouring children share their boundary planes. Only
//! leaves hold points. Queries are const and safe to run from several threads.
class PowerOfTwoPointTree : public itk::DataObject {
 public:
  using Self = PowerOfTwoPointTree;
  using Superclass = itk::DataObject;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using NodeType = PowerOfTwoPointTreeNode;
  using NodePointerType = NodeType::Pointer;
  using PointType = itk::Point<double, 3>;
  using PointListType = NodeType::PointListType;
  using PointIteratorListType = std::vector<PointListType::const_iterator>;
  static constexpr unsigned int BranchesPerNode = NodeType::BranchesPerNode;

  itkNewMacro(Self);
  itkTypeMacro(PowerOfTwoPointTree, DataObject);

  NodePointerType GetRoot() const { return m_Root; }
  void SetRoot(NodeType* root);
  unsigned int GetDepth() const { return m_Depth; }

  //! A new root over [lower, upper] (dropping every stored point), subdivided to the
  //! given depth: 8^depth leaves, the root itself a leaf at depth 0.
  void ConstructTree(const PointType& lower, const PointType& upper, unsigned int depth);
  //! Subdivides node (at the given level) and its children down to the depth.
  void BranchNode(NodeType* node, unsigned int level);

  //! Stores (p, idx) at the end of the list of the leaf holding p (the first child,
  //! in order, whose closed box contains it) and returns its position; node receives
  //! the leaf. Throws itk::ExceptionObject when p lies outside the root's box, or
  //! when no leaf contains it (a coordinate that is not a number).
  PointListType::iterator AddPoint(const PointType& p, unsigned int idx, NodePointerType& node);

  //! Positions of the stored pairs q with lower <= q < upper on every axis, leaf by
  //! leaf (depth first by child index), in insertion order within a leaf. A tree whose
  //! root is a leaf finds nothing.
  PointIteratorListType FindPointsInRegion(const PointType& lower, const PointType& upper) const;
  //! The recursive step of FindPointsInRegion.
  void FindOneNodeInRegion(const NodeType* node, const PointType& lower, const PointType& upper,
                           PointIteratorListType& result) const;
  //! The node's box and [lower, upper] overlap on all three axes: on each axis, with
  //! node box [a, b] and query [l, u], a or b lies in [l, u], or [l, u] lies in [a, b].
  static bool Overlap(const NodeType* node, const PointType& lower, const PointType& upper) {
    const PointType& a = node->GetLowerBound();
    const PointType& b = node->GetUpperBound();
    for (unsigned int k = 0; k < 3; ++k) {
      const bool axis = (a[k] >= lower[k] && a[k] <= upper[k]) || (b[k] >= lower[k] && b[k] <= upper[k]) ||
                        (lower[k] >= a[k] && upper[k] <= b[k]);
      if (!axis) {
        return false;
      }
    }
    return true;
  }

  //! FindPointsInRegion without building a list: calls f(pair) for each found pair in
  //! the same order.
  template <class F>
  void VisitPointsInRegion(const PointType& lower, const PointType& upper, F&& f) const {
    if (m_Root.IsNull() || m_Root->IsLeaf() || !Overlap(m_Root.GetPointer(), lower, upper)) {
      return;
    }
    // A tree as ConstructTree built it is a regular grid of leaves: the leaves that
    // overlap the region are found by index and visited in the walk's order.
    uint32_t codes[kMaxGridLeaves];
    const int count = GridLeavesInRegion(lower, upper, codes);
    if (count >= 0) {
      for (int c = 0; c < count; ++c) {
        VisitLeaf(m_Leaves[codes[c]], lower, upper, f);
      }
      return;
    }
    for (unsigned int i = 0; i < BranchesPerNode; ++i) {
      VisitNode(m_Root->GetBranchRaw(i), lower, upper, f);
    }
  }

 protected:
  PowerOfTwoPointTree() = default;
  ~PowerOfTwoPointTree() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

 private:
  //! Most leaves a grid query visits by index; a larger region takes the walk.
  static constexpr int kMaxGridLeaves = 64;

  //! With the leaf grid in place, writes the codes of the leaves that overlap the
  //! region (a leaf's code is its rank in the depth-first walk) in increasing order and
  //! returns their number; -1 without the grid or for more than kMaxGridLeaves leaves.
  int GridLeavesInRegion(const PointType& lower, const PointType& upper, uint32_t* codes) const;
  //! Records the leaves of a freshly constructed tree as a grid (see m_Leaves).
  void BuildLeafGrid();

  // An inner node whose box misses the region holds no leaf that overlaps it, so the
  // walk skips it; the leaves reached and their order are those of a full walk.
  template <class F>
  static void VisitNode(const NodeType* node, const PointType& lower, const PointType& upper, F& f) {
    if (!Overlap(node, lower, upper)) {
      return;
    }
    if (!node->IsLeaf()) {
      for (unsigned int i = 0; i < BranchesPerNode; ++i) {
        VisitNode(node->GetBranchRaw(i), lower, upper, f);
      }
      return;
    }
    VisitLeaf(node, lower, upper, f);
  }

  template <class F>
  static void VisitLeaf(const NodeType* node, const PointType& lower, const PointType& upper, F& f) {
    for (const ParticlePointIndexPair& pair : node->GetList()) {
      const PointType& q = pair.Point;
      if (lower[0] <= q[0] && q[0] < upper[0] && lower[1] <= q[1] && q[1] < upper[1] && lower[2] <= q[2] &&
          q[2] < upper[2]) {
        f(pair);
      }
    }
  }

  NodePointerType m_Root;
  unsigned int m_Depth = 0;
  //! The leaves of the tree ConstructTree built, indexed by their rank in the
  //! depth-first walk, and per axis the 2^depth + 1 planes between them (the leaves'
  //! own bounds). Empty when the tree was changed by hand (SetRoot, BranchNode).
  std::vector<const NodeType*> m_Leaves;
  std::array<std::vector<double>, 3> m_Planes;
};

}  // namespace zorvane
