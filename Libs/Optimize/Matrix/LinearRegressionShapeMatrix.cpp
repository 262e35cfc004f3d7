/*
 * Fits a straight line to every coordinate row across the shapes and turns the fitted lines back
 * into the mean matrix. EstimateParameters works on residual plus current mean, not on the
 * residuals alone, and leaves its result in m_Slope and m_Intercept. UpdateMeanMatrix reads those
 * two vectors, so it must run after the fit to reflect it.
 */
#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"

#include "Optimize/Matrix/RegressionRows.h"

namespace zorvane {

LinearRegressionShapeMatrix::LinearRegressionShapeMatrix() = default;

LinearRegressionShapeMatrix::~LinearRegressionShapeMatrix() = default;

void LinearRegressionShapeMatrix::PrintSelf(std::ostream& os, itk::Indent indent) const {
  Superclass::PrintSelf(os, indent);
}

void LinearRegressionShapeMatrix::EstimateParameters() {
  WriteNotedResiduals();
  const unsigned int M = rows(), N = cols();
  const std::vector<double> X = regression_rows::WorldCoordinates(*this, m_MeanMatrix);
  double Sx = 0.0, Sxx = 0.0;
  for (unsigned int j = 0; j < N; ++j) {
    const double x = regression_rows::ExplanatoryAt(m_Expl, j);
    Sx += x;
    Sxx += x * x;
  }
  // For x = 1, 2, 3, Sx = 6 and Sxx = 14 give 3·14 − 6² = 6. A row 3, 5, 7 has Sy = 15 and Sxy =
  // 34, hence slope (102 − 90) / 6 = 2 and intercept (15 − 12) / 3 = 1.
  const double denominator = N * Sxx - Sx * Sx;
  m_Slope.set_size(M);
  m_Intercept.set_size(M);
  double* slope = m_Slope.data_block();
  double* intercept = m_Intercept.data_block();
  for (unsigned int i = 0; i < M; ++i) {
    const double* row = X.data() + static_cast<size_t>(i) * N;
    double Sy = 0.0, Sxy = 0.0;
    for (unsigned int j = 0; j < N; ++j) {
      Sy += row[j];
      Sxy += regression_rows::ExplanatoryAt(m_Expl, j) * row[j];
    }
    // Equal explanatory values (or fewer than two shapes) determine no slope: the best
    // line is then the flat one through the row mean.
    slope[i] = denominator != 0.0 ? (N * Sxy - Sx * Sy) / denominator : 0.0;
    intercept[i] = N > 0 ? (Sy - slope[i] * Sx) / N : 0.0;
  }
}

void LinearRegressionShapeMatrix::UpdateMeanMatrix() {
  WriteNotedResiduals();
  // Rows without a fitted intercept keep their current mean.
  const unsigned int M = std::min<unsigned int>(m_MeanMatrix.rows(), static_cast<unsigned int>(m_Intercept.size()));
  double** mean = m_MeanMatrix.data_array();
  const double* slope = m_Slope.data_block();
  const double* intercept = m_Intercept.data_block();
  for (unsigned int j = 0; j < m_MeanMatrix.cols(); ++j) {
    const double x = regression_rows::ExplanatoryAt(m_Expl, j);
    for (unsigned int i = 0; i < M; ++i) {
      mean[i][j] = intercept[i] + slope[i] * x;
    }
  }
}

}  // namespace zorvane
