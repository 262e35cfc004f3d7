/*
 * Computes normals, areas, lengths and sparse operators of a triangle mesh by looping over its
 * faces. Two routes exist: the gradient, the normals and doubleArea start from the cross product
 * in scaledNormal, while the Laplacian and the mass need only edge lengths, so they also work
 * without vertex positions. Their position-based versions just measure the lengths and delegate.
 * Face indices have to be valid rows before any of these functions is called.
 */
#include "Geometry/MeshOperators.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorvane {
namespace geometry {

namespace {

Eigen::Vector3d corner(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::Index f, int k) {
  return V.row(F(f, k)).transpose();
}

//! Unnormalised face normal: its length is twice the face's area.
Eigen::Vector3d scaledNormal(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::Index f) {
  Eigen::Vector3d p0 = corner(V, F, f, 0);
  return (corner(V, F, f, 1) - p0).cross(corner(V, F, f, 2) - p0);
}

}  // namespace

Eigen::SparseMatrix<double> gradientOperator(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  const Eigen::Index m = F.rows();
  std::vector<Eigen::Triplet<double>> triplets;
  triplets.reserve(static_cast<size_t>(m) * 9);
  for (Eigen::Index f = 0; f < m; ++f) {
    Eigen::Vector3d n = scaledNormal(V, F, f);
    // n has length 2A, so dividing n x e by its square leaves a vector of length |e| / 2A, which
    // is one over the height above that edge. For corners (0,0), (1,0), (0,1) and k = 0, e = (-1,
    // 1) and g = (-1, -1), the gradient of 1 - x - y.
    double n2 = n.squaredNorm();
    if (n2 == 0.0) {
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      // Gradient of the hat function of corner k: the opposite edge, counter-clockwise,
      // turned by 90 degrees in the face's plane and divided by twice the area.
      Eigen::Vector3d e = corner(V, F, f, (k + 2) % 3) - corner(V, F, f, (k + 1) % 3);
      Eigen::Vector3d g = n.cross(e) / n2;
      for (int d = 0; d < 3; ++d) {
        // Rows are grouped by component, not by face: with m = 10, the y component of face 4 is in
        // row 14.
        triplets.emplace_back(static_cast<int>(d * m + f), F(f, k), g(d));
      }
    }
  }
  Eigen::SparseMatrix<double> G(3 * m, V.rows());
  G.setFromTriplets(triplets.begin(), triplets.end());
  return G;
}

Eigen::MatrixXd faceNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  Eigen::MatrixXd N = Eigen::MatrixXd::Zero(F.rows(), 3);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    Eigen::Vector3d n = scaledNormal(V, F, f);
    double len = n.norm();
    // The row of a zero-area face stays at its initial zero instead of becoming NaN.
    if (len > 0.0) {
      N.row(f) = (n / len).transpose();
    }
  }
  return N;
}

Eigen::MatrixXd vertexNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  Eigen::MatrixXd N = Eigen::MatrixXd::Zero(V.rows(), 3);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    // The unnormalised normal is the unit normal times twice the area.
    Eigen::RowVector3d n = scaledNormal(V, F, f).transpose();
    for (int k = 0; k < 3; ++k) {
      // Adding the vectors before normalising is what weights each face by its area; normalising n
      // here would give small faces equal say.
      N.row(F(f, k)) += n;
    }
  }
  for (Eigen::Index v = 0; v < N.rows(); ++v) {
    double len = N.row(v).norm();
    if (len > 0.0) {
      N.row(v) /= len;
    }
  }
  return N;
}

Eigen::VectorXd doubleArea(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  Eigen::VectorXd A(F.rows());
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    A(f) = scaledNormal(V, F, f).norm();
  }
  return A;
}

