/*
 * Names the 3D point, vector and plane types of the program and declares the conversions and
 * arithmetic on them. The names are aliases of ITK and VTK types, not new classes, so values pass
 * to those libraries unchanged. The two templates work on three-component types that can be copied
 * and indexed.
 */
#pragma once

#include <itkIndex.h>
#include <itkPoint.h>
#include <itkSize.h>
#include <itkVector.h>
#include <vtkSmartPointer.h>

#include <array>
#include <string>
#include <vector>

#include "Common/Axis.h"
#include "Common/Region.h"

class vtkPlane;

namespace itk {
// Declared only, to keep the ITK header out of here; a caller that passes one to toVector includes
// itkCovariantVector.h.
template <typename T, unsigned int NVectorDimension>
class CovariantVector;
}  // namespace itk

namespace zorvane {

using Point = itk::Point<double, 3u>;
using Vector = itk::Vector<double, 3u>;
using Vector3 = Vector;
using IPoint3 = itk::Point<int, 3u>;
using Plane = vtkSmartPointer<vtkPlane>;

extern const double Pi;

bool axis_is_valid(const Vector& axis);

Point toPoint(const Dims& d);
Point toPoint(const Coord& c);
Point toPoint(const Vector& v);
Vector toVector(const Dims& d);
Vector toVector(const Point& p);
Vector toVector(const itk::CovariantVector<double, 3u>& v);
Vector makeVector(std::array<double, 3>&& arr);
Coord toCoord(const Dims& d);
Coord toCoord(const Point& p);
Dims toDims(const Coord& c);
Dims toDims(const Point& p);
Coord toIndex(const IPoint3& p);
Dims toSize(const IPoint3& p);

//! Cross product a x b.
Vector crossProduct(const Vector& a, const Vector& b);
//! Component-wise product (not a scalar): used to scale sizes by spacings.
Vector dotProduct(const Vector& a, const Vector& b);
double length(const Vector& v);

template <typename T>
T negate(const T& v) {
  T r(v);
  for (unsigned i = 0; i < 3; i++) r[i] = -v[i];
  return r;
}

// With dotProduct this divides by component: (0.5, 2, 4) becomes (2, 0.5, 0.25). A zero double
// component becomes infinity.
template <typename T>
T invertValue(const T& v) {
  T r(v);
  for (unsigned i = 0; i < 3; i++) r[i] = 1.0 / v[i];
  return r;
}

// ITK adds a vector to a point but not two points. Argument lookup searches itk, not this
// namespace, so code outside zorvane needs a using declaration.
Point operator+(const Point& a, const Point& b);
Point& operator+=(Point& a, const Point& b);
Point operator/(const Point& a, double d);
Point& operator/=(Point& a, double d);

std::vector<Point> makePointArray(int size, Point value);
double degToRad(double deg);
bool epsEqual(double a, double b, double eps);

Plane makePlane(const Point& origin, const Vector& normal);
Plane makePlane(const Point& p0, const Point& p1, const Point& p2);
Point getOrigin(const Plane plane);
Vector getNormal(const Plane plane);

}  // namespace zorvane
