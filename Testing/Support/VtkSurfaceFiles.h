#pragma once

#include <string>

class vtkPolyData;

namespace zorvane {
namespace test {

//! Writes `surface` to `path` with VTK's own writer for its suffix (".vtk" as legacy
//! format 4.2, ".vtp", ".ply", ".stl", ".obj"), in binary or text form, without any
//! check of the program's writer: for files that writer refuses to make, such as
//! surfaces with points that are not finite, which a reader must refuse in turn. Fails
//! the calling test when the writer reports an error.
void writeWithVtkWriter(vtkPolyData* surface, const std::string& path, bool binary);

}  // namespace test
}  // namespace zorvane
