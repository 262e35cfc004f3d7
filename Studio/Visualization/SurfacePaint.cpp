/*
 * Repaints a surface from its constraint by painting a probe first and comparing values, so that
 * equal paint causes no modification.
 */
#include "Visualization/SurfacePaint.h"

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <algorithm>

#include "Optimize/Constraints/FreeFormConstraint.h"

namespace zorvane {

namespace {

constexpr const char* kPaint = "ffc_paint";

vtkFloatArray* paint_of(vtkPolyData* surface) {
  return vtkFloatArray::SafeDownCast(surface->GetPointData()->GetArray(kPaint));
}

}  // namespace

void paint_from_free_form_constraint(FreeFormConstraint& ffc, const vtkSmartPointer<vtkPolyData>& surface) {
  ffc.computeBoundaries();
  vtkFloatArray* paint = surface ? paint_of(surface) : nullptr;
  // Read after computeBoundaries, which may change what boundaries() returns.
  const bool converts = !ffc.getInoutPolyData() && !ffc.boundaries().empty();
  if (converts || !paint || paint->GetNumberOfComponents() != 1 ||
      paint->GetNumberOfTuples() != surface->GetNumberOfPoints()) {
    ffc.applyToPolyData(surface);
    return;
  }

  // The constraint paints a stand-in with the same points and a copy of the paint; the
  // surface takes the result only when a value differs.
  auto probe = vtkSmartPointer<vtkPolyData>::New();
  // The points are shared with the surface and not copied; the paint is a deep copy, so painting
  // the probe leaves the surface's own values alone.
  probe->SetPoints(surface->GetPoints());
  auto copy = vtkSmartPointer<vtkFloatArray>::New();
  copy->DeepCopy(paint);
  probe->GetPointData()->AddArray(copy);
  ffc.applyToPolyData(probe);

  vtkFloatArray* painted = paint_of(probe);
  if (!painted || painted->GetNumberOfComponents() != 1 || painted->GetNumberOfTuples() != paint->GetNumberOfTuples()) {
    ffc.applyToPolyData(surface);
    return;
  }
  const float* values = painted->GetPointer(0);
  float* current = paint->GetPointer(0);
  const vtkIdType count = paint->GetNumberOfTuples();
  if (std::equal(values, values + count, current)) {
    return;
  }
  // Writing through the raw pointer keeps the same array object but goes unnoticed by VTK, so both
  // the array and the surface have to be marked modified by hand.
  std::copy(values, values + count, current);
  paint->Modified();
  surface->Modified();
}

}  // namespace zorvane
