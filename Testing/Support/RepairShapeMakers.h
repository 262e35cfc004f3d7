#pragma once

#include <vtkSmartPointer.h>

class vtkPolyData;

namespace zorvane {
namespace test {

//! Flat ring in the plane z = 0 around a polygonal hole: n inner points
//! (rx cos t, ry sin t, 0) at t = 2 pi k / n (point k), n outer points at
//! ((rx + width) cos t, (ry + width) sin t, 0) (point n + k), and two triangles
//! per segment, wound counter-clockwise seen from +z.
vtkSmartPointer<vtkPolyData> makePolygonAnnulus(int n, double rx = 1.0, double ry = 1.0, double width = 1.0);

//! Closed cube [0, size]^3 whose sides are n x n cells of two triangles each,
//! over shared points ((n + 1)^3 - (n - 1)^3 of them), wound outwards.
vtkSmartPointer<vtkPolyData> makeSubdividedCube(int n = 8, double size = 1.0);

//! Copy of a poly data with the vertex order of every cell i with i % step == offset
//! reversed; point data and cell data are dropped.
vtkSmartPointer<vtkPolyData> reverseEveryNthCell(vtkPolyData* mesh, int step, int offset = 0);

}  // namespace test
}  // namespace zorvane
