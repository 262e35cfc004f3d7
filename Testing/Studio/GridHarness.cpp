/*
 * Sets up a viewer grid in a real widget and fills it with spheres that go through files on disk,
 * as loaded data would. SetUp connects the widget, render window, session, grid and display
 * controller; add_shapes then writes the meshes, loads them through the session and completes each
 * new shape's subject and particles. Tests find a tile through its renderer's viewport and send
 * mouse moves to the widget at that place.
 */
#include "Studio/GridHarness.h"

#include <vtkImageActor.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QtTest/QtTest>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Image/Image.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ImageMakers.h"
#include "Support/ShapeMakers.h"
#include "Support/XServer.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace test {

void GridTest::SetUp() {
  REQUIRE_X_SERVER();
  widget_ = std::make_unique<QVTKOpenGLNativeWidget>();
  window_ = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
  widget_->setRenderWindow(window_);
  widget_->resize(800, 800);
  widget_->show();
  // The grid draws into this window, so the setup goes no further until it is on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));

  session_ = QSharedPointer<Session>::create(prefs_);
  // The shapes made here have groomed meshes only, so this is the mode in which the grid has
  // something to show.
  session_->set_display_mode(DisplayMode::Groomed);
  session_->get_project()->set_domain_names({"domain0"});
  lightbox_ = QSharedPointer<Lightbox>::create();
  visualizer_ = QSharedPointer<Visualizer>::create(prefs_);
  visualizer_->set_lightbox(lightbox_);
  visualizer_->set_session(session_);
  lightbox_->set_render_window(window_);
}

void GridTest::TearDown() {
  // The grid goes before the window it draws into.
  visualizer_.reset();
  // The controller was handed this pointer too, so it is released first and the grid then goes
  // here.
  lightbox_.reset();
}

// Works in two passes: all files are written first and loaded in one call, then each new shape is
// completed from the spec at the same index. It can be called again to add more shapes.
std::vector<std::shared_ptr<Shape>> GridTest::add_shapes(const std::vector<GridShapeSpec>& specs) {
  std::vector<std::string> files;
  for (const GridShapeSpec& spec : specs) {
    auto mesh = makeUVSphere(spec.radius, 24);
    vtkPoints* points = mesh->GetPoints();
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
      double p[3];
      points->GetPoint(i, p);
      // The centre moves the vertices in the file, while the spec's translation goes only into the
      // groomed transform below.
      points->SetPoint(i, p[0] + spec.center[0], p[1] + spec.center[1], p[2] + spec.center[2]);
    }
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(mesh);
    // The counter runs on across calls, so a later call does not overwrite the files of earlier
    // shapes.
    files.push_back(dir_.file("grid_shape" + std::to_string(shapes_made_++) + ".vtk"));
    writer->SetFileName(files.back().c_str());
    writer->Write();
  }
  // Taken before loading: the shapes from this index on are the ones this call added.
  const size_t first = session_->get_shapes().size();
  session_->load_groomed_files(files, 1);
  std::vector<std::shared_ptr<Shape>> shapes = session_->get_shapes();
  std::vector<std::shared_ptr<Shape>> added(shapes.begin() + static_cast<long>(first), shapes.end());
  for (size_t i = 0; i < added.size(); i++) {
    const GridShapeSpec& spec = specs[i];
    auto subject = added[i]->get_subject();
    subject->set_number_of_domains(1);
    subject->set_original_filenames({files[i]});
    const auto& t = spec.translation;
    // A 4 x 4 matrix written row by row, so the translation sits at indices 3, 7 and 11, the end
    // of the first three rows.
    subject->set_groomed_transforms({{1, 0, 0, t[0], 0, 1, 0, t[1], 0, 0, 1, t[2], 0, 0, 0, 1}});
    if (!spec.image_file.empty()) {
      subject->set_feature_filenames({{"image", spec.image_file}});
    }
    Particles particles;
    // Coordinates lie flat as x, y, z: particle 2 takes entries 6 to 8. Without particles in the
    // spec the vector is empty and is resized below.
    Eigen::VectorXd local(3 * spec.particles.size());
    for (size_t k = 0; k < spec.particles.size(); k++) {
      for (int c = 0; c < 3; c++) local[3 * k + c] = spec.particles[k][c];
    }
    if (spec.particles.empty()) {
      // Every 20th vertex of the sphere.
      auto mesh = makeUVSphere(spec.radius, 24);
      const vtkIdType n = mesh->GetNumberOfPoints();
      // Rounds up, since vertex 0 counts too: 100 vertices give 5 particles and 101 give 6.
      local.resize(3 * ((n + 19) / 20));
      for (vtkIdType v = 0, k = 0; v < n; v += 20, k++) {
        double p[3];
        mesh->GetPoint(v, p);
        // This sphere is built anew around the origin, so the centre is added again to put the
        // particles on the mesh in the file. The resolution of 24 must match the one used there.
        for (int c = 0; c < 3; c++) local[3 * k + c] = p[c] + spec.center[c];
      }
    }
    particles.set_local_particles(0, local);
    // World and local particles are the same; the groomed translation is not applied to them.
    particles.set_world_particles(0, local);
    added[i]->set_particles(particles);
    // Waits for the mesh. ASSERT cannot be used in a function that returns a value, so a failure
    // is recorded and the loop goes on.
    EXPECT_TRUE(added[i]->get_groomed_meshes(true).valid());
  }
  return added;
}

std::vector<std::shared_ptr<Shape>> GridTest::add_spheres(int count) {
  // All specs are the defaults, so the spheres coincide in space, though each has its own file.
  return add_shapes(std::vector<GridShapeSpec>(static_cast<size_t>(count)));
}

std::string GridTest::image_file() {
  if (image_file_.empty()) {
    image_file_ = dir_.file("ellipsoid.nrrd");
    // The z radius is 10 voxels because the spacing there is 2, which gives the same physical 20
    // as x and y.
    Image image(makeEllipsoidSegmentation({64, 64, 100}, {1, 1, 2}, {20, 20, 10}));
    image.write(image_file_);
  }
  return image_file_;
}

QPoint GridTest::tile_center(int tile) const {
  double viewport[4];
  tile_renderer(tile)->GetViewport(viewport);
  const double x = (viewport[0] + viewport[2]) / 2 * widget_->width();
  // Viewports count y from the bottom and widgets from the top: a tile from 0 to 0.5 in an 800
  // pixel high widget has its centre at y = 600.
  const double y = (1 - (viewport[1] + viewport[3]) / 2) * widget_->height();
  return QPoint(static_cast<int>(x), static_cast<int>(y));
}

vtkRenderer* GridTest::tile_renderer(int tile) const {
  // The index is not checked, so the tile must be one the grid has already created.
  return lightbox_->get_viewers()[tile]->get_renderer();
}

vtkImageActor* GridTest::image_actor(vtkRenderer* renderer) {
  vtkPropCollection* props = renderer->GetViewProps();
  // The collection keeps its own position, so it is rewound before each search.
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp()) {
    if (auto* actor = vtkImageActor::SafeDownCast(prop)) {
      return actor;
    }
  }
  return nullptr;
}

void GridTest::move_mouse(const QPoint& position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  QMouseEvent event(QEvent::MouseMove, position, widget_->mapToGlobal(position), Qt::NoButton, buttons, modifiers);
  // The event is handled before this call returns, so a test can check its effect at once and the
  // event can live on the stack.
  QCoreApplication::sendEvent(widget_.get(), &event);
}

}  // namespace test
}  // namespace zorvane
