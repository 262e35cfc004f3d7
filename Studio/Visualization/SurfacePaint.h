#pragma once

#include <vtkSmartPointer.h>

class vtkPolyData;

namespace zorvane {

class FreeFormConstraint;

//! Paints a shown surface's "ffc_paint" from its free-form constraint, as
//! FreeFormConstraint::applyToPolyData does, but leaves the surface untouched (not even
//! marked modified) when the paint it would get is the paint it has. Showing a shape
//! again with nothing changed then keeps the surface's buffers, and a running
//! optimization's kept picture of the tiles (KeptSceneImage), as they are.
//!
//! The constraint's boundaries are recomputed first, as before every display. A legacy
//! constraint (boundaries without an in/out surface) adopts the surface it converts as its
//! definition, so that case, and a surface without a one-value paint of its own length,
//! are painted directly.
void paint_from_free_form_constraint(FreeFormConstraint& ffc, const vtkSmartPointer<vtkPolyData>& surface);

}  // namespace zorvane
