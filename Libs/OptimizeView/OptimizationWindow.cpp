/*
 * Shows an optimization's particles as red spheres over translucent meshes in a full-screen
 * window, with one small view per mesh along the bottom edge and a camera that circles the scene.
 * Assemble wires up the VTK objects held in Scene and measures the orbit, so it has to run before
 * DrawFrame, which copies the particle positions into the point lists, rebuilds the spheres, moves
 * the cameras and renders. The point and line lists live from frame to frame and only grow, so a
 * frame overwrites known points and appends new ones. SaveScreenshot writes the window's picture
 * to a PNG file.
 */
#include "OptimizeView/OptimizationWindow.h"

#include <vtkActor.h>
#include <vtkAutoInit.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkGlyph3D.h>
#include <vtkPNGWriter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkWindowToImageFilter.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "Optimize/ParticleSystem.h"

// The render window, renderers, mappers and cameras are created through VTK's object
// factories, which the OpenGL module registers here.
VTK_MODULE_INIT(vtkRenderingOpenGL2);

namespace zorvane {

namespace {

// The orbit turns pi into radians as this value, not M_PI: frame 125 lands within a
// few millionths of a quarter turn.
constexpr double orbitPi = 3.14159;
// One step turns the camera by 360 / 500 = 0.72 degrees.
constexpr int framesPerTurn = 500;

}  // namespace

struct OptimizationWindow::Scene {
  bool initialized_ = false;
  // The main camera's focal point after the reset; the focal point never moves later.
  std::array<double, 3> orbitCenter_{{0.0, 0.0, 0.0}};
  // Set by Assemble and read by every frame: it is the orbit's radius, half the far clipping
  // distance and the measure for the sphere size in the main view.
  double orbitRadius_ = 0.0;

  vtkSmartPointer<vtkPolyDataMapper> glyphMapper_ = vtkSmartPointer<vtkPolyDataMapper>::New();
  vtkSmartPointer<vtkActor> glyphActor_ = vtkSmartPointer<vtkActor>::New();
  vtkSmartPointer<vtkRenderer> renderer_ = vtkSmartPointer<vtkRenderer>::New();
  vtkSmartPointer<vtkRenderWindow> renderWindow_ = vtkSmartPointer<vtkRenderWindow>::New();
  // Holds particle p of domain j at index p * D + j for D domains; lines_ refers to points by that
  // index, so D must stay the same from frame to frame.
  vtkSmartPointer<vtkPoints> points_ = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkPolyData> polydata_ = vtkSmartPointer<vtkPolyData>::New();
  vtkSmartPointer<vtkSphereSource> sphere_ = vtkSmartPointer<vtkSphereSource>::New();
  vtkSmartPointer<vtkPolyDataMapper> lineMapper_ = vtkSmartPointer<vtkPolyDataMapper>::New();
  vtkSmartPointer<vtkActor> lineActor_ = vtkSmartPointer<vtkActor>::New();
  vtkSmartPointer<vtkCellArray> lines_ = vtkSmartPointer<vtkCellArray>::New();

