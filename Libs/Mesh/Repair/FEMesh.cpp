/*
 * Keeps a mesh as lists of nodes, edges, faces and elements that refer to one another by index,
 * derives the links between them, and edits or queries the result. Per-node tables narrow a search
 * for a matching face or edge to the items around one node. Update derives the links in a fixed
 * order, since the normals walk the face neighbours found before them. Editing marks records in
 * the shared tag field, compacts the lists and renumbers the nodes, so a tag set before one call
 * may be overwritten by the next. After a deletion the neighbour links must be derived again.
 */
#include "Mesh/Repair/FEMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Mesh/Repair/FENodeGroups.h"

namespace {

const double PI = 3.141592653589793;

bool isShellKind(int kind) { return kind == Quad4 || kind == Tri3 || kind == Tri6; }

// the number of node slots of a face that may be read (its kind, at most nine)
int faceSlots(const FEFace& f) { return std::max(0, std::min(f.kind, 9)); }

// Lists, for every node, the indices of the items (elements, faces or edges)
// whose first slots(item) nodes name it, once per naming, in item order. Every
// node's tag is left holding the length of its list.
template <class Item, class Slots>
void buildNodeItemTable(std::vector<FENode>& nodes, const std::vector<Item>& items, Slots slots,
                        std::vector<std::vector<int> >& table) {
  const int NN = static_cast<int>(nodes.size());
  const int NI = static_cast<int>(items.size());
  auto valid = [NN](int n) { return n >= 0 && n < NN; };
  // The first pass counts the namings in the node tags so that each list can be reserved at its
  // exact length; the second pass then fills the lists. Indices outside the node list are skipped
  // in both passes, which keeps the counts and the lists equal.
  for (FENode& n : nodes) n.tag = 0;
  for (int i = 0; i < NI; ++i) {
    const Item& item = items[i];
    const int n = slots(item);
    for (int j = 0; j < n; ++j) {
      if (valid(item.nodes[j])) nodes[item.nodes[j]].tag++;
    }
  }
  table.resize(NN);
  for (int i = 0; i < NN; ++i) {
    table[i].clear();
    table[i].reserve(nodes[i].tag);
  }
  for (int i = 0; i < NI; ++i) {
    const Item& item = items[i];
    const int n = slots(item);
    for (int j = 0; j < n; ++j) {
      if (valid(item.nodes[j])) table[item.nodes[j]].push_back(i);
    }
  }
}

// true when the triangle (b0, b1, b2) has the directed edge a -> b
bool hasDirectedEdge(const int* t, int a, int b) {
  // The modulo closes the triangle: for (4, 7, 9) the edge 9 -> 4 is found at k = 2, while 4 -> 9
  // is not, because direction matters here.
  for (int k = 0; k < 3; ++k) {
    if (t[k] == a && t[(k + 1) % 3] == b) return true;
  }
  return false;
}

}  // namespace

//===========================================================================
// Free functions
//===========================================================================
bool cmp_fn(const int* a, const int* b, int n) {
  return faceNodesAmong(a, b, n, false);
}

// Computes t raised to -log2(a), a curve that passes through a at t = 0.5. With a = 0.5 the
// exponent is 1 and t comes back unchanged; with a = 0.25 it is 2, so 0.5 becomes 0.25. The value
// a must be positive.
double bias(double a, double t) { return std::pow(t, std::log(a) * (-1.0 / std::log(2.0))); }

// Joins two mirrored power curves that meet at (0.5, 0.5). With a = 0.5 the exponent is 1 and t is
// returned unchanged; with a = 0.75 it is 2, so t = 0.25 gives 0.5 squared over 2, or 0.125. The
// value a must be below 1.
double gain(double a, double t) {
  double g = -std::log2(1.0 - a);
  if (t < 0.5) return std::pow(2.0 * t, g) / 2.0;
  return 1.0 - std::pow(2.0 - 2.0 * t, g) / 2.0;
}

double area_triangle(vec3d r[3]) {
  vec3d n = (r[1] - r[0]) ^ (r[2] - r[0]);
  return n.Length() * 0.5;
}

//===========================================================================
// FEElementData
//===========================================================================
void FEElementData::Create(FEMesh* m, double value) {
  // The field remembers the mesh by pointer and gets one value per element the mesh has now; a
  // null mesh gives an empty field.
  mesh = m;
  values.assign(m ? m->Elements() : 0, value);
}

void FEElementData::SetName(const char* text) {
  // Clearing the whole buffer first and copying at most one byte less than its size guarantees the
  // closing zero, which strncpy does not write for a text that is too long. A longer text is cut,
  // and a null text leaves the name empty.
  std::memset(name, 0, sizeof(name));
  if (text) std::strncpy(name, text, sizeof(name) - 1);
}

void FEElementData::FillRandomBox(double vmin, double vmax) {
  for (double& v : values) {
    int r = std::rand();
    v = vmin + (vmax - vmin) * static_cast<double>(r) / 2147483647.0;
  }
}

//===========================================================================
// Storage
//===========================================================================
FEMesh::FEMesh() = default;

// The members are listed by hand, so a member added to FEMesh must be added here too, or copies
// will start with its default value.
FEMesh::FEMesh(const FEMesh& m)
    : FECoreMesh(m),
      elementList(m.elementList),
      elementValues(m.elementValues),
      valueMin(m.valueMin),
      valueMax(m.valueMax),
      dataFields(m.dataFields) {}

FEMesh::~FEMesh() = default;

// A count of zero or less leaves that list as it is; DetachSelectedPart depends on this to grow
// the nodes alone. Setting the element count also resets the element values to zero and drops the
// data fields, whose lengths belong to the old count.
void FEMesh::Create(int nodes, int elements, int faces, int edges) {
  if (nodes > 0) nodeList.resize(nodes);
  if (elements > 0) {
    elementList.resize(elements);
    elementValues.assign(elements, 0.0);
    dataFields.clear();
  }
  if (faces > 0) faceList.resize(faces);
  if (edges > 0) edgeList.resize(edges);
}

void FEMesh::Clear() {
  nodeList.clear();
  edgeList.clear();
  faceList.clear();
  elementList.clear();
  elementValues.clear();
  dataFields.clear();
}

// The lists are copied by value, so the two meshes share no records afterwards. The data fields
// and the value range of this mesh are not touched.
void FEMesh::ShallowCopy(FEMesh* other) {
  if (other == nullptr || other == this) return;
  nodeList = other->nodeList;
  edgeList = other->edgeList;
  faceList = other->faceList;
  elementList = other->elementList;
  elementValues = other->elementValues;
}

// The pointer leads into the element vector, so it must not be kept across a call that changes the
// number of elements.
FEElement* FEMesh::ElementPtr(int i) {
  if (i < 0 || i >= Elements()) return nullptr;
  return &elementList[i];
}

//===========================================================================
// Derived relations
//===========================================================================
void FEMesh::Update() {
  // The order matters: UpdateElementNeighbors clears the face links of the elements, which
  // UpdateFaces then fills, and UpdateNormals spreads over the face neighbours that UpdateFaces
  // sets.
  UpdateElementNeighbors();
  UpdateFaces();
  UpdateEdges();
  UpdateNormals();
  UpdateNodes();
}

