/*
 * Exercises the grid of tiles in a render window: layout, shared camera, orientation marker, mouse
 * and key input, image slices and the loading spinner. The GridTest fixture supplies the window,
 * widget, session and shapes, and the tests hand shapes to the Lightbox before sending input to
 * its tiles. The tiles draw through one camera owned by the grid's renderer, so a movement made in
 * one tile can be checked in another. Because a reset depends on where the camera stood, expected
 * reset positions are computed from the same starting pose. LightboxTestAccess reaches the grid's
 * internal state for the checks that the public methods cannot make.
 */
#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkAnnotatedCubeActor.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageProperty.h>
#include <vtkOrientationMarkerWidget.h>
#include <vtkProp.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <QImage>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest/QtTest>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Studio/GridHarness.h"
#include "Studio/WindowHarness.h"
#include "Visualization/Lightbox.h"
#include "Visualization/SliceView.h"
#include "Visualization/StudioInteractorStyle.h"
#include "Visualization/StudioSliceInteractorStyle.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

// Outside any namespace, as Qt's resource macros require: the application's compiled-in
// images taken away and given back.
static void unregister_studio_images() { Q_CLEANUP_RESOURCE(ZorvaneStudio); }
static void register_studio_images() { Q_INIT_RESOURCE(ZorvaneStudio); }

