#include "Mesh/WarpReferenceRefinement.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include <algorithm>
#include <array>
#include <cmath>

#include "Geometry/DelaunayFlips.h"
#include "Geometry/EdgeBisection.h"
#include "Geometry/ShortEdgeCollapse.h"
#include "Geometry/SurfaceTopology.h"
#include "Mesh/WarpProduct.h"

namespace zorvane {

namespace {

// Flips leave the surface where it is only where it is nearly flat.
constexpr double kMaxFlipDihedralDegrees = 20.0;

// Rounds of bisection around folds; each makes the warp matrix anew.
constexpr int kMaxRounds = 8;

// The bisection's length starts at half the particles' spacing and is halved while a
// round finds no edge that long around the folds, down to this share of the spacing.
constexpr double kShortestBisectionFraction = 1.0 / 64.0;

//! Points and triangles (other polygons are left out: a preparation leaves none).
void toMatrices(vtkPolyData* mesh, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
  vtkPoints* points = mesh->GetPoints();
  const vtkIdType count = points ? points->GetNumberOfPoints() : 0;
  V.resize(count, 3);
  for (vtkIdType i = 0; i < count; i++) {
    double p[3];
    points->GetPoint(i, p);
    V.row(i) << p[0], p[1], p[2];
  }
  F.resize(mesh->GetNumberOfPolys(), 3);
  Eigen::Index rows = 0;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkCellArray* polys = mesh->GetPolys();
  polys->InitTraversal();
  while (polys->GetNextCell(ids)) {
    if (ids->GetNumberOfIds() == 3) {
      F.row(rows++) << static_cast<int>(ids->GetId(0)), static_cast<int>(ids->GetId(1)),
          static_cast<int>(ids->GetId(2));
    }
  }
  F.conservativeResize(rows, 3);
}

//! A surface of the points (VTK's default type, as the preparation uses) and triangles.
//! The points read from a surface come back as they were: each was read into a double.
vtkSmartPointer<vtkPolyData> toPolyData(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetNumberOfPoints(V.rows());
  for (Eigen::Index i = 0; i < V.rows(); i++) {
    points->SetPoint(i, V(i, 0), V(i, 1), V(i, 2));
  }
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    const vtkIdType cell[3] = {F(f, 0), F(f, 1), F(f, 2)};
    polys->InsertNextCell(3, cell);
  }
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->SetPoints(points);
  out->SetPolys(polys);
  return out;
}

double meanEdgeLength(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  double total = 0.0;
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    for (int k = 0; k < 3; k++) total += (V.row(F(f, k)) - V.row(F(f, (k + 1) % 3))).norm();
  }
  return F.rows() > 0 ? total / (3.0 * static_cast<double>(F.rows())) : 0.0;
}

//! Neighbours of a hexagonal packing of `particles` points over the surface's area lie
//! this far apart.
double particleSpacing(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::Index particles) {
  double area = 0.0;
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    const Eigen::Vector3d a = V.row(F(f, 0)).transpose(), b = V.row(F(f, 1)).transpose(),
                          c = V.row(F(f, 2)).transpose();
    area += 0.5 * (b - a).cross(c - a).norm();
  }
  return particles > 0 ? std::sqrt(2.0 * area / (std::sqrt(3.0) * static_cast<double>(particles))) : 0.0;
}

//! Unnormalised face normals of the points.
Eigen::MatrixXd faceNormals(const Eigen::MatrixXd& P, const Eigen::MatrixXi& F) {
  Eigen::MatrixXd N(F.rows(), 3);
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    const Eigen::RowVector3d a = P.row(F(f, 0)), b = P.row(F(f, 1)), c = P.row(F(f, 2));
    N.row(f) = (b - a).cross(c - a);
  }
  return N;
}

//! The edges between exactly two faces, with those faces.
struct InnerEdges {
  std::vector<std::array<int, 2>> faces;
};

InnerEdges innerEdges(const geometry::SurfaceTopology& topology) {
  InnerEdges inner;
  for (int e = 0; e < topology.numEdges(); e++) {
    const geometry::IndexRange along = topology.edgeFaces(e);
    if (along.size() == 2 && along[0] != along[1]) {
      inner.faces.push_back({along[0], along[1]});
    }
  }
  return inner;
}

//! Marks the faces that fold in the points: a face and its neighbour across an edge that
//! face opposite ways, of the pairs that `unfolded` lists (those that did not in the reference).
void markFolds(const Eigen::MatrixXd& P, const Eigen::MatrixXi& F, const InnerEdges& edges,
               const std::vector<bool>& unfolded, std::vector<bool>& folded) {
  const Eigen::MatrixXd N = faceNormals(P, F);
  for (size_t e = 0; e < edges.faces.size(); e++) {
    const auto [f, g] = edges.faces[e];
    if (unfolded[e] && N.row(f).dot(N.row(g)) < 0.0) {
      folded[static_cast<size_t>(f)] = true;
      folded[static_cast<size_t>(g)] = true;
    }
  }
}

}  // namespace

vtkSmartPointer<vtkPolyData> withoutSlivers(vtkPolyData* prepared, const std::vector<bool>& fixed,
                                            double shortEdgeFraction, std::vector<int>& renumbered,
                                            WarpReferenceRefinement& refinement) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  toMatrices(prepared, V, F);
  refinement.collapses =
      geometry::collapseShortEdges(V, F, shortEdgeFraction * meanEdgeLength(V, F), &fixed, &renumbered);
  refinement.flips += geometry::flipEdgesToDelaunay(V, F, kMaxFlipDihedralDegrees);
  return toPolyData(V, F);
}