void FEMesh::UpdateElementNeighbors() {
  const int NE = Elements();
  // All links are cleared in a pass of their own because the search below also writes into
  // elements it has not reached yet.
  for (int i = 0; i < NE; ++i) {
    FEElement& e = elementList[i];
    e.tag = i;
    for (int j = 0; j < 6; ++j) {
      e.neighbours[j] = -1;
      e.faces[j] = -1;
    }
  }

  std::vector<std::vector<int> > NET;
  BuildNodeElementTable(NET);
  const int NN = Nodes();

  int F[9], G[9];
  for (int i = 0; i < NE; ++i) {
    FEElement& A = elementList[i];

    // neighbours across faces (solids)
    for (int j = 0; j < A.faceCount; ++j) {
      // The slot may already hold a link, written when the solid on the other side was handled
      // earlier in the loop.
      if (A.neighbours[j] != -1) continue;
      int m = A.GetFace(j, F);
      if (m == 0 || F[0] < 0 || F[0] >= NN) continue;
      // An element that shares this face must also use its first node, so looking through that
      // node's list is enough.
      const std::vector<int>& list = NET[F[0]];
      for (int b : list) {
        if (b == i) continue;
        FEElement& B = elementList[b];
        int slot = -1;
        for (int k = 0; k < B.faceCount; ++k) {
          if (B.GetFace(k, G) == m && cmp_fn(F, G, m)) {
            slot = k;
            break;
          }
        }
        // A shell lying on the face of a solid counts as its neighbour. The link goes one way,
        // because a shell's own slots are used for neighbours across its edges. A Tri3 repeats its
        // last node, so nodes 5, 8, 9 become 5, 8, 9, 9 and the equal tail selects a comparison of
        // three nodes.
        if (isShellKind(B.kind)) {
          int S[4] = {B.nodes[0], B.nodes[1], B.nodes[2], B.kind == Tri3 ? B.nodes[2] : B.nodes[3]};
          if (cmp_fn(F, S, S[2] == S[3] ? 3 : 4)) {
            A.neighbours[j] = b;
            break;
          }
        }
        // A match between two solids is stored on both sides at once, which spares the second
        // solid its search.
        if (slot >= 0) {
          A.neighbours[j] = b;
          B.neighbours[slot] = i;
          break;
        }
      }
    }

    // neighbours across edges: only kinds 4 and 5 define their edges, so
    // other kinds keep -1 here (line elements are handled below)
    if (A.edgeCount > 0 && (A.kind == Quad4 || A.kind == Tri3)) {
      for (int j = 0; j < A.edgeCount; ++j) {
        A.neighbours[j] = -1;
        A.faces[j] = -1;
        FEEdge edge = A.GetEdge(j);
        if (edge.nodes[0] < 0 || edge.nodes[0] >= NN) continue;
        // The first other element in list order that has the edge wins, so links need not be
        // mutual where more than two shells meet. If triangles 0, 1 and 2 share one edge, 0 points
        // to 1, 1 points to 0, and 2 also points to 0.
        for (int c : NET[edge.nodes[0]]) {
          if (c == i) continue;
          FEElement& C = elementList[c];
          bool found = false;
          for (int k = 0; k < C.edgeCount; ++k) {
            if (C.GetEdge(k) == edge) {
              found = true;
              break;
            }
          }
          if (found) {
            A.neighbours[j] = c;
            break;
          }
        }
      }
    }

    // line elements: neighbours at both end nodes
    if (A.kind == Line2) {
      for (int j = 0; j < 2; ++j) {
        A.neighbours[j] = -1;
        A.faces[j] = -1;
        int n = A.nodes[j];
        if (n < 0 || n >= NN) continue;
        // Where more than two line elements meet at a node, the one with the lowest index other
        // than this element is taken.
        for (int c : NET[n]) {
          if (c == i) continue;
          FEElement& C = elementList[c];
          if (C.kind == Line2 && (C.nodes[0] == n || C.nodes[1] == n)) {
            A.neighbours[j] = c;
            break;
          }
        }
      }
    }
  }
}

void FEMesh::UpdateFaces() {
  std::vector<std::vector<int> > NET;
  BuildNodeElementTable(NET);
  const int NF = Faces();
  const int NN = Nodes();

  int G[9];
  for (int i = 0; i < NF; ++i) {
    FEFace& face = faceList[i];
    // A face whose first node is invalid leaves the loop with both element links at -1, as does a
    // face that no element matches.
    face.elements[0] = face.elements[1] = -1;
    const int m = face.kind;
    int found = 0;
    if (face.nodes[0] < 0 || face.nodes[0] >= NN) continue;
    for (int ei : NET[face.nodes[0]]) {
      FEElement& E = elementList[ei];
      if (E.IsSolid()) {
        for (int k = 0; k < E.faceCount; ++k) {
          if (E.GetFace(k, G) == m && cmp_fn(face.nodes, G, m)) {
            // Of two solids sharing the face, the one with the lower index ends in slot 0. That
            // slot matters elsewhere: InvertTaggedElements takes the winding from it and
            // DeleteSelectedFaces deletes the element it names. A face with something in slot 1 is
            // treated below as an inner face.
            if (found == 0) {
              face.elements[0] = ei;
              found = 1;
            } else if (ei < face.elements[0]) {
              face.elements[1] = face.elements[0];
              face.elements[0] = ei;
            } else {
              face.elements[1] = ei;
            }
            E.faces[k] = i;
          }
        }
      } else if (isShellKind(E.kind)) {
        FEFace s = E.GetShellFace();
        if (s == face && found < 2) {
          face.elements[found] = ei;
          ++found;
          E.faces[0] = i;
        }
      }
    }
  }

  // Face neighbours need a second loop, because the test below reads the element links of other
  // faces and these are complete only after the first loop has ended.
  std::vector<std::vector<int> > NFT;
  BuildNodeFaceTable(NFT);
  for (int i = 0; i < NF; ++i) {
    FEFace& face = faceList[i];
    const int c = face.Edges();
    for (int k = 0; k < c; ++k) {
      face.neighbours[k] = -1;
      int n0 = face.nodes[k];
      int n1 = face.nodes[(k + 1) % c];
      if (n0 < 0 || n0 >= NN) continue;
      bool inner = (face.elements[1] != -1);
      for (int p : NFT[n0]) {
        if (p == i) continue;
        const FEFace& P = faceList[p];
        // Inner faces link to inner faces and outer ones to outer ones. Without this test a walk
        // over the outer surface, as in AutoSmooth or UpdateNormals, could turn into the mesh
        // where an inner face meets the border.
        if (P.HasEdge(n0, n1) && ((P.elements[1] != -1) == inner)) {
          face.neighbours[k] = p;
          break;
        }
      }
    }
  }
}

void FEMesh::UpdateEdges() {
  std::vector<std::vector<int> > NET;
  BuildNodeEdgeTable(NET);
  const int NE = Edges();
  const int NN = Nodes();
  for (int i = 0; i < NE; ++i) {
    FEEdge& e = edgeList[i];
    for (int j = 0; j < 2; ++j) {
      e.neighbours[j] = -1;
      int n = e.nodes[j];
      if (n < 0 || n >= NN) continue;
      const std::vector<int>& list = NET[n];
      // A chain continues only through a node with exactly two edge entries. A free end has one
      // and a branch has three or more, and both leave the link at -1.
      if (list.size() == 2) {
        int other = (list[0] != i ? list[0] : list[1]);
        // An edge with the same node at both ends fills the list with itself twice and must not
        // become its own neighbour.
        if (other != i) e.neighbours[j] = other;
      }
    }
  }
}

vec3d FEMesh::faceNormal(const FEFace& f) const {
  // The direction follows the node order by the right-hand rule, and the first three nodes decide
  // it, also for a quad. A face with an invalid corner gets the zero vector.
  if (!validNode(f.nodes[0]) || !validNode(f.nodes[1]) || !validNode(f.nodes[2])) return vec3d();
  const vec3d& r0 = nodeList[f.nodes[0]].position;
  const vec3d& r1 = nodeList[f.nodes[1]].position;
  const vec3d& r2 = nodeList[f.nodes[2]].position;
  vec3d n = (r1 - r0) ^ (r2 - r0);
  n.Normalize();
  return n;
}

void FEMesh::AutoSmooth(double angle) {
  // The angle is in degrees and is compared through its cosine. With 60 degrees the limit is 0.5,
  // so the sides of a cube, whose normals have a product of 0, all fall into separate groups. The
  // face neighbours must be current, and UpdateNormals must run afterwards before the groups show
  // in the node normals.
  const double t = std::cos(angle * PI / 180.0);
  const int NF = Faces();
  for (FEFace& f : faceList) {
    f.smoothingGroup = -1;
    f.normal = faceNormal(f);
  }

  std::vector<int> stack;
  stack.reserve(NF);
  int g = 0;
  for (int i = 0; i < NF; ++i) {
    if (faceList[i].smoothingGroup != -1) continue;
    stack.push_back(i);
    while (!stack.empty()) {
      FEFace& F = faceList[stack.back()];
      stack.pop_back();
      F.smoothingGroup = g;
      const int c = F.Edges();
      for (int k = 0; k < c; ++k) {
        int q = F.neighbours[k];
        if (q < 0 || q >= NF) continue;
        FEFace& Q = faceList[q];
        // The test compares adjacent faces, not each face with the first of its group, so a gently
        // curved surface can turn through a large angle and still be one group.
        if (Q.smoothingGroup == -1 && Q.normal * F.normal >= t) {
          // The mark -2 means waiting on the stack; it keeps a face from being pushed twice before
          // its group is set.
          Q.smoothingGroup = -2;
          stack.push_back(q);
        }
      }
    }
    ++g;
  }
}

