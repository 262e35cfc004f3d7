#include "Optimize/OptimizationVisualizer.h"

#include <sys/stat.h>
#include <vtkActor.h>
#include <vtkAutoInit.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkExtractEdges.h>
#include <vtkGlyph3D.h>
#include <vtkPNGWriter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkWindowToImageFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Optimize/ParticleSystem.h"

// The render window, renderers, mappers and cameras are created through VTK's object
// factories, which the OpenGL module registers here.
VTK_MODULE_INIT(vtkRenderingOpenGL2);

namespace zorvane {

namespace {

// The orbit turns pi into radians as this value, not M_PI: frame 125 lands within a
// few millionths of a quarter turn.
constexpr double orbitPi = 3.14159;
constexpr int framesPerTurn = 500;

//! Creates the folder and any missing parent, each with mode 0775 (less the umask),
//! like the optimizer's other output folders. A failure is left to the PNG writer,
//! which reports the file it cannot write.
void createMissingFolders(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (folder.empty() || fs::is_directory(folder, error)) {
    return;
  }
  fs::path partial;
  for (const fs::path& part : fs::path(folder)) {
    partial /= part;
    if (!fs::exists(partial, error)) {
      ::mkdir(partial.c_str(), 0775);
    }
  }
}

}  // namespace

OptimizationVisualizer::OptimizationVisualizer()
    : glyphMapper_(vtkSmartPointer<vtkPolyDataMapper>::New()),
      glyphActor_(vtkSmartPointer<vtkActor>::New()),
      renderer_(vtkSmartPointer<vtkRenderer>::New()),
      renderWindow_(vtkSmartPointer<vtkRenderWindow>::New()),
      points_(vtkSmartPointer<vtkPoints>::New()),
      polydata_(vtkSmartPointer<vtkPolyData>::New()),
      sphere_(vtkSmartPointer<vtkSphereSource>::New()),
      lineMapper_(vtkSmartPointer<vtkPolyDataMapper>::New()),
      lineActor_(vtkSmartPointer<vtkActor>::New()),
      lines_(vtkSmartPointer<vtkCellArray>::New()) {}

// Member-wise: the copy draws into the same window with the same points.
OptimizationVisualizer::OptimizationVisualizer(const OptimizationVisualizer& other) = default;
OptimizationVisualizer& OptimizationVisualizer::operator=(const OptimizationVisualizer& other) = default;
OptimizationVisualizer::~OptimizationVisualizer() = default;

void OptimizationVisualizer::SetSaveScreenshots(bool save, std::string folder) {
  saveScreenshots_ = save;
  if (save) {
    screenshotDirectory_ = std::move(folder);
  }
}

void OptimizationVisualizer::SetWireFrame(bool wireframe) { wireFrame_ = wireframe; }

void OptimizationVisualizer::AddMesh(vtkPolyData* mesh) {
  if (wireFrame_) {
    auto edges = vtkSmartPointer<vtkExtractEdges>::New();
    edges->SetInputData(mesh);
    edges->Update();
    meshes_.emplace_back(edges->GetOutput());
  } else {
    meshes_.emplace_back(mesh);
  }
}

vtkPoints* OptimizationVisualizer::GetCombinedPoints() const { return points_; }
vtkCellArray* OptimizationVisualizer::GetLineCells() const { return lines_; }
vtkRenderWindow* OptimizationVisualizer::GetRenderWindow() const { return renderWindow_; }
vtkRenderer* OptimizationVisualizer::GetRenderer() const { return renderer_; }
vtkCamera* OptimizationVisualizer::GetCamera() const { return renderer_->GetActiveCamera(); }

void OptimizationVisualizer::initialize() {
  polydata_->SetPoints(points_);
  polydata_->SetLines(lines_);

  glyphActor_->SetMapper(glyphMapper_);
  glyphActor_->GetProperty()->SetColor(1, 0, 0);

  renderWindow_->SetFullScreen(true);
  renderWindow_->AddRenderer(renderer_);

  renderer_->SetBackground(0.5, 0.5, 0.5);
  renderer_->AddActor(glyphActor_);

  lineActor_->SetMapper(lineMapper_);
  lineActor_->GetProperty()->SetColor(0, 1, 0);
  lineActor_->GetProperty()->SetLineWidth(1.0);
  renderer_->AddActor(lineActor_);

  if (!meshes_.empty()) {
    const double count = static_cast<double>(meshes_.size());
    const double width = 1.0 / count;
    const double height = std::min(width, 0.1);
    for (size_t i = 0; i < meshes_.size(); ++i) {
      auto meshMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      meshMapper->SetInputData(meshes_[i]);
      auto meshActor = vtkSmartPointer<vtkActor>::New();
      meshActor->SetMapper(meshMapper);
      meshActor->GetProperty()->SetColor(0, 0, 0);
      meshActor->GetProperty()->EdgeVisibilityOff();
      meshActor->GetProperty()->SetOpacity(std::min(1.0, 0.5 / count));
      meshActor->GetProperty()->SetLineWidth(0.01f);
      renderer_->AddActor(meshActor);

      auto view = vtkSmartPointer<vtkRenderer>::New();
      view->AddActor(meshActor);
      view->SetBackground(0.5, 0.5, 0.5);
      view->SetViewport(static_cast<double>(i) * width, 0.0, static_cast<double>(i + 1) * width, height);

      auto viewGlyphMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      auto viewGlyphActor = vtkSmartPointer<vtkActor>::New();
      viewGlyphActor->SetMapper(viewGlyphMapper);
      viewGlyphActor->GetProperty()->SetColor(1, 0, 0);
      view->AddActor(viewGlyphActor);
      renderWindow_->AddRenderer(view);

      auto viewPoints = vtkSmartPointer<vtkPoints>::New();
      auto viewPolyData = vtkSmartPointer<vtkPolyData>::New();
      viewPolyData->SetPoints(viewPoints);

      viewRenderers_.push_back(view);
      viewGlyphMappers_.push_back(viewGlyphMapper);
      viewPoints_.push_back(viewPoints);
      viewPolyData_.push_back(viewPolyData);
    }
  }

  renderer_->ResetCamera();
  vtkCamera* camera = renderer_->GetActiveCamera();
  const double* focal = camera->GetFocalPoint();
  orbitCenter_ = {focal[0], focal[1], focal[2]};
  orbitRadius_ = camera->GetPosition()[2] - focal[2];

  for (const auto& view : viewRenderers_) {
    view->ResetCamera();
  }

  initialized_ = true;
}

void OptimizationVisualizer::IterationCallback(ParticleSystem* particleSystem) {
  if (!initialized_) {
    initialize();
  }

  const unsigned int domains = particleSystem->GetNumberOfDomains();
  const uint64_t particles = domains > 0 ? particleSystem->GetNumberOfParticles(0) : 0;
  // Reading a position at or past a domain's end would add particles to it, so a
  // domain holding fewer particles than domain 0 repeats its last one (the origin when
  // it has none) in the combined points, keeping the index p * D + j of every later
  // point, and its view shows only the particles it has.
  std::vector<uint64_t> counts(domains);
  for (unsigned int j = 0; j < domains; ++j) {
    counts[j] = particleSystem->GetNumberOfParticles(j);
  }
  const ParticleSystem::PointType origin(0.0);
  for (uint64_t p = 0; p < particles; ++p) {
    for (unsigned int j = 0; j < domains; ++j) {
      const vtkIdType k = static_cast<vtkIdType>(p * domains + j);
      const bool present = p < counts[j];
      const ParticleSystem::PointType& x =
          present ? particleSystem->GetPosition(p, j)
                  : (counts[j] > 0 ? particleSystem->GetPosition(counts[j] - 1, j) : origin);
      if (points_->GetNumberOfPoints() > k) {
        points_->SetPoint(k, x[0], x[1], x[2]);
      } else {
        points_->InsertNextPoint(x[0], x[1], x[2]);
        if (j > 0) {
          const vtkIdType link[2] = {k, k - 1};
          lines_->InsertNextCell(2, link);
        }
      }
      if (j < viewPoints_.size() && present) {
        vtkPoints* view = viewPoints_[j];
        const vtkIdType q = static_cast<vtkIdType>(p);
        if (view->GetNumberOfPoints() > q) {
          view->SetPoint(q, x[0], x[1], x[2]);
        } else {
          view->InsertNextPoint(x[0], x[1], x[2]);
        }
      }
    }
  }
  points_->Modified();
  for (const auto& view : viewPoints_) {
    view->Modified();
  }

  polydata_->SetPoints(points_);
  polydata_->SetLines(lines_);
  polydata_->Modified();

  auto lineCopy = vtkSmartPointer<vtkPolyData>::New();
  lineCopy->DeepCopy(polydata_);
  lineMapper_->SetInputData(lineCopy);

  auto glyphs = vtkSmartPointer<vtkGlyph3D>::New();
  glyphs->SetSourceConnection(sphere_->GetOutputPort());
  glyphs->SetInputData(polydata_);
  glyphs->SetScaleFactor(orbitRadius_ / 170.0);
  glyphs->Update();
  glyphMapper_->SetInputData(glyphs->GetOutput());

  for (size_t i = 0; i < viewRenderers_.size(); ++i) {
    auto viewGlyphs = vtkSmartPointer<vtkGlyph3D>::New();
    viewGlyphs->SetSourceConnection(sphere_->GetOutputPort());
    viewGlyphs->SetInputData(viewPolyData_[i]);
    viewGlyphs->SetScaleFactor(1.0);
    viewGlyphs->Update();
    viewGlyphMappers_[i]->SetInputData(viewGlyphs->GetOutput());
  }

  const double degrees = (iterationCount_ % framesPerTurn) * 360.0 / framesPerTurn;
  const double angle = degrees * 2.0 * orbitPi / 360.0;
  const double position[3] = {orbitCenter_[0] + orbitRadius_ * std::cos(angle), orbitCenter_[1],
                              orbitCenter_[2] + orbitRadius_ * std::sin(angle)};
  vtkCamera* camera = renderer_->GetActiveCamera();
  camera->SetPosition(position);
  camera->SetClippingRange(1.0, 2.0 * orbitRadius_);
  camera->Modified();
  for (const auto& view : viewRenderers_) {
    vtkCamera* viewCamera = view->GetActiveCamera();
    viewCamera->SetPosition(position);
    viewCamera->SetClippingRange(1.0, 2.0 * orbitRadius_);
    viewCamera->Modified();
  }

  renderWindow_->Render();

  if (saveScreenshots_) {
    auto capture = vtkSmartPointer<vtkWindowToImageFilter>::New();
    capture->SetInput(renderWindow_);
    capture->ReadFrontBufferOff();
    capture->Update();
    createMissingFolders(screenshotDirectory_);
    // "%s/screenshot_%08d.png": the folder, then the counter in eight digits.
    const int size = std::snprintf(nullptr, 0, "%s/screenshot_%08d.png", screenshotDirectory_.c_str(), iterationCount_);
    std::string name(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(name.data(), name.size(), "%s/screenshot_%08d.png", screenshotDirectory_.c_str(), iterationCount_);
    name.resize(static_cast<size_t>(size));
    auto writer = vtkSmartPointer<vtkPNGWriter>::New();
    writer->SetFileName(name.c_str());
    writer->SetInputConnection(capture->GetOutputPort());
    writer->Write();
  }

  ++iterationCount_;
}

}  // namespace zorvane
