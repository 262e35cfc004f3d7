/*
 * Derives faces, surface partitions, edges, edge chains and chain-end node numbers from a mesh's
 * elements, in that order. Each stage reads what the previous one left in the mesh: partition
 * numbers decide where edges lie, and edge neighbours decide the chains and the nodes that end
 * them. In the flood fills a group id of -1 means not visited and -2 means waiting on the stack.
 */
#include "Mesh/Repair/FEAutoMesher.h"

#include <vector>

#include "Mesh/Repair/FEMesh.h"

FEAutoMesher::FEAutoMesher() : mesh(nullptr), smoothingAngle(60.0) {}

void FEAutoMesher::BuildMesh(FEMesh* m) {
  if (m == nullptr) return;
  mesh = m;
  // BuildFaces tells outer sides from shared ones by the element neighbours, so they must be
  // current first.
  m->UpdateElementNeighbors();
  BuildFaces(*m);
  AutoPartitionSurface(*m);
  BuildEdges(*m);
  AutoPartitionEdges(*m);
  AutoPartitionNodes(*m);
  m->UpdateNodes();
  m->UpdateNormals();
  mesh = nullptr;
}

void FEAutoMesher::BuildFaces(FEMesh& m) {
  const int NE = m.Elements();
  for (int i = 0; i < NE; ++i) m.ElementRef(i).tag = i;

  // a neighbour index outside the element list counts as no neighbour
  auto neighbour = [&](const FEElement& e, int j) -> FEElement* { return m.ElementPtr(e.neighbours[j]); };

  // The face list is sized once between two passes, so this test and the skip in the second loop
  // must stay exact opposites. A side shared by parts 0 and 1 gives one face, made from the part 0
  // element; a side inside one part gives none.
  int count = 0;
  for (int i = 0; i < NE; ++i) {
    FEElement& e = m.ElementRef(i);
    for (int j = 0; j < e.faceCount; ++j) {
      e.faces[j] = -1;
      FEElement* pn = neighbour(e, j);
      if (pn == nullptr || e.groupId < pn->groupId) ++count;
    }
    if (e.edgeCount > 0) ++count;
  }

  // An element-free mesh must not keep stale faces whose nodes may be gone.
  if (count == 0) m.faceList.clear();
  m.Create(0, 0, count, 0);

  int n = 0;
  for (int i = 0; i < NE; ++i) {
    FEElement& e = m.ElementRef(i);
    for (int j = 0; j < e.faceCount; ++j) {
      FEElement* pn = neighbour(e, j);
      if (pn != nullptr && e.groupId >= pn->groupId) continue;
      FEFace& f = m.Face(n++);
      f = e.GetFace(j);
      f.elements[0] = i;
      // The tag set at the top turns the neighbour pointer back into an index. A -1 here marks an
      // outer face, which BuildEdges relies on.
      f.elements[1] = (pn != nullptr ? pn->tag : -1);
    }
    if (e.edgeCount > 0) {
      FEFace& f = m.Face(n++);
      f.kind = e.nodeCount;
      f.nodes[0] = e.nodes[0];
      f.nodes[1] = e.nodes[1];
      f.nodes[2] = e.nodes[2];
      // An element with three nodes repeats its last one: 7, 8, 9 is stored as 7, 8, 9, 9.
      f.nodes[3] = (e.nodeCount >= 4 ? e.nodes[3] : e.nodes[2]);
      f.elements[0] = i;
      f.elements[1] = -1;
    }
  }

  m.UpdateFaces();
  m.AutoSmooth(smoothingAngle);
  m.UpdateNormals();
}