void FEMesh::UpdateNormals() {
  const int NF = Faces();
  const int NN = Nodes();
  for (FEFace& f : faceList) {
    // Each node slot starts with the flat face normal, and slots that name no valid node keep it.
    f.normal = faceNormal(f);
    const int n = faceSlots(f);
    for (int j = 0; j < n; ++j) f.nodeNormals[j] = f.normal;
  }

  // One sum per node serves all patches in turn. Each patch clears just the nodes it touched, so
  // the cost does not grow with the number of patches times the number of nodes.
  std::vector<vec3d> acc(NN);
  for (FEFace& f : faceList) f.tag = -1;

  std::vector<int> stack, patch;
  stack.reserve(NF);
  patch.reserve(NF);
  int p = 0;
  for (int i = 0; i < NF; ++i) {
    if (faceList[i].tag != -1) continue;
    patch.clear();
    stack.push_back(i);
    while (!stack.empty()) {
      int fi = stack.back();
      stack.pop_back();
      FEFace& F = faceList[fi];
      F.tag = p;
      patch.push_back(fi);
      const int n = faceSlots(F);
      for (int j = 0; j < n; ++j) {
        // Unit normals are added, so a small face weighs as much as a large one.
        if (validNode(F.nodes[j])) acc[F.nodes[j]] += F.normal;
      }
      const int c = F.Edges();
      for (int k = 0; k < c; ++k) {
        int q = F.neighbours[k];
        if (q < 0 || q >= NF) continue;
        FEFace& Q = faceList[q];
        // A patch is a connected set of faces with one smoothing group. A node on the line between
        // two groups therefore gets a different normal on either side, which keeps the crease
        // sharp.
        if (Q.tag == -1 && Q.smoothingGroup == F.smoothingGroup) {
          Q.tag = -2;
          stack.push_back(q);
        }
      }
    }
    // The sums may be handed out only when the whole patch has been walked, since a later face can
    // still add to a node of an earlier one.
    for (int fi : patch) {
      FEFace& F = faceList[fi];
      const int n = faceSlots(F);
      for (int j = 0; j < n; ++j) {
        if (validNode(F.nodes[j])) F.nodeNormals[j] = acc[F.nodes[j]];
      }
    }
    // Resetting must wait for a loop of its own, because neighbouring faces of the patch read the
    // same sums.
    for (int fi : patch) {
      const FEFace& F = faceList[fi];
      const int n = faceSlots(F);
      for (int j = 0; j < n; ++j) {
        if (validNode(F.nodes[j])) acc[F.nodes[j]] = vec3d();
      }
    }
    ++p;
  }

  for (FEFace& f : faceList) {
    const int n = faceSlots(f);
    for (int j = 0; j < n; ++j) f.nodeNormals[j].Normalize();
  }
}

void FEMesh::UpdateNodes() {
  for (FENode& n : nodeList) n.exterior = false;
  for (const FEFace& f : faceList) {
    const int n = faceSlots(f);
    for (int j = 0; j < n; ++j) {
      if (validNode(f.nodes[j])) nodeList[f.nodes[j]].exterior = true;
    }
  }
  // Line elements have no faces that could mark their nodes, so both end nodes are marked
  // directly.
  for (const FEElement& e : elementList) {
    if (e.kind == Line2) {
      for (int j = 0; j < 2; ++j) {
        if (validNode(e.nodes[j])) nodeList[e.nodes[j]].exterior = true;
      }
    }
  }
}

//===========================================================================
// Adjacency tables
//===========================================================================
void FEMesh::BuildNodeElementTable(std::vector<std::vector<int> >& NET) {
  buildNodeItemTable(nodeList, elementList, [](const FEElement& e) { return e.nodeCount; }, NET);
}

void FEMesh::BuildNodeFaceTable(std::vector<std::vector<int> >& NFT) {
  buildNodeItemTable(nodeList, faceList, faceSlots, NFT);
}

void FEMesh::BuildNodeEdgeTable(std::vector<std::vector<int> >& NET) {
  buildNodeItemTable(nodeList, edgeList, [](const FEEdge&) { return 2; }, NET);
}

void FEMesh::BuildNodeNodeTable(std::vector<std::set<int> >& NNT) {
  const int NN = Nodes();
  NNT.resize(NN);
  for (std::set<int>& s : NNT) s.clear();
  // Each pair of nodes within an element is entered, not just the ends of its edges. In a quad the
  // first corner is therefore joined to the other three, including the one across the diagonal.
  // The sets remove pairs that several elements share.
  for (const FEElement& e : elementList) {
    for (int j = 0; j < e.nodeCount; ++j) {
      int a = e.nodes[j];
      if (!validNode(a)) continue;
      for (int k = 0; k < e.nodeCount; ++k) {
        int b = e.nodes[k];
        if (k != j && b != a) NNT[a].insert(b);
      }
    }
  }
}

void FEMesh::BuildSurfaceNodeNodeTable(std::vector<std::set<int> >& NNT) {
  const int NN = Nodes();
  NNT.resize(NN);
  for (std::set<int>& s : NNT) s.clear();
  // Works like BuildNodeNodeTable but pairs the nodes of listed faces, so nodes in the interior
  // that no face names keep an empty set.
  for (const FEFace& f : faceList) {
    const int n = faceSlots(f);
    for (int j = 0; j < n; ++j) {
      int a = f.nodes[j];
      if (!validNode(a)) continue;
      for (int k = 0; k < n; ++k) {
        int b = f.nodes[k];
        if (k != j && b != a) NNT[a].insert(b);
      }
    }
  }
}

void FEMesh::BuildEdgeTable(std::vector<std::pair<int, int> >& ET) {
  ET.clear();
  std::vector<std::set<int> > NNT;
  BuildNodeNodeTable(NNT);
  const int NN = Nodes();
  for (int a = 0; a < NN; ++a) {
    for (int b : NNT[a]) {
      // The condition enters each pair once with the smaller node first. Walking nodes and sets in
      // ascending order also leaves pairs with the same first node side by side, which pairRanges
      // and findPair need.
      if (a < b) ET.push_back(std::make_pair(a, b));
    }
  }
}

void FEMesh::BuildFaceTable(std::vector<FEFace>& FT) {
  FT.clear();
  const int NE = Elements();
  for (int i = 0; i < NE; ++i) elementList[i].tag = i;
  for (int i = 0; i < NE; ++i) {
    const FEElement& e = elementList[i];
    for (int j = 0; j < e.faceCount; ++j) {
      int nb = e.neighbours[j];
      // A face shared by two solids is added once, by the one with the higher index: between
      // solids 2 and 5 it is skipped at 2 and added at 5. A face without a neighbour is added at
      // once. The element neighbours must be current for this.
      if (nb >= 0 && nb < NE && elementList[nb].tag >= i) continue;
      FT.push_back(e.GetFace(j));
    }
  }
}

