// The two Mesh operations carried out by the indexed repair toolkit. Both cross
// to the toolkit and back through legacy VTK text in memory.

#include <vtkPolyData.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Mesh/Mesh.h"
#include "Mesh/Repair/FEAreaCoverage.h"
#include "Mesh/Repair/FEFixMesh.h"
#include "Mesh/Repair/FEMesh.h"
#include "Mesh/Repair/FEVTKExport.h"
#include "Mesh/Repair/FEVTKImport.h"

namespace zorvane {

// Imports the surface, has the toolkit rework its element winding and puts the exported result in
// place of poly_data_. A failed import throws before that assignment, so the mesh keeps its old
// surface.
Mesh& Mesh::fixElement() {
  requireMesh();
  FEVTKimport importer;
  std::unique_ptr<FEMesh> input(importer.Load(poly_data_.GetPointer()));
  if (!input) {
    throw std::invalid_argument("Unable to read file");
  }

  FEFixMesh fix;
  fix.SetTask(0);
  std::unique_ptr<FEMesh> fixed(fix.FixElementWinding(input.get()));

  FEVTKExport exporter;
  poly_data_ = exporter.ExportToVTK(*fixed);
  // Cached locators describe the surface just replaced; kept, they would answer later queries from
  // the old geometry.
  invalidateLocators();
  return *this;
}

// Measures this surface against otherMesh, which is only read, and replaces this mesh with a copy
// that carries one value per node.
Mesh& Mesh::coverage(const Mesh& otherMesh, bool allowBackIntersections, double angleThreshold,
                     double backSearchRadius) {
  requireMesh();
  otherMesh.requireMesh();
  FEVTKimport importer;
  std::shared_ptr<FEMesh> surf1(importer.Load(poly_data_.GetPointer()));
  std::shared_ptr<FEMesh> surf2(importer.Load(otherMesh.poly_data_.GetPointer()));
  if (!surf1 || !surf2) {
    throw std::invalid_argument("Mesh invalid");
  }

  FEAreaCoverage areaCoverage;
  areaCoverage.AllowBackIntersection(allowBackIntersections);
  areaCoverage.SetAngleThreshold(angleThreshold);
  areaCoverage.SetBackSearchRadius(backSearchRadius);
  std::vector<double> values = areaCoverage.Apply(surf1, surf2);

  // Entry i belongs to node i of surf1. The exporter receives only the surface, so the values must
  // sit on its nodes before the export.
  for (int i = 0; i < surf1->Nodes(); ++i) {
    surf1->Node(i).value = values[i];
  }

  FEVTKExport exporter;
  exporter.writeScalarData = true;
  exporter.writeShellThickness = false;
  poly_data_ = exporter.ExportToVTK(*surf1);
  invalidateLocators();
  return *this;
}

}  // namespace zorvane
