/*
 * Smooths or roughens a triangle mesh by moving its nodes and leaving the connectivity alone. The
 * entry point works on a copy, marks the nodes of the mesh's edges as fixed, runs the one
 * algorithm chosen by the method number and then hands the copy to the auto mesher. The algorithms
 * share the pass count and the rule that a node marked -1 stays put. Three of them pull nodes
 * towards their neighbours, one first diffuses face normals and then fits nodes to them, and one
 * adds random offsets.
 */
#include "Mesh/Repair/FEMeshSmoothingModifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEMesh.h"
#include "Mesh/Repair/FENodeFaceList.h"
#include "Mesh/Repair/FENodeNodeList.h"

namespace {

// Divides by the valence, so callers must rule out nodes without neighbours first.
vec3d neighbourMean(FEMesh& m, const FENodeNodeList& NNL, int i) {
  vec3d s;
  const int k = NNL.Valence(i);
  for (int j = 0; j < k; ++j) s += m.Node(NNL.Node(i, j)).position;
  return s / static_cast<double>(k);
}

vec3d faceCentroid(FEMesh& m, const FEFace& f) {
  return (m.Node(f.nodes[0]).position + m.Node(f.nodes[1]).position + m.Node(f.nodes[2]).position) / 3.0;
}

}  // namespace

// The negated test also sends NaN to zero passes. Fractions round up, so 2.5 gives 3 passes, and
// the cap keeps the cast within int range.
int FEMeshSmoothingModifier::passes() const {
  if (!(iterations > 0.0)) return 0;
  return static_cast<int>(std::ceil(std::min(iterations, 2147483647.0)));
}

double FEMeshSmoothingModifier::distance(const vec3d& a, const vec3d& b) { return (a - b).Length(); }

double FEMeshSmoothingModifier::area_triangle(vec3d* r) { return ((r[1] - r[0]) ^ (r[2] - r[0])).Length() * 0.5; }

double FEMeshSmoothingModifier::random() {
  // Unsigned 32-bit arithmetic: the wrap-around of the seed update is well
  // defined. The seed is shared by all objects and lives for the process.
  static uint32_t seed = 47856987u;
  // The seed ends up in 0 to 99, so results run from 0 to 0.0099 in steps of 0.0001.
  seed = (seed * 789789812u + static_cast<uint32_t>(std::rand()) + 38569741u) % 100u;
  return seed / 10000.0;
}

// Returns a new mesh that the caller owns, or null when there is no input or it is not made of
// Tri3 elements. The triangle check matters because the helpers read just three nodes per face. An
// unknown method number still yields a copy, with its nodes unmoved.
FEMesh* FEMeshSmoothingModifier::Apply(FEMesh* mesh) {
  if (mesh == nullptr || !mesh->IsType(Tri3)) return nullptr;
  std::unique_ptr<FEMesh> copy(new FEMesh(*mesh));

  const int NN = copy->Nodes();
  std::vector<int> fixed(NN, 0);
  for (int i = 0; i < copy->Edges(); ++i) {
    for (int j = 0; j < 2; ++j) {
      const int n = copy->Edge(i).nodes[j];
      if (n >= 0 && n < NN) fixed[n] = -1;
    }
  }

  switch (method) {
    case 0: Laplacian_Smoothing(copy.get(), fixed); break;
    case 1: Laplacian_Smoothing2(copy.get(), fixed); break;
    case 2: Taubin_Smoothing(copy.get(), fixed); break;
    case 3: Crease_Enhancing_Diffusion(copy.get(), fixed); break;
    case 4: Add_Noise(copy.get(), fixed); break;
    default: break;
  }

  FEAutoMesher mesher;
  mesher.BuildMesh(copy.get());
  return copy.release();
}

