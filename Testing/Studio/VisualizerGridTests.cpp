#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkActor.h>
#include <vtkLookupTable.h>
#include <vtkMapper.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>
#include <vtkOrientationMarkerWidget.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderWindow.h>
#include <vtkScalarBarActor.h>

#include <QImage>
#include <QtTest/QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/MeshCache.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWorkItem.h"
#include "Analyze/QMeshWarper.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Model/ParticleColors.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/ColourChecks.h"
#include "Studio/GridHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Visualization/ColorMap.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace {

using test::entry;
using test::expect_colour;
using test::Rgba;

class VisualizerGridTest : public test::GridTest {
 protected:
  //! One shape with n particles on a line along x, so that distances are plain.
  void add_line_shape(int n) {
    test::GridShapeSpec spec;
    for (int k = 0; k < n; k++) spec.particles.push_back({static_cast<double>(k), 0, 0});
    add_shapes({spec});
  }
  vtkLookupTable* lut() { return visualizer_->get_glyph_lut(); }

  //! Two radius-10 spheres, domain d around (30 d, 0, 0), aligned globally by a translation
  //! of (5, 0, 0). Meshes are built only when asked to wait.
  std::shared_ptr<Shape> two_domain_shape(bool wait) {
    session_->get_project()->set_domain_names({"domain0", "domain1"});
    std::vector<std::string> files;
    for (int d = 0; d < 2; d++) {
      files.push_back(dir_.file("two_domains" + std::to_string(two_domain_shapes_) + "_d" + std::to_string(d) + ".vtk"));
      auto mesh = test::makeUVSphere(10, 24);
      vtkPoints* points = mesh->GetPoints();
      for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
        double p[3];
        points->GetPoint(i, p);
        points->SetPoint(i, p[0] + 30.0 * d, p[1], p[2]);
      }
      auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
      writer->SetInputData(mesh);
      writer->SetFileName(files.back().c_str());
      writer->Write();
    }
    two_domain_shapes_++;
    auto subject = std::make_shared<Subject>();
    subject->set_number_of_domains(2);
    subject->set_original_filenames(files);
    subject->set_groomed_filenames(files);
    const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    subject->set_groomed_transforms({identity, identity, {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    auto shape = std::make_shared<Shape>();
    shape->set_mesh_manager(session_->get_mesh_manager());
    shape->set_subject(subject);
    if (wait) {
      EXPECT_TRUE(shape->get_groomed_meshes(true).valid());
    }
    return shape;
  }

  //! The pixel of the image at a world point as tile 0 shows it.
  QColor pixel_at(const QImage& image, const std::array<double, 3>& world) {
    const auto display = test::world_to_display(tile_renderer(0), world);
    return image.pixelColor(test::display_to_widget(widget_.get(), display[0], display[1]));
  }

  //! Pixels of an export inside tile 0's scalar bar (the middle of its coloured column).
  template <class F>
  int count_in_scalar_bar(const QImage& image, F&& counted) {
    double viewport[4];
    tile_renderer(0)->GetViewport(viewport);
    const double w = viewport[2] - viewport[0], h = viewport[3] - viewport[1];
    int count = 0;
    for (double x = viewport[0] + 0.92 * w; x < viewport[0] + 0.97 * w; x += 0.5 / image.width()) {
      for (double y = viewport[1] + 0.25 * h; y < viewport[1] + 0.65 * h; y += 0.5 / image.height()) {
        count += counted(image.pixelColor(static_cast<int>(x * image.width()), static_cast<int>((1 - y) * image.height())))
                     ? 1
                     : 0;
      }
    }
    return count;
  }

  int two_domain_shapes_ = 0;
};

TEST_F(VisualizerGridTest, PropertiesReachEveryTileAndClampQualityAndColourMap) {
  prefs_.set_glyph_size(2.5f);
  prefs_.set_glyph_quality(1);
  prefs_.set_glyph_auto_size(false);
  const ColorMaps maps;
  // An index past the maps reads as the first map (the settings fall back to their default).
  const int last = static_cast<int>(maps.size()) - 1;
  const std::vector<std::pair<int, size_t>> cases = {{last, maps.size() - 1}, {200, 0}, {-3, 0}};
  for (const auto& [preference, expected] : cases) {
    prefs_.set_color_map(preference);
    visualizer_->update_viewer_properties();
    auto reference = vtkSmartPointer<vtkLookupTable>::New();
    maps[expected].construct_lookup_table(reference);
    for (const auto& viewer : lightbox_->get_viewers()) {
      EXPECT_EQ(viewer->get_glyph_quality(), 3.0);
      EXPECT_EQ(viewer->get_glyph_size(), 2.5);
      auto* table = vtkLookupTable::SafeDownCast(viewer->get_scalar_bar()->GetLookupTable());
      ASSERT_NE(table, nullptr);
      ASSERT_EQ(table->GetNumberOfTableValues(), reference->GetNumberOfTableValues());
      for (int i = 0; i < reference->GetNumberOfTableValues(); i += 17) {
        expect_colour(entry(table, i), entry(reference, i), "map " + std::to_string(preference));
      }
    }
  }
  EXPECT_EQ(maps[0].name, "Rainbow");
  EXPECT_EQ(visualizer_->get_current_glyph_size(), 2.5);

  add_spheres(1);
  session_->update_auto_glyph_size();
  prefs_.set_glyph_auto_size(true);
  visualizer_->update_viewer_properties();
  EXPECT_EQ(visualizer_->get_current_glyph_size(), session_->get_auto_glyph_size());

  // Without a grid the size is still kept.
  Visualizer alone(prefs_);
  prefs_.set_glyph_auto_size(false);
  alone.update_viewer_properties();
  EXPECT_EQ(alone.get_current_glyph_size(), 2.5);
}

// The display controller draws with the session's table (ParticleColorTableTests.cpp for its
// colourings): reading it changes nothing in the session, and the same table comes back while
// its inputs stay.
TEST_F(VisualizerGridTest, TheParticleColourTableIsTheSessionsAndReadingItChangesNothing) {
  const int n = 25;
  add_line_shape(n);
  ASSERT_EQ(session_->get_num_particles(), n);
  prefs_.set_particle_colors(ParticleColors::Distinct);
  int announced = 0;
  QObject::connect(session_.data(), &Session::changed, [&announced] { announced++; });
  visualizer_->update_lut();
  const vtkSmartPointer<vtkLookupTable> first = lut();
  ASSERT_EQ(first->GetNumberOfTableValues(), n + 1);
  visualizer_->update_viewer_properties();
  EXPECT_EQ(lut(), first);
  EXPECT_EQ(announced, 0);

  // A selection is the session's: announced, and a new table.
  visualizer_->set_selected_point_one(3);
  visualizer_->set_selected_point_two(7);
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(session_->get_selected_point_one(), 3);
  ASSERT_NE(lut(), first);
  expect_colour(entry(lut(), 3), {1, 1, 1, 1}, "point one");
  expect_colour(entry(lut(), 7), {1, 1, 0, 1}, "point two");
  visualizer_->set_selected_point_one(-1);
  visualizer_->set_selected_point_two(-1);
  expect_colour(entry(lut(), 3), entry(ParticleColors::construct_distinct(), 3), "plain again");
}

TEST_F(VisualizerGridTest, UniformFeatureRangeReachesEveryTile) {
  visualizer_->set_feature_map("thickness");
  visualizer_->update_feature_range(-4, 6);
  for (const auto& viewer : lightbox_->get_viewers()) {
    EXPECT_EQ(viewer->get_feature_table_range()[0], -4);
    EXPECT_EQ(viewer->get_feature_table_range()[1], 6);
  }
}

TEST_F(VisualizerGridTest, CurrentMeshesFollowTheDisplayTransforms) {
  test::GridShapeSpec moved;
  moved.translation = {5, 0, 0};
  auto shapes = add_shapes({moved});
  visualizer_->set_center(true);
  visualizer_->display_shapes(shapes);
  auto mesh = visualizer_->get_current_mesh(0);
  ASSERT_NE(mesh, nullptr);
  double bounds[6];
  mesh->GetBounds(bounds);
  EXPECT_NEAR((bounds[0] + bounds[1]) / 2, 5, 1e-6);
  EXPECT_EQ(visualizer_->get_current_shape().get_local_particles(0).size(),
            shapes[0]->get_particles().get_local_particles(0).size());
  EXPECT_NE(visualizer_->get_current_particle_poly_data(), nullptr);

  // Out of range, or a shape without meshes: nothing.
  EXPECT_EQ(visualizer_->get_current_mesh(3), nullptr);
  auto empty = std::make_shared<Shape>();
  empty->set_mesh_manager(session_->get_mesh_manager());
  empty->set_subject(std::make_shared<Subject>());
  visualizer_->display_shapes({empty});
  EXPECT_EQ(visualizer_->get_current_mesh(0), nullptr);
}

TEST_F(VisualizerGridTest, TwoSelectedPointsShowWhiteAndYellowAmongBlack) {
  prefs_.set_glyph_auto_size(false);
  prefs_.set_glyph_size(0.8f);
  prefs_.set_glyph_quality(20);
  lightbox_->set_tile_layout(1, 1);
  add_line_shape(25);
  visualizer_->set_show_surface(false);
  visualizer_->display_samples();
  visualizer_->set_selected_point_one(3);
  visualizer_->set_selected_point_two(7);
  visualizer_->redraw();
  const QImage image = test::save_screenshot(window_, "two_selected_points");
  // The glyphs' centres face the light: a specular highlight of at most 0.3 lies on them.
  const QColor one = pixel_at(image, {3, 0, 0});
  const QColor two = pixel_at(image, {7, 0, 0});
  EXPECT_GT(std::min({one.red(), one.green(), one.blue()}), 200) << one.name().toStdString();
  EXPECT_GT(std::min(two.red(), two.green()), 180) << two.name().toStdString();
  EXPECT_LT(two.blue(), two.red() - 80) << two.name().toStdString();
  for (const int k : {0, 5, 12, 24}) {
    const QColor other = pixel_at(image, {static_cast<double>(k), 0, 0});
    EXPECT_LT(std::max({other.red(), other.green(), other.blue()}), 110) << k << " " << other.name().toStdString();
  }
}

TEST_F(VisualizerGridTest, CurrentMeshJoinsTheDomainsOnceTheirMeshesAreBuilt) {
  auto shape = two_domain_shape(false);
  visualizer_->display_shapes({shape});
  // The meshes are still being built.
  EXPECT_EQ(visualizer_->get_current_mesh(0), nullptr);
  EXPECT_TRUE(visualizer_->get_current_meshes_transformed(0).empty());

  ASSERT_TRUE(shape->get_groomed_meshes(true).valid());
  auto sphere = test::makeUVSphere(10, 24);
  double sphere_bounds[6];
  sphere->GetBounds(sphere_bounds);
  auto mesh = visualizer_->get_current_mesh(0);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetNumberOfPoints(), 2 * sphere->GetNumberOfPoints());
  double bounds[6];
  mesh->GetBounds(bounds);
  // Both domains moved by the global alignment, (5, 0, 0).
  EXPECT_NEAR(bounds[0], sphere_bounds[0] + 5, 1e-4);
  EXPECT_NEAR(bounds[1], sphere_bounds[1] + 30 + 5, 1e-4);

  // A domain whose reconstruction gave no poly data ends the list: with the first domain
  // failed nothing comes back, with the second the first alone.
  session_->set_display_mode(DisplayMode::Reconstructed);
  for (const auto& [failed, expected] : {std::pair<int, size_t>{0, 0}, {1, 1}}) {
    Particles particles;
    for (int d = 0; d < 2; d++) {
      // Points of their own per case and domain, so that each has its own cache entry.
      const Eigen::VectorXd points = Eigen::VectorXd::Constant(3, 100.0 * failed + d);
      particles.set_local_particles(d, points);
      particles.set_world_particles(d, points);
      auto reconstruction = std::make_shared<StudioMesh>();
      if (d != failed) reconstruction->set_poly_data(test::makeUVSphere(10, 24));
      MeshWorkItem item;
      item.points = points;
      item.domain = d;
      session_->get_mesh_manager()->get_cache().insert_mesh(item, reconstruction);
    }
    auto computed = std::make_shared<Shape>();
    computed->set_mesh_manager(session_->get_mesh_manager());
    computed->set_particles(particles);
    ASSERT_TRUE(computed->get_reconstructed_meshes().valid());
    visualizer_->display_shapes({computed});
    EXPECT_EQ(visualizer_->get_current_meshes_transformed(0).size(), expected) << "failed " << failed;
    EXPECT_EQ(visualizer_->get_current_mesh(0) == nullptr, expected == 0) << "failed " << failed;
  }
}

using test::RenderCount;

TEST_F(VisualizerGridTest, AStepToAWarpedShapeDrawsOnceCompleteAndASlowSurfaceShowsItsParticles) {
  // Shapes reconstructed by warping a sphere of radius 10 onto their particles (every 20th
  // vertex of the sphere, scaled), as the mode slider's shapes are.
  session_->set_display_mode(DisplayMode::Reconstructed);
  auto sphere = test::makeUVSphere(10, 24);
  Eigen::MatrixXd reference(0, 3);
  for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i += 20) {
    double p[3];
    sphere->GetPoint(i, p);
    reference.conservativeResize(reference.rows() + 1, 3);
    reference.row(reference.rows() - 1) << p[0], p[1], p[2];
  }
  session_->get_mesh_manager()->get_mesh_warper(0)->set_reference_mesh(sphere, reference, Eigen::MatrixXd());
  // Finished meshes reach the grid as the main window passes them on.
  QObject::connect(session_.data(), &Session::new_mesh, visualizer_.data(), &Visualizer::handle_new_mesh);
  auto shape_at = [&](double scale, bool with_manager) {
    const Eigen::MatrixXd rows = scale * reference;
    Eigen::VectorXd points(rows.size());
    for (Eigen::Index i = 0; i < rows.rows(); i++) points.segment<3>(3 * i) = rows.row(i).transpose();
    Particles particles;
    particles.set_local_particles(0, points);
    particles.set_world_particles(0, points);
    auto shape = std::make_shared<Shape>();
    if (with_manager) shape->set_mesh_manager(session_->get_mesh_manager());
    shape->set_particles(particles);
    return shape;
  };
  auto viewer = lightbox_->get_viewers()[0];
  auto glyph_bounds = [&] {
    std::array<double, 6> bounds;
    viewer->get_glyph_points()->GetBounds(bounds.data());
    return bounds;
  };

