#pragma once

// Building ITK points in tests.

#include <itkPoint.h>

namespace zorvane {
namespace test {

inline itk::Point<double, 3> pt(double x, double y, double z) {
  itk::Point<double, 3> p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

}  // namespace test
}  // namespace zorvane
