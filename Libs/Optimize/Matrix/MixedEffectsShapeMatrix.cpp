/*
 * Fits a population line plus one line per subject to every coordinate row by expectation
 * maximisation, and rebuilds the mean matrix from both. EstimateParameters checks the grouping of
 * the shapes, sizes the parameters and picks a fitRows instance by the number of time points.
 * fitRows builds the subjects' design matrices once and hands ranges of rows to RowFitter objects,
 * which write straight into the parameter storage. UpdateMeanMatrix then reads those parameters,
 * so it has to follow the fit to include the subjects' lines.
 */
#include "Optimize/Matrix/MixedEffectsShapeMatrix.h"

#include <tbb/blocked_range.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "Common/ParallelFor.h"
#include "Optimize/Matrix/RegressionRows.h"

namespace zorvane {

namespace {

// There is no convergence test: each row runs exactly this many passes.
constexpr int kEmIterations = 50;

// Inverse of V(g) for 1 to 4 time points: Eigen's closed forms (cofactors); the zero
// matrix when V(g) is singular.
template <int S>
void invertOrZero(const Eigen::Matrix<double, S, S>& m, Eigen::Matrix<double, S, S>& inverse) {
  double det = 0.0;
  bool invertible = false;
  // With threshold 0 only a determinant of exactly 0 or NaN counts as not invertible. An infinite
  // one passes that check, which is why finiteness is tested separately.
  m.computeInverseAndDetWithCheck(inverse, det, invertible, 0.0);
  if (!invertible || !std::isfinite(det)) {
    inverse.setZero();
  }
}

// More time points: an LDLT factorisation, with the zero matrix for a singular V(g).
void invertOrZero(const Eigen::MatrixXd& m, Eigen::MatrixXd& inverse, Eigen::LDLT<Eigen::MatrixXd>& ldlt) {
  ldlt.compute(m);
  const auto pivots = ldlt.vectorD().cwiseAbs();
  const double largest = pivots.maxCoeff();
  // The pivots are judged relative to the largest: for 5 time points and a largest pivot of 1, a
  // smallest one up to about 1.1e-15 counts as singular. The negated comparison also rejects a
  // NaN.
  if (ldlt.info() != Eigen::Success || !(largest > 0.0) ||
      pivots.minCoeff() <= largest * static_cast<double>(m.rows()) * std::numeric_limits<double>::epsilon()) {
    inverse.setZero();
    return;
  }
  inverse.setIdentity();
  ldlt.solveInPlace(inverse);
}

// A zero result makes β zero in Fit instead of dividing by 0; [[4, 2], [2, 1]], for instance, has
// determinant 4 − 4 = 0.
Eigen::Matrix2d inverse2OrZero(const Eigen::Matrix2d& a) {
  const double det = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  if (det == 0.0) {
    return Eigen::Matrix2d::Zero();
  }
  Eigen::Matrix2d inverse;
  inverse << a(1, 1), -a(0, 1), -a(1, 0), a(0, 0);
  return inverse / det;
}

// The mixed-effects fit of one row at a time, with n time points per subject (NT = n
// for 1 to 4, Eigen::Dynamic beyond), m subjects and N = n·m shapes. The scratch space
// is sized once, so fitting a row allocates nothing for fixed NT.
template <int NT>
class RowFitter {
 public:
  using MatN = Eigen::Matrix<double, NT, NT>;
  using MatN2 = Eigen::Matrix<double, NT, 2>;
  using Mat2N = Eigen::Matrix<double, 2, NT>;
  using VecN = Eigen::Matrix<double, NT, 1>;

  // Z is kept by reference and must outlive the fitter. The resize calls allocate only for
  // Eigen::Dynamic; for a fixed NT they change nothing.
  RowFitter(const std::vector<MatN2>& Z, int n, int m)
      : Z_(Z), n_(n), m_(m), W_(m), ZtW_(m), ZtWZ_(m), y_(m), b_(m) {
    for (int g = 0; g < m; ++g) {
      W_[g].resize(n, n);
      ZtW_[g].resize(2, n);
      y_[g].resize(n);
    }
    V_.resize(n, n);
    ZD_.resize(n, 2);
    e_.resize(n);
  }

