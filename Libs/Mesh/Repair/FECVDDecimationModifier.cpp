/*
 * Coarsens a triangle mesh by growing clusters of faces from random seeds, trading faces across
 * cluster borders until nothing improves, and then joining the cluster centres into a new mesh.
 * Initialize sets the seeds, face weights, cluster sums and border list; Minimize changes them;
 * the triangulation reads the result, so the calls must come in that order. The face tags in m_tag
 * and the sums in m_cluster describe the same clustering and have to change together. Cluster ids
 * start at 1, and cluster i becomes output node i - 1. Failure at any stage of Apply gives null.
 */
#include "Mesh/Repair/FECVDDecimationModifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEFillHole.h"
#include "Mesh/Repair/FEMesh.h"
#include "Mesh/Repair/FENodeFaceList.h"
#include "Mesh/Repair/FENodeNodeList.h"
#include "Common/ZorvaneUtils.h"

namespace {

// Passes of the minimisation: the quiet pass must come within the first
// MaxPasses - 1 of them.
const int MaxPasses = 50000;

// |S|^2 / W of a cluster; an empty cluster contributes nothing. Taking a cluster's
// last face away leaves W at 0 (or a rounding step below) while S keeps a rounding
// residue: the quotient would be infinite and empty every small cluster it met.
inline double clusterEnergy(const vec3d& s, double w) { return w > 0.0 ? (s * s) / w : 0.0; }

// Lists the distinct clusters around every node of the mesh, in the order of the
// node's faces (sorted). The face tags are set to the face indices. False when a
// node touches more clusters than a node record holds.
bool collectNodeClusters(FEMesh& M, const std::vector<int>& tag, std::vector<FECVDDecimationModifier::NODE>& nodes) {
  const int NN = M.Nodes();
  const int NF = M.Faces();
  FENodeFaceList NFL(&M);
  // The sorted order matters: the cluster list built from it becomes the corner order of the
  // polygon around the node, and unsorted faces could give a polygon that crosses itself.
  NFL.BuildSorted();
  for (int i = 0; i < NF; ++i) M.Face(i).tag = i;

  nodes.assign(NN, FECVDDecimationModifier::NODE());
  for (int n = 0; n < NN; ++n) {
    for (int j = 0; j < NFL.Valence(n); ++j) {
      // Faces in clusters 4, 4, 7, 7, 2 give the list 4, 7, 2.
      if (!nodes[n].AttachToCluster(tag[NFL.Face(n, j)->tag])) return false;
    }
  }
  return true;
}

// Fills the elements of the mesh with one triangle (part 0) per entry.
void addTriangles(FEMesh& out, const std::vector<std::array<int, 3> >& tris) {
  const int T = static_cast<int>(tris.size());
  out.Create(0, T, 0, 0);
  for (int i = 0; i < T; ++i) {
    FEElement& e = out.ElementRef(i);
    e.SetType(Tri3);
    e.groupId = 0;
    for (int j = 0; j < 3; ++j) e.nodes[j] = tris[i][j];
  }
}

}  // namespace

// A repeated id takes no new slot. A 23rd distinct id returns false, which makes the whole
// triangulation return null rather than drop a corner.
bool FECVDDecimationModifier::NODE::AttachToCluster(int id) {
  for (int i = 0; i < clusters; ++i) {
    if (cluster[i] == id) return true;
  }
  if (clusters >= MaxClusters) return false;
  cluster[clusters++] = id;
  return true;
}

//===========================================================================
FEMesh* FECVDDecimationModifier::Apply(FEMesh* mesh) {
  // Later loops use exactly three nodes and three neighbours per face, so other element types are
  // turned away here.
  if (mesh == nullptr || !mesh->IsType(Tri3)) return nullptr;
  if (!Initialize(mesh)) return nullptr;
  if (!Minimize(mesh)) return nullptr;
  if (cvdOnly) return CalculateCVD(mesh);

  std::unique_ptr<FEMesh> out(Triangulate2(mesh));
  if (!out) return nullptr;
  FEAutoMesher mesher;
  mesher.BuildMesh(out.get());

  // Thickness is looked up by output node number, so this has to run while node i - 1 still stands
  // for cluster i.
  InterpolateShellThickness(out.get());

  out->RemoveDuplicateElements();
  // Each clean-up step changes the elements, so faces, edges and neighbours are rebuilt before the
  // next step uses them.
  mesher.BuildMesh(out.get());
  out->RemoveNonManifoldElements();
  mesher.BuildMesh(out.get());
  out->FixElementWinding();
  mesher.BuildMesh(out.get());
  FEFillHole filler;
  filler.FillAllHoles(out.get());
  return out.release();
}