namespace {

// first index and number of the pairs of a pair table that start with each node
void pairRanges(const std::vector<std::pair<int, int> >& ET, int NN, std::vector<int>& first,
                std::vector<int>& count) {
  // Expects pairs with equal first nodes to stand together, as BuildEdgeTable leaves them. For the
  // pairs (0,1), (0,3), (1,2) and four nodes, first becomes 0, 2, -1, -1 and count becomes 2, 1,
  // 0, 0.
  first.assign(NN, -1);
  count.assign(NN, 0);
  const int n = static_cast<int>(ET.size());
  for (int i = 0; i < n; ++i) {
    int a = ET[i].first;
    if (a < 0 || a >= NN) continue;
    if (first[a] < 0) first[a] = i;
    count[a]++;
  }
}

// index of the pair (min(a,b), max(a,b)) among the pairs that start with the
// smaller node, or -1
int findPair(const std::vector<std::pair<int, int> >& ET, const std::vector<int>& first,
             const std::vector<int>& count, int a, int b) {
  // The ends are sorted first, so the caller may name them in either order, but the table itself
  // must store the smaller node first.
  int n0 = std::min(a, b);
  int n1 = std::max(a, b);
  if (n0 < 0 || n0 >= static_cast<int>(first.size()) || first[n0] < 0) return -1;
  const int end = std::min(first[n0] + count[n0], static_cast<int>(ET.size()));
  for (int k = first[n0]; k < end; ++k) {
    if (ET[k].first == n0 && ET[k].second == n1) return k;
  }
  return -1;
}

// per node, the table faces that have it among their first three nodes
void faceTableLists(const std::vector<FEFace>& FT, int NN, std::vector<std::vector<int> >& lists) {
  lists.assign(NN, std::vector<int>());
  std::vector<int> counts(NN, 0);
  const int nf = static_cast<int>(FT.size());
  for (int i = 0; i < nf; ++i) {
    for (int j = 0; j < 3; ++j) {
      int n = FT[i].nodes[j];
      if (n >= 0 && n < NN) counts[n]++;
    }
  }
  for (int i = 0; i < NN; ++i) lists[i].reserve(counts[i]);
  for (int i = 0; i < nf; ++i) {
    for (int j = 0; j < 3; ++j) {
      int n = FT[i].nodes[j];
      if (n >= 0 && n < NN) lists[n].push_back(i);
    }
  }
}

}  // namespace

void FEMesh::BuildElementEdgeTable(std::vector<std::vector<int> >& EET,
                                   const std::vector<std::pair<int, int> >& ET) {
  std::vector<int> first, count;
  pairRanges(ET, Nodes(), first, count);

  const int NE = Elements();
  // Entries start at 0, which is also a valid edge index, so the table must contain the edges of
  // this mesh for the rows to mean anything. Rows of elements that are not Tet4 stay at 0.
  EET.assign(NE, std::vector<int>(6, 0));
  // node pairs of a four-node tetrahedron; only Tet4 elements are filled
  static const int pairs[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};
  for (int i = 0; i < NE; ++i) {
    const FEElement& e = elementList[i];
    if (e.kind != Tet4) continue;
    for (int k = 0; k < 6; ++k) {
      int idx = findPair(ET, first, count, e.nodes[pairs[k][0]], e.nodes[pairs[k][1]]);
      if (idx >= 0) EET[i][k] = idx;
    }
  }
}

void FEMesh::BuildFaceEdgeTable(std::vector<std::vector<int> >& FET,
                                const std::vector<std::pair<int, int> >& ET) {
  std::vector<int> first, count;
  pairRanges(ET, Nodes(), first, count);

  const int NF = Faces();
  // As in BuildElementEdgeTable, an entry of 0 may be an edge index or a default, so ET has to
  // belong to this mesh.
  FET.assign(NF, std::vector<int>(3, 0));
  // only faces with three corners are filled
  for (int i = 0; i < NF; ++i) {
    const FEFace& f = faceList[i];
    if (f.Edges() != 3) continue;
    for (int k = 0; k < 3; ++k) {
      int idx = findPair(ET, first, count, f.nodes[k], f.nodes[(k + 1) % 3]);
      if (idx >= 0) FET[i][k] = idx;
    }
  }
}

void FEMesh::BuildElementFaceTable(std::vector<std::vector<int> >& EFT, const std::vector<FEFace>& FT) {
  const int NN = Nodes();
  std::vector<std::vector<int> > lists;
  faceTableLists(FT, NN, lists);

  const int NE = Elements();
  EFT.assign(NE, std::vector<int>(4, -1));
  // only elements with four faces (kinds 2, 10, 12) are filled
  for (int i = 0; i < NE; ++i) {
    const FEElement& e = elementList[i];
    if (e.faceCount != 4 || !(e.kind == Tet4 || e.kind == Tet10 || e.kind == Tet15)) continue;
    for (int j = 0; j < 4; ++j) {
      FEFace f = e.GetFace(j);
      EFT[i][j] = -1;
      int n0 = f.nodes[0];
      if (f.kind == 0 || n0 < 0 || n0 >= NN) continue;
      // Only table faces that name the first node of the wanted face are compared. A face not
      // found there keeps -1, unlike the edge tables above, whose default is 0.
      for (int k : lists[n0]) {
        if (FT[k] == f) {
          EFT[i][j] = k;
          break;
        }
      }
    }
  }
}

void FEMesh::BuildFaceFaceTable(std::vector<int>& FFT, const std::vector<FEFace>& FT) {
  const int NN = Nodes();
  std::vector<std::vector<int> > lists;
  faceTableLists(FT, NN, lists);

  const int NF = Faces();
  // The result has one entry per mesh face; -1 marks a face that was not matched in the table.
  FFT.assign(NF, -1);
  for (int i = 0; i < NF; ++i) {
    const FEFace& f = faceList[i];
    int n0 = f.nodes[0];
    if (n0 < 0 || n0 >= NN) continue;
    for (int k : lists[n0]) {
      if (FT[k] == f) {
        FFT[i] = k;
        break;
      }
    }
  }
}

void FEMesh::BuildEdgeEdgeTable(std::vector<int>& EET, const std::vector<std::pair<int, int> >& ET) {
  const int NN = Nodes();
  std::vector<std::vector<int> > lists(NN);
  std::vector<int> counts(NN, 0);
  const int np = static_cast<int>(ET.size());
  for (int i = 0; i < np; ++i) {
    if (ET[i].first >= 0 && ET[i].first < NN) counts[ET[i].first]++;
    if (ET[i].second >= 0 && ET[i].second < NN) counts[ET[i].second]++;
  }
  for (int i = 0; i < NN; ++i) lists[i].reserve(counts[i]);
  // Each pair is filed under both of its nodes, so here the table may be in any order and its
  // pairs may have either node first. A lookup through one end of an edge is then enough.
  for (int i = 0; i < np; ++i) {
    if (ET[i].first >= 0 && ET[i].first < NN) lists[ET[i].first].push_back(i);
    if (ET[i].second >= 0 && ET[i].second < NN) lists[ET[i].second].push_back(i);
  }

  const int NE = Edges();
  EET.assign(NE, -1);
  for (int i = 0; i < NE; ++i) {
    const FEEdge& e = edgeList[i];
    int a = e.nodes[0];
    int b = e.nodes[1];
    if (a < 0 || a >= NN) continue;
    for (int k : lists[a]) {
      if ((ET[k].first == a && ET[k].second == b) || (ET[k].first == b && ET[k].second == a)) {
        EET[i] = k;
        break;
      }
    }
  }
}

//===========================================================================
// Element values and data fields
//===========================================================================
FEElementData& FEMesh::AddDataField(const char* name, double value) {
  FEElementData d;
  d.SetName(name);
  // The field is sized to the elements present at this moment.
  d.Create(this, value);
  dataFields.push_back(d);
  return dataFields.back();
}

void FEMesh::UpdateValueRange() {
  // an empty value list leaves the range as it was
  if (elementValues.empty()) return;
  // Starting from the first value instead of zero keeps zero out of the range: 3, 5, 4 gives 3 to
  // 5.
  valueMin = valueMax = elementValues[0];
  for (double v : elementValues) {
    if (v < valueMin) valueMin = v;
    if (v > valueMax) valueMax = v;
  }
}

void FEMesh::GetValueRange(double& vmin, double& vmax) const {
  // Returns the stored range; after a change of the values UpdateValueRange has to run first.
  vmin = valueMin;
  vmax = valueMax;
}

//===========================================================================
// Repair and editing
//===========================================================================
void FEMesh::TagAllElements(int tag) {
  for (FEElement& e : elementList) e.tag = tag;
}

