#pragma once

#include <itkDataObject.h>
#include <itkObjectFactory.h>

#include <string>

#include "Optimize/Matrix/LegacyShapeMatrix.h"

namespace zorvane {

//! Writes a point-distribution model of the correspondences in a LegacyShapeMatrix
//! (one column per shape) as particle files: for every domain of a shape, the mean
//! shape in prefix + "domain<i>.mean" and, for the strongest modes m = 0, 1, ... (at
//! most one per shape), the mean moved by l = -3, -2, -1, 1, 2, 3 standard deviations
//! along the mode in prefix + "domain<i>.<l>.<m>.mode". The prefix is prepended
//! verbatim.
//!
//! Each domain's particles are the rows the shape matrix recorded for it from its
//! position-add events; a matrix set directly is split into equal parts per domain.
//! With fewer than two shapes there are no modes: only the mean is written (nothing
//! without shapes) and a warning is logged.
template <unsigned int VDimension>
class ParticleGaussianModeWriter : public itk::DataObject {
 public:
  using Self = ParticleGaussianModeWriter;
  using Superclass = itk::DataObject;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using ShapeMatrixType = LegacyShapeMatrix;

  itkNewMacro(Self);
  itkTypeMacro(ParticleGaussianModeWriter, DataObject);

  void SetShapeMatrix(ShapeMatrixType* matrix) { m_ShapeMatrix = matrix; }
  ShapeMatrixType* GetShapeMatrix() const { return m_ShapeMatrix.GetPointer(); }
  void SetNumberOfModes(int n) { m_NumberOfModes = n; }
  int GetNumberOfModes() const { return m_NumberOfModes; }
  //! The prefix of every file name.
  void SetFilePrefix(const std::string& prefix) { m_FilePrefix = prefix; }
  const std::string& GetFilePrefix() const { return m_FilePrefix; }

  //! Computes the model and writes every file; the particle-file writer's errors pass
  //! through. Only the leading modes are computed (Utils/PrincipalModes.h); a covariance
  //! that cannot be decomposed raises std::runtime_error before any file is written.
  void Update() const;

 protected:
  ParticleGaussianModeWriter() = default;
  ~ParticleGaussianModeWriter() override = default;

 private:
  ShapeMatrixType::Pointer m_ShapeMatrix;
  int m_NumberOfModes = 3;
  std::string m_FilePrefix;
};

extern template class ParticleGaussianModeWriter<3>;

}  // namespace zorvane
