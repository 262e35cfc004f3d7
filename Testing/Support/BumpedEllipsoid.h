#pragma once

// Ellipsoids with a bump or a dent on one side: shapes that are not convex, as
// segmentations (ImageMakers), marching-cubes surfaces (ShapeMakers) and corresponding
// particles. Header-only and plain C++: the image makers, the VTK-only shape makers and
// the tests share one definition of the shape.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace zorvane {
namespace test {

//! The ellipsoid with semi-axes `semiAxes` around `center`, pushed out (height > 0) or
//! in (height < 0, a concave dent) around one direction. In the frame where the
//! ellipsoid is the unit sphere (q = (x - center) / semiAxes per axis), the surface lies
//! at |q| = 1 + height * exp(-(angle(q, direction) / width)^2): `height` is a fraction of
//! the radius, `width` an angle in radians.
struct BumpedEllipsoid {
  std::array<double, 3> semiAxes{1.0, 1.0, 1.0};
  std::array<double, 3> center{0.0, 0.0, 0.0};
  std::array<double, 3> direction{0.0, 0.0, 1.0};  //!< unit
  double height = 0.0;
  double width = 0.5;

  //! The radius, in the unit-sphere frame, along the unit direction u.
  double radius(const std::array<double, 3>& u) const {
    const double c = std::clamp(u[0] * direction[0] + u[1] * direction[1] + u[2] * direction[2], -1.0, 1.0);
    const double angle = std::acos(c) / width;
    return 1.0 + height * std::exp(-angle * angle);
  }

  //! Negative inside, positive outside, zero on the surface: |q| - radius(q / |q|), in
  //! units of the smallest semi-axis.
  double level(const std::array<double, 3>& x) const {
    std::array<double, 3> q;
    for (int d = 0; d < 3; d++) q[d] = (x[d] - center[d]) / semiAxes[d];
    const double r = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (r == 0.0) return -std::min({semiAxes[0], semiAxes[1], semiAxes[2]});
    const std::array<double, 3> u{q[0] / r, q[1] / r, q[2] / r};
    return (r - radius(u)) * std::min({semiAxes[0], semiAxes[1], semiAxes[2]});
  }