void FEMesh::FixElementWinding() {
  if (!IsType(Tri3)) return;
  const int NE = Elements();
  for (FEElement& e : elementList) e.tag = 0;

  // decide every element from the windings before the call
  for (int i = 0; i < NE; ++i) {
    FEElement& A = elementList[i];
    bool consistent = false;
    for (int j = 0; j < 3; ++j) {
      int b = A.neighbours[j];
      if (b < 0 || b >= NE) continue;
      int a0 = A.nodes[j];
      int a1 = A.nodes[(j + 1) % 3];
      // Two triangles agree when they run along their shared edge in opposite directions: the edge
      // 1 -> 2 of (0, 1, 2) must appear as 2 -> 1, as it does in (2, 1, 3). Tagging first and
      // flipping afterwards keeps the outcome independent of the element order.
      if (hasDirectedEdge(elementList[b].nodes, a1, a0)) {
        consistent = true;
        break;
      }
    }
    if (!consistent) A.tag = 1;
  }
  InvertTaggedElements(1);
}

// Spreads one winding through each connected set of triangles, starting from its element of lowest
// index, whose winding is kept. Tag 1 means visited, so a triangle is flipped at most once. The
// element neighbours must be current beforehand. Faces and normals are not adjusted here;
// FEFixMesh rebuilds them after the call.
void FEMesh::FixElementWinding2() {
  if (!IsType(Tri3)) return;
  const int NE = Elements();
  for (FEElement& e : elementList) e.tag = 0;

  std::vector<int> stack;
  stack.reserve(NE);
  for (int s = 0; s < NE; ++s) {
    if (elementList[s].tag != 0) continue;
    elementList[s].tag = 1;
    stack.push_back(s);
    while (!stack.empty()) {
      FEElement& A = elementList[stack.back()];
      stack.pop_back();
      for (int j = 0; j < 3; ++j) {
        int b = A.neighbours[j];
        if (b < 0 || b >= NE) continue;
        FEElement& B = elementList[b];
        if (B.tag != 0) continue;
        int a0 = A.nodes[j];
        int a1 = A.nodes[(j + 1) % 3];
        if (hasDirectedEdge(B.nodes, a0, a1)) {
          // same direction: flip B and keep its neighbour list right
          std::swap(B.nodes[1], B.nodes[2]);
          // Swapping two nodes renumbers the edges: (4, 5, 6) becomes (4, 6, 5), whose edge 0 is
          // 4-6, formerly edge 2. Edge 1 keeps its place. The walk goes on from B through these
          // slots, so they must match its new edges.
          std::swap(B.neighbours[0], B.neighbours[2]);
          B.tag = 1;
          stack.push_back(b);
        } else if (hasDirectedEdge(B.nodes, a1, a0)) {
          B.tag = 1;
          stack.push_back(b);
        }
      }
    }
  }
}

void FEMesh::InvertTaggedElements(int tag) {
  const int NE = Elements();
  for (FEElement& e : elementList) {
    if (e.tag != tag) continue;
    int* n = e.nodes;
    switch (e.kind) {
      case Hex8:
        // The two opposite quads of the hexahedron trade places, which turns it inside out without
        // changing the set of nodes.
        for (int k = 0; k < 4; ++k) std::swap(n[k], n[k + 4]);
        break;
      case Tet4:
        std::swap(n[0], n[3]);
        break;
      case Wedge6:
        std::swap(n[0], n[2]);
        std::swap(n[3], n[5]);
        break;
      case Quad4:
      case Tri3:
        // Reverses the node order: a quad (0, 1, 2, 3) becomes (3, 2, 1, 0), while in a triangle
        // the first and last nodes trade places and the middle one stays.
        for (int k = 0; k < e.nodeCount / 2; ++k) std::swap(n[k], n[e.nodeCount - 1 - k]);
        break;
      default:
        break;
    }
  }

  // faces follow the new winding of their first element
  for (FEFace& f : faceList) {
    int ei = f.elements[0];
    if (ei < 0 || ei >= NE) continue;
    // Faces are matched after the elements have been reversed, so the face read from the element
    // already has the new order and can be copied over the old one.
    FEElement& e = elementList[ei];
    if (e.tag != tag) continue;
    FEFace g;
    bool found = false;
    if (e.IsSolid()) {
      for (int k = 0; k < e.faceCount; ++k) {
        g = e.GetFace(k);
        if (g == f) {
          found = true;
          break;
        }
      }
    } else if (isShellKind(e.kind)) {
      g = e.GetShellFace();
      found = (g == f);
    }
    if (found) {
      // Four slots are enough, because the kinds reversed above have faces of three or four nodes.
      for (int k = 0; k < 4; ++k) f.nodes[k] = g.nodes[k];
    }
  }

  // Reversing the nodes renumbers the local faces and edges, so the stored links no longer fit
  // their slots. Neighbours come first because that step clears the element's face links, and
  // normals come last because they use the face neighbours.
  UpdateElementNeighbors();
  UpdateFaces();
  UpdateNormals();
}

void FEMesh::InvertSelectedElements() {
  // Each tag is set to 0 or 1, so a leftover 1 from an earlier operation cannot invert an element
  // that is not selected.
  for (FEElement& e : elementList) e.tag = (e.IsSelected() ? 1 : 0);
  InvertTaggedElements(1);
}

void FEMesh::RemoveDuplicateElements() {
  for (FEElement& e : elementList) e.tag = 0;
  std::vector<std::vector<int> > NET;
  BuildNodeElementTable(NET);
  // Equal elements share nodes, so comparing within each node's list finds them without testing
  // every pair of the mesh. The same pair can turn up at several nodes, and the tag makes the
  // repeats harmless.
  for (const std::vector<int>& list : NET) {
    const int n = static_cast<int>(list.size());
    for (int j = 0; j < n; ++j) {
      FEElement& ej = elementList[list[j]];
      for (int k = j + 1; k < n; ++k) {
        // an element naming a node twice is listed twice: never compare it
        // with itself
        if (list[k] == list[j]) continue;
        // A tagged element is not used for comparison again, so the lowest index survives: of
        // equal elements 2, 5 and 9, element 2 tags the other two.
        if (ej.tag == 0 && ej.is_equal(elementList[list[k]])) elementList[list[k]].tag = 1;
      }
    }
  }
  DeleteTaggedElements(1);
}

void FEMesh::RemoveNonManifoldElements() {
  for (FEElement& e : elementList) {
    e.tag = 0;
    // An element is removed as soon as one of its edge slots has no neighbour, which includes
    // triangles along an open border. The choice rests on the links from before the call and is
    // made in a single pass, so triangles that this deletion leaves at a new border stay. The
    // limit of 6 is the length of the neighbour array.
    for (int j = 0; j < e.edgeCount && j < 6; ++j) {
      if (e.neighbours[j] == -1) {
        e.tag = 1;
        break;
      }
    }
  }
  DeleteTaggedElements(1);
}

// Moves the kept elements forward in their old order; keep needs one entry per element. Node
// numbers stay valid, but stored element indices, such as those in neighbours, do not follow the
// move.
void FEMesh::keepElements(const std::vector<bool>& keep) {
  const int NE = Elements();
  int n = 0;
  for (int i = 0; i < NE; ++i) {
    if (!keep[i]) continue;
    if (n != i) elementList[n] = elementList[i];
    ++n;
  }
  elementList.resize(n);
  // the values are not moved with their elements: the list is cut or padded
  elementValues.resize(n, 0.0);
}

void FEMesh::DeleteTaggedElements(int tag) {
  std::vector<bool> keep(Elements());
  for (int i = 0; i < Elements(); ++i) keep[i] = (elementList[i].tag != tag);
  keepElements(keep);
  // Runs after the compaction so that nodes used only by deleted elements count as unused.
  RemoveIsolatedNodes();
}

void FEMesh::DeleteSelectedElements() {
  std::vector<bool> keep(Elements());
  for (int i = 0; i < Elements(); ++i) keep[i] = !elementList[i].IsSelected();
  keepElements(keep);
  RemoveIsolatedNodes();
}

