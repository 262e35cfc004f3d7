#include "Geometry/RemeshVertexPlacement.h"

#include <Eigen/Dense>

#include <algorithm>

namespace zorvane {
namespace geometry {
namespace remeshing {

RemeshedSurface placeVertices(const std::vector<Vec3>& X, const std::vector<Tri>& faces,
                              const Clustering& clustering, const std::vector<Tri>& dual, const Vec3& origin,
                              double extent) {
  // Output vertex of each cluster: the minimiser of the squared distances to the
  // planes of its triangles, solved only along well-determined directions around
  // the weighted centroid, and the centroid itself where the solution strays.
  //
  // An eigenvalue of the cluster's quadric, relative to the largest, is the
  // area-weighted mean square of the triangle normals' component along its
  // direction. The largest belongs to the surface normal; a second or third one is
  // large only where the normals turn sharply within the cluster (a crease or a
  // corner, which the minimiser then snaps to). On a smooth patch the tangent
  // directions have tiny eigenvalues set by the jitter of the facet normals (the
  // thin triangles of a marching-cubes surface tilt by a few degrees either way),
  // and solving along them throws the vertex across the tangent plane by up to the
  // cluster's radius, folding the output triangles next to it once clusters are
  // only a few input triangles wide. Along such directions the centroid, the
  // optimum of the Voronoi energy, is kept: a direction counts as determined when
  // its eigenvalue reaches 5% of the largest (a crease of 25 degrees with its two
  // sides sharing the cluster evenly, for instance).
  constexpr double kDeterminedDirection = 0.05;
  const int n = static_cast<int>(X.size());
  const int k = clustering.numClusters();
  std::vector<Eigen::Matrix3d> Q(k, Eigen::Matrix3d::Zero());
  std::vector<Vec3> q(k, Vec3::Zero());
  for (const Tri& f : faces) {
    const Vec3 n2 = (X[f[1]] - X[f[0]]).cross(X[f[2]] - X[f[0]]);
    const double twiceArea = n2.norm();
    if (twiceArea <= 0) {
      continue;
    }
    const Vec3 nf = n2 / twiceArea;
    const double weightPerCorner = twiceArea / 6.0;
    const Eigen::Matrix3d nnT = weightPerCorner * nf * nf.transpose();
    const Vec3 qf = weightPerCorner * nf * nf.dot(X[f[0]]);
    for (int c = 0; c < 3; c++) {
      const int l = clustering.label[f[c]];
      if (l >= 0) {
        Q[l] += nnT;
        q[l] += qf;
      }
    }
  }
  std::vector<double> radius(k, 0.0);
  for (int v = 0; v < n; v++) {
    const int c = clustering.label[v];
    if (c >= 0) {
      radius[c] = std::max(radius[c], (X[v] - clustering.centroid(c)).norm());
    }
  }

  std::vector<int> used(k, 0);
  if (dual.empty()) {
    for (int c = 0; c < k; c++) {
      used[c] = clustering.count(c) > 0;
    }
  } else {
    for (const Tri& t : dual) {
      used[t[0]] = used[t[1]] = used[t[2]] = 1;
    }
  }
  std::vector<int> outputIndex(k, -1);
  int numOutput = 0;
  for (int c = 0; c < k; c++) {
    if (used[c]) {
      outputIndex[c] = numOutput++;
    }
  }
  RemeshedSurface result;
  result.points.resize(numOutput, 3);
  for (int c = 0; c < k; c++) {
    if (outputIndex[c] < 0) {
      continue;
    }
    const Vec3 g = clustering.centroid(c);
    Vec3 d = Vec3::Zero();
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
    solver.computeDirect(Q[c]);
    const Vec3 lambda = solver.eigenvalues();
    const double lambdaMax = lambda.maxCoeff();
    if (lambdaMax > 0) {
      const Vec3 residual = q[c] - Q[c] * g;
      for (int i = 0; i < 3; i++) {
        if (lambda[i] > kDeterminedDirection * lambdaMax) {
          const Vec3 u = solver.eigenvectors().col(i);
          d += u * (u.dot(residual) / lambda[i]);
        }
      }
    }
    if (!d.allFinite() || d.norm() > radius[c]) {
      d.setZero();
    }
    const Vec3 p = origin + extent * (g + d);
    result.points.row(outputIndex[c]) << p[0], p[1], p[2];
  }
  result.faces.resize(static_cast<Eigen::Index>(dual.size()), 3);
  for (size_t f = 0; f < dual.size(); f++) {
    result.faces.row(f) << outputIndex[dual[f][0]], outputIndex[dual[f][1]], outputIndex[dual[f][2]];
  }
  return result;
}

}  // namespace remeshing
}  // namespace geometry
}  // namespace zorvane
