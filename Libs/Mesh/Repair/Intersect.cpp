/*
 * Finds where a ray meets a triangle or quad, either through a triangle's plane or by iterating on
 * the bilinear quad surface. FastIntersectQuad runs IntersectTriangle on two halves, so its
 * coordinates belong to whichever half was tested last. IntersectQuad instead gives coordinates
 * running from -1 to 1 across the whole quad.
 */
#include "Mesh/Repair/Intersect.h"

bool IntersectTriangle(const Ray& ray, const Triangle& tri, Intersection& out, bool evalNormal) {
  const vec3d& n1 = tri.corner[0];
  const vec3d& n2 = tri.corner[1];
  const vec3d& n3 = tri.corner[2];

  vec3d N;
  if (evalNormal) {
    N = (n2 - n1) ^ (n3 - n1);
    N.Normalize();
  } else {
    N = tri.normal;
  }

  double D = ray.direction * N;
  if (D == 0.0) return false;

  // From origin (0,0,5) along (0,0,-2) to the plane z = 0, D is -2 and t is -5 / -2 = 2.5.
  double t = ((n1 - ray.origin) * N) / D;
  vec3d q = ray.origin + ray.direction * t;

  vec3d e1 = n2 - n1;
  vec3d e2 = n3 - n1;
  vec3d w = q - n1;
  // Least-squares fit of w = r e1 + s e2. With e1 = (2,0,0), e2 = (0,4,0) and w = (1,1,0), r is
  // 0.5 and s is 0.25.
  double a11 = e1 * e1, a12 = e1 * e2, a22 = e2 * e2;
  double det = a11 * a22 - a12 * a12;
  double r = (a22 * (e1 * w) - a12 * (e2 * w)) / det;
  double s = (a11 * (e2 * w) - a12 * (e1 * w)) / det;

  out.point = q;
  out.coord[0] = static_cast<float>(r);
  out.coord[1] = static_cast<float>(s);

  const double tol = 0.01;
  return (r >= -tol) && (s >= -tol) && (r + s <= 1.0 + tol);
}

bool FastIntersectQuad(const Ray& ray, const Quad& quad, Intersection& out) {
  Triangle a;
  a.corner[0] = quad.corner[0];
  a.corner[1] = quad.corner[1];
  a.corner[2] = quad.corner[2];
  if (IntersectTriangle(ray, a, out, true)) return true;

  Triangle b;
  b.corner[0] = quad.corner[2];
  b.corner[1] = quad.corner[3];
  b.corner[2] = quad.corner[0];
  return IntersectTriangle(ray, b, out, true);
}

bool IntersectQuad(const Ray& ray, const Quad& quad, Intersection& out) {
  const vec3d& o = ray.origin;
  const vec3d& d = ray.direction;
  const vec3d* y = quad.corner;

  double t = 0.0, r = 0.0, s = 0.0;
  const int maxSteps = 10;
  int steps = 0;
  bool converged = false;
  while (steps < maxSteps) {
    // bilinear shape functions and their derivatives at (r, s)
    double N[4] = {0.25 * (1 - r) * (1 - s), 0.25 * (1 + r) * (1 - s), 0.25 * (1 + r) * (1 + s),
                   0.25 * (1 - r) * (1 + s)};
    double Nr[4] = {-0.25 * (1 - s), 0.25 * (1 - s), 0.25 * (1 + s), -0.25 * (1 + s)};
    double Ns[4] = {-0.25 * (1 - r), -0.25 * (1 + r), 0.25 * (1 + r), 0.25 * (1 - r)};

    vec3d F = d * t;
    vec3d Xr, Xs;
    for (int i = 0; i < 4; ++i) {
      F -= (y[i] - o) * N[i];
      Xr += y[i] * Nr[i];
      Xs += y[i] * Ns[i];
    }

    mat3d J(d.x, -Xr.x, -Xs.x,
            d.y, -Xr.y, -Xs.y,
            d.z, -Xr.z, -Xs.z);
    // The columns of J are the derivatives by t, r and s, so delta holds their corrections in that
    // order.
    vec3d delta = J.inverse() * F;
    t -= delta.x;
    r -= delta.y;
    s -= delta.z;
    ++steps;

    // Not-a-number steps from a singular J fail this comparison, so the loop runs out and a miss
    // is reported.
    if (delta.y * delta.y + delta.z * delta.z <= 1e-6) {
      converged = true;
      break;
    }
  }

  // Only a convergence within the first nine steps is accepted.
  if (!converged || steps >= maxSteps) return false;

  out.point = o + d * t;
  out.coord[0] = static_cast<float>(r);
  out.coord[1] = static_cast<float>(s);

  const double tol = 1.01;
  return (r >= -tol) && (r <= tol) && (s >= -tol) && (s <= tol);
}
