#include <gtest/gtest.h>

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <functional>
#include <string>
#include <vector>

#include "Optimize/Constraints/FreeFormConstraint.h"
#include "Support/ShapeMakers.h"
#include "Visualization/SurfacePaint.h"

namespace zorvane {
namespace {

//! A sphere whose "ffc_paint" is 0 where z < `cut` and 1 elsewhere.
vtkSmartPointer<vtkPolyData> painted_sphere(double cut) {
  auto sphere = test::makeUVSphere(10.0, 16);
  auto paint = vtkSmartPointer<vtkFloatArray>::New();
  paint->SetName("ffc_paint");
  paint->SetNumberOfTuples(sphere->GetNumberOfPoints());
  for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i++) {
    paint->SetValue(i, sphere->GetPoint(i)[2] < cut ? 0.0f : 1.0f);
  }
  sphere->GetPointData()->AddArray(paint);
  return sphere;
}

std::vector<float> paint_values(vtkPolyData* surface) {
  auto* paint = vtkFloatArray::SafeDownCast(surface->GetPointData()->GetArray("ffc_paint"));
  return paint ? std::vector<float>(paint->GetPointer(0), paint->GetPointer(0) + paint->GetNumberOfTuples())
               : std::vector<float>();
}

// Each constraint paints the shown surface as applying it directly does; the surface is
// marked modified only when its paint changed, and painting it again changes nothing.
TEST(SurfacePaint, PaintsAsTheConstraintDoesAndLeavesAnUnchangedSurfaceUntouched) {
  struct Case {
    std::string what;
    //! The shown surface's paint before: 0 below this height.
    double shown_cut;
    std::function<void(FreeFormConstraint&)> set_up;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"no constraint, paint already all allowed", -100.0, [](FreeFormConstraint&) {}, false},
      {"no constraint, an old paint is cleared", 0.0, [](FreeFormConstraint&) {}, true},
      {"the user's own painting is kept", 0.0, [](FreeFormConstraint& ffc) { ffc.setPainted(true); }, false},
      {"an in/out surface, already applied", 2.0,
       [](FreeFormConstraint& ffc) { ffc.setInoutPolyData(painted_sphere(2.0)); }, false},
      {"an in/out surface, newly applied", -100.0,
       [](FreeFormConstraint& ffc) { ffc.setInoutPolyData(painted_sphere(2.0)); }, true},
      {"a legacy definition, converted", -100.0,
       [](FreeFormConstraint& ffc) { ffc.setDefinition(painted_sphere(-3.0)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeFormConstraint ffc;
    c.set_up(ffc);
    FreeFormConstraint direct(ffc);
    auto expected = painted_sphere(c.shown_cut);
    direct.computeBoundaries();
    direct.applyToPolyData(expected);

    auto shown = painted_sphere(c.shown_cut);
    const vtkMTimeType before = shown->GetMTime();
    paint_from_free_form_constraint(ffc, shown);
    EXPECT_EQ(paint_values(shown), paint_values(expected));
    EXPECT_EQ(shown->GetMTime() != before, c.changes);

    // A converted surface became the constraint's definition, which the window does not
    // paint again.
    if (ffc.getDefinition() == shown) {
      continue;
    }
    const vtkMTimeType painted = shown->GetMTime();
    paint_from_free_form_constraint(ffc, shown);
    EXPECT_EQ(shown->GetMTime(), painted);
    EXPECT_EQ(paint_values(shown), paint_values(expected));
  }
}

}  // namespace
}  // namespace zorvane
