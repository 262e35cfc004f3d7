/*
 * Works out the correspondence term for all shapes at once and hands out the result one particle
 * at a time. BeforeIteration runs ComputeUpdates, which fills the update, mean and precision
 * matrices and the step length; Evaluate then only looks up one particle's rows, so it needs a
 * computation made for the same particle counts and settings. The result matrices are refilled in
 * place, because clones hold pointers to the same objects.
 */
#include "Optimize/Function/CorrespondenceFunction.h"


#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Optimize/Function/GramDecomposition.h"
#include "Optimize/Matrix/AttributeRows.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

// The sizes are only a start, as ComputeUpdates resizes what it fills; the objects must exist now
// so that an early clone already shares them.
CorrespondenceFunction::CorrespondenceFunction()
    : m_PointsUpdate(std::make_shared<vnl_matrix<double>>(10, 10, 0.0)),
      m_points_mean(std::make_shared<vnl_matrix<double>>(10, 10, 0.0)),
      m_InverseCovMatrix(std::make_shared<PrecisionBlocksType>(PrecisionBlocksType::Zero(10, 3))) {}

CorrespondenceFunction::~CorrespondenceFunction() = default;

void CorrespondenceFunction::SetXYZ(int d, bool flag) {
  attribute_rows::SetFlag(m_UseXYZ, m_DomainsPerShape, d, flag);
}

void CorrespondenceFunction::SetNormals(int d, bool flag) {
  attribute_rows::SetFlag(m_UseNormals, m_DomainsPerShape, d, flag);
}

void CorrespondenceFunction::ComputeUpdates(ParticleSystem* system) {
  const vnl_matrix<double>& X = *m_ShapeData;
  const vnl_matrix<double>& J = *m_ShapeGradient;
  const unsigned int M = X.rows();
  const unsigned int N = X.cols();
  const unsigned int dps = static_cast<unsigned int>(m_DomainsPerShape);
  const AttributeRows layout{m_UseXYZ, m_UseNormals, m_AttributesPerDomain};
  // The domains of the first shape that exist so far give the counts.
  const unsigned int domains = std::min(dps, system->GetNumberOfDomains());

  uint64_t particles = 0;
  for (unsigned int i = 0; i < domains; ++i) {
    particles += system->GetNumberOfParticles(i);
  }
  vnl_matrix<double>& update = *m_PointsUpdate;
  // Three rows per particle of one shape: domains of 100 and 50 particles give 450 rows.
  if (update.rows() != 3 * particles || update.cols() != N) {
    update.set_size(static_cast<unsigned int>(3 * particles), N);
  }
  update.fill(0.0);

  vnl_matrix<double>& mean = *m_points_mean;
  RowMajorShapeMatrix& H = m_Centred;
  CentreRows(X, mean, H);

  RowMajorShapeMatrix& Q = m_Weighted;
  if (m_UseMeanEnergy) {
    m_InverseCovMatrix->setZero();
    // The energy is half the Frobenius norm of the deviations and the step half of that:
    // deviations 3 and 4 alone give F = 5, energy 2.5 and step 1.25.
    const double F = std::sqrt(H.squaredNorm());
    m_CurrentEnergy = 0.5 * F;
    m_MaxMoveFactor = 0.5 * m_CurrentEnergy;
    // With Z the identity, the centred values are Q already; swapping buffers saves a copy, and H
    // is refilled by the next computation.
    Q.swap(H);
  } else {
    // Q = H (HᵀH / (N − 1) + a I)⁻¹ and the Gram matrix's eigenvalues (none is zeroed).
    Q.resize(M, N);
    Eigen::VectorXd W;
    WeighShapes(H, m_MinimumVariance, Q, W, m_DecompositionFailureReported);

    // The precision's block at each particle's first value row, from the precision Q Qᵀ.
    PrecisionBlocksType& blocks = *m_InverseCovMatrix;
    blocks.setZero(M, 3);
    for (unsigned int k = 0; k < domains; ++k) {
      const uint64_t first = layout.StartOf(*system, k).row;
      const unsigned int v = layout.ValuesPerParticle(k);
      const unsigned int b = std::min(3u, v);
      const uint64_t n = system->GetNumberOfParticles(k);
      for (uint64_t u = 0; u < n; ++u) {
        const uint64_t row = first + u * v;
        // Stops before a particle whose rows would run past the end of X; its block stays zero.
        if (row + b > M) {
          break;
        }
        blocks.block(static_cast<Eigen::Index>(row), 0, b, b).noalias() =
            Q.middleRows(static_cast<Eigen::Index>(row), b) * Q.middleRows(static_cast<Eigen::Index>(row), b).transpose();
      }
    }

    const EntropyStepAndEnergy entropy = EntropyOf(W, m_MinimumVariance);
    m_MaxMoveFactor = N > 0 ? entropy.step : 0.0;
    m_CurrentEnergy = entropy.energy;
  }

  // Every particle's update: Jᵀ·x over its value rows, in its shape's column.
  const double* const* j = J.data_array();
  double* const* out = update.data_array();
  for (unsigned int k = 0; k < domains; ++k) {
    const AttributeRows::Start start = layout.StartOf(*system, k);
    const unsigned int v = layout.ValuesPerParticle(k);
    const uint64_t n = system->GetNumberOfParticles(k);
    for (unsigned int o = 0; o < N; ++o) {
      // Shape o owns columns 3o to 3o + 2 of J: shape 2 needs columns 6 to 8, so with fewer than
      // nine columns its update stays zero.
      if (system->GetDomainFlag(o * dps + k) || 3 * o + 3 > J.cols()) {
        continue;
      }
      for (uint64_t u = 0; u < n; ++u) {
        const uint64_t row = start.row + u * v;
        if (row + v > M || row + v > J.rows()) {
          break;
        }
        // A row of J holds one value's derivatives by the particle's x, y and z; summing them
        // weighted by Q applies the chain rule.
        double g[3] = {0.0, 0.0, 0.0};
        for (unsigned int r = 0; r < v; ++r) {
          const double x = Q(static_cast<Eigen::Index>(row + r), o);
          const double* jr = j[row + r] + 3 * o;
          g[0] += jr[0] * x;
          g[1] += jr[1] * x;
          g[2] += jr[2] * x;
        }
        // start.particle counts the particles of the shape's earlier domains: with 100 before it,
        // particle 4 fills rows 312 to 314.
        const uint64_t target = 3 * (start.particle + u);
        out[target][o] = g[0];
        out[target + 1][o] = g[1];
        out[target + 2][o] = g[2];
      }
    }
  }
}

