/*
 * Estimates curvature at mesh vertices in two independent ways. One fits a quadric to the ring of
 * neighbours around each vertex: principalCurvatures prepares adjacency and vertex normals once,
 * then runs fitVertex for the vertices in parallel, and meanCurvature averages the two results.
 * The other, gaussianCurvature, only subtracts face angles, so it needs neither adjacency nor
 * normals.
 */
#include "Geometry/MeshCurvature.h"

#include "Common/ParallelFor.h"
#include "Geometry/MeshOperators.h"
#include "Geometry/SurfaceTopology.h"

#include <Eigen/Dense>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvane {
namespace geometry {

namespace {

// Working memory reused from vertex to vertex. stamp[w] == v means w is already in the ring of v,
// so nothing has to be cleared between fits; entries start at -1, which is no vertex id.
struct RingScratch {
  std::vector<int> stamp;
  std::vector<int> ring;
};

//! Principal curvatures (kmax, kmin) at vertex v from a quadric fitted to its ring.
void fitVertex(int v, const Eigen::MatrixXd& V, const Eigen::MatrixXd& N, const SurfaceTopology& topology,
               int rings, RingScratch& s, double& kmax, double& kmin) {
  kmax = kmin = 0.0;
  // Breadth-first collection of the vertices within `rings` steps, v included.
  s.ring.clear();
  s.ring.push_back(v);
  s.stamp[v] = v;
  size_t begin = 0;
  for (int r = 0; r < rings; ++r) {
    // [begin, end) holds the vertices found in the previous step, so each round expands only the
    // outermost ring; end is fixed before the loop because push_back grows the array.
    const size_t end = s.ring.size();
    for (size_t i = begin; i < end; ++i) {
      for (int w : topology.vertexNeighbours(s.ring[i])) {
        if (s.stamp[w] != v) {
          s.stamp[w] = v;
          s.ring.push_back(w);
        }
      }
    }
    begin = end;
  }
  // The quadric has five coefficients, and v itself gives no equation, so six collected vertices
  // are the least that yield five rows.
  if (s.ring.size() < 6) {
    return;
  }
  const Eigen::Vector3d n = N.row(v).transpose();
  if (n.squaredNorm() == 0.0) {
    return;
  }
  // Tangent frame (u, w, n).
  Eigen::Vector3d helper = std::abs(n.x()) < 0.9 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY();
  // The helper is not perpendicular to n, so this cross product needs normalising; w does not,
  // being the product of two perpendicular unit vectors.
  const Eigen::Vector3d u = n.cross(helper).normalized();
  const Eigen::Vector3d w = n.cross(u);
  const Eigen::Vector3d origin = V.row(v).transpose();

  const Eigen::Index rows = static_cast<Eigen::Index>(s.ring.size()) - 1;
  Eigen::MatrixXd A(rows, 5);
  Eigen::VectorXd z(rows);
  // ring[0] is v, the origin of the frame, hence the i + 1. The quadric has no constant term, so
  // it passes through v exactly.
  for (Eigen::Index i = 0; i < rows; ++i) {
    const Eigen::Vector3d p = V.row(s.ring[i + 1]).transpose() - origin;
    const double pu = p.dot(u), pw = p.dot(w);
    A.row(i) << pu * pu, pu * pw, pw * pw, pu, pw;
    z(i) = p.dot(n);
  }
  // This decomposition also copes with a rank-deficient A, as when the neighbours lie on one line,
  // by returning the solution of least norm.
  const Eigen::VectorXd c = A.completeOrthogonalDecomposition().solve(z);
  if (!c.allFinite()) {
    return;
  }
  // Fundamental forms of the graph z = f(u, w) at the origin.
  const double fu = c(3), fw = c(4), fuu = 2.0 * c(0), fuw = c(1), fww = 2.0 * c(2);
  const double E = 1.0 + fu * fu, Fm = fu * fw, G = 1.0 + fw * fw;
  const double W = std::sqrt(1.0 + fu * fu + fw * fw);
  const double L = fuu / W, M = fuw / W, Nn = fww / W;
  const double det = E * G - Fm * Fm;
  const double K = (L * Nn - M * M) / det;
  const double H = (E * Nn - 2.0 * Fm * M + G * L) / (2.0 * det);
  // H * H - K is the square of half the difference of the curvatures; rounding can push it below
  // zero where they are equal. On a sphere of radius 2 with outward normals fuu = fww = -0.5, so H
  // = -0.5, K = 0.25, root = 0 and both results are 0.5.
  const double root = std::sqrt(std::max(0.0, H * H - K));
  // With the outward normal a convex surface curves away from n (H < 0); flip the sign
  // so that convex means positive.
  kmax = -H + root;
  kmin = -H - root;
}

}  // namespace

void principalCurvatures(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::VectorXd& maximal,
                         Eigen::VectorXd& minimal, int rings) {
  const int n = static_cast<int>(V.rows());
  maximal = Eigen::VectorXd::Zero(n);
  minimal = Eigen::VectorXd::Zero(n);
  if (n == 0) return;
  const SurfaceTopology topology(n, F);
  const Eigen::MatrixXd N = vertexNormals(V, F);
  tbb::enumerable_thread_specific<RingScratch> scratch([n] {
    RingScratch s;
    s.stamp.assign(n, -1);
    return s;
  });
  // Each task writes only the entries of its own vertices, so the shared output vectors need no
  // lock.
  parallelFor(tbb::blocked_range<int>(0, n, 256), [&](const tbb::blocked_range<int>& range) {
    RingScratch& s = scratch.local();
    for (int v = range.begin(); v != range.end(); ++v) {
      fitVertex(v, V, N, topology, rings, s, maximal(v), minimal(v));
    }
  });
}

Eigen::VectorXd meanCurvature(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int rings) {
  Eigen::VectorXd kmax, kmin;
  principalCurvatures(V, F, kmax, kmin, rings);
  return 0.5 * (kmax + kmin);
}

Eigen::VectorXd gaussianCurvature(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  const double twoPi = 2.0 * std::acos(-1.0);
  // Every vertex starts at the full angle, so one in no face keeps 2 pi, and a boundary vertex is
  // measured against 2 pi as well. A cube corner ends at 2 pi - 3 pi / 2 = pi / 2.
  Eigen::VectorXd K = Eigen::VectorXd::Constant(V.rows(), twoPi);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const Eigen::Vector3d p = V.row(F(f, k)).transpose();
      const Eigen::Vector3d a = V.row(F(f, (k + 1) % 3)).transpose() - p;
      const Eigen::Vector3d b = V.row(F(f, (k + 2) % 3)).transpose() - p;
      // atan2 needs no division by edge lengths and stays accurate for angles near 0 and pi, where
      // acos loses digits.
      K(F(f, k)) -= std::atan2(a.cross(b).norm(), a.dot(b));
    }
  }
  return K;
}

}  // namespace geometry
}  // namespace zorvane
