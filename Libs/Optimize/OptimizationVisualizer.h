#pragma once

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

class OptimizationScene;
class ParticleSystem;

//! A window that shows the particles of a running optimisation, redrawn once per
//! iteration: a red sphere per particle of every domain (local coordinates), a green
//! line from each particle to the same particle of the previous domain, and a camera
//! that circles the scene once every 500 frames. Meshes added before the first frame
//! are drawn in the main view and each gets a small view along the bottom edge with
//! the particles of the domain of the same index. Every frame can be saved as a
//! numbered PNG.
//!
//! Particle p of domain j is combined point p * D + j (D domains), so the indices of
//! existing points survive a split: new particles are appended at the end.
//!
//! The window itself is drawn by the library zorvane_optimize_view (OptimizationScene.h),
//! loaded when the visualizer first draws or is asked for its scene: constructing and
//! configuring a visualizer loads no rendering, OpenGL or X11 library.
//!
//! Copies share the window (renderers, points, camera) of the original, also when they
//! are made before it exists. Not thread-safe: all calls, and all rendering, happen on
//! one thread.
class OptimizationVisualizer {
 public:
  OptimizationVisualizer();
  OptimizationVisualizer(const OptimizationVisualizer& other);
  OptimizationVisualizer& operator=(const OptimizationVisualizer& other);
  ~OptimizationVisualizer();

  //! Turns screenshots on or off; the folder changes only when save is true. An empty
  //! folder stands for the current folder.
  void SetSaveScreenshots(bool save, std::string folder);
  //! Whether a window can be opened: the view library loads and an X display is named
  //! and answers. The first successful connection is kept for the life of the process.
  static bool DisplayAvailable();
  //! Why no window can be opened ("No display is available", or why the view library
  //! does not load), without a final full stop; empty when one can.
  static std::string WindowUnavailableReason();
  //! Meshes added from now on are drawn as their edges only.
  void SetWireFrame(bool wireframe);
  //! The mesh of domain (number of meshes added so far); only meshes added before the
  //! first frame are drawn.
  void AddMesh(vtkPolyData* mesh);

  //! Draws one frame of the particle system's current particles, assembling the scene
  //! on the first call. Reads no particle past a domain's own count, so the particle
  //! system is never changed. Throws std::runtime_error when the view library cannot be
  //! loaded (the optimizer asks WindowUnavailableReason before its run instead).
  void IterationCallback(ParticleSystem* particleSystem);

  //! Assembles the scene (window, main view, one view per mesh, camera framing).
  void initialize();

  // Read-only views of the scene; the first call loads the view library. Each throws
  // std::runtime_error with WindowUnavailableReason's text when that library cannot be loaded.
  vtkPoints* GetCombinedPoints() const;
  vtkCellArray* GetLineCells() const;
  vtkRenderWindow* GetRenderWindow() const;
  //! The main view.
  vtkRenderer* GetRenderer() const;
  //! The main view's camera.
  vtkCamera* GetCamera() const;
  const std::vector<vtkSmartPointer<vtkRenderer>>& GetViewRenderers() const;

 private:
  OptimizationScene& scene() const;

  //! The settings, the frame counter, the meshes and the scene; a copy copies the
  //! settings and shares the scene.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zorvane
