#include "Mesh/Repair/FENodeNodeList.h"

#include "Mesh/Repair/FEMesh.h"
#include "Mesh/Repair/FENodeElementList.h"

FENodeNodeList::FENodeNodeList(FEMesh* m) : mesh(m) {}

FENodeNodeList::~FENodeNodeList() = default;

void FENodeNodeList::Build() {
  counts.clear();
  offsets.clear();
  nodes.clear();
  if (mesh == nullptr) return;

  FENodeElementList NEL(mesh);
  NEL.Build();

  const int N = mesh->Nodes();
  std::vector<int> marker(N, -1);

  // calls visit(m) once for every distinct neighbour m of node i, in the order
  // of the node's elements and their nodes
  auto forEachNeighbour = [&](int i, auto&& visit) {
    for (int k = 0; k < NEL.counts[i]; ++k) {
      const FEElement* e = NEL.elements[NEL.offsets[i] + k];
      for (int j = 0; j < e->nodeCount; ++j) {
        int m = e->nodes[j];
        if (m < 0 || m >= N) continue;
        if (m != i && marker[m] != i) {
          marker[m] = i;
          visit(m);
        }
      }
    }
  };

  // first pass: count the distinct neighbours of every node
  counts.assign(N, 0);
  for (int i = 0; i < N; ++i) {
    forEachNeighbour(i, [&](int) { ++counts[i]; });
  }

  offsets.assign(N, 0);
  int total = (N > 0 ? counts[0] : 0);
  for (int i = 1; i < N; ++i) {
    offsets[i] = offsets[i - 1] + counts[i - 1];
    total += counts[i];
  }
  nodes.assign(total, -1);

  // second pass: the same traversal, writing the neighbours
  marker.assign(N, -1);
  for (int i = 0; i < N; ++i) {
    int c = 0;
    forEachNeighbour(i, [&](int m) { nodes[offsets[i] + c++] = m; });
  }
}
