/*
 * Implements the 3x3 matrix operations, quaternion interpolation and the dense solvers. A
 * least-squares solve forms the normal equations with the two transpose products and hands them to
 * the LU solver, which destroys only that temporary matrix. The LU and Jacobi solvers themselves
 * work in place on the matrix they are called on. Unsuitable sizes make the solvers return false,
 * while the transpose products return without writing.
 */
#include "Mesh/Repair/math3d.h"

#include <algorithm>

//---------------------------------------------------------------------------
mat3d::mat3d(double a00, double a01, double a02,
             double a10, double a11, double a12,
             double a20, double a21, double a22) {
  d[0][0] = a00; d[0][1] = a01; d[0][2] = a02;
  d[1][0] = a10; d[1][1] = a11; d[1][2] = a12;
  d[2][0] = a20; d[2][1] = a21; d[2][2] = a22;
}

vec3d mat3d::operator*(const vec3d& v) const {
  return vec3d(d[0][0] * v.x + d[0][1] * v.y + d[0][2] * v.z,
               d[1][0] * v.x + d[1][1] * v.y + d[1][2] * v.z,
               d[2][0] * v.x + d[2][1] * v.y + d[2][2] * v.z);
}

mat3d mat3d::operator*(const mat3d& m) const {
  mat3d r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.d[i][j] = d[i][0] * m.d[0][j] + d[i][1] * m.d[1][j] + d[i][2] * m.d[2][j];
    }
  }
  return r;
}

double mat3d::det() const {
  // rule of Sarrus
  return d[0][0] * d[1][1] * d[2][2] + d[0][1] * d[1][2] * d[2][0] + d[0][2] * d[1][0] * d[2][1] -
         d[0][2] * d[1][1] * d[2][0] - d[0][1] * d[1][0] * d[2][2] - d[0][0] * d[1][2] * d[2][1];
}

mat3d mat3d::inverse() const {
  // No singularity test on purpose: a zero determinant gives non-finite values.
  double di = 1.0 / det();
  mat3d r;
  // Element (i, j) takes the cofactor of (j, i), hence the swapped indices. For the diagonal
  // matrix (2, 4, 5) the determinant is 40 and this element is 20 / 40 = 0.5.
  r.d[0][0] = di * (d[1][1] * d[2][2] - d[1][2] * d[2][1]);
  r.d[0][1] = di * (d[0][2] * d[2][1] - d[0][1] * d[2][2]);
  r.d[0][2] = di * (d[0][1] * d[1][2] - d[0][2] * d[1][1]);
  r.d[1][0] = di * (d[1][2] * d[2][0] - d[1][0] * d[2][2]);
  r.d[1][1] = di * (d[0][0] * d[2][2] - d[0][2] * d[2][0]);
  r.d[1][2] = di * (d[0][2] * d[1][0] - d[0][0] * d[1][2]);
  r.d[2][0] = di * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
  r.d[2][1] = di * (d[0][1] * d[2][0] - d[0][0] * d[2][1]);
  r.d[2][2] = di * (d[0][0] * d[1][1] - d[0][1] * d[1][0]);
  return r;
}

void mat3d::Invert() { *this = inverse(); }

mat3d mat3d::transpose() const {
  return mat3d(d[0][0], d[1][0], d[2][0], d[0][1], d[1][1], d[2][1], d[0][2], d[1][2], d[2][2]);
}

//---------------------------------------------------------------------------
quatd quatd::slerp(quatd& q1, quatd& q2in, double t) {
  quatd q2 = q2in;
  double k = q1.dot(q2);
  // A quaternion and its negative describe the same rotation, so the flip selects the shorter arc.
  // A dot product of -0.8 becomes 0.8, and the angle drops from about 2.50 to 0.64 radians.
  if (k < 0.0) {
    q2 = -q2;
    k = -k;
  }

  // The threshold is a single-precision constant in double arithmetic.
  const double threshold = static_cast<double>(0.95f);
  // The weights follow the arc between unit inputs; nothing here normalizes them. Below the
  // threshold the angle exceeds about 0.31 radians, which keeps st well away from zero.
  if (k < threshold) {
    double theta = std::acos(k);
    double st = std::sin(theta);
    double a = std::sin((1.0 - t) * theta);
    double b = std::sin(t * theta);
    return (q1 * a + q2 * b) / st;
  }

  // Nearly parallel inputs are blended linearly and rescaled to unit length. This also keeps a dot
  // product rounded slightly above 1 out of acos.
  quatd q = q1 * (1.0 - t) + q2 * t;
  double l = q.norm();
  if (l == 0.0) return quatd(0, 0, 0, 1);
  return q / l;
}

