/*
 * Computes, for each time point and each subject, the mean, centred data, regularised inverse and
 * step length of a small block of the shape matrix, then answers per-particle queries from those
 * stored results. BeforeIteration starts a computation when the counter stands at 0;
 * ComputeCovarianceMatrices cuts the blocks and hands each to computeCovariance. Evaluate then
 * only looks up one time-point entry and one subject entry and adds them, so a computation must
 * have filled the lists first. The lists sit behind shared pointers, which is how clones read the
 * results without copying them.
 */
#include "Optimize/Function/DisentangledCorrespondenceFunction.h"

#include <tbb/blocked_range.h>
#include <tbb/partitioner.h>

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Common/ParallelFor.h"
#include "Optimize/ParticleGaussianModeWriter.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

namespace {

using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using PrecisionBlocks = DisentangledCorrespondenceFunction::PrecisionBlocksType;

// One covariance of the columns of B (rows × C), as the legacy term computes its one:
// the row means, the update (B minus the means, times P in the entropy form), the
// precision's 3 × 3 diagonal blocks (entropy form only) and the step length, returned.
// The Gram matrix is decomposed by Eigen's Jacobi SVD, which is safe to run in many
// tasks at once; for the symmetric Gram matrix its values and left vectors are those of
// any other SVD up to signs and the order of equal values, which P and the blocks do
// not see.
double computeCovariance(const Eigen::Ref<const RowMajorMatrix>& B, double minimumVariance, bool meanEnergy,
                         vnl_matrix<double>& mean, vnl_matrix<double>& update, PrecisionBlocks& precision) {
  // The output must have its final size before it is mapped further down, because the map writes
  // straight into its storage. Both forms then overwrite every element.
  const Eigen::Index dims = B.rows(), C = B.cols();
  if (update.rows() != dims || update.cols() != C) {
    update.set_size(static_cast<unsigned int>(dims), static_cast<unsigned int>(C));
    update.fill(0.0);
  }
  mean.set_size(static_cast<unsigned int>(dims), 1);
  RowMajorMatrix D(dims, C);
  for (Eigen::Index r = 0; r < dims; ++r) {
    double sum = 0.0;
    for (Eigen::Index j = 0; j < C; ++j) {
      sum += B(r, j);
    }
    const double m = sum / static_cast<double>(C);  // not a number without columns
    mean.data_block()[r] = m;
    D.row(r) = B.row(r).array() - m;
  }

  // vnl keeps a matrix row by row in one block, so a row-major map addresses the same elements and
  // no copy back is needed.
  Eigen::Map<RowMajorMatrix> out(update.data_block(), dims, C);
  // Here the update is the centred data itself and the step is a quarter of its Frobenius norm: a
  // squared norm of 16 gives 0.25 * 4 = 1. The precision stays empty, which is why quadratic must
  // be told to use the identity.
  if (meanEnergy) {
    out = D;
    return 0.25 * std::sqrt(D.squaredNorm());
  }
  // Zeroing also sizes the blocks, so rows beyond the last full triple, and the case without
  // columns, hold 0 and not leftover memory.
  precision.setZero(dims, 3);
  if (C == 0) {
    return 0.0;
  }

  // The Gram matrix is C × C, whereas a covariance of the rows would be dims × dims. With 5
  // columns and 300 rows, a 5 × 5 matrix is decomposed, not a 300 × 300 one.
  const Eigen::MatrixXd G = D.transpose() * D;
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(G, Eigen::ComputeFullU);
  const Eigen::MatrixXd& U = svd.matrixU();
  const Eigen::VectorXd& W = svd.singularValues();
  // With one column the centred block is 0: dividing by 1 instead of 0 keeps the
  // update 0 and the step finite.
  const double samples = std::max<double>(static_cast<double>(C) - 1.0, 1.0);
  // Centring makes every row of D sum to 0, so G always has a singular value of about 0. The
  // minimum variance must therefore be positive to keep the inverse finite. With 3 columns and a
  // minimum variance of 0.5, a singular value of 4 gives 1 / (4 / 2 + 0.5) = 0.4, and one of 0
  // gives 2.
  const Eigen::VectorXd s = (W.array() / samples + minimumVariance).inverse();
  const Eigen::MatrixXd P = U * s.asDiagonal() * U.transpose();
  out.noalias() = D * P;

  const RowMajorMatrix A = D * U * s.asDiagonal();
  // Only the diagonal blocks of A Aᵀ are formed, one per particle, so the full dims × dims product
  // is never built.
  for (Eigen::Index r = 0; r + 3 <= dims; r += 3) {
    precision.middleRows<3>(r).noalias() = A.middleRows<3>(r) * A.middleRows<3>(r).transpose();
  }

  double smallest = std::numeric_limits<double>::max();
  for (Eigen::Index j = 0; j < C; ++j) {
    smallest = std::min(smallest, W(j) * W(j) + minimumVariance);
  }
  return smallest;
}

// xᵀ Γ x for the 3-vector x, Γ the identity or the 3 × 3 block at `row` of `blocks`
// (no block there counts as 0).
double quadratic(const double* x, bool identity, const PrecisionBlocks& blocks, uint64_t row) {
  if (identity) {
    return x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
  }
  if (static_cast<uint64_t>(blocks.rows()) < row + 3) {
    return 0.0;
  }
  // Blocks have three values per row, stored row by row, so the block of particle 2 starts at row
  // 6 and at element 18.
  const double* g = blocks.data() + 3 * row;
  double energy = 0.0;
  for (unsigned int i = 0; i < 3; ++i) {
    energy += x[i] * (g[3 * i] * x[0] + g[3 * i + 1] * x[1] + g[3 * i + 2] * x[2]);
  }
  return energy;
}

}  // namespace