void FEMesh::RemoveIsolatedNodes() {
  const int NN = Nodes();
  for (FENode& n : nodeList) n.tag = -1;
  for (const FEElement& e : elementList) {
    for (int j = 0; j < e.nodeCount; ++j) {
      if (validNode(e.nodes[j])) nodeList[e.nodes[j]].tag = 1;
    }
  }
  // The tag of a used node becomes its new index. With five nodes of which 0, 2 and 3 are used,
  // the tags read 0, -1, 1, 2, -1.
  int m = 0;
  for (FENode& n : nodeList) {
    if (n.tag == 1) n.tag = m++;
  }

  auto renumber = [&](int n) { return (n >= 0 && n < NN ? nodeList[n].tag : -1); };
  for (FEElement& e : elementList) {
    for (int j = 0; j < e.nodeCount; ++j) e.nodes[j] = renumber(e.nodes[j]);
  }
  // Faces and edges may still name a node that no element uses any more; such a slot becomes -1,
  // which the other methods skip as invalid.
  for (FEFace& f : faceList) {
    const int n = faceSlots(f);
    for (int j = 0; j < n; ++j) f.nodes[j] = renumber(f.nodes[j]);
  }
  for (FEEdge& e : edgeList) {
    e.nodes[0] = renumber(e.nodes[0]);
    e.nodes[1] = renumber(e.nodes[1]);
    // A third node of -1 means that the edge has none, so it is left alone.
    if (e.nodes[2] != -1) e.nodes[2] = renumber(e.nodes[2]);
  }

  // The nodes move only after all references have been renumbered, because the lookup above finds
  // the new index at the old position.
  int k = 0;
  for (int i = 0; i < NN; ++i) {
    if (nodeList[i].tag >= 0) {
      if (k != i) nodeList[k] = nodeList[i];
      ++k;
    }
  }
  nodeList.resize(k);
}

void FEMesh::DeleteSelectedFaces() {
  const int NE = Elements();
  // Deletes the elements behind the selected faces, taking the first element of each. The element
  // selection held before the call is lost.
  for (FEElement& e : elementList) e.Unselect();
  for (const FEFace& f : faceList) {
    if (!f.IsSelected()) continue;
    int ei = f.elements[0];
    if (ei >= 0 && ei < NE) elementList[ei].Select();
  }
  DeleteSelectedElements();
}

void FEMesh::DeleteSelectedNodes() {
  // One selected node is enough to delete an element. The selected nodes themselves then go as
  // unused nodes, since no remaining element names them. The earlier element selection is
  // replaced.
  for (FEElement& e : elementList) {
    e.Unselect();
    for (int j = 0; j < e.nodeCount; ++j) {
      if (validNode(e.nodes[j]) && nodeList[e.nodes[j]].IsSelected()) {
        e.Select();
        break;
      }
    }
  }
  DeleteSelectedElements();
}

void FEMesh::DeleteTaggedFaces(int tag) {
  int n = 0;
  const int NF = Faces();
  for (int i = 0; i < NF; ++i) {
    // Kept faces move forward in their old order, so face indices stored in elements and in other
    // faces need UpdateElementNeighbors and UpdateFaces afterwards.
    if (faceList[i].tag == tag) continue;
    if (n != i) faceList[n] = faceList[i];
    ++n;
  }
  faceList.resize(n);
}

void FEMesh::DeleteTaggedEdges(int tag) {
  int n = 0;
  const int NE = Edges();
  for (int i = 0; i < NE; ++i) {
    if (edgeList[i].tag == tag) continue;
    if (n != i) edgeList[n] = edgeList[i];
    ++n;
  }
  edgeList.resize(n);

  // renumber the group ids in use; ids below 0 are left as they are
  int maxId = 0;
  for (const FEEdge& e : edgeList) maxId = std::max(maxId, e.groupId);
  // Closes the gaps in the ids while keeping their order: 0, 3 and 5 become 0, 1 and 2. Since
  // maxId starts at 0, the list has at least one slot even without edges.
  std::vector<int> newId(maxId + 1, -1);
  for (const FEEdge& e : edgeList) {
    if (e.groupId >= 0) newId[e.groupId] = 1;
  }
  int next = 0;
  for (int& id : newId) {
    if (id == 1) id = next++;
  }
  for (FEEdge& e : edgeList) {
    if (e.groupId >= 0) e.groupId = newId[e.groupId];
  }
}

void FEMesh::FindDuplicateFaces(std::vector<int>& out) {
  out.clear();
  const int NF = Faces();
  // Compares each pair, so the time grows with the square of the number of faces. The lowest index
  // of a set is not reported, and later ones may repeat: if faces 1, 4 and 6 are equal, the result
  // is 4, 6, 6.
  for (int i = 0; i < NF; ++i) {
    for (int j = i + 1; j < NF; ++j) {
      if (faceList[j] == faceList[i]) out.push_back(j);
    }
  }
}

void FEMesh::FindDuplicateEdges(std::vector<int>& out) {
  out.clear();
  const int NE = Edges();
  // Works like FindDuplicateFaces, including the repeated indices when more than two edges are
  // equal.
  for (int i = 0; i < NE; ++i) {
    for (int j = i + 1; j < NE; ++j) {
      if (edgeList[j] == edgeList[i]) out.push_back(j);
    }
  }
}

FEMesh* FEMesh::DetachSelectedMesh() {
  const int NE = Elements();
  int selected = 0;
  for (const FEElement& e : elementList) {
    if (e.IsSelected()) ++selected;
  }
  // Nothing selected gives null and leaves this mesh as it was. Otherwise the caller owns the
  // returned mesh.
  if (selected == 0) return nullptr;

  for (FENode& n : nodeList) n.tag = -1;
  // Nodes on the border between selected and other elements are tagged too, so they end up in both
  // meshes.
  for (const FEElement& e : elementList) {
    if (!e.IsSelected()) continue;
    for (int j = 0; j < e.nodeCount; ++j) {
      if (validNode(e.nodes[j])) nodeList[e.nodes[j]].tag = 1;
    }
  }
  int M = 0;
  for (const FENode& n : nodeList) {
    if (n.tag == 1) ++M;
  }

  FEMesh* pm = new FEMesh;
  pm->Create(M, selected, 0, 0);
  int k = 0;
  for (FENode& n : nodeList) {
    if (n.tag == 1) {
      // Just the position is copied; the rest of the new node keeps its defaults. The tag turns
      // into the node's index in the new mesh, which the element loop below reads.
      pm->nodeList[k].position = n.position;
      n.tag = k++;
    }
  }

  k = 0;
  for (const FEElement& e : elementList) {
    if (!e.IsSelected()) continue;
    FEElement& d = pm->elementList[k++];
    d.SetType(e.kind);
    for (int j = 0; j < 4; ++j) d.thickness[j] = e.thickness[j];
    for (int j = 0; j < d.nodeCount; ++j) d.nodes[j] = (validNode(e.nodes[j]) ? nodeList[e.nodes[j]].tag : -1);
  }

  // remove the selected elements from this mesh and renumber its nodes
  std::vector<bool> keep(NE);
  for (int i = 0; i < NE; ++i) keep[i] = !elementList[i].IsSelected();
  keepElements(keep);

  for (FENode& nd : nodeList) nd.tag = -1;
  for (const FEElement& e : elementList) {
    for (int j = 0; j < e.nodeCount; ++j) {
      if (validNode(e.nodes[j])) nodeList[e.nodes[j]].tag = 1;
    }
  }
  int m = 0;
  for (FENode& nd : nodeList) {
    if (nd.tag == 1) nd.tag = m++;
  }
  for (FEElement& e : elementList) {
    for (int j = 0; j < e.nodeCount; ++j) e.nodes[j] = (validNode(e.nodes[j]) ? nodeList[e.nodes[j]].tag : -1);
  }
  const int NN = Nodes();
  int kept = 0;
  for (int i = 0; i < NN; ++i) {
    if (nodeList[i].tag >= 0) {
      if (kept != i) nodeList[kept] = nodeList[i];
      ++kept;
    }
  }
  nodeList.resize(kept);

  return pm;
}

