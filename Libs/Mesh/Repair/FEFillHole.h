#pragma once

#include <unordered_map>
#include <vector>

#include "Mesh/Repair/math3d.h"

class FEMesh;

// Closes holes of a triangle surface. A hole is a closed ring of nodes joined
// by the mesh's edge list; it is triangulated without new nodes by splitting
// the ring along chords whose plane separates the two halves cleanly.
class FEFillHole {
 public:
  // A closed ring of mesh nodes with their positions and normals.
  class EdgeRing {
   public:
    EdgeRing() = default;
    EdgeRing(const EdgeRing&) = default;
    EdgeRing& operator=(const EdgeRing&) = default;

    void add(int node, const vec3d& position, const vec3d& normal);
    void clear();
    int size() const { return static_cast<int>(nodes.size()); }

    // ring of the vertices i0, i0+1, ..., i1 (modulo the size, both ends
    // included), with this ring's winding
    void GetRightEar(int i0, int i1, EdgeRing& ring) const;
    // GetRightEar(i1, i0, ring)
    void GetLeftEar(int i0, int i1, EdgeRing& ring) const;

    std::vector<vec3d> positions;
    std::vector<int> nodes;
    int winding = 1;  // 1 or -1: ring order against / along the neighbouring elements; 0 undetermined
    std::vector<vec3d> normals;
  };

  // A triangle made by the filler.
  struct FACE {
    vec3d positions[3];
    int nodes[3] = {-1, -1, -1};
  };

 public:
  // Read only by Apply; callers of Apply set both.
  bool useDivideRing = false;
  bool useAdvancingFront = false;

  // Fills every closed ring of the edge list in place and rebuilds the mesh.
  void FillAllHoles(FEMesh* mesh);

  // New mesh (owned by the caller) with the ring at the first selected node
  // filled, or null; the input is not changed.
  FEMesh* Apply(FEMesh* mesh);

  // Walks the edge list from node `start`; true when the walk returns to it.
  bool FindEdgeRing(FEMesh& mesh, int start, EdgeRing& ring);

  // Recursive division: exhaustive below 11 vertices, greedy from 11 on.
  bool DivideRing(EdgeRing& ring, std::vector<FACE>& out);
  // Division that takes the first valid split with a full triangulation.
  bool DivideRing1(EdgeRing& ring, std::vector<FACE>& out);

  // One advancing-front step; new triangles and positions are appended.
  bool AFM(FEMesh& mesh, EdgeRing& ring, std::vector<FACE>& tris, std::vector<vec3d>& points);

  vec3d RingNormal(const EdgeRing& ring);
  int GetPlaneOrientation(const EdgeRing& ring, const vec3d& p, const vec3d& m);
  bool IsValidSplit(const EdgeRing& a, const EdgeRing& b, const vec3d& p, const vec3d& m);

  double tri_quality(const vec3d& r0, const vec3d& r1, const vec3d& r2);
  double min_tri_quality(const std::vector<FACE>& tris);
  double min_tri_area(const std::vector<FACE>& tris);

  // Position of a new front node near p0, inside the hole.
  vec3d newNode(const vec3d& p0, const vec3d& p1, const vec3d& p2, const vec3d& normal, double fraction,
                bool flip);

 private:
  void ringTriangle(const EdgeRing& ring, std::vector<FACE>& out);
  void splitRings(const EdgeRing& ring, int i, int b, const vec3d& N, EdgeRing& A, EdgeRing& B, bool& valid);

  // Division of the sub-ring made of the vertices `idx` (positions in `top`,
  // in ring order). The division of a sub-ring depends on nothing but its
  // vertex sequence, so every sub-ring is searched once and its outcome kept:
  // whether it divides, the smallest triangle quality of its division and the
  // chord that starts it. The exhaustive search then gives the same triangles
  // as dividing every sub-ring anew, at a fraction of the cost.
  struct SubRing {
    bool ok = false;
    double quality = 0.0;  // smallest tri_quality of the division
    int i = -1, b = -1;    // the chord (ring positions); -1 for a triangle
  };
  struct IndexHash {
    size_t operator()(const std::vector<int>& v) const;
  };
  using SubRingMemo = std::unordered_map<std::vector<int>, SubRing, IndexHash>;
  const SubRing& divideSubRing(const EdgeRing& top, const std::vector<int>& idx, SubRingMemo& memo);
  void emitSubRing(const EdgeRing& top, const std::vector<int>& idx, SubRingMemo& memo, std::vector<FACE>& out);
  void nodeNormals(FEMesh& mesh, std::vector<vec3d>& normals);
};