// The six lists are allocated once, here, and later emptied and refilled through the same
// pointers. Replacing a pointer instead would leave existing clones reading the old list.
DisentangledCorrespondenceFunction::DisentangledCorrespondenceFunction()
    : m_InverseCovMatrices_time_cohort(std::make_shared<PrecisionListType>()),
      m_InverseCovMatrices_subject(std::make_shared<PrecisionListType>()),
      m_points_mean_time_cohort(std::make_shared<MatrixListType>()),
      m_points_mean_subject(std::make_shared<MatrixListType>()),
      m_PointsUpdate_time_cohort(std::make_shared<MatrixListType>()),
      m_PointsUpdate_subject(std::make_shared<MatrixListType>()) {}

DisentangledCorrespondenceFunction::~DisentangledCorrespondenceFunction() = default;

void DisentangledCorrespondenceFunction::Initialize() {
  // A negative domain count becomes 0 before the conversion to unsigned, which would otherwise
  // turn it into a huge size.
  const unsigned int T = static_cast<unsigned int>(std::max(m_ShapeMatrix->GetDomainsPerShape(), 0));
  const unsigned int N = m_ShapeMatrix->cols();
  m_InverseCovMatrices_time_cohort->clear();
  m_InverseCovMatrices_subject->clear();
  m_points_mean_time_cohort->clear();
  m_points_mean_subject->clear();
  m_PointsUpdate_time_cohort->clear();
  m_PointsUpdate_subject->clear();
  // Unlike the lists, these are not cleared first, so entries that remain keep their previous step
  // until the computation overwrites them. Having every list at full size beforehand lets parallel
  // tasks write by index without any reallocation.
  m_MaxMoveFactorSubjects.resize(N, 0.0);
  m_MaxMoveFactorTimePoints.resize(T, 0.0);
  m_InverseCovMatrices_time_cohort->resize(T);
  m_points_mean_time_cohort->resize(T);
  m_PointsUpdate_time_cohort->resize(T);
  m_InverseCovMatrices_subject->resize(N);
  m_points_mean_subject->resize(N);
  m_PointsUpdate_subject->resize(N);
}

