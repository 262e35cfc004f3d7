#include "Analyze/MeshWorkItem.h"

#include <cmath>

namespace zorvane {

namespace {

//! -1, 0 or 1 in the total order where every NaN is equal to every other and greater
//! than every number.
int compare_values(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) {
    return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
  }
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

bool MeshWorkItem::operator<(const MeshWorkItem& other) const {
  if (filename != other.filename) {
    return filename < other.filename;
  }
  if (!filename.empty()) {
    return false;
  }
  if (domain != other.domain) {
    return domain < other.domain;
  }
  if (points.size() != other.points.size()) {
    return points.size() < other.points.size();
  }
  for (Eigen::Index i = 0; i < points.size(); i++) {
    const int order = compare_values(points[i], other.points[i]);
    if (order != 0) {
      return order < 0;
    }
  }
  return false;
}

bool MeshWorkItem::operator==(const MeshWorkItem& other) const { return !(*this < other) && !(other < *this); }

}  // namespace zorvane