// With two domains per shape, d = 5 is domain k = 1 of shape o = 2. The indices are not checked,
// so idx and d must lie within the last computation, and domains per shape must not be 0.
CorrespondenceFunction::VectorType CorrespondenceFunction::Evaluate(unsigned int idx, unsigned int d,
                                                                    ParticleSystem* system, double& maxStep,
                                                                    double& energy) {
  maxStep = m_MaxMoveFactor;
  const unsigned int dps = static_cast<unsigned int>(m_DomainsPerShape);
  const unsigned int k = d % dps;
  const unsigned int o = d / dps;
  const AttributeRows layout{m_UseXYZ, m_UseNormals, m_AttributesPerDomain};
  const AttributeRows::Start start = layout.StartOf(*system, k);
  const unsigned int v = layout.ValuesPerParticle(k);
  const uint64_t row = start.row + static_cast<uint64_t>(idx) * v;

  const double* const* X = m_ShapeData->data_array();
  const double* mean = m_points_mean->data_block();
  if (m_UseMeanEnergy) {
    energy = 0.0;
    for (unsigned int r = 0; r < v; ++r) {
      const double x = X[row + r][o] - mean[row + r];
      energy += x * x;
    }
  } else {
    // Only the first (up to) three values enter: the rest of F is 0.
    const unsigned int b = std::min(3u, v);
    double x[3] = {0.0, 0.0, 0.0};
    for (unsigned int r = 0; r < b; ++r) {
      x[r] = X[row + r][o] - mean[row + r];
    }
    // Storage is row-major with three columns, so the block at value row 6 starts at element 18.
    // With fewer than three values the unused columns are zero.
    const double* block = m_InverseCovMatrix->data() + 3 * row;
    energy = 0.0;
    for (unsigned int r = 0; r < b; ++r) {
      energy += x[r] * (block[3 * r] * x[0] + block[3 * r + 1] * x[1] + block[3 * r + 2] * x[2]);
    }
  }

  const double* const* U = m_PointsUpdate->data_array();
  const uint64_t target = 3 * (start.particle + idx);
  const double gradient[3] = {U[target][o], U[target + 1][o], U[target + 2][o]};

  return ToDomainFrame(*system, d, gradient);
}

void CorrespondenceFunction::BeforeIteration() { ComputeUpdates(m_ParticleSystem); }

void CorrespondenceFunction::AfterIteration() {
  CountIteration();
}

// The matrices are shared, but the energy and step length are copied as numbers and keep their
// values from the time of cloning until the clone runs ComputeUpdates itself. The centred and
// weighted buffers start empty, since Evaluate does not read them.
VectorFunction::Pointer CorrespondenceFunction::Clone() {
  Pointer copy = CorrespondenceFunction::New();
  CopyTermSettingsTo(*copy);
  copy->m_AttributeScales = m_AttributeScales;
  copy->m_CurrentEnergy = m_CurrentEnergy;
  copy->m_MaxMoveFactor = m_MaxMoveFactor;
  copy->m_AttributesPerDomain = m_AttributesPerDomain;
  copy->m_DomainsPerShape = m_DomainsPerShape;
  copy->m_UseNormals = m_UseNormals;
  copy->m_UseXYZ = m_UseXYZ;
  copy->m_PointsUpdate = m_PointsUpdate;
  copy->m_points_mean = m_points_mean;
  copy->m_InverseCovMatrix = m_InverseCovMatrix;
  copy->m_ShapeData = m_ShapeData;
  copy->m_ShapeGradient = m_ShapeGradient;
  return copy.GetPointer();
}

}  // namespace zorvane
