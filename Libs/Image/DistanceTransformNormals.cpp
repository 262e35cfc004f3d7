/*
 * Computes normals in two stages: ITK filters yield a direction for every voxel, then VTK
 * interpolates that field at each particle. Expressing the particles in voxel indices lets the
 * field sit on a plain unit grid.
 */
#include "Image/DistanceTransformNormals.h"

#include <itkGradientImageFilter.h>
#include <itkGradientMagnitudeImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkProbeFilter.h>

#include <cmath>

#include "Image/Image.h"
#include "Image/ImageVTKBridge.h"
#include "Utils/Utils.h"

namespace zorvane {

Eigen::MatrixXd particleNormalsFromDistanceTransform(vtkPoints* particles, const Image& distanceTransform) {
  using ImageType = Image::ImageType;
  const ImageType::Pointer image = distanceTransform.getITKImage();
  const auto spacing = image->GetSpacing();
  const auto origin = image->GetOrigin();

  using GradientType = itk::GradientImageFilter<ImageType, float, float>;
  using MagnitudeType = itk::GradientMagnitudeImageFilter<ImageType, ImageType>;
  auto gradient = GradientType::New();
  gradient->SetInput(image);
  gradient->Update();
  auto magnitude = MagnitudeType::New();
  magnitude->SetInput(image);
  magnitude->Update();

  // Component images over the voxel grid with default origin, spacing and direction:
  // their physical space is the distance transform's index space.
  const auto region = image->GetLargestPossibleRegion();
  ImageType::Pointer components[3];
  for (auto& component : components) {
    component = ImageType::New();
    component->SetRegions(region);
    component->Allocate();
  }
  // All five iterators walk the same region in the same order, so they must advance together to
  // stay on one voxel.
  itk::ImageRegionConstIterator<GradientType::OutputImageType> g(gradient->GetOutput(), region);
  itk::ImageRegionConstIterator<ImageType> m(magnitude->GetOutput(), region);
  itk::ImageRegionIterator<ImageType> x(components[0], region), y(components[1], region), z(components[2], region);
  for (; !g.IsAtEnd(); ++g, ++m, ++x, ++y, ++z) {
    // Keeps flat voxels finite: a zero gradient gives 0 / 1e-10 = 0 where 0 / 0 would spread NaN
    // to nearby samples.
    const float length = m.Get() + 1e-10f;
    // Values grow inwards, so the minus sign points the normal outwards: gradient (2, 0, 0)
    // becomes about (-1, 0, 0).
    x.Set(-g.Get()[0] / length);
    y.Set(-g.Get()[1] / length);
    z.Set(-g.Get()[2] / length);
  }

  // A null particles pointer counts as none and yields a matrix of 0 rows.
  const int count = particles ? static_cast<int>(particles->GetNumberOfPoints()) : 0;
  Eigen::MatrixXd normals(count, 3);
  if (count == 0) {
    return normals;
  }
  itk::Vector<double, 3> spacingVector;
  itk::Point<double, 3> originPoint;
  for (int d = 0; d < 3; d++) {
    spacingVector[d] = spacing[d];
    originPoint[d] = origin[d];
  }
  auto probePoints = vtkSmartPointer<vtkPolyData>::New();
  // With origin 10 and spacing 2, a coordinate of 16 becomes index 3.
  probePoints->SetPoints(Utils::convertToImageCoordinates(particles, count, spacingVector, originPoint));

  for (int d = 0; d < 3; d++) {
    auto probe = vtkSmartPointer<vtkProbeFilter>::New();
    probe->SetInputData(probePoints);
    probe->SetSourceData(copyITKImageToVTK(components[d]));
    probe->Update();
    vtkDataArray* values = probe->GetOutput()->GetPointData()->GetScalars();
    for (int i = 0; i < count; i++) {
      normals(i, d) = values->GetTuple1(i);
    }
  }
  for (int i = 0; i < count; i++) {
    // Interpolation shortens vectors: halfway between (1, 0, 0) and (0, 1, 0) lies (0.5, 0.5, 0),
    // of length 0.707, so unit length has to be restored.
    normals.row(i) /= std::sqrt(normals(i, 0) * normals(i, 0) + normals(i, 1) * normals(i, 1) +
                                normals(i, 2) * normals(i, 2));
  }
  return normals;
}

}  // namespace zorvane
