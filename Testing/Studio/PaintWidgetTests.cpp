/*
 * Drives the paint widget through simulated mouse input and checks its brush, its state and the
 * values it leaves on a mesh. The fixture shows one shape, switches painting on and enables the
 * widget, so each test starts from a live, unpainted scene. Tests project world points to display
 * pixels, send presses, moves and releases there, then read the result back from the brush actor,
 * the "ffc_paint" point array or the camera. Event order matters: a stroke exists only between a
 * left press and its release.
 */
#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>

#include <QColor>
#include <QEvent>
#include <QImage>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Model/Session.h"
#include "Studio/TileHarness.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Visualization/PaintWidget.h"
#include "Visualization/StudioSphereRepresentation.h"
#include "Visualization/StudioVtkOutputWindow.h"

namespace zorvane {
namespace {

class PaintWidgetTest : public test::TileTest {
 protected:
  void SetUp() override {
    test::TileTest::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so it has to be
    // checked here before the scene is used.
    if (HasFatalFailure() || IsSkipped()) return;
    shape_ = make_shape(1);
    show(shape_);
    // With inclusive mode off a stroke writes 0, the value that painted() and painted_near() look
    // for.
    session_->set_ffc_paint_mode_inclusive(false);
    session_->set_ffc_paint_size(50);  // brush 50 * 0.1 / 100 * 20 = 1
    session_->set_ffc_paint_active(true);
    // The session settings are made first, so that this update finds painting active; the
    // assertion below confirms the widget came out enabled.
    viewer_->update_ffc_mode();
    window_->Render();
    ASSERT_EQ(paint()->GetEnabled(), 1);
  }

  PaintWidget* paint() { return viewer_->get_paint_widget(); }
  bool brush_shown() { return paint()->get_brush()->get_actor()->GetVisibility() != 0; }
  //! Mesh points painted out (value 0).
  int painted() {
    vtkPolyData* poly = shape_->get_groomed_meshes(true).meshes()[0]->get_poly_data();
    // GetArray gives null when the mesh has no such array; the loop then never runs and the count
    // is 0, so a mesh that was never painted counts as unpainted.
    vtkDataArray* values = poly->GetPointData()->GetArray("ffc_paint");
    int count = 0;
    for (vtkIdType i = 0; values && i < values->GetNumberOfTuples(); i++) count += values->GetTuple1(i) == 0.0 ? 1 : 0;
    return count;
  }
  //! Whether the mesh is painted out near a world point.
  bool painted_near(const double* world) {
    vtkPolyData* poly = shape_->get_groomed_meshes(true).meshes()[0]->get_poly_data();
    vtkDataArray* values = poly->GetPointData()->GetArray("ffc_paint");
    for (vtkIdType i = 0; values && i < values->GetNumberOfTuples(); i++) {
      const double* p = poly->GetPoint(i);
      const double d = std::sqrt(std::pow(p[0] - world[0], 2) + std::pow(p[1] - world[1], 2) + std::pow(p[2] - world[2], 2));
      // The limit of 1.0 equals the brush size set in SetUp, so a painted point counts only within
      // one brush size of the given position.
      if (d <= 1.0 && values->GetTuple1(i) == 0.0) return true;
    }
    return false;
  }
  std::array<double, 3> camera_position() {
    std::array<double, 3> p;
    renderer_->GetActiveCamera()->GetPosition(p.data());
    return p;
  }

