/*
 * Turns the ensemble's shape matrix into one update per coordinate and answers per-particle
 * queries from it. ComputeCovarianceMatrix fills the mean, the update matrix and the precision
 * blocks; Evaluate and Energy then look up the particle's three rows in its shape's column. Those
 * results stay fixed until the next computation while the coordinates are read live, so a moved
 * particle's energy changes against an unchanged mean. AfterIteration must follow BeforeIteration,
 * as it flushes the column writes begun there.
 */
#include "Optimize/Function/LegacyCorrespondenceFunction.h"

#include <Eigen/Dense>
#include <tbb/blocked_range.h>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Common/ParallelFor.h"
#include "Optimize/Function/GramDecomposition.h"
#include "Optimize/ParticleGaussianModeWriter.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

LegacyCorrespondenceFunction::LegacyCorrespondenceFunction()
    : m_PointsUpdate(std::make_shared<vnl_matrix<double>>(10, 10, 0.0)),
      m_points_mean(std::make_shared<vnl_matrix<double>>(10, 10, 0.0)),
      m_InverseCovMatrix(std::make_shared<PrecisionBlocksType>(PrecisionBlocksType::Zero(10, 3))) {}

LegacyCorrespondenceFunction::~LegacyCorrespondenceFunction() = default;

void LegacyCorrespondenceFunction::ComputeCovarianceMatrix() {
  const vnl_matrix<double>& Y = *m_ShapeMatrix;
  const unsigned int M = Y.rows();
  const unsigned int N = Y.cols();

  // Resized in place, not replaced: clones hold the same shared_ptr and would otherwise keep
  // reading the old matrix.
  vnl_matrix<double>& update = *m_PointsUpdate;
  if (update.rows() != M || update.cols() != N) {
    update.set_size(M, N);
    update.fill(0.0);
  }

  // Row means; nothing to divide without shapes.
  vnl_matrix<double>& mean = *m_points_mean;
  RowMajorShapeMatrix& D = m_Centred;
  CentreRows(Y, mean, D);

  Eigen::Map<RowMajorShapeMatrix> out(update.data_block(), M, N);
  if (m_UseMeanEnergy) {
    m_InverseCovMatrix->setZero();
    out = D;
    // F is the Frobenius norm of the deviations: with F = 4 the energy is 2 and the step limit 1.
    // EnergyAt does not read the zeroed blocks in this form.
    const double F = std::sqrt(D.squaredNorm());
    m_CurrentEnergy = 0.5 * F;
    m_MaxMoveFactor = 0.5 * m_CurrentEnergy;
    return;
  }

  // Without this exit EntropyOf would see no values and return the largest double as the step
  // limit.
  if (N == 0) {
    m_InverseCovMatrix->resize(M, 3);
    m_InverseCovMatrix->setZero();
    m_CurrentEnergy = 0.0;
    m_MaxMoveFactor = 0.0;
    return;
  }

  // The updates D (DᵀD / (N − 1) + a I)⁻¹ and the Gram matrix's eigenvalues (none is
  // zeroed).
  Eigen::VectorXd W;
  WeighShapes(D, m_MinimumVariance, out, W, m_DecompositionFailureReported);

  // The blocks on the diagonal of the precision, the updates times their transpose, each
  // the same small product whichever thread computes it.
  PrecisionBlocksType& blocks = *m_InverseCovMatrix;
  blocks.resize(M, 3);
  const unsigned int blockCount = M / 3;
  const auto diagonal = [&](const tbb::blocked_range<unsigned int>& range) {
    for (unsigned int b = range.begin(); b != range.end(); ++b) {
      const unsigned int r = 3 * b;
      blocks.middleRows<3>(r).noalias() = out.middleRows<3>(r) * out.middleRows<3>(r).transpose();
    }
  };
  const tbb::blocked_range<unsigned int> all(0, blockCount, 64);
  if (uint64_t{M} * N >= kParallelCentringSize) {
    zorvane::parallelFor(all, diagonal);
  } else {
    diagonal(all);
  }
  // The resize leaves rows uninitialised and the blocks cover whole triples only: with M = 8 they
  // fill rows 0 to 5, and rows 6 and 7 are cleared here.
  for (unsigned int r = M - M % 3; r < M; ++r) {
    blocks.row(r).setZero();
  }

  // The centred columns sum to zero, so the Gram matrix has an eigenvalue that is 0 up to rounding
  // and the step limit comes out close to the minimum variance.
  const EntropyStepAndEnergy entropy = EntropyOf(W, m_MinimumVariance);
  m_MaxMoveFactor = entropy.step;
  m_CurrentEnergy = entropy.energy;
}

