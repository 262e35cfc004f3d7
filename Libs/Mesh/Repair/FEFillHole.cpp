/*
 * Closes holes in a mesh with triangles. FindEdgeRing follows the linked edges from a start node
 * into a ring of nodes and positions, and its winding records how new triangles must be ordered to
 * match the element beside them. The ring is then cut along chords until only triangles remain, or
 * gets one advancing-front step at a single corner. FillAllHoles collects its rings before it
 * changes the mesh in place, while Apply fills one ring in a copy that the caller owns. Both
 * append Tri3 elements and then run FEAutoMesher::BuildMesh.
 */
#include "Mesh/Repair/FEFillHole.h"

#include <cmath>
#include <memory>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEMesh.h"
#include "Mesh/Repair/FENodeNodeList.h"

namespace {

const double PI = 3.141592653589793;

// squared distance from p to the line through a and b (b != a)
double sqrLineDistance(const vec3d& p, const vec3d& a, const vec3d& b) {
  vec3d e = b - a;
  // The cross product's squared length is the squared distance times the squared length of e: with
  // p - a = (0, 2, 0) and e = (3, 0, 0) this is 36 / 9 = 4.
  return ((p - a) ^ e).SqrLength() / e.SqrLength();
}

// appends the triangles as Tri3 elements E, E+1, ... of the mesh
void addTriangles(FEMesh& m, const std::vector<FEFillHole::FACE>& tris) {
  const int E = m.Elements();
  const int F = static_cast<int>(tris.size());
  m.Create(0, E + F, 0, 0);
  for (int k = 0; k < F; ++k) {
    FEElement& e = m.ElementRef(E + k);
    e.SetType(Tri3);
    e.nodes[0] = tris[k].nodes[0];
    e.nodes[1] = tris[k].nodes[1];
    e.nodes[2] = tris[k].nodes[2];
    e.groupId = 0;
  }
}

// The split test of the ring's vertices i and b without building the two
// sub-rings: the inner vertices of (b .. i) must all lie on one side of the
// plane through p_i with normal m, those of (i .. b) all on the other (a
// vertex on the plane counts as the negative side).
bool validSplit(const std::vector<vec3d>& pos, int i, int b, const vec3d& N) {
  const int n = static_cast<int>(pos.size());
  const vec3d& p = pos[i];
  // m lies across the chord, so the plane holds both the chord and the direction N. In the unit
  // square (0,0), (1,0), (1,1), (0,1) with N = (0, 0, 1), i = 0 and b = 2 give m = (-1, 1, 0);
  // vertex 3 is at +1 and vertex 1 at -1, a valid split.
  const vec3d m = (p - pos[b]) ^ N;
  // Yields 0 for vertices on both sides and also for an empty range, so a chord between ring
  // neighbours is refused.
  auto sideOf = [&](int from, int to) {
    // side of the vertices strictly between `from` and `to` going forward
    int side = 0;
    for (int k = (from + 1) % n; k != to; k = (k + 1) % n) {
      const int s = ((pos[k] - p) * m > 0.0 ? 1 : -1);
      if (side == 0) {
        side = s;
      } else if (s != side) {
        return 0;
      }
    }
    return side;
  };
  const int sa = sideOf(b, i);
  const int sb = sideOf(i, b);
  return sa != 0 && sb != 0 && sa != sb;
}

FEFillHole::FACE makeFace(const FEFillHole::EdgeRing& ring, int a, int b, int c) {
  FEFillHole::FACE f;
  const int idx[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    f.nodes[k] = ring.nodes[idx[k]];
    f.positions[k] = ring.positions[idx[k]];
  }
  return f;
}

}  // namespace

//===========================================================================
// EdgeRing
//===========================================================================
void FEFillHole::EdgeRing::add(int node, const vec3d& position, const vec3d& normal) {
  nodes.push_back(node);
  positions.push_back(position);
  normals.push_back(normal);
}

void FEFillHole::EdgeRing::clear() {
  nodes.clear();
  positions.clear();
  normals.clear();
}

