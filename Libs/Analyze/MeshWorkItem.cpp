#include "Analyze/MeshWorkItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
  // Equal requests share long runs of identical values (a cache hit compares the whole
  // vector, twice): skip bitwise-identical blocks with memcmp, compare values inside the
  // first block that differs. Identical bits always compare equal in the order.
  constexpr Eigen::Index block = 64;
  const double* a = points.data();
  const double* b = other.points.data();
  for (Eigen::Index start = 0; start < points.size(); start += block) {
    const Eigen::Index end = std::min(start + block, points.size());
    if (std::memcmp(a + start, b + start, static_cast<size_t>(end - start) * sizeof(double)) == 0) {
      continue;
    }
    for (Eigen::Index i = start; i < end; i++) {
      const int order = compare_values(a[i], b[i]);
      if (order != 0) {
        return order < 0;
      }
    }
  }
  return false;
}

bool MeshWorkItem::operator==(const MeshWorkItem& other) const { return !(*this < other) && !(other < *this); }

}  // namespace zorvane
