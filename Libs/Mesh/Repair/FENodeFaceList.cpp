/*
 * Builds the table of faces around each node and can order each node's faces into a fan. Build
 * counts, sums offsets and fills, so Sort needs a prior Build; BuildSorted runs both. Sort steps
 * from face to face through their neighbour indices and rewrites the entry in place. It uses the
 * faces' tag fields as scratch, so earlier tag values are lost.
 */
#include "Mesh/Repair/FENodeFaceList.h"

#include <algorithm>

#include "Mesh/Repair/FEMesh.h"

FENodeFaceList::FENodeFaceList(FEMesh* m) : mesh(m) {}

FENodeFaceList::~FENodeFaceList() = default;

void FENodeFaceList::Build() {
  nodes.clear();
  counts.clear();
  faces.clear();
  offsets.clear();
  if (mesh == nullptr) return;

  const int N = mesh->Nodes();
  const int F = mesh->Faces();
  std::vector<int> C(N, 0);
  int total = 0;
  for (int i = 0; i < F; ++i) {
    const FEFace& f = mesh->Face(i);
    // The kind serves as the node count here, held to 0..9 so that the loop stays within nine node
    // slots.
    const int k = std::max(0, std::min(f.kind, 9));
    for (int j = 0; j < k; ++j) {
      int n = f.nodes[j];
      if (n >= 0 && n < N) {
        C[n]++;
        ++total;
      }
    }
  }

  nodes.resize(N);
  counts.assign(N, 0);
  offsets.assign(N, 0);
  for (int n = 0; n < N; ++n) {
    nodes[n] = n;
    if (n > 0) offsets[n] = offsets[n - 1] + C[n - 1];
  }

  faces.assign(total, nullptr);
  for (int i = 0; i < F; ++i) {
    FEFace& f = mesh->Face(i);
    const int k = std::max(0, std::min(f.kind, 9));
    for (int j = 0; j < k; ++j) {
      int n = f.nodes[j];
      if (n >= 0 && n < N) {
        faces[offsets[n] + counts[n]] = &f;
        counts[n]++;
      }
    }
  }
}

void FENodeFaceList::Sort(int i) {
  if (mesh == nullptr || i < 0 || i >= static_cast<int>(counts.size())) return;
  const int nf = counts[i];
  if (nf == 0) return;
  FEFace** entry = &faces[offsets[i]];
  const int F = mesh->Faces();

  // Tags of faces outside this entry are not cleared and may hold anything, hence the separate
  // inEntry test during the walk.
  for (int k = 0; k < nf; ++k) entry[k]->tag = 0;

  auto inEntry = [&](const FEFace* f) {
    for (int k = 0; k < nf; ++k) {
      if (entry[k] == f) return true;
    }
    return false;
  };

  std::vector<FEFace*> visit;
  visit.reserve(nf);
  FEFace* q = entry[0];
  q->tag = 1;
  visit.push_back(q);
  while (static_cast<int>(visit.size()) < nf) {
    // the corner edge of q that ends at node i
    int edge = (q->nodes[0] == i ? 2 : (q->nodes[1] == i ? 0 : 1));
    // For a triangle (7, 4, 9) and i = 4, nodes[1] matches, so edge 0 is crossed.
    int g = q->neighbours[edge];
    if (g < 0 || g >= F) break;
    FEFace* next = &mesh->Face(g);
    // only faces of this node's entry are walked to
    if (next->tag != 0 || !inEntry(next)) break;
    q = next;
    q->tag = 1;
    visit.push_back(q);
  }

  // An open or broken fan ends early: the unvisited faces follow in their
  // previous order, so every face of the entry is listed exactly once.
  std::vector<FEFace*> sorted(visit);
  // Tracks slots, not faces: a face naming the node twice fills two slots, and the second must
  // survive for sorted to hold nf entries.
  std::vector<bool> used(nf, false);
  for (FEFace* v : visit) {
    for (int k = 0; k < nf; ++k) {
      if (!used[k] && entry[k] == v) {
        used[k] = true;
        break;
      }
    }
  }
  for (int k = 0; k < nf; ++k) {
    if (!used[k]) sorted.push_back(entry[k]);
  }
  for (int k = 0; k < nf; ++k) entry[k] = sorted[k];
}

void FENodeFaceList::BuildSorted() {
  Build();
  const int N = static_cast<int>(counts.size());
  for (int i = 0; i < N; ++i) Sort(i);
}

bool FENodeFaceList::HasFace(int i, FEFace* f) {
  if (i < 0 || i >= static_cast<int>(counts.size())) return false;
  for (int k = 0; k < counts[i]; ++k) {
    if (faces[offsets[i] + k] == f) return true;
  }
  return false;
}
