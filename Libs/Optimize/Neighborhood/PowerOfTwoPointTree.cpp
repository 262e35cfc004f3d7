/*
 * Builds a fixed-depth octree over a box and keeps points in per-leaf lists. ConstructTree splits
 * the root recursively, then flattens the finished leaves into arrays indexed by a code made from
 * the child indices on each path. AddPoint descends to a leaf and appends to its list; the list
 * then rewrites its entry in m_Spans, so grid queries can scan points without visiting nodes.
 * Those arrays hold raw pointers and describe one exact tree shape, so every structural change
 * drops them first, and queries then walk the nodes.
 */
#include "Optimize/Neighborhood/PowerOfTwoPointTree.h"

#include <itkMacro.h>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace zorvane {

// A freed slot is reused, last freed first, so a position kept after its entry was erased may
// later name a different pair. Publish comes last because the append can move the array and always
// moves its end.
PointTreeLeafList::iterator PointTreeLeafList::push_back(const ParticlePointIndexPair& pair) {
  uint32_t slot;
  if (!m_FreeSlots.empty()) {
    slot = m_FreeSlots.back();
    m_FreeSlots.pop_back();
  } else {
    slot = static_cast<uint32_t>(m_PlaceOfSlot.size());
    m_PlaceOfSlot.push_back(kNone);
  }
  m_PlaceOfSlot[slot] = static_cast<uint32_t>(m_Pairs.size());
  m_Pairs.push_back(pair);
  m_SlotOfPlace.push_back(slot);
  Publish();
  return {this, slot};
}

// The position must name a stored entry; end() carries kNone, which is no valid slot. With slots
// 0, 1, 2 at places 0, 1, 2, erasing slot 0 moves slots 1 and 2 to places 0 and 1, and only the
// place table changes, so positions held for them still work.
void PointTreeLeafList::erase(iterator position) {
  const uint32_t slot = position.Slot();
  const uint32_t place = m_PlaceOfSlot[slot];
  m_Pairs.erase(m_Pairs.begin() + place);
  m_SlotOfPlace.erase(m_SlotOfPlace.begin() + place);
  for (uint32_t i = place; i < m_SlotOfPlace.size(); ++i) {
    m_PlaceOfSlot[m_SlotOfPlace[i]] = i;
  }
  m_PlaceOfSlot[slot] = kNone;
  m_FreeSlots.push_back(slot);
  Publish();
}

// Publishes at once, so a list that already holds pairs fills its new mirror without waiting for a
// change. The Span must stay at its address until another mirror, or null, is set.
void PointTreeLeafList::SetMirror(Span* mirror) const {
  m_Mirror = mirror;
  Publish();
}

PowerOfTwoPointTreeNode::PowerOfTwoPointTreeNode() {
  m_LowerBound.Fill(0.0);
  m_UpperBound.Fill(0.0);
}

PowerOfTwoPointTreeNode::~PowerOfTwoPointTreeNode() = default;

void PowerOfTwoPointTreeNode::PrintSelf(std::ostream& os, itk::Indent indent) const {
  os << indent << "PowerOfTwoPointTreeNode: ";
  os << indent << "m_LowerBound = " << m_LowerBound << "\tm_UpperBound = " << m_UpperBound
     << "\tBranchesPerNode = " << BranchesPerNode << "\tIsLeaf() = " << IsLeaf() << "\tm_List: " << std::endl;
  for (const ParticlePointIndexPair& pair : m_List) {
    os << indent << "\t (" << pair.Index << ", " << pair.Point << ")" << std::endl;
  }
  for (const Pointer& branch : m_Branches) {
    if (branch.IsNotNull()) {
      branch->PrintSelf(os, indent.GetNextIndent());
    }
  }
}

// Runs in the destructor body because the members, m_Root and m_Spans among them, are released
// only afterwards: the raw leaf pointers are still good here.
PowerOfTwoPointTree::~PowerOfTwoPointTree() { ClearLeafGrid(); }

void PowerOfTwoPointTree::ClearLeafGrid() {
  // Nodes can outlive the tree or its grid (a neighbourhood keeps the node of every
  // particle): their lists must stop writing into m_Spans.
  for (const NodeType* leaf : m_Leaves) {
    leaf->GetList().SetMirror(nullptr);
  }
  // An empty m_Leaves is what marks the grid as absent, so the planes and tables may keep old
  // values. m_Generation stays too; PairAt refuses old codes because m_Spans is empty.
  m_Leaves.clear();
  m_Spans.clear();
}

