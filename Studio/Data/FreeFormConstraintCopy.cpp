/*
 * Copies painted regions between shapes by way of a common frame. For each domain the source's
 * painted surface is built and transformed once, then moved into each target's frame and applied
 * to that target's mesh. With plain shifts of +10 for the source and +4 for the target, a vertex
 * at x = 1 goes to 11 and then to 7.
 */
#include "Data/FreeFormConstraintCopy.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <string>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Optimize/Constraints/Constraints.h"

namespace zorvane {

namespace {

vtkSmartPointer<vtkPolyData> transformed(vtkPolyData* surface, vtkTransform* transform) {
  auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  filter->SetInputData(surface);
  filter->SetTransform(transform);
  // The filter computes nothing until it is updated; the returned smart pointer keeps the output
  // alive after the filter is gone.
  filter->Update();
  return filter->GetOutput();
}

//! The shape's name in messages: its display name, else its position.
std::string shape_name(const Shape& shape, int index) {
  const std::string name = shape.get_display_name();
  return name.empty() ? "shape " + std::to_string(index) : name;
}

}  // namespace

void copy_free_form_constraint(const std::vector<std::shared_ptr<Shape>>& shapes, int source, int domains,
                               DisplayMode mode) {
  if (source < 0 || source >= static_cast<int>(shapes.size())) {
    return;
  }
  for (int d = 0; d < domains; d++) {
    // A local object, so that building the painted surface below is not done on the source's own
    // constraint.
    FreeFormConstraint painted(shapes[source]->get_constraints(d).getFreeformConstraint());
    auto source_transform = shapes[source]->get_transform(d);
    // Read before createInoutPolyData, so the answer describes the constraint as the source had
    // it.
    const bool set = painted.isSet();
    painted.createInoutPolyData();
    // Without paint to carry, every target would be overwritten with "all allowed".
    vtkSmartPointer<vtkPolyData> surface = painted.getInoutPolyData();
    if (!set || !surface || surface->GetNumberOfPoints() == 0 || !painted.canApply()) {
      continue;
    }
    // The painted surface in the common frame; each target then takes it into its own.
    auto common = transformed(surface, source_transform);

    for (int t = 0; t < static_cast<int>(shapes.size()); t++) {
      if (t == source) {
        continue;
      }
      auto& target = *shapes[t];
      auto inverse = target.get_inverse_transform(d);
      auto moved = transformed(common, inverse);

      MeshGroup meshes = target.get_meshes(mode, true);
      vtkSmartPointer<vtkPolyData> poly_data;
      // The mesh list may be shorter than the domain count or hold a null entry; both end in the
      // warning below, before the target's constraint is touched.
      if (d < static_cast<int>(meshes.meshes().size()) && meshes.meshes()[d]) {
        poly_data = meshes.meshes()[d]->get_poly_data();
      }
      if (!poly_data) {
        ZV_LOG_WARNING("Unable to copy constraint to {}: mesh unavailable", shape_name(target, t));
        continue;
      }

      // Serves only to carry the paint: it holds the moved surface and writes its values onto the
      // target's mesh.
      FreeFormConstraint carrier;
      carrier.setInoutPolyData(moved);
      carrier.applyToPolyData(poly_data);

      auto& constraint = target.get_constraints(d).getFreeformConstraint();
      constraint.setDefinition(poly_data);
      constraint.setInoutPolyData(poly_data);
      constraint.setPainted(true);
    }
  }
}

}  // namespace zorvane
