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
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkWindowToImageFilter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Optimize/ParticleSystem.h"

// Last: the X headers define macros (Success, None, Status, ...) that clash with others.
#include <X11/Xlib.h>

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

struct OptimizationVisualizer::Scene {
  std::string screenshotDirectory_;
  bool saveScreenshots_ = false;
  bool wireFrame_ = false;
  bool initialized_ = false;
  // The main camera's focal point after the reset; the focal point never moves later.
  std::array<double, 3> orbitCenter_{{0.0, 0.0, 0.0}};
  int iterationCount_ = 0;
  double orbitRadius_ = 0.0;
  std::vector<vtkSmartPointer<vtkPolyData>> meshes_;

  vtkSmartPointer<vtkPolyDataMapper> glyphMapper_ = vtkSmartPointer<vtkPolyDataMapper>::New();
  vtkSmartPointer<vtkActor> glyphActor_ = vtkSmartPointer<vtkActor>::New();
  vtkSmartPointer<vtkRenderer> renderer_ = vtkSmartPointer<vtkRenderer>::New();
  vtkSmartPointer<vtkRenderWindow> renderWindow_ = vtkSmartPointer<vtkRenderWindow>::New();
  vtkSmartPointer<vtkPoints> points_ = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkPolyData> polydata_ = vtkSmartPointer<vtkPolyData>::New();
  vtkSmartPointer<vtkSphereSource> sphere_ = vtkSmartPointer<vtkSphereSource>::New();
  vtkSmartPointer<vtkPolyDataMapper> lineMapper_ = vtkSmartPointer<vtkPolyDataMapper>::New();
  vtkSmartPointer<vtkActor> lineActor_ = vtkSmartPointer<vtkActor>::New();
  vtkSmartPointer<vtkCellArray> lines_ = vtkSmartPointer<vtkCellArray>::New();

  std::vector<vtkSmartPointer<vtkRenderer>> viewRenderers_;
  std::vector<vtkSmartPointer<vtkPolyDataMapper>> viewGlyphMappers_;
  std::vector<vtkSmartPointer<vtkPoints>> viewPoints_;
  std::vector<vtkSmartPointer<vtkPolyData>> viewPolyData_;
};

OptimizationVisualizer::OptimizationVisualizer() : scene_(std::make_unique<Scene>()) {}

// The copy draws into the same window with the same points.
OptimizationVisualizer::OptimizationVisualizer(const OptimizationVisualizer& other)
    : scene_(std::make_unique<Scene>(*other.scene_)) {}

OptimizationVisualizer& OptimizationVisualizer::operator=(const OptimizationVisualizer& other) {
  *scene_ = *other.scene_;
  return *this;
}

OptimizationVisualizer::~OptimizationVisualizer() = default;

void OptimizationVisualizer::SetSaveScreenshots(bool save, std::string folder) {
  scene_->saveScreenshots_ = save;
  if (save) {
    // An empty folder would put the screenshots into the file system's root ("/").
    scene_->screenshotDirectory_ = folder.empty() ? std::string(".") : std::move(folder);
  }
}

bool OptimizationVisualizer::DisplayAvailable() {
  // Opening the window without a display ends the process inside VTK, so the display
  // is asked first. The connection stays open: an X server that resets when its last
  // client leaves would otherwise be resetting just as the window opens.
  static std::mutex mutex;
  static Display* connection = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (!connection) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
      connection = XOpenDisplay(nullptr);
    }
  }
  return connection != nullptr;
}

void OptimizationVisualizer::SetWireFrame(bool wireframe) { scene_->wireFrame_ = wireframe; }

void OptimizationVisualizer::AddMesh(vtkPolyData* mesh) {
  if (scene_->wireFrame_) {
    auto edges = vtkSmartPointer<vtkExtractEdges>::New();
    edges->SetInputData(mesh);
    edges->Update();
    scene_->meshes_.emplace_back(edges->GetOutput());
  } else {
    scene_->meshes_.emplace_back(mesh);
  }
}

