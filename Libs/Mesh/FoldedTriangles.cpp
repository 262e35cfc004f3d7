#include "Mesh/FoldedTriangles.h"

#include "Mesh/FoldedPairs.h"

#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace zorvane {

namespace {

// Two rings of neighbours around a point of an even spread.
constexpr int kNeighbours = 12;

using Triangle = std::array<Eigen::Index, 3>;

struct TurnedTriangle {
  Triangle corners{};
  int sets = 0;         // how many sets turn it over
  double cosine = 1.0;  // the smallest cosine between its normals in a set and in the reference
};

//! The indices of the neighbours of the origin among the plane points `q` (none at the
//! origin) in the Delaunay triangulation of the origin and `q`: those whose bisector
//! with the origin bounds the origin's Voronoi cell along a stretch of some length.
std::vector<int> delaunayNeighbours(const std::vector<Eigen::Vector2d>& q) {
  std::vector<int> out;
  for (size_t j = 0; j < q.size(); j++) {
    // The bisector x . q_j = |q_j|^2 / 2 as m + t d.
    const Eigen::Vector2d m = 0.5 * q[j];
    const Eigen::Vector2d d(-q[j].y(), q[j].x());
    double low = -HUGE_VAL, high = HUGE_VAL;
    for (size_t l = 0; l < q.size() && low < high; l++) {
      if (l == j) {
        continue;
      }
      // The origin's side of the bisector with q_l: x . q_l <= |q_l|^2 / 2.
      const double slope = d.dot(q[l]);
      const double room = 0.5 * q[l].squaredNorm() - m.dot(q[l]);
      if (std::abs(slope) < 1e-12 * d.squaredNorm()) {
        if (room <= 0.0) {
          high = low;
        }
      } else if (slope > 0.0) {
        high = std::min(high, room / slope);
      } else {
        low = std::max(low, room / slope);
      }
    }
    if (high - low > 1e-9) {
      out.push_back(static_cast<int>(j));
    }
  }
  return out;
}

Eigen::Vector3d triangleNormal(const Eigen::MatrixXd& points, const Triangle& t) {
  const Eigen::Vector3d a = points.row(t[0]).transpose();
  return (Eigen::Vector3d(points.row(t[1]).transpose()) - a).cross(Eigen::Vector3d(points.row(t[2]).transpose()) - a);
}

//! The triangles of the flagged points, each once, its corners in ascending order.
std::vector<Triangle> triangulate(const std::vector<bool>& flags, const Eigen::MatrixXd& reference,
                                  Eigen::Index count) {
  std::vector<Eigen::Index> kept;
  for (Eigen::Index i = 0; i < count; i++) {
    if (flags[static_cast<size_t>(i)]) {
      kept.push_back(i);
    }
  }
  std::vector<Triangle> triangles;
  if (kept.size() < 3) {
    return triangles;
  }
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(static_cast<vtkIdType>(kept.size()));
  for (size_t k = 0; k < kept.size(); k++) {
    const Eigen::Index i = kept[k];
    points->SetPoint(static_cast<vtkIdType>(k), reference(i, 0), reference(i, 1), reference(i, 2));
  }
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
  locator->SetDataSet(data);
  locator->BuildLocator();

  const int wanted = static_cast<int>(std::min<size_t>(kNeighbours + 1, kept.size()));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (size_t k = 0; k < kept.size(); k++) {
    const Eigen::Index i = kept[k];
    const Eigen::Vector3d p = reference.row(i).transpose();
    locator->FindClosestNPoints(wanted, p.data(), ids);
    std::vector<Eigen::Index> around;
    Eigen::Vector3d centre = p;
    for (vtkIdType n = 0; n < ids->GetNumberOfIds(); n++) {
      const Eigen::Index j = kept[static_cast<size_t>(ids->GetId(n))];
      if (j != i && (reference.row(j).transpose() - p).squaredNorm() > 0.0) {
        around.push_back(j);
        centre += reference.row(j).transpose();
      }
    }
    if (around.size() < 2) {
      continue;
    }
    // The plane that fits the point and its neighbours best.
    centre /= static_cast<double>(around.size() + 1);
    Eigen::Matrix3d scatter = (p - centre) * (p - centre).transpose();
    for (Eigen::Index j : around) {
      const Eigen::Vector3d v = reference.row(j).transpose() - centre;
      scatter += v * v.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    const Eigen::Vector3d u = solver.eigenvectors().col(2), w = solver.eigenvectors().col(1);
    std::vector<Eigen::Vector2d> q;
    for (Eigen::Index j : around) {
      const Eigen::Vector3d v = reference.row(j).transpose() - p;
      q.emplace_back(v.dot(u), v.dot(w));
    }
    std::vector<std::pair<double, int>> fan;
    for (int j : delaunayNeighbours(q)) {
      fan.emplace_back(std::atan2(q[static_cast<size_t>(j)].y(), q[static_cast<size_t>(j)].x()), j);
    }
    std::sort(fan.begin(), fan.end());
    for (size_t f = 0; f < fan.size() && fan.size() >= 2; f++) {
      const auto& [angle, j] = fan[f];
      const auto& [next_angle, l] = fan[(f + 1) % fan.size()];
      double gap = next_angle - angle;
      if (gap <= 0.0) {
        gap += 2.0 * M_PI;
      }
      // Neighbours on either side of a gap of half a turn or more enclose no triangle.
      if (gap >= M_PI || j == l) {
        continue;
      }
      // Corners in ascending order: a triangle is compared with itself, so its winding
      // does not matter.
      Triangle t{i, around[static_cast<size_t>(j)], around[static_cast<size_t>(l)]};
      std::sort(t.begin(), t.end());
      triangles.push_back(t);
    }
  }
  std::sort(triangles.begin(), triangles.end());
  triangles.erase(std::unique(triangles.begin(), triangles.end()), triangles.end());
  return triangles;
}

std::vector<TurnedTriangle> turnedOver(const std::vector<Triangle>& triangles, const Eigen::MatrixXd& reference,
                                       const std::vector<Eigen::MatrixXd>& sets) {
  std::vector<TurnedTriangle> turned;
  for (const Triangle& t : triangles) {
    const Eigen::Vector3d before = triangleNormal(reference, t);
    if (!(before.squaredNorm() > 0.0)) {
      continue;
    }
    TurnedTriangle found{t};
    for (const Eigen::MatrixXd& set : sets) {
      const Eigen::Vector3d after = triangleNormal(set, t);
      // Three points on one line in a set say nothing about its way round.
      if (after.squaredNorm() > 0.0 && after.dot(before) <= 0.0) {
        found.sets++;
        found.cosine = std::min(found.cosine, after.dot(before) / (after.norm() * before.norm()));
      }
    }
    if (found.sets > 0) {
      turned.push_back(found);
    }
  }
  std::stable_sort(turned.begin(), turned.end(), [](const TurnedTriangle& a, const TurnedTriangle& b) {
    return a.sets != b.sets ? a.sets > b.sets : a.cosine < b.cosine;
  });
  return turned;
}

}  // namespace

FoldedTriangles markFoldedTriangles(std::vector<bool>& flags, const Eigen::MatrixXd& reference,
                                    const std::vector<Eigen::MatrixXd>& sets, int budget) {
  FoldedTriangles result;
  const Eigen::Index count = sharedPointCount(flags, reference, sets);

  while (true) {
    const std::vector<TurnedTriangle> turned = turnedOver(triangulate(flags, reference, count), reference, sets);
    if (result.rounds == 0) {
      result.triangles = static_cast<int>(turned.size());
    }
    if (turned.empty()) {
      break;
    }
    if (result.dropped >= budget) {
      result.kept = static_cast<int>(turned.size());
      break;
    }
    result.rounds++;
    std::map<Eigen::Index, int> uses;
    for (const TurnedTriangle& t : turned) {
      for (Eigen::Index c : t.corners) uses[c] += t.sets;
    }
    std::vector<bool> marked(static_cast<size_t>(count), false);
    for (const TurnedTriangle& t : turned) {
      if (marked[static_cast<size_t>(t.corners[0])] || marked[static_cast<size_t>(t.corners[1])] ||
          marked[static_cast<size_t>(t.corners[2])]) {
        continue;
      }
      if (result.dropped >= budget) {
        break;
      }
      Eigen::Index worst = t.corners[0];
      for (Eigen::Index c : t.corners) {
        if (uses[c] > uses[worst] || (uses[c] == uses[worst] && c < worst)) {
          worst = c;
        }
      }
      marked[static_cast<size_t>(worst)] = true;
      flags[static_cast<size_t>(worst)] = false;
      result.dropped++;
    }
  }
  return result;
}

}  // namespace zorvane
