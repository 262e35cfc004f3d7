#pragma once

#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <vector>

#include "Optimize/Matrix/LegacyShapeMatrix.h"

namespace zorvane {

//! A shape matrix for shapes that change with one explanatory value per shape (an age,
//! a time): every coordinate row is modelled as a least-squares line in that value, and
//! the matrix holds each particle's residual from the line, so that the correspondence
//! term pulls the residuals together.
//!
//! A position-add event writes the raw world coordinate (the rows it creates have mean
//! 0 until the next fit), a position-set event the world coordinate minus the mean
//! matrix entry; the fit therefore reads the world coordinates as matrix + mean matrix.
//! Before every iteration the lines are refitted and the mean matrix recomputed.
//!
//! Rows: with span = 3 × the particle count of the event's domain d, particle k of d is
//! at rows span·(d mod dps) + 3k .. + 2 of column d / dps: every domain is taken to hold
//! the same number of particles.
//!
//! Concurrency: as for LegacyShapeMatrix; position-set callbacks read the mean matrix,
//! which changes only in BeforeIteration.
class LinearRegressionShapeMatrix : public LegacyShapeMatrix {
 public:
  using Self = LinearRegressionShapeMatrix;
  using Superclass = LegacyShapeMatrix;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(LinearRegressionShapeMatrix, LegacyShapeMatrix);

  //! The event must be a ParticleDomainAddEvent: a domain that starts a shape adds a
  //! column to the matrix and the mean matrix and an explanatory 0 when there are fewer
  //! explanatory values than columns.
  void DomainAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! The event must be a ParticlePositionAddEvent: grows the rows (and the parameters)
  //! to span × dps, then writes the raw world position.
  void PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! The event must be a ParticlePositionSetEvent: writes the residual.
  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override;

  //! Refits and recomputes the mean matrix every update interval (every call).
  void BeforeIteration() override;

  //! Resizes the mean matrix, keeping the entries both sizes cover; new cells are 0.
  virtual void ResizeMeanMatrix(int rows, int cols);
  //! Sets every entry of intercept, slope and mean matrix to 0.
  void Initialize() override;

  //! Resizes intercept and slope to n entries, keeping the first ones; new entries are 0.
  void ResizeParameters(int n);
  //! Grows the explanatory vector to the list's length when shorter (new entries 0),
  //! then copies the list into its first entries; it never shrinks.
  void SetExplanatory(const std::vector<double>& values);

  //! Least squares of every row of matrix + mean matrix against the explanatory values.
  //! When those values are all equal the slope is 0 and the intercept the row mean.
  void EstimateParameters();
  //! mean(i, j) = intercept(i) + slope(i) × explanatory(j).
  void UpdateMeanMatrix();

  const vnl_vector<double>& GetIntercept() const { return m_Intercept; }
  const vnl_vector<double>& GetSlope() const { return m_Slope; }
  const vnl_vector<double>& GetExplanatory() const { return m_Expl; }
  const vnl_matrix<double>& GetMeanMatrix() const { return m_MeanMatrix; }

 protected:
  LinearRegressionShapeMatrix();
  ~LinearRegressionShapeMatrix() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

 private:
  int m_UpdateCounter = 0;
  int m_RegressionInterval = 1;
  vnl_vector<double> m_Intercept;
  vnl_vector<double> m_Slope;
  vnl_vector<double> m_Expl;
  vnl_matrix<double> m_MeanMatrix;
};

}  // namespace zorvane
