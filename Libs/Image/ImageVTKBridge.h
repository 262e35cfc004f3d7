#pragma once

// Conversions between ITK float images and VTK image data, without a VTK glue
// module: a zero-copy VTK view of an ITK buffer, a copying export of an ITK image,
// and a copying import of VTK data.

#include <itkImage.h>
#include <vtkSmartPointer.h>

class vtkImageData;

namespace zorvane {

using FloatImage3 = itk::Image<float, 3u>;

//! VTK image data over the ITK image's own buffer (no pixel copy). The extent
//! starts at the buffered region's start index (negative after padding); origin,
//! spacing and direction are the ITK image's. VTK never frees the buffer; the view
//! keeps the ITK image alive for as long as its scalars exist.
vtkSmartPointer<vtkImageData> makeVTKImageView(const FloatImage3::Pointer& image);

//! A new VTK image holding its own copy of the ITK image's voxels (the ITK image may
//! go away): dimensions and scalars of the buffered region, the region's start index
//! as the extent's start, origin and spacing. The direction is left the identity, as
//! for images that VTK's contour and probe filters read in their index-aligned frame.
vtkSmartPointer<vtkImageData> copyITKImageToVTK(const FloatImage3::Pointer& image);

//! A new ITK float image holding a copy of the VTK image's voxels (any scalar type,
//! cast to float), with its origin, spacing, direction and extent start. Throws
//! std::invalid_argument for a null image, one without scalars, or scalars with
//! more than one component.
FloatImage3::Pointer copyVTKImageToITK(vtkImageData* vtkImage);

}  // namespace zorvane