//===========================================================================
bool FECVDDecimationModifier::Initialize(FEMesh* mesh) {
  if (mesh == nullptr) return false;
  FEMesh& M = *mesh;
  const int N = M.Nodes();
  const int NF = M.Faces();

  // The product is truncated: 10 nodes at 0.25 give 2.5 and so 2 clusters. The negated comparison
  // below also turns away NaN.
  const double dm = static_cast<double>(N) * percentage;
  // the cast below needs the int range (far more clusters than any face count)
  if (!(dm >= 1.0) || dm > 2147483647.0) return false;
  const int m = static_cast<int>(dm);
  m_clusters = m;
  // One extra entry, because index 0 stands for the faces that have no cluster yet.
  m_cluster.resize(m + 1);
  m_tag.assign(NF, 0);

  // seeds
  std::mt19937& gen = zorvane::ZorvaneUtils::rng();
  // A draw that hits a face already seeded is wasted, so the number of draws is capped at twice
  // the face count, shared by both seeding loops. With 1000 faces, the run fails if 2000 draws
  // have not placed all seeds.
  const long long maxDraws = 2LL * NF;
  long long draws = 0;
  int placed = 0;

  std::vector<int> selected;
  for (int i = 0; i < M.Elements(); ++i) {
    // Element indices are used as face indices further down, which relies on face i lying on
    // element i.
    if (M.ElementRef(i).IsSelected()) selected.push_back(i);
  }
  if (!selected.empty()) {
    // With 100 clusters and a fraction of 0.3, 30 seeds go to selected elements; the other 70 are
    // drawn from all faces, selected ones included.
    const double ds = static_cast<double>(m) * selectionFraction;
    if (ds > static_cast<double>(selected.size())) return false;
    const int S = static_cast<int>(ds);
    const unsigned long range = static_cast<unsigned long>(selected.size());
    while (placed < S) {
      if (draws >= maxDraws) return false;
      const unsigned long u = static_cast<unsigned long>(static_cast<uint32_t>(gen()));
      ++draws;
      const int f = selected[u % range];
      if (f < NF && m_tag[f] == 0) m_tag[f] = ++placed;
    }
  }
  while (placed < m) {
    // This check also covers a mesh without faces: the cap is then 0, so the function returns
    // before the remainder by NF is taken.
    if (draws >= maxDraws) return false;
    const unsigned long u = static_cast<unsigned long>(static_cast<uint32_t>(gen()));
    ++draws;
    const int f = static_cast<int>(u % static_cast<unsigned long>(NF));
    if (m_tag[f] == 0) m_tag[f] = ++placed;
  }

  // face weights from area and curvature
  m_rho.assign(NF, 0.0);
  m_gamma.assign(NF, vec3d());
  FENodeNodeList NNL(mesh);
  // pow(K, 0) is 1 for every K: the fit only matters for a non-zero power
  const bool needCurvature = (curvaturePower != 0.0);
  if (needCurvature) NNL.Build();

  for (int i = 0; i < NF; ++i) {
    const FEFace& f = M.Face(i);
    vec3d r[3];
    for (int j = 0; j < 3; ++j) {
      const int n = f.nodes[j];
      if (n < 0 || n >= N) return false;
      r[j] = M.Node(n).position;
    }

    double K = 0.0;
    if (needCurvature) {
      // At each corner the height of the neighbour nodes over the tangent plane is fitted by w = a
      // u^2 + b uv + c v^2 in least squares. The two principal curvatures follow from the
      // coefficients, are averaged over the three corners and combined into K.
      double kmin = 0.0, kmax = 0.0;
      for (int j = 0; j < 3; ++j) {
        const int node = f.nodes[j];
        const vec3d& n = f.nodeNormals[j];
        // This is the x axis with its part along the normal removed, so it lies in the tangent
        // plane. For the normal (0, 0, 1) it is (1, 0, 0), and t2 becomes (0, 1, 0).
        vec3d t1(1.0 - n.x * n.x, -n.x * n.y, -n.x * n.z);
        t1.Normalize();
        vec3d t2 = n ^ t1;

        const int nn = NNL.Valence(node);
        double a = 0.0, b = 0.0, c = 0.0;
        if (nn > 0) {
          matrix A(nn, 3);
          std::vector<double> rhs(nn), x(3, 0.0);
          for (int k = 0; k < nn; ++k) {
            vec3d d = M.Node(NNL.Node(node, k)).position - r[j];
            const double u = d * t1, v = d * t2, w = d * n;
            A(k, 0) = u * u;
            A(k, 1) = u * v;
            A(k, 2) = v * v;
            rhs[k] = w;
          }
          A.lsq_solve(x, rhs);
          a = x[0];
          b = x[1];
          c = x[2];
        }
        // The principal curvatures are the eigenvalues of the matrix with rows (2a, b) and (b,
        // 2c), that is (a + c) minus and plus this root. With a = c = 0.5 and b = 0 both are 1.
        const double root = std::sqrt((a - c) * (a - c) + b * b);
        kmin += (a + c) - root;
        kmax += (a + c) + root;
      }
      kmin /= 3.0;
      kmax /= 3.0;
      K = std::sqrt(kmin * kmin + kmax * kmax);
    }

    // With a power of 0 the weight is the plain area. With a positive power a flat face has K = 0
    // and weight 0, which ends the run just below.
    const double rho = area_triangle(r) * std::pow(K, curvaturePower);
    // a zero (or undefined) weight would make a cluster centroid undefined
    if (!(rho > 0.0)) return false;
    m_rho[i] = rho;
    m_gamma[i] = (r[0] + r[1] + r[2]) / 3.0;
  }

  // Only seed faces are summed. Entry 0 starts at zero although it owns all other faces, so its
  // weight drops below zero as faces leave it, and clusterEnergy then counts it as 0.
  for (int i = 0; i < NF; ++i) {
    const int c = m_tag[i];
    if (c > 0) {
      m_cluster[c].c += m_gamma[i] * m_rho[i];
      m_cluster[c].w += m_rho[i];
    }
  }

  m_edge.clear();
  for (int i = 0; i < NF; ++i) {
    const FEFace& f = M.Face(i);
    for (int k = 0; k < 3; ++k) {
      const int nb = f.neighbours[k];
      if (nb < 0) return false;  // open surface
      if (nb >= NF) return false;
      // Both faces see their common edge, but only the one with the lower tag records it, so each
      // border edge enters once. At the start these are just the edges around the seeds.
      if (m_tag[i] < m_tag[nb]) {
        EDGE e;
        e.face[0] = i;
        e.face[1] = nb;
        e.node[0] = f.nodes[k];
        e.node[1] = f.nodes[(k + 1) % 3];
        m_edge.push_back(e);
      }
    }
  }
  return true;
}

