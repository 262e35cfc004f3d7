/*
 * Wraps each of the four NRRD header and voxel calls in one shared lock, then hands it to the ITK
 * parent, and registers a factory that creates this reader and writer.
 */
#include "Image/SerialNrrdImageIO.h"

#include <itkVersion.h>

#include <mutex>

namespace zorvane {

namespace {

// The mutex is not recursive: a parent call made under it must not reach another of these
// overrides on the same thread, or that thread blocks itself.
std::mutex& nrrdLibraryLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void SerialNrrdImageIO::ReadImageInformation() {
  // The guard also releases the lock when the parent throws, so one failed read does not stall
  // other threads.
  std::lock_guard<std::mutex> hold(nrrdLibraryLock());
  Superclass::ReadImageInformation();
}

void SerialNrrdImageIO::Read(void* buffer) {
  std::lock_guard<std::mutex> hold(nrrdLibraryLock());
  Superclass::Read(buffer);
}

void SerialNrrdImageIO::WriteImageInformation() {
  std::lock_guard<std::mutex> hold(nrrdLibraryLock());
  Superclass::WriteImageInformation();
}

void SerialNrrdImageIO::Write(const void* buffer) {
  std::lock_guard<std::mutex> hold(nrrdLibraryLock());
  Superclass::Write(buffer);
}

SerialNrrdImageIOFactory::SerialNrrdImageIOFactory() {
  // ITK looks up image IOs under the base class name "itkImageIOBase", so that string must stay
  // exact.
  RegisterOverride("itkImageIOBase", "zorvaneSerialNrrdImageIO", "NRRD image IO, one call at a time", true,
                   itk::CreateObjectFunction<SerialNrrdImageIO>::New());
}

const char* SerialNrrdImageIOFactory::GetITKSourceVersion() const { return ITK_SOURCE_VERSION; }

const char* SerialNrrdImageIOFactory::GetDescription() const { return "NRRD image IO, one call at a time"; }

void SerialNrrdImageIOFactory::RegisterOneFactory() { RegisterFactoryInternal(New()); }

}  // namespace zorvane