// Domains are numbered shape by shape: with 2 per shape, d = 5 is domain 1 of column 2. If domain
// 0 has 100 particles, idx = 4 starts at row 300 + 12 = 312. The counts come from the first
// shape's domains, so the other shapes must match them.
uint64_t LegacyCorrespondenceFunction::RowOf(unsigned int idx, unsigned int d, const ParticleSystem& system) const {
  const unsigned int dps = static_cast<unsigned int>(m_ShapeMatrix->GetDomainsPerShape());
  uint64_t start = 0;
  for (unsigned int i = 0; i < d % dps; ++i) {
    start += system.GetNumberOfParticles(i);
  }
  return 3 * start + 3 * static_cast<uint64_t>(idx);
}

double LegacyCorrespondenceFunction::EnergyAt(uint64_t row, unsigned int column) const {
  const LegacyShapeMatrix& Y = *m_ShapeMatrix;
  const double* mean = m_points_mean->data_block();
  const double x[3] = {Y.Value(row, column) - mean[row], Y.Value(row + 1, column) - mean[row + 1],
                       Y.Value(row + 2, column) - mean[row + 2]};
  if (m_UseMeanEnergy) {
    return x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
  }
  // Row-major M x 3 storage keeps the particle's nine values side by side: the block at row 6
  // starts at offset 18.
  const double* g = m_InverseCovMatrix->data() + 3 * row;
  double energy = 0.0;
  for (unsigned int i = 0; i < 3; ++i) {
    energy += x[i] * (g[3 * i] * x[0] + g[3 * i + 1] * x[1] + g[3 * i + 2] * x[2]);
  }
  return energy;
}

LegacyCorrespondenceFunction::VectorType LegacyCorrespondenceFunction::Evaluate(unsigned int idx, unsigned int d,
                                                                                ParticleSystem* system,
                                                                                double& maxStep, double& energy) {
  maxStep = m_MaxMoveFactor;
  const unsigned int column = d / static_cast<unsigned int>(m_ShapeMatrix->GetDomainsPerShape());
  const uint64_t row = RowOf(idx, d, *system);
  energy = EnergyAt(row, column);

  const double* const* U = m_PointsUpdate->data_array();
  const double gradient[3] = {U[row][column], U[row + 1][column], U[row + 2][column]};

  return ToDomainFrame(*system, d, gradient);
}

double LegacyCorrespondenceFunction::Energy(unsigned int idx, unsigned int d, ParticleSystem* system) {
  const unsigned int column = d / static_cast<unsigned int>(m_ShapeMatrix->GetDomainsPerShape());
  return EnergyAt(RowOf(idx, d, *system), column);
}

void LegacyCorrespondenceFunction::BeforeIteration() {
  m_ShapeMatrix->BeforeIteration();
  if (m_Counter == 0) {
    ComputeCovarianceMatrix();
  }
  // The iteration's moves are written column by column, and read back from there by
  // the energies, until AfterIteration.
  m_ShapeMatrix->BeginColumnWrites();
}

void LegacyCorrespondenceFunction::AfterIteration() {
  m_ShapeMatrix->FlushColumnWrites();
  m_ShapeMatrix->AfterIteration();
  CountIteration();
}

// The matrices are shared, but the step limit and energy are copied as numbers: a clone made
// before a computation would see the new updates with the old limit. m_Centred is left out because
// only a computation uses it.
VectorFunction::Pointer LegacyCorrespondenceFunction::Clone() {
  Pointer copy = LegacyCorrespondenceFunction::New();
  CopyTermSettingsTo(*copy);
  copy->m_ShapeMatrix = m_ShapeMatrix;
  copy->m_PointsUpdate = m_PointsUpdate;
  copy->m_points_mean = m_points_mean;
  copy->m_InverseCovMatrix = m_InverseCovMatrix;
  copy->m_MaxMoveFactor = m_MaxMoveFactor;
  copy->m_CurrentEnergy = m_CurrentEnergy;
  return copy.GetPointer();
}

void LegacyCorrespondenceFunction::WriteModes(const std::string& prefix, int n) const {
  auto writer = ParticleGaussianModeWriter<3>::New();
  writer->SetShapeMatrix(m_ShapeMatrix);
  writer->SetFilePrefix(prefix);
  writer->SetNumberOfModes(n);
  writer->Update();
}

}  // namespace zorvane