void FEMesh::DetachSelectedPart() {
  bool any = false;
  for (const FEElement& e : elementList) {
    if (e.IsSelected()) {
      any = true;
      break;
    }
  }
  if (!any) return;

  // The tags sort the nodes: -1 for no selected element, -2 for selected elements alone, 0 for the
  // border shared with an element that is not selected. Only border nodes need a copy.
  for (FENode& n : nodeList) n.tag = -1;
  for (const FEElement& e : elementList) {
    if (!e.IsSelected()) continue;
    for (int j = 0; j < e.nodeCount; ++j) {
      if (validNode(e.nodes[j])) nodeList[e.nodes[j]].tag = -2;
    }
  }
  for (const FEElement& e : elementList) {
    if (e.IsSelected()) continue;
    for (int j = 0; j < e.nodeCount; ++j) {
      if (validNode(e.nodes[j]) && nodeList[e.nodes[j]].tag == -2) nodeList[e.nodes[j]].tag = 0;
    }
  }
  const int NN = Nodes();
  int k = 0;
  for (const FENode& n : nodeList) {
    if (n.tag == 0) ++k;
  }
  // A selection that shares no node with the rest is already separate, so its part ids stay
  // unchanged too.
  if (k == 0) return;

  // Grows the node list alone and keeps the existing nodes. With 10 nodes and border nodes 3 and
  // 7, the copies become 10 and 11, and those numbers replace the tags of 3 and 7.
  Create(NN + k, 0, 0, 0);
  int next = NN;
  for (int i = 0; i < NN; ++i) {
    if (nodeList[i].tag == 0) {
      nodeList[next].position = nodeList[i].position;
      nodeList[i].tag = next++;
    }
  }

  int P = 0;
  for (const FEElement& e : elementList) P = std::max(P, e.groupId);
  for (FEElement& e : elementList) {
    if (!e.IsSelected()) continue;
    e.groupId = P + 1;
    for (int j = 0; j < e.nodeCount; ++j) {
      int n = e.nodes[j];
      // A tag of 0 or more now occurs only on border nodes and holds the index of the copy. The
      // other selected nodes are negative and keep their number.
      if (n >= 0 && n < NN && nodeList[n].tag >= 0) e.nodes[j] = nodeList[n].tag;
    }
  }

  // renumber the part ids in use; ids below 0 are left as they are
  std::vector<int> newId(P + 2, -1);
  for (const FEElement& e : elementList) {
    if (e.groupId >= 0) newId[e.groupId] = 1;
  }
  int id = 0;
  for (int& v : newId) {
    if (v == 1) v = id++;
  }
  for (FEElement& e : elementList) {
    if (e.groupId >= 0) e.groupId = newId[e.groupId];
  }
}

FEMesh* FEMesh::ExtractSelectedFaces() {
  int S = 0;
  for (const FEFace& f : faceList) {
    if (f.IsSelected()) ++S;
  }

  for (FENode& n : nodeList) n.tag = -1;
  for (const FEFace& f : faceList) {
    if (!f.IsSelected()) continue;
    const int n = faceSlots(f);
    for (int j = 0; j < n; ++j) {
      if (validNode(f.nodes[j])) nodeList[f.nodes[j]].tag = 1;
    }
  }
  int M = 0;
  for (FENode& n : nodeList) {
    if (n.tag == 1) n.tag = M++;
  }

  // The caller owns the result. With no face selected it is an empty mesh, not null as in
  // DetachSelectedMesh. This mesh keeps its contents apart from the node tags.
  FEMesh* pm = new FEMesh;
  pm->Create(M, S, 0, 0);
  int k = 0;
  for (const FENode& n : nodeList) {
    // Whole node records are copied in list order, the same order in which the tags were numbered,
    // so the tag of a node equals its position in the new list.
    if (n.tag >= 0) pm->nodeList[k++] = n;
  }

  k = 0;
  for (const FEFace& f : faceList) {
    if (!f.IsSelected()) continue;
    FEElement& e = pm->elementList[k++];
    if (f.kind == 4) e.SetType(Quad4);
    else if (f.kind == 3) e.SetType(Tri3);
    const int n = faceSlots(f);
    for (int j = 0; j < n; ++j) e.nodes[j] = (validNode(f.nodes[j]) ? nodeList[f.nodes[j]].tag : -1);
  }
  return pm;
}

void FEMesh::PartitionSelection() {
  int P = 0;
  for (FEFace& f : faceList) {
    if (f.IsSelected()) {
      f.tag = 1;
      f.groupId = -1;
    } else {
      f.tag = 0;
      // Only unselected faces count towards the maximum: with ids 0, 1 and 4 left, the selection
      // becomes 5. Since P starts at 0, the new id is at least 1.
      P = std::max(P, f.groupId);
    }
  }
  for (FEFace& f : faceList) {
    if (f.tag == 1) f.groupId = P + 1;
  }
  UpdateNormals();
}

//===========================================================================
// Projection and intersection
//===========================================================================
vec3d FEMesh::ProjectToEdge(vec3d e1, vec3d e2, vec3d p, double& t) {
  // Finds the foot of the perpendicular as a fraction of the segment and clamps it to the ends.
  // For a segment from x = 0 to x = 4 and a point at x = 5, t is 20 / 16 = 1.25, which is cut to 1
  // and gives the far end.
  vec3d e = e2 - e1;
  double l2 = e * e;
  // a zero-length segment projects to its first end
  t = (l2 != 0.0 ? ((p - e1) * e) / l2 : 0.0);
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  return e1 + e * t;
}

vec3d FEMesh::ProjectToFace(vec3d p, FEFace& face, double& r, double& s) {
  // quadratic faces are projected through their corners
  int n;
  switch (face.kind) {
    case 3: case 6: case 7: n = 3; break;
    case 4: case 8: case 9: n = 4; break;
    // Unknown kinds, like faces with an invalid corner below, return the point itself and leave r
    // and s untouched.
    default: return p;
  }

  vec3d y[4];
  for (int i = 0; i < n; ++i) {
    int ni = face.nodes[i];
    if (!validNode(ni)) return p;
    y[i] = nodeList[ni].position;
  }

  vec3d q;
  const int maxIter = 10;
  // Newton's method on the squared distance, starting from the r and s passed in, so the caller
  // must set both. A triangle's map is linear, so the first step lands on the minimum and the
  // second merely confirms it; a quad is bilinear and may need more.
  for (int iter = 0; iter < maxIter; ++iter) {
    double H[4], Hr[4], Hs[4], Hrs[4];
    if (n == 4) {
      H[0] = 0.25 * (1 - r) * (1 - s);
      H[1] = 0.25 * (1 + r) * (1 - s);
      H[2] = 0.25 * (1 + r) * (1 + s);
      H[3] = 0.25 * (1 - r) * (1 + s);
      Hr[0] = -0.25 * (1 - s);
      Hr[1] = 0.25 * (1 - s);
      Hr[2] = 0.25 * (1 + s);
      Hr[3] = -0.25 * (1 + s);
      Hs[0] = -0.25 * (1 - r);
      Hs[1] = -0.25 * (1 + r);
      Hs[2] = 0.25 * (1 + r);
      Hs[3] = 0.25 * (1 - r);
      Hrs[0] = 0.25;
      Hrs[1] = -0.25;
      Hrs[2] = 0.25;
      Hrs[3] = -0.25;
    } else {
      H[0] = 1 - r - s;
      H[1] = r;
      H[2] = s;
      Hr[0] = -1;
      Hr[1] = 1;
      Hr[2] = 0;
      Hs[0] = -1;
      Hs[1] = 0;
      Hs[2] = 1;
      Hrs[0] = Hrs[1] = Hrs[2] = 0;
    }

    vec3d x, xr, xs, xrs;
    for (int i = 0; i < n; ++i) {
      x += y[i] * H[i];
      xr += y[i] * Hr[i];
      xs += y[i] * Hs[i];
      xrs += y[i] * Hrs[i];
    }
    q = x;

    vec3d dx = x - p;
    double Fr = dx * xr;
    double Fs = dx * xs;
    double A = xr * xr;
    double B = xs * xs;
    // The mixed term dx * xrs is the only second derivative of the shape that can be nonzero,
    // since both maps are linear in r and in s taken alone. It vanishes for triangles.
    double K = xr * xs + dx * xrs;
    double D = A * B - K * K;
    double dr = (K * Fs - B * Fr) / D;
    double ds = (K * Fr - A * Fs) / D;
    r += dr;
    s += ds;
    // The point q belongs to the parameters before this last step, which at this exit differ by no
    // more than the tolerance.
    if (std::sqrt(dr * dr + ds * ds) <= 1e-7) break;
  }

  // outside the face: project onto one boundary edge (s takes the edge
  // parameter, r keeps its value)
  auto toEdge = [&](const vec3d& a, const vec3d& b) {
    double t;
    vec3d e = ProjectToEdge(a, b, p, t);
    s = t;
    return e;
  };

  if (n == 4) {
    // A quad covers -1 to 1 in both parameters. Outside it, r is tested before s, and the clamping
    // in ProjectToEdge then settles points beyond a corner.
    if (r >= -1 && r <= 1 && s >= -1 && s <= 1) return q;
    if (r < -1) return toEdge(y[0], y[3]);
    if (r > 1) return toEdge(y[1], y[2]);
    if (s < -1) return toEdge(y[0], y[1]);
    return toEdge(y[3], y[2]);
  }

  // A triangle covers r >= 0, s >= 0 and r + s <= 1; each broken condition names the edge to
  // project on.
  if (r < 0) return toEdge(y[0], y[2]);
  if (s < 0) return toEdge(y[0], y[1]);
  if (r + s > 1) return toEdge(y[1], y[2]);
  return q;
}

