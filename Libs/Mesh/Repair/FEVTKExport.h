#pragma once

#include <vtkSmartPointer.h>

#include <iosfwd>
#include <string>

class FEMesh;
class vtkPolyData;

// Writes an FEMesh as legacy VTK ASCII poly data: points with six significant
// digits, triangle and quadrilateral faces, optional per-node scalar blocks.
class FEVTKExport {
 public:
  FEVTKExport() = default;

  // always true; the stream is not checked
  bool ExportToStream(FEMesh& mesh, std::ostream& out);
  // true when the file was opened, written and closed
  bool Export(FEMesh& mesh, const char* filename);
  std::string ExportToString(FEMesh& mesh);
  // the text read back by VTK's legacy reader into a new poly data
  vtkSmartPointer<vtkPolyData> ExportToVTK(FEMesh& mesh);

  bool writeShellThickness = false;  // per-node block "ShellThickness"
  bool writeScalarData = false;      // per-node block "ScalarData" (node values)
};
