/*
 * Generates surfaces and curves as vtkPolyData in three ways. Spheres, height grids, the
 * hemisphere and two of the boxes are listed as points and index lists and handed to
 * buildPolyData; other shapes come from VTK sources and filters; the marching-cubes surfaces
 * sample a level function on a grid and contour its zero level. Functions share no state, so calls
 * can come in any order. Where a surface has to be closed, the code makes neighbouring faces use
 * the same point ids rather than points that merely coincide.
 */
#include "Support/ShapeMakers.h"

#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkCubeSource.h>
#include <vtkFlyingEdges3D.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkLinearSubdivisionFilter.h>
#include <vtkTriangleFilter.h>
#include <vtkIdList.h>
#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace zorvane {
namespace test {

namespace {

using Vec3 = std::array<double, 3>;
using Tri = std::array<vtkIdType, 3>;

// Stores the points in double precision, since vtkPoints holds floats by default. Cells may differ
// in size, so triangles and quads both pass through here; their indices must refer to positions in
// points and are not checked.
vtkSmartPointer<vtkPolyData> buildPolyData(const std::vector<Vec3>& points,
                                           const std::vector<std::vector<vtkIdType>>& cells) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  pts->SetDataTypeToDouble();
  for (const auto& p : points) {
    pts->InsertNextPoint(p[0], p[1], p[2]);
  }
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& c : cells) {
    polys->InsertNextCell(static_cast<vtkIdType>(c.size()), c.data());
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetPolys(polys);
  return poly;
}

// Replaces the contents of points and faces with an icosahedron on the unit sphere, then splits
// every triangle into four per level. Level 0 gives 12 points and 20 faces, level 1 gives 42 and
// 80. New points are only appended, so indices from earlier levels stay valid.
void unitSphereMesh(int level, std::vector<Vec3>& points, std::vector<Tri>& faces) {
  // The golden ratio makes all icosahedron edges equally long (2 before normalising).
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
           {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
           {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  auto normalise = [](Vec3& p) {
    double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (auto& c : p) c /= n;
  };
  for (auto& p : points) normalise(p);
  for (int l = 0; l < level; ++l) {
    // Remembers the midpoint of each edge so that the two faces beside it share one new point;
    // otherwise the sphere would come apart along its edges. A fresh map per level is enough,
    // because every edge of the old level has been split.
    std::map<std::pair<vtkIdType, vtkIdType>, vtkIdType> midpoints;
    auto midpoint = [&](vtkIdType a, vtkIdType b) {
      // Neighbouring faces run along their common edge in opposite directions, so the key is
      // sorted: (5, 2) and (2, 5) both become (2, 5).
      auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto it = midpoints.find(key);
      if (it != midpoints.end()) return it->second;
      Vec3 m{(points[a][0] + points[b][0]) / 2, (points[a][1] + points[b][1]) / 2,
             (points[a][2] + points[b][2]) / 2};
      // Pushes the chord's midpoint out to radius 1; without this, subdivision would only refine
      // the flat icosahedron faces.
      normalise(m);
      points.push_back(m);
      vtkIdType id = static_cast<vtkIdType>(points.size()) - 1;
      midpoints.emplace(key, id);
      return id;
    };
    std::vector<Tri> next;
    next.reserve(faces.size() * 4);
    for (const auto& f : faces) {
      // Here a, b and c lie on the edges f[0]-f[1], f[1]-f[2] and f[2]-f[0]. The three corner
      // triangles and the middle one all keep the winding of f.
      vtkIdType a = midpoint(f[0], f[1]), b = midpoint(f[1], f[2]), c = midpoint(f[2], f[0]);
      next.push_back({f[0], a, c});
      next.push_back({f[1], b, a});
      next.push_back({f[2], c, b});
      next.push_back({a, b, c});
    }
    faces.swap(next);
  }
}

void appendSphere(double radius, int level, const Vec3& center, std::vector<Vec3>& points,
                  std::vector<std::vector<vtkIdType>>& cells) {
  std::vector<Vec3> unit;
  std::vector<Tri> faces;
  unitSphereMesh(level, unit, faces);
  // Must be read before the new points go in: it is the index the sphere's first point will get.
  // For a second level 0 sphere it is 12, so face {0, 11, 5} becomes {12, 23, 17}.
  vtkIdType offset = static_cast<vtkIdType>(points.size());
  for (const auto& p : unit) {
    points.push_back({center[0] + radius * p[0], center[1] + radius * p[1], center[2] + radius * p[2]});
  }
  for (const auto& f : faces) {
    cells.push_back({f[0] + offset, f[1] + offset, f[2] + offset});
  }
}

// Samples height once at each of the (nx + 1) * (ny + 1) grid points, row by row with x running
// fastest, and triangulates the cells between them. nx and ny must be at least 1, as both are
// divisors.
template <typename Height>
vtkSmartPointer<vtkPolyData> gridSurface(int nx, int ny, double x0, double y0, double sx, double sy,
                                         Height height) {
  std::vector<Vec3> points;
  std::vector<std::vector<vtkIdType>> cells;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      double x = x0 + i * sx / nx, y = y0 + j * sy / ny;
      points.push_back({x, y, height(x, y)});
    }
  }
  // Has to match the order in which the points were pushed: with nx = 10, point (3, 2) has index 2
  // * 11 + 3 = 25.
  auto id = [nx](int i, int j) { return static_cast<vtkIdType>(j * (nx + 1) + i); };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      vtkIdType a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      // Even cells are cut along a-c and odd ones along b-d, so the diagonals do not all lean the
      // same way. Both cuts run counter-clockwise seen from +z.
      if ((i + j) % 2 == 0) {
        cells.push_back({a, b, c});
        cells.push_back({a, c, d});
      } else {
        cells.push_back({a, b, d});
        cells.push_back({b, c, d});
      }
    }
  }
  return buildPolyData(points, cells);
}

}  // namespace

