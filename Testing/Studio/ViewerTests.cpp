/*
 * Checks how a single tile draws a shape and answers the mouse, by looking at the renderer's props
 * and at pixels of screenshots. Most tests set up the viewer, visualizer or session first, then
 * pass a shape to show_coloured(), which displays it, installs the particle colours, frames the
 * camera and renders. World points are then projected to display coordinates and on to widget
 * pixels, either to read a colour or to aim a pick. A second fixture builds on the first with
 * spheres read from files, whose scalars, distances and normals are known in advance, for
 * difference arrows, feature maps, comparisons and clipping.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <QVTKOpenGLNativeWidget.h>
#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCubeSource.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkGlyph3D.h>
#include <vtkLookupTable.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkPlane.h>
#include <vtkPlaneCollection.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataWriter.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkDataArray.h>
#include <vtkRenderer.h>
#include <vtkReverseSense.h>
#include <vtkScalarBarActor.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>
#include <vtkTextProperty.h>

#include <QtTest/QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Analyze/MeshCache.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWorkItem.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Model/ParticleColors.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Subject.h"
#include "Studio/TileHarness.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/VtkOutputCapture.h"
#include "Support/XServer.h"
#include "Visualization/ColorSchemes.h"
#include "Visualization/UnclippedSurfaceMapper.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace {

// A 4x4 matrix written row by row, with the offsets at the end of the first three rows;
// translation(5, 0, 0) has its 5 at index 3.
std::vector<double> translation(double x, double y, double z) {
  return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// IsA() also accepts subclasses, so counting "vtkActor" includes classes derived from it, but not
// 2D actors such as the scalar bar. The traversal position is kept in the collection itself, so
// two walks over it must not be nested.
int count_props(vtkRenderer* renderer, const char* type) {
  int count = 0;
  vtkPropCollection* props = renderer->GetViewProps();
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp()) {
    count += prop->IsA(type) ? 1 : 0;
  }
  return count;
}

//! One tile in a shown VTK widget, with a session and a display controller; shapes carry
//! particles on every 20th vertex.
class ViewerTest : public test::TileTest {
 protected:
  //! Domain d: a UV sphere of radius 10 moved by (30 d, 0, 0). Waits for the meshes unless
  //! told otherwise.
  std::shared_ptr<Shape> particle_shape(int domains, std::vector<std::vector<double>> transforms = {},
                                        bool fixed = false, bool wait = true) {
    test::TileShapeSpec spec;
    spec.domains = domains;
    spec.transforms = std::move(transforms);
    spec.particles = true;
    spec.fixed = fixed;
    spec.wait = wait;
    return make_shape(spec);
  }

  //! Shows the shape with every particle in its own distinct colour.
  void show_coloured(std::shared_ptr<Shape> shape) {
    // The shape is displayed first, so the table goes to glyphs that exist and the camera reset
    // sees the bounds of what is shown.
    viewer_->display_shape(shape);
    int n = 0;
    // Coordinates are stored flat, three per particle, hence the division by 3.
    for (const auto& domain : shape->get_particles().get_local_particles()) n += domain.size() / 3;
    const ColorTable distinct = ParticleColors::construct_distinct();
    auto lut = vtkSmartPointer<vtkLookupTable>::New();
    // With n + 1 entries over the range 0 to n + 1 each entry is one unit wide, so a whole-number
    // scalar i selects entry i. The 21 colours repeat: particles 0 and 21 look the same.
    lut->SetNumberOfTableValues(n + 1);
    lut->SetTableRange(0, n + 1);
    for (int i = 0; i <= n; i++) lut->SetTableValue(i, distinct.colors[static_cast<size_t>(i % 21)].data());
    viewer_->set_glyph_lut(lut);
    renderer_->ResetCamera();
    window_->Render();
  }

  //! Display position of the drawn particle of the domain nearest the camera (largest z).
  std::array<double, 3> front_particle(std::shared_ptr<Shape> shape, int domain, int* index) {
    // These are local coordinates, so the returned position is right only for a shape shown
    // without a transform; tests with one apply it themselves.
    const Eigen::VectorXd values = shape->get_particles().get_local_particles(domain);
    int best = 0;
    for (int k = 0; k < values.size() / 3; k++) {
      // The strict comparison keeps the first of several particles at the same height, so the
      // chosen index is repeatable.
      if (values[3 * k + 2] > values[3 * best + 2]) best = k;
    }
    *index = best;
    // Projects with the current camera, so the position is out of date once the camera moves.
    return test::world_to_display(renderer_, {values[3 * best], values[3 * best + 1], values[3 * best + 2]});
  }
};

TEST_F(ViewerTest, DrawsSurfacesGlyphsAndAnnotation) {
  auto shape = particle_shape(2);
  viewer_->set_glyph_size_and_quality(2.0, 10);
  show_coloured(shape);
  EXPECT_TRUE(viewer_->is_viewer_ready());
  EXPECT_TRUE(viewer_->is_mesh_ready());
  // Stops the test before the loop indexes both actor lists by domain.
  ASSERT_EQ(viewer_->get_surface_actors().size(), 2u);
  for (int d = 0; d < 2; d++) {
    EXPECT_TRUE(renderer_->GetViewProps()->IsItemPresent(viewer_->get_surface_actors()[d]));
    EXPECT_TRUE(renderer_->GetViewProps()->IsItemPresent(viewer_->get_unclipped_surface_actors()[d]));
  }
  EXPECT_EQ(count_props(renderer_, "vtkCornerAnnotation"), 1);
  EXPECT_EQ(renderer_->GetViewProps()->GetNumberOfItems(), 7);  // 2 + 2 surfaces, glyphs, landmarks, annotation
  const int particles = viewer_->get_glyph_points()->GetNumberOfPoints();
  // Both domains carry the same number of particles, so one domain's coordinate count divided by 3
  // and doubled gives the total.
  EXPECT_EQ(particles, shape->get_particles().get_local_particles(0).size() / 3 * 2);

  const QImage image = test::save_screenshot(window_, "two_domains");
  EXPECT_EQ(image.pixelColor(3, 3), QColor(25, 25, 25));
  // Domain 0's surface between glyphs: the hue of scheme 0's foreground (255, 191, 0).
  auto centre = test::world_to_display(renderer_, {0, 0, 10});
  // The offset of 12 pixels in both directions steps off the glyphs near the top of the sphere and
  // onto bare surface.
  const QPoint surface = test::display_to_widget(widget_.get(), centre[0] + 12, centre[1] + 12);
  const QColor surface_colour = image.pixelColor(surface);
  // Only the hue is compared, since lighting changes the brightness of a surface but hardly its
  // hue.
  EXPECT_NEAR(surface_colour.hueF(), QColor(255, 191, 0).hueF(), 0.03) << surface_colour.name().toStdString();

  // Two glyphs in different colours.
  int k0 = 0;
  auto front = front_particle(shape, 0, &k0);
  const QColor glyph_a = image.pixelColor(test::display_to_widget(widget_.get(), front[0], front[1]));
  const Eigen::VectorXd domain0 = shape->get_particles().get_local_particles(0);
  // The neighbour in the list is a fallback. The loop replaces it with the last other particle
  // above z = 8, which faces the camera and is not hidden behind the sphere.
  int k1 = (k0 + 1) % (domain0.size() / 3);
  for (int k = 0; k < domain0.size() / 3; k++) {
    if (k != k0 && domain0[3 * k + 2] > 8 && domain0[3 * k + 2] < domain0[3 * k0 + 2] + 1) k1 = k;
  }
  auto other = test::world_to_display(renderer_, {domain0[3 * k1], domain0[3 * k1 + 1], domain0[3 * k1 + 2]});
  const QColor glyph_b = image.pixelColor(test::display_to_widget(widget_.get(), other[0], other[1]));
  EXPECT_NE(glyph_a, glyph_b);
  EXPECT_NE(glyph_a.hue(), surface_colour.hue());
}

TEST_F(ViewerTest, HiddenDomainKeepsParticleNumbering) {
  auto shape = particle_shape(2);
  // Set before the shape is displayed, so the first build of the glyphs already leaves out domain
  // 1.
  visualizer_->set_domain_particle_visibilities({true, false});
  viewer_->set_glyph_size_and_quality(2.0, 10);
  show_coloured(shape);
  const int n0 = shape->get_particles().get_local_particles(0).size() / 3;
  EXPECT_EQ(viewer_->get_glyph_points()->GetNumberOfPoints(), n0);

  visualizer_->set_domain_particle_visibilities({false, true});
  // Changing the visibilities does not by itself rebuild the glyph points; this does so without
  // displaying the shape again.
  viewer_->update_points();
  window_->Render();
  int k = 0;
  auto position = front_particle(shape, 1, &k);
  // Picking takes whole pixels, so the projected position is rounded to the nearest one instead of
  // cut off.
  int xy[2] = {static_cast<int>(std::lround(position[0])), static_cast<int>(std::lround(position[1]))};
  test::LogCapture log;
  // The hidden domain still counts in the numbering. If domain 0 had 50 particles, particle 3 of
  // domain 1 would be picked as 53, although it is only the fourth glyph drawn.
  EXPECT_EQ(viewer_->handle_pick(xy), n0 + k);
  ASSERT_FALSE(log.messages().empty());
  EXPECT_EQ(log.messages().back(), "picked correspondence point :" + std::to_string(n0 + k));
}

TEST_F(ViewerTest, PickingParticlesAndSurfaces) {
  // Every domain shown moved by (5, 0, 0).
  auto shape = particle_shape(2, {translation(5, 0, 0), translation(5, 0, 0), translation(5, 0, 0)});
  viewer_->set_glyph_size_and_quality(2.0, 10);
  show_coloured(shape);

  int k = 0;
  const Eigen::VectorXd domain0 = shape->get_particles().get_local_particles(0);
  for (int i = 0; i < domain0.size() / 3; i++) {
    if (domain0[3 * i + 2] > domain0[3 * k + 2]) k = i;
  }
  // The stored particles do not include the display transform, so its 5 is added to x before
  // projecting.
  auto glyph = test::world_to_display(renderer_, {domain0[3 * k] + 5, domain0[3 * k + 1], domain0[3 * k + 2]});
  int at_glyph[2] = {static_cast<int>(std::lround(glyph[0])), static_cast<int>(std::lround(glyph[1]))};
  EXPECT_EQ(viewer_->handle_pick(at_glyph), k);

  // Domain 1's surface beside its glyphs, back in the domain's own frame.
  auto top = test::world_to_display(renderer_, {35, 0, 10});
  // The top of domain 1 is drawn at x = 30 + 5 = 35; nine pixels off in both directions the click
  // lands beside the glyphs instead of on one.
  int at_surface[2] = {static_cast<int>(top[0]) + 9, static_cast<int>(top[1]) + 9};
  PickResult result = viewer_->handle_ctrl_click(at_surface);
  EXPECT_EQ(result.domain_, 1);
  const double distance =
      std::sqrt(std::pow(result.pos_[0] - 30, 2) + std::pow(result.pos_[1], 2) + std::pow(result.pos_[2], 2));
  // The distance is taken from (30, 0, 0), the sphere's centre before the move. If the transform
  // were left in the result, x would be 5 too large and the check would normally miss the radius
  // by more than the allowed 1.
  EXPECT_NEAR(distance, 10.0, 0.1 * 10.0);

  int corner[2] = {2, 2};
  // Near the corner there is neither surface nor glyph, and both kinds of pick report the miss as
  // -1.
  EXPECT_EQ(viewer_->handle_ctrl_click(corner).domain_, -1);
  EXPECT_EQ(viewer_->handle_pick(corner), -1);
}

TEST_F(ViewerTest, FixedSubjectGetsABlueBorder) {
  show_coloured(particle_shape(1, {}, true));
  const QImage image = test::save_screenshot(window_, "fixed_subject");
  // The pixel lies one in from the left edge, on the border itself; reading row 300 needs a widget
  // taller than that.
  EXPECT_EQ(image.pixelColor(1, 300), QColor(0, 0, 255));
}

TEST_F(ViewerTest, MirroredDomainDrawsReversedPolyData) {
  // The leading -1 negates x, which turns the winding of the polygons inside out and calls for
  // reversed cells.
  auto shape = particle_shape(1, {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
  show_coloured(shape);
  vtkPolyData* own = shape->get_groomed_meshes(true).meshes()[0]->get_poly_data();
  vtkPolyData* drawn = vtkPolyData::SafeDownCast(viewer_->get_surface_actors()[0]->GetMapper()->GetInput());
  ASSERT_NE(drawn, nullptr);
  // The reversal has to happen on separate poly data, because the shape's own mesh must keep its
  // orientation for other uses.
  EXPECT_NE(drawn, own);
  vtkIdType n_own = 0, n_drawn = 0;
  const vtkIdType *own_ids = nullptr, *drawn_ids = nullptr;
  own->GetCellPoints(0, n_own, own_ids);
  drawn->GetCellPoints(0, n_drawn, drawn_ids);
  ASSERT_EQ(n_own, n_drawn);
  // Reversing a cell lists its points backwards, so the first point drawn is the last of the
  // original cell.
  EXPECT_EQ(drawn_ids[0], own_ids[n_own - 1]);

  // The glyph spheres are mirrored too, and still lit from outside: the front particle's
  // sphere looks as it does without the mirror, brightest at its middle.
  vtkActor* glyph_actor = nullptr;
  vtkPropCollection* props = renderer_->GetViewProps();
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp()) {
    auto* actor = vtkActor::SafeDownCast(prop);
    auto* input = actor && actor->GetMapper() ? vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput()) : nullptr;
    // The glyph actor is recognised by sharing the viewer's point object, not by its place among
    // the props, which could change.
    if (input && input->GetPoints() == viewer_->get_glyph_points()) {
      glyph_actor = actor;
    }
  }
  ASSERT_NE(glyph_actor, nullptr);
  ASSERT_TRUE(Viewer::is_reverse(vtkTransform::SafeDownCast(glyph_actor->GetUserTransform())));
  // Shows a shape and returns its front particle's index with the colour at that particle's
  // middle. The actor's transform is read after the display, so the same lambda serves the
  // mirrored and the plain shape.
  const auto front_colour = [&](std::shared_ptr<Shape> shown, const std::string& name) {
    viewer_->set_glyph_size_and_quality(3.0, 10);
    show_coloured(shown);
    int k = 0;
    auto front = front_particle(shown, 0, &k);
    // The front particle in the world: the mirror flips x.
    if (Viewer::is_reverse(vtkTransform::SafeDownCast(glyph_actor->GetUserTransform()))) {
      const Eigen::VectorXd values = shown->get_particles().get_local_particles(0);
      front = test::world_to_display(renderer_, {-values[3 * k], values[3 * k + 1], values[3 * k + 2]});
    }
    const QImage image = test::save_screenshot(window_, QString::fromStdString(name));
    return std::make_pair(k, image.pixelColor(test::display_to_widget(widget_.get(), front[0], front[1])));
  };
  const auto [mirrored_particle, mirrored] = front_colour(shape, "mirrored_glyphs");
  const auto [plain_particle, plain] = front_colour(particle_shape(1), "plain_glyphs");
  // The colours can be compared only if both pictures show the same particle, as the index decides
  // the glyph's colour.
  ASSERT_EQ(mirrored_particle, plain_particle);
  EXPECT_NEAR(mirrored.redF(), plain.redF(), 0.1) << mirrored.name().toStdString() << " " << plain.name().toStdString();
  EXPECT_NEAR(mirrored.greenF(), plain.greenF(), 0.1);
  EXPECT_NEAR(mirrored.blueF(), plain.blueF(), 0.1);
  // Two black pixels would also agree; a bright one shows that the sphere is lit from the viewer's
  // side.
  EXPECT_GT(plain.valueF(), 0.5);
}

//! The shown actors whose mapper is of the given class.
std::vector<vtkActor*> actors_drawn_by(vtkRenderer* renderer, const char* mapper_class) {
  std::vector<vtkActor*> actors;
  vtkPropCollection* props = renderer->GetViewProps();
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp()) {
    auto* actor = vtkActor::SafeDownCast(prop);
    // The null tests come before the class test, as a prop may be no actor and an actor may have
    // no mapper. Hidden actors are left out. The class is matched by name, so its header is not
    // needed here.
    if (actor && actor->GetVisibility() && actor->GetMapper() && actor->GetMapper()->IsA(mapper_class)) {
      actors.push_back(actor);
    }
  }
  return actors;
}

// A difference equal to the tolerance does not count; with 0, any change in a channel does.
bool pixels_differ(const QImage& a, const QImage& b, int x, int y, int tolerance) {
  const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
  return std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance ||
         std::abs(p.blue() - q.blue()) > tolerance;
}

//! Pixels whose colour differs by more than `tolerance` (0..255) in a channel; with an
//! `outline` pair, only those off the outline of where that pair differs (the pixels
//! beside an edge of that region), where a tessellated edge may fall a pixel either way.
int differing_pixels(const QImage& a, const QImage& b, int tolerance,
                     std::pair<const QImage*, const QImage*> outline = {nullptr, nullptr}) {
  // Only the area common to both images is compared, so a difference in size does not lead to
  // reads outside either one.
  const int width = std::min(a.width(), b.width()), height = std::min(a.height(), b.height());
  // Tells whether a pixel belongs to the region where the outline pair differs at all. Clamping
  // makes neighbours beyond the border repeat the border pixel, so the image's own edge is not
  // mistaken for an outline.
  const auto inside = [&](int x, int y) {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return pixels_differ(*outline.first, *outline.second, x, y, 0);
  };
  int count = 0;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      if (!pixels_differ(a, b, x, y, tolerance)) continue;
      if (outline.first) {
        // A pixel is on the outline if any of its eight neighbours is on the other side of the
        // region's edge. This leaves out a band one pixel wide on each side, and a larger shift is
        // still counted.
        const bool in = inside(x, y);
        bool edge = false;
        for (int dy = -1; dy <= 1; dy++) {
          for (int dx = -1; dx <= 1; dx++) edge = edge || inside(x + dx, y + dy) != in;
        }
        if (edge) continue;
      }
      count++;
    }
  }
  return count;
}

TEST_F(ViewerTest, ParticleSpheresShowAsTheGlyphFilterDrewThem) {
  // Plain and mirrored: the impostors need no reverse-sense sphere.
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    viewer_->set_glyph_size_and_quality(2.0, 40);
    show_coloured(mirrored ? particle_shape(1, {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}})
                           : particle_shape(1));
    const auto spheres = actors_drawn_by(renderer_, "ParticleSphereMapper");
    ASSERT_EQ(spheres.size(), 1u);
    vtkActor* glyph_actor = spheres[0];
    auto* sphere_mapper = vtkPolyDataMapper::SafeDownCast(glyph_actor->GetMapper());
    // Taken before the actor's mapper is exchanged, so this is the picture the viewer itself
    // produces.
    const QImage impostors = test::save_screenshot(window_, mirrored ? "mirrored_impostor_spheres" : "impostor_spheres");

    // What the glyph filter drew: a tessellated sphere of the glyph size on every particle,
    // coloured by the same scalars, table and range, through the same actor.
    auto source = vtkSmartPointer<vtkSphereSource>::New();
    source->SetThetaResolution(40);
    source->SetPhiResolution(40);
    auto glyphs = vtkSmartPointer<vtkGlyph3D>::New();
    // Uses the very points and scalars that the sphere mapper draws, so position and colour cannot
    // differ because of the input.
    glyphs->SetInputData(sphere_mapper->GetInput());
    glyphs->SetSourceConnection(source->GetOutputPort());
    glyphs->ScalingOn();
    glyphs->ClampingOff();
    glyphs->SetScaleModeToDataScalingOff();
    glyphs->SetColorModeToColorByScalar();
    // A vtkSphereSource has radius 0.5 by default, so the scale factor is the sphere's diameter:
    // glyph size 2 gives radius 1.
    glyphs->SetScaleFactor(viewer_->get_glyph_size());
    if (mirrored) {
      // Seen through the mirror a sphere's faces must point outward again.
      auto reverse = vtkSmartPointer<vtkReverseSense>::New();
      // Only the cell order is reversed. The normals stay as they are, since they already point
      // away from the centre and the lighting uses them.
      reverse->SetInputConnection(source->GetOutputPort());
      reverse->ReverseCellsOn();
      reverse->ReverseNormalsOff();
      glyphs->SetSourceConnection(reverse->GetOutputPort());
    }
    auto tessellated = vtkSmartPointer<vtkPolyDataMapper>::New();
    tessellated->SetInputConnection(glyphs->GetOutputPort());
    // Table, range, visibility and colour mode are copied from the sphere mapper, which leaves the
    // geometry as the only difference between the two pictures.
    tessellated->SetLookupTable(sphere_mapper->GetLookupTable());
    tessellated->SetScalarRange(sphere_mapper->GetScalarRange());
    tessellated->SetScalarVisibility(sphere_mapper->GetScalarVisibility());
    tessellated->SetColorMode(sphere_mapper->GetColorMode());
    // The smart pointer keeps the viewer's mapper alive while the actor refers to the other one,
    // so that it can be put back.
    vtkSmartPointer<vtkMapper> kept = glyph_actor->GetMapper();
    glyph_actor->SetMapper(tessellated);
    window_->Render();
    const QImage filtered = test::save_screenshot(window_, mirrored ? "mirrored_tessellated_spheres" : "tessellated_spheres");
    // A third picture without spheres shows which pixels belong to them, and serves both for the
    // count and for the outline.
    glyph_actor->VisibilityOff();
    window_->Render();
    const QImage bare = test::save_screenshot(window_, mirrored ? "mirrored_no_spheres" : "no_spheres");
    glyph_actor->VisibilityOn();
    // The viewer's mapper goes back before the next pass, which looks for the glyph actor by the
    // class of its mapper.
    glyph_actor->SetMapper(kept);
    window_->Render();

    // Every sphere's pixels in place, of its colour and shading; only the tessellated
    // outline and the lighting's rounding may differ.
    const int sphere_pixels = differing_pixels(filtered, bare, 0);
    // Guards the limit below, which is one percent of this count: 5,250 sphere pixels would allow
    // fewer than 52 to differ. With hardly any spheres in view the comparison would say nothing.
    ASSERT_GT(sphere_pixels, 5000);
    EXPECT_LT(differing_pixels(impostors, filtered, 24, {&filtered, &bare}), sphere_pixels / 100);
  }
}

TEST_F(ViewerTest, GreySurfaceUnderAnUncutSurfaceIsNotDrawnYetChangesNoPixel) {
  auto shape = particle_shape(2);
  show_coloured(shape);
  const auto greys = actors_drawn_by(renderer_, "UnclippedSurfaceMapper");
  ASSERT_EQ(greys.size(), 2u);
  const QImage skipped = test::save_screenshot(window_, "grey_skipped");
  for (vtkActor* grey : greys) {
    // The cast is sound because the actors were selected by this very mapper class.
    auto* mapper = static_cast<UnclippedSurfaceMapper*>(grey->GetMapper());
    EXPECT_TRUE(mapper->is_covered(renderer_, grey));
  }

  // The grey surfaces drawn as before, by a plain mapper.
  std::vector<vtkSmartPointer<vtkMapper>> kept;
  for (vtkActor* grey : greys) {
    // Holding a reference keeps each mapper from being deleted when the actor receives the plain
    // one.
    kept.push_back(grey->GetMapper());
    auto plain = vtkSmartPointer<vtkPolyDataMapper>::New();
    plain->SetInputData(vtkPolyData::SafeDownCast(grey->GetMapper()->GetInput()));
    // Without scalars the mapper falls back on the actor's own property colour, the grey.
    plain->ScalarVisibilityOff();
    grey->SetMapper(plain);
  }
  window_->Render();
  const QImage drawn = test::save_screenshot(window_, "grey_drawn");
  for (size_t i = 0; i < greys.size(); i++) {
    // The original mappers must be back before the checks below, which cast them to their own
    // class again.
    greys[i]->SetMapper(kept[i]);
  }
  // The tolerance is 0: leaving out a covered surface must not change even one channel by one
  // step.
  EXPECT_EQ(differing_pixels(skipped, drawn, 0), 0);

  // Half see-through, the coloured surface would show the grey one: it is drawn again.
  viewer_->get_surface_actors()[0]->GetProperty()->SetOpacity(0.5);
  EXPECT_FALSE(static_cast<UnclippedSurfaceMapper*>(greys[0]->GetMapper())->is_covered(renderer_, greys[0]));
  // Only domain 0's surface became see-through, so the grey surface of domain 1 is still covered;
  // the decision is made for each domain by itself.
  EXPECT_TRUE(static_cast<UnclippedSurfaceMapper*>(greys[1]->GetMapper())->is_covered(renderer_, greys[1]));
}

TEST_F(ViewerTest, GlyphSizeStaysWithinTheVisibleExtent) {
  struct Case {
    double size;
    double extent;
    double expected;
  };
  // The first size fits and stays. The second is cut to 2.5, a quarter of the extent 10; the third
  // is raised to 1, a hundredth of the extent 100.
  for (const Case& c : {Case{5, 100, 5}, Case{5, 10, 2.5}, Case{0.05, 100, 1}}) {
    // Clears the previous cube, so that the visible bounds come from this case's cube alone.
    renderer_->RemoveAllViewProps();
    auto cube = vtkSmartPointer<vtkCubeSource>::New();
    cube->SetXLength(c.extent);
    cube->SetYLength(c.extent);
    cube->SetZLength(c.extent);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(cube->GetOutputPort());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    renderer_->AddActor(actor);
    // The size is set after the cube is added, because the limits are taken from what is visible
    // at the time of the call.
    viewer_->set_glyph_size_and_quality(c.size, 5);
    EXPECT_DOUBLE_EQ(viewer_->get_glyph_size(), c.expected) << c.size << " at " << c.extent;
  }
  // Nothing visible: the bounds say nothing, the size stays.
  renderer_->RemoveAllViewProps();
  viewer_->set_glyph_size_and_quality(7, 5);
  EXPECT_DOUBLE_EQ(viewer_->get_glyph_size(), 7);
}

TEST_F(ViewerTest, LoadingShowsParticlesThenSurfacesOnce) {
  // Without the wait the meshes may still be loading, which is the state this test begins with.
  auto shape = particle_shape(2, {}, false, false);
  viewer_->display_shape(shape);
  EXPECT_TRUE(viewer_->is_viewer_ready());
  EXPECT_FALSE(viewer_->is_mesh_ready());
  EXPECT_EQ(count_props(renderer_, "vtkActor"), 2);  // the particle and (empty) landmark glyphs only
  const int props = renderer_->GetViewProps()->GetNumberOfItems();
  // Displaying the same shape again while it loads must replace its props and not add a second
  // set.
  viewer_->display_shape(shape);
  EXPECT_EQ(renderer_->GetViewProps()->GetNumberOfItems(), props);

  // Passing true waits for the load to finish, so the next call is sure to find the meshes.
  ASSERT_TRUE(shape->get_groomed_meshes(true).valid());
  viewer_->handle_new_mesh();
  EXPECT_TRUE(viewer_->is_mesh_ready());
  EXPECT_TRUE(renderer_->GetViewProps()->IsItemPresent(viewer_->get_surface_actors()[1]));
  viewer_->handle_new_mesh();  // mesh ready: nothing more
  // Seven again, as for two fully loaded domains; a second build would have raised the count.
  EXPECT_EQ(renderer_->GetViewProps()->GetNumberOfItems(), 7);

  // Neither meshes nor particles: nothing to show.
  Viewer empty;
  // A viewer of its own with a new renderer, so nothing shown by the fixture's tile can make it
  // count as ready.
  empty.set_visualizer(visualizer_.get());
  empty.set_renderer(vtkSmartPointer<vtkRenderer>::New());
  empty.set_session(session_);
  auto bare = std::make_shared<Shape>();
  bare->set_mesh_manager(session_->get_mesh_manager());
  empty.display_shape(bare);
  EXPECT_FALSE(empty.is_viewer_ready());
}

TEST_F(ViewerTest, ScalarBarFollowsGlyphsOnlyWithoutFeatureMap) {
  auto shape = particle_shape(1);
  show_coloured(shape);
  // With no feature map the bar has only the glyphs to describe, so hiding them leaves nothing for
  // it.
  viewer_->set_show_glyphs(false);
  EXPECT_EQ(count_props(renderer_, "vtkScalarBarActor"), 0);
  // The bar describes values the tile draws: the particles carry the feature.
  const Eigen::Index n = shape->get_particles().get_local_particles(0).size() / 3;
  // Needs exactly one value per particle; here they rise evenly from 0 for the first to 1 for the
  // last.
  shape->set_point_features("thickness", Eigen::VectorXf::LinSpaced(n, 0.0f, 1.0f));
  visualizer_->set_feature_map("thickness");
  // The new feature map takes effect when the shape is displayed again, after which the glyphs are
  // hidden once more to show that the bar now stays.
  viewer_->display_shape(shape);
  viewer_->set_show_glyphs(false);
  ASSERT_EQ(count_props(renderer_, "vtkScalarBarActor"), 1);

  // Labels stand out from the background: white on dark schemes, black on light ones.
  vtkScalarBarActor* bar = nullptr;
  vtkPropCollection* props = renderer_->GetViewProps();
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp()) {
    // Keeps the first bar found and lets the traversal run on to its end.
    if (!bar) bar = vtkScalarBarActor::SafeDownCast(prop);
  }
  ASSERT_NE(bar, nullptr);
  for (const auto& [scheme, label] : {std::pair<int, double>{0, 1.0}, {2, 0.0}, {4, 0.0}, {5, 1.0}}) {
    viewer_->set_color_scheme(scheme);
    double colour[3];
    bar->GetLabelTextProperty()->GetColor(colour);
    // Black and white have equal channels, so the first one is enough to tell them apart.
    EXPECT_EQ(colour[0], label) << "scheme " << scheme;
  }
}

TEST_F(ViewerTest, DomainsTakeConsecutiveSchemes) {
  viewer_->set_color_scheme(7);
  show_coloured(particle_shape(4));
  const ColorSchemes schemes;
  // The scheme is (7 + domain) modulo 10, so the fourth domain wraps round to scheme 0.
  const int expected[4] = {7, 8, 9, 0};
  ASSERT_EQ(viewer_->get_surface_actors().size(), 4u);
  for (int d = 0; d < 4; d++) {
    double colour[3];
    viewer_->get_surface_actors()[d]->GetProperty()->GetDiffuseColor(colour);
    for (int c = 0; c < 3; c++) {
      EXPECT_FLOAT_EQ(colour[c], schemes.schemes[expected[d]].foreground[c]) << "domain " << d;
    }
  }
  double background[3];
  renderer_->GetBackground(background);
  // The background takes the tile's own scheme, 7, however many domains follow it with other
  // colours.
  EXPECT_FLOAT_EQ(background[0], schemes.schemes[7].background[0]);
}

TEST_F(ViewerTest, PaintedOutPartsShowGrey) {
  auto shape = particle_shape(1);
  // A definition painted out above z = 5.
  auto definition = test::makeUVSphere(10, 32);
  // Zero marks a painted-out vertex and one a kept vertex; a vertex at exactly z = 5 is kept.
  test::addFloatPointField(definition, "ffc_paint", [](double, double, double z) { return z > 5 ? 0.0f : 1.0f; });
  // The definition has to be set before the shape is displayed, since the paint is put on the
  // drawn mesh at that time.
  shape->get_constraints(0).getFreeformConstraint().setDefinition(definition);
  show_coloured(shape);

  vtkPolyData* drawn = vtkPolyData::SafeDownCast(viewer_->get_surface_actors()[0]->GetMapper()->GetInput());
  ASSERT_NE(drawn, nullptr);
  vtkDataArray* paint = drawn->GetPointData()->GetScalars();
  ASSERT_NE(paint, nullptr);
  EXPECT_STREQ(paint->GetName(), "ffc_paint");
  for (vtkIdType i = 0; i < drawn->GetNumberOfPoints(); i++) {
    const double z = drawn->GetPoint(i)[2];
    // Vertices within 1.5 of the boundary are passed over, because there the drawn mesh may take
    // its paint from a definition vertex on the other side.
    if (std::abs(z - 5) > 1.5) {
      EXPECT_EQ(paint->GetTuple1(i), z > 5 ? 0.0 : 1.0) << "z " << z;
    }
  }

  // Glyphs are hidden so that the sampled pixels show the surface and not a particle.
  viewer_->set_show_glyphs(false);
  window_->Render();
  const QImage image = test::save_screenshot(window_, "painted_cap");
  auto top = test::world_to_display(renderer_, {0, 0, 10});
  const QColor cap = image.pixelColor(test::display_to_widget(widget_.get(), top[0], top[1]));
  // Grey has nearly equal red and blue, while the orange foreground (255, 191, 0) has them far
  // apart, so their difference separates the two whatever the lighting.
  EXPECT_LT(std::abs(cap.red() - cap.blue()), 12) << cap.name().toStdString();  // grey
  auto side = test::world_to_display(renderer_, {9.5, 0, 2});
  const QColor rest = image.pixelColor(test::display_to_widget(widget_.get(), side[0], side[1]));
  EXPECT_GT(rest.red() - rest.blue(), 60) << rest.name().toStdString();  // orange
}

TEST_F(ViewerTest, PaintBrushFollowsTheMeshSize) {
  auto shape = particle_shape(1);
  // Set before painting: the brush size is a share of the mesh's largest extent, here the sphere's
  // diameter of 20, so the same setting paints a wider spot on a larger mesh.
  session_->set_ffc_paint_size(200);  // brush 200 * 0.1 / 100 * 20 = 4
  show_coloured(shape);
  auto top = test::world_to_display(renderer_, {0, 0, 10});
  double display[2] = {top[0], top[1]};
  double world[3] = {0, 0, 10};
  viewer_->handle_ffc_paint(display, world);

  auto mesh = shape->get_groomed_meshes(true).meshes()[0];
  vtkPolyData* poly = mesh->get_poly_data();
  vtkDataArray* paint = poly->GetPointData()->GetArray("ffc_paint");
  ASSERT_NE(paint, nullptr);
  int painted = 0;
  for (vtkIdType i = 0; i < poly->GetNumberOfPoints(); i++) {
    const double* p = poly->GetPoint(i);
    const double distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + (p[2] - 10) * (p[2] - 10));
    // The brush is a ball around the picked point: the straight distance decides, not the way
    // along the surface, and a vertex exactly at the radius is painted.
    EXPECT_EQ(paint->GetTuple1(i), distance <= 4.0 ? 0.0 : 1.0) << "distance " << distance;
    painted += paint->GetTuple1(i) == 0.0 ? 1 : 0;
  }
  // The loop above would also pass if the brush reached no vertex, so this makes sure that it
  // covered more than one.
  EXPECT_GT(painted, 1);
  EXPECT_TRUE(shape->get_constraints(0).getFreeformConstraint().getPainted());
}

TEST_F(ViewerTest, PaintOffEveryDomainPaintsNothingWithSeveralDomains) {
  auto shape = particle_shape(2);
  show_coloured(shape);
  double display[2] = {2, 2};
  // The world point is the top of domain 0, so paint would appear there if the display position,
  // which lies off both spheres, were ignored.
  double world[3] = {0, 0, 10};
  viewer_->handle_ffc_paint(display, world);
  const MeshGroup meshes = shape->get_groomed_meshes(true);
  for (const auto& mesh : meshes.meshes()) {
    vtkDataArray* paint = mesh->get_poly_data()->GetPointData()->GetArray("ffc_paint");
    ASSERT_NE(paint, nullptr);  // the display gave every domain its paint
    double range[2];
    paint->GetRange(range);
    // Painted vertices have the value 0, so a minimum of 1 means that none was touched.
    EXPECT_EQ(range[0], 1.0);
  }
}

}  // namespace
}  // namespace zorvane

namespace zorvane {
namespace {

//! Radius-10 spheres with "thickness" = z, one per domain moved by (30 d, 0, 0), and 100
//! particles per domain on mesh vertices; targets at another radius around the same centres.
class ViewerDisplayTest : public ViewerTest {
 protected:
  // One count for sources and targets, so that particle k of one corresponds to particle k of the
  // other.
  static constexpr int kParticles = 100;

  // Moves the sphere to its domain's place before the field is added. Thickness depends on z only,
  // so the shift along x does not change the values.
  std::string write_sphere(double radius, int domain, const std::string& name) {
    auto mesh = test::makeUVSphere(radius, 32);
    vtkPoints* points = mesh->GetPoints();
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
      double p[3];
      points->GetPoint(i, p);
      points->SetPoint(i, p[0] + 30.0 * domain, p[1], p[2]);
    }
    test::addFloatPointField(mesh, "thickness", [](double, double, double z) { return static_cast<float>(z); });
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(mesh);
    // Binary keeps every coordinate exact, so that particles placed on vertices stay on them.
    writer->SetFileTypeToBinary();
    // Radius and domain are part of the name: "groomed0" at radius 10 for domain 1 becomes
    // "groomed0_r10_d1.vtk", so the domains of a shape do not overwrite each other.
    const std::string file = dir_.file(name + "_r" + std::to_string(static_cast<int>(radius)) + "_d" +
                                       std::to_string(domain) + ".vtk");
    writer->SetFileName(file.c_str());
    writer->Write();
    return file;
  }

  //! Particle k of a domain: sphere vertex 9 k scaled to the radius around the centre.
  static Eigen::VectorXd sphere_particles(int domain, double radius) {
    // Always starts from the radius-10 sphere, so a given k keeps its direction for every radius.
    // The last particle uses vertex 9 * 99 = 891, which the mesh must have.
    auto mesh = test::makeUVSphere(10, 32);
    Eigen::VectorXd values(3 * kParticles);
    for (int k = 0; k < kParticles; k++) {
      double p[3];
      mesh->GetPoint(9 * k, p);
      // Scales first and shifts afterwards, or the centre would move as well: for radius 11 the
      // point (0, 0, 10) of domain 1 ends at (30, 0, 11).
      values.segment<3>(3 * k) = Eigen::Vector3d(p[0], p[1], p[2]) * (radius / 10.0) + Eigen::Vector3d(30.0 * domain, 0, 0);
    }
    return values;
  }

  std::shared_ptr<Shape> sphere_shape(int domains, double original_radius = 10) {
    std::vector<std::string> names, groomed, original;
    Particles particles;
    for (int d = 0; d < domains; d++) {
      // The running number gives every shape its own files, so a later shape cannot be served an
      // earlier one's contents under the same name.
      groomed.push_back(write_sphere(10, d, "groomed" + std::to_string(shapes_made_)));
      original.push_back(write_sphere(original_radius, d, "original" + std::to_string(shapes_made_)));
      names.push_back("domain" + std::to_string(d));
      particles.set_local_particles(d, sphere_particles(d, 10));
      particles.set_world_particles(d, sphere_particles(d, 10));
    }
    shapes_made_++;
    session_->get_project()->set_domain_names(names);
    auto subject = std::make_shared<Subject>();
    subject->set_number_of_domains(domains);
    subject->set_original_filenames(original);
    subject->set_groomed_filenames(groomed);
    auto shape = std::make_shared<Shape>();
    shape->set_mesh_manager(session_->get_mesh_manager());
    shape->set_subject(subject);
    shape->set_particles(particles);
    // Both kinds are loaded here and waited for, so tests can switch the display mode or compare
    // without meeting an unfinished mesh.
    EXPECT_TRUE(shape->get_groomed_meshes(true).valid());
    EXPECT_TRUE(shape->get_original_meshes(true).valid());
    return shape;
  }

  // A target radius above 10 gives positive differences along the outward normal and one below 10
  // negative ones: 11 gives about +1, 9 about -1. Call it before the shape is shown, or show the
  // shape again afterwards.
  void show_differences(int domains, double target_radius) {
    Particles targets;
    for (int d = 0; d < domains; d++) {
      targets.set_local_particles(d, sphere_particles(d, target_radius));
      targets.set_world_particles(d, sphere_particles(d, target_radius));
    }
    session_->set_tool_state(Session::ANALYSIS_C);
    session_->set_show_difference_vectors(true);
    session_->set_difference_particles(targets);
    // The analysis tool shows reconstructed surfaces (the session keeps its mean view to them);
    // these tests look at the groomed ones.
    session_->set_display_mode(DisplayMode::Groomed);
  }

  std::vector<float> values(vtkDataArray* array) {
    std::vector<float> out;
    // A null array gives an empty list, so the caller's size check reports it without a crash.
    for (vtkIdType i = 0; array && i < array->GetNumberOfTuples(); i++) out.push_back(array->GetComponent(i, 0));
    return out;
  }

  //! Looks at the origin from +x, z up, and renders.
  void look_from_the_side() {
    vtkCamera* camera = renderer_->GetActiveCamera();
    camera->SetPosition(100, 0, 0);
    camera->SetFocalPoint(0, 0, 0);
    camera->SetViewUp(0, 0, 1);
    // Keeps the viewing direction set above and changes only the distance and the centre of view,
    // so that the whole scene fits.
    renderer_->ResetCamera();
    window_->Render();
  }

  //! The outward unit normal of a point on domain d's sphere.
  static Eigen::Vector3d outward(const double* p, int domain) {
    // Subtracts the domain's centre, (30 d, 0, 0), before normalising; with the wrong centre the
    // direction would point across to the other sphere.
    return (Eigen::Vector3d(p[0], p[1], p[2]) - Eigen::Vector3d(30.0 * domain, 0, 0)).normalized();
  }
};

TEST_F(ViewerDisplayTest, DifferenceArrowsFollowEachDomainsNormals) {
  auto shape = sphere_shape(2);
  show_differences(2, 11);
  viewer_->set_glyph_size_and_quality(1.0, 8);
  show_coloured(shape);
  ASSERT_TRUE(viewer_->get_arrows_visible());

  vtkPolyData* glyphs = viewer_->get_particle_poly_data();
  vtkDataArray* magnitudes = glyphs->GetPointData()->GetScalars();
  vtkDataArray* vectors = glyphs->GetPointData()->GetVectors();
  ASSERT_TRUE(magnitudes && vectors);
  // Both domains are visible, so the glyph data holds domain 0's hundred particles followed by
  // domain 1's.
  ASSERT_EQ(magnitudes->GetNumberOfTuples(), 2 * kParticles);
  EXPECT_STREQ(magnitudes->GetName(), "magnitudes");
  for (vtkIdType k = 0; k < 2 * kParticles; k++) {
    EXPECT_NEAR(magnitudes->GetComponent(k, 0), 1.0, 0.05) << k;
    // Glyphs 0-99 lie on domain 0 and take its normals, 100-199 domain 1's.
    const Eigen::Vector3d v(vectors->GetTuple3(k));
    // The cosine must exceed 0.95, within about 18 degrees of the true normal; this leaves room
    // for normals computed on a coarse mesh.
    EXPECT_GT(v.normalized().dot(outward(viewer_->get_glyph_points()->GetPoint(k), k < kParticles ? 0 : 1)), 0.95) << k;
  }

  // Surfaces carry the interpolated values; a vertex on a particle takes its magnitude exactly.
  vtkPolyData* surface = shape->get_groomed_meshes(true).meshes()[0]->get_poly_data();
  vtkDataArray* spread = surface->GetPointData()->GetArray("surface_difference");
  ASSERT_NE(spread, nullptr);
  ASSERT_NE(surface->GetPointData()->GetArray("surface_vectors"), nullptr);
  // (The loaded mesh may number its vertices differently: find the one at the particle.)
  for (int k = 0; k < kParticles; k += 7) {
    const double* p = viewer_->get_glyph_points()->GetPoint(k);
    // Copied at once, because the pointer from GetPoint() refers to a buffer that later calls may
    // overwrite.
    const std::array<double, 3> particle{p[0], p[1], p[2]};
    vtkIdType at = -1;
    for (vtkIdType v = 0; v < surface->GetNumberOfPoints() && at < 0; v++) {
      const double* x = surface->GetPoint(v);
      // Exact equality works because the particles were taken from the same vertices and the file
      // was written in binary.
      if (std::array<double, 3>{x[0], x[1], x[2]} == particle) at = v;
    }
    ASSERT_GE(at, 0) << "no vertex at particle " << k;
    EXPECT_EQ(spread->GetComponent(at, 0), magnitudes->GetComponent(k, 0)) << k;
  }
  for (vtkIdType v = 0; v < surface->GetNumberOfPoints(); v += 13) {
    // Every particle lies about 1 from its target, so values interpolated between particles must
    // be near 1 as well.
    EXPECT_NEAR(spread->GetComponent(v, 0), 1.0, 0.05);
  }

  // Scale fixed at (0, 2) so that +1 sits in the middle of the table.
  session_->set_feature_auto_scale(false);
  session_->set_feature_range(0, 2);
  show_coloured(shape);
  EXPECT_EQ(count_props(renderer_, "vtkScalarBarActor"), 1);
  EXPECT_TRUE(renderer_->GetViewProps()->IsItemPresent(viewer_->get_surface_actors()[0]));
  const QImage image = test::save_screenshot(window_, "difference_arrows");
  auto top = test::world_to_display(renderer_, {0, 5, 9});
  const QColor surface_colour = image.pixelColor(test::display_to_widget(widget_.get(), top[0], top[1]));
  double mid[3];
  // Asks the bar's own table for the colour of the value 1, so the check holds for whatever
  // colours the table has.
  viewer_->get_scalar_bar()->GetLookupTable()->GetColor(1.0, mid);
  EXPECT_NEAR(surface_colour.hueF(), QColor::fromRgbF(mid[0], mid[1], mid[2]).hueF(), 0.08)
      << surface_colour.name().toStdString();
}

TEST_F(ViewerDisplayTest, DifferenceRangeAndHiddenDomain) {
  auto shape = sphere_shape(2);
  show_differences(2, 9);
  show_coloured(shape);
  const std::vector<float> inward = values(viewer_->get_particle_poly_data()->GetPointData()->GetScalars());
  ASSERT_EQ(inward.size(), 2u * kParticles);
  const float lowest = *std::min_element(inward.begin(), inward.end());
  EXPECT_NEAR(lowest, -1.0, 0.05);
  // An automatic range never ends below 0.
  EXPECT_EQ(viewer_->get_feature_table_range()[0], lowest);
  EXPECT_EQ(viewer_->get_feature_table_range()[1], 0.0);

  // A manual range is taken as stored, closed at the minimum when the maximum lies below it.
  session_->set_feature_auto_scale(false);
  // The first range is valid and used unchanged. In the second the maximum 4 lies below the
  // minimum 10, so both ends become 10, and this must raise neither a log message nor a VTK error.
  for (const auto& [min, max, high] : {std::tuple<double, double, double>{-3, 2, 2}, {10, 4, 10}}) {
    session_->set_feature_range(min, max);
    test::LogCapture log;
    test::VtkOutputCapture vtk;
    show_coloured(shape);
    EXPECT_EQ(viewer_->get_feature_table_range()[0], min);
    EXPECT_EQ(viewer_->get_feature_table_range()[1], high);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(vtk.errors(), "");
  }
  session_->set_feature_auto_scale(true);

  // With domain 0's particles hidden, domain 1's glyphs still take domain 1's differences.
  visualizer_->set_domain_particle_visibilities({false, true});
  show_coloured(shape);
  vtkPolyData* glyphs = viewer_->get_particle_poly_data();
  // Only domain 1 is drawn, so glyph k is its particle k; reading values from the front of the
  // full list would give it domain 0's.
  ASSERT_EQ(glyphs->GetNumberOfPoints(), kParticles);
  for (vtkIdType k = 0; k < kParticles; k++) {
    EXPECT_NEAR(glyphs->GetPointData()->GetScalars()->GetComponent(k, 0), -1.0, 0.05) << k;
    const Eigen::Vector3d v(glyphs->GetPointData()->GetVectors()->GetTuple3(k));
    // The targets lie inside the sphere, so the arrows point against the outward normal and the
    // cosine is close to -1.
    EXPECT_LT(v.normalized().dot(outward(glyphs->GetPoint(k), 1)), -0.95) << k;
  }
  // The surfaces show the differences: with the glyphs hidden their colour bar stays.
  visualizer_->set_feature_map("surface_difference");
  show_coloured(shape);
  viewer_->set_show_glyphs(false);
  EXPECT_EQ(count_props(renderer_, "vtkScalarBarActor"), 1);
  viewer_->set_show_glyphs(true);
  // Cleared so that the feature map does not affect the arrows check that follows.
  visualizer_->set_feature_map("");

  // Particle counts that differ from the targets draw spheres.
  show_differences(1, 11);
  show_coloured(shape);
  EXPECT_FALSE(viewer_->get_arrows_visible());
}

TEST_F(ViewerDisplayTest, LabelFormatFollowsTheRangeWidth) {
  // The width of the range selects the format, not its values: 1 to 151 needs no decimals, 1 to 51
  // one and 1 to 1.5 two, while the narrow 1 to 1.05 uses significant digits.
  const std::pair<float, const char*> cases[] = {{150, "%.0f"}, {50, "%.1f"}, {0.5f, "%.2f"}, {0.05f, "%-#6.3g"}};
  for (const auto& [width, format] : cases) {
    viewer_->update_difference_lut(1, 1 + width);
    EXPECT_EQ(viewer_->get_scalar_bar_label_format(), format) << width;
    EXPECT_FLOAT_EQ(viewer_->get_feature_table_range()[1], 1 + width);
  }
}

TEST_F(ViewerDisplayTest, FeatureMapColoursSurfacesAndGlyphs) {
  auto shape = sphere_shape(1);
  visualizer_->set_feature_map("thickness");
  show_coloured(shape);
  // Thickness equals z on a sphere of radius 10, so the range ends at the poles' values, -10 and
  // 10.
  EXPECT_NEAR(viewer_->get_feature_table_range()[0], -10, 1e-4);
  EXPECT_NEAR(viewer_->get_feature_table_range()[1], 10, 1e-4);
  EXPECT_NEAR(visualizer_->get_feature_raw_range()[0], -10, 1e-4);
  // Glyphs show each particle's own value.
  vtkPolyData* glyphs = viewer_->get_particle_poly_data();
  ASSERT_EQ(glyphs->GetNumberOfPoints(), kParticles);
  for (vtkIdType k = 0; k < kParticles; k++) {
    // A particle sits on a vertex, where thickness is z, so its scalar can be checked against its
    // own height without a table of expected values.
    EXPECT_NEAR(glyphs->GetPointData()->GetScalars()->GetComponent(k, 0), glyphs->GetPoint(k)[2], 1e-3) << k;
  }
  vtkMapper* mapper = viewer_->get_surface_actors()[0]->GetMapper();
  EXPECT_TRUE(mapper->GetScalarVisibility());
  // Surface and bar must share one table object; with separate ones the bar could describe colours
  // that the surface does not have.
  EXPECT_EQ(mapper->GetLookupTable(), viewer_->get_scalar_bar()->GetLookupTable());

  // Seen from the side, the upper and the lower half take the table's colours of their z.
  viewer_->set_show_glyphs(false);
  look_from_the_side();
  EXPECT_EQ(count_props(renderer_, "vtkScalarBarActor"), 1);
  const QImage image = test::save_screenshot(window_, "thickness");
  for (const double z : {7.0, -7.0}) {
    // The point lies in front of the sphere, but seen along x it covers surface at about the same
    // height, which is what the pixel shows.
    auto at = test::world_to_display(renderer_, {10, 0, z});
    const QColor drawn = image.pixelColor(test::display_to_widget(widget_.get(), at[0], at[1]));
    double expected[3];
    viewer_->get_scalar_bar()->GetLookupTable()->GetColor(z, expected);
    EXPECT_NEAR(drawn.hueF(), QColor::fromRgbF(expected[0], expected[1], expected[2]).hueF(), 0.08)
        << "z " << z << " " << drawn.name().toStdString();
  }
}

TEST_F(ViewerDisplayTest, CompareMeshesOverlayOrMeasure) {
  // The groomed sphere keeps radius 10 and the original gets 11, so the two surfaces are 1 apart
  // in every direction.
  auto shape = sphere_shape(1, 11);
  session_->set_display_mode(DisplayMode::Original);
  CompareSettings compare;
  compare.compare_enabled_ = true;
  compare.groomed_checked_ = true;
  compare.opacity_ = 0.5f;
  session_->set_compare_settings(compare);
  show_coloured(shape);
  ASSERT_EQ(viewer_->get_compare_actors().size(), 1u);
  vtkActor* overlay = viewer_->get_compare_actors()[0];
  EXPECT_TRUE(renderer_->GetViewProps()->IsItemPresent(overlay));
  EXPECT_DOUBLE_EQ(overlay->GetProperty()->GetOpacity(), 0.5);
  const auto& next = ColorSchemes().schemes[1].foreground;
  double colour[3];
  overlay->GetProperty()->GetDiffuseColor(colour);
  EXPECT_FLOAT_EQ(static_cast<float>(colour[0]), next[0]);
  EXPECT_FLOAT_EQ(static_cast<float>(colour[1]), next[1]);

  // Groomed radius 10 against original radius 11: a distance of about 1 everywhere.
  session_->set_display_mode(DisplayMode::Groomed);
  compare.groomed_checked_ = false;
  compare.original_checked_ = true;
  compare.surface_distance_mode_ = true;
  session_->set_compare_settings(compare);
  show_coloured(shape);
  // In distance mode the comparison is shown as values on the surface, so the overlay from the
  // first part has to leave the scene.
  EXPECT_FALSE(renderer_->GetViewProps()->IsItemPresent(overlay));
  vtkPolyData* surface = shape->get_groomed_meshes(true).meshes()[0]->get_poly_data();
  vtkDataArray* distance = surface->GetPointData()->GetArray("distance");
  ASSERT_NE(distance, nullptr);
  // One distance for each vertex, so the array can colour the surface as any other point field
  // does.
  ASSERT_EQ(distance->GetNumberOfTuples(), surface->GetNumberOfPoints());
  for (vtkIdType v = 0; v < surface->GetNumberOfPoints(); v++) {
    EXPECT_NEAR(distance->GetComponent(v, 0), 1.0, 0.05) << v;
  }
}

TEST_F(ViewerDisplayTest, MeanShapeIsMeasuredInTheShownShapesFrame) {
  // The shown shape is aligned by a translation of (3, 0, 0); the mean's reconstruction
  // lies in that aligned frame, a radius-10 sphere around (3, 0, 0).
  auto shape = sphere_shape(1);
  // The matrix is written row by row, so the 3 at index 3 moves the shape along x.
  shape->get_subject()->set_groomed_transforms({{1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
  // The transform counts only while shapes are centred, and domain 0 is named as the one to align
  // by.
  visualizer_->set_center(true);
  visualizer_->set_alignment_domain(0);

  const Eigen::VectorXd mean_points = sphere_particles(0, 10);
  Particles mean_particles;
  mean_particles.set_local_particles(0, mean_points);
  mean_particles.set_world_particles(0, mean_points);
  auto mean = std::make_shared<Shape>();
  mean->set_mesh_manager(session_->get_mesh_manager());
  mean->set_particles(mean_particles);
  // Its reconstructed mesh, handed to the mesh cache as a finished build would be.
  auto reconstructed = test::makeUVSphere(10, 32);
  vtkPoints* points = reconstructed->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
    double p[3];
    points->GetPoint(i, p);
    // Puts the reconstruction into the aligned frame, around (3, 0, 0), while the shape's own mesh
    // stays around the origin.
    points->SetPoint(i, p[0] + 3, p[1], p[2]);
  }
  auto mesh = std::make_shared<StudioMesh>();
  mesh->set_poly_data(reconstructed);
  MeshWorkItem item;
  // The cache finds a mesh by its particle positions and domain, so these must be the same points
  // the mean shape holds.
  item.points = mean_points;
  item.domain = 0;
  session_->get_mesh_manager()->get_cache().insert_mesh(item, mesh);
  // Confirms that the inserted mesh is the one found; otherwise there would be nothing to measure
  // against below.
  ASSERT_TRUE(mean->get_reconstructed_meshes().valid());
  visualizer_->set_mean_shape(mean);

  CompareSettings compare;
  compare.compare_enabled_ = true;
  compare.mean_shape_checked_ = true;
  compare.surface_distance_mode_ = true;
  session_->set_compare_settings(compare);
  show_coloured(shape);

  // Moved back by the inverse of the shape's display transform, the mean lies on the shape.
  vtkPolyData* surface = shape->get_groomed_meshes(true).meshes()[0]->get_poly_data();
  vtkDataArray* distance = surface->GetPointData()->GetArray("distance");
  ASSERT_NE(distance, nullptr);
  double range[2];
  distance->GetRange(range);
  // Without moving the mean back, the vertex at (-10, 0, 0) would be 13 from the centre (3, 0, 0)
  // and so 3 away from the surface.
  EXPECT_LT(range[1], 0.05);
  EXPECT_TRUE(viewer_->get_compare_actors().empty() ||
              !renderer_->GetViewProps()->IsItemPresent(viewer_->get_compare_actors()[0]));
}

TEST_F(ViewerDisplayTest, PlaneConstraintsClipTheSurface) {
  auto shape = sphere_shape(1);
  PlaneConstraint plane;
  plane.points() = {{10, 0, 0}, {0, 10, 0}, {-10, 0, 0}};
  // The points alone do not make a plane; this derives it from them, here z = 0.
  plane.updatePlaneFromPoints();
  shape->get_constraints(0).getPlaneConstraints().push_back(plane);
  PlaneConstraint partial;
  // Two points do not define a plane, so this constraint must be passed over when the clipping
  // planes are collected.
  partial.points() = {{10, 0, 0}, {0, 10, 0}};
  shape->get_constraints(0).getPlaneConstraints().push_back(partial);

  visualizer_->set_show_glyphs(false);
  show_coloured(shape);
  viewer_->set_show_glyphs(false);
  vtkMapper* mapper = viewer_->get_surface_actors()[0]->GetMapper();
  ASSERT_NE(mapper->GetClippingPlanes(), nullptr);
  // Two constraints are stored, but only the complete one arrives at the mapper.
  EXPECT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 1);

  look_from_the_side();
  const QImage image = test::save_screenshot(window_, "clipped_by_plane");
  auto above = test::world_to_display(renderer_, {10, 0, 5});
  auto below = test::world_to_display(renderer_, {10, 0, -5});
  const QColor kept = image.pixelColor(test::display_to_widget(widget_.get(), above[0], above[1]));
  // Below the plane the coloured surface is cut away and the grey unclipped one shows through,
  // hence the check for low saturation instead of a hue.
  const QColor cut = image.pixelColor(test::display_to_widget(widget_.get(), below[0], below[1]));
  EXPECT_NEAR(kept.hueF(), QColor(255, 191, 0).hueF(), 0.03) << kept.name().toStdString();
  EXPECT_LT(cut.saturationF(), 0.1) << cut.name().toStdString();

  // Reconstructed shapes are not clipped.
  session_->set_display_mode(DisplayMode::Reconstructed);
  // The mode alone does not touch the mapper; the planes are collected again here, and the mapper
  // fetched earlier is still the one in use.
  viewer_->update_clipping_planes();
  EXPECT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 0);
}

TEST_F(ViewerDisplayTest, TransformPlaneMapsOriginAndNormal) {
  auto plane = vtkSmartPointer<vtkPlane>::New();
  plane->SetOrigin(1, 0, 0);
  plane->SetNormal(0, 0, 1);
  auto transform = vtkSmartPointer<vtkTransform>::New();
  // VTK puts each later operation in front of the point by default, so the scale acts first and
  // the shift second: (1, 0, 0) becomes (2, 0, 0) and then (2, 5, 0).
  transform->Translate(0, 5, 0);
  transform->Scale(2, 2, 2);
  auto moved = Viewer::transform_plane(plane, transform);
  double origin[3], normal[3];
  moved->GetOrigin(origin);
  moved->GetNormal(normal);
  EXPECT_EQ((std::array<double, 3>{origin[0], origin[1], origin[2]}), (std::array<double, 3>{2, 5, 0}));
  // A normal is a direction, so the shift leaves it alone, but it is scaled and not brought back
  // to unit length.
  EXPECT_EQ((std::array<double, 3>{normal[0], normal[1], normal[2]}), (std::array<double, 3>{0, 0, 2}));
}

}  // namespace
}  // namespace zorvane