  // The four view lists run in parallel: entry i of each belongs to mesh i and shows the particles
  // of domain i.
  std::vector<vtkSmartPointer<vtkRenderer>> viewRenderers_;
  std::vector<vtkSmartPointer<vtkPolyDataMapper>> viewGlyphMappers_;
  std::vector<vtkSmartPointer<vtkPoints>> viewPoints_;
  std::vector<vtkSmartPointer<vtkPolyData>> viewPolyData_;
};

OptimizationWindow::OptimizationWindow() : scene_(std::make_unique<Scene>()) {}

// Defined here because destroying scene_ needs the complete Scene type.
OptimizationWindow::~OptimizationWindow() = default;

bool OptimizationWindow::Assembled() const { return scene_->initialized_; }

// The raw pointers handed out here stay owned by the scene, so they must not outlive the window
// unless the caller takes its own reference.
vtkPoints* OptimizationWindow::GetCombinedPoints() const { return scene_->points_; }
vtkCellArray* OptimizationWindow::GetLineCells() const { return scene_->lines_; }
vtkRenderWindow* OptimizationWindow::GetRenderWindow() const { return scene_->renderWindow_; }
vtkRenderer* OptimizationWindow::GetRenderer() const { return scene_->renderer_; }
vtkCamera* OptimizationWindow::GetCamera() const { return scene_->renderer_->GetActiveCamera(); }
const std::vector<vtkSmartPointer<vtkRenderer>>& OptimizationWindow::GetViewRenderers() const {
  return scene_->viewRenderers_;
}

// Meant to run once per window, since each call appends another set of mesh actors and views.
void OptimizationWindow::Assemble(const std::vector<vtkSmartPointer<vtkPolyData>>& meshes) {
  Scene& s = *scene_;
  s.polydata_->SetPoints(s.points_);
  s.polydata_->SetLines(s.lines_);

  s.glyphActor_->SetMapper(s.glyphMapper_);
  s.glyphActor_->GetProperty()->SetColor(1, 0, 0);

  s.renderWindow_->SetFullScreen(true);
  s.renderWindow_->AddRenderer(s.renderer_);

  s.renderer_->SetBackground(0.5, 0.5, 0.5);
  s.renderer_->AddActor(s.glyphActor_);

  s.lineActor_->SetMapper(s.lineMapper_);
  s.lineActor_->GetProperty()->SetColor(0, 1, 0);
  s.lineActor_->GetProperty()->SetLineWidth(1.0);
  s.renderer_->AddActor(s.lineActor_);

  if (!meshes.empty()) {
    const double count = static_cast<double>(meshes.size());
    const double width = 1.0 / count;
    // Sizes are fractions of the window. The views share its full width and are at most a tenth of
    // its height: 4 meshes give 0.25 by 0.1 each, 20 meshes give 0.05 by 0.05.
    const double height = std::min(width, 0.1);
    for (size_t i = 0; i < meshes.size(); ++i) {
      auto meshMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      meshMapper->SetInputData(meshes[i]);
      auto meshActor = vtkSmartPointer<vtkActor>::New();
      meshActor->SetMapper(meshMapper);
      meshActor->GetProperty()->SetColor(0, 0, 0);
      meshActor->GetProperty()->EdgeVisibilityOff();
      // The meshes overlap in the main view, so each gets fainter as their number grows: 0.5 for
      // one mesh, 0.125 for four.
      meshActor->GetProperty()->SetOpacity(std::min(1.0, 0.5 / count));
      meshActor->GetProperty()->SetLineWidth(0.01f);
      s.renderer_->AddActor(meshActor);

      auto view = vtkSmartPointer<vtkRenderer>::New();
      // The main renderer and the small view share this actor, so a change to its properties shows
      // in both.
      view->AddActor(meshActor);
      view->SetBackground(0.5, 0.5, 0.5);
      view->SetViewport(static_cast<double>(i) * width, 0.0, static_cast<double>(i + 1) * width, height);

      auto viewGlyphMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      auto viewGlyphActor = vtkSmartPointer<vtkActor>::New();
      viewGlyphActor->SetMapper(viewGlyphMapper);
      viewGlyphActor->GetProperty()->SetColor(1, 0, 0);
      view->AddActor(viewGlyphActor);
      s.renderWindow_->AddRenderer(view);

      auto viewPoints = vtkSmartPointer<vtkPoints>::New();
      auto viewPolyData = vtkSmartPointer<vtkPolyData>::New();
      viewPolyData->SetPoints(viewPoints);

      s.viewRenderers_.push_back(view);
      s.viewGlyphMappers_.push_back(viewGlyphMapper);
      s.viewPoints_.push_back(viewPoints);
      s.viewPolyData_.push_back(viewPolyData);
    }
  }

  // Has to follow the adding of the mesh actors, whose bounds it fits. The particle mappers have
  // no input yet, so the meshes alone decide the framing.
  s.renderer_->ResetCamera();
  vtkCamera* camera = s.renderer_->GetActiveCamera();
  const double* focal = camera->GetFocalPoint();
  s.orbitCenter_ = {focal[0], focal[1], focal[2]};
  // The camera still looks along the z axis here, so the difference in z is its whole distance
  // from the focal point.
  s.orbitRadius_ = camera->GetPosition()[2] - focal[2];

  for (const auto& view : s.viewRenderers_) {
    view->ResetCamera();
  }

  s.initialized_ = true;
}

void OptimizationWindow::DrawFrame(ParticleSystem& particleSystem, int frame) {
  Scene& s = *scene_;
  const unsigned int domains = particleSystem.GetNumberOfDomains();
  // Domain 0 sets how many particles are drawn; those that another domain holds beyond that number
  // are left out.
  const uint64_t particles = domains > 0 ? particleSystem.GetNumberOfParticles(0) : 0;
  // Reading a position at or past a domain's end would add particles to it, so a
  // domain holding fewer particles than domain 0 repeats its last one (the origin when
  // it has none) in the combined points, keeping the index p * D + j of every later
  // point, and its view shows only the particles it has.
  std::vector<uint64_t> counts(domains);
  for (unsigned int j = 0; j < domains; ++j) {
    counts[j] = particleSystem.GetNumberOfParticles(j);
  }
  const ParticleSystem::PointType origin(0.0);
  for (uint64_t p = 0; p < particles; ++p) {
    for (unsigned int j = 0; j < domains; ++j) {
      const vtkIdType k = static_cast<vtkIdType>(p * domains + j);
      const bool present = p < counts[j];
      const ParticleSystem::PointType& x =
          present ? particleSystem.GetPosition(p, j)
                  : (counts[j] > 0 ? particleSystem.GetPosition(counts[j] - 1, j) : origin);
      if (s.points_->GetNumberOfPoints() > k) {
        s.points_->SetPoint(k, x[0], x[1], x[2]);
      } else {
        s.points_->InsertNextPoint(x[0], x[1], x[2]);
        if (j > 0) {
          const vtkIdType link[2] = {k, k - 1};
          s.lines_->InsertNextCell(2, link);
        }
      }
      // Domains without a mesh have no view and appear only in the main one.
      if (j < s.viewPoints_.size() && present) {
        vtkPoints* view = s.viewPoints_[j];
        const vtkIdType q = static_cast<vtkIdType>(p);
        if (view->GetNumberOfPoints() > q) {
          view->SetPoint(q, x[0], x[1], x[2]);
        } else {
          view->InsertNextPoint(x[0], x[1], x[2]);
        }
      }
    }
  }
  // SetPoint doesn't mark the points as changed, so without this call VTK could go on using the
  // old bounds and positions.
  s.points_->Modified();
  for (const auto& view : s.viewPoints_) {
    view->Modified();
  }

  s.polydata_->SetPoints(s.points_);
  s.polydata_->SetLines(s.lines_);
  s.polydata_->Modified();

  auto lineCopy = vtkSmartPointer<vtkPolyData>::New();
  lineCopy->DeepCopy(s.polydata_);
  s.lineMapper_->SetInputData(lineCopy);

  auto glyphs = vtkSmartPointer<vtkGlyph3D>::New();
  glyphs->SetSourceConnection(s.sphere_->GetOutputPort());
  glyphs->SetInputData(s.polydata_);
  // Keeps the spheres the same apparent size whatever the size of the shapes: a radius of 340
  // gives a factor of 2. The small views use a fixed factor of 1 instead.
  glyphs->SetScaleFactor(s.orbitRadius_ / 170.0);
  glyphs->Update();
  s.glyphMapper_->SetInputData(glyphs->GetOutput());

  for (size_t i = 0; i < s.viewRenderers_.size(); ++i) {
    auto viewGlyphs = vtkSmartPointer<vtkGlyph3D>::New();
    viewGlyphs->SetSourceConnection(s.sphere_->GetOutputPort());
    viewGlyphs->SetInputData(s.viewPolyData_[i]);
    viewGlyphs->SetScaleFactor(1.0);
    viewGlyphs->Update();
    s.viewGlyphMappers_[i]->SetInputData(viewGlyphs->GetOutput());
  }

  // The remainder restarts the orbit every 500 frames. Frame 0 lies on the +x side of the centre,
  // and frame 125, at 90 degrees, on the +z side.
  const double degrees = (frame % framesPerTurn) * 360.0 / framesPerTurn;
  const double angle = degrees * 2.0 * orbitPi / 360.0;
  const double position[3] = {s.orbitCenter_[0] + s.orbitRadius_ * std::cos(angle), s.orbitCenter_[1],
                              s.orbitCenter_[2] + s.orbitRadius_ * std::sin(angle)};
  vtkCamera* camera = s.renderer_->GetActiveCamera();
  camera->SetPosition(position);
  camera->SetClippingRange(1.0, 2.0 * s.orbitRadius_);
  camera->Modified();
  // The small views take over the main camera's position but keep the focal point their own reset
  // gave them, so each goes on looking at its own mesh.
  for (const auto& view : s.viewRenderers_) {
    vtkCamera* viewCamera = view->GetActiveCamera();
    viewCamera->SetPosition(position);
    viewCamera->SetClippingRange(1.0, 2.0 * s.orbitRadius_);
    viewCamera->Modified();
  }

  s.renderWindow_->Render();
}

void OptimizationWindow::SaveScreenshot(const std::string& file) {
  auto capture = vtkSmartPointer<vtkWindowToImageFilter>::New();
  capture->SetInput(scene_->renderWindow_);
  // Reads the back buffer, which keeps other windows lying over this one out of the picture.
  capture->ReadFrontBufferOff();
  capture->Update();
  auto writer = vtkSmartPointer<vtkPNGWriter>::New();
  writer->SetFileName(file.c_str());
  writer->SetInputConnection(capture->GetOutputPort());
  writer->Write();
}

}  // namespace zorvane