//---------------------------------------------------------------------------
matrix::matrix(int nr, int nc) : rows(nr), cols(nc), count(nr * nc) {
  if (count > 0) {
    // The elements start uninitialized; call zero() or write them before reading.
    data = new double[count];
  } else {
    count = 0;
  }
}

matrix::~matrix() { delete[] data; }

void matrix::zero() {
  for (int i = 0; i < count; ++i) data[i] = 0.0;
}

void matrix::mult_transpose(const std::vector<double>& x, std::vector<double>& y) const {
  // Longer vectors are accepted, and entries of y beyond cols keep their values. x and y must be
  // different vectors, because y is cleared before x is read.
  if (static_cast<int>(x.size()) < rows || static_cast<int>(y.size()) < cols) return;
  for (int j = 0; j < cols; ++j) y[j] = 0.0;
  for (int i = 0; i < rows; ++i) {
    const double* ai = (*this)[i];
    for (int j = 0; j < cols; ++j) y[j] += ai[j] * x[i];
  }
}

void matrix::mult_transpose_self(matrix& M) const {
  // M must also be a different object from this matrix, since its elements are written while the
  // source is still being read.
  if (M.rows != cols || M.cols != cols) return;
  for (int i = 0; i < cols; ++i) {
    for (int j = 0; j < cols; ++j) {
      double s = 0.0;
      for (int k = 0; k < rows; ++k) s += (*this)(k, i) * (*this)(k, j);
      M(i, j) = s;
    }
  }
}

bool matrix::solve(std::vector<double>& x, const std::vector<double>& b) {
  const int n = rows;
  if (rows != cols || static_cast<int>(x.size()) != n || static_cast<int>(b.size()) != n) return false;
  if (n == 0) return true;

  // implicit scaling of every row
  std::vector<double> vv(n);
  // A row (2, -8) gets the scale 1/8. A row of zeros ends the solve here, before A or x has been
  // changed.
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) big = std::max(big, std::fabs((*this)(i, j)));
    if (big == 0.0) return false;
    vv[i] = 1.0 / big;
  }

  // Crout's LU decomposition with implicit partial pivoting
  std::vector<int> indx(n);
  // Works column by column. Afterwards U occupies the diagonal and above, and L lies below it with
  // an implied unit diagonal.
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = (*this)(i, j);
      for (int k = 0; k < i; ++k) sum -= (*this)(i, k) * (*this)(k, j);
      (*this)(i, j) = sum;
    }
    double big = 0.0;
    int imax = j;
    for (int i = j; i < n; ++i) {
      double sum = (*this)(i, j);
      for (int k = 0; k < j; ++k) sum -= (*this)(i, k) * (*this)(k, j);
      (*this)(i, j) = sum;
      // Pivots are compared relative to their row's largest element. For rows (1, 1000) and (1, 1)
      // the first column scores 0.001 and 1, so the second row becomes the pivot.
      double dum = vv[i] * std::fabs(sum);
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 0; k < n; ++k) std::swap((*this)(imax, k), (*this)(j, k));
      // Row j moved down to imax and its scale must follow. The pivot row's own scale is not
      // needed again.
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    if ((*this)(j, j) == 0.0) (*this)(j, j) = 1e-20;
    if (j != n - 1) {
      double dum = 1.0 / (*this)(j, j);
      for (int i = j + 1; i < n; ++i) (*this)(i, j) *= dum;
    }
  }

  // forward and backward substitution
  if (&x != &b) x = b;
  // Index of the first nonzero right-hand value; the sums can skip the leading zeros before it.
  int ii = -1;
  for (int i = 0; i < n; ++i) {
    // Replays the row exchanges on x in the order in which the factorization made them.
    int ip = indx[i];
    double sum = x[ip];
    x[ip] = x[i];
    if (ii >= 0) {
      for (int j = ii; j < i; ++j) sum -= (*this)(i, j) * x[j];
    } else if (sum != 0.0) {
      ii = i;
    }
    x[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = x[i];
    for (int j = i + 1; j < n; ++j) sum -= (*this)(i, j) * x[j];
    x[i] = sum / (*this)(i, i);
  }
  return true;
}

