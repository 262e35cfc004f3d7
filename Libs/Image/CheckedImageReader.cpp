#include "Image/CheckedImageReader.h"

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkJPEGImageIO.h>
#include <itkLSMImageIO.h>
#include <itkMetaImageIO.h>
#include <itkNiftiImageIO.h>
#include <itkPNGImageIO.h>
#include <itkTIFFImageIO.h>
#include <itkVTKImageIO.h>

#include <fstream>
#include <mutex>

#include "Utils/StringUtils.h"
#include "Image/ImageFileChecks.h"
#include "Image/MincTemporaryFiles.h"
#include "Image/SerialNrrdImageIO.h"

namespace zorvane {

namespace {

itk::ImageIOBase::Pointer readerFor(CheckedImageFormat format, const std::string& pathname) {
  switch (format) {
    case CheckedImageFormat::Png:
      return itk::PNGImageIO::New().GetPointer();
    case CheckedImageFormat::Jpeg:
      return itk::JPEGImageIO::New().GetPointer();
    case CheckedImageFormat::Tiff:
      // Zeiss LSM files are TIFF files with a microscope's tags of their own.
      if (StringUtils::hasSuffix(StringUtils::toLower(pathname), ".lsm")) {
        return itk::LSMImageIO::New().GetPointer();
      }
      return itk::TIFFImageIO::New().GetPointer();
    case CheckedImageFormat::Nifti:
      return itk::NiftiImageIO::New().GetPointer();
    case CheckedImageFormat::Nrrd:
      // The NRRD library's error list is process-wide (SerialNrrdImageIO.h).
      return SerialNrrdImageIO::New().GetPointer();
    case CheckedImageFormat::MetaImage:
      return itk::MetaImageIO::New().GetPointer();
    case CheckedImageFormat::Vtk:
      return itk::VTKImageIO::New().GetPointer();
    case CheckedImageFormat::Other:
      break;
  }
  return nullptr;
}

//! Held around the reads of files whose format has no check of its own. ITK's factory
//! lets every registered reader probe such a file, and some of the libraries behind
//! them keep process-wide error state: the HDF5 reader's probe opens every file through
//! the HDF5 C++ interface, whose error handling is not safe on several threads, and
//! damaged MINC files read at once crash the process. Such files are rare here (the
//! common formats all have a check and a reader chosen for them), so they are read one
//! at a time.
std::mutex& uncheckedFormatLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

itk::SmartPointer<itk::Image<float, 3u>> readCheckedImage(const std::string& pathname) {
  const CheckedImageFormat format = checkImageFile(pathname);
  // Made before the reader, so that it removes the MINC library's temporary files
  // after the reader (and the file it may hold open) is gone.
  MincTemporaryFiles temporaryFiles;
  auto reader = itk::ImageFileReader<itk::Image<float, 3u>>::New();
  reader->SetFileName(pathname);
  // A file that cannot be opened is left to the reader, whose message says so.
  auto io = std::ifstream(pathname, std::ios::binary).is_open() ? readerFor(format, pathname) : nullptr;
  if (io) {
    reader->SetImageIO(io);
    reader->Update();
  } else {
    std::lock_guard<std::mutex> hold(uncheckedFormatLock());
    reader->Update();
  }
  // Held before it leaves the pipeline: the reader holds the only other reference.
  itk::SmartPointer<itk::Image<float, 3u>> image = reader->GetOutput();
  image->DisconnectPipeline();
  return image;
}

}  // namespace zorvane
