#pragma once

// Synthetic shape populations as flat particle vectors x0, y0, z0, x1, ... for the
// statistics tests. Header-only: only test programs that link Eigen include it.

#include <Eigen/Core>
#include <random>
#include <vector>

#include "Support/PointSets.h"

namespace zorvane {
namespace test {

//! `count` spiral points on a sphere, flattened.
inline Eigen::VectorXd sphereParticles(int count, double radius = 1.0,
                                       const std::array<double, 3>& center = {0.0, 0.0, 0.0}) {
  const PointList points = fibonacciSpherePoints(count, radius, center);
  Eigen::VectorXd flat(3 * count);
  for (int i = 0; i < count; i++) {
    flat.segment<3>(3 * i) << points[i][0], points[i][1], points[i][2];
  }
  return flat;
}

//! `shapes` vectors of `length` standard normal values (seeded).
inline std::vector<Eigen::VectorXd> randomShapes(int shapes, int length, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<Eigen::VectorXd> result;
  for (int j = 0; j < shapes; j++) {
    Eigen::VectorXd shape(length);
    for (int i = 0; i < length; i++) shape(i) = normal(rng);
    result.push_back(shape);
  }
  return result;
}

//! Two domains per shape (spheres of `particles0` and `particles1` particles, radii 5
//! and 3, the second 20 units along x), each shape shifted and scaled a little by
//! its index so that the population varies.
inline std::vector<Eigen::VectorXd> twoDomainSpheres(int shapes, int particles0, int particles1) {
  std::vector<Eigen::VectorXd> result;
  for (int j = 0; j < shapes; j++) {
    const double s = static_cast<double>(j);
    const Eigen::VectorXd first = sphereParticles(particles0, 5.0 + 0.3 * s, {0.5 * s, 0.0, 0.0});
    const Eigen::VectorXd second = sphereParticles(particles1, 3.0 - 0.1 * s * s, {20.0, 0.2 * s, -0.1 * s});
    Eigen::VectorXd shape(first.size() + second.size());
    shape << first, second;
    result.push_back(shape);
  }
  return result;
}

//! Group 1: `count1` ellipsoids with semi-axes 10, 8, 6; group 2: `count2` with
//! semi-axes 12, 9.6, 7.2; every coordinate with normal noise of deviation `noise`
//! (seeded); group 1 first.
inline std::vector<Eigen::VectorXd> ellipsoidGroups(int count1, int count2, int particles, double noise,
                                                    unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, noise);
  std::vector<Eigen::VectorXd> result;
  for (int j = 0; j < count1 + count2; j++) {
    Eigen::VectorXd shape = sphereParticles(particles, j < count1 ? 10.0 : 12.0);
    for (Eigen::Index i = 0; i < shape.size(); i++) {
      const double axis = i % 3 == 0 ? 1.0 : i % 3 == 1 ? 0.8 : 0.6;
      shape(i) = shape(i) * axis + normal(rng);
    }
    result.push_back(shape);
  }
  return result;
}

//! A population with two known modes: a mean of `particles` sphere points (radius 10)
//! plus a·u1 + b·u2 per shape, a ~ N(0, 3²) and b ~ N(0, 1²) (seeded), u1 and u2
//! orthonormal. The sample modes lie close to u1 and u2 (exactly in their span).
struct TwoModePopulation {
  Eigen::VectorXd mean, u1, u2;
  std::vector<Eigen::VectorXd> shapes;
};

inline TwoModePopulation twoModePopulation(int shapes, int particles = 64, unsigned seed = 57) {
  TwoModePopulation population;
  population.mean = sphereParticles(particles, 10.0);
  const auto directions = randomShapes(2, 3 * particles, seed + 1);
  population.u1 = directions[0].normalized();
  population.u2 = directions[1] - directions[1].dot(population.u1) * population.u1;
  population.u2.normalize();
  std::mt19937 rng(seed);
  std::normal_distribution<double> wide(0.0, 3.0);
  std::normal_distribution<double> narrow(0.0, 1.0);
  for (int j = 0; j < shapes; j++) {
    const double a = wide(rng);
    const double b = narrow(rng);
    population.shapes.push_back(population.mean + a * population.u1 + b * population.u2);
  }
  return population;
}

}  // namespace test
}  // namespace zorvane