void PowerOfTwoPointTree::SetRoot(NodeType* root) {
  // Has to precede the assignment below, which can destroy the old nodes that m_Leaves points to.
  // Passing the current root again still drops the grid.
  ClearLeafGrid();
  if (m_Root.GetPointer() != root) {
    m_Root = root;
    Modified();
  }
}

void PowerOfTwoPointTree::ConstructTree(const PointType& lower, const PointType& upper, unsigned int depth) {
  // Set before branching, since BranchNode stops by comparing its level with m_Depth. The root
  // counts as level 0, so the calls at level 1 create its children; with depth 2, level 2 creates
  // 64 leaves and level 3 returns.
  m_Depth = depth;
  NodePointerType root = NodeType::New();
  root->SetLowerBound(lower);
  root->SetUpperBound(upper);
  SetRoot(root);
  BranchNode(root, 1);
  BuildLeafGrid();
}

// Collects leaves and planes in locals and moves them into the members only once the walk has
// finished, so an early return leaves no half-built grid.
void PowerOfTwoPointTree::BuildLeafGrid() {
  ClearLeafGrid();
  // Deeper trees are not worth a grid (and their codes would not fit 32 bits).
  if (m_Depth == 0 || m_Depth > 6) {
    return;
  }
  const size_t n = size_t{1} << m_Depth;
  std::vector<const NodeType*> leaves(n * n * n, nullptr);
  std::array<std::vector<double>, 3> planes;
  for (auto& axis : planes) {
    axis.assign(n + 1, 0.0);
  }
  // Depth first by child index; the grid cell of a leaf collects one bit per level and
  // axis from the child indices on its path, the code three bits per level.
  struct Frame {
    const NodeType* node;
    unsigned int level;
    size_t cell[3];
    uint32_t code;
  };
  std::vector<Frame> stack{{m_Root.GetPointer(), 0, {0, 0, 0}, 0}};
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    if (f.node->IsLeaf()) {
      if (f.level != m_Depth) {
        return;
      }
      leaves[f.code] = f.node;
      for (unsigned int k = 0; k < 3; ++k) {
        // Leaves sharing a plane write the same value to it, as their bounds are copies of the
        // same computed centers. CodeOfLeaf relies on this when it compares bounds for exact
        // equality.
        planes[k][f.cell[k]] = f.node->GetLowerBound()[k];
        planes[k][f.cell[k] + 1] = f.node->GetUpperBound()[k];
      }
      continue;
    }
    for (unsigned int i = BranchesPerNode; i-- > 0;) {
      // With depth 2, child 5 and then child 3 give code 5 * 8 + 3 = 43 and cell (3, 1, 2).
      Frame child{f.node->GetBranchRaw(i), f.level + 1, {}, f.code * BranchesPerNode + i};
      for (unsigned int k = 0; k < 3; ++k) {
        child.cell[k] = 2 * f.cell[k] + ((i >> k) & 1u);
      }
      stack.push_back(child);
    }
  }
  m_Leaves = std::move(leaves);
  m_Planes = std::move(planes);
  m_PlanesAscend = true;
  for (const auto& axis : m_Planes) {
    m_PlanesAscend = m_PlanesAscend && std::is_sorted(axis.begin(), axis.end());
  }
  for (unsigned int k = 0; k < 3; ++k) {
    m_Spread[k].assign(n, 0);
    for (size_t c = 0; c < n; ++c) {
      uint32_t bits = 0;
      for (unsigned int level = 0; level < m_Depth; ++level) {
        // Spreads the index bits three apart. For cell (3, 1, 2) the entries are 9, 2 and 32,
        // whose OR is 43, the code the walk gives that leaf.
        bits |= static_cast<uint32_t>((c >> level) & 1u) << (3 * level + k);
      }
      m_Spread[k][c] = bits;
    }
  }
  // The cells back from the codes: bit 3 l + axis of the code is bit l of the cell.
  m_CellOfCode.assign(m_Leaves.size(), {0, 0, 0});
  for (size_t code = 0; code < m_Leaves.size(); ++code) {
    for (unsigned int k = 0; k < 3; ++k) {
      uint32_t cell = 0;
      for (unsigned int level = 0; level < m_Depth; ++level) {
        cell |= static_cast<uint32_t>((code >> (3 * level + k)) & 1u) << level;
      }
      m_CellOfCode[code][k] = static_cast<uint8_t>(cell);
    }
  }
  // Sized in full before any address is handed out: resizing m_Spans later would leave the lists
  // writing to freed memory.
  m_Spans.assign(m_Leaves.size(), PointListType::Span{});
  for (size_t code = 0; code < m_Leaves.size(); ++code) {
    m_Leaves[code]->GetList().SetMirror(&m_Spans[code]);
  }
  // The first grid gets generation 1, so a default LeafCode, with generation 0, matches no grid
  // built here.
  ++m_Generation;
}

