#include "Geometry/HeatGeodesics.h"

#include "Common/ParallelFor.h"
#include "Geometry/MeshOperators.h"
#include "Geometry/SurfaceTopology.h"

#include <Eigen/SparseCholesky>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvane {
namespace geometry {

namespace {

//! Lengthens every edge by the same amount so that each face satisfies the triangle
//! inequality with margin `delta`.
void mollifyEdgeLengths(Eigen::MatrixXd& L, double delta) {
  double eps = 0.0;
  for (Eigen::Index f = 0; f < L.rows(); ++f) {
    for (int k = 0; k < 3; ++k) {
      double slack = L(f, (k + 1) % 3) + L(f, (k + 2) % 3) - L(f, k);
      eps = std::max(eps, delta - slack);
    }
  }
  if (eps > 0.0) {
    L.array() += eps;
  }
}

}  // namespace

struct HeatGeodesicSolver::Impl {
  int n = 0;
  Eigen::MatrixXi F;
  double time = 0.0;
  // Per face: the area and the 2-D gradients of the three hat functions in the face's
  // own layout (corner 0 at the origin, corner 1 on the x axis).
  Eigen::VectorXd area;
  Eigen::MatrixXd gradX, gradY;  // m x 3
  Eigen::VectorXi component;                       // per vertex
  Eigen::Array<bool, Eigen::Dynamic, 1> boundary;  // per vertex: on an edge with one face
  bool hasBoundary = false;
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> heat, heatDirichlet, poisson;