// Copies the vertices from i0 forward to i1, both included, wrapping at the end: in a ring of
// five, 3 to 1 gives 3, 4, 0, 1. The output is cleared first, so it must not be this ring itself.
void FEFillHole::EdgeRing::GetRightEar(int i0, int i1, EdgeRing& ring) const {
  ring.clear();
  ring.winding = winding;
  const int n = size();
  if (n == 0) return;
  i0 = ((i0 % n) + n) % n;
  i1 = ((i1 % n) + n) % n;
  int i = i0;
  while (true) {
    ring.add(nodes[i], positions[i], normals[i]);
    if (i == i1) break;
    i = (i + 1) % n;
  }
}

void FEFillHole::EdgeRing::GetLeftEar(int i0, int i1, EdgeRing& ring) const { GetRightEar(i1, i0, ring); }

//===========================================================================
// Geometry helpers
//===========================================================================
double FEFillHole::tri_quality(const vec3d& r0, const vec3d& r1, const vec3d& r2) {
  const double l0 = (r2 - r1).SqrLength();
  const double l1 = (r0 - r2).SqrLength();
  const double l2 = (r1 - r0).SqrLength();
  // a collapsed edge has no opposite line: the triangle is degenerate
  if (l0 == 0.0 || l1 == 0.0 || l2 == 0.0) return 0.0;
  // The smallest squared height over the largest squared side does not depend on scale: 0.75 for
  // an equilateral triangle, 5.76 / 25 = 0.23 for sides 3, 4 and 5, and 0 for collinear corners.
  double hmin = sqrLineDistance(r0, r1, r2);
  hmin = std::min(hmin, sqrLineDistance(r1, r2, r0));
  hmin = std::min(hmin, sqrLineDistance(r2, r0, r1));
  const double lmax = std::max(l0, std::max(l1, l2));
  return hmin / lmax;
}

double FEFillHole::min_tri_quality(const std::vector<FACE>& tris) {
  if (tris.empty()) return 0.0;
  double q = tri_quality(tris[0].positions[0], tris[0].positions[1], tris[0].positions[2]);
  for (size_t i = 1; i < tris.size(); ++i) {
    q = std::min(q, tri_quality(tris[i].positions[0], tris[i].positions[1], tris[i].positions[2]));
  }
  return q;
}

double FEFillHole::min_tri_area(const std::vector<FACE>& tris) {
  if (tris.empty()) return 0.0;
  double amin = 0.0;
  for (size_t i = 0; i < tris.size(); ++i) {
    const vec3d* r = tris[i].positions;
    double a = ((r[1] - r[0]) ^ (r[2] - r[0])).SqrLength();
    if (i == 0 || a < amin) amin = a;
  }
  return amin;
}

// Sums cross products of successive vertices seen from the centroid, so a ring that is not flat
// also gets a mean direction. The unit square taken counterclockwise adds (0, 0, 0.5) three times
// and gives (0, 0, 1).
vec3d FEFillHole::RingNormal(const EdgeRing& ring) {
  const int n = ring.size();
  if (n < 2) return vec3d();
  vec3d c;
  for (const vec3d& p : ring.positions) c += p;
  c /= static_cast<double>(n);
  // consecutive pairs only: the closing pair (n-1, 0) is left out
  vec3d N;
  for (int k = 0; k < n - 1; ++k) N += (c - ring.positions[k]) ^ (c - ring.positions[k + 1]);
  N.Normalize();
  return N;
}

int FEFillHole::GetPlaneOrientation(const EdgeRing& ring, const vec3d& p, const vec3d& m) {
  const int n = ring.size();
  if (n < 3) return 0;
  int side = 0;
  // The first and last vertices are the chord's ends, which lie on the plane, so they are left
  // out.
  for (int k = 1; k < n - 1; ++k) {
    // a vertex on the plane counts as the negative side
    int s = ((ring.positions[k] - p) * m > 0.0 ? 1 : -1);
    if (side == 0) {
      side = s;
    } else if (s != side) {
      return 0;
    }
  }
  return side;
}

bool FEFillHole::IsValidSplit(const EdgeRing& a, const EdgeRing& b, const vec3d& p, const vec3d& m) {
  int sa = GetPlaneOrientation(a, p, m);
  int sb = GetPlaneOrientation(b, p, m);
  return sa != 0 && sb != 0 && sa != sb;
}

void FEFillHole::ringTriangle(const EdgeRing& ring, std::vector<FACE>& out) {
  // A winding of 1 keeps the ring order and other values reverse it, so that the new triangle runs
  // a shared edge against the neighbouring element. The ring must hold at least three vertices.
  if (ring.winding == 1) {
    out.push_back(makeFace(ring, 0, 1, 2));
  } else {
    out.push_back(makeFace(ring, 2, 1, 0));
  }
}

