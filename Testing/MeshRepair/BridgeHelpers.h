#pragma once

// Conversions between VTK poly data and the repair toolkit's FEMesh for tests.

#include <memory>
#include <sstream>
#include <string>

#include "Mesh/Repair/FEMesh.h"
#include "Mesh/Repair/FEVTKExport.h"
#include "Mesh/Repair/FEVTKImport.h"

#include <vtkPolyData.h>

namespace repairtest {

// the poly data through the text bridge; null when the bridge refuses it
inline std::unique_ptr<FEMesh> fromPoly(vtkPolyData* poly) {
  FEVTKimport importer;
  return std::unique_ptr<FEMesh>(importer.Load(poly));
}

inline std::unique_ptr<FEMesh> fromText(const std::string& text) {
  std::istringstream in(text);
  FEVTKimport importer;
  return std::unique_ptr<FEMesh>(importer.Load(in));
}

}  // namespace repairtest
