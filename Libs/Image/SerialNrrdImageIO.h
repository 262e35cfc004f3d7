#pragma once

#include <itkNrrdImageIO.h>
#include <itkObjectFactoryBase.h>

namespace zorvane {

//! ITK's NRRD reader and writer with every call into the NRRD library held under one
//! process-wide lock.
//!
//! The NRRD library collects its error messages in one process-wide list that it
//! changes without a lock (it adds a message, and ITK's IO takes and clears the list):
//! two threads whose reads or writes fail at once, as grooming's subjects do on a
//! header it refuses or on a full disk, corrupt the list and crash the process. Only a
//! failing call touches the list, but whether a call fails is known only once it has
//! run, so every call is held. The header read costs a few hundred bytes; the voxel
//! reads and writes run one at a time, which a parallel groom notices little beside
//! its filters.
class SerialNrrdImageIO : public itk::NrrdImageIO {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(SerialNrrdImageIO);
  using Self = SerialNrrdImageIO;
  using Superclass = itk::NrrdImageIO;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(SerialNrrdImageIO, NrrdImageIO);

  void ReadImageInformation() override;
  void Read(void* buffer) override;
  void WriteImageInformation() override;
  void Write(const void* buffer) override;

 protected:
  SerialNrrdImageIO() = default;
  ~SerialNrrdImageIO() override = default;
};

//! The factory that hands out SerialNrrdImageIO wherever ITK picks an IO for a NRRD
//! file itself (a writer by suffix, a reader without a chosen IO). It takes the place
//! of ITK's own NRRD factory in the image library's registration.
class SerialNrrdImageIOFactory : public itk::ObjectFactoryBase {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(SerialNrrdImageIOFactory);
  using Self = SerialNrrdImageIOFactory;
  using Pointer = itk::SmartPointer<Self>;
  itkFactorylessNewMacro(Self);
  itkTypeMacro(SerialNrrdImageIOFactory, ObjectFactoryBase);

  const char* GetITKSourceVersion() const override;
  const char* GetDescription() const override;

  static void RegisterOneFactory();

 protected:
  SerialNrrdImageIOFactory();
  ~SerialNrrdImageIOFactory() override = default;
};

}  // namespace zorvane
