#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageActor.h>
#include <vtkImageProperty.h>
#include <vtkLinearTransform.h>
#include <vtkLookupTable.h>
#include <vtkMapper.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include <itkPoint.h>

#include <QtTest/QtTest>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Studio/GridHarness.h"
#include "Studio/WindowHarness.h"
#include "Visualization/Lightbox.h"
#include "Visualization/SliceView.h"
#include "Visualization/Viewer.h"

namespace zorvane {
namespace {

using test::GridShapeSpec;

//! One tile filling the window; its shape is the sphere of the test image (radius 20 around
//! (31.5, 31.5, 99)) with six particles on slice 49 (z = 98) and four on slice 55 (z = 110).
class SliceViewTest : public test::GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lightbox_->set_tile_layout(1, 1);
  }

  void show_shape(std::array<double, 3> translation = {0, 0, 0}) {
    GridShapeSpec spec;
    spec.center = sphere_center();
    spec.radius = 20;
    spec.translation = translation;
    spec.image_file = image_file();
    for (int k = 0; k < 10; k++) {
      const double angle = 0.6 * k;
      const double z = k < 6 ? 98 : 110;
      spec.particles.push_back({31.5 + 15 * std::cos(angle), 31.5 + 15 * std::sin(angle), z});
    }
    session_->set_image_name("image");
    lightbox_->set_shapes(add_shapes({spec}));
    // Blue particles: only the contour is yellow.
    auto lut = vtkSmartPointer<vtkLookupTable>::New();
    lut->SetNumberOfTableValues(12);
    lut->SetTableRange(0, 11);
    for (int i = 0; i < 12; i++) lut->SetTableValue(i, 0, 0, 1, 1);
    lightbox_->set_glyph_lut(lut);
    tile().set_show_surface(false);
    lightbox_->redraw();
  }

  Viewer& tile() { return *lightbox_->get_viewers()[0]; }
  SliceView& view() { return tile().slice_view(); }
  vtkRenderer* renderer() { return tile_renderer(0); }
  int slice() {
    const int axis = view().get_orientation_index();
    return static_cast<int>(std::lround(view().get_slice_position()[axis] / view().get_spacing()));
  }
  int drawn_particles() { return static_cast<int>(tile().get_glyph_points()->GetNumberOfPoints()); }

  //! The contour actor: the yellow one.
  vtkActor* contour_actor() {
    vtkPropCollection* props = renderer()->GetViewProps();
    props->InitTraversal();
    while (vtkProp* prop = props->GetNextProp()) {
      auto* actor = vtkActor::SafeDownCast(prop);
      if (actor && actor->GetProperty()->GetColor()[2] == 0.25 && actor->GetProperty()->GetColor()[0] == 1) {
        return actor;
      }
    }
    return nullptr;
  }

  //! Yellow pixels of a screenshot, and how many of them lie inside `box` (x0, y0, x1, y1).
  static std::array<int, 2> yellow_pixels(const QImage& image, const std::array<int, 4>& box) {
    std::array<int, 2> counts{{0, 0}};
    for (int y = 0; y < image.height(); y++) {
      for (int x = 0; x < image.width(); x++) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() > 200 && c.blue() < 120) {
          counts[0]++;
          counts[1] += x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
        }
      }
    }
    return counts;
  }
};

TEST_F(SliceViewTest, SlicesClampAndStartInTheMiddle) {
  show_shape();
  ASSERT_TRUE(view().is_image_loaded());
  EXPECT_EQ(slice(), 49);
  EXPECT_TRUE(renderer()->GetActiveCamera()->GetParallelProjection());
  EXPECT_EQ(view().get_spacing(), 2.0);

  view().set_slice_number(-5);
  EXPECT_EQ(slice(), 0);
  view().set_slice_number(150);
  EXPECT_EQ(slice(), 99);

  struct Case {
    int axis, middle;
  };
  for (const Case& c : {Case{0, 31}, Case{1, 31}, Case{2, 49}}) {
    view().set_slice_number(5);
    view().set_orientation(c.axis);
    EXPECT_EQ(view().get_orientation_index(), c.axis);
    EXPECT_EQ(slice(), c.middle) << "axis " << c.axis;
  }

  // Which slice a particle belongs to: the nearest one, halves going up; the distance from
  // the volume's lower bound is unsigned.
  struct Point {
    double z;
    int slice;
    bool shows;
  };
  for (const Point& p : {Point{5.0, 3, true}, Point{6.0, 3, true}, Point{6.99, 3, true}, Point{7.0, 3, false},
                         Point{4.99, 3, false}, Point{-4.0, 2, true}, Point{-4.0, 3, false}}) {
    view().set_slice_number(p.slice);
    EXPECT_EQ(view().should_point_show(10, 10, p.z), p.shows) << "z = " << p.z << " on slice " << p.slice;
  }

  itk::Point<double, 3> halfway;
  halfway[0] = 0;
  halfway[1] = 0;
  halfway[2] = 21.0;  // between slice 10 (z = 20) and slice 11 (z = 22)
  view().set_slice_position(halfway);
  EXPECT_EQ(slice(), 11);

  const std::array<double, 3> origin = view().handle_key("Up");
  EXPECT_EQ(slice(), 12);
  EXPECT_DOUBLE_EQ(origin[2], 24.0);
  view().handle_key("Left");
  EXPECT_EQ(slice(), 12);
  view().handle_key("Down");
  EXPECT_EQ(slice(), 11);
}

