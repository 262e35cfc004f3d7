/*
 * Generates repeatable point sets and rotation matrices. The asymmetric cloud starts from the unit
 * sphere spiral and deforms it, while the random set draws from a seeded generator and rejects
 * points that lie too close.
 */
#include "Support/PointSets.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace zorvane {
namespace test {

PointList fibonacciSpherePoints(int count, double radius, const std::array<double, 3>& center) {
  PointList points;
  points.reserve(count);
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < count; i++) {
    // Heights are the middles of equal slices, so the poles are never hit: a count of 4 gives
    // 0.75, 0.25, -0.25 and -0.75.
    const double z = 1.0 - (2.0 * i + 1.0) / count;
    const double r = std::sqrt(1.0 - z * z);
    const double phi = golden * i;
    points.push_back({center[0] + radius * r * std::cos(phi), center[1] + radius * r * std::sin(phi),
                      center[2] + radius * z});
  }
  return points;
}

PointList asymmetricPointCloud(int count, double a, double b, double c) {
  PointList points = fibonacciSpherePoints(count);
  for (auto& p : points) {
    // A bump towards +x,+y,+z breaks the ellipsoid's mirror symmetries.
    const double bump = 0.5 * std::exp(-4.0 * ((p[0] - 0.6) * (p[0] - 0.6) + (p[1] - 0.5) * (p[1] - 0.5) +
                                               (p[2] - 0.6) * (p[2] - 0.6)));
    // The bump is measured on the unit sphere, before the semi-axes stretch it. It pushes points
    // outwards by up to half near its centre and by almost nothing on the opposite side.
    p = {a * p[0] * (1.0 + bump), b * p[1] * (1.0 + bump), c * p[2] * (1.0 + bump)};
  }
  return points;
}

std::array<double, 9> rotationMatrix(const std::array<double, 3>& axis, double angle) {
  // The axis may have any length except zero, since it is divided by its norm. A quarter turn
  // about z gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), which take x to y for column vectors.
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double x = axis[0] / n, y = axis[1] / n, z = axis[2] / n;
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
          t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
          t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

PointList separatedRandomPoints(int count, double halfExtent, double minDistance, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> coordinate(-halfExtent, halfExtent);
  PointList points;
  for (int attempts = 0; static_cast<int>(points.size()) < count; attempts++) {
    // The limit covers all draws together, not each point: a count of 10 allows 10001 draws before
    // the throw.
    if (attempts > 1000 * count) {
      throw std::invalid_argument("separatedRandomPoints: the cube is too small for that many points");
    }
    // Braces evaluate left to right, so x, y and z take their draws in a fixed order.
    const std::array<double, 3> p = {coordinate(generator), coordinate(generator), coordinate(generator)};
    bool separated = true;
    for (const auto& q : points) {
      const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
      separated = separated && dx * dx + dy * dy + dz * dz >= minDistance * minDistance;
    }
    if (separated) {
      points.push_back(p);
    }
  }
  return points;
}

}  // namespace test
}  // namespace zorvane