//===========================================================================
double FECVDDecimationModifier::energy(int c0, int c1) const {
  return clusterEnergy(m_cluster[c0].c, m_cluster[c0].w) + clusterEnergy(m_cluster[c1].c, m_cluster[c1].w);
}

void FECVDDecimationModifier::moveFace(FEMesh& mesh, int f, int c) {
  // The old cluster has to be read before Swap overwrites the tag. Swap itself leaves the sums
  // alone, so calling it directly would put them out of step with the tags.
  const int old = m_tag[f];
  const vec3d rg = m_gamma[f] * m_rho[f];
  m_cluster[old].c -= rg;
  m_cluster[old].w -= m_rho[f];
  m_cluster[c].c += rg;
  m_cluster[c].w += m_rho[f];
  Swap(mesh.Face(f), f, c);
}

bool FECVDDecimationModifier::Swap(FEFace& face, int faceIndex, int cluster) {
  if (faceIndex < 0 || faceIndex >= static_cast<int>(m_tag.size())) return false;
  if (m_tag[faceIndex] == cluster) return false;
  m_tag[faceIndex] = cluster;
  const int NF = static_cast<int>(m_tag.size());
  for (int k = 0; k < 3; ++k) {
    const int nb = face.neighbours[k];
    if (nb < 0 || nb >= NF) continue;
    // Entries store faces, not clusters, so they stay usable as tags change. Borders that vanish
    // through this move are not removed here; Minimize erases them when it reaches them.
    if (m_tag[nb] != cluster) {
      // at the front, so the running pass does not see it
      EDGE e;
      e.face[0] = faceIndex;
      e.face[1] = nb;
      e.node[0] = face.nodes[k];
      e.node[1] = face.nodes[(k + 1) % 3];
      m_edge.push_front(e);
    }
  }
  return true;
}

