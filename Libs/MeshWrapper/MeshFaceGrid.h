#pragma once

#include <Eigen/Core>

#include <vector>

namespace zorvane {

//! A uniform grid over a triangle surface's faces: each grid cell lists the faces whose
//! bounding box, padded by `margin`, overlaps it. FacesNear(p) lists (in face order) a
//! superset of the faces whose padded box contains p, so every face missing from it is
//! farther than `margin` from p. Built once; the queries are const and safe from many
//! threads.
class MeshFaceGrid {
 public:
  //! V: n x 3 vertex coordinates; F: m x 3 corner indices. The cells' side is the
  //! faces' mean box extent times sqrt(faces_per_cell) / 2, with at most 64 cells along
  //! an axis.
  MeshFaceGrid(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double margin, int faces_per_cell = 4);

  double margin() const { return margin_; }

  //! The faces listed for p's cell, or null when p lies outside the grid (then no face is
  //! within `margin` of p). `count` receives the length of the list.
  const int* FacesNear(const double* p, int& count) const;

  //! Whether p lies in face f's padded bounding box.
  bool InPaddedBox(const double* p, int f) const {
    const double* b = &boxes_[6 * static_cast<size_t>(f)];
    return p[0] >= b[0] && p[0] <= b[1] && p[1] >= b[2] && p[1] <= b[3] && p[2] >= b[4] && p[2] <= b[5];
  }

 private:
  double margin_;
  double lower_[3] = {0.0, 0.0, 0.0};
  double cell_size_[3] = {1.0, 1.0, 1.0};
  int dims_[3] = {1, 1, 1};
  //! Per face: padded box as x0, x1, y0, y1, z0, z1.
  std::vector<double> boxes_;
  //! Cell c's faces are faces_[offsets_[c] .. offsets_[c + 1]).
  std::vector<int> offsets_;
  std::vector<int> faces_;
};

}  // namespace zorvane