  // Into an empty tile the particles show at once, while the surface is built.
  RenderCount renders(window_);
  auto first = shape_at(1.0, true);
  visualizer_->display_shape(first);
  const int at_once = renders.count;
  EXPECT_GE(at_once, 1);
  EXPECT_FALSE(viewer->is_mesh_ready());
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->is_mesh_ready(); }, 20000));
  QTest::qWait(20);
  EXPECT_EQ(renders.count, at_once + 1);

  // A step from that complete shape: nothing is drawn until the warp arrives, then the
  // step draws once, with the new shape's surface and particles.
  renders.count = 0;
  auto second = shape_at(1.2, true);
  visualizer_->display_shape(second);
  EXPECT_EQ(renders.count, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return renders.count > 0; }, 20000));
  QTest::qWait(250);
  EXPECT_EQ(renders.count, 1);
  ASSERT_TRUE(viewer->is_mesh_ready());
  const MeshGroup warped = second->get_reconstructed_meshes(false);
  ASSERT_TRUE(warped.valid());
  EXPECT_EQ(viewer->get_surface_actors()[0]->GetMapper()->GetInput(), warped.meshes()[0]->get_poly_data().Get());
  EXPECT_NEAR(glyph_bounds()[1], 1.2 * reference.col(0).maxCoeff(), 1e-6);
  // The step's picture is the one the shape shows when drawn complete at once.
  const QImage stepped = test::save_screenshot(window_, "step");
  visualizer_->display_shape(second);
  EXPECT_EQ(test::save_screenshot(window_, "direct"), stepped);

  // A surface that does not arrive within the wait's bound: its particles show.
  renders.count = 0;
  auto slow = shape_at(0.8, false);
  visualizer_->display_shape(slow);
  EXPECT_EQ(renders.count, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return renders.count > 0; }, 5000));
  EXPECT_FALSE(viewer->is_mesh_ready());
  EXPECT_NEAR(glyph_bounds()[1], 0.8 * reference.col(0).maxCoeff(), 1e-6);
  EXPECT_FALSE(lightbox_->is_waiting_for_meshes());
}