void FEMeshSmoothingModifier::Laplacian_Smoothing(FEMesh* mesh, std::vector<int> fixed) {
  fixed.resize(mesh->Nodes(), 0);
  FENodeNodeList NNL(mesh);
  NNL.Build();
  const int NN = mesh->Nodes();
  const int np = passes();
  for (int pass = 0; pass < np; ++pass) {
    for (int i = 0; i < NN; ++i) {
      // a node without neighbours has no average to move to
      if (fixed[i] == -1 || NNL.Valence(i) == 0) continue;
      vec3d& p = mesh->Node(i).position;
      // Nodes move in place, so later nodes in the same pass already see this new position. With
      // lambda 0.5, a node at 0 whose neighbours average 4 moves to 2.
      p = p * (1.0 - lambda) + neighbourMean(*mesh, NNL, i) * lambda;
    }
  }
}

void FEMeshSmoothingModifier::Laplacian_Smoothing2(FEMesh* mesh, std::vector<int> fixed) {
  fixed.resize(mesh->Nodes(), 0);
  FENodeNodeList NNL(mesh);
  NNL.Build();
  const int NN = mesh->Nodes();
  const int np = passes();
  for (int pass = 0; pass < np; ++pass) {
    for (int i = 0; i < NN; ++i) {
      if (fixed[i] == -1) continue;
      vec3d& p = mesh->Node(i).position;
      vec3d s;
      double w = 0.0;
      for (int j = 0; j < NNL.Valence(i); ++j) {
        const vec3d& q = mesh->Node(NNL.Node(i, j)).position;
        const double l = distance(q, p);
        // Farther neighbours pull harder: for a node at 0 with neighbours at 1 and 3, the target
        // is (1*1 + 3*3) / 4 = 2.5, not the plain mean 2.
        s += q * l;
        w += l;
      }
      // no neighbours, or all of them on top of the node: nothing to weigh
      if (w == 0.0) continue;
      p = p * (1.0 - lambda) + (s / w) * lambda;
    }
  }
}

void FEMeshSmoothingModifier::Taubin_Smoothing(FEMesh* mesh, std::vector<int> fixed) {
  fixed.resize(mesh->Nodes(), 0);
  FENodeNodeList NNL(mesh);
  NNL.Build();
  const int NN = mesh->Nodes();
  const int np = passes();
  std::vector<vec3d> delta(NN);
  for (int pass = 0; pass < np; ++pass) {
    for (int i = 0; i < NN; ++i) {
      // All offsets are taken before any node moves, so the result does not depend on node order.
      // Fixed nodes get one too, since their neighbours read it.
      delta[i] = (NNL.Valence(i) > 0 ? neighbourMean(*mesh, NNL, i) - mesh->Node(i).position : vec3d());
    }
    for (int i = 0; i < NN; ++i) {
      const int k = NNL.Valence(i);
      if (fixed[i] == -1 || k == 0) continue;
      vec3d md;
      for (int j = 0; j < k; ++j) md += delta[NNL.Node(i, j)];
      md /= static_cast<double>(k);
      vec3d& p = mesh->Node(i).position;
      // Combines a step of lambda towards the neighbour mean with a step of mu back, using the
      // offset expected after the first step. With lambda and mu 0.5, delta 2 and md 0, the node
      // gains 1, then loses 0.5.
      p -= delta[i] * (mu - lambda) + (md - delta[i]) * (lambda * mu);
    }
  }
}