  //! The normalised gradient field of the heat flow u and the Poisson solution whose
  //! gradient best matches it; defined up to a constant.
  Eigen::VectorXd potentialFromHeat(const Eigen::VectorXd& u) const;
};

HeatGeodesicSolver::HeatGeodesicSolver(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                       double timeCoefficient)
    : impl_(std::make_unique<Impl>()) {
  if (V.cols() != 3 || (F.rows() > 0 && F.cols() != 3)) {
    throw std::invalid_argument("HeatGeodesicSolver: expected an n x 3 vertex matrix and an m x 3 face matrix");
  }
  const int n = static_cast<int>(V.rows());
  if (F.size() > 0 && (F.minCoeff() < 0 || F.maxCoeff() >= n)) {
    throw std::invalid_argument("HeatGeodesicSolver: face index out of range");
  }
  Impl& d = *impl_;
  d.n = n;
  d.F = F;
  const Eigen::Index m = F.rows();

  Eigen::MatrixXd L = edgeLengths(V, F);
  const double meanEdge = m > 0 ? L.mean() : 0.0;
  mollifyEdgeLengths(L, 1e-6 * meanEdge);
  d.time = timeCoefficient * meanEdge * meanEdge;

  d.area.resize(m);
  d.gradX.resize(m, 3);
  d.gradY.resize(m, 3);
  for (Eigen::Index f = 0; f < m; ++f) {
    const double l0 = L(f, 0), l1 = L(f, 1), l2 = L(f, 2);
    const double A = triangleAreaFromLengths(l0, l1, l2);
    d.area(f) = A;
    if (A <= 0.0 || l2 <= 0.0) {
      d.gradX.row(f).setZero();
      d.gradY.row(f).setZero();
      continue;
    }
    // Lay the face out in its plane: q0 = (0, 0), q1 = (l2, 0), q2 above the x axis.
    const double x2 = (l2 * l2 + l1 * l1 - l0 * l0) / (2.0 * l2);
    const double y2 = 2.0 * A / l2;
    const double qx[3] = {0.0, l2, x2}, qy[3] = {0.0, 0.0, y2};
    for (int k = 0; k < 3; ++k) {
      // Opposite edge turned by +90 degrees, over twice the area.
      const double ex = qx[(k + 2) % 3] - qx[(k + 1) % 3], ey = qy[(k + 2) % 3] - qy[(k + 1) % 3];
      d.gradX(f, k) = -ey / (2.0 * A);
      d.gradY(f, k) = ex / (2.0 * A);
    }
  }

  const SurfaceTopology topology(n, F);
  d.component = topology.components();
  d.boundary = topology.boundaryVertices();
  d.hasBoundary = topology.hasBoundary();

  Eigen::SparseMatrix<double> Lap = cotangentLaplacianFromLengths(n, F, L);
  Eigen::VectorXd mass = lumpedMassFromLengths(n, F, L);
  const double totalArea = mass.sum();
  // The Poisson shift only makes the singular Laplacian definite; the constant it
  // leaves undetermined is removed by shifting the source to zero. Scaled by the
  // area so that its effect on the result does not depend on the mesh's units.
  const double eps = totalArea > 0.0 ? 1e-6 / totalArea : 1.0;

  std::vector<Eigen::Triplet<double>> diag;
  std::vector<Eigen::Triplet<double>> pin;
  diag.reserve(n);
  for (int v = 0; v < n; ++v) {
    if (mass(v) > 0.0) {
      diag.emplace_back(v, v, mass(v));
    } else {
      // A vertex in no face (or only in zero-area faces): keep the systems regular.
      pin.emplace_back(v, v, 1.0);
    }
  }
  Eigen::SparseMatrix<double> Mdiag(n, n), Pin(n, n);
  Mdiag.setFromTriplets(diag.begin(), diag.end());
  Pin.setFromTriplets(pin.begin(), pin.end());

  const Eigen::SparseMatrix<double> heatMatrix = Mdiag + d.time * Lap + Pin;
  const Eigen::SparseMatrix<double> poissonMatrix = Lap + eps * Mdiag + Pin;

  Eigen::SparseMatrix<double> dirichletMatrix;
  if (d.hasBoundary) {
    // Heat step with zero temperature on the boundary: boundary rows and columns
    // replaced by the identity.
    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(static_cast<size_t>(heatMatrix.nonZeros()));
    for (int col = 0; col < heatMatrix.outerSize(); ++col) {
      for (Eigen::SparseMatrix<double>::InnerIterator it(heatMatrix, col); it; ++it) {
        const bool fixed = d.boundary(it.row()) || d.boundary(it.col());
        if (!fixed) triplets.emplace_back(static_cast<int>(it.row()), static_cast<int>(it.col()), it.value());
      }
    }
    for (int v = 0; v < n; ++v) {
      if (d.boundary(v)) triplets.emplace_back(v, v, 1.0);
    }
    dirichletMatrix.resize(n, n);
    dirichletMatrix.setFromTriplets(triplets.begin(), triplets.end());
  }

  // The factorizations are independent of each other: run them side by side. Each is
  // computed by one thread, so the result does not depend on the thread count.
  parallelInvoke([&] { d.heat.compute(heatMatrix); }, [&] { d.poisson.compute(poissonMatrix); },
                 [&] {
                   if (d.hasBoundary) d.heatDirichlet.compute(dirichletMatrix);
                 });
  const bool ok = d.heat.info() == Eigen::Success && d.poisson.info() == Eigen::Success &&
                  (!d.hasBoundary || d.heatDirichlet.info() == Eigen::Success);
  if (!ok) {
    throw std::runtime_error("HeatGeodesicSolver: factorization failed");
  }
}

Eigen::VectorXd HeatGeodesicSolver::Impl::potentialFromHeat(const Eigen::VectorXd& u) const {
  const Impl& d = *this;

  // Integrated divergence of the unit field X = -grad u / |grad u|.
  Eigen::VectorXd div = Eigen::VectorXd::Zero(d.n);
  const Eigen::Index m = d.F.rows();
  for (Eigen::Index f = 0; f < m; ++f) {
    const int i0 = d.F(f, 0), i1 = d.F(f, 1), i2 = d.F(f, 2);
    const double gx = d.gradX(f, 0) * u(i0) + d.gradX(f, 1) * u(i1) + d.gradX(f, 2) * u(i2);
    const double gy = d.gradY(f, 0) * u(i0) + d.gradY(f, 1) * u(i1) + d.gradY(f, 2) * u(i2);
    const double len = std::sqrt(gx * gx + gy * gy);
    if (!(len > 0.0)) {
      continue;
    }
    const double xx = -gx / len, xy = -gy / len, a = d.area(f);
    div(i0) += a * (d.gradX(f, 0) * xx + d.gradY(f, 0) * xy);
    div(i1) += a * (d.gradX(f, 1) * xx + d.gradY(f, 1) * xy);
    div(i2) += a * (d.gradX(f, 2) * xx + d.gradY(f, 2) * xy);
  }

  return poisson.solve(div);
}

HeatGeodesicSolver::~HeatGeodesicSolver() = default;

int HeatGeodesicSolver::numVertices() const { return impl_->n; }

double HeatGeodesicSolver::diffusionTime() const { return impl_->time; }

Eigen::VectorXd HeatGeodesicSolver::computeDistance(int source) const {
  const Impl& d = *impl_;
  if (source < 0 || source >= d.n) {
    throw std::out_of_range("HeatGeodesicSolver: source vertex " + std::to_string(source) + " out of range");
  }
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(d.n);
  rhs(source) = 1.0;
  Eigen::VectorXd u = d.heat.solve(rhs);
  if (d.hasBoundary && !d.boundary(source)) {
    // On a surface with boundary, average the zero-flux and the zero-temperature heat
    // flows. (A boundary source has a zero-temperature flow of zero: nothing to add.)
    u += d.heatDirichlet.solve(rhs);
  }
  Eigen::VectorXd phi = d.potentialFromHeat(u);
  const double shift = phi(source);
  const int comp = d.component(source);
  const double inf = std::numeric_limits<double>::infinity();
  for (int v = 0; v < d.n; ++v) {
    if (d.component(v) != comp) {
      phi(v) = inf;
    } else {
      phi(v) = std::max(0.0, phi(v) - shift);
    }
  }
  phi(source) = 0.0;
  return phi;
}

Eigen::VectorXd HeatGeodesicSolver::computeDistance(int face, const Eigen::Vector3d& weights) const {
  const Impl& d = *impl_;
  if (face < 0 || face >= d.F.rows()) {
    throw std::out_of_range("HeatGeodesicSolver: source face " + std::to_string(face) + " out of range");
  }
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(d.n);
  for (int k = 0; k < 3; ++k) {
    rhs(d.F(face, k)) += weights(k);
  }
  // The zero-temperature flow sees only the weight on interior corners; a point on a
  // boundary edge has none, and uses the zero-flux flow alone like a boundary vertex.
  Eigen::VectorXd interior = rhs;
  bool anyInterior = false;
  if (d.hasBoundary) {
    for (int k = 0; k < 3; ++k) {
      const int v = d.F(face, k);
      if (d.boundary(v)) {
        interior(v) = 0.0;
      } else if (interior(v) != 0.0) {
        anyInterior = true;
      }
    }
  }
  Eigen::VectorXd phi = d.heat.solve(rhs);
  if (anyInterior) {
    phi += d.heatDirichlet.solve(interior);
  }
  phi = d.potentialFromHeat(phi);

  double shift = 0.0;
  for (int k = 0; k < 3; ++k) {
    shift += weights(k) * phi(d.F(face, k));
  }
  const int comp = d.component(d.F(face, 0));
  const double inf = std::numeric_limits<double>::infinity();
  for (int v = 0; v < d.n; ++v) {
    phi(v) = d.component(v) != comp ? inf : std::max(0.0, phi(v) - shift);
  }
  return phi;
}

}  // namespace geometry
}  // namespace zorvane
