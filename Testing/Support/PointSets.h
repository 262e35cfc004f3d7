#pragma once

#include <array>
#include <vector>

namespace zorvane {
namespace test {

using PointList = std::vector<std::array<double, 3>>;

//! `count` points spread evenly over a sphere (golden-angle spiral), in a fixed order.
PointList fibonacciSpherePoints(int count, double radius = 1.0,
                                const std::array<double, 3>& center = {0.0, 0.0, 0.0});

//! A cloud without symmetries: spiral points on an ellipsoid with semi-axes a, b, c
//! plus a fixed bump on one side, so that rotations and reflections are recoverable.
PointList asymmetricPointCloud(int count, double a = 3.0, double b = 2.0, double c = 1.0);

//! `count` random points in the cube [-halfExtent, halfExtent]^3, each at least
//! `minDistance` from the others (rejection sampling from a generator seeded with `seed`).
PointList separatedRandomPoints(int count, double halfExtent, double minDistance, unsigned seed);

//! Rotation matrix (row-major) about the unit axis by `angle` radians.
std::array<double, 9> rotationMatrix(const std::array<double, 3>& axis, double angle);

}  // namespace test
}  // namespace zorvane
