#include "Optimize/OptimizationVisualizer.h"

#include <sys/stat.h>
#include <vtkExtractEdges.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Optimize/OptimizationScene.h"
#include "Optimize/OptimizationViewLibrary.h"

namespace zorvane {

namespace {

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

//! "%s/screenshot_%08d.png": the folder, then the frame number in eight digits.
std::string screenshotName(const std::string& folder, int frame) {
  const int size = std::snprintf(nullptr, 0, "%s/screenshot_%08d.png", folder.c_str(), frame);
  std::string name(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(name.data(), name.size(), "%s/screenshot_%08d.png", folder.c_str(), frame);
  name.resize(static_cast<size_t>(size));
  return name;
}

}  // namespace

struct OptimizationVisualizer::State {
  std::string screenshotDirectory_;
  bool saveScreenshots_ = false;
  bool wireFrame_ = false;
  int iterationCount_ = 0;
  std::vector<vtkSmartPointer<vtkPolyData>> meshes_;
  // The window, made when it is first needed. The holder is shared with every copy, so
  // that a copy made before the window was draws into the same window.
  struct SceneHolder {
    std::unique_ptr<OptimizationScene> scene;
  };
  std::shared_ptr<SceneHolder> scene_ = std::make_shared<SceneHolder>();
};

OptimizationVisualizer::OptimizationVisualizer() : state_(std::make_unique<State>()) {}

OptimizationVisualizer::OptimizationVisualizer(const OptimizationVisualizer& other)
    : state_(std::make_unique<State>(*other.state_)) {}

OptimizationVisualizer& OptimizationVisualizer::operator=(const OptimizationVisualizer& other) {
  *state_ = *other.state_;
  return *this;
}

OptimizationVisualizer::~OptimizationVisualizer() = default;

void OptimizationVisualizer::SetSaveScreenshots(bool save, std::string folder) {
  state_->saveScreenshots_ = save;
  if (save) {
    // An empty folder would put the screenshots into the file system's root ("/").
    state_->screenshotDirectory_ = folder.empty() ? std::string(".") : std::move(folder);
  }
}

std::string OptimizationVisualizer::WindowUnavailableReason() {
  const OptimizationViewEntry* entry = OptimizationViewLibrary::Entry();
  if (!entry) {
    return OptimizationViewLibrary::LoadError();
  }
  // Opening the window without a display ends the process inside VTK, so the display
  // is asked first.
  return entry->display_available() ? std::string() : std::string("No display is available");
}

bool OptimizationVisualizer::DisplayAvailable() { return WindowUnavailableReason().empty(); }

void OptimizationVisualizer::SetWireFrame(bool wireframe) { state_->wireFrame_ = wireframe; }

void OptimizationVisualizer::AddMesh(vtkPolyData* mesh) {
  if (state_->wireFrame_) {
    auto edges = vtkSmartPointer<vtkExtractEdges>::New();
    edges->SetInputData(mesh);
    edges->Update();
    state_->meshes_.emplace_back(edges->GetOutput());
  } else {
    state_->meshes_.emplace_back(mesh);
  }
}

OptimizationScene& OptimizationVisualizer::scene() const {
  auto& holder = *state_->scene_;
  if (!holder.scene) {
    const OptimizationViewEntry* entry = OptimizationViewLibrary::Entry();
    if (!entry) {
      throw std::runtime_error(OptimizationViewLibrary::LoadError());
    }
    holder.scene = entry->create_scene();
  }
  return *holder.scene;
}

vtkPoints* OptimizationVisualizer::GetCombinedPoints() const { return scene().GetCombinedPoints(); }
vtkCellArray* OptimizationVisualizer::GetLineCells() const { return scene().GetLineCells(); }
vtkRenderWindow* OptimizationVisualizer::GetRenderWindow() const { return scene().GetRenderWindow(); }
vtkRenderer* OptimizationVisualizer::GetRenderer() const { return scene().GetRenderer(); }
vtkCamera* OptimizationVisualizer::GetCamera() const { return scene().GetCamera(); }
const std::vector<vtkSmartPointer<vtkRenderer>>& OptimizationVisualizer::GetViewRenderers() const {
  return scene().GetViewRenderers();
}

void OptimizationVisualizer::initialize() {
  OptimizationScene& s = scene();
  if (!s.Assembled()) {
    s.Assemble(state_->meshes_);
  }
}

void OptimizationVisualizer::IterationCallback(ParticleSystem* particleSystem) {
  initialize();
  OptimizationScene& s = scene();
  s.DrawFrame(*particleSystem, state_->iterationCount_);
  if (state_->saveScreenshots_) {
    createMissingFolders(state_->screenshotDirectory_);
    s.SaveScreenshot(screenshotName(state_->screenshotDirectory_, state_->iterationCount_));
  }
  ++state_->iterationCount_;
}

}  // namespace zorvane
