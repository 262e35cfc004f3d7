#pragma once

#include <memory>

#include "Optimize/OptimizationScene.h"

namespace zorvane {

//! The visualizer's window drawn with VTK's OpenGL rendering (see OptimizationScene for
//! what it shows). Created through the view library's entry (OptimizationViewEntry).
class OptimizationWindow : public OptimizationScene {
 public:
  OptimizationWindow();
  ~OptimizationWindow() override;

  bool Assembled() const override;
  void Assemble(const std::vector<vtkSmartPointer<vtkPolyData>>& meshes) override;
  void DrawFrame(ParticleSystem& particles, int frame) override;
  void SaveScreenshot(const std::string& file) override;

  vtkPoints* GetCombinedPoints() const override;
  vtkCellArray* GetLineCells() const override;
  vtkRenderWindow* GetRenderWindow() const override;
  vtkRenderer* GetRenderer() const override;
  vtkCamera* GetCamera() const override;
  const std::vector<vtkSmartPointer<vtkRenderer>>& GetViewRenderers() const override;

 private:
  //! The scene's VTK objects, the orbit and the per-mesh views.
  struct Scene;
  std::unique_ptr<Scene> scene_;
};

}  // namespace zorvane
