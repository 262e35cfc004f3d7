/*
 * Checks the vector, matrix and quaternion arithmetic used for mesh repair, and the ray tests
 * against triangles and quads. Inputs are small enough for the expected numbers to be worked out
 * by hand, and much of the effort goes into edge cases: singular matrices, mismatched sizes,
 * parallel rays and an interpolation of zero length. Tests share no state, so they can run in any
 * order; outputs are often preset to odd values to show whether a call wrote to them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Mesh/Repair/Intersect.h"
#include "Mesh/Repair/math3d.h"

namespace {

// A quaternion holds half its rotation angle, so the sine and cosine of this value describe a
// quarter turn about z.
const double kQuarterPi = 0.7853981633974483;

void expectVec(const vec3d& v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// Values are read row by row, so in a 3 x 3 matrix values[4] lands at (1, 1). The list must hold
// at least Rows() * Columns() entries, as nothing checks its length.
void fill(matrix& A, const std::vector<double>& values) {
  for (int i = 0; i < A.Rows(); ++i)
    for (int j = 0; j < A.Columns(); ++j) A(i, j) = values[i * A.Columns() + j];
}

}  // namespace

TEST(MeshRepairMath, VectorNormalisationKeepsZero) {
  vec3d z;
  z.Normalize();
  expectVec(z, 0, 0, 0);
  // The length is 5, which gives 3/5 and 4/5. Below, ^ is the cross product and * between two
  // vectors the dot product: 4 + 10 + 18 = 32.
  expectVec(vec3d(3, 0, 4).Normalized(), 0.6, 0, 0.8);
  expectVec(vec3d(1, 0, 0) ^ vec3d(0, 1, 0), 0, 0, 1);
  EXPECT_DOUBLE_EQ(vec3d(1, 2, 3) * vec3d(4, 5, 6), 32.0);
}

TEST(MeshRepairMath, Mat3dInverseTransposeAndSingular) {
  // The determinant is 2 * 12 - 1 * (0 - 1) = 25, so the inverse exists.
  mat3d A(2, 1, 0, 0, 3, 1, 1, 0, 4);
  mat3d Ai = A.inverse();
  mat3d I = A * Ai;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(I(i, j), i == j ? 1.0 : 0.0, 1e-14);
  // inverse() leaves the matrix, Invert() replaces it
  EXPECT_EQ(A(0, 1), 1.0);
  // The comparison is exact: both ways of inverting have to give the same bits, not just close
  // values.
  mat3d B = A;
  B.Invert();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(B(i, j), Ai(i, j));
  mat3d T = A.transpose();
  EXPECT_EQ(T(0, 2), 1.0);
  EXPECT_EQ(T(2, 0), 0.0);

  // The second row is twice the first, so the determinant is 0. Invert() is expected to leave
  // infinities or NaN behind, and a caller has to look for them in the result.
  mat3d S(1, 2, 3, 2, 4, 6, 0, 1, 1);
  S.Invert();
  bool nonFinite = false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) nonFinite = nonFinite || !std::isfinite(S(i, j));
  EXPECT_TRUE(nonFinite);
}

TEST(MeshRepairMath, SolveRegularInPlaceAndBadSizes) {
  matrix A(3, 3);
  fill(A, {2, 1, 1, 1, 3, 2, 1, 0, 0});
  std::vector<double> x(3), b = {4, 5, 6};
  ASSERT_TRUE(A.solve(x, b));
  // A x = b for the original A
  EXPECT_NEAR(2 * x[0] + x[1] + x[2], 4, 1e-12);
  // The equations are spelled out with literals because solve() works inside the matrix, so A
  // can't be multiplied back afterwards.
  EXPECT_NEAR(x[0] + 3 * x[1] + 2 * x[2], 5, 1e-12);
  // The third row is (1, 0, 0), so x[0] is simply b[2].
  EXPECT_NEAR(x[0], 6, 1e-12);

  matrix B(2, 2);
  fill(B, {4, 1, 2, 3});
  std::vector<double> v = {1, 2};
  // This works only if b is read before x overwrites it. The solution is (0.1, 0.6): 0.4 + 0.6 = 1
  // and 0.2 + 1.8 = 2.
  ASSERT_TRUE(B.solve(v, v));  // x and b are the same vector
  EXPECT_NEAR(4 * v[0] + v[1], 1, 1e-12);
  EXPECT_NEAR(2 * v[0] + 3 * v[1], 2, 1e-12);

  matrix R(2, 3);
  std::vector<double> x2(2), b2(2);
  EXPECT_FALSE(R.solve(x2, b2));
  matrix C(2, 2);
  std::vector<double> x3(3), b3(2);
  EXPECT_FALSE(C.solve(x3, b3));

  matrix E(0, 0);
  std::vector<double> none;
  // An empty system counts as solved.
  EXPECT_TRUE(E.solve(none, none));
}

TEST(MeshRepairMath, SolveZeroRowFailsAndZeroPivotBecomesTiny) {
  matrix A(2, 2);
  fill(A, {1, 2, 0, 0});
  // The sevens reveal any write to x: a zero row has to be detected before the elimination changes
  // either x or A.
  std::vector<double> x = {7, 7}, b = {1, 1};
  EXPECT_FALSE(A.solve(x, b));
  EXPECT_EQ(x[0], 7);  // x not written
  EXPECT_EQ(A(0, 1), 2);  // A unchanged
  EXPECT_EQ(A(1, 1), 0);

  matrix S(2, 2);
  // Singular, but without a zero row, so it passes that check. Elimination leaves 1 - 1 = 0 as the
  // second pivot, which is replaced by 1e-20, and the call still returns true.
  fill(S, {1, 1, 1, 1});
  std::vector<double> y(2), c = {1, 2};
  EXPECT_TRUE(S.solve(y, c));
  EXPECT_EQ(S(1, 1), 1e-20);
  // The value is (1 - 2) / 1e-20, so on this tie the second row was taken as the first pivot; the
  // other order would give +1e20. The tolerance of 1e6 is tiny beside that magnitude.
  EXPECT_NEAR(y[1], -1e20, 1e6);
}

TEST(MeshRepairMath, LeastSquares) {
  // square non-singular: the x of solve
  matrix A(2, 2);
  fill(A, {3, 1, 1, 2});
  std::vector<double> x(2), b = {9, 8};
  ASSERT_TRUE(A.lsq_solve(x, b));
  EXPECT_NEAR(x[0], 2, 1e-12);
  EXPECT_NEAR(x[1], 3, 1e-12);
  EXPECT_EQ(A(0, 0), 3);  // A kept

  // over-determined line fit through points on y = 1 + 2 t
  matrix L(4, 2);
  // Each row is (1, t) for t = 0 to 3, so c holds the intercept and the slope. The points lie
  // exactly on the line and the residual is zero.
  fill(L, {1, 0, 1, 1, 1, 2, 1, 3});
  std::vector<double> c(2), y = {1, 3, 5, 7};
  ASSERT_TRUE(L.lsq_solve(c, y));
  EXPECT_NEAR(c[0], 1, 1e-12);
  EXPECT_NEAR(c[1], 2, 1e-12);

  // x needs one entry per column (2) and b one per row (4); a length of 3 breaks either rule.
  std::vector<double> wrongX(3), wrongB(3);
  EXPECT_FALSE(L.lsq_solve(wrongX, y));
  EXPECT_FALSE(L.lsq_solve(c, wrongB));

  // an all-zero column makes the normal equations singular: reported
  matrix Z(3, 2);
  // The normal matrix is {14, 0, 0, 0}, with 14 = 1 + 4 + 9. Its second row is all zeros, the case
  // that solve() refuses.
  fill(Z, {1, 0, 2, 0, 3, 0});
  std::vector<double> z = {0, 0}, w = {1, 2, 3};
  EXPECT_FALSE(Z.lsq_solve(z, w));
  EXPECT_EQ(z[0], 0);
}

TEST(MeshRepairMath, EigenVectors) {
  matrix D(3, 3);
  fill(D, {4, 0, 0, 0, -1, 0, 0, 0, 2});
  matrix V(3, 3);
  std::vector<double> d;
  ASSERT_TRUE(D.eigen_vectors(V, d));
  // Eigenvalues come back in diagonal order, not sorted, and the empty d is sized by the call.
  EXPECT_EQ(d, (std::vector<double>{4, -1, 2}));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(V(i, j), i == j ? 1.0 : 0.0);

  // Kept apart from A because eigen_vectors() overwrites part of the matrix it works on.
  const std::vector<double> s = {2, 1, 0, 1, 3, 1, 0, 1, 4};
  matrix A(3, 3);
  fill(A, s);
  ASSERT_TRUE(A.eigen_vectors(V, d));
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) {
      double av = 0;
      // Column k of V belongs to d[k], so the product of the matrix and that column must equal the
      // column times d[k].
      for (int j = 0; j < 3; ++j) av += s[i * 3 + j] * V(j, k);
      EXPECT_NEAR(av, d[k] * V(i, k), 1e-10);
    }
  }
  // the lower triangle and the diagonal are kept
  EXPECT_EQ(A(1, 0), 1);
  EXPECT_EQ(A(2, 2), 4);
  // The upper triangle is used up: this entry started as 1.
  EXPECT_EQ(A(0, 1), 0);
}

TEST(MeshRepairMath, Slerp) {
  quatd q1(0, 0, 0, 1);
  quatd q2(0, 0, std::sin(kQuarterPi), std::cos(kQuarterPi));
  // Half of a quarter turn is 45 degrees, stored as half of that again, hence kQuarterPi / 2
  // below.
  quatd h = quatd::slerp(q1, q2, 0.5);
  EXPECT_NEAR(h.z, std::sin(kQuarterPi / 2), 1e-12);
  EXPECT_NEAR(h.w, std::cos(kQuarterPi / 2), 1e-12);

  // q2 = -q1: the sign is flipped first, so every t gives q1
  quatd a(0.5, 0.5, 0.5, 0.5), na(-0.5, -0.5, -0.5, -0.5);
  for (double t : {0.0, 0.3, 1.0}) {
    quatd r = quatd::slerp(a, na, t);
    EXPECT_NEAR(r.x, 0.5, 1e-12);
    EXPECT_NEAR(r.w, 0.5, 1e-12);
  }

  // nearly equal: the normalised linear path
  quatd b(0, 0, 0.01, 1), c(0, 0, 0.02, 1);
  quatd l = quatd::slerp(b, c, 0.5);
  // The linear midpoint has z = (0.01 + 0.02) / 2 = 0.015 and w = 1; n is its length.
  double n = std::sqrt(0.015 * 0.015 + 1);
  EXPECT_NEAR(l.z, 0.015 / n, 1e-15);
  EXPECT_NEAR(l.w, 1 / n, 1e-15);

  // a linear path of zero length gives the identity
  quatd u1(0, 0, 0, 1), u2(0, 0, 0, 2);
  // At t = -1 the blend of w is 2 * 1 - 1 * 2 = 0, so there is no length to divide by.
  quatd id = quatd::slerp(u1, u2, -1.0);
  EXPECT_EQ(id.w, 1.0);
  EXPECT_EQ(id.x, 0.0);
}

TEST(MeshRepairMath, IntersectTriangleCases) {
  Triangle tri;
  // The triangle lies in the plane x = 0 with its edges along y and z, so a ray along x has r = y
  // and s = z.
  tri.corner[0] = vec3d(0, 0, 0);
  tri.corner[1] = vec3d(0, 1, 0);
  tri.corner[2] = vec3d(0, 0, 1);

  struct Case {
    vec3d origin;
    bool hit;
    double r, s;
  };
  const Case cases[] = {
      {{-1, 0.2, 0.2}, true, 0.2, 0.2},
      {{1, 0.2, 0.2}, true, 0.2, 0.2},  // behind the origin (t = -1)
      {{-1, -0.005, 0.5}, true, -0.005, 0.5},
      {{-1, -0.02, 0.5}, false, -0.02, 0.5},  // rejected but stored
      {{-1, 0.6, 0.405}, true, 0.6, 0.405},   // r + s within 1.01
      {{-1, 0.6, 0.42}, false, 0.6, 0.42},
  };
  for (const Case& c : cases) {
    Ray ray{c.origin, vec3d(1, 0, 0)};
    Intersection out;
    EXPECT_EQ(IntersectTriangle(ray, tri, out, true), c.hit) << c.origin.y << " " << c.origin.z;
    expectVec(out.point, 0, c.origin.y, c.origin.z, 1e-12);
    EXPECT_NEAR(out.coord[0], c.r, 1e-6);
    EXPECT_NEAR(out.coord[1], c.s, 1e-6);
  }

  // parallel ray: false and the record untouched
  Intersection out;
  out.point = vec3d(9, 9, 9);
  out.coord[0] = 5;
  EXPECT_FALSE(IntersectTriangle(Ray{vec3d(-1, 0.2, 0.2), vec3d(0, 1, 0)}, tri, out, true));
  expectVec(out.point, 9, 9, 9);
  EXPECT_EQ(out.coord[0], 5.f);

  // a zero stored normal without evaluation: every ray counts as parallel
  EXPECT_FALSE(IntersectTriangle(Ray{vec3d(-1, 0.2, 0.2), vec3d(1, 0, 0)}, tri, out, false));
  // The earlier calls with evaluation did not store their normal in tri, or this ray would have
  // hit.
  expectVec(out.point, 9, 9, 9);
  tri.normal = vec3d(1, 0, 0);
  EXPECT_TRUE(IntersectTriangle(Ray{vec3d(-1, 0.2, 0.2), vec3d(1, 0, 0)}, tri, out, false));
}

TEST(MeshRepairMath, QuadIntersections) {
  Quad unit;
  unit.corner[0] = vec3d(0, 0, 0);
  unit.corner[1] = vec3d(1, 0, 0);
  unit.corner[2] = vec3d(1, 1, 0);
  unit.corner[3] = vec3d(0, 1, 0);

  // (0.25, 0.75) misses the triangle (0,1,2) and hits (2,3,0)
  Intersection out;
  ASSERT_TRUE(FastIntersectQuad(Ray{vec3d(0.25, 0.75, 1), vec3d(0, 0, -1)}, unit, out));
  expectVec(out.point, 0.25, 0.75, 0);
  // From corner 2, (1, 1) + 0.5 * (-1, 0) + 0.25 * (-1, -1) = (0.25, 0.75). The coordinates alone
  // don't tell which triangle was hit.
  EXPECT_NEAR(out.coord[0], 0.5, 1e-6);  // coordinates on the second triangle
  EXPECT_NEAR(out.coord[1], 0.25, 1e-6);
  EXPECT_FALSE(FastIntersectQuad(Ray{vec3d(1.5, 0.5, 1), vec3d(0, 0, -1)}, unit, out));

  Quad sq;
  // These corners match the range -1 to 1 of the quad's own coordinates, so coord equals the x and
  // y of the hit.
  sq.corner[0] = vec3d(-1, -1, 0);
  sq.corner[1] = vec3d(1, -1, 0);
  sq.corner[2] = vec3d(1, 1, 0);
  sq.corner[3] = vec3d(-1, 1, 0);
  Intersection q;
  ASSERT_TRUE(IntersectQuad(Ray{vec3d(0.5, -0.25, 2), vec3d(0, 0, -1)}, sq, q));
  expectVec(q.point, 0.5, -0.25, 0, 1e-9);
  EXPECT_NEAR(q.coord[0], 0.5, 1e-6);
  EXPECT_NEAR(q.coord[1], -0.25, 1e-6);

  // within the 0.01 tolerance, beyond it, and a parallel ray (singular Jacobian)
  EXPECT_TRUE(IntersectQuad(Ray{vec3d(1.005, 0, 2), vec3d(0, 0, -1)}, sq, q));
  EXPECT_FALSE(IntersectQuad(Ray{vec3d(1.5, 0, 2), vec3d(0, 0, -1)}, sq, q));
  Intersection untouched;
  untouched.point = vec3d(7, 7, 7);
  EXPECT_FALSE(IntersectQuad(Ray{vec3d(0, 0, 2), vec3d(1, 0, 0)}, sq, untouched));
  expectVec(untouched.point, 7, 7, 7);
}