vtkSmartPointer<vtkPolyData> makeIcosphere(double radius, int level, double cx, double cy, double cz) {
  std::vector<Vec3> points;
  std::vector<std::vector<vtkIdType>> cells;
  appendSphere(radius, level, {cx, cy, cz}, points, cells);
  return buildPolyData(points, cells);
}

vtkSmartPointer<vtkPolyData> makeTwoSpheres(double radius, int level, double offset) {
  std::vector<Vec3> points;
  std::vector<std::vector<vtkIdType>> cells;
  appendSphere(radius, level, {-offset, 0, 0}, points, cells);
  appendSphere(radius, level, {offset, 0, 0}, points, cells);
  return buildPolyData(points, cells);
}

vtkSmartPointer<vtkPolyData> makeFlatSquare(int n, double size) { return makeFlatGrid(n, n, size, size); }

vtkSmartPointer<vtkPolyData> makeFlatGrid(int nx, int ny, double sx, double sy) {
  return gridSurface(nx, ny, 0.0, 0.0, sx, sy, [](double, double) { return 0.0; });
}

// At the origin the principal curvatures of z = x^2 - y^2 are 2 and -2, so the mean curvature
// there is 0 and the Gaussian curvature -4.
vtkSmartPointer<vtkPolyData> makeSaddlePatch(int n, double half) {
  return gridSurface(n, n, -half, -half, 2 * half, 2 * half, [](double x, double y) { return x * x - y * y; });
}

