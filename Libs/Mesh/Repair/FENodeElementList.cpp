/*
 * Builds the node-to-element table like a counting sort: one pass over the elements counts the
 * uses of each node, a running sum turns the counts into offsets, and a second pass fills in the
 * element pointers.
 */
#include "Mesh/Repair/FENodeElementList.h"

#include "Mesh/Repair/FEMesh.h"

FENodeElementList::FENodeElementList(FEMesh* m) : mesh(m) {}

FENodeElementList::~FENodeElementList() = default;

void FENodeElementList::Build() {
  counts.clear();
  offsets.clear();
  elements.clear();
  if (mesh == nullptr) return;

  const int N = mesh->Nodes();
  const int E = mesh->Elements();
  counts.assign(N, 0);
  int total = 0;
  for (int i = 0; i < E; ++i) {
    const FEElement& e = mesh->ElementRef(i);
    for (int j = 0; j < e.nodeCount; ++j) {
      int n = e.nodes[j];
      if (n >= 0 && n < N) {
        counts[n]++;
        ++total;
      }
    }
  }

  offsets.assign(N, 0);
  for (int i = 1; i < N; ++i) offsets[i] = offsets[i - 1] + counts[i - 1];

  // Restarts as a fill cursor; the second pass, using the same range test, restores each total.
  counts.assign(N, 0);
  elements.assign(total, nullptr);
  for (int i = 0; i < E; ++i) {
    FEElement& e = mesh->ElementRef(i);
    for (int j = 0; j < e.nodeCount; ++j) {
      int n = e.nodes[j];
      if (n >= 0 && n < N) {
        elements[offsets[n] + counts[n]] = &e;
        counts[n]++;
      }
    }
  }
}