namespace zorvane {

//! What the grid keeps to itself: the marker widget and the loading spinner.
class LightboxTestAccess {
 public:
  // This class stands in namespace zorvane itself. Moved into the unnamed namespace below, it
  // would be a different type from the zorvane::LightboxTestAccess that a friend declaration can
  // name.
  static vtkOrientationMarkerWidget* marker(Lightbox& lightbox) { return lightbox.orientation_marker_widget_; }
  // The renderer of the grid as a whole, separate from those of the tiles; its active camera is
  // the one the tiles share.
  static vtkRenderer* grid_renderer(Lightbox& lightbox) { return lightbox.renderer_; }
  static const std::vector<vtkSmartPointer<vtkImageData>>& spinner(Lightbox& lightbox) {
    return lightbox.spinner_images_;
  }
  static QTimer& timer(Lightbox& lightbox) { return lightbox.loading_timer_; }
  static int frame(Lightbox& lightbox) { return lightbox.timer_callback_count_; }
};

namespace {

using test::GridShapeSpec;

std::array<double, 3> camera_position(vtkRenderer* renderer) {
  std::array<double, 3> position;
  renderer->GetActiveCamera()->GetPosition(position.data());
  return position;
}

// The tight default suits a camera that must not have moved. Callers comparing two separate resets
// pass 1e-6, as rounding may differ between them.
void expect_near(const std::array<double, 3>& a, const std::array<double, 3>& b, double tolerance = 1e-9) {
  for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

class LightboxTest : public test::GridTest {
 protected:
  vtkCamera* camera() { return LightboxTestAccess::grid_renderer(*lightbox_)->GetActiveCamera(); }

  //! Moves the shared camera away, returns where the grid's camera reset puts it from
  //! there, and moves it back to the same place.
  std::array<double, 3> reset_from_moved_camera() {
    // A position off the axes gives the reset a direction of view unlike the default one, so a
    // reset that did not happen is noticed.
    camera()->SetPosition(300, 200, 100);
    auto moved = vtkSmartPointer<vtkCamera>::New();
    // A deep copy is needed: a second pointer to the shared camera would follow the reset and keep
    // nothing to go back to.
    moved->DeepCopy(camera());
    lightbox_->reset_camera();
    const std::array<double, 3> reset = camera_position(LightboxTestAccess::grid_renderer(*lightbox_));
    // The camera is left at the moved place, so the caller's own action starts from the pose that
    // the returned position was computed from.
    camera()->DeepCopy(moved);
    return reset;
  }

  //! The slice shown by a tile, from its slice position (the test image's origin is 0).
  int slice_of(int tile) {
    SliceView& view = lightbox_->get_viewers()[tile]->slice_view();
    const int axis = view.get_orientation_index();
    // The position along the slicing axis divided by the spacing, rounded to absorb floating point
    // error. With a spacing of 2, a position of 98 is slice 49.
    return static_cast<int>(std::lround(view.get_slice_position()[axis] / view.get_spacing()));
  }
};

// Checks the 4 by 4 grid to the last bit. With a margin of 0.005 a tile is (1 - 5 * 0.005) / 4 =
// 0.24375 wide. Tile 1 starts at 2 * 0.005 + 0.24375 = 0.25375, and the top row at 4 * 0.005 + 3 *
// 0.24375 = 0.75125, since viewports count from the bottom.
TEST_F(LightboxTest, TilesShareOneCameraInSinglePrecisionViewports) {
  const auto viewers = lightbox_->get_viewers();
  ASSERT_EQ(viewers.size(), 16);
  // The origins and the width are rounded to float and then widened. The far edges are added in
  // double, so EXPECT_EQ needs the same order of conversion and addition here.
  const double w = static_cast<double>(0.24375f);
  double viewport[4];
  viewers[1]->get_renderer()->GetViewport(viewport);
  EXPECT_EQ(viewport[0], static_cast<double>(0.25375f));
  EXPECT_EQ(viewport[1], static_cast<double>(0.75125f));
  EXPECT_EQ(viewport[2], static_cast<double>(0.25375f) + w);
  EXPECT_EQ(viewport[3], static_cast<double>(0.75125f) + w);
  // Tile 12 is the first of the bottom row: both its origins are the bare margin.
  viewers[12]->get_renderer()->GetViewport(viewport);
  EXPECT_EQ(viewport[0], static_cast<double>(0.005f));
  EXPECT_EQ(viewport[1], static_cast<double>(0.005f));
  for (const auto& viewer : viewers) {
    EXPECT_EQ(viewer->get_renderer()->GetActiveCamera(), camera());
    EXPECT_EQ(viewer->get_renderer()->GetBackground()[0], static_cast<double>(0.2f));
    EXPECT_EQ(viewer->get_renderer()->GetRenderWindow(), window_.GetPointer());
  }
  EXPECT_TRUE(window_->GetInteractor()->GetInteractorStyle()->IsA("StudioInteractorStyle"));
}

TEST_F(LightboxTest, RowsStartRowAndLayoutChanges) {
  struct Case {
    int shapes, rows;
  };
  for (const Case& c : {Case{0, 0}, Case{16, 4}, Case{17, 5}}) {
    // Counting needs no tiles: a grid without a window shows nothing.
    Lightbox counting;
    // The vector holds null pointers, which is enough for counting. Rows are rounded up, so 17
    // shapes in four columns need 5.
    counting.set_shapes(std::vector<std::shared_ptr<Shape>>(static_cast<size_t>(c.shapes)));
    EXPECT_EQ(counting.get_num_rows(), c.rows) << c.shapes << " shapes";
  }

  const auto shapes = add_spheres(10);
  lightbox_->set_shapes(shapes);
  // Row 2 of four columns starts at shape 2 * 4 = 8, so the last two of the ten shapes fill tiles
  // 0 and 1.
  lightbox_->set_start_row(2);
  const auto viewers = lightbox_->get_viewers();
  EXPECT_EQ(viewers[0]->get_shape(), shapes[8]);
  EXPECT_EQ(viewers[1]->get_shape(), shapes[9]);
  for (int i = 2; i < viewers.size(); i++) EXPECT_EQ(viewers[i]->get_shape(), nullptr) << "tile " << i;

  // Asking for the layout already in use keeps the same tiles.
  lightbox_->set_tile_layout(4, 4);
  EXPECT_EQ(lightbox_->get_viewers(), viewers);

  // Three columns by two rows. The start row is kept while its first shape changes, from 8 to 2 *
  // 3 = 6.
  lightbox_->set_tile_layout(3, 2);
  const auto rebuilt = lightbox_->get_viewers();
  ASSERT_EQ(rebuilt.size(), 6);
  for (const auto& tile : rebuilt) EXPECT_FALSE(viewers.contains(tile));
  // Start row 2 of three columns: shapes 6 to 9, then two empty tiles.
  for (int i = 0; i < 4; i++) EXPECT_EQ(rebuilt[i]->get_shape(), shapes[6 + i]) << "tile " << i;
  EXPECT_EQ(rebuilt[4]->get_shape(), nullptr);
  // The grid's own renderer and six tiles: the renderers of the former sixteen tiles must have
  // left the window.
  EXPECT_EQ(window_->GetRenderers()->GetNumberOfItems(), 1 + 6);
}

// The first shapes shown fit the camera and record its position in initPos. Later meshes must
// leave alone a view the user has chosen.
TEST_F(LightboxTest, FirstDrawFitsTheSharedCameraOnce) {
  const auto shapes = add_spheres(3);
  lightbox_->set_shapes(shapes);
  const std::array<double, 3> fitted = camera_position(LightboxTestAccess::grid_renderer(*lightbox_));
  expect_near(lightbox_->initPos(), fitted);
  // The camera looks at the sphere of the first tile from a distance that fits it.
  const double distance = std::sqrt(fitted[0] * fitted[0] + fitted[1] * fitted[1] + fitted[2] * fitted[2]);
  // The sphere has radius 10, so the camera must stand outside it, yet not so far away that it
  // becomes a speck.
  EXPECT_GT(distance, 10.0);
  EXPECT_LT(distance, 200.0);

  // A place that no fit would give. Setting the shapes again and announcing a new mesh are both
  // paths that could fit the camera a second time.
  camera()->SetPosition(500, 0, 0);
  lightbox_->set_shapes(shapes);
  lightbox_->handle_new_mesh();
  expect_near(camera_position(LightboxTestAccess::grid_renderer(*lightbox_)), {500, 0, 0});
  // initPos still holds the first fit and not the place the camera was moved to.
  expect_near(lightbox_->initPos(), fitted);
}

// The marker's square has a side of 0.2 of a tile's width, 0.2 * 0.24375 = 0.04875 of the window,
// and touches the chosen corner.
TEST_F(LightboxTest, OrientationMarkerFollowsTypeAndCorner) {
  vtkOrientationMarkerWidget* marker = LightboxTestAccess::marker(*lightbox_);
  EXPECT_FALSE(marker->GetEnabled());

  lightbox_->set_orientation_marker(Preferences::Medical, Preferences::LowerLeft);
  ASSERT_TRUE(marker->GetEnabled());
  const double* viewport = marker->GetViewport();
  const double size = 0.2 * static_cast<double>(0.24375f);
  EXPECT_EQ(viewport[0], 0.0);
  EXPECT_EQ(viewport[1], 0.0);
  EXPECT_DOUBLE_EQ(viewport[2], size);
  EXPECT_DOUBLE_EQ(viewport[3], size);
  vtkProp* cube = marker->GetOrientationMarker();
  ASSERT_TRUE(cube && cube->IsA("vtkAnnotatedCubeActor"));

  // Repeating the same type and corner keeps the existing actor; the pointer comparison shows that
  // it was not built again.
  lightbox_->set_orientation_marker(Preferences::Medical, Preferences::LowerLeft);
  EXPECT_EQ(marker->GetOrientationMarker(), cube);
  EXPECT_TRUE(marker->GetEnabled());

  // Turning the marker off and on again makes a new actor, unlike the repeated call above.
  lightbox_->set_orientation_marker(Preferences::None, Preferences::LowerLeft);
  EXPECT_FALSE(marker->GetEnabled());
  lightbox_->set_orientation_marker(Preferences::Medical, Preferences::LowerLeft);
  EXPECT_TRUE(marker->GetEnabled());
  EXPECT_NE(marker->GetOrientationMarker(), cube);
  EXPECT_TRUE(marker->GetOrientationMarker()->IsA("vtkAnnotatedCubeActor"));

  lightbox_->set_orientation_marker(Preferences::Triad, Preferences::UpperLeft);
  EXPECT_TRUE(marker->GetOrientationMarker()->IsA("vtkAxesActor"));
  // In an upper corner the lower edge lies one side below the top: 1 - 0.04875 = 0.95125.
  EXPECT_DOUBLE_EQ(marker->GetViewport()[1], 1 - size);
}

// A grid can exist before it has a window. These calls must then return without effect, and the
// marker stays disabled although a type was asked for.
TEST_F(LightboxTest, WithoutRenderWindowMarkerAndStyleDoNothing) {
  Lightbox detached;
  detached.set_orientation_marker(Preferences::Medical, Preferences::UpperRight);
  EXPECT_FALSE(LightboxTestAccess::marker(detached)->GetEnabled());
  detached.update_interactor_style();
  detached.redraw();
  EXPECT_TRUE(detached.get_viewers().isEmpty());
}

TEST_F(LightboxTest, MedicalMarkerColoursOnlyTheUpperRightCorner) {
  lightbox_->set_orientation_marker(Preferences::Medical, Preferences::UpperRight);
  // Turned by 30 degrees both ways, the view shows three faces of the cube at once, which the red,
  // green and blue checks need. The view-up vector is made square to the new direction afterwards.
  camera()->Azimuth(30);
  camera()->Elevation(30);
  camera()->OrthogonalizeViewUp();
  const QImage image = test::save_screenshot(window_, "medical_marker");
  // The marker's side in pixels, rounded up, with 2 pixels to spare for smoothed edges. A picture
  // 1000 pixels wide gives 49 + 2 = 51.
  const int corner = static_cast<int>(std::ceil(0.2 * 0.24375 * image.width())) + 2;
  int inside[3] = {0, 0, 0};
  int outside = 0;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      const QColor c = image.pixelColor(x, y);
      const int channels[3] = {c.red(), c.green(), c.blue()};
      // The grey background of 0.2 is about 51 in each channel, below the 60 asked for, so it does
      // not count as a face.
      for (int k = 0; k < 3; k++) {
        // A lit face of one pure colour: that channel bright, the other two dark.
        const bool pure = channels[k] > 60 && channels[(k + 1) % 3] < 30 && channels[(k + 2) % 3] < 30;
        if (!pure) continue;
        // Rows of a QImage run from the top, so the upper right corner has large x and small y.
        if (x >= image.width() - corner && y < corner) {
          inside[k]++;
        } else {
          outside++;
        }
      }
    }
  }
  EXPECT_GT(inside[0], 0) << "red face";
  EXPECT_GT(inside[1], 0) << "green face";
  EXPECT_GT(inside[2], 0) << "blue face";
  EXPECT_EQ(outside, 0);
}

// A right click is reported with the index of the shape, not of the tile: with start row 1, tile 5
// shows shape 1 * 4 + 5 = 9, the last of the ten.
TEST_F(LightboxTest, RightClickWithoutMotionReportsTheShape) {
  lightbox_->set_shapes(add_spheres(10));
  lightbox_->set_start_row(1);
  QSignalSpy clicks(lightbox_.data(), &Lightbox::right_click);

  const QPoint tile5 = tile_center(5);
  move_mouse(tile5);
  QTest::mousePress(widget_.get(), Qt::RightButton, Qt::NoModifier, tile5);
  QTest::mouseRelease(widget_.get(), Qt::RightButton, Qt::NoModifier, tile5);
  ASSERT_EQ(clicks.size(), 1);
  EXPECT_EQ(clicks[0][0].toInt(), 9);

  // A drag in between is a dolly, not a click.
  QTest::mousePress(widget_.get(), Qt::RightButton, Qt::NoModifier, tile5);
  move_mouse(tile5 + QPoint(0, 30), Qt::RightButton);
  QTest::mouseRelease(widget_.get(), Qt::RightButton, Qt::NoModifier, tile5 + QPoint(0, 30));
  EXPECT_EQ(clicks.size(), 1);

  // Tile 7 shows no shape (shape 11 does not exist); x = 201 lies in the gap between columns.
  for (const QPoint& point : {tile_center(7), QPoint(201, tile5.y())}) {
    // The gap between the first two columns runs from 0.24875 to 0.25375 of the width. Neither
    // point belongs to a shape, so the count stays at the one click from above.
    move_mouse(point);
    QTest::mousePress(widget_.get(), Qt::RightButton, Qt::NoModifier, point);
    QTest::mouseRelease(widget_.get(), Qt::RightButton, Qt::NoModifier, point);
  }
  EXPECT_EQ(clicks.size(), 1);
}

TEST_F(LightboxTest, CtrlClickPlacesAPlanePointWithoutMovingTheCamera) {
  const auto shapes = add_spheres(4);
  lightbox_->set_shapes(shapes);
  lightbox_->redraw();
  // The data tool and active planes are the state in which this test expects a Ctrl+click to place
  // a plane point.
  session_->set_tool_state(Session::DATA_C);
  session_->set_planes_active(true);
  const std::array<double, 3> before = camera_position(LightboxTestAccess::grid_renderer(*lightbox_));

  const QPoint surface = tile_center(2);
  move_mouse(surface);
  QTest::mousePress(widget_.get(), Qt::LeftButton, Qt::ControlModifier, surface);
  // The drag with the button held would turn the camera if the press were also passed on as a
  // rotation.
  move_mouse(surface + QPoint(40, 40), Qt::LeftButton, Qt::ControlModifier);
  QTest::mouseRelease(widget_.get(), Qt::LeftButton, Qt::ControlModifier, surface + QPoint(40, 40));
  for (int i = 0; i < 4; i++) {
    // A shape may have no constraints entry before its first point, which counts as zero planes.
    // Of the four shapes, just the clicked one may gain a plane.
    const size_t planes = shapes[i]->constraints().empty() ? 0 : shapes[i]->constraints()[0].getPlaneConstraints().size();
    EXPECT_EQ(planes, i == 2 ? 1u : 0u) << "shape " << i;
  }
  // These assertions stop the test before the indexing below would read from an empty list.
  ASSERT_FALSE(shapes[2]->constraints().empty());
  ASSERT_EQ(shapes[2]->constraints()[0].getPlaneConstraints().size(), 1u);
  const Eigen::Vector3d point = shapes[2]->constraints()[0].getPlaneConstraints()[0].points()[0];
  // The sphere has radius 10. The tolerance allows for its flat facets, which lie slightly inside
  // the true surface.
  EXPECT_NEAR(point.norm(), 10.0, 0.5);  // on the sphere
  expect_near(camera_position(LightboxTestAccess::grid_renderer(*lightbox_)), before);

  // The background of tile 2's corner: nothing placed, nothing rotated.
  const QPoint background = tile_center(2) + QPoint(-90, -90);
  move_mouse(background);
  QTest::mousePress(widget_.get(), Qt::LeftButton, Qt::ControlModifier, background);
  move_mouse(background + QPoint(40, 40), Qt::LeftButton, Qt::ControlModifier);
  QTest::mouseRelease(widget_.get(), Qt::LeftButton, Qt::ControlModifier, background + QPoint(40, 40));
  // The plane still holds the single point of the first click, so the press beside the sphere
  // added none to it.
  EXPECT_EQ(shapes[2]->constraints()[0].getPlaneConstraints()[0].points().size(), 1u);
  expect_near(camera_position(LightboxTestAccess::grid_renderer(*lightbox_)), before);
}

// Key 1 sets the first selected particle and key 2 the second, from whatever lies under the mouse.
// Over nothing, a key clears its own selection to -1.
TEST_F(LightboxTest, KeysSelectParticlesAndResetTheCameraWheelIsInert) {
  // Particle 7 faces the camera; the others lie on the far side of the sphere.
  GridShapeSpec spec;
  for (int k = 0; k < 10; k++) {
    const double angle = 0.3 * k;
    // These particles form an arc of radius 6 at z = -8, and sqrt(36 + 64) = 10 puts them on the
    // sphere's surface, behind it as seen from the camera.
    spec.particles.push_back({10 * std::cos(angle) * 0.6, 10 * std::sin(angle) * 0.6, -8});
  }
  spec.particles[7] = {0, 0, 10};
  lightbox_->set_shapes(add_shapes({spec, spec}));
  lightbox_->get_viewers()[0]->set_glyph_size_and_quality(2.0, 10);
  lightbox_->get_viewers()[1]->set_glyph_size_and_quality(2.0, 10);
  lightbox_->reset_camera();
  lightbox_->redraw();

  vtkRenderer* tile1 = tile_renderer(1);
  // The particle's place is projected after the camera reset and redraw. A later camera movement
  // would make the computed pixel point elsewhere.
  const std::array<double, 3> front = test::world_to_display(tile1, {0, 0, 10});
  const QPoint on_particle = test::display_to_widget(widget_.get(), front[0], front[1]);
  const QPoint on_nothing = tile_center(1) + QPoint(-90, -90);
  struct Case {
    char key;
    QPoint where;
    int one, two;
  };
  // The cases build on each other: the selections go from (7, -1) to (7, 7), then (-1, 7) and (-1,
  // -1).
  for (const Case& c : {Case{'1', on_particle, 7, -1}, Case{'2', on_particle, 7, 7}, Case{'1', on_nothing, -1, 7},
                        Case{'2', on_nothing, -1, -1}}) {
    move_mouse(c.where);
    QTest::keyClick(widget_.get(), c.key);
    EXPECT_EQ(visualizer_->get_selected_point_one(), c.one) << c.key;
    EXPECT_EQ(visualizer_->get_selected_point_two(), c.two) << c.key;
  }

  const std::array<double, 3> before = camera_position(tile1);
  for (int delta : {120, -120}) {
    // A delta of 120 is one notch of a usual mouse wheel; both directions must leave the camera in
    // place.
    QWheelEvent wheel(QPointF(tile_center(1)), QPointF(widget_->mapToGlobal(tile_center(1))), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget_.get(), &wheel);
  }
  expect_near(camera_position(tile1), before);

  const std::array<double, 3> reset = reset_from_moved_camera();
  // The key is pressed over tile 0 and the result read from tile 1, which shows that the reset
  // reaches the shared camera.
  move_mouse(tile_center(0));
  QTest::keyClick(widget_.get(), 'r');
  expect_near(camera_position(tile1), reset, 1e-6);
}

// A clipping range fitted to one tile's sphere would cut the larger sphere in another, as they
// share the camera. Movements must therefore take the bounds of the whole grid.
TEST_F(LightboxTest, DollyAndRotateClipWithEveryTilesBounds) {
  // A small sphere first, a large one in the last tile: the first draw fits the small one.
  std::vector<GridShapeSpec> specs(16);
  specs[15].radius = 60;
  lightbox_->set_shapes(add_shapes(specs));
  lightbox_->redraw();
  auto* style = StudioInteractorStyle::SafeDownCast(window_->GetInteractor()->GetInteractorStyle());
  ASSERT_NE(style, nullptr);

  // The far plane must lie beyond the large sphere. The near plane must lie before it or, with the
  // camera inside the sphere, within a hundredth of the far distance. At a distance of 40 the far
  // plane is at least 100 and, for 100, the near plane at most max(-20, 1) = 1.
  auto covers_large_sphere = [&](const char* what) {
    double range[2];
    camera()->GetClippingRange(range);
    const std::array<double, 3> p = camera_position(tile_renderer(0));
    const double distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_GE(range[1], distance + 60) << what;
    EXPECT_LE(range[0], std::max(distance - 60, 0.01 * range[1]) + 1e-9) << what;
  };

  const QPoint start = tile_center(0);
  move_mouse(start);
  QTest::mousePress(widget_.get(), Qt::LeftButton, Qt::NoModifier, start);
  move_mouse(start + QPoint(25, 10), Qt::LeftButton);
  QTest::mouseRelease(widget_.get(), Qt::LeftButton, Qt::NoModifier, start + QPoint(25, 10));
  covers_large_sphere("after a rotation");

  // No mouse event precedes this direct call, so the style is told which renderer to act on.
  style->SetCurrentRenderer(tile_renderer(0));
  // A range that is plainly wrong makes sure the next check passes because Dolly computed a new
  // one.
  camera()->SetClippingRange(1, 2);
  style->Dolly(1.5);
  covers_large_sphere("after a perspective dolly");

  camera()->ParallelProjectionOn();
  camera()->SetParallelScale(40);
  // In parallel projection a dolly changes the scale instead of the distance: 40 / 2 = 20.
  style->Dolly(2.0);
  EXPECT_DOUBLE_EQ(camera()->GetParallelScale(), 20);
}

// An image name selects the slice style, while 3D mode or the name "-none-" selects the ordinary
// one. The change takes effect with update_interactor_style, not with the session's setters.
TEST_F(LightboxTest, ImageSettingsChooseTheInteractorStyle) {
  lightbox_->set_shapes(add_spheres(1));
  vtkRenderWindowInteractor* interactor = window_->GetInteractor();

  session_->set_image_name("image");
  lightbox_->update_interactor_style();
  EXPECT_TRUE(interactor->GetInteractorStyle()->IsA("StudioSliceInteractorStyle"));

  // The helper leaves the camera displaced, so the check after the switch holds only if entering
  // 3D mode resets the camera.
  const std::array<double, 3> reset = reset_from_moved_camera();
  session_->set_image_3d_mode(true);
  lightbox_->update_interactor_style();
  EXPECT_TRUE(interactor->GetInteractorStyle()->IsA("StudioInteractorStyle"));
  expect_near(camera_position(tile_renderer(0)), reset, 1e-6);

  session_->set_image_3d_mode(false);
  lightbox_->update_interactor_style();
  EXPECT_TRUE(interactor->GetInteractorStyle()->IsA("StudioSliceInteractorStyle"));
  session_->set_image_name("-none-");
  lightbox_->update_interactor_style();
  EXPECT_TRUE(interactor->GetInteractorStyle()->IsA("StudioInteractorStyle"));
}

// Slices are 2 apart, so the translations of +4 and -6 along z amount to 2 and 3 slices between
// the shapes' images.
TEST_F(LightboxTest, SliceKeysFollowTheSyncSetting) {
  // The same image under three shapes, translated by 0, +4 and -6 along z (2 and 3 slices).
  std::vector<GridShapeSpec> specs(3);
  const std::array<double, 3> translations[3] = {{0, 0, 0}, {0, 0, 4}, {0, 0, -6}};
  for (int i = 0; i < 3; i++) {
    specs[i].center = sphere_center();
    specs[i].radius = 20;
    specs[i].translation = translations[i];
    specs[i].image_file = image_file();
  }
  session_->set_image_name("image");
  lightbox_->set_shapes(add_shapes(specs));
  lightbox_->update_interactor_style();
  lightbox_->redraw();
  // The tiles start on the slice through their sphere's centre, 49 in each image; the translations
  // have no effect until a key synchronises them.
  for (int i = 0; i < 3; i++) ASSERT_EQ(slice_of(i), 49) << "tile " << i;

  move_mouse(tile_center(0));
  QTest::keyClick(widget_.get(), Qt::Key_Up);
  EXPECT_EQ(slice_of(0), 50);
  // The first tile's slice at z = 100 is z = 96 under shape 1 and z = 106 under shape 2.
  EXPECT_EQ(slice_of(1), 50 - 2);
  EXPECT_EQ(slice_of(2), 50 + 3);
  // Tile 3 has no shape, and synchronising the slices must not load an image into it.
  EXPECT_FALSE(lightbox_->get_viewers()[3]->slice_view().is_image_loaded());

  // Without synchronising, each tile steps by one from its own slice: 50 to 49, 48 to 47 and 53 to
  // 52. Had the tiles still followed the first, tile 1 would be at 49 - 2 = 47 as well and tile 2
  // at 49 + 3 = 52, so these numbers show the offsets being kept.
  session_->set_image_sync_slice(false);
  QTest::keyClick(widget_.get(), Qt::Key_Down);
  EXPECT_EQ(slice_of(0), 49);
  EXPECT_EQ(slice_of(1), 47);
  EXPECT_EQ(slice_of(2), 52);
}

TEST_F(LightboxTest, WindowLevelDragIsSharedWhenAsked) {
  std::vector<GridShapeSpec> specs(2);
  for (auto& spec : specs) {
    spec.center = sphere_center();
    spec.radius = 20;
    spec.image_file = image_file();
  }
  session_->set_image_name("image");
  lightbox_->set_shapes(add_shapes(specs));
  lightbox_->update_interactor_style();
  lightbox_->redraw();

  // Presses, moves with the button held and releases inside one tile, which the slice style turns
  // into a change of window and level.
  auto drag = [&](int tile, QPoint by) {
    const QPoint start = tile_center(tile);
    move_mouse(start);
    QTest::mousePress(widget_.get(), Qt::LeftButton, Qt::NoModifier, start);
    move_mouse(start + by, Qt::LeftButton);
    QTest::mouseRelease(widget_.get(), Qt::LeftButton, Qt::NoModifier, start + by);
  };
  auto window_level = [&](int tile) {
    vtkImageProperty* property = image_actor(tile_renderer(tile))->GetProperty();
    return std::array<double, 2>{property->GetColorWindow(), property->GetColorLevel()};
  };

  const std::array<double, 2> initial = window_level(0);
  drag(1, QPoint(30, 20));
  const std::array<double, 2> dragged = window_level(1);
  EXPECT_NE(dragged, initial);
  // Sharing is on here without this test setting it, so the drag in tile 1 must give tile 0
  // exactly the same pair.
  EXPECT_EQ(window_level(0), dragged);

  // With sharing off, the drag in tile 0 changes that tile alone, and tile 1 keeps the values from
  // the first drag.
  session_->set_image_share_window_and_level(false);
  drag(0, QPoint(-40, 10));
  EXPECT_NE(window_level(0), dragged);
  EXPECT_EQ(window_level(1), dragged);
}

TEST_F(LightboxTest, SpinnerFramesAndTimer) {
  const auto& frames = LightboxTestAccess::spinner(*lightbox_);
  ASSERT_EQ(frames.size(), 19u);
  for (const auto& frame : frames) {
    int dims[3];
    frame->GetDimensions(dims);
    EXPECT_EQ(dims[0], 126);
    EXPECT_EQ(dims[1], 126);
  }
  QTimer& timer = LightboxTestAccess::timer(*lightbox_);
  EXPECT_EQ(timer.interval(), 50);
  // The timer is idle here, so the calls below are the only thing that advances the frame.
  EXPECT_FALSE(timer.isActive());
  for (int i = 0; i < 20; i++) lightbox_->handle_timer_callback();
  // The frame number wraps after 19: twenty calls from 0 end at 20 - 19 = 1. At 50 ms a frame, one
  // turn takes 950 ms.
  EXPECT_EQ(LightboxTestAccess::frame(*lightbox_), 1);
}

// The grid is built while the compiled-in images are away and must still hold 19 frames, each an
// empty image and not a null pointer.
TEST_F(LightboxTest, MissingSpinnerImageLeavesEmptyFrames) {
  unregister_studio_images();
  // Records whether the image was really out of reach; otherwise the test would pass without
  // trying the missing case. The result is asserted later.
  const bool gone = QImage(":/Studio/Images/spinner.png").isNull();
  auto lightbox = std::make_unique<Lightbox>();
  // The images come back before the first assertion, since a failed ASSERT returns at once and
  // would leave later tests without them.
  register_studio_images();
  ASSERT_TRUE(gone);
  ASSERT_FALSE(QImage(":/Studio/Images/spinner.png").isNull());

  const auto& frames = LightboxTestAccess::spinner(*lightbox);
  ASSERT_EQ(frames.size(), 19u);
  for (const auto& frame : frames) {
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetNumberOfPoints(), 0);
  }
  // The timer's slot goes on through the empty frames.
  lightbox->handle_timer_callback();
  EXPECT_EQ(LightboxTestAccess::frame(*lightbox), 1);
}

}  // namespace
}  // namespace zorvane