TEST_F(SliceViewTest, WithoutVolumeEverythingIsIdle) {
  SliceView idle(nullptr);
  EXPECT_FALSE(idle.is_image_loaded());
  EXPECT_EQ(idle.handle_key("Up"), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(idle.get_slice_position(), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(idle.get_spacing(), 1.0);
  EXPECT_TRUE(idle.should_point_show(1e6, -1e6, 3.3));
  idle.change_slice(SliceView::Up);
  idle.set_slice_number(4);
  EXPECT_EQ(idle.get_slice_position(), (std::array<double, 3>{0, 0, 0}));
}

TEST_F(SliceViewTest, ContourOnTheSliceAndOnlyItsParticles) {
  show_shape();
  view().set_window_and_level(2, 0.5);  // outside 25 % grey, inside 75 % grey

  // The tile gave the mesh before the volume: no contour yet.
  const QImage before = test::save_screenshot(window_, "slice_without_contour");
  renderer()->Render();
  const auto low = test::world_to_display(renderer(), {0, 0, 98});
  const auto high = test::world_to_display(renderer(), {63, 63, 98});
  const QPoint a = test::display_to_widget(widget_.get(), low[0], low[1]);
  const QPoint b = test::display_to_widget(widget_.get(), high[0], high[1]);
  const std::array<int, 4> slice_box{
      {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())}};
  EXPECT_EQ(yellow_pixels(before, slice_box)[0], 0);
  EXPECT_EQ(drawn_particles(), 6);

  tile().update_image_volume();
  const QImage after = test::save_screenshot(window_, "slice_with_contour");
  const std::array<int, 2> yellow = yellow_pixels(after, slice_box);
  EXPECT_GT(yellow[0], 200);
  EXPECT_EQ(yellow[1], yellow[0]) << "contour pixels outside the slice";
  // The slice itself is grey, the tile's background darker.
  const QColor middle = after.pixelColor((slice_box[0] + slice_box[2]) / 2, (slice_box[1] + slice_box[3]) / 2);
  EXPECT_NEAR(middle.red(), 191, 3);
  EXPECT_EQ(drawn_particles(), 6);

  session_->set_image_name("-none-");
  tile().update_image_volume();
  EXPECT_FALSE(view().is_image_loaded());
  EXPECT_EQ(image_actor(renderer()), nullptr);
  EXPECT_EQ(contour_actor(), nullptr);
  EXPECT_FALSE(renderer()->GetActiveCamera()->GetParallelProjection());
  EXPECT_EQ(drawn_particles(), 10);
}

TEST_F(SliceViewTest, ContourIsCutInTheImageFrameAfterTheDisplayTransform) {
  // The shape is displayed moved up by 10. The slice moves with it (the image actor's user
  // transform), and the contour is the moved mesh cut by the mapper's slice plane, which is
  // in world coordinates: both show the shape where the moved slice shows it.
  show_shape({0, 0, 10});
  tile().update_image_volume();
  window_->Render();

  vtkImageActor* slice_actor = image_actor(renderer());
  ASSERT_NE(slice_actor, nullptr);
  ASSERT_NE(slice_actor->GetUserTransform(), nullptr);
  double moved[3] = {0, 0, 0};
  slice_actor->GetUserTransform()->TransformPoint(moved, moved);
  EXPECT_DOUBLE_EQ(moved[2], 10.0);

  vtkActor* contour = contour_actor();
  ASSERT_NE(contour, nullptr);
  // Slice 49 lies at z = 98 in the image, z = 108 once moved; so does the moved sphere's
  // section 1 below its centre (z = 109).
  auto expect_section = [&](double z, double radius, const char* what) {
    contour->GetMapper()->Update();
    auto* lines = vtkPolyData::SafeDownCast(contour->GetMapper()->GetInputAsDataSet());
    ASSERT_TRUE(lines && lines->GetNumberOfPoints() > 20) << what;
    for (vtkIdType i = 0; i < lines->GetNumberOfPoints(); i++) {
      double p[3];
      lines->GetPoint(i, p);
      ASSERT_NEAR(p[2], z, 1e-6) << what;
      ASSERT_NEAR(std::hypot(p[0] - 31.5, p[1] - 31.5), radius, 0.5) << what;
    }
  };
  expect_section(108.0, std::sqrt(20.0 * 20.0 - 1.0), "slice 49");
  // The contour follows the slice.
  view().set_slice_number(55);
  expect_section(120.0, std::sqrt(20.0 * 20.0 - 11.0 * 11.0), "slice 55");
}

}  // namespace
}  // namespace zorvane
