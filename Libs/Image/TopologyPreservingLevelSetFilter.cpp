#include "Image/TopologyPreservingLevelSetFilter.h"

#include <cstdlib>

namespace zorvane {

namespace {

struct NeighbourhoodTables {
  // neighbours within the 3x3x3 block, excluding the centre
  std::vector<int> faceAdjacent[27];     // 6-adjacent, both in the 18-neighbourhood
  std::vector<int> anyAdjacent[27];      // 26-adjacent
  bool inN18[27];
  bool isFace[27];

  NeighbourhoodTables() {
    auto coords = [](int i, int c[3]) {
      c[0] = i % 3 - 1;
      c[1] = (i / 3) % 3 - 1;
      c[2] = i / 9 - 1;
    };
    for (int i = 0; i < 27; i++) {
      int c[3];
      coords(i, c);
      const int l1 = std::abs(c[0]) + std::abs(c[1]) + std::abs(c[2]);
      inN18[i] = l1 == 1 || l1 == 2;
      isFace[i] = l1 == 1;
    }
    for (int i = 0; i < 27; i++) {
      if (i == 13) continue;
      for (int j = 0; j < 27; j++) {
        if (j == 13 || j == i) continue;
        int a[3], b[3];
        coords(i, a);
        coords(j, b);
        const int dx = std::abs(a[0] - b[0]), dy = std::abs(a[1] - b[1]), dz = std::abs(a[2] - b[2]);
        if (dx > 1 || dy > 1 || dz > 1) continue;
        anyAdjacent[i].push_back(j);
        if (dx + dy + dz == 1 && inN18[i] && inN18[j]) {
          faceAdjacent[i].push_back(j);
        }
      }
    }
  }
};

const NeighbourhoodTables& tables() {
  static const NeighbourhoodTables t;
  return t;
}

}  // namespace

bool isSimplePoint(const std::array<bool, 27>& block) {
  const NeighbourhoodTables& t = tables();

  // Object: the 6-components of the object within the 18-neighbourhood that touch a
  // face neighbour of the voxel; exactly one is wanted.
  {
    bool seen[27] = {};
    int components = 0;
    int stack[27];
    for (int start = 0; start < 27; start++) {
      if (!t.isFace[start] || !block[start] || seen[start]) continue;
      if (++components > 1) return false;
      int top = 0;
      stack[top++] = start;
      seen[start] = true;
      while (top > 0) {
        const int v = stack[--top];
        for (int n : t.faceAdjacent[v]) {
          if (block[n] && !seen[n]) {
            seen[n] = true;
            stack[top++] = n;
          }
        }
      }
    }
    if (components != 1) return false;
  }

  // Background: the 26-components of the background within the 26-neighbourhood;
  // exactly one is wanted.
  {
    bool seen[27] = {};
    int components = 0;
    int stack[27];
    for (int start = 0; start < 27; start++) {
      if (start == 13 || block[start] || seen[start]) continue;
      if (++components > 1) return false;
      int top = 0;
      stack[top++] = start;
      seen[start] = true;
      while (top > 0) {
        const int v = stack[--top];
        for (int n : t.anyAdjacent[v]) {
          if (!block[n] && !seen[n]) {
            seen[n] = true;
            stack[top++] = n;
          }
        }
      }
    }
    return components == 1;
  }
}

}  // namespace zorvane
