/*
 * Sorts the triangles into the cells of a uniform grid, so that a point query looks at one cell's
 * faces rather than the whole surface. The constructor pads each face's box and joins the boxes
 * into the grid's bounds, picks the cell size, then packs the cells' lists into one flat array.
 * FacesNear maps a point to its cell with the same origin, cell size and cell numbering, and
 * returns a pointer into that array, which the grid owns.
 */
#include "MeshWrapper/MeshFaceGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvane {

namespace {

int clampIndex(double t, int dim) {
  // NaN and points beyond the grid both land outside [0, dim).
  if (!(t >= 0.0)) return -1;
  // The comparison is made in double before the cast, because converting a value too large for int
  // is undefined.
  if (t >= static_cast<double>(dim)) return dim;
  return static_cast<int>(t);
}

}  // namespace

MeshFaceGrid::MeshFaceGrid(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double margin, int faces_per_cell)
    : margin_(margin) {
  const Eigen::Index m = F.rows();
  boxes_.resize(6 * static_cast<size_t>(m));
  double upper[3];
  for (int d = 0; d < 3; ++d) {
    lower_[d] = std::numeric_limits<double>::infinity();
    upper[d] = -std::numeric_limits<double>::infinity();
  }
  for (Eigen::Index f = 0; f < m; ++f) {
    double* b = &boxes_[6 * static_cast<size_t>(f)];
    for (int d = 0; d < 3; ++d) {
      double lo = V(F(f, 0), d), hi = lo;
      for (int k = 1; k < 3; ++k) {
        lo = std::min(lo, V(F(f, k), d));
        hi = std::max(hi, V(F(f, k), d));
      }
      b[2 * d] = lo - margin_;
      b[2 * d + 1] = hi + margin_;
      lower_[d] = std::min(lower_[d], b[2 * d]);
      upper[d] = std::max(upper[d], b[2 * d + 1]);
    }
  }
  if (m == 0) {
    // Without faces lower_ stays infinite, so every query ends at index -1 and returns null.
    offsets_.assign(2, 0);
    return;
  }
  // The surface fills a thin shell of its box, so the cells are sized from the faces'
  // mean extent rather than from the box volume: a cell of side s meets about
  // (s / extent + 1)^2 faces, a few for the default.
  double mean_extent = 0.0;
  for (Eigen::Index f = 0; f < m; ++f) {
    const double* b = &boxes_[6 * static_cast<size_t>(f)];
    mean_extent += std::max({b[1] - b[0], b[3] - b[2], b[5] - b[4]});
  }
  mean_extent /= static_cast<double>(m);
  // With the default of 4 faces the factor is sqrt(4) / 2 = 1, so a cell is as wide as the mean
  // face box. The tiny floor keeps the divisor above zero.
  const double side = std::max(mean_extent * std::sqrt(static_cast<double>(faces_per_cell)) * 0.5, 1e-300);
  for (int d = 0; d < 3; ++d) {
    const double extent = upper[d] - lower_[d];
    // Rounding up and then dividing makes the cells fill the extent exactly: extent 10 with side 3
    // gives 4 cells of 2.5.
    dims_[d] = std::clamp(static_cast<int>(std::ceil(extent / side)), 1, 64);
    cell_size_[d] = extent > 0.0 ? extent / dims_[d] : 1.0;
  }

  const size_t cells = static_cast<size_t>(dims_[0]) * dims_[1] * dims_[2];
  auto cellRange = [&](const double* b, int d, int& i0, int& i1) {
    i0 = std::clamp(static_cast<int>(std::floor((b[2 * d] - lower_[d]) / cell_size_[d])), 0, dims_[d] - 1);
    i1 = std::clamp(static_cast<int>(std::floor((b[2 * d + 1] - lower_[d]) / cell_size_[d])), 0, dims_[d] - 1);
  };
  std::vector<int> counts(cells + 1, 0);
  // The first pass only counts the faces per cell; the second writes them. Both visit faces in
  // ascending order, which keeps each list in face order.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      offsets_.assign(cells + 1, 0);
      // Counts 2, 0, 3 become offsets 0, 2, 2, 5.
      for (size_t c = 0; c < cells; ++c) offsets_[c + 1] = offsets_[c] + counts[c];
      faces_.resize(static_cast<size_t>(offsets_[cells]));
      // From here counts holds how many faces each cell has received so far.
      std::fill(counts.begin(), counts.end(), 0);
    }
    for (Eigen::Index f = 0; f < m; ++f) {
      const double* b = &boxes_[6 * static_cast<size_t>(f)];
      int r[3][2];
      for (int d = 0; d < 3; ++d) cellRange(b, d, r[d][0], r[d][1]);
      for (int z = r[2][0]; z <= r[2][1]; ++z) {
        for (int y = r[1][0]; y <= r[1][1]; ++y) {
          for (int x = r[0][0]; x <= r[0][1]; ++x) {
            const size_t c = (static_cast<size_t>(z) * dims_[1] + y) * dims_[0] + x;
            if (pass == 1) faces_[static_cast<size_t>(offsets_[c] + counts[c])] = static_cast<int>(f);
            ++counts[c];
          }
        }
      }
    }
  }
}

const int* MeshFaceGrid::FacesNear(const double* p, int& count) const {
  count = 0;
  int index[3];
  for (int d = 0; d < 3; ++d) {
    index[d] = clampIndex((p[d] - lower_[d]) / cell_size_[d], dims_[d]);
    // A point on the grid's upper face belongs to the last cell.
    if (index[d] == dims_[d] && p[d] <= lower_[d] + cell_size_[d] * dims_[d]) index[d] = dims_[d] - 1;
    if (index[d] < 0 || index[d] >= dims_[d]) return nullptr;
  }
  const size_t c = (static_cast<size_t>(index[2]) * dims_[1] + index[1]) * dims_[0] + index[0];
  count = offsets_[c + 1] - offsets_[c];
  // An empty cell inside the grid gives a count of 0, so go by the count.
  return faces_.data() + offsets_[c];
}

}  // namespace zorvane
