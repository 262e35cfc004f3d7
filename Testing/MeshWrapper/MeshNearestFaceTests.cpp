/*
 * Compares the closest-face lookup of VtkMeshWrapper with a vtkCellLocator, and MeshFaceGrid with
 * a plain search over all faces. In both tests GetIGLMesh supplies the vertices and faces, so that
 * face numbers mean the same on both sides. For the first test surfaceOf turns those arrays into
 * the locator's surface, and queries on and around the faces must give the same face and point
 * without tolerance. Seeded random numbers keep the queries repeatable.
 */
#include "Support/ItkPoints.h"
#include "Support/ShapeMakers.h"
#include "MeshWrapper/MeshFaceGrid.h"
#include "MeshWrapper/VtkMeshWrapper.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCellLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using zorvane::MeshFaceGrid;
using zorvane::VtkMeshWrapper;

namespace {

//! The wrapper's own triangles (corners in its order) as a surface for a reference locator.
vtkSmartPointer<vtkPolyData> surfaceOf(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default, and that rounding would spoil a comparison to the last
  // bit.
  pts->SetDataTypeToDouble();
  for (Eigen::Index i = 0; i < V.rows(); ++i) pts->InsertNextPoint(V(i, 0), V(i, 1), V(i, 2));
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    // Cells go in by row, so cell f of the locator is face f of the wrapper and the two indices
    // can be compared directly.
    const vtkIdType ids[3] = {F(f, 0), F(f, 1), F(f, 2)};
    cells->InsertNextCell(3, ids);
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetPolys(cells);
  return poly;
}

}  // namespace

// The wrapper answers points near the surface without its cell locator; the answer must
// be the locator's to the last bit (face and closest point), also where faces tie: at
// shared corners and edges, on coplanar faces, at the poles of a UV sphere.
TEST(MeshNearestFace, ClosestFaceAndPointAreTheCellLocators) {
  struct Case {
    const char* name;
    vtkSmartPointer<vtkPolyData> surface;
  };
  const Case cases[] = {
      {"icosphere", zorvane::test::makeIcosphere(10.0, 3)},
      {"UV sphere", zorvane::test::makeUVSphere(10.0, 16)},
      {"flat square", zorvane::test::makeFlatSquare(6, 3.0)},
      {"ellipsoid", zorvane::test::makeEllipsoidMesh(22.0, 15.0, 12.5, 3)},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const auto& c : cases) {
    VtkMeshWrapper wrapper(c.surface, false, 0);
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    wrapper.GetIGLMesh(V, F);
    auto locator = vtkSmartPointer<vtkCellLocator>::New();
    locator->SetCacheCellBounds(true);
    locator->SetDataSet(surfaceOf(V, F));
    locator->BuildLocator();

    std::vector<Eigen::Vector3d> queries;
    for (Eigen::Index f = 0; f < F.rows(); f += 3) {
      const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), d = V.row(F(f, 2));
      const Eigen::Vector3d n = (b - a).cross(d - a).normalized();
      // Scaling v by 1 - u keeps u + v at most 1, so the point stays inside the triangle: u = 0.7
      // and a second draw of 0.5 give v = 0.15.
      const double u = unit(random), v = unit(random) * (1.0 - u);
      const Eigen::Vector3d inside = a + u * (b - a) + v * (d - a);
      // The corner and the edge midpoint can lie on several faces at once, which brings up ties.
      // With the four offsets along the normal, each chosen face yields 4 * 5 = 20 queries.
      const Eigen::Vector3d on[] = {inside, a, (a + b) / 2.0, (a + b + d) / 3.0};
      for (const Eigen::Vector3d& p : on) {
        queries.push_back(p);
        for (double offset : {1e-12, -1e-9, 1e-4, 0.5}) queries.push_back(p + offset * n);
      }
    }
    queries.push_back({100.0, -40.0, 3.0});
    for (const auto& p : queries) {
      double ours[3], theirs[3], dist2 = 0.0;
      vtkIdType cell = -1;
      int sub = 0;
      const int face = wrapper.GetTriangleForPoint(p.data(), -1, ours);
      locator->FindClosestPoint(p.data(), theirs, cell, sub, dist2);
      ASSERT_EQ(face, cell) << c.name << " at " << p.transpose();
      for (int k = 0; k < 3; ++k) ASSERT_EQ(ours[k], theirs[k]) << c.name << " at " << p.transpose();
    }
  }
}

TEST(MeshNearestFace, GridListsEveryFaceWithinTheMargin) {
  VtkMeshWrapper sphere(zorvane::test::makeIcosphere(10.0, 3), false, 0);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  sphere.GetIGLMesh(V, F);
  const double margin = 0.05;
  const MeshFaceGrid grid(V, F, margin);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coordinate(-12.0, 12.0);
  int listed = 0;
  for (int i = 0; i < 4000; ++i) {
    // Half the points near the sphere, half anywhere in (and beyond) its box.
    Eigen::Vector3d p(coordinate(random), coordinate(random), coordinate(random));
    // Scales every second point to length 10, the sphere's radius; the length check avoids a
    // division by zero.
    if (i % 2 == 0 && p.norm() > 0.0) p *= 10.0 / p.norm();
    int count = 0;
    const int* faces = grid.FacesNear(p.data(), count);
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
      Eigen::Vector3d lo = V.row(F(f, 0)), hi = lo;
      for (int k = 1; k < 3; ++k) {
        lo = lo.cwiseMin(V.row(F(f, k)).transpose());
        hi = hi.cwiseMax(V.row(F(f, k)).transpose());
      }
      const bool within = (p.array() >= lo.array() - margin).all() && (p.array() <= hi.array() + margin).all();
      // InPaddedBox has to agree for each face, inside or not. The list from FacesNear is checked
      // one way only: a face within the margin must be in it, while extra faces are accepted.
      EXPECT_EQ(grid.InPaddedBox(p.data(), static_cast<int>(f)), within);
      if (!within) continue;
      ASSERT_NE(faces, nullptr) << p.transpose();
      EXPECT_NE(std::find(faces, faces + count, static_cast<int>(f)), faces + count) << "face " << f;
      ++listed;
    }
  }
  // Faces outside the margin are skipped above, so this makes sure that the list checks really
  // ran.
  EXPECT_GT(listed, 1000);
  int count = 0;
  // Far outside the mesh there is no list: the pointer is null and the count 0, so a caller must
  // not read through the pointer before checking.
  EXPECT_EQ(grid.FacesNear(Eigen::Vector3d(50.0, 0.0, 0.0).data(), count), nullptr);
  EXPECT_EQ(count, 0);
}
