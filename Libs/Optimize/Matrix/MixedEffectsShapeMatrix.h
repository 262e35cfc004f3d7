#pragma once

#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <vector>

#include "Optimize/Matrix/ResidualShapeMatrix.h"

namespace zorvane {

//! The longitudinal variant of the regression shape matrix: consecutive groups of
//! "time points per subject" shapes belong to one subject (subject g owns columns
//! g·n .. g·n + n − 1), and every coordinate row is modelled by a linear mixed-effects
//! model in the explanatory value: a population line (fixed slope and intercept) plus a
//! line per subject (random slope and intercept), estimated by 50 expectation-
//! maximisation steps per row from D = I and σ² = 1. The matrix holds the residuals
//! from the full model (fixed line plus the subject's line); events, row layout and
//! residual writes are those of ResidualShapeMatrix.
//!
//! The rows are fitted in parallel (oneTBB); every row is fitted on its own, so the
//! parameters do not depend on the thread count.
class MixedEffectsShapeMatrix : public ResidualShapeMatrix {
 public:
  using Self = MixedEffectsShapeMatrix;
  using Superclass = ResidualShapeMatrix;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(MixedEffectsShapeMatrix, ResidualShapeMatrix);

  //! Sets every entry of intercept, slope, mean matrix and both random-effect matrices
  //! to 0.
  void Initialize() override;

  void SetTimePointsPerSubject(int n) { m_TimePointsPerIndividual = n; }
  int GetTimePointsPerSubject() const { return m_TimePointsPerIndividual; }
  //! The shapes over the time points per subject after a fit; 13 before the first.
  int GetNumberOfSubjects() const { return m_NumIndividuals; }

  //! Fits every row of matrix + mean matrix. Throws std::runtime_error "The number of
  //! shapes (<N>) is not a multiple of the time points per subject (<n>)" when the time
  //! points per subject are below 1 or do not divide the shape count.
  void EstimateParameters() override;
  //! Column j = intercept + slope × explanatory(j) + the random intercepts of j's subject
  //! + its random slopes × explanatory(j).
  void UpdateMeanMatrix() override;

  //! Subjects × rows.
  const vnl_matrix<double>& GetInterceptRand() const { return m_InterceptRand; }
  const vnl_matrix<double>& GetSlopeRand() const { return m_SlopeRand; }

 protected:
  MixedEffectsShapeMatrix();
  ~MixedEffectsShapeMatrix() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

 private:
  vnl_matrix<double> m_InterceptRand;
  vnl_matrix<double> m_SlopeRand;
  int m_NumIndividuals = 13;
  int m_TimePointsPerIndividual = 3;
};

}  // namespace zorvane
