// Image::toMesh lives with the mesh library: the image library does not link Mesh.

#include <vtkContourFilter.h>
#include <vtkImageData.h>
#include <vtkPolyData.h>

#include <cmath>
#include <stdexcept>

#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace zorvane {

Mesh Image::toMesh(PixelType isoValue) const {
  requireImage();
  // A NaN or infinite isovalue is no level of the image: the contour would be empty.
  if (!std::isfinite(isoValue)) {
    throw std::invalid_argument("Unable to convert the image to a mesh: the isovalue is not a finite number");
  }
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
