/*
 * Replaces the mesh's surface with one whose points carry the image's values interpolated at them,
 * then drops the locators built for the old surface.
 */
#include <vtkImageData.h>
#include <vtkPolyData.h>
#include <vtkProbeFilter.h>

#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace zorvane {

Mesh& Mesh::probeVolume(const Image& image) {
  requireMesh();
  auto probe = vtkSmartPointer<vtkProbeFilter>::New();
  probe->SetInputData(poly_data_);
  probe->SetSourceData(image.getVTKImage());
  probe->Update();
  setPolyData(probe->GetPolyDataOutput());
  invalidateLocators();
  return *this;
}

}  // namespace zorvane
