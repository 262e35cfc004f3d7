#pragma once

#include <itkPoint.h>

namespace zorvane {

//! A particle position with its index within its domain: the element of every
//! neighbourhood query result.
struct ParticlePointIndexPair {
  using PointType = itk::Point<double, 3>;

  ParticlePointIndexPair() { Point.Fill(0.0); }
  ParticlePointIndexPair(const PointType& p, unsigned int i) : Point(p), Index(i) {}

  PointType Point;
  unsigned int Index = 0;
};

//! A neighbour found by a weighted query, with its weight, its distance to the query
//! point and the domain it belongs to.
struct ParticleNeighbour {
  ParticlePointIndexPair pi_pair;
  double weight = 0.0;
  double distance = 0.0;
  unsigned int dom = 0;
};

}  // namespace zorvane