  // x: the row's N world coordinates. Writes β (slope, intercept) and the subjects'
  // random effects b(g) (slope, intercept) at randomSlopes[g·stride], randomIntercepts[g·stride].
  void Fit(const double* x, double& slope, double& intercept, double* randomSlopes, double* randomIntercepts,
           size_t stride) {
    const double N = static_cast<double>(n_) * m_;
    for (int g = 0; g < m_; ++g) {
      for (int k = 0; k < n_; ++k) {
        y_[g](k) = x[g * n_ + k];
      }
    }
    // Both variances restart for each row, so a row's result does not depend on the rows this
    // fitter handled before.
    Eigen::Matrix2d D = Eigen::Matrix2d::Identity();
    double sigma2 = 1.0;
    Eigen::Vector2d beta = Eigen::Vector2d::Zero();
    for (int iteration = 0; iteration < kEmIterations; ++iteration) {
      Eigen::Matrix2d A = Eigen::Matrix2d::Zero();
      Eigen::Vector2d h = Eigen::Vector2d::Zero();
      for (int g = 0; g < m_; ++g) {
        ZD_.noalias() = Z_[g] * D;
        V_.noalias() = ZD_ * Z_[g].transpose();
        // Z·D·Zᵀ has rank 2 at most, so with more than two time points it is σ² on the diagonal
        // that makes V invertible. First pass with x = 0, 1: Z·Zᵀ = [[1, 1], [1, 2]], V = [[2, 1],
        // [1, 3]], and W = [[3, −1], [−1, 2]] / 5.
        V_.diagonal().array() += sigma2;
        invert(V_, W_[g]);
        ZtW_[g].noalias() = Z_[g].transpose() * W_[g];
        ZtWZ_[g].noalias() = ZtW_[g] * Z_[g];
        A += ZtWZ_[g];
        h.noalias() += ZtW_[g] * y_[g];
      }
      // Generalised least squares for the population line. It needs the sums over all subjects,
      // hence the second loop for the random effects.
      beta = inverse2OrZero(A) * h;

      double R = 0.0, Q = 0.0;
      Eigen::Matrix2d B = Eigen::Matrix2d::Zero(), S = Eigen::Matrix2d::Zero();
      for (int g = 0; g < m_; ++g) {
        e_ = y_[g];
        e_.noalias() -= Z_[g] * beta;
        // The order matters: b needs the residual from the population line alone, while R below
        // needs what remains after the subject's line is taken off too.
        b_[g].noalias() = D * (ZtW_[g] * e_);
        e_.noalias() -= Z_[g] * b_[g];
        R += e_.squaredNorm();
        // σ²·Q later adds the uncertainty of the random effects to the squared residuals. In the
        // example above trace(W) = 1, so the subject adds 2 − 1·1 = 1.
        Q += n_ - sigma2 * W_[g].trace();
        B.noalias() += b_[g] * b_[g].transpose();
        S += Eigen::Matrix2d::Identity();
        S.noalias() -= ZtWZ_[g] * D;
      }
      // D·S sums the subjects' posterior covariances D − D·ZᵀWZ·D. S was built with the old D, so
      // the product is taken before D is replaced; likewise Q belongs to the old σ².
      const Eigen::Matrix2d DS = D * S;
      D = (B + DS) / static_cast<double>(m_);
      sigma2 = (R + sigma2 * Q) / N;
    }
    // β and b come from the last pass, which used the variances of the pass before; the final
    // update of D and σ² does not enter them.
    slope = beta(0);
    intercept = beta(1);
    for (int g = 0; g < m_; ++g) {
      randomSlopes[g * stride] = b_[g](0);
      randomIntercepts[g * stride] = b_[g](1);
    }
  }

 private:
  void invert(const MatN& v, MatN& w) {
    // The branch must be settled at compile time, because Eigen's checked closed-form inverse
    // accepts only fixed sizes up to 4.
    if constexpr (NT == Eigen::Dynamic) {
      invertOrZero(v, w, ldlt_);
    } else {
      invertOrZero<NT>(v, w);
    }
  }

