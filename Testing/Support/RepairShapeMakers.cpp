/*
 * Builds two triangle meshes from scratch, a flat ring and a closed cube, and copies a given mesh
 * with chosen cells turned round. The first two give neighbouring triangles the same point ids, so
 * the ring has open edges only along its two rims and the cube has none. The third can take either
 * of them as input and returns a mesh with points of its own.
 */
#include "Support/RepairShapeMakers.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace zorvane {
namespace test {

vtkSmartPointer<vtkPolyData> makePolygonAnnulus(int n, double rx, double ry, double width) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  pts->SetDataTypeToDouble();
  const double pi = 3.141592653589793;
  for (int ring = 0; ring < 2; ++ring) {
    const double ax = rx + ring * width, ay = ry + ring * width;
    for (int k = 0; k < n; ++k) {
      const double t = 2.0 * pi * k / n;
      pts->InsertNextPoint(ax * std::cos(t), ay * std::sin(t), 0.0);
    }
  }
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (int k = 0; k < n; ++k) {
    // The modulo closes the ring: with n = 4 and k = 3, in1 is 0 and out1 is 4, so the last
    // segment reuses the first points.
    const vtkIdType in0 = k, in1 = (k + 1) % n, out0 = n + k, out1 = n + (k + 1) % n;
    const vtkIdType a[3] = {in0, out0, out1};
    const vtkIdType b[3] = {in0, out1, in1};
    polys->InsertNextCell(3, a);
    polys->InsertNextCell(3, b);
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetPolys(polys);
  return poly;
}

vtkSmartPointer<vtkPolyData> makeSubdividedCube(int n, double size) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  pts->SetDataTypeToDouble();
  std::map<std::array<int, 3>, vtkIdType> ids;
  // Looks points up by integer grid position, so sides that meet at an edge or corner get the same
  // id there, with no comparison of rounded coordinates.
  auto point = [&](const std::array<int, 3>& g) {
    auto it = ids.find(g);
    if (it != ids.end()) return it->second;
    vtkIdType id = pts->InsertNextPoint(g[0] * size / n, g[1] * size / n, g[2] * size / n);
    ids[g] = id;
    return id;
  };

  auto polys = vtkSmartPointer<vtkCellArray>::New();
  // side: fixed axis, its value (0 or n); the other two axes run over the grid
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          std::array<int, 3> g00{}, g10{}, g11{}, g01{};
          for (auto* g : {&g00, &g10, &g11, &g01}) (*g)[axis] = side * n;
          g00[u] = i;     g00[v] = j;
          g10[u] = i + 1; g10[v] = j;
          g11[u] = i + 1; g11[v] = j + 1;
          g01[u] = i;     g01[v] = j + 1;
          vtkIdType q[4] = {point(g00), point(g10), point(g11), point(g01)};
          // (u, v, axis) is right-handed: counter-clockwise in (u, v) faces +axis
          if (side == 0) std::swap(q[1], q[3]);
          // Both triangles share the diagonal q[0]-q[2]. The swap above reverses their winding
          // without moving that diagonal.
          const vtkIdType t0[3] = {q[0], q[1], q[2]};
          const vtkIdType t1[3] = {q[0], q[2], q[3]};
          polys->InsertNextCell(3, t0);
          polys->InsertNextCell(3, t1);
        }
      }
    }
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetPolys(polys);
  return poly;
}

vtkSmartPointer<vtkPolyData> reverseEveryNthCell(vtkPolyData* mesh, int step, int offset) {
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    std::vector<vtkIdType> v(ids->GetNumberOfIds());
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) v[k] = ids->GetId(k);
    // A step of 0 or less reverses nothing and never reaches the modulo. The offset must lie in 0
    // to step - 1 to match: step 3 with offset 1 reverses cells 1, 4, 7 and so on.
    if (step > 0 && c % step == offset) std::reverse(v.begin(), v.end());
    polys->InsertNextCell(static_cast<vtkIdType>(v.size()), v.data());
  }
  auto pts = vtkSmartPointer<vtkPoints>::New();
  pts->DeepCopy(mesh->GetPoints());
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetPolys(polys);
  return poly;
}

}  // namespace test
}  // namespace zorvane
