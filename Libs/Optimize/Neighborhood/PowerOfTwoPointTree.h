#pragma once

#include <itkDataObject.h>
#include <itkLightObject.h>
#include <itkObjectFactory.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <type_traits>
#include <vector>

#include "Optimize/Neighborhood/ParticlePointIndexPair.h"

namespace zorvane {

//! The list of (point, index) pairs of one leaf, in insertion order. The pairs lie in
//! one array in list order, so a region query scans them front to back without
//! chasing links; erasing shifts the later pairs down, which keeps the order (a leaf
//! holds a few dozen pairs). A position (iterator) names a slot, not an array place:
//! it stays valid until its own entry is erased, whatever else is added or removed.
class PointTreeLeafList {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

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
    Iterator(ListPtr list, uint32_t slot) : m_List(list), m_Slot(slot) {}
    template <bool C = IsConst, typename = std::enable_if_t<C>>
    Iterator(const Iterator<false>& other) : m_List(other.List()), m_Slot(other.Slot()) {}

    reference operator*() const { return m_List->m_Pairs[m_List->m_PlaceOfSlot[m_Slot]]; }
    pointer operator->() const { return &**this; }
    Iterator& operator++() {
      const uint32_t next = m_List->m_PlaceOfSlot[m_Slot] + 1;
      m_Slot = next < m_List->m_Pairs.size() ? m_List->m_SlotOfPlace[next] : kNone;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& o) const { return m_List == o.m_List && m_Slot == o.m_Slot; }
    bool operator!=(const Iterator& o) const { return !(*this == o); }

    ListPtr List() const { return m_List; }
    uint32_t Slot() const { return m_Slot; }

   private:
    ListPtr m_List = nullptr;
    uint32_t m_Slot = kNone;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  PointTreeLeafList() = default;
  PointTreeLeafList(const PointTreeLeafList&) = delete;
  PointTreeLeafList& operator=(const PointTreeLeafList&) = delete;

  iterator push_back(const ParticlePointIndexPair& pair);
  void erase(iterator position);

  iterator begin() { return {this, m_Pairs.empty() ? kNone : m_SlotOfPlace[0]}; }
  iterator end() { return {this, kNone}; }
  const_iterator begin() const { return {this, m_Pairs.empty() ? kNone : m_SlotOfPlace[0]}; }
  const_iterator end() const { return {this, kNone}; }
  size_t size() const { return m_Pairs.size(); }
  bool empty() const { return m_Pairs.empty(); }
  //! The place in Pairs() of the entry at `position`.
  uint32_t PlaceOf(const_iterator position) const { return m_PlaceOfSlot[position.Slot()]; }

  //! The pairs in list order.
  const std::vector<ParticlePointIndexPair>& Pairs() const { return m_Pairs; }

  //! Where the pairs lie, [begin, end).
  struct Span {
    const ParticlePointIndexPair* begin = nullptr;
    const ParticlePointIndexPair* end = nullptr;
  };
  //! After every change the list writes its span to `mirror` (null: nowhere), so a
  //! tree scans a leaf from its own dense array of spans without touching the node.
  void SetMirror(Span* mirror) const;

 private:
  void Publish() const {
    if (m_Mirror != nullptr) {
      *m_Mirror = {m_Pairs.data(), m_Pairs.data() + m_Pairs.size()};
    }
  }

  std::vector<ParticlePointIndexPair> m_Pairs;
  mutable Span* m_Mirror = nullptr;
  //! Per place in m_Pairs its slot, and per slot its place (kNone while free).
  std::vector<uint32_t> m_SlotOfPlace;
  std::vector<uint32_t> m_PlaceOfSlot;
  std::vector<uint32_t> m_FreeSlots;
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

  //! p lies in the closed box on every axis. (Inline: every particle move asks it.)
  bool RegionContains(const PointType& p) const { return BoxContains(m_LowerBound, m_UpperBound, p); }
  //! The same test for a box [lower, upper] given apart from a node.
  static bool BoxContains(const PointType& lower, const PointType& upper, const PointType& p) {
    for (unsigned int k = 0; k < 3; ++k) {
      if (!(lower[k] <= p[k] && p[k] <= upper[k])) {
        return false;
      }
    }
    return true;
  }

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