  std::shared_ptr<Shape> shape_;
};

TEST_F(PaintWidgetTest, DeclaresItselfAndItsBrush) {
  EXPECT_STREQ(paint()->GetClassName(), "PaintWidget");
  // The number is the distance up the inheritance chain: 0 for the class itself, 1 for its direct
  // parent, and so on up to vtkObject at 3.
  EXPECT_EQ(PaintWidget::GetNumberOfGenerationsFromBaseType("PaintWidget"), 0);
  EXPECT_EQ(PaintWidget::GetNumberOfGenerationsFromBaseType("vtkAbstractWidget"), 1);
  EXPECT_EQ(PaintWidget::GetNumberOfGenerationsFromBaseType("vtkInteractorObserver"), 2);
  EXPECT_EQ(PaintWidget::GetNumberOfGenerationsFromBaseType("vtkObject"), 3);
  EXPECT_EQ(paint()->GetManagesCursor(), 0);
  std::ostringstream printed;
  paint()->Print(printed);
  EXPECT_NE(printed.str().find("WidgetState: 0\n"), std::string::npos);

  // A new widget has had no session settings applied, so it shows the built-in defaults: radius 7,
  // against the size of 1 that the fixture's widget reports below.
  auto fresh = vtkSmartPointer<PaintWidget>::New();
  vtkSphereSource* sphere = fresh->get_brush()->get_sphere_source();
  EXPECT_EQ(sphere->GetRadius(), 7.0);
  EXPECT_EQ(sphere->GetThetaResolution(), 32);
  EXPECT_EQ(sphere->GetPhiResolution(), 32);
  EXPECT_DOUBLE_EQ(fresh->get_brush()->get_actor()->GetProperty()->GetOpacity(), 0.4);
  EXPECT_FALSE(fresh->get_brush()->get_actor()->GetVisibility());
  EXPECT_DOUBLE_EQ(paint()->get_brush_size(), 1.0);
}

TEST_F(PaintWidgetTest, InitializeComplainsOnlyWhenDisabled) {
  auto output = vtkSmartPointer<StudioVtkOutputWindow>::New();
  // The smart pointer holds a reference, because SetInstance drops VTK's own reference to the
  // window it replaces.
  vtkSmartPointer<vtkOutputWindow> previous = vtkOutputWindow::GetInstance();
  vtkOutputWindow::SetInstance(output);
  {
    test::LogCapture log;
    paint()->Initialize();
    EXPECT_TRUE(log.errors().empty());
    auto disabled = vtkSmartPointer<PaintWidget>::New();
    disabled->Initialize();
    // Exactly one error also proves that the enabled widget's call added none, and it makes
    // indexing element 0 valid.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("Enable widget before initializing"), std::string::npos) << log.errors()[0];
    EXPECT_NE(log.errors()[0].find("PaintWidget"), std::string::npos) << log.errors()[0];
  }
  vtkOutputWindow::SetInstance(previous);
}

TEST_F(PaintWidgetTest, HoverPlacesTheBrushAndADragPaintsAtEveryStepOnTheSurface) {
  const auto centre = display_of({0, 0, 10});
  // Projecting two points one unit apart in x gives the scale at depth z = 10; if they landed at x
  // = 300 and x = 320, step would be 20.
  const double step = display_of({1, 0, 10})[0] - centre[0];  // pixels per world unit

  move(centre[0], centre[1]);
  EXPECT_TRUE(brush_shown());
  double* at = paint()->get_brush()->get_actor()->GetPosition();
  EXPECT_NEAR(at[2], 10.0, 0.2);
  EXPECT_EQ(painted(), 0);
  EXPECT_EQ(paint()->get_widget_state(), PaintWidget::Idle);

  const auto camera = camera_position();
  press(centre[0] - 6 * step, centre[1]);
  EXPECT_EQ(paint()->get_widget_state(), PaintWidget::Painting);
  // Eleven moves, one step apart, run from five steps left of centre to five right. The brush
  // position serves as the surface point under the cursor, so paint is checked where each move
  // really landed.
  for (int k = -5; k <= 5; k++) {
    move(centre[0] + k * step, centre[1], Qt::LeftButton);
    const double* world = paint()->get_brush()->get_actor()->GetPosition();
    EXPECT_TRUE(painted_near(world)) << k;
  }
  // A right press during the stroke changes nothing.
  press(centre[0] + 5 * step, centre[1], Qt::RightButton);
  release(centre[0] + 5 * step, centre[1], Qt::RightButton);
  EXPECT_EQ(paint()->get_widget_state(), PaintWidget::Painting);

  // Off the surface: the brush goes and nothing more is painted until it is back.
  const int before = painted();
  move(5, 5, Qt::LeftButton);
  EXPECT_FALSE(brush_shown());
  EXPECT_EQ(painted(), before);
  EXPECT_EQ(paint()->get_widget_state(), PaintWidget::Painting);
  // This point lies five steps off the horizontal band already painted, so the count can rise;
  // returning to the band might add no new points.
  move(centre[0], centre[1] + 5 * step, Qt::LeftButton);
  EXPECT_TRUE(brush_shown());
  EXPECT_GT(painted(), before);
  release(centre[0], centre[1] + 5 * step);
  EXPECT_EQ(paint()->get_widget_state(), PaintWidget::Idle);
  EXPECT_EQ(camera_position(), camera) << "the stroke reached the camera";

  // Hovering after the release paints nothing.
  const int after = painted();
  // The opposite side is still unpainted, so a stray stroke here would raise the count.
  move(centre[0], centre[1] - 5 * step);
  EXPECT_EQ(painted(), after);

  // Leaving the window hides the brush.
  QEvent leave(QEvent::Leave);
  // sendEvent delivers before it returns, so the brush can be checked at once and the event can
  // live on the stack.
  QCoreApplication::sendEvent(widget_.get(), &leave);
  EXPECT_FALSE(brush_shown());

  window_->Render();
  const QImage image = test::save_screenshot(window_, "exclusive_stroke");
  // The stroke crossed the centre at k = 0, so this pixel lies on the painted band, which must
  // look nearly grey: saturation under 0.15.
  const QPoint on_band = widget_point(centre[0], centre[1]);
  const QColor band = image.pixelColor(on_band);
  EXPECT_LT(band.hsvSaturationF(), 0.15) << band.name().toStdString();
}

TEST_F(PaintWidgetTest, ModifiedPressesGoToTheCamera) {
  const auto centre = display_of({0, 0, 10});
  for (Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::AltModifier, Qt::ControlModifier}) {
    SCOPED_TRACE(modifier);
    // The previous pass moved the camera, so the baseline is taken again after this reset and each
    // modifier is compared with its own start.
    renderer_->ResetCamera();
    window_->Render();
    const auto camera = camera_position();
    double focal[3], up[3];
    renderer_->GetActiveCamera()->GetFocalPoint(focal);
    renderer_->GetActiveCamera()->GetViewUp(up);
    press(centre[0], centre[1], Qt::LeftButton, modifier);
    // The drag moves in both x and y, ending at +50, +30, where the button is released.
    for (int k = 1; k <= 5; k++) move(centre[0] + 10 * k, centre[1] + 6 * k, Qt::LeftButton, modifier);
    release(centre[0] + 50, centre[1] + 30, Qt::LeftButton, modifier);
    // Holds on every pass, since no modified drag may paint and the mesh is shared by all three.
    EXPECT_EQ(painted(), 0);
    EXPECT_EQ(paint()->get_widget_state(), PaintWidget::Idle);
    double focal_after[3], up_after[3];
    renderer_->GetActiveCamera()->GetFocalPoint(focal_after);
    renderer_->GetActiveCamera()->GetViewUp(up_after);
    const auto moved = camera_position();
    // Control spins the camera about its axis: only the view-up changes then.
    EXPECT_TRUE(moved != camera || focal_after[0] != focal[0] || focal_after[1] != focal[1] || up_after[0] != up[0] ||
                up_after[1] != up[1])
        << "camera did not move";
  }
}

}  // namespace
}  // namespace zorvane