PowerOfTwoPointTree::LeafCode PowerOfTwoPointTree::CodeOfLeaf(const NodeType* node) const {
  LeafCode leaf;
  if (m_Leaves.empty() || node == nullptr) {
    return leaf;
  }
  // The leaf's cell on each axis, from its lower bound among the planes.
  uint32_t code = 0;
  for (unsigned int k = 0; k < 3; ++k) {
    const std::vector<double>& planes = m_Planes[k];
    // The last plane is left out of the search because it only ends cells; no cell starts there.
    const auto at = std::lower_bound(planes.begin(), planes.end() - 1, node->GetLowerBound()[k]);
    if (at == planes.end() - 1 || *at != node->GetLowerBound()[k]) {
      return leaf;
    }
    code |= m_Spread[k][static_cast<size_t>(at - planes.begin())];
  }
  // An inner node has the same lower corner as its first child and so passes the plane search;
  // comparing the pointer rejects it, along with nodes of other trees.
  if (m_Leaves[code] != node) {
    return leaf;
  }
  leaf.code = code;
  leaf.generation = m_Generation;
  return leaf;
}

// With planes 0, 1, 2, 3, 4 and the region [1, 2.5] on an axis, no cell ends below 1 and three
// start at or below 2.5, giving cells 0 to 2. Cell 0 counts because slabs are closed and a point
// at exactly 1 may be stored there. On a return of 0, first and last may be partly written.
int PowerOfTwoPointTree::GridRangeOfRegion(const PointType& lower, const PointType& upper, uint32_t* first,
                                           uint32_t* last) const {
  if (m_Leaves.empty()) {
    return -1;
  }
  const size_t n = m_Planes[0].size() - 1;
  for (unsigned int k = 0; k < 3; ++k) {
    const double l = lower[k];
    const double u = upper[k];
    // A leaf's slab [a, b] meets [l, u] when a <= u and b >= l. (For l > u the walk may
    // reach more leaves, but no point lies in such a region.)
    if (!(l <= u)) {
      // The negated test also sends bounds that are not numbers here.
      return 0;
    }
    const std::vector<double>& planes = m_Planes[k];
    size_t i0, i1;
    if (n <= 16 && m_PlanesAscend) {
      // On a sorted list the lower bound of l is the number of planes below l and the
      // upper bound of u the number not above u: counted without branches, which for a
      // few planes is cheaper than the searches' unpredictable ones.
      const double* a = planes.data();
      i0 = 0;
      i1 = 0;
      for (size_t c = 0; c < n; ++c) {
        i0 += a[c + 1] < l ? 1u : 0u;
        i1 += a[c] <= u ? 1u : 0u;
      }
    } else {
      i0 = static_cast<size_t>(std::lower_bound(planes.begin() + 1, planes.end(), l) - (planes.begin() + 1));
      i1 = static_cast<size_t>(std::upper_bound(planes.begin(), planes.end() - 1, u) - planes.begin());
    }
    // i1 is checked against 0 before the subtraction, which would wrap around in an unsigned type.
    if (i0 >= n || i1 == 0 || i0 > i1 - 1) {
      return 0;
    }
    first[k] = static_cast<uint32_t>(i0);
    last[k] = static_cast<uint32_t>(i1 - 1);
  }
  return 1;
}

// Drops the grid even when the level is already past the depth, and before SetBranch can release
// nodes the grid points to. Within the recursion the repeated calls find nothing left to clear.
void PowerOfTwoPointTree::BranchNode(NodeType* node, unsigned int level) {
  ClearLeafGrid();
  if (m_Depth < level) {
    return;
  }
  const PointType& lower = node->GetLowerBound();
  const PointType& upper = node->GetUpperBound();
  PointType center;
  for (unsigned int k = 0; k < 3; ++k) {
    center[k] = (lower[k] + upper[k]) * 0.5;
  }
  for (unsigned int i = 0; i < BranchesPerNode; ++i) {
    PointType childLower, childUpper;
    for (unsigned int k = 0; k < 3; ++k) {
      const bool upperHalf = (i >> k) & 1u;
      // For a box from 0 to 8 on each axis, child 5 (bits 0 and 2) gets x 4 to 8, y 0 to 4 and z 4
      // to 8.
      childLower[k] = upperHalf ? center[k] : lower[k];
      childUpper[k] = upperHalf ? upper[k] : center[k];
    }
    NodePointerType child = NodeType::New();
    child->SetLowerBound(childLower);
    child->SetUpperBound(childUpper);
    node->SetBranch(i, child);
    BranchNode(child, level + 1);
  }
}

