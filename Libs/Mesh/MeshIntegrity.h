#pragma once

class vtkPolyData;

namespace zorvane {

//! Checks of a surface that comes from outside (a file, a caller's poly data or
//! matrices) before anything indexes it.

//! Throws std::invalid_argument "Mesh has invalid point ids" when a vertex, line,
//! polygon or strip names a point id outside [0, number of points), or when a cell
//! array's offsets do not describe its connectivity; "Mesh has a cell with too few
//! points" for a vertex without points, a line of fewer than two or a polygon or strip
//! of fewer than three. A null surface passes.
void checkMeshCells(const vtkPolyData* polyData);

//! Throws std::invalid_argument "Mesh has non-finite point coordinates" when a
//! coordinate is infinite or NaN. Reading such a file is allowed (it can be inspected
//! or repaired); building locators or the mesh wrapper on it is not.
void checkMeshPointsFinite(const vtkPolyData* polyData);

//! The id of the first point with an infinite or NaN coordinate, or -1 when all are
//! finite (and for a null surface or one without points).
long long firstNonFinitePoint(const vtkPolyData* polyData);

}  // namespace zorvane