void FEFillHole::splitRings(const EdgeRing& ring, int i, int b, const vec3d& N, EdgeRing& A, EdgeRing& B,
                            bool& valid) {
  const vec3d& p = ring.positions[i];
  vec3d m = (p - ring.positions[b]) ^ N;
  // Both halves keep the two chord ends, so their sizes add up to n + 2: a ring of six cut at i =
  // 0 and b = 3 gives 3, 4, 5, 0 and 0, 1, 2, 3.
  ring.GetRightEar(b, i, A);
  ring.GetRightEar(i, b, B);
  valid = IsValidSplit(A, B, p, m);
}

//===========================================================================
// Ring division
//===========================================================================
bool FEFillHole::DivideRing(EdgeRing& ring, std::vector<FACE>& out) {
  const int n = ring.size();
  if (n < 3) return false;
  SubRingMemo memo;
  std::vector<int> idx(n);
  for (int k = 0; k < n; ++k) idx[k] = k;
  std::vector<FACE> faces;
  if (divideSubRing(ring, idx, memo).ok) emitSubRing(ring, idx, memo, faces);
  // the exhaustive search replaces the list; the triangle of a three-vertex
  // ring and the greedy division are appended to it
  if (n > 3 && n < 11) {
    out.swap(faces);
  } else {
    out.insert(out.end(), faces.begin(), faces.end());
  }
  return !out.empty();
}

