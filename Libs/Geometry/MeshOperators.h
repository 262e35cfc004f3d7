#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

// Discrete differential operators of a triangle mesh given as a vertex matrix V
// (n x 3, one point per row) and a face matrix F (m x 3, vertex indices per row).

namespace zorvane {
namespace geometry {

//! Gradient operator G (3m x n): for a per-vertex function u, rows f, m + f and 2m + f
//! of G * u are the x, y and z components of the gradient of the piecewise-linear
//! interpolant of u on face f. Zero-area faces get zero rows; entries for a vertex that
//! appears twice in one face are summed.
Eigen::SparseMatrix<double> gradientOperator(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

//! Unit normal of each face (m x 3), following the face's winding; zero for a
//! degenerate face.
Eigen::MatrixXd faceNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

//! Unit vertex normals (n x 3): the sum of the normals of the faces around a vertex,
//! each weighted by its area, normalised; zero for a vertex in no face (or whose
//! weighted sum vanishes).
Eigen::MatrixXd vertexNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

//! Twice the area of each face (m entries).
Eigen::VectorXd doubleArea(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

//! Cotangent Laplacian (n x n, symmetric positive semi-definite): off-diagonal entry
//! (i, j) is -(cot a + cot b) / 2 over the angles opposite edge ij, the diagonal makes
//! each row sum to zero.
Eigen::SparseMatrix<double> cotangentLaplacian(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

//! Same Laplacian from per-face edge lengths: L(f, k) is the length of the edge
//! opposite corner k of face f.
Eigen::SparseMatrix<double> cotangentLaplacianFromLengths(int numVertices, const Eigen::MatrixXi& F,
                                                         const Eigen::MatrixXd& L);

//! Lumped (barycentric) mass: one third of the area of each face goes to each corner.
//! The entries sum to the surface area.
Eigen::VectorXd lumpedMass(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

//! Lumped mass from per-face edge lengths (as cotangentLaplacianFromLengths).
Eigen::VectorXd lumpedMassFromLengths(int numVertices, const Eigen::MatrixXi& F, const Eigen::MatrixXd& L);

//! Per-face edge lengths: column k is the length of the edge opposite corner k.
Eigen::MatrixXd edgeLengths(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

//! Area of a triangle with side lengths a, b, c (numerically stable Heron's formula);
//! 0 when the lengths violate the triangle inequality.
double triangleAreaFromLengths(double a, double b, double c);

}  // namespace geometry
}  // namespace zorvane