  //! Where a stored pair can be found again without its leaf: the leaf's code in the
  //! grid and the generation of the grid (a new one with every ConstructTree).
  struct LeafCode {
    uint32_t code = UINT32_MAX;
    uint64_t generation = 0;
  };
  //! Whether the tree is the regular grid of leaves ConstructTree built (depth 1 to 6):
  //! then every query meets the leaves in ascending order of their codes.
  bool HasLeafGrid() const { return !m_Leaves.empty(); }
  //! The code of the leaf that AddPoint put p into (node), or none without the grid.
  LeafCode CodeOfLeaf(const NodeType* node) const;
  //! The pair stored at `place` of the coded leaf when it is particle idx's, else null
  //! (the code is of another grid, or the place has moved on). Writing its Point in
  //! place is what writing through the pair's list position does.
  ParticlePointIndexPair* PairAt(const LeafCode& leaf, uint32_t place, unsigned int idx) const {
    if (leaf.generation != m_Generation || leaf.code >= m_Spans.size()) {
      return nullptr;
    }
    const PointListType::Span& span = m_Spans[leaf.code];
    if (place >= static_cast<size_t>(span.end - span.begin) || span.begin[place].Index != idx) {
      return nullptr;
    }
    return const_cast<ParticlePointIndexPair*>(span.begin + place);
  }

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
    VisitPoints(lower, upper, nullptr, 0.0, f);
  }

  //! VisitPointsInRegion of the box [center - radius, center + radius), except that
  //! leaves of the grid lying entirely at a distance of radius or more from center are
  //! skipped: for a caller that keeps only points nearer than radius (by the Euclidean
  //! distance) the same points reach f in the same order, with fewer looked at.
  template <class F>
  void VisitPointsNear(const PointType& center, double radius, F&& f) const {
    PointType lower, upper;
    for (unsigned int k = 0; k < 3; ++k) {
      lower[k] = center[k] - radius;
      upper[k] = center[k] + radius;
    }
    VisitPoints(lower, upper, &center, radius, f);
  }

 protected:
  PowerOfTwoPointTree() = default;
  ~PowerOfTwoPointTree() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

 private:
  //! With the leaf grid in place, writes per axis the first and last grid cell whose
  //! leaves overlap the region and returns 1, or 0 when no leaf overlaps it; -1
  //! without the grid.
  int GridRangeOfRegion(const PointType& lower, const PointType& upper, uint32_t* first, uint32_t* last) const;

  //! Per axis of a grid visit, the squared gap between the centre and each cell of
  //! [first, last] (0 where the centre lies within the cell's slab); a leaf is visited
  //! when the sum of its three gaps stays below `limit`.
  struct LeafGaps {
    double axis[3][64];
    double limit;
    //! Whether the leaf in grid cell (x, y, z), counted from the visit's first cell on
    //! each axis, may hold a point nearer than the radius.
    bool MayHoldNear(uint32_t x, uint32_t y, uint32_t z) const { return axis[0][x] + axis[1][y] + axis[2][z] < limit; }
  };

