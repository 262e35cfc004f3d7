#pragma once

#include <vnl/vnl_matrix.h>

#include <Eigen/Core>
#include <memory>
#include <string>
#include <vector>

#include "Optimize/Function/CorrespondenceTermBase.h"
#include "Optimize/Matrix/LegacyShapeMatrix.h"

namespace zorvane {

//! The correspondence term for time series of shapes. Every shape (a subject) has T
//! domains, one per time point (T = the shape matrix's domains per shape), so the rows
//! of the legacy shape matrix Y (M × N) split into T blocks of dims = M / T rows, one per
//! time point. Two families of small covariances are handled as the legacy term handles
//! its one: one per time point over the N subjects (block t of every column, dims × N)
//! and one per subject over its T time points (the T blocks of its column side by
//! side, dims × T), each in the mean-energy or the entropy form through its Gram matrix.
//! A particle's update is the sum of its time point's and its subject's updates, its
//! energy the sum of both terms, its step length the sum of both step lengths.
//!
//! The precisions are only read through the 3 × 3 block of each particle, so only those
//! are kept: dims × 3 per time point and per subject (rows 3i..3i+2 hold particle i's
//! block; empty in the mean-energy form).
//!
//! ComputeCovarianceMatrices runs the time points, then the subjects, as two parallel
//! loops (oneTBB); every task writes only its own entries of the six lists. Clones share
//! the shape matrix and the six lists (the lists are refilled in place), so they see
//! every later computation of their master; they copy the step lengths.
class DisentangledCorrespondenceFunction : public CorrespondenceTermBase {
 public:
  using Self = DisentangledCorrespondenceFunction;
  using Superclass = CorrespondenceTermBase;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using ShapeMatrixType = LegacyShapeMatrix;
  //! The 3 × 3 blocks of one precision, stacked: particle i's block at rows 3i..3i+2.
  using PrecisionBlocksType = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;
  using PrecisionListType = std::vector<PrecisionBlocksType>;
  using MatrixListType = std::vector<vnl_matrix<double>>;

  itkNewMacro(Self);
  itkTypeMacro(DisentangledCorrespondenceFunction, CorrespondenceTermBase);

  using CorrespondenceTermBase::Evaluate;
  //! The particle's update in its domain's frame. A time point or subject past the
  //! lists throws std::out_of_range.
  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep,
                      double& energy) override;

  //! The shape matrix's hook, then a new computation when one is due.
  void BeforeIteration() override;
  //! The shape matrix's hook, then (entropy form, minimum variance not held) counts the
  //! iteration and decays the minimum variance every recompute interval.
  void AfterIteration() override;

  VectorFunction::Pointer Clone() override;

  //! Empties the six lists and gives each time point and each subject an empty entry;
  //! sizes the step-length lists to T and N (new entries 0).
  void Initialize();
  //! Recomputes every time point's and every subject's mean, update, precision blocks
  //! and step length. Throws std::runtime_error "Disentangled correspondence needs the
  //! same number of particles in every domain" when the first shape's domains differ.
  virtual void ComputeCovarianceMatrices();

  //! Writes the mean shape and the first n modes of the shape matrix to files named
  //! after prefix.
  void WriteModes(const std::string& prefix, int n) const;

  void SetShapeMatrix(ShapeMatrixType* matrix) { m_ShapeMatrix = matrix; }
  ShapeMatrixType* GetShapeMatrix() const { return m_ShapeMatrix.GetPointer(); }

  //! The results of the last computation.
  const std::vector<double>& GetTimePointMaximumStepLengths() const { return m_MaxMoveFactorTimePoints; }
  const std::vector<double>& GetSubjectMaximumStepLengths() const { return m_MaxMoveFactorSubjects; }
  const std::shared_ptr<PrecisionListType>& GetTimePointPrecisions() const { return m_InverseCovMatrices_time_cohort; }
  const std::shared_ptr<PrecisionListType>& GetSubjectPrecisions() const { return m_InverseCovMatrices_subject; }
  const std::shared_ptr<MatrixListType>& GetTimePointMeans() const { return m_points_mean_time_cohort; }
  const std::shared_ptr<MatrixListType>& GetSubjectMeans() const { return m_points_mean_subject; }
  const std::shared_ptr<MatrixListType>& GetTimePointUpdates() const { return m_PointsUpdate_time_cohort; }
  const std::shared_ptr<MatrixListType>& GetSubjectUpdates() const { return m_PointsUpdate_subject; }

 protected:
  DisentangledCorrespondenceFunction();
  ~DisentangledCorrespondenceFunction() override;

 private:
  ShapeMatrixType::Pointer m_ShapeMatrix;
  std::vector<double> m_MaxMoveFactorTimePoints;
  std::vector<double> m_MaxMoveFactorSubjects;
  std::shared_ptr<PrecisionListType> m_InverseCovMatrices_time_cohort;
  std::shared_ptr<PrecisionListType> m_InverseCovMatrices_subject;
  std::shared_ptr<MatrixListType> m_points_mean_time_cohort;
  std::shared_ptr<MatrixListType> m_points_mean_subject;
  std::shared_ptr<MatrixListType> m_PointsUpdate_time_cohort;
  std::shared_ptr<MatrixListType> m_PointsUpdate_subject;
};

}  // namespace zorvane
