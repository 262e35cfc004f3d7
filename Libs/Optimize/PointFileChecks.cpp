/*
 * Rejects lists of points read from files when a coordinate is not finite, lies far outside a
 * given box, or repeats another point exactly. Each check stops at the first offence it meets and
 * throws std::invalid_argument naming the file and the point; an empty list passes.
 */
#include "Optimize/PointFileChecks.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace zorvane {
namespace point_file_checks {

namespace {

std::string pointText(const Point& p) { return fmt::format("({:g}, {:g}, {:g})", p[0], p[1], p[2]); }

}  // namespace

void RequireFinite(const std::vector<Point>& points, const std::string& kind, const std::string& filename) {
  for (size_t k = 0; k < points.size(); ++k) {
    const Point& p = points[k];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      throw std::invalid_argument(
          fmt::format("{} file {}: point {} {} is not finite", kind, filename, k, pointText(p)));
    }
  }
}

void RequireNear(const std::vector<Point>& points, const Point& lower, const Point& upper, const std::string& kind,
                 const std::string& filename, const std::string& shape) {
  // This has to come first: comparisons with NaN are false, so such a point would slip through the
  // bounds test below.
  RequireFinite(points, kind, filename);
  const double diagonal = lower.EuclideanDistanceTo(upper);
  for (size_t k = 0; k < points.size(); ++k) {
    const Point& p = points[k];
    for (unsigned int c = 0; c < 3; ++c) {
      // For a box from (0, 0, 0) to (3, 4, 0) the diagonal is 5, so x may run from -5 to 8 and z
      // from -5 to 5.
      if (p[c] < lower[c] - diagonal || p[c] > upper[c] + diagonal) {
        throw std::invalid_argument(
            fmt::format("{} file {}: point {} {} lies far from {} (bounds {} to {}: farther outside than their "
                        "diagonal {:g})",
                        kind, filename, k, pointText(p), shape, pointText(lower), pointText(upper), diagonal));
      }
    }
  }
}

void RequireDistinct(const std::vector<Point>& points, const std::string& kind, const std::string& filename) {
  std::vector<size_t> order(points.size());
  std::iota(order.begin(), order.end(), size_t{0});
  auto key = [&](size_t i) { return std::array<double, 3>{points[i][0], points[i][1], points[i][2]}; };
  // Sorting brings equal points together, so comparing neighbours is enough. Ties go by index,
  // which makes the message name the later point as coinciding with the earlier one. Coordinates
  // must be finite, since NaN would break the ordering that std::sort needs.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b) || (key(a) == key(b) && a < b); });
  for (size_t i = 1; i < order.size(); ++i) {
    if (key(order[i - 1]) == key(order[i])) {
      throw std::invalid_argument(fmt::format("{} file {}: point {} {} coincides with point {}", kind, filename,
                                              order[i], pointText(points[order[i]]), order[i - 1]));
    }
  }
}

}  // namespace point_file_checks
}  // namespace zorvane
