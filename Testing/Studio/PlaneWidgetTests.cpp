/*
 * Drives the cutting-plane widget in a rendered viewer and checks both what it draws and what it
 * does to a shape's plane constraints. The tests put constraints into a shape, show it, and read
 * the widget's handles, quads, mappers and sources back. The fixtures build on one another: the
 * base one switches planes on in the session, one adds a sphere with a single plane for
 * Shift-drags, and one picks entries from a handle's context menu. Mouse input starts from a world
 * point turned into display coordinates, so the shape has to be shown before a click can hit a
 * handle.
 */
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <QVTKOpenGLNativeWidget.h>
#include <vtkActor.h>
#include <vtkAlgorithm.h>
#include <vtkPlaneSource.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolygonalHandleRepresentation3D.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkReverseSense.h>
#include <vtkTransform.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Constraints/PlaneConstraint.h"
#include "Project/Subject.h"
#include "Studio/TileHarness.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Visualization/PlaneWidget.h"
#include "Visualization/StudioHandleWidget.h"

namespace zorvane {
namespace {

// A plane is computed only from exactly three points; with fewer, the constraint keeps its points
// as an unfinished plane, which some tests need.
PlaneConstraint plane_through(std::vector<Eigen::Vector3d> points) {
  PlaneConstraint plane;
  plane.points() = std::move(points);
  if (plane.points().size() == 3) plane.updatePlaneFromPoints();
  return plane;
}

// The three points lie on the circle of radius r in z = 0, so the plane passes through the origin.
PlaneConstraint equator(double r = 10) {
  return plane_through({{r, 0, 0}, {0, r, 0}, {-r, 0, 0}});
}

bool in_renderer(vtkRenderer* renderer, vtkProp* prop) { return renderer->GetViewProps()->IsItemPresent(prop) != 0; }

// The palette holds components from 0 to 255 while VTK colours run from 0 to 1, hence the division
// and the small tolerance.
void expect_color(vtkProperty* property, int index) {
  const auto& c = PlaneWidget::colors[static_cast<size_t>(index)];
  const double* rgb = property->GetColor();
  EXPECT_NEAR(rgb[0], c[0] / 255.0, 1e-9);
  EXPECT_NEAR(rgb[1], c[1] / 255.0, 1e-9);
  EXPECT_NEAR(rgb[2], c[2] / 255.0, 1e-9);
}

class PlaneWidgetTest : public test::TileTest {
 protected:
  void SetUp() override {
    test::TileTest::SetUp();
    // A fatal failure or a skip in the base SetUp returns only from that call, so it has to be
    // tested here before session_ is used.
    if (HasFatalFailure() || IsSkipped()) return;
    session_->set_show_planes(true);
    session_->set_planes_active(true);
  }
  PlaneWidget& widget() { return *viewer_->get_plane_widget(); }
  // SafeDownCast gives null for another kind of representation, so callers depend on the handles
  // using the polygonal one.
  vtkPolygonalHandleRepresentation3D* rep(size_t i) {
    return vtkPolygonalHandleRepresentation3D::SafeDownCast(widget().get_handles()[i]->GetRepresentation());
  }
  // Returns a reference into the shape's own constraints, so assigning to the result replaces the
  // planes of that domain.
  std::vector<PlaneConstraint>& planes(std::shared_ptr<Shape> shape, int domain) {
    return shape->get_constraints(domain).getPlaneConstraints();
  }
};

TEST_F(PlaneWidgetTest, HandlesAndQuadsFollowPlanesAndSettings) {
  EXPECT_STREQ(actions::FLIP_PLANE, "Flip plane normal");
  EXPECT_STREQ(actions::DELETE_PLANE, "Delete plane");
  EXPECT_STREQ(actions::APPLY_PLANE, "Apply plane to all other shapes");

  auto shape = make_shape(1);
  // Three points make a whole plane and two an unfinished one: five handles in all, but a quad for
  // the first plane only.
  planes(shape, 0) = {equator(), plane_through({{0, 0, 10}, {10, 0, 0}})};
  show(shape);
  ASSERT_EQ(widget().get_handles().size(), 5u);
  ASSERT_EQ(widget().get_plane_actors().size(), 1u);
  EXPECT_TRUE(in_renderer(renderer_, widget().get_plane_actors()[0]));
  // Handles 0 to 2 belong to plane 0 and take colour 0; handles 3 and 4 belong to plane 1 and take
  // colour 1.
  for (size_t h = 0; h < 5; h++) expect_color(rep(h)->GetProperty(), h < 3 ? 0 : 1);
  EXPECT_EQ(widget().get_handles()[4]->get_plane(), 1);
  EXPECT_EQ(widget().get_handles()[4]->get_point(), 1);
  EXPECT_EQ(widget().get_handles()[4]->GetEnabled(), 1);

  // Hidden planes: no handle, no quad.
  vtkSmartPointer<vtkActor> quad = widget().get_plane_actors()[0];
  // The two smart pointers keep the quad and the handle's representation alive after the widget
  // drops them, so the renderer can still be asked about them.
  vtkSmartPointer<vtkProp> handle_rep = rep(0);
  session_->set_show_planes(false);
  widget().update();
  EXPECT_TRUE(widget().get_handles().empty());
  EXPECT_TRUE(widget().get_plane_actors().empty());
  EXPECT_FALSE(in_renderer(renderer_, quad));
  EXPECT_FALSE(in_renderer(renderer_, handle_rep));

  // The reconstructed display mode keeps the handles and draws no quad.
  session_->set_show_planes(true);
  session_->set_display_mode(DisplayMode::Reconstructed);
  widget().clear_planes();
  widget().update();
  EXPECT_EQ(widget().get_handles().size(), 5u);
  // It does not matter whether actors are still made, only that none of them is in the renderer;
  // an empty list passes too.
  for (const auto& actor : widget().get_plane_actors()) EXPECT_FALSE(in_renderer(renderer_, actor));
}

// Two domains with two whole planes each give 12 handles and 4 quads. A handle takes its colour
// from the plane's index within the domain, a quad from its index over the whole shape, so the
// first plane of domain 1 has handles of colour 0 and a quad of colour 2.
TEST_F(PlaneWidgetTest, HandleColoursRestartPerDomainAndQuadColoursRunOn) {
  auto shape = make_shape(2);
  for (int d = 0; d < 2; d++) {
    const Eigen::Vector3d o(30.0 * d, 0, 0);
    planes(shape, d) = {plane_through({o + Eigen::Vector3d(10, 0, 0), o + Eigen::Vector3d(0, 10, 0), o + Eigen::Vector3d(-10, 0, 0)}),
                        plane_through({o + Eigen::Vector3d(0, 0, 10), o + Eigen::Vector3d(0, 10, 0), o + Eigen::Vector3d(0, 0, -10)})};
  }
  show(shape);
  ASSERT_EQ(widget().get_handles().size(), 12u);
  ASSERT_EQ(widget().get_plane_actors().size(), 4u);
  // Handles come in domain order: 6 to 8 sit on the first plane of domain 1 and 9 to 11 on its
  // second.
  for (size_t h = 6; h < 12; h++) {
    EXPECT_EQ(widget().get_handles()[h]->get_domain(), 1);
    expect_color(rep(h)->GetProperty(), h < 9 ? 0 : 1);
  }
  expect_color(widget().get_plane_actors()[2]->GetProperty(), 2);
  expect_color(widget().get_plane_actors()[3]->GetProperty(), 3);
  // A plain transform: the mapper reads the plane source itself.
  EXPECT_EQ(widget().get_plane_mappers()[0]->GetInputAlgorithm(), widget().get_plane_sources()[0].Get());
}

TEST_F(PlaneWidgetTest, MirroredDomainDrawsItsQuadReversed) {
  // The matrix negates x, so its determinant is negative and it turns the winding of the cells
  // over. The filter between source and mapper reverses the cells to make up for that and leaves
  // the normals alone.
  auto shape = make_shape(1, 10.0, {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
  planes(shape, 0) = {equator()};
  show(shape);
  ASSERT_EQ(widget().get_plane_mappers().size(), 1u);
  auto* reverse = vtkReverseSense::SafeDownCast(widget().get_plane_mappers()[0]->GetInputAlgorithm());
  ASSERT_NE(reverse, nullptr);
  EXPECT_TRUE(reverse->GetReverseCells());
  EXPECT_FALSE(reverse->GetReverseNormals());
  EXPECT_EQ(reverse->GetInputAlgorithm(), widget().get_plane_sources()[0].Get());
}

// Offsets are counted in pixels and scaled by 500 / L, so with L = 100 five pixels move the plane
// by one world unit. The plane's points lie on the sphere, since 40 and 30 are the legs of a right
// triangle with hypotenuse 50.
class PlaneOffsetTest : public PlaneWidgetTest {
 protected:
  void SetUp() override {
    PlaneWidgetTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    viewer_->set_glyph_size_and_quality(3.0, 12);
    shape_ = make_shape(1, 50.0);  // largest dimension L = 100
    // The circle at height 30 faces the camera.
    planes(shape_, 0) = {plane_through({{40, 0, 30}, {0, 40, 30}, {-40, 0, 30}})};
    show(shape_);
    ASSERT_EQ(widget().get_handles().size(), 3u);
  }
  PlaneConstraint& plane() { return planes(shape_, 0)[0]; }
  std::array<double, 3> quad_centre() {
    std::array<double, 3> c;
    widget().get_plane_sources()[0]->GetCenter(c.data());
    return c;
  }
  //! Shift-drags handle 1 `pixels` upwards.
  void shift_drag(int pixels) {
    // The press has to land on handle 1, which sits at the plane's second point.
    const auto at = display_of({0, 40, 30});
    press(at[0], at[1], Qt::LeftButton, Qt::ShiftModifier);
    // Each of the five moves is measured from the press point, so the last one is at the full
    // distance.
    for (int k = 1; k <= 5; k++) move(at[0], at[1] + pixels * k / 5.0, Qt::LeftButton, Qt::ShiftModifier);
    moved_centre_ = quad_centre();
    release(at[0], at[1] + pixels, Qt::LeftButton, Qt::ShiftModifier);
  }
  std::shared_ptr<Shape> shape_;
  std::array<double, 3> moved_centre_{};
};

// During the drag only the offset and the quad change: 50 pixels / 5 give 10 units along the
// normal. The release then puts the points where the shifted plane meets the mesh and sets the
// offset back to 0.
TEST_F(PlaneOffsetTest, ShiftDragMovesTheQuadAndReleaseReseatsThePoints) {
  EXPECT_DOUBLE_EQ(widget().get_offset_scale(0), 500.0 / 100.0);
  const auto before = quad_centre();
  const std::vector<Eigen::Vector3d> points = plane().points();
  const Eigen::Vector3d normal = plane().getPlaneNormal();
  QSignalSpy changed(session_.data(), &Session::planes_changed);

  const auto at = display_of({0, 40, 30});
  press(at[0], at[1], Qt::LeftButton, Qt::ShiftModifier);
  for (int k = 1; k <= 5; k++) move(at[0], at[1] + 10 * k, Qt::LeftButton, Qt::ShiftModifier);
  const auto during = quad_centre();
  for (int c = 0; c < 3; c++) EXPECT_NEAR(during[c] - before[c], 10.0 * normal[c], 1e-6) << c;
  EXPECT_EQ(plane().points(), points) << "the points moved during the offset drag";
  EXPECT_EQ(plane().getOffset(), 50);
  release(at[0], at[1] + 50, Qt::LeftButton, Qt::ShiftModifier);

  EXPECT_EQ(plane().getOffset(), 0);
  EXPECT_GE(changed.count(), 1);
  // One point of the shifted plane is enough to test the others: a point lies in that plane when
  // its difference from this one has no part along the normal.
  const Eigen::Vector3d shifted = points[0] + normal * 10.0;
  for (const auto& p : plane().points()) {
    EXPECT_NEAR((p - shifted).dot(normal), 0.0, 1e-6);
    // The tolerance of 0.5 allows for the flat faces of the mesh, whose inner points lie slightly
    // below the sphere's radius of 50.
    EXPECT_NEAR(p.norm(), 50.0, 0.5) << "not on the mesh";
  }
  window_->Render();
  const auto after = quad_centre();
  // The quad's centre is the re-seated plane's own point: 10 along the normal, anywhere in the plane.
  const Eigen::Vector3d shift(after[0] - before[0], after[1] - before[1], after[2] - before[2]);
  EXPECT_NEAR(shift.dot(normal), 10.0, 1e-6);
  test::save_screenshot(window_, "plane_after_offset");
}

TEST_F(PlaneOffsetTest, OffsetsThatMissOrCollapseThePlaneRevertIt) {
  const std::vector<Eigen::Vector3d> points = plane().points();
  // 300 / 5 = 60 units take the plane from height 30 to 90, while the sphere ends at 50. There is
  // no cut to seat the points on, so the release keeps the old ones.
  shift_drag(300);  // 60 units up: past the sphere
  EXPECT_EQ(plane().points(), points);
  EXPECT_EQ(plane().getOffset(), 0);

  // Three points close together: the cut's nearest point is the same for all of them.
  plane() = plane_through({{40, 0, 30}, {40 * std::cos(0.01), 40 * std::sin(0.01), 30},
                           {40 * std::cos(0.02), 40 * std::sin(0.02), 30}});
  // Steps of 0.01 radians at radius 40 put the points only about 0.4 units apart.
  const std::vector<Eigen::Vector3d> close = plane().points();
  test::LogCapture log;
  // Here the offset is set without the mouse. 50 means 10 units, which still cuts the sphere, so
  // the revert comes from the points meeting and not from a miss.
  widget().set_plane_offset(0, 0, 50);
  widget().finalize_plane_offset(0, 0);
  EXPECT_EQ(plane().points(), close);
  EXPECT_EQ(plane().getOffset(), 0);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0], "Plane finalizing found co-incident points, reverting plane");
}

class PlaneMenuTest : public PlaneWidgetTest {
 protected:
  //! Right-clicks handle h and chooses `text` from the menu; returns what went to stderr.
  std::string choose(size_t h, const char* text) {
    double world[3];
    rep(h)->GetWorldPosition(world);
    const auto at = display_of({world[0], world[1], world[2]});
    bool listed = false;
    // Installed before the click, because the click opens the menu. A failed ASSERT_NE leaves only
    // this lambda; listed then stays false and the check at the end fails as well.
    test::answer_next_modal([&](QWidget* popup) {
      auto* menu = qobject_cast<QMenu*>(popup);
      ASSERT_NE(menu, nullptr);
      QStringList texts;
      for (QAction* action : menu->actions()) texts << action->text();
      listed = texts == QStringList{actions::FLIP_PLANE, actions::DELETE_PLANE, actions::APPLY_PLANE};
      for (QAction* action : menu->actions()) {
        if (action->text() == text) action->trigger();
      }
      // Triggering an action from code does not close its menu, so it is closed here.
      menu->close();
    });
    testing::internal::CaptureStderr();
    press(at[0], at[1], Qt::RightButton);
    release(at[0], at[1], Qt::RightButton);
    // Keeps the event loop running while stderr is still captured, so output that follows the
    // click a little later is included.
    QTest::qWait(300);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(listed);
    return err;
  }
};

TEST_F(PlaneMenuTest, FlipDeleteAndApply) {
  auto shapes = load_shapes(3);
  ASSERT_EQ(shapes.size(), 3u);
  auto shape = shapes[0];
  auto other = shapes[2];
  // Moves the last shape by 5 along x, so a plane copied without regard to the transforms would
  // end up in the wrong place.
  other->get_subject()->set_groomed_transforms({{1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
  planes(shape, 0) = {plane_through({{0, 0, 10}, {7.07, 0, 7.07}, {0, 7.07, 7.07}}),
                      plane_through({{-7.07, 0, 7.07}, {0, -7.07, 7.07}})};
  show(shape);
  ASSERT_EQ(widget().get_handles().size(), 5u);
  const std::vector<Eigen::Vector3d> first = planes(shape, 0)[0].points();

  // The last number printed is the handle's point: 0 for handle 0 and, further down, 1 for handle
  // 1.
  EXPECT_NE(choose(0, actions::FLIP_PLANE).find("callback: Flip plane normal0,0,0\n"), std::string::npos);
  // A flip swaps the first and last points, which reverses their winding and with it the normal; a
  // second flip therefore restores the list.
  EXPECT_EQ(planes(shape, 0)[0].points()[0], first[2]);
  EXPECT_EQ(planes(shape, 0)[0].points()[2], first[0]);
  // Rebuilds the handles from the swapped points, since choose() clicks where the handle's
  // representation is.
  widget().update();
  choose(0, actions::FLIP_PLANE);
  EXPECT_EQ(planes(shape, 0)[0].points(), first);

  EXPECT_NE(choose(1, actions::APPLY_PLANE).find("callback: Apply plane to all other shapes0,0,1\n"), std::string::npos);
  // Only the chosen plane is copied: the other shapes get one plane each and the source keeps its
  // two.
  EXPECT_EQ(planes(shape, 0).size(), 2u);
  ASSERT_EQ(planes(other, 0).size(), 1u);
  EXPECT_EQ(planes(shapes[1], 0).size(), 1u);
  // The expected points go from the source's local space to the common space and from there, by
  // the inverse transform, into the other shape's local space.
  auto to_common = shape->get_transform(0);
  auto to_other = other->get_inverse_transform(0);
  for (int k = 0; k < 3; k++) {
    double p[3] = {first[k][0], first[k][1], first[k][2]};
    to_common->TransformPoint(p, p);
    to_other->TransformPoint(p, p);
    EXPECT_NEAR((planes(other, 0)[0].points()[k] - Eigen::Vector3d(p[0], p[1], p[2])).norm(), 0.0, 1e-9);
  }

  // The two-point plane can be neither flipped nor applied.
  widget().update();
  {
    // Handles 3 and 4 are the two points of the unfinished plane. Each refusal logs one error, and
    // the other shape still has one plane.
    test::LogCapture log;
    choose(3, actions::FLIP_PLANE);
    choose(4, actions::APPLY_PLANE);
    ASSERT_EQ(log.errors().size(), 2u);
    EXPECT_EQ(log.errors()[0], "Plane doesn't have 3 points");
    EXPECT_EQ(log.errors()[1], "Can't apply plane that doesn't have 3 points");
    EXPECT_EQ(planes(other, 0).size(), 1u);
  }

  // Deleting needs no third point, and it removes the whole plane rather than the clicked point.
  choose(3, actions::DELETE_PLANE);
  ASSERT_EQ(planes(shape, 0).size(), 1u);
  EXPECT_EQ(planes(shape, 0)[0].points(), first);
}

}  // namespace
}  // namespace zorvane