  template <class F>
  void VisitPoints(const PointType& lower, const PointType& upper, const PointType* center, double radius,
                   F& f) const {
    if (m_Root.IsNull() || m_Root->IsLeaf() || !Overlap(m_Root.GetPointer(), lower, upper)) {
      return;
    }
    // A tree as ConstructTree built it is a regular grid of leaves: the leaves that
    // overlap the region are those of a box of grid cells, enumerated in the walk's order.
    uint32_t first[3], last[3];
    const int grid = GridRangeOfRegion(lower, upper, first, last);
    if (grid == 0) {
      return;
    }
    if (grid > 0) {
      const uint32_t origin[3] = {0, 0, 0};
      LeafGaps gaps;
      const LeafGaps* pruning = nullptr;
      // Only for a finite positive radius and at most 64 cells per axis. The radius is
      // widened by far more than the rounding of any difference of coordinates of this
      // size, so no leaf holding a point nearer than radius is skipped.
      if (center != nullptr && radius > 0.0 && std::isfinite(radius) && m_Depth <= 6) {
        double size = radius;
        for (unsigned int k = 0; k < 3; ++k) {
          size = std::max(size, std::fabs((*center)[k]));
          size = std::max(size, std::max(std::fabs(m_Planes[k].front()), std::fabs(m_Planes[k].back())));
        }
        const double widened = radius + 1.0e-9 * size;
        for (unsigned int k = 0; k < 3; ++k) {
          for (uint32_t c = first[k]; c <= last[k]; ++c) {
            const double a = m_Planes[k][c] - (*center)[k];
            const double b = (*center)[k] - m_Planes[k][c + 1];
            const double gap = a > 0.0 ? a : (b > 0.0 ? b : 0.0);
            gaps.axis[k][c - first[k]] = gap * gap;
          }
        }
        gaps.limit = widened * widened;
        pruning = &gaps;
      }
      // A small box of cells (every neighbour query): the codes of its leaves that hold
      // pairs (and are not too far) come from per-axis tables and are sorted, which is
      // cheaper than the descent; larger boxes take the descent.
      const size_t cells = size_t{last[0] - first[0] + 1} * (last[1] - first[1] + 1) * (last[2] - first[2] + 1);
      if (cells <= kMaxSortedLeaves) {
        uint32_t codes[kMaxSortedLeaves];
        int count = 0;
        for (uint32_t z = first[2]; z <= last[2]; ++z) {
          for (uint32_t y = first[1]; y <= last[1]; ++y) {
            for (uint32_t x = first[0]; x <= last[0]; ++x) {
              const uint32_t code = m_Spread[0][x] | m_Spread[1][y] | m_Spread[2][z];
              const PointListType::Span& span = m_Spans[code];
              if (span.begin == span.end) {
                continue;
              }
              if (pruning != nullptr && !pruning->MayHoldNear(x - first[0], y - first[1], z - first[2])) {
                continue;
              }
              int at = count++;
              while (at > 0 && codes[at - 1] > code) {
                codes[at] = codes[at - 1];
                --at;
              }
              codes[at] = code;
            }
          }
        }
        for (int c = 0; c < count; ++c) {
          VisitSpan(m_Spans[codes[c]], lower, upper, f);
        }
        return;
      }
      // A box of a large share of the grid (a wide radius among few particles, as in the
      // first splits): every leaf in code order, empty ones skipped before anything else,
      // is cheaper than the descent, which goes through the inner cells of all of them.
      if (m_Spans.size() <= kLinearScanCellShare * cells && m_CellOfCode.size() == m_Spans.size()) {
        for (size_t code = 0; code < m_Spans.size(); ++code) {
          const PointListType::Span& span = m_Spans[code];
          if (span.begin == span.end) {
            continue;
          }
          const std::array<uint8_t, 3>& cell = m_CellOfCode[code];
          if (cell[0] < first[0] || cell[0] > last[0] || cell[1] < first[1] || cell[1] > last[1] ||
              cell[2] < first[2] || cell[2] > last[2]) {
            continue;
          }
          if (pruning != nullptr && !pruning->MayHoldNear(cell[0] - first[0], cell[1] - first[1], cell[2] - first[2])) {
            continue;
          }
          VisitSpan(span, lower, upper, f);
        }
        return;
      }
      VisitGridNode(m_Depth - 1, origin, 0, first, last, lower, upper, pruning, f);
      return;
    }
    for (unsigned int i = 0; i < BranchesPerNode; ++i) {
      VisitNode(m_Root->GetBranchRaw(i), lower, upper, f);
    }
  }