// Rings sit at latitudes 90 * r / rings degrees and stop short of the pole, which is added once as
// a single point. The defaults put the last ring at 82.5 degrees and give 12 * 32 + 1 = 385 points
// and 736 triangles.
vtkSmartPointer<vtkPolyData> makeHemisphere(double radius, int rings, int segments) {
  const double pi = std::acos(-1.0);
  std::vector<Vec3> points;
  std::vector<std::vector<vtkIdType>> cells;
  for (int r = 0; r < rings; ++r) {
    double lat = (pi / 2) * r / rings;
    for (int s = 0; s < segments; ++s) {
      double lon = 2 * pi * s / segments;
      points.push_back({radius * std::cos(lat) * std::cos(lon), radius * std::cos(lat) * std::sin(lon),
                        radius * std::sin(lat)});
    }
  }
  points.push_back({0, 0, radius});
  const vtkIdType pole = static_cast<vtkIdType>(points.size()) - 1;
  // The modulo joins the last segment to the first: with 32 segments, s = 32 maps back to column
  // 0, so there is no seam.
  auto id = [segments](int r, int s) { return static_cast<vtkIdType>(r * segments + (s % segments)); };
  for (int r = 0; r + 1 < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      cells.push_back({id(r, s), id(r, s + 1), id(r + 1, s + 1)});
      cells.push_back({id(r, s), id(r + 1, s + 1), id(r + 1, s)});
    }
  }
  // The top ring closes with one triangle per segment, since a quad there would have two corners
  // on the pole.
  for (int s = 0; s < segments; ++s) {
    cells.push_back({id(rings - 1, s), id(rings - 1, s + 1), pole});
  }
  return buildPolyData(points, cells);
}

