/*
 * Converts 3D float images between ITK and VTK in both directions. Both exports and the import
 * describe the grid the same way, by the start index and size of the buffered region on one side
 * and an inclusive extent on the other, and both libraries store x fastest, so voxels need no
 * reordering. The view shares memory and ties the ITK image's lifetime to its scalar array, while
 * the two copying functions return results independent of their input.
 */
#include "Image/ImageVTKBridge.h"

#include <vtkCallbackCommand.h>
#include <vtkFloatArray.h>
#include <vtkImageCast.h>
#include <vtkImageData.h>
#include <vtkMatrix3x3.h>
#include <vtkPointData.h>

#include <algorithm>
#include <stdexcept>

namespace zorvane {

namespace {

// Releases the ITK image that a view's scalar array keeps alive.
void releaseITKImage(vtkObject*, unsigned long, void* clientData, void*) {
  // Frees the heap-held smart pointer and so drops one reference; the image itself goes away only
  // if no one else holds it.
  delete static_cast<FloatImage3::Pointer*>(clientData);
}

}  // namespace

vtkSmartPointer<vtkImageData> makeVTKImageView(const FloatImage3::Pointer& image) {
  if (!image) {
    throw std::invalid_argument("null imagePtr");
  }
  const auto region = image->GetBufferedRegion();
  const auto start = region.GetIndex();
  const auto size = region.GetSize();

  auto view = vtkSmartPointer<vtkImageData>::New();
  int extent[6];
  for (unsigned i = 0; i < 3; i++) {
    extent[2 * i] = static_cast<int>(start[i]);
    // Extent ends are inclusive: start -2 and size 5 give -2..2, and size 0 gives an end one below
    // the start.
    extent[2 * i + 1] = static_cast<int>(start[i] + static_cast<itk::IndexValueType>(size[i]) - 1);
  }
  view->SetExtent(extent);
  // The origin is the position of index 0 in both libraries, not of the first stored voxel, so a
  // negative start needs no shift here.
  view->SetOrigin(image->GetOrigin()[0], image->GetOrigin()[1], image->GetOrigin()[2]);
  view->SetSpacing(image->GetSpacing()[0], image->GetSpacing()[1], image->GetSpacing()[2]);
  // both store row i, column j at [3 * i + j]; column j is the direction of index axis j
  double direction[9];
  for (unsigned i = 0; i < 3; i++) {
    for (unsigned j = 0; j < 3; j++) {
      direction[3 * i + j] = image->GetDirection()[i][j];
    }
  }
  view->SetDirectionMatrix(direction);

  auto scalars = vtkSmartPointer<vtkFloatArray>::New();
  scalars->SetNumberOfComponents(1);
  // save = 1: the buffer belongs to ITK, VTK must not free it
  scalars->SetArray(image->GetBufferPointer(), static_cast<vtkIdType>(region.GetNumberOfPixels()), 1);
  auto keepAlive = vtkSmartPointer<vtkCallbackCommand>::New();
  // Client data is a bare pointer, so a smart pointer on the heap carries the reference. The
  // observer sits on the array, not on the view, because the array may outlive the view when
  // something else holds it.
  keepAlive->SetClientData(new FloatImage3::Pointer(image));
  keepAlive->SetCallback(releaseITKImage);
  scalars->AddObserver(vtkCommand::DeleteEvent, keepAlive);
  view->GetPointData()->SetScalars(scalars);
  return view;
}

vtkSmartPointer<vtkImageData> copyITKImageToVTK(const FloatImage3::Pointer& image) {
  if (!image) {
    throw std::invalid_argument("null imagePtr");
  }
  const auto region = image->GetBufferedRegion();
  const auto start = region.GetIndex();
  const auto size = region.GetSize();
  auto copy = vtkSmartPointer<vtkImageData>::New();
  int extent[6];
  for (unsigned i = 0; i < 3; i++) {
    extent[2 * i] = static_cast<int>(start[i]);
    extent[2 * i + 1] = static_cast<int>(start[i] + static_cast<itk::IndexValueType>(size[i]) - 1);
  }
  copy->SetExtent(extent);
  copy->SetOrigin(image->GetOrigin()[0], image->GetOrigin()[1], image->GetOrigin()[2]);
  copy->SetSpacing(image->GetSpacing()[0], image->GetSpacing()[1], image->GetSpacing()[2]);
  auto scalars = vtkSmartPointer<vtkFloatArray>::New();
  scalars->SetNumberOfComponents(1);
  const auto count = static_cast<vtkIdType>(region.GetNumberOfPixels());
  // Allocates the array's own storage, which must exist before the copy writes through its
  // pointer.
  scalars->SetNumberOfTuples(count);
  std::copy(image->GetBufferPointer(), image->GetBufferPointer() + count, scalars->GetPointer(0));
  copy->GetPointData()->SetScalars(scalars);
  return copy;
}

FloatImage3::Pointer copyVTKImageToITK(vtkImageData* vtkImage) {
  if (!vtkImage) {
    throw std::invalid_argument("null vtkImage");
  }
  if (!vtkImage->GetPointData()->GetScalars()) {
    throw std::invalid_argument("VTK image has no scalars");
  }
  if (vtkImage->GetNumberOfScalarComponents() != 1) {
    throw std::invalid_argument("VTK image must have exactly one scalar component");
  }

  auto cast = vtkSmartPointer<vtkImageCast>::New();
  cast->SetInputData(vtkImage);
  cast->SetOutputScalarType(VTK_FLOAT);
  cast->Update();
  // The filter owns this output, so `cast` has to stay alive until the voxels are copied below.
  vtkImageData* floatData = cast->GetOutput();

  int extent[6];
  floatData->GetExtent(extent);
  FloatImage3::IndexType start;
  FloatImage3::SizeType size;
  for (unsigned i = 0; i < 3; i++) {
    start[i] = extent[2 * i];
    // An empty extent such as 0..-1 gives 0; the clamp keeps a more inverted one from turning into
    // a huge unsigned size.
    size[i] = static_cast<itk::SizeValueType>(std::max(0, extent[2 * i + 1] - extent[2 * i] + 1));
  }

  auto image = FloatImage3::New();
  image->SetRegions(FloatImage3::RegionType(start, size));
  FloatImage3::PointType origin;
  FloatImage3::SpacingType spacing;
  FloatImage3::DirectionType direction;
  vtkMatrix3x3* vtkDirection = floatData->GetDirectionMatrix();
  for (unsigned i = 0; i < 3; i++) {
    origin[i] = floatData->GetOrigin()[i];
    spacing[i] = floatData->GetSpacing()[i];
    for (unsigned j = 0; j < 3; j++) {
      direction[i][j] = vtkDirection->GetElement(static_cast<int>(i), static_cast<int>(j));
    }
  }
  image->SetOrigin(origin);
  image->SetSpacing(spacing);
  image->SetDirection(direction);
  // Takes its size from the regions set above and leaves the voxels unset; the copy below fills
  // them.
  image->Allocate();

  const auto count = image->GetBufferedRegion().GetNumberOfPixels();
  const float* source = static_cast<const float*>(floatData->GetScalarPointer());
  std::copy(source, source + count, image->GetBufferPointer());
  return image;
}

}  // namespace zorvane
