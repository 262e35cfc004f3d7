#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"

#include "Optimize/Matrix/AttributeRows.h"
#include "Optimize/Matrix/RegressionRows.h"
#include "Optimize/ParticleEvents.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

LinearRegressionShapeMatrix::LinearRegressionShapeMatrix() = default;

LinearRegressionShapeMatrix::~LinearRegressionShapeMatrix() = default;

void LinearRegressionShapeMatrix::PrintSelf(std::ostream& os, itk::Indent indent) const {
  Superclass::PrintSelf(os, indent);
}

void LinearRegressionShapeMatrix::DomainAddEventCallback(itk::Object*, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticleDomainAddEvent&>(e);
  if (event.GetDomainIndex() % GetDomainsPerShape() == 0) {
    ResizeMatrix(static_cast<int>(rows()), static_cast<int>(cols()) + 1);
    ResizeMeanMatrix(static_cast<int>(rows()), static_cast<int>(cols()));
    regression_rows::GrowTo(m_Expl, cols());
  }
}

void LinearRegressionShapeMatrix::PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticlePositionAddEvent&>(e);
  auto& system = dynamic_cast<ParticleSystem&>(*caller);
  const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
  const uint64_t k = static_cast<uint64_t>(event.GetPositionIndex());
  const ParticleSystem::PointType p = system.GetTransformedPosition(k, d);
  const unsigned int dps = static_cast<unsigned int>(GetDomainsPerShape());
  const uint64_t needed = 3 * system.GetNumberOfParticles(d) * dps;
  if (rows() < needed) {
    ResizeParameters(static_cast<int>(needed));
    ResizeMatrix(static_cast<int>(needed), static_cast<int>(cols()));
    ResizeMeanMatrix(static_cast<int>(needed), static_cast<int>(cols()));
  }
  regression_rows::WriteRaw(*this, p, regression_rows::SlotOf(system, d, dps, k));
}

void LinearRegressionShapeMatrix::PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticlePositionSetEvent&>(e);
  auto& system = dynamic_cast<ParticleSystem&>(*caller);
  const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
  const uint64_t k = static_cast<uint64_t>(event.GetPositionIndex());
  const ParticleSystem::PointType p = system.GetTransformedPosition(k, d);
  regression_rows::WriteResidual(*this, m_MeanMatrix, p,
                                 regression_rows::SlotOf(system, d, static_cast<unsigned int>(GetDomainsPerShape()), k));
}

void LinearRegressionShapeMatrix::BeforeIteration() {
  ++m_UpdateCounter;
  if (m_UpdateCounter >= m_RegressionInterval) {
    m_UpdateCounter = 0;
    EstimateParameters();
    UpdateMeanMatrix();
  }
}

void LinearRegressionShapeMatrix::ResizeMeanMatrix(int rowCount, int colCount) {
  attribute_rows::ResizeKeeping(m_MeanMatrix, static_cast<unsigned int>(rowCount), static_cast<unsigned int>(colCount));
}

void LinearRegressionShapeMatrix::Initialize() {
  m_Intercept.fill(0.0);
  m_Slope.fill(0.0);
  m_MeanMatrix.fill(0.0);
}

void LinearRegressionShapeMatrix::ResizeParameters(int n) {
  regression_rows::ResizeKeeping(m_Intercept, static_cast<unsigned int>(n));
  regression_rows::ResizeKeeping(m_Slope, static_cast<unsigned int>(n));
}

void LinearRegressionShapeMatrix::SetExplanatory(const std::vector<double>& values) {
  regression_rows::SetExplanatory(m_Expl, values);
}

void LinearRegressionShapeMatrix::EstimateParameters() {
  const unsigned int M = rows(), N = cols();
  const std::vector<double> X = regression_rows::WorldCoordinates(*this, m_MeanMatrix);
  double Sx = 0.0, Sxx = 0.0;
  for (unsigned int j = 0; j < N; ++j) {
    const double x = regression_rows::ExplanatoryAt(m_Expl, j);
    Sx += x;
    Sxx += x * x;
  }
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