// Makes the sum of |S|^2 / W over the clusters as large as possible, which is the same as making
// the weighted squared distances of the faces to their cluster centres as small as possible. Each
// pass walks the border list and decides locally for the two faces at each edge. It succeeds only
// if a pass changes nothing and no face is left without a cluster.
bool FECVDDecimationModifier::Minimize(FEMesh* mesh) {
  if (mesh == nullptr) return false;
  FEMesh& M = *mesh;

  bool quiet = false;
  for (int pass = 0; pass < MaxPasses; ++pass) {
    bool changed = false;
    auto it = m_edge.begin();
    while (it != m_edge.end()) {
      const int a = it->face[0];
      const int b = it->face[1];
      const int ca = m_tag[a];
      const int cb = m_tag[b];
      // Both faces already share a cluster, so the edge is no longer a border. The removal counts
      // as a change and forces another pass.
      if (ca == cb) {
        it = m_edge.erase(it);
        changed = true;
        continue;
      }

      const Cluster& A = m_cluster[ca];
      const Cluster& B = m_cluster[cb];
      const vec3d ga = m_gamma[a] * m_rho[a];
      const vec3d gb = m_gamma[b] * m_rho[b];
      // L0 keeps both faces, L1 moves a into b's cluster, L2 moves b into a's, and the largest
      // wins. On a line with unit weights, take clusters {0, 3} and {4, 5} with a = 3 and b = 4:
      // L0 = 4.5 + 40.5 = 45, L1 = 0 + 48 = 48 and L2 = 16.3 + 25 = 41.3, so a moves.
      const double L0 = energy(ca, cb);
      const double L1 = clusterEnergy(A.c - ga, A.w - m_rho[a]) + clusterEnergy(B.c + ga, B.w + m_rho[a]);
      const double L2 = clusterEnergy(A.c + gb, A.w + m_rho[b]) + clusterEnergy(B.c - gb, B.w - m_rho[b]);

      // A face without a cluster joins its neighbour whatever the energies say; this is how the
      // seeds spread over the surface.
      if (ca == 0) {
        moveFace(M, a, cb);
      } else if (L0 < L1 && L2 < L1) {
        // The move pushes new entries to the front of the list; the iterator stays valid because
        // inserting into a std::list does not disturb existing positions.
        moveFace(M, a, cb);
      } else if (cb != 0 && (L2 <= L0 || L2 <= L1)) {
        ++it;
        continue;
      } else {
        moveFace(M, b, ca);
      }
      // the same entry is examined again (and then removed)
      changed = true;
    }
    if (!changed) {
      quiet = (pass < MaxPasses - 1);
      break;
    }
  }
  if (!quiet) return false;

  // Clusters spread only across shared edges, so a separate piece of surface that received no seed
  // still has tag 0 and is caught here.
  for (int c : m_tag) {
    if (c == 0) return false;
  }
  return true;
}

//===========================================================================
FEMesh* FECVDDecimationModifier::CalculateCVD(FEMesh* mesh) {
  if (mesh == nullptr) return nullptr;
  std::unique_ptr<FEMesh> copy(new FEMesh(*mesh));
  const int NF = static_cast<int>(m_tag.size());
  // The cluster id becomes the part number of the element. BuildMesh starts a new surface
  // partition where the part changes, so cluster borders show up as edges of the copy.
  for (int i = 0; i < copy->Elements() && i < NF; ++i) copy->ElementRef(i).groupId = m_tag[i];
  copy->Update();
  FEAutoMesher mesher;
  mesher.BuildMesh(copy.get());
  return copy.release();
}

