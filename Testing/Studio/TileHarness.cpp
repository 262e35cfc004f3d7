/*
 * Builds the fixture that puts one viewer tile into a real, shown VTK widget and feeds it shapes
 * and mouse input. SetUp joins the widget, render window and renderer to a session, visualizer and
 * viewer, and the other methods rely on it having run. Shapes are written as mesh files into the
 * temporary folder and loaded from there. Mouse positions are given in display coordinates,
 * usually taken from display_of, and converted to widget points just before an event is sent.
 */
#include "Studio/TileHarness.h"

#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderer.h>

#include <QMouseEvent>
#include <QtTest/QtTest>

#include <utility>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/WindowHarness.h"
#include "Support/ShapeMakers.h"
#include "Support/XServer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace test {

void TileTest::SetUp() {
  REQUIRE_X_SERVER();
  widget_ = std::make_unique<QVTKOpenGLNativeWidget>();
  window_ = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
  widget_->setRenderWindow(window_);
  widget_->resize(500, 500);
  renderer_ = vtkSmartPointer<vtkRenderer>::New();
  window_->AddRenderer(renderer_);
  widget_->show();
  // A failure here ends SetUp, and GoogleTest then skips the test body, so no test goes on with a
  // window that was never shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));

  session_ = QSharedPointer<Session>::create(prefs_);
  session_->set_display_mode(DisplayMode::Groomed);
  visualizer_ = std::make_unique<Visualizer>(prefs_);
  visualizer_->set_session(session_);
  viewer_ = std::make_unique<Viewer>();
  viewer_->set_visualizer(visualizer_.get());
  viewer_->set_renderer(renderer_);
  viewer_->set_session(session_);
}

std::shared_ptr<Shape> TileTest::make_shape(int domains, double radius, std::vector<std::vector<double>> transforms) {
  TileShapeSpec spec;
  spec.domains = domains;
  spec.radius = radius;
  spec.transforms = std::move(transforms);
  return make_shape(spec);
}

std::shared_ptr<Shape> TileTest::make_shape(const TileShapeSpec& spec) {
  std::vector<std::string> names, groomed;
  Particles particles;
  for (int d = 0; d < spec.domains; d++) {
    auto mesh = makeUVSphere(spec.radius, 32);
    vtkPoints* points = mesh->GetPoints();
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
      double p[3];
      points->GetPoint(i, p);
      // Spheres of the default radius 10 span -10 to 10 and 20 to 40 in x, so neighbouring domains
      // stay apart by 10.
      points->SetPoint(i, p[0] + 30.0 * d, p[1], p[2]);
    }
    if (spec.particles) {
      // Rounds up to match the loop below: 41 points give (41 + 19) / 20 = 3 particles, at
      // vertices 0, 20 and 40, with three coordinates each.
      Eigen::VectorXd local(3 * ((points->GetNumberOfPoints() + 19) / 20));
      for (vtkIdType i = 0, k = 0; i < points->GetNumberOfPoints(); i += 20, k++) {
        points->GetPoint(i, local.data() + 3 * k);
      }
      particles.set_local_particles(d, local);
    }
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(mesh);
    // The running number keeps the files of different shapes apart: domain 1 of the second shape
    // made is tile1_d1.vtk.
    const std::string file = dir_.file("tile" + std::to_string(shapes_made_) + "_d" + std::to_string(d) + ".vtk");
    writer->SetFileName(file.c_str());
    writer->Write();
    groomed.push_back(file);
    names.push_back("domain" + std::to_string(d));
  }
  shapes_made_++;
  // The names belong to the session's project, so the latest shape made sets them for the earlier
  // ones too.
  session_->get_project()->set_domain_names(names);
  auto subject = std::make_shared<Subject>();
  subject->set_number_of_domains(spec.domains);
  subject->set_original_filenames(groomed);
  subject->set_groomed_filenames(groomed);
  subject->set_groomed_transforms(spec.transforms);
  subject->set_fixed(spec.fixed);
  auto shape = std::make_shared<Shape>();
  shape->set_mesh_manager(session_->get_mesh_manager());
  shape->set_subject(subject);
  if (spec.particles) {
    shape->set_particles(particles);
  }
  if (spec.wait) {
    EXPECT_TRUE(shape->get_groomed_meshes(true).valid());
  }
  return shape;
}

std::vector<std::shared_ptr<Shape>> TileTest::load_shapes(int count) {
  std::vector<std::string> files;
  for (int i = 0; i < count; i++) {
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(makeUVSphere(10, 32));
    files.push_back(dir_.file("loaded" + std::to_string(shapes_made_++) + ".vtk"));
    writer->SetFileName(files.back().c_str());
    writer->Write();
  }
  session_->load_groomed_files(files, 1);
  auto shapes = session_->get_shapes();
  for (auto& shape : shapes) {
    // Passing true waits for the meshes, so the shapes are ready to be drawn on return.
    EXPECT_TRUE(shape->get_groomed_meshes(true).valid());
  }
  return shapes;
}

void TileTest::show(std::shared_ptr<Shape> shape) {
  viewer_->set_show_glyphs(false);
  viewer_->display_shape(shape);
  renderer_->ResetCamera();
  window_->Render();
}

std::array<double, 3> TileTest::display_of(const std::array<double, 3>& world) {
  // Rendering brings the camera and window size up to date before the point is projected through
  // them.
  window_->Render();
  return world_to_display(renderer_, world);
}

QPoint TileTest::widget_point(double display_x, double display_y) {
  return display_to_widget(widget_.get(), display_x, display_y);
}

void TileTest::press(double x, double y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QTest::mousePress(widget_.get(), button, modifiers, widget_point(x, y));
}

void TileTest::move(double x, double y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  const QPoint position = widget_point(x, y);
  // Built by hand because QTest::mouseMove cannot say which buttons are held, and a drag needs
  // that. The button that caused the event is NoButton, as Qt has it for moves. sendEvent delivers
  // at once, so the effect can be checked on return.
  QMouseEvent event(QEvent::MouseMove, position, widget_->mapToGlobal(position), Qt::NoButton, buttons, modifiers);
  QCoreApplication::sendEvent(widget_.get(), &event);
}

void TileTest::release(double x, double y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QTest::mouseRelease(widget_.get(), button, modifiers, widget_point(x, y));
}

}  // namespace test
}  // namespace zorvane
