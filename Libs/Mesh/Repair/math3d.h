#pragma once

// Small numerical layer of the repair toolkit: 3-D vectors, 3x3 matrices,
// quaternions and a dense general matrix with linear, least-squares and
// symmetric eigen solvers. Plain value code without state between calls.

#include <cmath>
#include <vector>

//---------------------------------------------------------------------------
class vec3d {
 public:
  vec3d() = default;
  vec3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

  vec3d operator+(const vec3d& r) const { return vec3d(x + r.x, y + r.y, z + r.z); }
  vec3d operator-(const vec3d& r) const { return vec3d(x - r.x, y - r.y, z - r.z); }
  vec3d operator-() const { return vec3d(-x, -y, -z); }
  vec3d operator*(double a) const { return vec3d(x * a, y * a, z * a); }
  vec3d operator/(double a) const { return vec3d(x / a, y / a, z / a); }

  vec3d& operator+=(const vec3d& r) { x += r.x; y += r.y; z += r.z; return *this; }
  vec3d& operator-=(const vec3d& r) { x -= r.x; y -= r.y; z -= r.z; return *this; }
  vec3d& operator*=(double a) { x *= a; y *= a; z *= a; return *this; }
  vec3d& operator/=(double a) { x /= a; y /= a; z /= a; return *this; }

  // dot product
  double operator*(const vec3d& r) const { return x * r.x + y * r.y + z * r.z; }
  // cross product
  vec3d operator^(const vec3d& r) const {
    return vec3d(y * r.z - z * r.y, z * r.x - x * r.z, x * r.y - y * r.x);
  }

  double Length() const { return std::sqrt(x * x + y * y + z * z); }
  double SqrLength() const { return x * x + y * y + z * z; }

  // Divides by the length only when it is not zero: a zero vector stays zero.
  vec3d& Normalize() {
    double l = Length();
    if (l != 0.0) { x /= l; y /= l; z /= l; }
    return *this;
  }
  vec3d Normalized() const { vec3d v(*this); v.Normalize(); return v; }

  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

inline vec3d operator*(double a, const vec3d& v) { return v * a; }

//---------------------------------------------------------------------------
// 3x3 matrix of doubles, stored row-major: d[i][j] is row i, column j.
class mat3d {
 public:
  mat3d() = default;
  mat3d(double a00, double a01, double a02,
        double a10, double a11, double a12,
        double a20, double a21, double a22);

  double* operator[](int i) { return d[i]; }
  const double* operator[](int i) const { return d[i]; }
  double& operator()(int i, int j) { return d[i][j]; }
  double operator()(int i, int j) const { return d[i][j]; }

  vec3d operator*(const vec3d& v) const;
  mat3d operator*(const mat3d& m) const;

  // Replaces the matrix by its inverse (adjugate over the determinant). A
  // singular matrix gives infinite or not-a-number elements.
  void Invert();
  mat3d inverse() const;
  mat3d transpose() const;
  double det() const;

  double d[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

//---------------------------------------------------------------------------
class quatd {
 public:
  quatd() = default;
  quatd(double ax, double ay, double az, double aw) : x(ax), y(ay), z(az), w(aw) {}

  quatd operator+(const quatd& q) const { return quatd(x + q.x, y + q.y, z + q.z, w + q.w); }
  quatd operator-() const { return quatd(-x, -y, -z, -w); }
  quatd operator*(double a) const { return quatd(x * a, y * a, z * a, w * a); }
  quatd operator/(double a) const { return quatd(x / a, y / a, z / a, w / a); }

  // four-component dot product
  double dot(const quatd& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
  double norm() const { return std::sqrt(x * x + y * y + z * z + w * w); }

  // Spherical interpolation from q1 (t = 0) to q2 (t = 1); q2 is taken with
  // its sign flipped when the two lie in opposite half spaces.
  static quatd slerp(quatd& q1, quatd& q2, double t);

  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;
};

//---------------------------------------------------------------------------
// Dense row-major matrix. The storage belongs to the object; it is not copied.
class matrix {
 public:
  matrix(int rows, int cols);
  ~matrix();
  matrix(const matrix&) = delete;
  matrix& operator=(const matrix&) = delete;

  int Rows() const { return rows; }
  int Columns() const { return cols; }

  double* operator[](int i) { return data + static_cast<long>(i) * cols; }
  const double* operator[](int i) const { return data + static_cast<long>(i) * cols; }
  double& operator()(int i, int j) { return data[static_cast<long>(i) * cols + j]; }
  double operator()(int i, int j) const { return data[static_cast<long>(i) * cols + j]; }

  void zero();

  // y = A^T x (x has rows entries, y holds cols entries)
  void mult_transpose(const std::vector<double>& x, std::vector<double>& y) const;
  // M = A^T A (M is cols x cols)
  void mult_transpose_self(matrix& M) const;

  // Solves A x = b by LU decomposition; A is overwritten by its factors.
  bool solve(std::vector<double>& x, const std::vector<double>& b);
  // Least-squares solution of A x ~ b through the normal equations; A is kept.
  bool lsq_solve(std::vector<double>& x, const std::vector<double>& b);
  // Eigenvalues d and eigenvectors (columns of V) of a symmetric A by cyclic
  // Jacobi rotations; the strictly upper triangle of A is destroyed.
  bool eigen_vectors(matrix& V, std::vector<double>& d);

 private:
  int rows = 0;
  int cols = 0;
  int count = 0;
  double* data = nullptr;
};