bool matrix::lsq_solve(std::vector<double>& x, const std::vector<double>& b) {
  // For a single column of ones and b = (1, 2, 6), the normal equations are 3 x = 9, giving the
  // mean, 3.
  if (static_cast<int>(x.size()) != cols || static_cast<int>(b.size()) != rows) return false;
  std::vector<double> y(cols);
  mult_transpose(b, y);
  matrix N(cols, cols);
  mult_transpose_self(N);
  // A singular normal matrix (an all-zero column of A) leaves x untouched and
  // reports the failure.
  return N.solve(x, y);
}

namespace {
// Turns one pair of elements into c g - s h and s g + c h. Since tau is s / (1 + c), s * tau
// equals 1 - c, and the update is written as a small correction to the old values.
inline void rotate(matrix& a, double s, double tau, int i, int j, int k, int l) {
  double g = a(i, j);
  double h = a(k, l);
  a(i, j) = g - s * (h + g * tau);
  a(k, l) = h + s * (g - h * tau);
}
}  // namespace

bool matrix::eigen_vectors(matrix& V, std::vector<double>& d) {
  const int n = rows;
  if (rows != cols || V.rows != n || V.cols != n) return false;
  matrix& a = *this;

  for (int p = 0; p < n; ++p) {
    for (int q = 0; q < n; ++q) V(p, q) = (p == q ? 1.0 : 0.0);
  }
  d.assign(n, 0.0);
  // b keeps the diagonal from the start of a sweep and z gathers its changes, so d is rebuilt from
  // one addition per sweep and collects less rounding error.
  std::vector<double> b(n), z(n, 0.0);
  for (int p = 0; p < n; ++p) b[p] = d[p] = a(p, p);

  for (int sweep = 1; sweep <= 50; ++sweep) {
    double sm = 0.0;
    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) sm += std::fabs(a(p, q));
    }
    if (sm == 0.0) return true;

    // The first three sweeps rotate only the larger elements. With n = 3 and sm = 9 the limit is
    // 0.2.
    double tresh = (sweep < 4 ? 0.2 * sm / (static_cast<double>(n) * n) : 0.0);
    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) {
        double g = 100.0 * std::fabs(a(p, q));
        // After four sweeps, an element too small to alter either diagonal value, even a
        // hundredfold, is cleared without a rotation.
        if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
            std::fabs(d[q]) + g == std::fabs(d[q])) {
          a(p, q) = 0.0;
        } else if (std::fabs(a(p, q)) > tresh) {
          double h = d[q] - d[p];
          double t;
          // When h dominates, this ratio replaces the full formula and avoids squaring a huge
          // theta.
          if (std::fabs(h) + g == std::fabs(h)) {
            t = a(p, q) / h;
          } else {
            // Takes the smaller root for t, so no rotation exceeds 45 degrees. Equal diagonals of
            // 2 with an off-diagonal 1 give t = 1 and the eigenvalues 1 and 3.
            double theta = 0.5 * h / a(p, q);
            t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          double c = 1.0 / std::sqrt(1.0 + t * t);
          double s = t * c;
          double tau = s / (1.0 + c);
          h = t * a(p, q);
          z[p] -= h;
          z[q] += h;
          d[p] -= h;
          d[q] += h;
          a(p, q) = 0.0;
          // The three ranges order the indices so that only elements above the diagonal are
          // touched; the lower triangle stays as it was.
          for (int j = 0; j < p; ++j) rotate(a, s, tau, j, p, j, q);
          for (int j = p + 1; j < q; ++j) rotate(a, s, tau, p, j, j, q);
          for (int j = q + 1; j < n; ++j) rotate(a, s, tau, p, j, q, j);
          // V takes the same rotation over full columns, which keeps column p paired with d[p].
          // The eigenvalues are not sorted.
          for (int j = 0; j < n; ++j) rotate(V, s, tau, j, p, j, q);
        }
      }
    }
    for (int p = 0; p < n; ++p) {
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0;
    }
  }
  return true;
}
