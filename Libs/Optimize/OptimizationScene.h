#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class vtkCamera;
class vtkCellArray;
class vtkPoints;
class vtkPolyData;
class vtkRenderWindow;
class vtkRenderer;
template <class T>
class vtkSmartPointer;

namespace zorvane {

class ParticleSystem;

//! The window of the optimizer's live visualizer (OptimizationVisualizer.h): the main view
//! with the particle glyphs and the link lines, one small view per mesh along the bottom
//! edge, and the camera that circles the scene. Its one implementation lives in the library
//! zorvane_optimize_view, which links VTK's rendering and X11; the optimizer loads that
//! library only when a visualizer draws (OptimizationViewLibrary.h), so that the optimizer
//! and the programs built on it run where there is neither a display nor OpenGL.
//!
//! Not thread-safe: all calls, and all rendering, happen on one thread.
class OptimizationScene {
 public:
  virtual ~OptimizationScene() = default;

  //! Whether Assemble has run.
  virtual bool Assembled() const = 0;
  //! Assembles the window: the main view, and for mesh i a view of its own with the
  //! particles of domain i. Runs once; the camera framing is fixed here.
  virtual void Assemble(const std::vector<vtkSmartPointer<vtkPolyData>>& meshes) = 0;
  //! Draws the particle system's current particles as frame `frame` (which sets the
  //! camera's place on its orbit) and renders the window.
  virtual void DrawFrame(ParticleSystem& particles, int frame) = 0;
  //! Writes what the window shows (its back buffer) to `file` as a PNG image.
  virtual void SaveScreenshot(const std::string& file) = 0;

  // Read-only views of the scene.
  virtual vtkPoints* GetCombinedPoints() const = 0;
  virtual vtkCellArray* GetLineCells() const = 0;
  virtual vtkRenderWindow* GetRenderWindow() const = 0;
  virtual vtkRenderer* GetRenderer() const = 0;
  virtual vtkCamera* GetCamera() const = 0;
  virtual const std::vector<vtkSmartPointer<vtkRenderer>>& GetViewRenderers() const = 0;
};

//! The layout of OptimizationViewEntry that this build's optimizer and view library share
//! ("ZV" and the layout's number): a library whose entry gives another version or size comes
//! from another build (an earlier install left beside a newer optimizer) and is refused.
inline constexpr uint32_t kOptimizationViewVersion = 0x5A560002;

//! What the view library gives the optimizer once it is loaded: the function
//! `zorvane_optimization_view` of zorvane_optimize_view returns it.
struct OptimizationViewEntry {
  //! sizeof(OptimizationViewEntry) and kOptimizationViewVersion of the build that made the
  //! library. First, so that an optimizer of any build reads them before anything else: an
  //! entry of the layout before them begins with a function's address, which gives neither.
  uint32_t size;
  uint32_t version;
  //! A new window, not shown before its first frame.
  std::unique_ptr<OptimizationScene> (*create_scene)();
  //! Whether a window can be opened: an X display is named and answers. The first
  //! successful connection is kept for the life of the process.
  bool (*display_available)();
};

}  // namespace zorvane
