#include "Visualization/PaintWidget.h"

#include <vtkObjectFactory.h>
#include <vtkPolygonalSurfacePointPlacer.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

namespace zorvane {

vtkStandardNewMacro(PaintWidget);

PaintWidget::PaintWidget() = default;

PaintWidget::~PaintWidget() = default;

void PaintWidget::SetDefaultRenderer(vtkRenderer* renderer) { default_renderer_ = renderer; }

void PaintWidget::SetCurrentRenderer(vtkRenderer* renderer) { current_renderer_ = renderer; }

void PaintWidget::SetInteractor(vtkRenderWindowInteractor* interactor) { interactor_ = interactor; }

void PaintWidget::set_point_placer(vtkSmartPointer<vtkPolygonalSurfacePointPlacer> placer) {
  point_placer_ = placer;
}

}  // namespace zorvane
