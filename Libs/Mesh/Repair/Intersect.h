#pragma once

// Ray tests against triangles and quadrilaterals. Hits behind the ray origin
// are reported like hits in front of it; callers judge the ray parameter from
// the returned point.

#include "Mesh/Repair/math3d.h"

struct Ray {
  vec3d origin;
  vec3d direction;  // need not be of unit length
};

struct Triangle {
  vec3d corner[3];
  vec3d normal;  // read only when the test is told not to compute it
};

struct Quad {
  vec3d corner[4];  // in order around the quad
};

struct Intersection {
  vec3d point;
  float coord[2] = {0.f, 0.f};  // local coordinates of the hit
  int face = 0;                 // left to the caller
};

// Hit test against one triangle, with a tolerance of 0.01 in triangle
// coordinates. The point and coordinates are stored whatever the outcome,
// unless the ray is parallel to the plane.
bool IntersectTriangle(const Ray& ray, const Triangle& tri, Intersection& out, bool evalNormal = true);

// Hit test against a quad split into the triangles (0,1,2) and (2,3,0).
bool FastIntersectQuad(const Ray& ray, const Quad& quad, Intersection& out);

// Hit test against the bilinear quad surface by Newton's method.
bool IntersectQuad(const Ray& ray, const Quad& quad, Intersection& out);