  // The children of grid node `cell` (its cell on its own level, `shift` + 1 levels
  // above the leaves) whose cells meet the box [first, last] of leaf cells, in child
  // order: depth first, this gives the leaves in the order of the walk (their codes,
  // three bits per level, increase), without sorting and for boxes of any size.
  template <class F>
  void VisitGridNode(unsigned int shift, const uint32_t* cell, uint32_t code, const uint32_t* first,
                     const uint32_t* last, const PointType& lower, const PointType& upper, const LeafGaps* gaps,
                     F& f) const {
    uint32_t child[3][2];
    bool meets[3][2];
    for (unsigned int k = 0; k < 3; ++k) {
      for (uint32_t b = 0; b < 2; ++b) {
        const uint32_t c = 2 * cell[k] + b;
        child[k][b] = c;
        meets[k][b] = (c << shift) <= last[k] && (((c + 1) << shift) - 1) >= first[k];
      }
    }
    for (uint32_t i = 0; i < BranchesPerNode; ++i) {
      const uint32_t bx = i & 1u, by = (i >> 1) & 1u, bz = (i >> 2) & 1u;
      if (!(meets[0][bx] && meets[1][by] && meets[2][bz])) {
        continue;
      }
      const uint32_t childCode = code * BranchesPerNode + i;
      if (shift == 0) {
        if (gaps != nullptr &&
            !gaps->MayHoldNear(child[0][bx] - first[0], child[1][by] - first[1], child[2][bz] - first[2])) {
          continue;
        }
        VisitSpan(m_Spans[childCode], lower, upper, f);
      } else {
        const uint32_t next[3] = {child[0][bx], child[1][by], child[2][bz]};
        VisitGridNode(shift - 1, next, childCode, first, last, lower, upper, gaps, f);
      }
    }
  }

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
    const auto& pairs = node->GetList().Pairs();
    VisitSpan({pairs.data(), pairs.data() + pairs.size()}, lower, upper, f);
  }

  // Whether a pair lies in the region is not predictable from one pair to the next: the
  // six comparisons are combined without branches, and the pairs inside are gathered in
  // order before f sees them, so the scan itself does not branch on them.
  template <class F>
  static void VisitSpan(const PointListType::Span& span, const PointType& lower, const PointType& upper, F& f) {
    constexpr size_t kBatch = 32;
    const ParticlePointIndexPair* inside[kBatch];
    const double l0 = lower[0], l1 = lower[1], l2 = lower[2];
    const double u0 = upper[0], u1 = upper[1], u2 = upper[2];
    for (const ParticlePointIndexPair* pair = span.begin; pair != span.end;) {
      const ParticlePointIndexPair* const stop = pair + std::min<size_t>(kBatch, static_cast<size_t>(span.end - pair));
      size_t count = 0;
      for (; pair != stop; ++pair) {
        const double* q = pair->Point.GetDataPointer();
        const bool in = (l0 <= q[0]) & (q[0] < u0) & (l1 <= q[1]) & (q[1] < u1) & (l2 <= q[2]) & (q[2] < u2);
        inside[count] = pair;
        count += in ? 1u : 0u;
      }
      for (size_t i = 0; i < count; ++i) {
        f(*inside[i]);
      }
    }
  }

  //! Forgets the leaf grid and detaches the leaves' lists from m_Spans.
  void ClearLeafGrid();

  NodePointerType m_Root;
  unsigned int m_Depth = 0;
  //! The leaves of the tree ConstructTree built, indexed by their rank in the
  //! depth-first walk, and per axis the 2^depth + 1 planes between them (the leaves'
  //! own bounds). Empty when the tree was changed by hand (SetRoot, BranchNode).
  std::vector<const NodeType*> m_Leaves;
  //! Per leaf of m_Leaves the span of its pairs, kept up to date by the leaf's list.
  std::vector<PointListType::Span> m_Spans;
  //! Per axis and grid cell the bits the cell's index puts into a leaf's code (bit l of
  //! the index at bit 3 l + axis), so that a code is the OR of three table entries.
  std::array<std::vector<uint32_t>, 3> m_Spread;
  //! Most cells a visit enumerates by table and sorting.
  static constexpr size_t kMaxSortedLeaves = 125;
  //! A visit of more cells scans all leaves in code order when the grid has at most this
  //! many times as many leaves as the visit's box has cells.
  static constexpr size_t kLinearScanCellShare = 8;
  //! Per leaf code the leaf's grid cell on each axis (the inverse of m_Spread).
  std::vector<std::array<uint8_t, 3>> m_CellOfCode;
  std::array<std::vector<double>, 3> m_Planes;
  //! Whether every axis's planes are in ascending order (a box given upside down has
  //! them descending), so that a plane's rank is the count of those before it.
  bool m_PlanesAscend = false;
  //! Counts the grids BuildLeafGrid made, so that a code of an older grid is recognised.
  uint64_t m_Generation = 0;
};

}  // namespace zorvane