size_t FEFillHole::IndexHash::operator()(const std::vector<int>& v) const {
  size_t h = 1469598103934665603ull;
  for (int k : v) {
    h ^= static_cast<size_t>(static_cast<unsigned>(k));
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

// ring positions i0, i0+1, ..., i1 (cyclic) of the sub-ring idx, as top positions
std::vector<int> subRingPart(const std::vector<int>& idx, int i0, int i1) {
  const int n = static_cast<int>(idx.size());
  std::vector<int> v;
  // Both positions must lie in 0..n-1, otherwise the loop would not meet i1.
  for (int k = i0;; k = (k + 1) % n) {
    v.push_back(idx[k]);
    if (k == i1) break;
  }
  return v;
}

}  // namespace

const FEFillHole::SubRing& FEFillHole::divideSubRing(const EdgeRing& top, const std::vector<int>& idx,
                                                     SubRingMemo& memo) {
  // Different cuts lead to the same sub-rings again; the memo lets each one be solved once,
  // failures included.
  auto found = memo.find(idx);
  if (found != memo.end()) return found->second;

  const int n = static_cast<int>(idx.size());
  std::vector<vec3d> pos(n);
  for (int k = 0; k < n; ++k) pos[k] = top.positions[idx[k]];

  SubRing r;
  if (n == 3) {
    // A lone triangle is accepted at any quality; a zero is turned down by the exhaustive search
    // one level up.
    r.ok = true;
    r.quality = tri_quality(pos[0], pos[1], pos[2]);
  } else if (n > 3) {
    EdgeRing ring;
    ring.positions = pos;
    ring.nodes.assign(n, 0);
    const vec3d N = RingNormal(ring);

    if (n < 11) {
      // exhaustive: every valid chord, both halves fully divided; the division
      // whose worst triangle is best wins (the first one on ties)
      double bestQ = 0.0;
      const int imax = (n + 1) / 2;
      for (int i = 0; i < imax; ++i) {
        // Offsets 2 to n - 2 skip the vertex itself and its ring neighbours, so both parts are
        // smaller than the ring and the recursion ends. For n = 6 and j = 2 they have 3 and 5
        // vertices.
        for (int j = 2; j <= n - 2; ++j) {
          const int b = (i + j) % n;
          if (!validSplit(pos, i, b, N)) continue;
          const SubRing a = divideSubRing(top, subRingPart(idx, b, i), memo);
          if (!a.ok) continue;
          const SubRing c = divideSubRing(top, subRingPart(idx, i, b), memo);
          if (!c.ok) continue;
          const double Q = std::min(a.quality, c.quality);
          // Starting from 0 with a strict comparison rules out a division that contains a
          // degenerate triangle.
          if (Q > bestQ) {
            bestQ = Q;
            r.ok = true;
            r.quality = Q;
            r.i = i;
            r.b = b;
          }
        }
      }
    } else {
      // greedy: the first valid chord from a vertex to its farthest vertex
      const int h = n / 2;
      for (int i = 0; i < n; ++i) {
        const int t = (h + i) % n;
        int b = 0;
        double dmax = -1.0;
        for (int k = 0; k < n; ++k) {
          double d = (pos[k] - pos[t]).SqrLength();
          if (d > dmax) {
            dmax = d;
            b = k;
          }
        }
        // the vertex itself or a ring neighbour gives no chord: both halves
        // must be smaller than the ring
        if (b == t || b == (t + 1) % n || b == (t + n - 1) % n) continue;
        if (!validSplit(pos, t, b, N)) continue;
        const SubRing a = divideSubRing(top, subRingPart(idx, b, t), memo);
        const SubRing c = divideSubRing(top, subRingPart(idx, t, b), memo);
        if (a.ok && c.ok) {
          r.ok = true;
          r.quality = std::min(a.quality, c.quality);
          r.i = t;
          r.b = b;
        }
        // The first valid chord settles it: when one of its halves fails, the ring counts as
        // undivided and no other chord is tried.
        break;
      }
    }
  }
  return memo.emplace(idx, r).first->second;
}

void FEFillHole::emitSubRing(const EdgeRing& top, const std::vector<int>& idx, SubRingMemo& memo,
                             std::vector<FACE>& out) {
  // Once the top ring has been solved this is a lookup in the memo; the stored chords are then
  // replayed from the top down.
  const SubRing& r = divideSubRing(top, idx, memo);
  if (!r.ok) return;
  if (idx.size() == 3) {
    EdgeRing ring;
    ring.winding = top.winding;
    for (int k : idx) ring.add(top.nodes[k], top.positions[k], top.normals[k]);
    ringTriangle(ring, out);
    return;
  }
  const int i = r.i, b = r.b;
  // A = (b .. i) first, then B = (i .. b), as GetRightEar cuts them
  emitSubRing(top, subRingPart(idx, b, i), memo, out);
  emitSubRing(top, subRingPart(idx, i, b), memo, out);
}

// Divides the rings themselves, without a memo. A three-vertex ring adds its triangle to out,
// while a larger one replaces the contents of out.
bool FEFillHole::DivideRing1(EdgeRing& ring, std::vector<FACE>& out) {
  const int n = ring.size();
  if (n < 3) return false;
  if (n == 3) {
    ringTriangle(ring, out);
    return true;
  }

  const vec3d N = RingNormal(ring);
  EdgeRing A, B;
  std::vector<FACE> best;
  double bestQ = 0.0;
  const int dmax = (n + 1) / 2;
  // A full division of n vertices has n - 2 triangles, so both loops end with the first division
  // whose worst triangle has a quality above 0.
  for (int d = 0; d < dmax && static_cast<int>(best.size()) < n - 2; ++d) {
    for (int j = n / 2; j <= n - 2 && static_cast<int>(best.size()) < n - 2; ++j) {
      const int l = (d + j) % n;
      bool valid = false;
      splitRings(ring, d, l, N, A, B, valid);
      if (!valid) continue;
      std::vector<FACE> fa, fb;
      if (DivideRing1(A, fa) && DivideRing1(B, fb)) {
        fa.insert(fa.end(), fb.begin(), fb.end());
        double Q = min_tri_quality(fa);
        if (Q > bestQ) {
          bestQ = Q;
          best.swap(fa);
        }
      }
    }
  }
  out.swap(best);
  return !out.empty();
}

//===========================================================================
// Rings of the edge list
//===========================================================================
void FEFillHole::nodeNormals(FEMesh& mesh, std::vector<vec3d>& normals) {
  const int NN = mesh.Nodes();
  normals.assign(NN, vec3d());
  const int NF = mesh.Faces();
  for (int i = 0; i < NF; ++i) {
    const FEFace& f = mesh.Face(i);
    const int k = std::max(0, std::min(f.kind, 9));
    for (int j = 0; j < k; ++j) {
      int n = f.nodes[j];
      // A node shared by several faces takes its normal from the last one; a node on no face keeps
      // the default vector.
      if (n >= 0 && n < NN) normals[n] = f.nodeNormals[j];
    }
  }
}

// Returns true only for a closed ring. On failure the ring may already hold some nodes, which
// FillAllHoles uses to clear their tags.
bool FEFillHole::FindEdgeRing(FEMesh& mesh, int start, EdgeRing& ring) {
  ring.clear();
  ring.winding = 1;
  const int NN = mesh.Nodes();
  const int NE = mesh.Edges();
  if (start < 0 || start >= NN) return false;

  std::vector<vec3d> normals;
  nodeNormals(mesh, normals);

  int c = -1;
  for (int i = 0; i < NE; ++i) {
    const FEEdge& e = mesh.Edge(i);
    if (e.nodes[0] == start || e.nodes[1] == start) {
      c = i;
      break;
    }
  }
  if (c < 0) return false;

  // winding from the first element that runs along the edge
  {
    const int e0 = mesh.Edge(c).nodes[0];
    const int e1 = mesh.Edge(c).nodes[1];
    int winding = 0;
    const int nel = mesh.Elements();
    for (int i = 0; i < nel && winding == 0; ++i) {
      const FEElement& el = mesh.ElementRef(i);
      if (el.nodeCount < 3) continue;
      const int r[3] = {el.nodes[0], el.nodes[1], el.nodes[2]};
      // New triangles must run the shared edge against its element. With element 5, 6, 7 and edge
      // 5-6 the winding is -1, so a ring walking from 5 to 6 yields reversed triangles; a ring
      // that starts at 6 walks the edge backwards and ends up with 1.
      for (int k = 0; k < 3; ++k) {
        const int a = r[k], b = r[(k + 1) % 3];
        if (a == e0 && b == e1) {
          winding = -1;
          break;
        }
        if (a == e1 && b == e0) {
          winding = 1;
          break;
        }
      }
    }
    ring.winding = winding;
  }

  ring.add(start, mesh.Node(start).position, normals[start]);
  if (mesh.Edge(c).nodes[1] == start) ring.winding = -ring.winding;

  int f = start;
  // a well-formed chain visits every edge at most once
  for (int steps = 0; steps <= NE; ++steps) {
    const FEEdge& edge = mesh.Edge(c);
    const bool atEnd0 = (edge.nodes[0] == f);
    const int g = (atEnd0 ? edge.nodes[1] : edge.nodes[0]);
    // Having entered at one end, the walk leaves through the neighbour stored for the other.
    const int next = edge.neighbours[atEnd0 ? 1 : 0];
    if (next < 0 || next >= NE) return false;
    if (g == start) return true;
    if (g < 0 || g >= NN) return false;
    ring.add(g, mesh.Node(g).position, normals[g]);
    f = g;
    c = next;
  }
  return false;
}

void FEFillHole::FillAllHoles(FEMesh* mesh) {
  if (mesh == nullptr) return;
  FEMesh& m = *mesh;
  const int NN = m.Nodes();
  for (int i = 0; i < NN; ++i) m.Node(i).tag = 0;
  for (int i = 0; i < m.Edges(); ++i) {
    for (int j = 0; j < 2; ++j) {
      int n = m.Edge(i).nodes[j];
      if (n >= 0 && n < NN) m.Node(n).tag = 1;
    }
  }

  std::vector<EdgeRing> rings;
  for (int s = 0; s < NN; ++s) {
    if (m.Node(s).tag != 1) continue;
    EdgeRing ring;
    if (FindEdgeRing(m, s, ring)) rings.push_back(ring);
    // Nodes of a failed ring are cleared as well, so they do not start another walk. The start is
    // cleared separately, since the ring stays empty when FindEdgeRing finds no edge for it.
    for (int n : ring.nodes) m.Node(n).tag = 0;
    m.Node(s).tag = 0;
  }

  std::vector<FACE> fill;
  for (EdgeRing& ring : rings) {
    std::vector<FACE> tris;
    DivideRing(ring, tris);
    fill.insert(fill.end(), tris.begin(), tris.end());
  }

  // also with nothing to add: the element values are reset and the mesh rebuilt
  const int E = m.Elements();
  const int F = static_cast<int>(fill.size());
  m.Create(0, E + F, 0, 0);
  for (int k = 0; k < F; ++k) {
    FEElement& e = m.ElementRef(E + k);
    e.SetType(Tri3);
    for (int j = 0; j < 3; ++j) e.nodes[j] = fill[k].nodes[j];
    e.groupId = 0;
  }

  FEAutoMesher mesher;
  mesher.BuildMesh(mesh);
}

//===========================================================================
// Single hole, optionally by one advancing-front step
//===========================================================================
FEMesh* FEFillHole::Apply(FEMesh* mesh) {
  // Only the first selected node counts. The result is null when no node is selected, its ring is
  // not closed or no triangles come out.
  if (mesh == nullptr) return nullptr;
  int start = -1;
  for (int i = 0; i < mesh->Nodes(); ++i) {
    if (mesh->Node(i).IsSelected()) {
      start = i;
      break;
    }
  }
  if (start < 0) return nullptr;

  EdgeRing ring;
  if (!FindEdgeRing(*mesh, start, ring) || ring.size() == 0) return nullptr;

  if (useAdvancingFront) {
    std::vector<FACE> tris;
    std::vector<vec3d> points;
    if (!AFM(*mesh, ring, tris, points)) return nullptr;
    std::unique_ptr<FEMesh> copy(new FEMesh(*mesh));
    const int V = copy->Nodes();
    const int P = static_cast<int>(points.size());
    // AFM numbered its points from the old node count onward, so they must be appended in the same
    // order: with 100 nodes, points[1] becomes node 101.
    copy->Create(V + P, 0, 0, 0);
    for (int k = 0; k < P; ++k) copy->Node(V + k).position = points[k];
    addTriangles(*copy, tris);
    FEAutoMesher mesher;
    mesher.BuildMesh(copy.get());
    return copy.release();
  }

  std::vector<FACE> tris;
  bool ok = (useDivideRing ? DivideRing(ring, tris) : DivideRing1(ring, tris));
  if (!ok) return nullptr;
  std::unique_ptr<FEMesh> copy(new FEMesh(*mesh));
  addTriangles(*copy, tris);
  FEAutoMesher mesher;
  mesher.BuildMesh(copy.get());
  copy->Update();
  return copy.release();
}

vec3d FEFillHole::newNode(const vec3d& p0, const vec3d& p1, const vec3d& p2, const vec3d& n, double x,
                          bool flip) {
  vec3d u = (p1 - p0).Normalized();
  vec3d v = (p2 - p0).Normalized();
  // For a positive x the scale is lost in the normalization, so w is the bisector of the two
  // edges; the fraction takes effect in the shift at the end.
  vec3d w = ((u + v) * x).Normalized();
  double d = w * n;
  vec3d wp = (w - n * d).Normalized();
  vec3d m = (n + w * (0.45 * d)).Normalized();
  double wm = wp * m;
  // When the bisector is perpendicular to a unit normal n, d is 0 and m equals n; this keeps the
  // division finite, t becomes 0 and r equals wp.
  if (wm == 0.0) wm = 0.001;
  double t = (n * m - 1.0) / wm;
  vec3d r = (flip ? (wp - m * t) : (wp + m * t)).Normalized();

  // The point lies along r at the mean length of the two front edges. The
  // fraction shifts it along the chord p2 -> p1: below one half towards p1
  // (the next vertex), above one half towards p2 (the previous vertex).
  const double L = 0.5 * ((p1 - p0).Length() + (p2 - p0).Length());
  // With p0 at the origin, p1 = (1, 0, 0), p2 = (0, 1, 0) and n along z, x = 0.5 gives about
  // (0.71, 0.71, 0) and x = 0.33 about (0.88, 0.54, 0).
  vec3d q = p0 + r * L + (p1 - p2) * (0.5 - x);
  return q;
}

// Takes one step of the front: a single corner gets up to three triangles and two new points, so a
// ring of more than three vertices stays partly open. New points are handed back in points and not
// added to the mesh here.
bool FEFillHole::AFM(FEMesh& mesh, EdgeRing& ring, std::vector<FACE>& tris, std::vector<vec3d>& points) {
  const int n = ring.size();
  if (n < 3) return false;
  if (n == 3) {
    ringTriangle(ring, tris);
    return true;
  }

  std::vector<vec3d> normals;
  nodeNormals(mesh, normals);
  FENodeNodeList NNL(&mesh);
  NNL.Build();
  const int V = mesh.Nodes();

  auto normalOf = [&](int k) {
    int node = ring.nodes[k];
    return (node >= 0 && node < V ? normals[node] : vec3d());
  };

  double amin = 2147483647.0;
  int c = -1;
  for (int k = 0; k < n; ++k) {
    const int next = (k + 1) % n;
    const int prev = (k + n - 1) % n;
    const vec3d& pk = ring.positions[k];
    vec3d a = (ring.positions[next] - pk).Normalized();
    vec3d b = (ring.positions[prev] - pk).Normalized();
    // Rounding can push the dot product of unit vectors just past 1, where acos has no value.
    double cosang = std::max(-1.0, std::min(1.0, a * b));
    double angle = std::acos(cosang) * 180.0 / PI;
    if (angle < 180.0) {
      vec3d s = (ring.winding == 1 ? ring.positions[next] - ring.positions[prev]
                                   : ring.positions[prev] - ring.positions[next]);
      vec3d g = normalOf(prev) ^ s;
      if (!((g * (pk - ring.positions[prev])) * ring.winding > 0.0)) angle = 360.0 - angle;
    }
    if (angle < amin) {
      amin = angle;
      c = k;
    }
    // The search ends at the first angle of 85 degrees or less; without one, c is the vertex with
    // the smallest angle, the first on ties.
    if (amin <= 85.0) break;
  }
  if (c < 0) return false;

  const int next = (c + 1) % n;
  const int prev = (c + n - 1) % n;
  const double d = amin;
  const bool w1 = (ring.winding == 1);

  auto face = [&](int i0, int i1, int i2, const vec3d& q0, const vec3d& q1, const vec3d& q2) {
    FACE f;
    f.nodes[0] = i0;
    f.nodes[1] = i1;
    f.nodes[2] = i2;
    f.positions[0] = q0;
    f.positions[1] = q1;
    f.positions[2] = q2;
    tris.push_back(f);
  };
  const int np = ring.nodes[prev], nc = ring.nodes[c], nn = ring.nodes[next];
  const vec3d& pp = ring.positions[prev];
  const vec3d& pc = ring.positions[c];
  const vec3d& pn = ring.positions[next];

  // A sharp corner is closed by joining its two neighbours, with no new point.
  if (d <= 85.0) {
    if (w1) {
      face(np, nc, nn, pp, pc, pn);
    } else {
      face(nn, nc, np, pn, pc, pp);
    }
    return true;
  }
  if (d > 180.0) return false;

  // mean direction to the mesh neighbours of c decides the side of the front
  vec3d D;
  const int cn = ring.nodes[c];
  if (cn >= 0 && cn < NNL.Size() && NNL.Valence(cn) > 0) {
    for (int j = 0; j < NNL.Valence(cn); ++j) D += mesh.Node(NNL.Node(cn, j)).position - pc;
    D /= static_cast<double>(NNL.Valence(cn));
  }
  const vec3d nrm = normalOf(c);
  // The tilt in newNode is reversed when the mesh neighbours lie on average on the normal's side
  // of the vertex.
  const bool flip = (D * nrm > 0.0);

  if (d <= 135.0) {
    vec3d P = newNode(pc, pn, pp, nrm, 0.5, flip);
    points.push_back(P);
    const int nv = V + static_cast<int>(points.size()) - 1;
    if (w1) {
      face(np, nc, nv, pp, pc, P);
      face(nv, nc, nn, P, pc, pn);
    } else {
      face(nv, nc, np, P, pc, pp);
      face(nn, nc, nv, pn, pc, P);
    }
    return true;
  }

  // Corners above 135 degrees get three triangles. The 0.33 point leans towards the next vertex
  // and is joined to it, the 0.66 point to the previous one.
  vec3d P1 = newNode(pc, pn, pp, nrm, 0.33, flip);
  vec3d P2 = newNode(pc, pn, pp, nrm, 0.66, flip);
  points.push_back(P1);
  points.push_back(P2);
  const int v1 = V + static_cast<int>(points.size()) - 2;
  const int v2 = v1 + 1;
  if (w1) {
    face(np, nc, v2, pp, pc, P2);
    face(v1, nc, nn, P1, pc, pn);
    face(v2, nc, v1, P2, pc, P1);
  } else {
    face(v2, nc, np, P2, pc, pp);
    face(nn, nc, v1, pn, pc, P1);
    face(v1, nc, v2, P1, pc, P2);
  }
  return true;
}