  const std::vector<MatN2>& Z_;
  const int n_, m_;
  std::vector<MatN> W_;
  std::vector<Mat2N> ZtW_;
  std::vector<Eigen::Matrix2d> ZtWZ_;
  std::vector<VecN> y_;
  std::vector<Eigen::Vector2d> b_;
  MatN V_;
  MatN2 ZD_;
  VecN e_;
  Eigen::LDLT<Eigen::MatrixXd> ldlt_;
};

template <int NT>
void fitRows(const std::vector<double>& X, unsigned int M, int n, int m, const vnl_vector<double>& explanatory,
             vnl_vector<double>& slope, vnl_vector<double>& intercept, vnl_matrix<double>& randomSlopes,
             vnl_matrix<double>& randomIntercepts) {
  using MatN2 = typename RowFitter<NT>::MatN2;
  // The design matrix of every subject: its explanatory values and a column of ones.
  std::vector<MatN2> Z(m);
  // Subject g takes consecutive shapes: with n = 3, subject 1 reads the explanatory values of
  // shapes 3, 4 and 5.
  for (int g = 0; g < m; ++g) {
    Z[g].resize(n, 2);
    for (int k = 0; k < n; ++k) {
      Z[g](k, 0) = regression_rows::ExplanatoryAt(explanatory, static_cast<unsigned int>(g * n + k));
      Z[g](k, 1) = 1.0;
    }
  }
  const size_t N = static_cast<size_t>(n) * m;
  double* slopes = slope.data_block();
  double* intercepts = intercept.data_block();
  double* randomSlopeData = randomSlopes.data_block();
  double* randomInterceptData = randomIntercepts.data_block();
  zorvane::parallelFor(tbb::blocked_range<unsigned int>(0, M, 16), [&](const tbb::blocked_range<unsigned int>& rows) {
    // Each range has its own fitter because Fit overwrites the scratch matrices; Z is shared but
    // only read.
    RowFitter<NT> fitter(Z, n, m);
    for (unsigned int i = rows.begin(); i != rows.end(); ++i) {
      // The random effects are stored subjects × rows, so row i starts at offset i and steps by M:
      // with M = 6, row 2 of subject 1 is entry 1·6 + 2 = 8. Different rows therefore write
      // different entries.
      fitter.Fit(X.data() + i * N, slopes[i], intercepts[i], randomSlopeData + i, randomInterceptData + i, M);
    }
  });
}

}  // namespace

MixedEffectsShapeMatrix::MixedEffectsShapeMatrix() = default;

MixedEffectsShapeMatrix::~MixedEffectsShapeMatrix() = default;

void MixedEffectsShapeMatrix::PrintSelf(std::ostream& os, itk::Indent indent) const {
  Superclass::PrintSelf(os, indent);
}

void MixedEffectsShapeMatrix::Initialize() {
  Superclass::Initialize();
  m_SlopeRand.fill(0.0);
  m_InterceptRand.fill(0.0);
}

void MixedEffectsShapeMatrix::EstimateParameters() {
  WriteNotedResiduals();
  const unsigned int M = rows(), N = cols();
  // Testing for n below 1 first keeps the remainder from dividing by 0. With n = 3, 12 shapes make
  // 4 subjects and 10 throw, before any parameter of an earlier fit is changed.
  const int n = m_TimePointsPerIndividual;
  // Every subject needs its n shapes: the mean update reads the subject of each column.
  if (n < 1 || N % static_cast<unsigned int>(n) != 0) {
    throw std::runtime_error("The number of shapes (" + std::to_string(N) +
                             ") is not a multiple of the time points per subject (" + std::to_string(n) + ")");
  }
  const int m = static_cast<int>(N) / n;
  m_NumIndividuals = m;
  m_Slope.set_size(M);
  m_Intercept.set_size(M);
  m_SlopeRand.set_size(static_cast<unsigned int>(m), M);
  m_InterceptRand.set_size(static_cast<unsigned int>(m), M);
  m_Slope.fill(0.0);
  m_Intercept.fill(0.0);
  m_SlopeRand.fill(0.0);
  m_InterceptRand.fill(0.0);
  // With nothing to fit, the parameters stay at the zeros just written; Fit would otherwise divide
  // by m = 0.
  if (m == 0 || M == 0) {
    return;
  }
  const std::vector<double> X = regression_rows::WorldCoordinates(*this, m_MeanMatrix);
  // Up to 4 time points use fixed-size matrices and closed-form inverses; larger counts take the
  // dynamic version with its factorisation.
  switch (n) {
    case 1:
      fitRows<1>(X, M, n, m, m_Expl, m_Slope, m_Intercept, m_SlopeRand, m_InterceptRand);
      break;
    case 2:
      fitRows<2>(X, M, n, m, m_Expl, m_Slope, m_Intercept, m_SlopeRand, m_InterceptRand);
      break;
    case 3:
      fitRows<3>(X, M, n, m, m_Expl, m_Slope, m_Intercept, m_SlopeRand, m_InterceptRand);
      break;
    case 4:
      fitRows<4>(X, M, n, m, m_Expl, m_Slope, m_Intercept, m_SlopeRand, m_InterceptRand);
      break;
    default:
      fitRows<Eigen::Dynamic>(X, M, n, m, m_Expl, m_Slope, m_Intercept, m_SlopeRand, m_InterceptRand);
      break;
  }
}

void MixedEffectsShapeMatrix::UpdateMeanMatrix() {
  WriteNotedResiduals();
  const unsigned int M = std::min<unsigned int>(m_MeanMatrix.rows(), static_cast<unsigned int>(m_Intercept.size()));
  const unsigned int n = m_TimePointsPerIndividual > 0 ? static_cast<unsigned int>(m_TimePointsPerIndividual) : 0u;
  double** mean = m_MeanMatrix.data_array();
  const double* slope = m_Slope.data_block();
  const double* intercept = m_Intercept.data_block();
  for (unsigned int j = 0; j < m_MeanMatrix.cols(); ++j) {
    const double x = regression_rows::ExplanatoryAt(m_Expl, j);
    // A column without a fitted subject (before the first fit) gets the fixed line.
    const unsigned int g = n > 0 ? j / n : m_SlopeRand.rows();
    // When n is 0, g equals the row count of m_SlopeRand, so this is false and the null pointers
    // below are not read.
    const bool fitted = g < m_SlopeRand.rows();
    const double* randomSlopes = fitted ? m_SlopeRand.data_array()[g] : nullptr;
    const double* randomIntercepts = fitted ? m_InterceptRand.data_array()[g] : nullptr;
    for (unsigned int i = 0; i < M; ++i) {
      double value = intercept[i] + slope[i] * x;
      // For intercept 1, slope 2 and x = 3 the fixed line gives 7; a random intercept of 0.5 and
      // random slope of −1 bring it to 4.5.
      if (fitted && i < m_SlopeRand.cols()) {
        value += randomIntercepts[i] + randomSlopes[i] * x;
      }
      mean[i][j] = value;
    }
  }
}

}  // namespace zorvane