TEST_F(VisualizerGridTest, ExportIsNotReadyWhileAShownTileWaitsForMeshes) {
  visualizer_->display_shapes({two_domain_shape(false)});
  bool ready = true;
  const QPixmap pixmap = visualizer_->export_to_pixmap(QSize(256, 256), false, true, true, ready);
  EXPECT_FALSE(ready);
  EXPECT_EQ(pixmap.size(), QSize(256, 256));
}

TEST_F(VisualizerGridTest, ExportRendersOffscreenAndRestoresTheGrid) {
  prefs_.set_orientation_marker_type(Preferences::Medical);
  prefs_.set_orientation_marker_corner(Preferences::UpperRight);
  visualizer_->set_feature_map("thickness");
  const auto spheres = add_spheres(2);
  // Values of the feature on the particles: the tiles show their colour bar.
  for (const auto& sphere : spheres) {
    const Eigen::Index n = sphere->get_particles().get_local_particles(0).size() / 3;
    sphere->set_point_features("thickness", Eigen::VectorXf::LinSpaced(n, -10.0f, 10.0f));
  }
  visualizer_->display_shapes(spheres);
  visualizer_->update_feature_range(-10, 10);

  bool ready = false;
  const QPixmap pixmap = visualizer_->export_to_pixmap(QSize(1024, 1024), true, false, false, ready);
  EXPECT_TRUE(ready);
  ASSERT_EQ(pixmap.size(), QSize(1024, 1024));
  const QImage image = pixmap.toImage();
  test::save_image(image, "export_1024");
  // Transparent background, no marker cube in the corner.
  EXPECT_EQ(image.pixelColor(3, 3).alpha(), 0);
  const int corner = static_cast<int>(0.2 * 0.24375 * 1024);
  int opaque = 0;
  for (int y = 0; y < corner; y++) {
    for (int x = 1024 - corner; x < 1024; x++) opaque += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
  }
  EXPECT_EQ(opaque, 0);
  // Nothing drawn where the scalar bar would be.
  EXPECT_EQ(count_in_scalar_bar(image, [](const QColor& c) { return c.alpha() > 0; }), 0);
  // The grid got its window, marker and scalar bars back.
  for (const auto& viewer : lightbox_->get_viewers()) {
    EXPECT_EQ(viewer->get_renderer()->GetRenderWindow(), window_.GetPointer());
  }
  const auto& viewers = lightbox_->get_viewers();
  EXPECT_TRUE(viewers[0]->get_renderer()->GetViewProps()->IsItemPresent(viewers[0]->get_scalar_bar()));
  const QImage after = test::save_screenshot(window_, "after_export");
  int cube = 0;
  for (int y = 0; y < after.height() / 10; y++) {
    for (int x = after.width() * 9 / 10; x < after.width(); x++) {
      const QColor c = after.pixelColor(x, y);
      cube += (c.red() > 60 && c.green() < 30 && c.blue() < 30) || (c.blue() > 60 && c.red() < 30 && c.green() < 30);
    }
  }
  EXPECT_GT(cube, 0);

  // With the colour scale the bar's colours are there.
  const QImage with_scale = visualizer_->export_to_pixmap(QSize(1024, 1024), false, true, true, ready).toImage();
  test::save_image(with_scale, "export_with_scale");
  EXPECT_GT(count_in_scalar_bar(with_scale, [](const QColor& c) { return c.saturation() > 100; }), 0);
}