// Requires a root. Boxes are closed and children are tried in order, so a point on a dividing
// plane goes to the lower half: x = 4 in a box from 0 to 8 lands in the child ending at 4.
PowerOfTwoPointTree::PointListType::iterator PowerOfTwoPointTree::AddPoint(const PointType& p, unsigned int idx,
                                                                           NodePointerType& node) {
  auto notContained = [&]() {
    std::ostringstream message;
    message << "ITK ERROR: " << GetNameOfClass() << "(" << this << "): Point " << p
            << " is not contained within tree domain " << m_Root->GetLowerBound() << " - "
            << m_Root->GetUpperBound();
    return itk::ExceptionObject("Libs/Optimize/Neighborhood/PowerOfTwoPointTree", __LINE__, message.str().c_str(),
                                "unknown");
  };
  // Bounds included; a coordinate that is not a number passes here.
  for (unsigned int k = 0; k < 3; ++k) {
    if (p[k] < m_Root->GetLowerBound()[k] || p[k] > m_Root->GetUpperBound()[k]) {
      throw notContained();
    }
  }
  NodeType* current = m_Root.GetPointer();
  while (!current->IsLeaf()) {
    NodeType* next = nullptr;
    for (unsigned int i = 0; i < BranchesPerNode; ++i) {
      if (current->GetBranchRaw(i)->RegionContains(p)) {
        next = current->GetBranchRaw(i);
        break;
      }
    }
    // Only a coordinate that is not a number fits no child; refuse it instead of
    // searching forever.
    if (next == nullptr) {
      throw notContained();
    }
    current = next;
  }
  // The caller's smart pointer now shares ownership of the leaf, which can therefore outlive the
  // tree.
  node = current;
  // May move the leaf's array and rewrites its span, so no query may run at the same time.
  return current->GetList().push_back(ParticlePointIndexPair(p, idx));
}

// Walks the nodes whether or not a grid exists. The returned positions point into the leaves'
// lists, so they are usable only while those leaves live.
PowerOfTwoPointTree::PointIteratorListType PowerOfTwoPointTree::FindPointsInRegion(const PointType& lower,
                                                                                   const PointType& upper) const {
  PointIteratorListType result;
  if (m_Root.IsNull() || m_Root->IsLeaf() || !Overlap(m_Root.GetPointer(), lower, upper)) {
    return result;
  }
  for (unsigned int i = 0; i < BranchesPerNode; ++i) {
    FindOneNodeInRegion(m_Root->GetBranchRaw(i), lower, upper, result);
  }
  return result;
}

// Inner nodes are descended without a box test; only leaves are checked against the region.
void PowerOfTwoPointTree::FindOneNodeInRegion(const NodeType* node, const PointType& lower, const PointType& upper,
                                              PointIteratorListType& result) const {
  if (!node->IsLeaf()) {
    for (unsigned int i = 0; i < BranchesPerNode; ++i) {
      FindOneNodeInRegion(node->GetBranchRaw(i), lower, upper, result);
    }
    return;
  }
  // Touching boxes count as overlapping, which matters for points on a shared plane: a region
  // starting at 4 must still look into the leaf that ends at 4.
  if (!Overlap(node, lower, upper)) {
    return;
  }
  const PointListType& list = node->GetList();
  for (auto it = list.begin(); it != list.end(); ++it) {
    const PointType& q = it->Point;
    // The upper bound is excluded, so adjoining regions such as [0, 4) and [4, 8) never both
    // return a point at 4.
    if (lower[0] <= q[0] && q[0] < upper[0] && lower[1] <= q[1] && q[1] < upper[1] && lower[2] <= q[2] &&
        q[2] < upper[2]) {
      result.push_back(it);
    }
  }
}

// Recurses through every node and stored pair, so output grows with 8^depth: at depth 6 there are
// 262144 leaves.
void PowerOfTwoPointTree::PrintSelf(std::ostream& os, itk::Indent indent) const {
  Superclass::PrintSelf(os, indent);
  os << indent << "BranchesPerNode = " << BranchesPerNode << std::endl;
  os << indent << "m_Depth = " << m_Depth << std::endl;
  os << indent << "m_Root:  ";
  if (m_Root.IsNotNull()) {
    m_Root->PrintSelf(os, indent.GetNextIndent());
  } else {
    os << "(none)" << std::endl;
  }
}

}  // namespace zorvane
