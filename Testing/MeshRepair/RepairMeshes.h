#pragma once

// Tiny FEMesh fixtures built in code for the repair toolkit tests.

#include <array>
#include <vector>

#include "Mesh/Repair/FEMesh.h"

namespace repairtest {

inline FEMesh makeMesh(const std::vector<vec3d>& points, int kind, const std::vector<std::vector<int> >& cells) {
  FEMesh m;
  m.Create(static_cast<int>(points.size()), static_cast<int>(cells.size()), 0, 0);
  for (size_t i = 0; i < points.size(); ++i) m.Node(static_cast<int>(i)).position = points[i];
  for (size_t i = 0; i < cells.size(); ++i) {
    FEElement& e = m.ElementRef(static_cast<int>(i));
    e.SetType(kind);
    for (size_t j = 0; j < cells[i].size(); ++j) e.nodes[j] = cells[i][j];
  }
  return m;
}

inline FEMesh makeTriMesh(const std::vector<vec3d>& points, const std::vector<std::vector<int> >& tris) {
  return makeMesh(points, Tri3, tris);
}

// One triangle (0,0,0), (1,0,0), (0,1,0).
inline FEMesh triangle() { return makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}); }

// Flat unit square of the triangles (0,1,2) and (0,2,3), wound towards +z.
inline FEMesh flatSquare() {
  return makeTriMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
}

// Outward-wound surface of the tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1).
inline FEMesh tetSurface() {
  return makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

// Outward-wound octahedron: nodes +x, -x, +y, -y, +z, -z; one face per octant.
inline FEMesh octahedron() {
  std::vector<vec3d> p = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<std::vector<int> > tris;
  for (int sz = 0; sz < 2; ++sz) {
    for (int sy = 0; sy < 2; ++sy) {
      for (int sx = 0; sx < 2; ++sx) {
        int a = sx, b = 2 + sy, c = 4 + sz;
        vec3d n = (p[b] - p[a]) ^ (p[c] - p[a]);
        vec3d centre = (p[a] + p[b] + p[c]) / 3.0;
        if (n * centre < 0) std::swap(b, c);
        tris.push_back({a, b, c});
      }
    }
  }
  return makeTriMesh(p, tris);
}

// Closed unit cube of twelve outward-wound triangles; faces 2k and 2k+1 lie
// on side k (-z, +z, -y, +y, -x, +x).
inline FEMesh cube() {
  std::vector<vec3d> p;
  for (int i = 0; i < 8; ++i) p.push_back(vec3d(i & 1, (i >> 1) & 1, (i >> 2) & 1));
  const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::vector<int> > tris;
  for (const auto& s : sides) {
    tris.push_back({s[0], s[1], s[2]});
    tris.push_back({s[0], s[2], s[3]});
  }
  return makeTriMesh(p, tris);
}

// The eight corners of the unit cube in the Hex8 order (bottom 0-3, top 4-7).
inline std::vector<vec3d> hexCorners() {
  return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
}

// A Hex8 (nodes 0-7) and a Wedge6 (1, 2, 8, 5, 6, 9) sharing the hex's face
// x = 1 (hex face 1, wedge face 0).
inline FEMesh hexAndWedge() {
  std::vector<vec3d> p = hexCorners();
  p.push_back(vec3d(2, 0.5, 0));
  p.push_back(vec3d(2, 0.5, 1));
  FEMesh m;
  m.Create(static_cast<int>(p.size()), 2, 0, 0);
  for (size_t i = 0; i < p.size(); ++i) m.Node(static_cast<int>(i)).position = p[i];
  FEElement& h = m.ElementRef(0);
  h.SetType(Hex8);
  for (int j = 0; j < 8; ++j) h.nodes[j] = j;
  FEElement& w = m.ElementRef(1);
  w.SetType(Wedge6);
  const int wn[6] = {1, 2, 8, 5, 6, 9};
  for (int j = 0; j < 6; ++j) w.nodes[j] = wn[j];
  return m;
}

// Two Tet4 elements sharing the face (1, 2, 3).
inline FEMesh twoTets(int groupA, int groupB) {
  FEMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, Tet4, {{0, 1, 2, 3}, {1, 3, 2, 4}});
  m.ElementRef(0).groupId = groupA;
  m.ElementRef(1).groupId = groupB;
  return m;
}

inline std::vector<int> elementNodes(const FEElement& e) {
  return std::vector<int>(e.nodes, e.nodes + e.nodeCount);
}

}  // namespace repairtest

namespace repairtest {

// Gives an all-shell mesh one face per element (its shell face, in element
// order), then current element neighbours and face relations.
inline void buildShellFaces(FEMesh& m) {
  m.UpdateElementNeighbors();
  m.faceList.clear();
  m.Create(0, 0, m.Elements(), 0);
  for (int i = 0; i < m.Elements(); ++i) {
    FEFace& f = m.Face(i);
    f = m.ElementRef(i).GetShellFace();
    f.elements[0] = i;
  }
  m.UpdateFaces();
}

// true when every interior edge of a triangle mesh is used once in each direction
inline bool consistentlyWound(FEMesh& m) {
  for (int i = 0; i < m.Elements(); ++i) {
    const FEElement& a = m.ElementRef(i);
    for (int j = 0; j < 3; ++j) {
      int n0 = a.nodes[j], n1 = a.nodes[(j + 1) % 3];
      for (int k = 0; k < m.Elements(); ++k) {
        if (k == i) continue;
        const FEElement& b = m.ElementRef(k);
        for (int l = 0; l < 3; ++l) {
          if (b.nodes[l] == n0 && b.nodes[(l + 1) % 3] == n1) return false;
        }
      }
    }
  }
  return true;
}

}  // namespace repairtest
