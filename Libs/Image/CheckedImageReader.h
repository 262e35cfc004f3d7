#pragma once

#include <itkSmartPointer.h>

#include <string>

namespace itk {
template <typename TPixel, unsigned int VImageDimension>
class Image;
}  // namespace itk

namespace zorvane {

//! Reads a 3-D float image the way ITK's file reader does, after the file's header has
//! passed checkImageFile (ImageFileChecks.h). The reader is the one of the format that
//! was checked: ITK's own choice goes by content and may hand, say, a JPEG that also
//! looks like DICOM to an unchecked reader that aborts on it. Files of other formats
//! are left to ITK's choice. Throws std::invalid_argument for a refused header and
//! itk::ExceptionObject for what the reader reports.
itk::SmartPointer<itk::Image<float, 3u>> readCheckedImage(const std::string& pathname);

}  // namespace zorvane
