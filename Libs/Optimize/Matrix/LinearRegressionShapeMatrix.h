#pragma once

#include "Optimize/Matrix/ResidualShapeMatrix.h"

namespace zorvane {

//! A shape matrix for shapes that change with one explanatory value per shape (an age,
//! a time): every coordinate row is modelled as a least-squares line in that value, and
//! the matrix holds each particle's residual from the line, so that the correspondence
//! term pulls the residuals together. Events, row layout and residual writes are those
//! of ResidualShapeMatrix.
class LinearRegressionShapeMatrix : public ResidualShapeMatrix {
 public:
  using Self = LinearRegressionShapeMatrix;
  using Superclass = ResidualShapeMatrix;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(LinearRegressionShapeMatrix, ResidualShapeMatrix);

  //! Least squares of every row of matrix + mean matrix against the explanatory values.
  //! When those values are all equal the slope is 0 and the intercept the row mean.
  void EstimateParameters() override;
  //! mean(i, j) = intercept(i) + slope(i) × explanatory(j).
  void UpdateMeanMatrix() override;

 protected:
  LinearRegressionShapeMatrix();
  ~LinearRegressionShapeMatrix() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;
};

}  // namespace zorvane
