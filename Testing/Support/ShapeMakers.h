#pragma once

#include <vtkSmartPointer.h>

#include <array>
#include <vector>

#include "Support/BumpedEllipsoid.h"

class vtkPolyData;

namespace zorvane {
namespace test {

//! Triangulated sphere made by `level` loop subdivisions of an icosahedron, its points
//! pushed onto the sphere: 10 * 4^level + 2 vertices (level 5: 10242, 6: 40962,
//! 7: 163842). Faces are wound counter-clockwise seen from outside.
vtkSmartPointer<vtkPolyData> makeIcosphere(double radius = 10.0, int level = 4,
                                           double cx = 0.0, double cy = 0.0, double cz = 0.0);

//! Two icospheres of the given radius in one poly data, centred at (-offset, 0, 0) and
//! (+offset, 0, 0); the second sphere's points follow the first's.
vtkSmartPointer<vtkPolyData> makeTwoSpheres(double radius = 10.0, int level = 3, double offset = 30.0);

//! Flat square [0, size] x [0, size] in the plane z = 0, split into n x n cells of two
//! triangles each (diagonals alternating from cell to cell), normals along +z.
//! Point (i, j) has index j * (n + 1) + i and lies at (i * size / n, j * size / n, 0).
vtkSmartPointer<vtkPolyData> makeFlatSquare(int n = 10, double size = 1.0);

//! Flat rectangle [0, sx] x [0, sy] at z = 0 with nx x ny cells, triangulated like
//! makeFlatSquare; point (i, j) has index j * (nx + 1) + i.
vtkSmartPointer<vtkPolyData> makeFlatGrid(int nx, int ny, double sx, double sy);

//! The square [-half, half]^2 triangulated like makeFlatSquare, lifted onto z = x^2 - y^2.
vtkSmartPointer<vtkPolyData> makeSaddlePatch(int n = 40, double half = 1.0);

//! Upper half (z >= 0) of a sphere as a latitude-longitude grid: `rings` rings of
//! `segments` points from the equator upwards plus the pole; the equator is the open
//! boundary. Faces are wound counter-clockwise seen from outside.
vtkSmartPointer<vtkPolyData> makeHemisphere(double radius = 10.0, int rings = 12, int segments = 32);

//! Axis-aligned box from (0, 0, 0) to (sx, sy, sz) made of six quadrilateral faces over
//! eight shared points, wound outwards.
vtkSmartPointer<vtkPolyData> makeQuadBox(double sx = 1.0, double sy = 1.0, double sz = 1.0);

//! Closed axis-aligned box from (x0, y0, z0) to (x1, y1, z1): its eight corners and
//! twelve triangles (two per side), wound outwards.
vtkSmartPointer<vtkPolyData> makeTriangleBox(double x0, double y0, double z0, double x1, double y1, double z1);

//! Latitude-longitude sphere of vtkSphereSource with `resolution` segments in both
//! directions (resolution * (resolution - 2) + 2 points), closed and manifold.
vtkSmartPointer<vtkPolyData> makeUVSphere(double radius = 10.0, int resolution = 32);

//! The same with `thetaResolution` segments around the z axis and `phiResolution` from
//! pole to pole: thetaResolution * (phiResolution - 2) + 2 points.
vtkSmartPointer<vtkPolyData> makeUVSphere(double radius, int thetaResolution, int phiResolution);

//! Ellipsoid with semi-axes (rx, ry, rz) along x, y, z: an icosphere of `level`
//! scaled per axis.
vtkSmartPointer<vtkPolyData> makeEllipsoidMesh(double rx, double ry, double rz, int level = 4);

//! Copy of `mesh` with one extra point and one triangle (a, b, new point) standing on
//! the edge a-b, which then has three faces. The point lies `height` away from the
//! edge's midpoint, straight out from the origin.
vtkSmartPointer<vtkPolyData> addFinTriangle(vtkPolyData* mesh, vtkIdType a, vtkIdType b, double height = 2.0);

//! Axis-aligned box from minCorner to maxCorner, triangulated (two triangles per face,
//! wound outwards), its coincident corners merged, then split `subdivisions` times
//! (each triangle into four; 0 keeps 12 triangles over 8 points).
vtkSmartPointer<vtkPolyData> makeTriangulatedBox(std::array<double, 3> minCorner, std::array<double, 3> maxCorner,
                                                 int subdivisions = 0);

//! Marching-cubes surface of an ellipsoid with semi-axes (rx, ry, rz) around the
//! origin: the zero level of the smooth function (|(x/rx, y/ry, z/rz)| - 1) * min(rx,
//! ry, rz) sampled on a grid of the given spacing, extracted by vtkFlyingEdges3D.
//! Closed and manifold, with the many thin triangles such surfaces have.
vtkSmartPointer<vtkPolyData> makeMarchingCubesEllipsoid(double rx, double ry, double rz, double spacing = 1.0);

//! Marching-cubes surface of a bumped or dented ellipsoid: the zero level of
//! shape.level sampled on a grid of the given spacing (its points on the multiples of
//! the spacing) that holds the shape with a margin, extracted by vtkFlyingEdges3D.
//! Closed and manifold, with the many thin triangles such surfaces have.
vtkSmartPointer<vtkPolyData> makeMarchingCubesSurface(const BumpedEllipsoid& shape, double spacing = 1.0);

//! Closed polyline: `count` points on the circle of `radius` around (cx, cy, cz) in the
//! plane z = cz, joined by `count` two-point line cells, the last closing the loop.
vtkSmartPointer<vtkPolyData> makeClosedPolyline(double radius = 10.0, int count = 32, double cx = 0.0,
                                                double cy = 0.0, double cz = 0.0);

//! `count` points evenly spaced on the circle of `radius` around (cx, cy, cz) in the
//! plane z = cz, the first on the +x side, counter-clockwise.
std::vector<std::array<double, 3>> circlePoints(double radius, int count, double cx = 0.0, double cy = 0.0,
                                                double cz = 0.0);

//! Polyline through `points` in order; `closed` joins the last point back to the first.
//! With `singleCell` the curve is one polyline cell (a closed one ends with the first
//! point id again), otherwise one two-point line cell per segment.
vtkSmartPointer<vtkPolyData> makePolyline(const std::vector<std::array<double, 3>>& points, bool closed,
                                          bool singleCell = false);

}  // namespace test
}  // namespace zorvane
