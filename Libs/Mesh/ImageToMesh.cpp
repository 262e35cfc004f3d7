// Image::toMesh lives with the mesh library: the image library does not link Mesh.

#include <vtkContourFilter.h>
#include <vtkImageData.h>
#include <vtkPolyData.h>

#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace zorvane {

Mesh Image::toMesh(PixelType isoValue) const {
  requireImage();
  // The VTK view carries the image's origin, spacing, direction and region start, so
  // the surface comes out in physical coordinates.
  vtkSmartPointer<vtkImageData> image = getVTKImage();
  auto contour = vtkSmartPointer<vtkContourFilter>::New();
  contour->SetInputData(image);
  contour->SetValue(0, isoValue);
  contour->Update();
  return Mesh(vtkSmartPointer<vtkPolyData>(contour->GetOutput()));
}

}  // namespace zorvane
