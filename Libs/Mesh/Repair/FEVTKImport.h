#pragma once

#include <cstdio>
#include <iosfwd>

class FEMesh;
class vtkPolyData;

// Reads legacy VTK ASCII text (poly data or unstructured grid) into a new
// FEMesh: points, triangle/quadrilateral/tetrahedron cells, an optional
// per-node "ShellThickness" block and cell scalars as element group ids.
// A failed load returns null.
class FEVTKimport {
 public:
  FEVTKimport() = default;
  ~FEVTKimport();
  FEVTKimport(const FEVTKimport&) = delete;
  FEVTKimport& operator=(const FEVTKimport&) = delete;

  // Writes "FEVTKimport: failed to open file: <name>" to stderr when the file
  // cannot be opened.
  FEMesh* Load(const char* filename);
  FEMesh* Load(std::istream& in);
  // through VTK's legacy writer (file version 4.2) into text
  FEMesh* Load(vtkPolyData* polyData);

  void Close();

 protected:
  // closes the file handle and reports failure; the message is not kept
  bool errf(const char* format, ...);

  FILE* m_fp = nullptr;
};