void DisentangledCorrespondenceFunction::ComputeCovarianceMatrices() {
  const vnl_matrix<double>& Y = *m_ShapeMatrix;
  const unsigned int T = static_cast<unsigned int>(std::max(m_ShapeMatrix->GetDomainsPerShape(), 0));
  const unsigned int N = Y.cols();
  // With 24 rows and T = 2, each time point has 12 rows, which is 4 particles of 3 coordinates. T
  // = 0 gives 0 rows and avoids the division.
  const unsigned int dims = T > 0 ? Y.rows() / T : 0;

  // A time point's block holds one domain only when every domain has the same count.
  if (m_ParticleSystem) {
    // Only the domains of the first shape are compared, and without a particle system the check is
    // skipped.
    const unsigned int domains = std::min(T, m_ParticleSystem->GetNumberOfDomains());
    for (unsigned int i = 1; i < domains; ++i) {
      if (m_ParticleSystem->GetNumberOfParticles(i) != m_ParticleSystem->GetNumberOfParticles(0)) {
        throw std::runtime_error("Disentangled correspondence needs the same number of particles in every domain");
      }
    }
  }
  // This comes after the check, so a throw leaves the results of the previous computation in
  // place.
  Initialize();

  const double minimumVariance = m_MinimumVariance;
  const bool meanEnergy = m_UseMeanEnergy;
  if (T > 0) {
    // The rows of one time point lie together in Y, so each block is mapped in place: with 12 rows
    // per block and 5 subjects, block 1 starts at element 60.
    zorvane::parallelFor(
        tbb::blocked_range<unsigned int>(0, T, 1),
        [&](const tbb::blocked_range<unsigned int>& range) {
          for (unsigned int t = range.begin(); t != range.end(); ++t) {
            // Block t of every subject: rows t·dims .. t·dims + dims − 1, all columns.
            const Eigen::Map<const RowMajorMatrix> B(Y.data_block() + static_cast<size_t>(t) * dims * N, dims, N);
            m_MaxMoveFactorTimePoints[t] =
                computeCovariance(B, minimumVariance, meanEnergy, (*m_points_mean_time_cohort)[t],
                                  (*m_PointsUpdate_time_cohort)[t], (*m_InverseCovMatrices_time_cohort)[t]);
          }
        },
        tbb::auto_partitioner());
  }
  if (N > 0) {
    zorvane::parallelFor(
        tbb::blocked_range<unsigned int>(0, N, 1),
        [&](const tbb::blocked_range<unsigned int>& range) {
          // A subject is one column of Y, whose values are not adjacent, so its blocks are copied
          // into K. Each range has its own K and reuses it, since every element is overwritten for
          // the next subject.
          RowMajorMatrix K(dims, T);
          for (unsigned int s = range.begin(); s != range.end(); ++s) {
            // Subject s's time points side by side.
            for (unsigned int i = 0; i < T; ++i) {
              for (unsigned int r = 0; r < dims; ++r) {
                K(r, i) = Y.data_array()[i * dims + r][s];
              }
            }
            m_MaxMoveFactorSubjects[s] =
                computeCovariance(K, minimumVariance, meanEnergy, (*m_points_mean_subject)[s],
                                  (*m_PointsUpdate_subject)[s], (*m_InverseCovMatrices_subject)[s]);
          }
        },
        tbb::auto_partitioner());
  }
}