// A surface scaled by 1e300 overflowed the camera that every tile shares: all tiles went
// blank without a word. It is left out, named, and the others show.
TEST_F(VisualizerGridTest, SurfaceThatCannotBeShownIsNamedAndTheOthersShow) {
  lightbox_->set_tile_layout(3, 1);
  auto shapes = add_shapes(std::vector<test::GridShapeSpec>(3));
  const std::string file = shapes[1]->get_subject()->get_groomed_filenames()[0];
  shapes[1]->get_subject()->set_display_name("knee_07");
  auto mesh = test::makeUVSphere(10, 24);
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    double p[3];
    mesh->GetPoint(i, p);
    points->InsertNextPoint(p[0] * 1e300, p[1] * 1e300, p[2] * 1e300);
  }
  mesh->SetPoints(points);
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(mesh);
  writer->SetFileName(file.c_str());
  writer->SetFileTypeToBinary();
  writer->Write();
  session_->get_mesh_manager()->clear_cache();
  shapes[1]->reset_groomed_mesh();

  test::LogCapture log;
  EXPECT_FALSE(shapes[1]->get_groomed_meshes(true).valid());
  EXPECT_FALSE(shapes[1]->get_groomed_meshes(true).valid());
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0].rfind("Unable to show the surface of knee_07: " + file + " holds the coordinate ", 0), 0u)
      << log.errors()[0];

  visualizer_->display_shapes(shapes);
  visualizer_->reset_camera();
  visualizer_->redraw();
  const QImage image = test::save_screenshot(window_, "unshowable_surface");
  const QColor background = image.pixelColor(tile_center(1));
  for (int tile : {0, 2}) {
    EXPECT_NE(image.pixelColor(tile_center(tile)), background) << "tile " << tile << " shows its sphere";
  }
}

TEST_F(VisualizerGridTest, CameraResetWaitsForTilesThatAreNotReady) {
  visualizer_->reset_camera();
  visualizer_->display_shapes(add_spheres(1));
  // A tile without a shape is not ready: the reset stays pending.
  visualizer_->reset_camera();
  vtkCamera* camera = lightbox_->get_viewers()[0]->get_renderer()->GetActiveCamera();
  camera->SetPosition(500, 500, 500);
  visualizer_->handle_new_mesh();
  double position[3];
  camera->GetPosition(position);
  EXPECT_NE(position[0], 500);
}

}  // namespace
}  // namespace zorvane

