/*
 * Tests how a tile draws a shape's landmarks, by looking at the VTK objects, at rendered pixels
 * and at the result of real drags. Definitions go into the project and placements into the shape's
 * matrix; show() brings both to the screen, and later changes to settings or rows reach it through
 * update_landmarks(). The widget draws either one actor with a glyph per visible row or one handle
 * per row, as the session's editing settings decide. A dragged handle's place gets back into the
 * matrix through store_positions().
 */
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <QVTKOpenGLNativeWidget.h>
#include <vtkActor.h>
#include <vtkDataArray.h>
#include <vtkHandleWidget.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolygonalHandleRepresentation3D.h>
#include <vtkProperty.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Project/LandmarkDefinition.h"
#include "Project/Project.h"
#include "Studio/TileHarness.h"
#include "Studio/WindowHarness.h"
#include "Visualization/LandmarkWidget.h"

namespace zorvane {
namespace {

// Three clearly different hues, since one test recognises a landmark by the hue of its rendered
// pixel.
const char* const kColors[] = {"#ffaf4e", "#5aff7e", "#8fd6ff"};

//! Three landmark definitions per domain in the default colours; the second one hidden.
void define_landmarks(Session& session, int domains, int per_domain = 3) {
  std::vector<std::vector<LandmarkDefinition>> definitions(domains);
  for (int d = 0; d < domains; d++) {
    for (int k = 0; k < per_domain; k++) {
      LandmarkDefinition definition;
      definition.domain_id_ = d;
      definition.landmark_id_ = k;
      definition.name_ = "L" + std::to_string(d) + std::to_string(k);
      definition.color_ = kColors[k % 3];
      definition.visible_ = k != 1;
      definitions[d].push_back(definition);
    }
  }
  session.get_project()->set_landmark_definitions(definitions);
}

// Each row is a domain, a definition's index in that domain and a position in the domain's own
// coordinates.
Eigen::MatrixXd rows(std::initializer_list<std::array<double, 5>> list) {
  Eigen::MatrixXd matrix(list.size(), 5);
  int i = 0;
  for (const auto& row : list) {
    for (int c = 0; c < 5; c++) matrix(i, c) = row[c];
    i++;
  }
  return matrix;
}

// IsItemPresent() gives a position that starts at 1, and 0 for a prop that is not in the renderer.
bool in_renderer(vtkRenderer* renderer, vtkProp* prop) { return renderer->GetViewProps()->IsItemPresent(prop) != 0; }

class LandmarkWidgetTest : public test::TileTest {
 protected:
  LandmarkWidget& widget() { return *viewer_->get_landmark_widget(); }
  vtkPolygonalHandleRepresentation3D* rep(size_t i) {
    return vtkPolygonalHandleRepresentation3D::SafeDownCast(widget().get_handles()[i]->GetRepresentation());
  }
  // The settings only take effect once update_landmarks() reads them, so all three are set first;
  // the render then brings the window up to date for drags and pictures.
  void editing(bool active, bool drag, bool labels) {
    session_->set_landmarks_active(active);
    session_->set_landmark_drag_mode(drag);
    session_->set_show_landmark_labels(labels);
    widget().update_landmarks();
    window_->Render();
  }
};

TEST_F(LandmarkWidgetTest, GlyphModeDrawsVisibleRowsInTheirDefinitionColours) {
  define_landmarks(*session_, 1);
  auto shape = make_shape(1);
  shape->landmarks() = rows({{0, 0, 0, 0, 10}, {0, 1, 10, 0, 0}, {0, 2, -7.07, 0, 7.07}});
  viewer_->set_glyph_size_and_quality(1.5, 12);
  show(shape);

  ASSERT_TRUE(in_renderer(renderer_, widget().get_glyph_actor()));
  vtkPolyData* points = widget().get_glyph_point_set();
  // Row 1 belongs to the hidden definition, so three rows give two points. The scalars pick the
  // colours and keep the gap, 0 and 2, while the table still has an entry for each of the three.
  ASSERT_EQ(points->GetNumberOfPoints(), 2);
  vtkDataArray* scalars = points->GetPointData()->GetScalars();
  EXPECT_EQ(scalars->GetTuple1(0), 0.0);
  EXPECT_EQ(scalars->GetTuple1(1), 2.0);
  vtkLookupTable* lut = widget().get_glyph_lut();
  ASSERT_EQ(lut->GetNumberOfTableValues(), 3);
  for (int i : {0, 2}) {
    const QColor expected(kColors[i]);
    const double* value = lut->GetTableValue(i);
    EXPECT_NEAR(value[0], expected.redF(), 1e-9);
    EXPECT_NEAR(value[1], expected.greenF(), 1e-9);
    EXPECT_NEAR(value[2], expected.blueF(), 1e-9);
  }

  const QImage image = test::save_screenshot(window_, "landmark_glyphs");
  for (int i : {0, 2}) {
    // The hue is compared rather than the whole colour, because lighting changes the brightness.
    // The tolerance of 0.04 of the colour circle is about 14 degrees.
    const auto at = display_of({shape->landmarks()(i, 2), shape->landmarks()(i, 3), shape->landmarks()(i, 4)});
    const QColor seen = image.pixelColor(widget_point(at[0], at[1]));
    EXPECT_NEAR(seen.hueF(), QColor(kColors[i]).hueF(), 0.04) << i << " " << seen.name().toStdString();
  }

  // A shape without rows: the actor stays, with nothing in it.
  auto empty = make_shape(1);
  show(empty);
  EXPECT_TRUE(in_renderer(renderer_, widget().get_glyph_actor()));
  EXPECT_EQ(widget().get_glyph_point_set()->GetNumberOfPoints(), 0);
  EXPECT_EQ(widget().get_glyph_lut()->GetNumberOfTableValues(), 0);
}

// Handles appear only when landmark editing is active and dragging or labels are on as well. The
// first case has both on without editing and still draws glyphs. The last case repeats the second,
// so the way back from handles to glyphs is covered too.
TEST_F(LandmarkWidgetTest, EditingSettingsChooseGlyphsOrHandles) {
  define_landmarks(*session_, 1);
  auto shape = make_shape(1);
  shape->landmarks() = rows({{0, 0, 0, 0, 10}, {0, 2, 10, 0, 0}});
  show(shape);
  struct Case {
    bool active, drag, labels, handles;
  };
  for (const Case& c : {Case{false, true, true, false}, Case{true, false, false, false}, Case{true, true, false, true},
                        Case{true, false, true, true}, Case{true, true, true, true}, Case{true, false, false, false}}) {
    editing(c.active, c.drag, c.labels);
    SCOPED_TRACE(testing::Message() << c.active << c.drag << c.labels);
    EXPECT_EQ(widget().get_handles().size(), c.handles ? 2u : 0u);
    EXPECT_EQ(in_renderer(renderer_, widget().get_glyph_actor()), !c.handles);
  }

  // Hiding the landmarks drops the handles as well.
  editing(true, true, false);
  session_->set_show_landmarks(false);
  widget().update_landmarks();
  EXPECT_TRUE(widget().get_handles().empty());
  EXPECT_FALSE(in_renderer(renderer_, widget().get_glyph_actor()));
}

TEST_F(LandmarkWidgetTest, HandlesShowVisibleRowsAndFollowTheRowCount) {
  define_landmarks(*session_, 1);
  auto shape = make_shape(1);
  // Row 3 has no definition (index 4 of three): kept, shown as nothing.
  shape->landmarks() = rows({{0, 0, 0, 0, 10}, {0, 1, 10, 0, 0}, {0, 2, 0, 10, 0}, {0, 4, -10, 0, 0}});
  show(shape);
  editing(true, false, true);
  // Unlike glyphs, handles are made for each row, shown or not, so a handle's index is its row
  // number. Rows 1 and 3 have theirs, but kept out of the renderer.
  ASSERT_EQ(widget().get_handles().size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    const bool shown = i == 0 || i == 2;
    SCOPED_TRACE(i);
    EXPECT_EQ(in_renderer(renderer_, rep(i)), shown);
    EXPECT_EQ(widget().get_handles()[i]->GetEnabled(), 0);  // drag off: inert
    EXPECT_TRUE(rep(i)->GetLabelVisibility());
  }
  EXPECT_STREQ(rep(0)->GetLabelText(), "L00");
  EXPECT_EQ(shape->landmarks().rows(), 4);
  EXPECT_EQ(rep(2)->GetProperty()->GetColor()[2], QColor(kColors[2]).blueF());

  // With drag off a drag on a handle moves nothing.
  const Eigen::MatrixXd before = shape->landmarks();
  const auto at = display_of({0, 0, 10});
  press(at[0], at[1]);
  move(at[0] + 40, at[1], Qt::LeftButton);
  release(at[0] + 40, at[1]);
  EXPECT_EQ(shape->landmarks(), before);

  // In glyph mode the definition-less row gets no glyph either.
  editing(false, false, false);
  // Four rows, less the hidden one and the one without a definition.
  EXPECT_EQ(widget().get_glyph_point_set()->GetNumberOfPoints(), 2);

  // Two, five, two rows.
  editing(true, true, false);
  shape->landmarks() = rows({{0, 0, 0, 0, 10}, {0, 2, 10, 0, 0}});
  widget().update_landmarks();
  ASSERT_EQ(widget().get_handles().size(), 2u);
  // The first handle is remembered to show that growing to five rows and shrinking to two adds or
  // drops handles at the end and keeps those in use.
  vtkHandleWidget* first = widget().get_handles()[0];
  shape->landmarks().conservativeResize(5, 5);
  // conservativeResize() keeps the old rows but leaves the new ones uninitialised, so they are
  // filled before the widget reads them.
  for (int i = 2; i < 5; i++) shape->landmarks().row(i) << 0, 0, 0, 0, 10;
  widget().update_landmarks();
  EXPECT_EQ(widget().get_handles().size(), 5u);
  EXPECT_EQ(widget().get_handles()[0].Get(), first);
  shape->landmarks().conservativeResize(2, 5);
  widget().update_landmarks();
  EXPECT_EQ(widget().get_handles().size(), 2u);
  EXPECT_EQ(widget().get_handles()[0].Get(), first);
}

TEST_F(LandmarkWidgetTest, DraggedLandmarkStaysOnItsDomainAndIsStoredInDomainCoordinates) {
  define_landmarks(*session_, 2);
  auto shape = make_shape(2, 10.0, {{1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                    {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
  shape->landmarks() = rows({{0, 0, 0, 0, 10}, {1, 0, 30, 0, 10}});
  show(shape);
  editing(true, true, false);
  ASSERT_EQ(widget().get_handles().size(), 2u);

  // The handle stands at the mapped position, not at the stored (30, 0, 10), so the drag starts
  // from where the handle itself says it is.
  double start[3];
  rep(1)->GetWorldPosition(start);
  const auto at = display_of({start[0], start[1], start[2]});
  // Toward domain 0: the handle may only slide over domain 1's sphere.
  press(at[0], at[1]);
  // The sphere reaches only 10 units to the side of its centre, so a target 18 units away lies
  // past its edge: a handle that just followed the pointer would leave the surface. The pointer
  // gets there in six equal moves at a constant height.
  const auto target = display_of({start[0] - 18, start[1], start[2]});
  for (int step = 1; step <= 6; step++) {
    move(at[0] + (target[0] - at[0]) * step / 6, at[1], Qt::LeftButton);
  }
  release(target[0], at[1]);

  double end[3];
  rep(1)->GetWorldPosition(end);
  EXPECT_LT(end[0], start[0] - 1.0) << "the handle did not move";
  // Domain 1's sphere, as drawn, is centred where its own centre (30, 0, 0) is mapped.
  auto transform = viewer_->get_landmark_transform(1);
  double centre[3] = {30, 0, 0};
  transform->TransformPoint(centre, centre);
  const double distance =
      std::sqrt(std::pow(end[0] - centre[0], 2) + std::pow(end[1] - centre[1], 2) + std::pow(end[2] - centre[2], 2));
  // Still at the sphere's radius from its centre, so the handle slid over the surface of its own
  // domain.
  EXPECT_NEAR(distance, 10.0, 0.3);

  widget().store_positions();
  // The matrix must hold the position before the domain's mapping, so mapping it once more has to
  // give the handle's final place. The domain number and the landmark of domain 0, which was not
  // dragged, must be unchanged.
  double stored[3] = {shape->landmarks()(1, 2), shape->landmarks()(1, 3), shape->landmarks()(1, 4)};
  transform->TransformPoint(stored, stored);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(stored[c], end[c], 1e-9);
  EXPECT_EQ(shape->landmarks()(1, 0), 1.0);
  EXPECT_EQ(shape->landmarks()(0, 2), 0.0);
}

}  // namespace
}  // namespace zorvane