void FEMeshSmoothingModifier::Crease_Enhancing_Diffusion(FEMesh* mesh, std::vector<int> fixed) {
  fixed.resize(mesh->Nodes(), 0);
  FEMesh& M = *mesh;
  const int NN = M.Nodes();
  const int NF = M.Faces();
  FENodeFaceList NFL(mesh);
  NFL.Build();

  std::vector<vec3d> N(NF), Nnew(NF);
  for (int i = 0; i < NF; ++i) N[i] = M.Face(i).normal;

  // face tags mark collected neighbours; they start cleared so that no face
  // is skipped because of a tag left by an earlier operation
  for (int i = 0; i < NF; ++i) M.Face(i).tag = 0;

  // Relies on the faces lying contiguously in memory, so the face list must not be resized while
  // this runs.
  auto faceIndex = [&](const FEFace* f) { return static_cast<int>(f - &M.Face(0)); };
  auto faceArea = [&](const FEFace& f) {
    vec3d r[3] = {M.Node(f.nodes[0]).position, M.Node(f.nodes[1]).position, M.Node(f.nodes[2]).position};
    return area_triangle(r);
  };

  std::vector<int> collected;
  const int np = passes();
  for (int pass = 0; pass < np; ++pass) {
    for (int fi = 0; fi < NF; ++fi) {
      const FEFace& f = M.Face(fi);
      const vec3d cf = faceCentroid(M, f);
      const vec3d& nf = f.normal;

      collected.clear();
      for (int j = 0; j < 3; ++j) {
        const int n = f.nodes[j];
        for (int k = 0; k < NFL.Valence(n); ++k) {
          FEFace* g = NFL.Face(n, k);
          if (g->elements[0] == fi || g->tag == 1) continue;
          // The tag keeps a face that shares two nodes with this one from being collected twice.
          g->tag = 1;
          collected.push_back(faceIndex(g));
        }
      }

      vec3d sum;
      double wsum = 0.0;
      for (int gi : collected) {
        const FEFace& g = M.Face(gi);
        const vec3d& ng = g.normal;
        const double ll = nf.Length() * ng.Length();
        // a degenerate face has no direction: it counts as parallel (and
        // weighs nothing when it is the neighbour, its area being zero)
        const double cosang = (ll > 0.0 ? std::max(-1.0, std::min(1.0, (nf * ng) / ll)) : 1.0);
        const double theta = std::acos(cosang);
        const double d = (faceCentroid(M, g) - cf).Length();
        // Weight falls with both angle and distance: at lambda 1, a right angle and distance 1
        // leave about 0.085 of the area. The angle uses the stored face normals, which stay as
        // they were through all passes, while N carries the diffused ones.
        const double w = faceArea(g) * std::exp(-lambda * theta * theta * d * d);
        sum += N[gi] * w;
        wsum += w;
      }
      for (int gi : collected) M.Face(gi).tag = 0;

      // no weight (no neighbours, or only degenerate ones): keep the normal
      Nnew[fi] = (wsum != 0.0 ? sum / wsum : N[fi]);
    }
    // Swapping after the loop lets every face average the previous pass's normals. The averages
    // are not rescaled to unit length.
    N.swap(Nnew);

    for (int v = 0; v < NN; ++v) {
      if (fixed[v] == -1) continue;
      vec3d& p = M.Node(v).position;
      vec3d s;
      double asum = 0.0;
      for (int k = 0; k < NFL.Valence(v); ++k) {
        const FEFace* g = NFL.Face(v, k);
        const int gi = faceIndex(g);
        const double a = faceArea(*g);
        const vec3d& n = N[gi];
        // Signed offset along n from the node to the plane through the face centroid. Two faces of
        // equal area with the same unit normal and offsets 0.2 and 0.4 move the node by 0.3.
        const double h = n * (faceCentroid(M, *g) - p);
        s += n * (a * h);
        asum += a;
      }
      // Covers nodes without faces as well as those with only zero-area faces.
      if (asum == 0.0) continue;
      p += s / asum;
    }
  }
}

// Each coordinate takes two draws, the first choosing the sign and the second the size. The offset
// is absolute, at most 0.0099 per pass, and ignores both lambda and the mesh size.
void FEMeshSmoothingModifier::Add_Noise(FEMesh* mesh, std::vector<int> fixed) {
  fixed.resize(mesh->Nodes(), 0);
  const int NN = mesh->Nodes();
  const int np = passes();
  for (int pass = 0; pass < np; ++pass) {
    for (int i = 0; i < NN; ++i) {
      if (fixed[i] == -1) continue;
      vec3d& p = mesh->Node(i).position;
      double* c[3] = {&p.x, &p.y, &p.z};
      for (double* x : c) {
        const double r1 = random();
        const double r2 = random();
        if (static_cast<int>(r1 * 10000.0) % 2 != 0) {
          *x -= r2;
        } else {
          *x += r2;
        }
      }
    }
  }
}