vec3d FEMesh::ProjectToSurface(vec3d p, vec3d n) {
  for (FENode& nd : nodeList) nd.tag = 0;
  for (const FEFace& f : faceList) {
    // Only nodes of faces that look against the direction n are candidates. The test reads stored
    // face normals, so UpdateNormals must have run.
    if (f.normal * n < 0) {
      const int k = faceSlots(f);
      for (int j = 0; j < k; ++j) {
        if (validNode(f.nodes[j])) nodeList[f.nodes[j]].tag = 1;
      }
    }
  }

  vec3d result = p;
  double best = 1e99;
  for (const FENode& nd : nodeList) {
    if (nd.tag != 1) continue;
    const vec3d& y = nd.position;
    // Measures the distance of the node from the line through p along n, which requires n to have
    // unit length. The line runs both ways, so nodes behind p compete as well. The result is the
    // position of a node, not a point inside a face, or p itself without candidates.
    double a = (y - p) * n;
    vec3d foot = p + n * a;
    double d = (y - foot).Length();
    if (d < best) {
      result = y;
      best = d;
    }
  }
  return result;
}

int FEMesh::FindFace(FEElement* element, FEFace& f, FEFace& g) {
  // Returns the local face number, 0 for a shell, or -1. Without a match, g is left holding the
  // last face that was compared.
  if (element == nullptr) return -1;
  if (element->IsSolid()) {
    for (int i = 0; i < element->faceCount; ++i) {
      g = element->GetFace(i);
      if (g == f) return i;
    }
  } else if (isShellKind(element->kind)) {
    g = element->GetShellFace();
    if (g == f) return 0;
  }
  return -1;
}

void FEMesh::FindNodesFromPart(int groupId, std::vector<int>& out) {
  for (FENode& n : nodeList) n.tag = 0;
  for (const FEElement& e : elementList) {
    if (e.groupId != groupId) continue;
    for (int j = 0; j < e.nodeCount; ++j) {
      if (validNode(e.nodes[j])) nodeList[e.nodes[j]].tag = 1;
    }
  }
  // Collecting through the tags lists a node once, however many elements share it, and in
  // ascending order.
  out.clear();
  const int NN = Nodes();
  for (int i = 0; i < NN; ++i) {
    if (nodeList[i].tag == 1) out.push_back(i);
  }
}

bool FEMesh::FindIntersection(FEFace& face, vec3d r, vec3d n, vec3d& q, double& g) {
  // Faces of other kinds and faces with an invalid node fail before q and g are written.
  if (face.kind != 3 && face.kind != 4) return false;
  vec3d y[4];
  for (int i = 0; i < face.kind; ++i) {
    if (!validNode(face.nodes[i])) return false;
    y[i] = nodeList[face.nodes[i]].position;
  }
  if (face.kind == 3) return IntersectTri(y, r, n, q, g);
  return IntersectQuad(y, r, n, q, g);
}

bool FEMesh::IntersectTri(vec3d* y, vec3d r, vec3d n, vec3d& q, double& g) {
  vec3d e1 = y[1] - y[0];
  vec3d e2 = y[2] - y[0];
  vec3d N = e1 ^ e2;
  N.Normalize();

  double d = n * N;
  // Zero means that the line runs parallel to the plane or that the triangle has no area and thus
  // no normal.
  if (d == 0.0) return false;

  // written also when the point lies outside the triangle
  g = ((y[0] - r) * N) / d;
  q = r + n * g;

  // Solves q - y[0] = u e1 + v e2 by taking products with e1 and e2, a system of two equations in
  // u and v. A negative g is accepted, so hits behind r count as well.
  double a11 = e1 * e1, a12 = e1 * e2, a22 = e2 * e2;
  double D = a11 * a22 - a12 * a12;
  vec3d w = q - y[0];
  double u = (a22 * (w * e1) - a12 * (w * e2)) / D;
  double v = (a11 * (w * e2) - a12 * (w * e1)) / D;

  const double tol = 0.01;
  // Points up to one hundredth outside in u, v or their sum still count, so rounding does not lose
  // a line through an edge shared by two triangles.
  return (u >= -tol) && (v >= -tol) && (u + v <= 1.0 + tol);
}

bool FEMesh::IntersectQuad(vec3d* y, vec3d r, vec3d n, vec3d& q, double& g) {
  // The quad is cut along the diagonal from corner 1 to corner 3. A hit in either half is
  // required, and its g is the starting value for the iteration on the true bilinear surface.
  vec3d t1[3] = {y[0], y[1], y[3]};
  vec3d t2[3] = {y[2], y[3], y[1]};
  if (!IntersectTri(t1, r, n, q, g) && !IntersectTri(t2, r, n, q, g)) return false;

  double u = 0.0, v = 0.0;
  const int maxIter = 5;
  for (int iter = 0; iter < maxIter; ++iter) {
    // bilinear map with corners at (u, v) = (-1,-1), (-1,1), (1,1), (1,-1)
    double H[4] = {0.25 * (1 - u) * (1 - v), 0.25 * (1 - u) * (1 + v), 0.25 * (1 + u) * (1 + v),
                   0.25 * (1 + u) * (1 - v)};
    double Hu[4] = {-0.25 * (1 - v), -0.25 * (1 + v), 0.25 * (1 + v), 0.25 * (1 - v)};
    double Hv[4] = {-0.25 * (1 - u), 0.25 * (1 - u), 0.25 * (1 + u), -0.25 * (1 + u)};
    vec3d x, xu, xv;
    for (int i = 0; i < 4; ++i) {
      x += y[i] * H[i];
      xu += y[i] * Hu[i];
      xv += y[i] * Hv[i];
    }
    q = x;
    // The gap between the point on the line and the point on the surface; Newton's method drives
    // it to zero in u, v and g together.
    vec3d R = r + n * g - x;

    // The columns are the derivatives of the gap by v, u and g in that order, which is why d.x
    // corrects v and d.y corrects u.
    mat3d M(-xv.x, -xu.x, n.x,
            -xv.y, -xu.y, n.y,
            -xv.z, -xu.z, n.z);
    M.Invert();
    vec3d d = M * R;
    v -= d.x;
    u -= d.y;
    g -= d.z;
    if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) <= 1e-7) break;
  }

  const double tol = 1.01;
  // The parameters run from -1 to 1, with a margin of 0.01 on each side. Their roles differ from r
  // and s in ProjectToFace: corner 1 lies at v = 1 here and at r = 1 there.
  return (u >= -tol) && (u <= tol) && (v >= -tol) && (v <= tol);
}