bool refineAroundFolds(vtkSmartPointer<vtkPolyData>& reference, Eigen::Index particles,
                       const std::vector<Eigen::MatrixXd>& targets, const WarpMatrixSolver& solve, Eigen::MatrixXd& W,
                       WarpReferenceRefinement& refinement) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  toMatrices(reference, V, F);
  refinement.targets = static_cast<int>(targets.size());
  refinement.spacing = particleSpacing(V, F, particles);
  double length = 0.5 * refinement.spacing;
  const double shortest = kShortestBisectionFraction * refinement.spacing;
  // The surface with the fewest folds so far, with its warp: a round that folds no fewer
  // faces (particles that cross in a target fold any surface) is taken back.
  struct Best {
    Eigen::MatrixXd V, W;
    Eigen::MatrixXi F;
    int folded = -1;
    int added = 0, rounds = 0, flips = 0;
  } best;
  for (int round = 0;; round++) {
    if (!solve(V, F, W)) {
      return false;
    }
    if (targets.empty()) {
      break;
    }
    const geometry::SurfaceTopology topology(static_cast<int>(V.rows()), F);
    const InnerEdges edges = innerEdges(topology);
    std::vector<bool> unfolded(edges.faces.size(), true);
    {
      const Eigen::MatrixXd N = faceNormals(V, F);
      for (size_t e = 0; e < edges.faces.size(); e++) {
        unfolded[e] = N.row(edges.faces[e][0]).dot(N.row(edges.faces[e][1])) >= 0.0;
      }
    }
    std::vector<bool> folded(static_cast<size_t>(F.rows()), false);
    for (const Eigen::MatrixXd& points : warpPoints(W, targets)) {
      markFolds(points, F, edges, unfolded, folded);
    }
    const int count = static_cast<int>(std::count(folded.begin(), folded.end(), true));
    if (best.folded >= 0 && count >= best.folded) {
      V = std::move(best.V);
      F = std::move(best.F);
      W = std::move(best.W);
      refinement.added = best.added;
      refinement.rounds = best.rounds;
      refinement.flips = best.flips;
      break;
    }
    refinement.folded = count;
    if (count == 0 || round == kMaxRounds || !(length > 0.0)) {
      break;
    }
    best = Best{V, W, F, count, refinement.added, refinement.rounds, refinement.flips};
    // The folded faces and every face that shares a corner with one.
    std::vector<bool> region(folded.size(), false);
    for (size_t f = 0; f < folded.size(); f++) {
      if (!folded[f]) {
        continue;
      }
      for (int k = 0; k < 3; k++) {
        for (const int g : topology.vertexFaces(F(static_cast<Eigen::Index>(f), k))) {
          region[static_cast<size_t>(g)] = true;
        }
      }
    }
    int added = 0;
    while (added == 0 && length >= shortest) {
      std::vector<bool> within = region;
      added = geometry::bisectLongEdges(V, F, length, &within);
      if (added == 0) {
        length *= 0.5;
      }
    }
    if (added == 0) {
      break;
    }
    refinement.added += added;
    refinement.rounds++;
    refinement.flips += geometry::flipEdgesToDelaunay(V, F, kMaxFlipDihedralDegrees);
  }
  if (refinement.added > 0) {
    reference = toPolyData(V, F);
  }
  return true;
}

std::vector<Eigen::MatrixXd> populationShapes(const std::vector<Eigen::MatrixXd>& shapes) {
  std::vector<Eigen::MatrixXd> out = shapes;
  if (shapes.empty()) {
    return out;
  }
  const Eigen::Index n = static_cast<Eigen::Index>(shapes.size());
  const Eigen::Index rows = shapes[0].rows();
  using Rows = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;
  Eigen::MatrixXd flat(n, 3 * rows);
  for (Eigen::Index s = 0; s < n; s++) {
    const Rows shape = shapes[static_cast<size_t>(s)];
    flat.row(s) = Eigen::Map<const Eigen::RowVectorXd>(shape.data(), shape.size());
  }
  const Eigen::RowVectorXd mean = flat.colwise().mean();
  const auto unflat = [rows](const Eigen::RowVectorXd& values) {
    Rows shape(rows, 3);
    Eigen::Map<Eigen::RowVectorXd>(shape.data(), shape.size()) = values;
    return Eigen::MatrixXd(shape);
  };
  out.push_back(unflat(mean));
  if (n < 2) {
    return out;
  }
  const Eigen::BDCSVD<Eigen::MatrixXd> svd(flat.rowwise() - mean, Eigen::ComputeThinV);
  const Eigen::VectorXd& values = svd.singularValues();
  for (Eigen::Index m = 0; m < values.size(); m++) {
    // Modes of no variance (rounding in a population of fewer shapes than values) move nothing.
    if (!(values[m] > 1e-12 * values[0])) {
      break;
    }
    const double deviation = values[m] / std::sqrt(static_cast<double>(n - 1));
    for (const double side : {-2.0, 2.0}) {
      out.push_back(unflat(mean + side * deviation * svd.matrixV().col(m).transpose()));
    }
  }
  return out;
}

}  // namespace zorvane
