/*
 * Converts between the ITK index, size, point and vector types, maps axis letters to enum values
 * and back, and supplies 3D arithmetic and VTK plane helpers. The functions keep no state between
 * calls. Conversions to whole numbers differ in how they treat fractions and negative values, so
 * the choice of function matters.
 */
#include "Common/Zorvane.h"

#include <itkCovariantVector.h>
#include <vtkPlane.h>

#include <cmath>

namespace zorvane {

const double Pi = 3.141592653589793;

// Takes one letter in either case; an empty or longer string gives invalid, and so does the
// "Invalid" that axisToString returns.
Axis toAxis(const std::string& str) {
  if (str.size() != 1) return invalid;
  switch (str[0]) {
    case 'X':
    case 'x':
      return X;
    case 'Y':
    case 'y':
      return Y;
    case 'Z':
    case 'z':
      return Z;
    default:
      return invalid;
  }
}

std::string axisToString(Axis axis) {
  switch (axis) {
    case X:
      return "X";
    case Y:
      return "Y";
    case Z:
      return "Z";
    default:
      return "Invalid";
  }
}

// The cast turns a negative value into a large unsigned one, so one comparison refuses both ends.
bool axis_is_valid(const Axis& axis) { return static_cast<unsigned>(axis) < 3u; }

// Compares the squared length, so a vector must be longer than 0.001 to pass; it need not have
// unit length.
bool axis_is_valid(const Vector& axis) {
  return axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] > 1e-6;
}

Point toPoint(const Dims& d) {
  Point p;
  for (unsigned i = 0; i < 3; i++) p[i] = static_cast<double>(d[i]);
  return p;
}

Point toPoint(const Coord& c) {
  Point p;
  for (unsigned i = 0; i < 3; i++) p[i] = static_cast<double>(c[i]);
  return p;
}

Point toPoint(const Vector& v) {
  Point p;
  for (unsigned i = 0; i < 3; i++) p[i] = v[i];
  return p;
}

Vector toVector(const Dims& d) {
  Vector v;
  for (unsigned i = 0; i < 3; i++) v[i] = static_cast<double>(d[i]);
  return v;
}

Vector toVector(const Point& p) {
  Vector v;
  for (unsigned i = 0; i < 3; i++) v[i] = p[i];
  return v;
}

Vector toVector(const itk::CovariantVector<double, 3u>& cv) {
  Vector v;
  for (unsigned i = 0; i < 3; i++) v[i] = cv[i];
  return v;
}

Vector makeVector(std::array<double, 3>&& arr) {
  Vector v;
  for (unsigned i = 0; i < 3; i++) v[i] = arr[i];
  return v;
}

Coord toCoord(const Dims& d) {
  Coord c;
  for (unsigned i = 0; i < 3; i++) c[i] = static_cast<itk::IndexValueType>(d[i]);
  return c;
}

Coord toCoord(const Point& p) {
  Coord c;
  for (unsigned i = 0; i < 3; i++) c[i] = static_cast<itk::IndexValueType>(p[i]);  // truncates toward zero
  return c;
}

Dims toDims(const Coord& c) {
  Dims d;
  // Without the clamp a negative index would wrap to a huge size: (-2, 0, 5) gives (0, 0, 5).
  for (unsigned i = 0; i < 3; i++) d[i] = c[i] < 0 ? 0 : static_cast<itk::SizeValueType>(c[i]);
  return d;
}

Dims toDims(const Point& p) {
  Dims d;
  for (unsigned i = 0; i < 3; i++) {
    // Rounds up so that the size covers a fractional extent: 2.1 gives 3, where toCoord gives 2.
    double v = std::ceil(p[i]);
    d[i] = v < 0 ? 0 : static_cast<itk::SizeValueType>(v);
  }
  return d;
}

Coord toIndex(const IPoint3& p) {
  Coord c;
  for (unsigned i = 0; i < 3; i++) c[i] = p[i];
  return c;
}

Dims toSize(const IPoint3& p) {
  Dims d;
  for (unsigned i = 0; i < 3; i++) d[i] = static_cast<itk::SizeValueType>(static_cast<int64_t>(p[i]));
  return d;
}

Vector crossProduct(const Vector& a, const Vector& b) {
  Vector r;
  r[0] = a[1] * b[2] - a[2] * b[1];
  r[1] = a[2] * b[0] - a[0] * b[2];
  r[2] = a[0] * b[1] - a[1] * b[0];
  return r;
}

Vector dotProduct(const Vector& a, const Vector& b) {
  Vector r;
  for (unsigned i = 0; i < 3; i++) r[i] = a[i] * b[i];
  return r;
}

double length(const Vector& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Point operator+(const Point& a, const Point& b) {
  Point r;
  for (unsigned i = 0; i < 3; i++) r[i] = a[i] + b[i];
  return r;
}

Point& operator+=(Point& a, const Point& b) {
  for (unsigned i = 0; i < 3; i++) a[i] += b[i];
  return a;
}

Point operator/(const Point& a, double d) {
  Point r;
  for (unsigned i = 0; i < 3; i++) r[i] = a[i] / d;
  return r;
}

Point& operator/=(Point& a, double d) {
  for (unsigned i = 0; i < 3; i++) a[i] /= d;
  return a;
}

std::vector<Point> makePointArray(int size, Point value) {
  // A negative count cast to size_t would ask for a huge allocation, so it yields an empty array,
  // as zero does.
  if (size <= 0) return {};
  return std::vector<Point>(static_cast<size_t>(size), value);
}

double degToRad(double deg) { return deg * Pi / 180.0; }

bool epsEqual(double a, double b, double eps) { return std::abs(a - b) < eps; }

Plane makePlane(const Point& origin, const Vector& normal) {
  auto plane = vtkSmartPointer<vtkPlane>::New();
  plane->SetOrigin(origin[0], origin[1], origin[2]);
  plane->SetNormal(normal[0], normal[1], normal[2]);
  return plane;
}

Plane makePlane(const Point& p0, const Point& p1, const Point& p2) {
  Vector v1 = p1 - p0;
  Vector v2 = p2 - p0;
  // The order of the points sets the side: (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1), and
  // swapping the last two flips it. Points on one line give a zero normal.
  return makePlane(p0, crossProduct(v1, v2));
}

Point getOrigin(const Plane plane) {
  Point p;
  // VTK returns a pointer into the plane's own storage, so the values are copied out.
  double* o = plane->GetOrigin();
  for (unsigned i = 0; i < 3; i++) p[i] = o[i];
  return p;
}

Vector getNormal(const Plane plane) {
  Vector v;
  double* n = plane->GetNormal();
  for (unsigned i = 0; i < 3; i++) v[i] = n[i];
  return v;
}

}  // namespace zorvane