vtkPoints* OptimizationVisualizer::GetCombinedPoints() const { return scene_->points_; }
vtkCellArray* OptimizationVisualizer::GetLineCells() const { return scene_->lines_; }
vtkRenderWindow* OptimizationVisualizer::GetRenderWindow() const { return scene_->renderWindow_; }
vtkRenderer* OptimizationVisualizer::GetRenderer() const { return scene_->renderer_; }
vtkCamera* OptimizationVisualizer::GetCamera() const { return scene_->renderer_->GetActiveCamera(); }
const std::vector<vtkSmartPointer<vtkRenderer>>& OptimizationVisualizer::GetViewRenderers() const {
  return scene_->viewRenderers_;
}

void OptimizationVisualizer::initialize() {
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

  if (!s.meshes_.empty()) {
    const double count = static_cast<double>(s.meshes_.size());
    const double width = 1.0 / count;
    const double height = std::min(width, 0.1);
    for (size_t i = 0; i < s.meshes_.size(); ++i) {
      auto meshMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      meshMapper->SetInputData(s.meshes_[i]);
      auto meshActor = vtkSmartPointer<vtkActor>::New();
      meshActor->SetMapper(meshMapper);
      meshActor->GetProperty()->SetColor(0, 0, 0);
      meshActor->GetProperty()->EdgeVisibilityOff();
      meshActor->GetProperty()->SetOpacity(std::min(1.0, 0.5 / count));
      meshActor->GetProperty()->SetLineWidth(0.01f);
      s.renderer_->AddActor(meshActor);

      auto view = vtkSmartPointer<vtkRenderer>::New();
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

  s.renderer_->ResetCamera();
  vtkCamera* camera = s.renderer_->GetActiveCamera();
  const double* focal = camera->GetFocalPoint();
  s.orbitCenter_ = {focal[0], focal[1], focal[2]};
  s.orbitRadius_ = camera->GetPosition()[2] - focal[2];

  for (const auto& view : s.viewRenderers_) {
    view->ResetCamera();
  }

  s.initialized_ = true;
}

void OptimizationVisualizer::IterationCallback(ParticleSystem* particleSystem) {
  Scene& s = *scene_;
  if (!s.initialized_) {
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
      if (s.points_->GetNumberOfPoints() > k) {
        s.points_->SetPoint(k, x[0], x[1], x[2]);
      } else {
        s.points_->InsertNextPoint(x[0], x[1], x[2]);
        if (j > 0) {
          const vtkIdType link[2] = {k, k - 1};
          s.lines_->InsertNextCell(2, link);
        }
      }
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

  const double degrees = (s.iterationCount_ % framesPerTurn) * 360.0 / framesPerTurn;
  const double angle = degrees * 2.0 * orbitPi / 360.0;
  const double position[3] = {s.orbitCenter_[0] + s.orbitRadius_ * std::cos(angle), s.orbitCenter_[1],
                              s.orbitCenter_[2] + s.orbitRadius_ * std::sin(angle)};
  vtkCamera* camera = s.renderer_->GetActiveCamera();
  camera->SetPosition(position);
  camera->SetClippingRange(1.0, 2.0 * s.orbitRadius_);
  camera->Modified();
  for (const auto& view : s.viewRenderers_) {
    vtkCamera* viewCamera = view->GetActiveCamera();
    viewCamera->SetPosition(position);
    viewCamera->SetClippingRange(1.0, 2.0 * s.orbitRadius_);
    viewCamera->Modified();
  }

  s.renderWindow_->Render();

  if (s.saveScreenshots_) {
    auto capture = vtkSmartPointer<vtkWindowToImageFilter>::New();
    capture->SetInput(s.renderWindow_);
    capture->ReadFrontBufferOff();
    capture->Update();
    createMissingFolders(s.screenshotDirectory_);
    // "%s/screenshot_%08d.png": the folder, then the counter in eight digits.
    const int size =
        std::snprintf(nullptr, 0, "%s/screenshot_%08d.png", s.screenshotDirectory_.c_str(), s.iterationCount_);
    std::string name(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(name.data(), name.size(), "%s/screenshot_%08d.png", s.screenshotDirectory_.c_str(),
                  s.iterationCount_);
    name.resize(static_cast<size_t>(size));
    auto writer = vtkSmartPointer<vtkPNGWriter>::New();
    writer->SetFileName(name.c_str());
    writer->SetInputConnection(capture->GetOutputPort());
    writer->Write();
  }

  ++s.iterationCount_;
}

}  // namespace zorvane