//===========================================================================
FEMesh* FECVDDecimationModifier::Triangulate2(FEMesh* mesh) {
  if (mesh == nullptr) return nullptr;
  FEMesh& M = *mesh;
  const int NN = M.Nodes();
  const int NF = M.Faces();
  // The tags must come from this same mesh; a different face count means they do not.
  if (static_cast<int>(m_tag.size()) != NF) return nullptr;
  const int m = m_clusters;

  std::vector<NODE> nodes;
  if (!collectNodeClusters(M, m_tag, nodes)) return nullptr;

  for (int i = 0; i < NF; ++i) m_cluster[m_tag[i]].faces.push_back(i);

  std::unique_ptr<FEMesh> out(new FEMesh);
  out->Create(m, 0, 0, 0);
  m_h.assign(m, 0.0);
  for (int i = 1; i <= m; ++i) {
    const Cluster& C = m_cluster[i];
    // The minimisation may have emptied a cluster: it has no centroid, and
    // no triangle uses its node (which stays at the origin).
    if (C.faces.empty()) continue;
    // The centroid of a curved patch usually lies off the surface, so it is dropped
    // perpendicularly onto the first face of the cluster that contains its projection. If no face
    // does, the centroid itself is used.
    const vec3d g = C.c / C.w;
    vec3d pos = g;
    for (int fi : C.faces) {
      const FEFace& f = M.Face(fi);
      const vec3d& p0 = M.Node(f.nodes[0]).position;
      const vec3d& p1 = M.Node(f.nodes[1]).position;
      const vec3d& p2 = M.Node(f.nodes[2]).position;
      const vec3d e1 = p1 - p0, e2 = p2 - p0, w = g - p0;
      const vec3d nrm = e1 ^ e2;
      const double nn = nrm * nrm;
      if (nn == 0.0) continue;
      // Barycentric coordinates of the projected point. For corners (0,0,0), (2,0,0), (0,2,0) and
      // g = (0.5, 0.5, 0.3), nn is 16, l1 and l2 are 4/16 = 0.25 and l0 is 0.5, which gives (0.5,
      // 0.5, 0).
      const double l1 = (nrm * (w ^ e2)) / nn;
      const double l2 = (nrm * (e1 ^ w)) / nn;
      const double l0 = 1.0 - l1 - l2;
      if (l0 >= 0.0 && l0 <= 1.0 && l1 >= 0.0 && l1 <= 1.0 && l2 >= 0.0 && l2 <= 1.0) {
        pos = p0 * l0 + p1 * l1 + p2 * l2;
        break;
      }
    }
    out->Node(i - 1).position = pos;

    double h = 0.0;
    for (int fi : C.faces) {
      const FEElement* e = M.ElementPtr(M.Face(fi).elements[0]);
      if (e == nullptr) continue;
      const int nt = std::min(e->nodeCount, 8);
      double s = 0.0;
      for (int j = 0; j < nt; ++j) s += e->thickness[j];
      // Each face contributes the mean of its element's nodal values, and faces count equally
      // whatever their area: means of 1 and 3 give the node 2.
      if (nt > 0) h += s / nt;
    }
    if (!C.faces.empty()) h /= static_cast<double>(C.faces.size());
    m_h[i - 1] = h;
  }

  std::vector<std::array<int, 3> > tris;
  FEFillHole filler;
  for (int n = 0; n < NN; ++n) {
    const NODE& node = nodes[n];
    // An input node where three clusters meet yields one triangle between their output nodes.
    // Nodes touching one or two clusters lie inside a cluster or on a plain border and yield
    // nothing.
    if (node.clusters == 3) {
      tris.push_back({node.cluster[0] - 1, node.cluster[1] - 1, node.cluster[2] - 1});
    } else if (node.clusters > 3) {
      FEFillHole::EdgeRing ring;
      for (int j = 0; j < node.clusters; ++j) {
        const int c = node.cluster[j] - 1;
        // The ring carries output node numbers, so the faces that come back are used below without
        // subtracting 1 again.
        ring.add(c, out->Node(c).position, vec3d());
      }
      std::vector<FEFillHole::FACE> faces;
      filler.DivideRing(ring, faces);
      for (const FEFillHole::FACE& f : faces) tris.push_back({f.nodes[0], f.nodes[1], f.nodes[2]});
    }
  }

  addTriangles(*out, tris);
  return out.release();
}

