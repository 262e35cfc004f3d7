#pragma once

// Header-only on purpose: the support library does not link the image and mesh
// library; only the programs that link it (the mesh tests, the mesh benchmarks)
// include this.

#include <itkImage.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <vtkGenericCell.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSelectEnclosedPoints.h>
#include <vtkSmartPointer.h>
#include <vtkStaticCellLocator.h>

#include <cmath>

#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace zorvane {
namespace test {

//! The signed distance image of Mesh::toDistanceTransform computed the way it used to
//! be, with VTK's static cell locator answering the closest-point query of every voxel
//! (one generic cell per task): the reference for its results and the baseline of its
//! benchmark. Same grid, same inside/outside test, same parallel loop; region must
//! not be the default one (pass the mesh's bounding box).
inline Image locatorDistanceTransform(const Mesh& mesh, const PhysicalRegion& region, const Mesh::PointType& spacing,
                                      const itk::Size<3u>& padding) {
  vtkPolyData* poly = mesh.polyData();
  auto locator = vtkSmartPointer<vtkStaticCellLocator>::New();
  locator->SetDataSet(poly);
  locator->BuildLocator();

  Point extent;
  for (unsigned i = 0; i < 3; i++) {
    extent[i] = (region.max[i] - region.min[i]) / spacing[i];
  }
  const Dims counts = toDims(extent);
  Dims dims;
  Point3 origin;
  Vector imageSpacing;
  for (unsigned i = 0; i < 3; i++) {
    dims[i] = counts[i] + 2 * padding[i];
    imageSpacing[i] = spacing[i];
    origin[i] = region.min[i] - spacing[i] * static_cast<double>(padding[i]);
  }
  Image image(dims);
  image.setSpacing(imageSpacing);
  image.setOrigin(origin);
  Image::ImageType::Pointer itkImage = image.getITKImage();
  const size_t numVoxels = itkImage->GetLargestPossibleRegion().GetNumberOfPixels();
  if (numVoxels == 0) {
    return image;
  }
  auto indexOf = [&dims](size_t k) {
    Image::ImageType::IndexType index;
    index[0] = static_cast<itk::IndexValueType>(k % dims[0]);
    index[1] = static_cast<itk::IndexValueType>((k / dims[0]) % dims[1]);
    index[2] = static_cast<itk::IndexValueType>(k / (dims[0] * dims[1]));
    return index;
  };

  auto voxelCentres = vtkSmartPointer<vtkPoints>::New();
  voxelCentres->SetNumberOfPoints(static_cast<vtkIdType>(numVoxels));
  for (size_t k = 0; k < numVoxels; k++) {
    Point3 p;
    itkImage->TransformIndexToPhysicalPoint(indexOf(k), p);
    voxelCentres->SetPoint(static_cast<vtkIdType>(k), p[0], p[1], p[2]);
  }
  auto voxelData = vtkSmartPointer<vtkPolyData>::New();
  voxelData->SetPoints(voxelCentres);
  auto enclosed = vtkSmartPointer<vtkSelectEnclosedPoints>::New();
  enclosed->SetInputData(voxelData);
  enclosed->SetSurfaceData(poly);
  enclosed->Update();

  Image::PixelType* buffer = itkImage->GetBufferPointer();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, numVoxels, 1), [&](const tbb::blocked_range<size_t>& range) {
    auto cell = vtkSmartPointer<vtkGenericCell>::New();
    for (size_t k = range.begin(); k != range.end(); ++k) {
      Point3 p;
      itkImage->TransformIndexToPhysicalPoint(indexOf(k), p);
      double closest[3], dist2 = 0.0;
      vtkIdType cellId = -1;
      int subId = 0;
      locator->FindClosestPoint(p.GetDataPointer(), closest, cell, cellId, subId, dist2);
      const double d = std::sqrt(dist2);
      buffer[k] = static_cast<Image::PixelType>(enclosed->IsInside(static_cast<vtkIdType>(k)) ? d : -d);
    }
  });
  return image;
}

}  // namespace test
}  // namespace zorvane
