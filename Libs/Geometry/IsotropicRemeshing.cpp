// The isotropic remesher's run: the sample surface (valid input triangles in a unit
// frame, subdivided to the needed density) and its vertex weights, then the three
// stages in their own files: clustering, repair of the clusters, vertex placement.

#include "Geometry/IsotropicRemeshing.h"

#include "Geometry/RemeshClustering.h"
#include "Geometry/RemeshRepair.h"
#include "Geometry/RemeshVertexPlacement.h"
#include "Geometry/SurfaceTopology.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace zorvane {
namespace geometry {

using remeshing::Tri;
using remeshing::Vec3;

namespace {

Eigen::MatrixXi toMatrix(const std::vector<Tri>& faces) {
  Eigen::MatrixXi F(static_cast<Eigen::Index>(faces.size()), 3);
  for (size_t f = 0; f < faces.size(); f++) {
    F.row(static_cast<Eigen::Index>(f)) << faces[f][0], faces[f][1], faces[f][2];
  }
  return F;
}

Vec3 faceNormalTimesTwoArea(const std::vector<Vec3>& X, const Tri& f) {
  return (X[f[1]] - X[f[0]]).cross(X[f[2]] - X[f[0]]);
}

//! Root mean square of the normal curvatures along the edges of each vertex, with
//! area-weighted vertex normals; one averaging pass over the neighbours calms noise.
std::vector<double> vertexCurvature(const std::vector<Vec3>& X, const std::vector<Tri>& faces) {
  const int n = static_cast<int>(X.size());
  std::vector<Vec3> normals(n, Vec3::Zero());
  for (const Tri& f : faces) {
    const Vec3 fn = faceNormalTimesTwoArea(X, f);
    for (int k = 0; k < 3; k++) {
      normals[f[k]] += fn;
    }
  }
  for (Vec3& nv : normals) {
    const double len = nv.norm();
    nv = len > 0 ? Vec3(nv / len) : Vec3::Zero();
  }
  Eigen::MatrixXi edges;
  SurfaceTopology::FaceEdgeMatrix faceEdges;
  uniqueEdges(n, toMatrix(faces), edges, faceEdges);
  const int numEdges = static_cast<int>(edges.rows());
  std::vector<double> sum(n, 0.0);
  std::vector<int> count(n, 0);
  for (int e = 0; e < numEdges; e++) {
    const int a = edges(e, 0), b = edges(e, 1);
    const Vec3 d = X[b] - X[a];
    const double len2 = d.squaredNorm();
    if (len2 <= 0) {
      continue;
    }
    const double ka = 2.0 * normals[a].dot(d) / len2;
    const double kb = 2.0 * normals[b].dot(-d) / len2;
    sum[a] += ka * ka;
    sum[b] += kb * kb;
    count[a]++;
    count[b]++;
  }
  std::vector<double> curvature(n, 0.0);
  for (int v = 0; v < n; v++) {
    curvature[v] = count[v] > 0 ? std::sqrt(sum[v] / count[v]) : 0.0;
  }
  std::vector<double> smoothed(curvature);
  std::vector<int> seen(n, 1);
  for (int e = 0; e < numEdges; e++) {
    const int a = edges(e, 0), b = edges(e, 1);
    smoothed[a] += curvature[b];
    smoothed[b] += curvature[a];
    seen[a]++;
    seen[b]++;
  }
  for (int v = 0; v < n; v++) {
    smoothed[v] /= seen[v];
  }
  return smoothed;
}

//! Splits the longest edges at their midpoints until the surface has at least
//! `target` vertices. A triangle with one, two or three split edges becomes two,
//! three or four triangles, so the result stays conforming; the per-vertex
//! attribute is interpolated linearly.
void subdivide(std::vector<Vec3>& X, std::vector<Tri>& faces, std::vector<double>& attribute, double target) {
  while (static_cast<double>(X.size()) < target && !faces.empty()) {
    const int n = static_cast<int>(X.size());
    Eigen::MatrixXi edges;
    SurfaceTopology::FaceEdgeMatrix faceEdges;
    uniqueEdges(n, toMatrix(faces), edges, faceEdges);
    const int numEdges = static_cast<int>(edges.rows());
    const double needed = target - n;

    std::vector<char> split(numEdges, 1);
    if (needed < numEdges) {
      std::vector<double> length(numEdges);
      for (int e = 0; e < numEdges; e++) {
        length[e] = (X[edges(e, 1)] - X[edges(e, 0)]).squaredNorm();
      }
      std::vector<int> order(numEdges);
      std::iota(order.begin(), order.end(), 0);
      const int count = static_cast<int>(std::ceil(needed));
      std::nth_element(order.begin(), order.begin() + count, order.end(), [&](int a, int b) {
        return length[a] > length[b] || (length[a] == length[b] && a < b);
      });
      std::fill(split.begin(), split.end(), 0);
      for (int i = 0; i < count; i++) {
        split[order[i]] = 1;
      }
    }

    std::vector<int> midpoint(numEdges, -1);
    for (int e = 0; e < numEdges; e++) {
      if (split[e]) {
        midpoint[e] = static_cast<int>(X.size());
        X.push_back(0.5 * (X[edges(e, 0)] + X[edges(e, 1)]));
        attribute.push_back(0.5 * (attribute[edges(e, 0)] + attribute[edges(e, 1)]));
      }
    }

    std::vector<Tri> result;
    result.reserve(faces.size() * 2);
    for (size_t f = 0; f < faces.size(); f++) {
      int v[3] = {faces[f][0], faces[f][1], faces[f][2]};
      int m[3];  // m[k]: midpoint of the edge v[k] -> v[k+1], or -1
      int numSplit = 0;
      for (int k = 0; k < 3; k++) {
        m[k] = midpoint[faceEdges(static_cast<Eigen::Index>(f), k)];
        numSplit += m[k] >= 0;
      }
      auto rotate = [&]() {
        std::rotate(v, v + 1, v + 3);
        std::rotate(m, m + 1, m + 3);
      };
      if (numSplit == 0) {
        result.push_back(faces[f]);
      } else if (numSplit == 3) {
        result.push_back({v[0], m[0], m[2]});
        result.push_back({m[0], v[1], m[1]});
        result.push_back({m[2], m[1], v[2]});
        result.push_back({m[0], m[1], m[2]});
      } else if (numSplit == 1) {
        while (m[0] < 0) {
          rotate();
        }
        result.push_back({v[0], m[0], v[2]});
        result.push_back({m[0], v[1], v[2]});
      } else {
        while (m[2] >= 0) {  // the unsplit edge becomes v[2] -> v[0]
          rotate();
        }
        result.push_back({m[0], v[1], m[1]});
        // Split the remaining quad (v0, m0, m1, v2) along its shorter diagonal.
        if ((X[v[0]] - X[m[1]]).squaredNorm() <= (X[m[0]] - X[v[2]]).squaredNorm()) {
          result.push_back({v[0], m[0], m[1]});
          result.push_back({v[0], m[1], v[2]});
        } else {
          result.push_back({v[0], m[0], v[2]});
          result.push_back({m[0], m[1], v[2]});
        }
      }
    }
    faces.swap(result);
  }
}

}  // namespace

RemeshedSurface isotropicRemesh(const Eigen::MatrixXd& points, const Eigen::MatrixXi& faces,
                                const IsotropicRemeshOptions& options) {
  RemeshedSurface result;
  result.points.resize(0, 3);
  result.faces.resize(0, 3);
  const int numClusters = std::max(1, options.numClusters);
  const double adaptivity = std::isfinite(options.adaptivity) ? options.adaptivity : 0.0;
  if (points.cols() != 3 || faces.cols() != 3) {
    return result;
  }

  // Keep the valid triangles and the vertices they use.
  const int inputPoints = static_cast<int>(points.rows());
  std::vector<int> index(inputPoints, -1);
  std::vector<Tri> F;
  F.reserve(faces.rows());
  std::vector<Vec3> X;
  for (Eigen::Index j = 0; j < faces.rows(); j++) {
    Tri t = {faces(j, 0), faces(j, 1), faces(j, 2)};
    bool valid = t[0] != t[1] && t[1] != t[2] && t[0] != t[2];
    for (int k = 0; k < 3 && valid; k++) {
      valid = t[k] >= 0 && t[k] < inputPoints && points.row(t[k]).allFinite();
    }
    if (!valid) {
      continue;
    }
    for (int k = 0; k < 3; k++) {
      if (index[t[k]] < 0) {
        index[t[k]] = static_cast<int>(X.size());
        X.emplace_back(points(t[k], 0), points(t[k], 1), points(t[k], 2));
      }
      t[k] = index[t[k]];
    }
    F.push_back(t);
  }
  if (F.empty()) {
    return result;
  }

  // Work in a unit-sized frame around the bounding-box centre for well-scaled sums.
  Vec3 lo = X[0], hi = X[0];
  for (const Vec3& x : X) {
    lo = lo.cwiseMin(x);
    hi = hi.cwiseMax(x);
  }
  const Vec3 origin = 0.5 * (lo + hi);
  const double extent = (hi - lo).norm() > 0 ? (hi - lo).norm() : 1.0;
  for (Vec3& x : X) {
    x = (x - origin) / extent;
  }

  std::vector<double> curvature =
      adaptivity != 0.0 ? vertexCurvature(X, F) : std::vector<double>(X.size(), 1.0);
  subdivide(X, F, curvature, options.subsamplingRatio * numClusters);
  const int n = static_cast<int>(X.size());

  const SurfaceTopology topology(n, toMatrix(F));
  const remeshing::VertexFans fans = remeshing::buildVertexFans(topology, F);

  // Density: the vertex's share of the surface area, times its curvature (relative
  // to the mean and clamped, so flat parts keep a finite cell size) to the power of
  // the adaptivity.
  std::vector<double> weight(n, 0.0);
  for (const Tri& f : F) {
    const double area = 0.5 * faceNormalTimesTwoArea(X, f).norm();
    for (int k = 0; k < 3; k++) {
      weight[f[k]] += area / 3.0;
    }
  }
  if (adaptivity != 0.0) {
    double meanCurvature = 0.0;
    for (int v = 0; v < n; v++) {
      meanCurvature += curvature[v];
    }
    meanCurvature /= n;
    for (int v = 0; v < n; v++) {
      const double relative = meanCurvature > 0 ? std::clamp(curvature[v] / meanCurvature, 0.25, 4.0) : 1.0;
      weight[v] *= std::pow(relative, adaptivity);
    }
  }
  {
    const double meanWeight = std::accumulate(weight.begin(), weight.end(), 0.0) / n;
    const double floor = meanWeight > 0 ? 1e-9 * meanWeight : 1e-30;
    for (double& w : weight) {
      w = std::max(w, floor);
    }
  }

  // Initial clusters from weighted random seeds grown along the surface, then
  // refined by boundary swaps.
  remeshing::SplitMix64 rng(options.seed);
  remeshing::Clustering clustering(X, weight, topology, fans);
  clustering.grow(remeshing::chooseSeeds(weight, topology, numClusters, rng));
  for (int pass = 0; pass < options.maxPasses; pass++) {
    if (clustering.sweep() == 0) {
      break;
    }
  }

  const std::vector<Tri> dual = remeshing::repairClusters(F, topology, fans, numClusters, clustering);
  return remeshing::placeVertices(X, F, clustering, dual, origin, extent);
}

}  // namespace geometry
}  // namespace zorvane
