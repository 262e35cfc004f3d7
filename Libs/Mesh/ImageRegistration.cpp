// Rigid registration of distance-transform images through their iso-surfaces. It lives
// in the mesh library because it needs meshes; the image library does not link it.

#include <itkAffineTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>

#include <iostream>
#include <stdexcept>

#include "Utils/EigenUtils.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Common/ZorvaneUtils.h"

namespace zorvane {

TransformPtr Image::createRigidRegistrationTransform(const Image& target, float isoValue, unsigned iterations) {
  requireImage();
  if (!target.itkImage_) {
    throw std::invalid_argument("Invalid target. Expected distance transform image");
  }

  const Mesh sourceMesh = toMesh(isoValue);
  const Mesh targetMesh = target.toMesh(isoValue);

  try {
    // Not a mesh transform: the inverse matrix, which resampling this image needs.
    auto matrix = MeshUtils::createICPTransform(sourceMesh, targetMesh, Mesh::Rigid, iterations, false);
    return createTransform(ZorvaneUtils::getMatrix(matrix), ZorvaneUtils::getOffset(matrix)).GetPointer();
  } catch (std::invalid_argument&) {
    std::cerr << "failed to create ICP transform.\n";
    if (sourceMesh.numPoints() == 0) {
      std::cerr << "\tspecified isoValue (" << isoValue << ") results in an empty mesh for source\n";
    }
    if (targetMesh.numPoints() == 0) {
      std::cerr << "\tspecified isoValue (" << isoValue << ") results in an empty mesh for target\n";
    }
  }
  return itk::AffineTransform<double, 3u>::New().GetPointer();
}

}  // namespace zorvane