//===========================================================================
FEMesh* FECVDDecimationModifier::Triangulate(FEMesh* mesh) {
  // Works like Triangulate2, but leaves the nodes at the plain centroids, splits polygons by fixed
  // tables and does not fill m_h.
  if (mesh == nullptr) return nullptr;
  FEMesh& M = *mesh;
  const int NN = M.Nodes();
  const int NF = M.Faces();
  if (static_cast<int>(m_tag.size()) != NF) return nullptr;
  const int m = m_clusters;

  std::vector<NODE> nodes;
  if (!collectNodeClusters(M, m_tag, nodes)) return nullptr;

  std::unique_ptr<FEMesh> out(new FEMesh);
  out->Create(m, 0, 0, 0);
  // an emptied cluster has no centroid; its unused node stays at the origin
  std::vector<bool> used(m + 1, false);
  for (int c : m_tag) used[c] = true;
  for (int i = 1; i <= m; ++i) {
    if (used[i]) out->Node(i - 1).position = m_cluster[i].c / m_cluster[i].w;
  }

  // Each row is one way to cut a polygon into triangles, given as corner positions in the node's
  // cluster list: all five cuts of a pentagon here, eight cuts of a hexagon below. Every triple
  // runs in the polygon's own direction, so the winding is kept.
  static const int split5[5][3][3] = {
      {{0, 1, 2}, {2, 3, 4}, {0, 2, 4}}, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}}, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}},
      {{3, 4, 0}, {0, 1, 3}, {1, 2, 3}}, {{0, 1, 4}, {1, 3, 4}, {1, 2, 3}}};
  static const int split6[8][4][3] = {
      {{0, 1, 5}, {1, 2, 3}, {3, 4, 5}, {1, 3, 5}}, {{0, 1, 2}, {2, 3, 4}, {4, 5, 0}, {0, 2, 4}},
      {{0, 1, 2}, {0, 2, 3}, {0, 3, 5}, {3, 4, 5}}, {{0, 1, 2}, {0, 2, 5}, {2, 3, 5}, {3, 4, 5}},
      {{0, 1, 5}, {1, 2, 5}, {2, 4, 5}, {2, 3, 4}}, {{0, 1, 5}, {1, 4, 5}, {1, 2, 4}, {2, 3, 4}},
      {{0, 4, 5}, {0, 3, 4}, {0, 1, 3}, {1, 2, 3}}, {{0, 4, 5}, {0, 1, 4}, {1, 3, 4}, {1, 2, 3}}};

  std::vector<std::array<int, 3> > tris;
  for (int n = 0; n < NN; ++n) {
    const NODE& node = nodes[n];
    const int k = node.clusters;
    // Fewer than three clusters form no triangle, and the tables end at six corners.
    if (k < 3 || k > 6) continue;
    int c[6];
    for (int j = 0; j < k; ++j) c[j] = node.cluster[j] - 1;
    auto area = [&](int i0, int i1, int i2) {
      vec3d r[3] = {out->Node(c[i0]).position, out->Node(c[i1]).position, out->Node(c[i2]).position};
      return area_triangle(r);
    };
    auto add = [&](int i0, int i1, int i2) { tris.push_back({c[i0], c[i1], c[i2]}); };
    // adds the split whose smallest triangle is largest (the first such one)
    auto addBestSplit = [&](const auto& splits) {
      const int count = static_cast<int>(std::size(splits));
      const int parts = static_cast<int>(std::size(splits[0]));
      // If every split contains a triangle of zero area, no score beats 0 and the first row is
      // used.
      int best = 0;
      double bestScore = 0.0;
      for (int s = 0; s < count; ++s) {
        double score = area(splits[s][0][0], splits[s][0][1], splits[s][0][2]);
        for (int t = 1; t < parts; ++t) score = std::min(score, area(splits[s][t][0], splits[s][t][1], splits[s][t][2]));
        if (score > bestScore) {
          bestScore = score;
          best = s;
        }
      }
      for (int t = 0; t < parts; ++t) add(splits[best][t][0], splits[best][t][1], splits[best][t][2]);
    };

    if (k == 3) {
      add(0, 1, 2);
    } else if (k == 4) {
      // The same rule for the two diagonals of a quad: if the smallest triangle is 0.3 with
      // diagonal 1-3 and 0.5 with 0-2, diagonal 0-2 is taken. A tie also goes to 0-2.
      if (std::min(area(3, 0, 1), area(1, 2, 3)) <= std::min(area(0, 1, 2), area(2, 3, 0))) {
        add(0, 1, 2);
        add(2, 3, 0);
      } else {
        add(3, 0, 1);
        add(1, 2, 3);
      }
    } else if (k == 5) {
      addBestSplit(split5);
    } else {
      addBestSplit(split6);
    }
  }

  addTriangles(*out, tris);
  return out.release();
}

//===========================================================================
void FECVDDecimationModifier::InterpolateShellThickness(FEMesh* mesh) {
  if (mesh == nullptr) return;
  const int nh = static_cast<int>(m_h.size());
  for (int i = 0; i < mesh->Elements(); ++i) {
    FEElement& e = mesh->ElementRef(i);
    const int nt = std::min(e.nodeCount, 8);
    for (int j = 0; j < nt; ++j) {
      const int n = e.nodes[j];
      // The node's cluster thickness is copied as it is, without blending; nodes beyond the end of
      // m_h keep the value they have.
      if (n >= 0 && n < nh) e.thickness[j] = m_h[n];
    }
  }
}