DisentangledCorrespondenceFunction::VectorType DisentangledCorrespondenceFunction::Evaluate(
    unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep, double& energy) {
  // Domains are numbered shape by shape: with T = 3, domain 7 is time point 1 of subject 2. T must
  // not be 0 here.
  const unsigned int T = static_cast<unsigned int>(m_ShapeMatrix->GetDomainsPerShape());
  const unsigned int s = d / T;
  const unsigned int t = d % T;
  maxStep = m_MaxMoveFactorSubjects.at(s) + m_MaxMoveFactorTimePoints.at(t);

  uint64_t start = 0;
  for (unsigned int i = 0; i < t; ++i) {
    start += system->GetNumberOfParticles(i);
  }
  // One index addresses the full column of Y, the other the results of a single time point. With 4
  // particles per domain, particle 2 of time point 1 has row 3 * 4 + 6 = 18 and local row 6.
  const uint64_t row = 3 * start + 3 * static_cast<uint64_t>(idx);
  const uint64_t local = 3 * static_cast<uint64_t>(idx);

  // Coordinates are read from Y as it is now, while the means, precisions and updates date from
  // the last computation. Between computations the energy can thus follow the particle, but the
  // stored gradient stays the same.
  const double* const* Y = m_ShapeMatrix->data_array();
  const double* timeMean = m_points_mean_time_cohort->at(t).data_block();
  const double* subjectMean = m_points_mean_subject->at(s).data_block();
  double x[3], z[3];
  for (unsigned int r = 0; r < 3; ++r) {
    x[r] = Y[row + r][s] - timeMean[local + r];
    z[r] = Y[row + r][s] - subjectMean[local + r];
  }
  energy = quadratic(x, m_UseMeanEnergy, m_InverseCovMatrices_time_cohort->at(t), local) +
           quadratic(z, m_UseMeanEnergy, m_InverseCovMatrices_subject->at(s), local);

  const double* const* timeUpdate = m_PointsUpdate_time_cohort->at(t).data_array();
  const double* const* subjectUpdate = m_PointsUpdate_subject->at(s).data_array();
  double gradient[3];
  for (unsigned int r = 0; r < 3; ++r) {
    // A time point's update has one column per subject and a subject's update has one per time
    // point, hence the different column indices.
    gradient[r] = timeUpdate[local + r][s] + subjectUpdate[local + r][t];
  }

  return ToDomainFrame(*system, d, gradient);
}

void DisentangledCorrespondenceFunction::BeforeIteration() {
  // The matrix's hook runs first, so a computation that is due works on the matrix as the hook
  // leaves it.
  m_ShapeMatrix->BeforeIteration();
  if (m_Counter == 0) {
    ComputeCovarianceMatrices();
  }
}

void DisentangledCorrespondenceFunction::AfterIteration() {
  m_ShapeMatrix->AfterIteration();
  CountIteration();
}

VectorFunction::Pointer DisentangledCorrespondenceFunction::Clone() {
  Pointer copy = DisentangledCorrespondenceFunction::New();
  CopyTermSettingsTo(*copy);
  copy->m_ShapeMatrix = m_ShapeMatrix;
  copy->m_InverseCovMatrices_time_cohort = m_InverseCovMatrices_time_cohort;
  copy->m_InverseCovMatrices_subject = m_InverseCovMatrices_subject;
  copy->m_points_mean_time_cohort = m_points_mean_time_cohort;
  copy->m_points_mean_subject = m_points_mean_subject;
  copy->m_PointsUpdate_time_cohort = m_PointsUpdate_time_cohort;
  copy->m_PointsUpdate_subject = m_PointsUpdate_subject;
  // Step lengths are copied by value, so a clone keeps those of the moment it was made. One made
  // before the first computation has empty lists, and its Evaluate throws until it has run a
  // computation itself.
  copy->m_MaxMoveFactorTimePoints = m_MaxMoveFactorTimePoints;
  copy->m_MaxMoveFactorSubjects = m_MaxMoveFactorSubjects;
  return copy.GetPointer();
}

void DisentangledCorrespondenceFunction::WriteModes(const std::string& prefix, int n) const {
  auto writer = ParticleGaussianModeWriter<3>::New();
  // The writer receives only the shape matrix, so this does not depend on
  // ComputeCovarianceMatrices having run.
  writer->SetShapeMatrix(m_ShapeMatrix);
  writer->SetFilePrefix(prefix);
  writer->SetNumberOfModes(n);
  writer->Update();
}

}  // namespace zorvane
