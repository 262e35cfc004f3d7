#pragma once

// The ITK class templates that public headers name in their signatures, declared without
// ITK itself (itkImage.h alone preprocesses to tens of thousands of lines). No default
// template arguments here: ITK's own declarations add them.
namespace itk {

template <typename TPixel, unsigned int VImageDimension>
class Image;
template <typename TObjectType>
class SmartPointer;

}  // namespace itk