void FEAutoMesher::AutoPartitionSurface(FEMesh& m) {
  const int NF = m.Faces();
  for (int i = 0; i < NF; ++i) m.Face(i).groupId = -1;

  auto elementGroup = [&](int ei) {
    FEElement* pe = m.ElementPtr(ei);
    return (pe != nullptr ? pe->groupId : -1);
  };

  std::vector<int> stack;
  stack.reserve(NF);
  int group = 0;
  for (int i = 0; i < NF; ++i) {
    if (m.Face(i).groupId != -1) continue;
    stack.push_back(i);
    while (!stack.empty()) {
      FEFace& f = m.Face(stack.back());
      stack.pop_back();
      f.groupId = group;
      int gA = elementGroup(f.elements[0]);
      int gB = elementGroup(f.elements[1]);
      const int c = f.Edges();
      for (int k = 0; k < c; ++k) {
        int gi = f.neighbours[k];
        if (gi < 0 || gi >= NF) continue;
        FEFace& g = m.Face(gi);
        // A partition stops at a change of smoothing group or of the element parts on either side,
        // compared slot by slot.
        if (g.groupId == -1 && g.smoothingGroup == f.smoothingGroup &&
            elementGroup(g.elements[0]) == gA && elementGroup(g.elements[1]) == gB) {
          // Marking on push keeps a face from being stacked twice, so the stack never outgrows NF.
          g.groupId = -2;
          stack.push_back(gi);
        }
      }
    }
    ++group;
  }
}

void FEAutoMesher::BuildEdges(FEMesh& m) {
  const int NF = m.Faces();
  auto isEdge = [&](const FEFace& f, int k) {
    int nb = f.neighbours[k];
    if (nb < 0 || nb >= NF) return true;
    // Between partitions 2 and 5 only the face in 2 reports the shared edge, so it is stored once.
    return f.groupId < m.Face(nb).groupId;
  };

  int count = 0;
  for (int i = 0; i < NF; ++i) {
    FEFace& f = m.Face(i);
    if (f.elements[1] != -1) continue;
    f.tag = 1;
    const int c = f.Edges();
    for (int k = 0; k < c; ++k) {
      if (isEdge(f, k)) ++count;
    }
  }

  m.edgeList.clear();
  m.Create(0, 0, 0, count);

  int n = 0;
  for (int i = 0; i < NF; ++i) {
    const FEFace& f = m.Face(i);
    if (f.elements[1] != -1) continue;
    const int c = f.Edges();
    for (int k = 0; k < c; ++k) {
      if (!isEdge(f, k)) continue;
      FEEdge& e = m.Edge(n++);
      e.nodes[0] = f.nodes[k];
      e.nodes[1] = f.nodes[(k + 1) % c];
      e.groupId = -1;
    }
  }

  m.UpdateEdges();
}

void FEAutoMesher::AutoPartitionEdges(FEMesh& m) {
  m.UpdateEdges();
  const int NE = m.Edges();
  for (int i = 0; i < NE; ++i) m.Edge(i).groupId = -1;

  std::vector<int> stack;
  stack.reserve(NE);
  int group = 0;
  for (int i = 0; i < NE; ++i) {
    if (m.Edge(i).groupId != -1) continue;
    stack.push_back(i);
    while (!stack.empty()) {
      FEEdge& e = m.Edge(stack.back());
      stack.pop_back();
      e.groupId = group;
      for (int j = 0; j < 2; ++j) {
        int nb = e.neighbours[j];
        if (nb < 0 || nb >= NE) continue;
        FEEdge& g = m.Edge(nb);
        // No angle or partition is compared: a chain runs on as long as there are valid
        // neighbours.
        if (g.groupId == -1) {
          g.groupId = -2;
          stack.push_back(nb);
        }
      }
    }
    ++group;
  }
}

void FEAutoMesher::AutoPartitionNodes(FEMesh& m) {
  const int NN = m.Nodes();
  const int NE = m.Edges();
  for (int i = 0; i < NN; ++i) m.Node(i).groupId = -1;

  // number the nodes where an edge chain ends
  int counter = 0;
  for (int i = 0; i < NE; ++i) {
    const FEEdge& e = m.Edge(i);
    for (int j = 0; j < 2; ++j) {
      int nb = e.neighbours[j];
      // A closed loop of edges has no end, so its nodes keep -1.
      bool chainEnd = (nb == -1) || (nb >= 0 && nb < NE && m.Edge(nb).groupId != e.groupId);
      int n = e.nodes[j];
      if (chainEnd && n >= 0 && n < NN && m.Node(n).groupId == -1) m.Node(n).groupId = counter++;
    }
  }
}

void FEAutoMesher::Repartition(FEMesh& m) {
  // Element neighbours are not refreshed here, unlike in BuildMesh, so they must already be valid.
  BuildFaces(m);
  AutoPartitionSurface(m);
  BuildEdges(m);
  AutoPartitionEdges(m);
  AutoPartitionNodes(m);
  m.UpdateNodes();
}