Eigen::MatrixXd edgeLengths(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  Eigen::MatrixXd L(F.rows(), 3);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    for (int k = 0; k < 3; ++k) {
      // Column k leaves out corner k: column 0 joins corners 1 and 2. The length-based functions
      // below rely on this convention.
      L(f, k) = (V.row(F(f, (k + 1) % 3)) - V.row(F(f, (k + 2) % 3))).norm();
    }
  }
  return L;
}

double triangleAreaFromLengths(double a, double b, double c) {
  // Kahan's form of Heron's formula: sort a >= b >= c and keep the brackets.
  if (a < b) std::swap(a, b);
  // The arguments are copies, so sorting them does not disturb the caller. After this swap a is
  // the largest, and the next one orders the other two.
  if (a < c) std::swap(a, c);
  if (b < c) std::swap(b, c);
  // The brackets subtract close lengths first, which keeps needle-shaped triangles accurate;
  // regrouping them loses that. For 5, 4, 3 the factors are 12, 2, 4 and 6, their product is 576
  // and the area is 24 / 4 = 6.
  double p = (a + (b + c)) * (c - (a - b)) * (c + (a - b)) * (a + (b - c));
  // Lengths that cannot form a triangle make c - (a - b) negative, and a NaN also fails the test,
  // so both give 0.
  return p > 0.0 ? 0.25 * std::sqrt(p) : 0.0;
}

Eigen::SparseMatrix<double> cotangentLaplacianFromLengths(int numVertices, const Eigen::MatrixXi& F,
                                                         const Eigen::MatrixXd& L) {
  std::vector<Eigen::Triplet<double>> triplets;
  triplets.reserve(static_cast<size_t>(F.rows()) * 12);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    double area = triangleAreaFromLengths(L(f, 0), L(f, 1), L(f, 2));
    // The weights divide by the area, so a degenerate face contributes nothing.
    if (area <= 0.0) {
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      // Half the cotangent of the angle at corner k weights the opposite edge.
      double a = L(f, k), b = L(f, (k + 1) % 3), c = L(f, (k + 2) % 3);
      // By the law of cosines the cotangent is (b^2 + c^2 - a^2) / 4A. In a 3-4-5 triangle the
      // corner opposite 5 gets weight 0 and the one opposite 3 gets 0.5 * 32 / 24 = 2/3. An obtuse
      // corner gives a negative weight.
      double w = 0.5 * (b * b + c * c - a * a) / (4.0 * area);
      int i = F(f, (k + 1) % 3), j = F(f, (k + 2) % 3);
      // These four entries cancel along each row, which is how the rows come to sum to zero. An
      // edge shared by two faces is added twice, and setFromTriplets sums the two halves.
      triplets.emplace_back(i, j, -w);
      triplets.emplace_back(j, i, -w);
      triplets.emplace_back(i, i, w);
      triplets.emplace_back(j, j, w);
    }
  }
  Eigen::SparseMatrix<double> Lap(numVertices, numVertices);
  Lap.setFromTriplets(triplets.begin(), triplets.end());
  return Lap;
}

Eigen::SparseMatrix<double> cotangentLaplacian(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  return cotangentLaplacianFromLengths(static_cast<int>(V.rows()), F, edgeLengths(V, F));
}

Eigen::VectorXd lumpedMassFromLengths(int numVertices, const Eigen::MatrixXi& F, const Eigen::MatrixXd& L) {
  // A vertex in no face, or only in zero-area ones, keeps mass 0, which matters to callers that
  // divide by the mass.
  Eigen::VectorXd M = Eigen::VectorXd::Zero(numVertices);
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    double third = triangleAreaFromLengths(L(f, 0), L(f, 1), L(f, 2)) / 3.0;
    for (int k = 0; k < 3; ++k) {
      M(F(f, k)) += third;
    }
  }
  return M;
}

Eigen::VectorXd lumpedMass(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  return lumpedMassFromLengths(static_cast<int>(V.rows()), F, edgeLengths(V, F));
}

}  // namespace geometry
}  // namespace zorvane