  //! The surface point along the unit direction u of the unit-sphere frame.
  std::array<double, 3> surfacePoint(const std::array<double, 3>& u) const {
    const double r = radius(u);
    return {center[0] + semiAxes[0] * r * u[0], center[1] + semiAxes[1] * r * u[1],
            center[2] + semiAxes[2] * r * u[2]};
  }
};

//! `shapes` shapes around `center` whose dent turns into a bump: semi-axes about
//! (0.33, 0.27, 0.24) x `size`, shape s widened by up to 10 % along x, its bump height
//! running from -0.3 (a dent as deep as 0.3 radii, concave) to +0.3 over the
//! population, on a direction tilted off the z axis, 0.45 radians wide.
inline std::vector<BumpedEllipsoid> dentToBumpPopulation(int shapes, double size,
                                                         const std::array<double, 3>& center) {
  std::vector<BumpedEllipsoid> population;
  const double tilt = std::sqrt(0.3 * 0.3 + 0.2 * 0.2 + 1.0);
  for (int s = 0; s < shapes; s++) {
    const double t = shapes > 1 ? static_cast<double>(s) / (shapes - 1) : 0.5;
    BumpedEllipsoid shape;
    shape.semiAxes = {0.33 * size * (1.0 + 0.1 * t), 0.27 * size, 0.24 * size};
    shape.center = center;
    shape.direction = {0.3 / tilt, 0.2 / tilt, 1.0 / tilt};
    shape.height = -0.3 + 0.6 * t;
    shape.width = 0.45;
    population.push_back(shape);
  }
  return population;
}

//! Particles of every shape that correspond, with the two kinds of error an optimized
//! correspondence shows: particle i of each shape is the surface point along the
//! golden-angle spiral direction u_i, moved first by a random tangent offset of standard
//! deviation `jitter` times the spiral's spacing; then in each shape a share `crossings`
//! of the particles (rounded down) pass a neighbour, one of the 12 nearest on the
//! spiral: the two move towards each other's place by 55 to 100 % of the way (100 %:
//! they trade places). Everything is drawn from one generator seeded with `seed`. jitter
//! and crossings 0 give exact correspondence. One list of `count` points per shape.
inline std::vector<std::vector<std::array<double, 3>>> jitteredCorrespondence(
    const std::vector<BumpedEllipsoid>& shapes, int count, double jitter, double crossings, std::uint32_t seed) {
  using Direction = std::array<double, 3>;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  std::vector<Direction> spiral, east, north;
  for (int i = 0; i < count; i++) {
    const double z = 1.0 - 2.0 * (i + 0.5) / count;
    const double r = std::sqrt(1.0 - z * z);
    const Direction u{r * std::cos(golden * i), r * std::sin(golden * i), z};
    const Direction e{-std::sin(golden * i), std::cos(golden * i), 0.0};
    spiral.push_back(u);
    east.push_back(e);
    north.push_back({u[1] * e[2] - u[2] * e[1], u[2] * e[0] - u[0] * e[2], u[0] * e[1] - u[1] * e[0]});
  }
  // The 12 nearest spiral points of each (by the dot product: the largest are nearest).
  std::vector<std::vector<int>> nearest(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    std::vector<std::pair<double, int>> by;
    for (int j = 0; j < count; j++) {
      if (j != i) {
        by.emplace_back(-(spiral[i][0] * spiral[j][0] + spiral[i][1] * spiral[j][1] + spiral[i][2] * spiral[j][2]), j);
      }
    }
    const size_t keep = std::min<size_t>(12, by.size());
    std::partial_sort(by.begin(), by.begin() + static_cast<long>(keep), by.end());
    for (size_t k = 0; k < keep; k++) nearest[static_cast<size_t>(i)].push_back(by[k].second);
  }

  // Spiral points on the unit sphere lie about sqrt(4 pi / count) apart.
  const double step = jitter * std::sqrt(4.0 * M_PI / count);
  std::mt19937 random(seed);
  // Numbers from the generator's raw output: the same on every standard library.
  const auto uniform = [&random] { return (static_cast<double>(random()) + 0.5) / 4294967296.0; };
  const auto gaussian = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform()); };
  const auto normalised = [](Direction u) {
    const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= length;
    return u;
  };

  std::vector<std::vector<std::array<double, 3>>> particles(shapes.size());
  const int crossing = static_cast<int>(crossings * count);
  for (size_t s = 0; s < shapes.size(); s++) {
    std::vector<Direction> u(spiral);
    for (int i = 0; i < count; i++) {
      const double de = step * gaussian(), dn = step * gaussian();
      for (int d = 0; d < 3; d++) u[i][d] += de * east[i][d] + dn * north[i][d];
      u[i] = normalised(u[i]);
    }
    std::vector<bool> moved(static_cast<size_t>(count), false);
    for (int c = 0; c < crossing; c++) {
      const int i = static_cast<int>(uniform() * count);
      const auto& around = nearest[static_cast<size_t>(i)];
      const int j = around[static_cast<size_t>(uniform() * static_cast<double>(around.size()))];
      const double t = 0.55 + 0.45 * uniform();
      if (moved[i] || moved[j]) continue;
      moved[i] = moved[j] = true;
      Direction a = u[i], b = u[j];
      for (int d = 0; d < 3; d++) {
        a[d] += t * (u[j][d] - u[i][d]);
        b[d] += t * (u[i][d] - u[j][d]);
      }
      u[i] = normalised(a);
      u[j] = normalised(b);
    }
    for (int i = 0; i < count; i++) particles[s].push_back(shapes[s].surfacePoint(u[i]));
  }
  return particles;
}

}  // namespace test
}  // namespace zorvane
