#pragma once

class vtkPolyData;

namespace zorvane {

//! Checks of a surface that comes from outside (a file, a caller's poly data or
//! matrices) before anything indexes it.

//! Throws std::invalid_argument "Mesh has invalid point ids" when a vertex, line,
//! polygon or strip names a point id outside [0, number of points), or when a cell
//! array's offsets do not describe its connectivity. A null surface passes.
void checkMeshPointIds(const vtkPolyData* polyData);

//! Throws std::invalid_argument "Mesh has non-finite point coordinates" when a
//! coordinate is infinite or NaN. Reading such a file is allowed (it can be inspected
//! or repaired); building locators or the mesh wrapper on it is not.
void checkMeshPointsFinite(const vtkPolyData* polyData);

}  // namespace zorvane