// Corners 0 to 3 go round the bottom and 4 to 7 lie above them in the same order. The faces are
// bottom, top, y = 0, x = sx, y = sy and x = 0; the bottom is listed backwards so that it faces
// down.
vtkSmartPointer<vtkPolyData> makeQuadBox(double sx, double sy, double sz) {
  std::vector<Vec3> points = {{0, 0, 0}, {sx, 0, 0}, {sx, sy, 0}, {0, sy, 0},
                              {0, 0, sz}, {sx, 0, sz}, {sx, sy, sz}, {0, sy, sz}};
  std::vector<std::vector<vtkIdType>> cells = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                               {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  return buildPolyData(points, cells);
}

// Outward winding relies on x0 < x1, y0 < y1 and z0 < z1. Exchanging the values of one axis
// mirrors the box and turns its faces inwards.
vtkSmartPointer<vtkPolyData> makeTriangleBox(double x0, double y0, double z0, double x1, double y1, double z1) {
  std::vector<Vec3> points = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                              {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  // The quads of makeQuadBox, each split along its first diagonal.
  const std::vector<std::array<vtkIdType, 4>> quads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                       {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<std::vector<vtkIdType>> cells;
  for (const auto& q : quads) {
    cells.push_back({q[0], q[1], q[2]});
    cells.push_back({q[0], q[2], q[3]});
  }
  return buildPolyData(points, cells);
}

vtkSmartPointer<vtkPolyData> makeUVSphere(double radius, int resolution) {
  return makeUVSphere(radius, resolution, resolution);
}

vtkSmartPointer<vtkPolyData> makeUVSphere(double radius, int thetaResolution, int phiResolution) {
  auto source = vtkSmartPointer<vtkSphereSource>::New();
  source->SetRadius(radius);
  source->SetThetaResolution(thetaResolution);
  source->SetPhiResolution(phiResolution);
  source->Update();
  // The returned smart pointer takes its own reference to the output, which therefore outlives the
  // source.
  return source->GetOutput();
}

// Scales a unit icosphere, so every vertex lies on the ellipsoid up to rounding. The points can be
// changed in place because the mesh was made for this call alone.
vtkSmartPointer<vtkPolyData> makeEllipsoidMesh(double rx, double ry, double rz, int level) {
  auto poly = makeIcosphere(1.0, level);
  vtkPoints* pts = poly->GetPoints();
  for (vtkIdType i = 0; i < pts->GetNumberOfPoints(); i++) {
    double p[3];
    pts->GetPoint(i, p);
    pts->SetPoint(i, rx * p[0], ry * p[1], rz * p[2]);
  }
  return poly;
}

vtkSmartPointer<vtkPolyData> addFinTriangle(vtkPolyData* mesh, vtkIdType a, vtkIdType b, double height) {
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(mesh);
  double pa[3], pb[3];
  copy->GetPoint(a, pa);
  copy->GetPoint(b, pb);
  double mid[3], len = 0.0;
  for (int k = 0; k < 3; k++) {
    mid[k] = 0.5 * (pa[k] + pb[k]);
    len += mid[k] * mid[k];
  }
  len = std::sqrt(len);
  double tip[3];
  for (int k = 0; k < 3; k++) {
    // Lengthens the midpoint vector by exactly height: for midpoint (3, 0, 4) and height 2, len is
    // 5 and the factor 1.4, giving (4.2, 0, 5.6) at distance 7. A midpoint at the origin has no
    // outward direction, so the tip goes along +z instead.
    tip[k] = len > 0 ? mid[k] * (1.0 + height / len) : mid[k] + (k == 2 ? height : 0.0);
  }
  const vtkIdType c = copy->GetPoints()->InsertNextPoint(tip);
  const vtkIdType ids[3] = {a, b, c};
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  polys->DeepCopy(copy->GetPolys());
  polys->InsertNextCell(3, ids);
  copy->SetPolys(polys);
  // Attribute arrays copied from mesh would be one entry short after the added point and triangle,
  // so both sets are dropped.
  copy->GetPointData()->Initialize();
  copy->GetCellData()->Initialize();
  return copy;
}

vtkSmartPointer<vtkPolyData> makeTriangulatedBox(std::array<double, 3> minCorner, std::array<double, 3> maxCorner,
                                                 int subdivisions) {
  auto cube = vtkSmartPointer<vtkCubeSource>::New();
  cube->SetBounds(minCorner[0], maxCorner[0], minCorner[1], maxCorner[1], minCorner[2], maxCorner[2]);
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputConnection(cube->GetOutputPort());
  // vtkCubeSource gives each face its own four corners, 24 points in all. Merging them to 8 joins
  // the faces, which lets the subdivision share midpoints across box edges: one subdivision gives
  // 48 triangles over 26 points.
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputConnection(triangles->GetOutputPort());
  clean->Update();
  auto box = vtkSmartPointer<vtkPolyData>::New();
  // Takes over points and triangles only, leaving behind the normals and texture coordinates of
  // the cube source.
  box->SetPoints(clean->GetOutput()->GetPoints());
  box->SetPolys(clean->GetOutput()->GetPolys());
  if (subdivisions > 0) {
    auto subdivide = vtkSmartPointer<vtkLinearSubdivisionFilter>::New();
    subdivide->SetInputData(box);
    subdivide->SetNumberOfSubdivisions(subdivisions);
    subdivide->Update();
    box = vtkSmartPointer<vtkPolyData>::New();
    box->SetPoints(subdivide->GetOutput()->GetPoints());
    box->SetPolys(subdivide->GetOutput()->GetPolys());
  }
  return box;
}

namespace {

//! The zero level of `level` sampled on the grid of `dims` points from `origin` at the
//! spacing, by vtkFlyingEdges3D: points and triangles only.
template <typename Level>
vtkSmartPointer<vtkPolyData> contourLevel(const Level& level, const int dims[3], const double origin[3],
                                          double spacing) {
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(dims[0], dims[1], dims[2]);
  image->SetSpacing(spacing, spacing, spacing);
  image->SetOrigin(origin[0], origin[1], origin[2]);
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetNumberOfTuples(static_cast<vtkIdType>(dims[0]) * dims[1] * dims[2]);
  vtkIdType id = 0;
  // vtkImageData numbers its points with x fastest and z slowest, so the loops must nest in this
  // order for id to match the position p.
  for (int k = 0; k < dims[2]; k++) {
    for (int j = 0; j < dims[1]; j++) {
      for (int i = 0; i < dims[0]; i++) {
        const std::array<double, 3> p{origin[0] + i * spacing, origin[1] + j * spacing, origin[2] + k * spacing};
        values->SetValue(id++, static_cast<float>(level(p)));
      }
    }
  }
  image->GetPointData()->SetScalars(values);
  auto contour = vtkSmartPointer<vtkFlyingEdges3D>::New();
  contour->SetInputData(image);
  contour->SetValue(0, 0.0);
  contour->ComputeNormalsOff();
  contour->ComputeGradientsOff();
  contour->ComputeScalarsOff();
  contour->Update();
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->SetPoints(contour->GetOutput()->GetPoints());
  surface->SetPolys(contour->GetOutput()->GetPolys());
  return surface;
}

}  // namespace

// The grid is centred on the origin and reaches at least two spacings past each semi-axis, so the
// surface never meets the grid's border and stays closed. A semi-axis of 10 at spacing 1 gives 25
// points from -12 to 12.
vtkSmartPointer<vtkPolyData> makeMarchingCubesEllipsoid(double rx, double ry, double rz, double spacing) {
  const double radii[3] = {rx, ry, rz};
  const double scale = std::min({rx, ry, rz});
  int dims[3];
  double origin[3];
  for (int d = 0; d < 3; d++) {
    dims[d] = static_cast<int>(std::ceil(2.0 * radii[d] / spacing)) + 5;
    origin[d] = -0.5 * (dims[d] - 1) * spacing;
  }
  return contourLevel(
      [&](const std::array<double, 3>& p) {
        double r = 0.0;
        for (int d = 0; d < 3; d++) {
          r += (p[d] / radii[d]) * (p[d] / radii[d]);
        }
        // Negative inside, zero on the ellipsoid and positive outside. The factor scales the
        // values without moving the zero level.
        return (std::sqrt(r) - 1.0) * scale;
      },
      dims, origin, spacing);
}

vtkSmartPointer<vtkPolyData> makeMarchingCubesSurface(const BumpedEllipsoid& shape, double spacing) {
  // A negative height leaves reach at 1, so a dent never shrinks the grid below the plain
  // ellipsoid.
  const double reach = 1.0 + std::max(shape.height, 0.0);
  int dims[3];
  double origin[3];
  for (int d = 0; d < 3; d++) {
    // Bounds are counted in whole spacings, which puts grid points on multiples of the spacing
    // wherever the centre lies. With centre 0, semi-axis 10, height 0.25 and spacing 1, low is -13
    // - 2 = -15 and high is 15, which makes 31 points.
    const double low = std::floor((shape.center[d] - reach * shape.semiAxes[d]) / spacing) - 2.0;
    const double high = std::ceil((shape.center[d] + reach * shape.semiAxes[d]) / spacing) + 2.0;
    dims[d] = static_cast<int>(high - low) + 1;
    origin[d] = low * spacing;
  }
  return contourLevel([&](const std::array<double, 3>& p) { return shape.level(p); }, dims, origin, spacing);
}

vtkSmartPointer<vtkPolyData> makeClosedPolyline(double radius, int count, double cx, double cy, double cz) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  for (int i = 0; i < count; i++) {
    const double angle = 2.0 * M_PI * i / count;
    points->InsertNextPoint(cx + radius * std::cos(angle), cy + radius * std::sin(angle), cz);
    // The modulo closes the loop: with count 32 the last cell is {31, 0}.
    const vtkIdType line[2] = {i, (i + 1) % count};
    lines->InsertNextCell(2, line);
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);
  poly->SetLines(lines);
  return poly;
}

// Uses the same angles as makeClosedPolyline but returns bare coordinates. The first point is not
// repeated at the end, so makePolyline needs closed set to true to complete the circle.
std::vector<std::array<double, 3>> circlePoints(double radius, int count, double cx, double cy, double cz) {
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < count; i++) {
    const double angle = 2.0 * M_PI * i / count;
    out.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle), cz});
  }
  return out;
}

vtkSmartPointer<vtkPolyData> makePolyline(const std::vector<std::array<double, 3>>& points, bool closed,
                                          bool singleCell) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  std::vector<vtkIdType> ids;
  for (const auto& p : points) {
    ids.push_back(pts->InsertNextPoint(p[0], p[1], p[2]));
  }
  // Closing repeats the first id, not the point. Three points give ids {0, 1, 2, 0}: one cell of
  // four ids, or the segments {0, 1}, {1, 2} and {2, 0}.
  if (closed && !ids.empty()) {
    ids.push_back(ids.front());
  }
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  if (singleCell) {
    lines->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
  } else {
    // Writing k + 1 < size avoids the unsigned wrap-around that size - 1 would have on an empty
    // list. An open curve with fewer than two points gets no segments.
    for (size_t k = 0; k + 1 < ids.size(); k++) {
      lines->InsertNextCell(2, &ids[k]);
    }
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetLines(lines);
  return poly;
}

}  // namespace test
}  // namespace zorvane
