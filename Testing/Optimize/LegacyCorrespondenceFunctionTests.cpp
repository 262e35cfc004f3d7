#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Optimize/Function/GramDecomposition.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"

namespace zorvane {
namespace {

using Function = LegacyCorrespondenceFunction;
using Vector = VectorFunction::VectorType;

vnl_matrix<double> matrixOf(std::vector<std::vector<double>> rows) {
  vnl_matrix<double> m(static_cast<unsigned int>(rows.size()), static_cast<unsigned int>(rows[0].size()));
  for (unsigned int r = 0; r < m.rows(); ++r) {
    for (unsigned int c = 0; c < m.cols(); ++c) {
      m(r, c) = rows[r][c];
    }
  }
  return m;
}

// A function on a shape matrix set directly, and a particle system whose domains
// give the counts and frames that Evaluate reads (the matrix is not registered).
struct Fixture {
  LegacyShapeMatrix::Pointer matrix = LegacyShapeMatrix::New();
  Function::Pointer function = Function::New();
  ParticleSystem::Pointer system = ParticleSystem::New();

  Fixture(const vnl_matrix<double>& y, unsigned int dps, const std::vector<unsigned int>& counts) {
    matrix->SetMatrix(y);
    matrix->SetDomainsPerShape(static_cast<int>(dps));
    function->SetShapeMatrix(matrix);
    system->SetDomainsPerShape(dps);
    for (unsigned int d = 0; d < counts.size(); ++d) {
      system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
      for (unsigned int k = 0; k < counts[d]; ++k) {
        system->GetPosition(k, d);  // the count is what Evaluate reads
      }
    }
  }
  Vector evaluate(unsigned int idx, unsigned int d, double& step, double& energy) {
    return function->Evaluate(idx, d, system, step, energy);
  }
};

TEST(LegacyCorrespondenceFunction, MeanEnergyMovesShapesTowardTheMean) {
  // Two particles (6 rows), three shapes.
  const vnl_matrix<double> y = matrixOf({{1, 2, 6}, {0, 0, 3}, {5, 5, 5}, {-1, 1, 0}, {2, 4, 6}, {7, 8, 9}});
  Fixture f(y, 1, {2, 2, 2});
  f.function->BeforeIteration();
  double frobenius2 = 0.0;
  for (unsigned int r = 0; r < 6; ++r) {
    const double mean = (y(r, 0) + y(r, 1) + y(r, 2)) / 3.0;
    EXPECT_DOUBLE_EQ((*f.function->GetMean())(r, 0), mean);
    for (unsigned int c = 0; c < 3; ++c) {
      EXPECT_DOUBLE_EQ((*f.function->GetPointsUpdate())(r, c), y(r, c) - mean);
      frobenius2 += (y(r, c) - mean) * (y(r, c) - mean);
    }
  }
  double step = 0.0, energy = 0.0;
  const Vector update = f.evaluate(1, 2, step, energy);
  EXPECT_DOUBLE_EQ(step, 0.25 * std::sqrt(frobenius2));
  EXPECT_DOUBLE_EQ(f.function->GetEnergy(), 0.5 * std::sqrt(frobenius2));
  // Particle 1 of shape 2: rows 3..5 of column 2, deviations (0, 2, 1).
  EXPECT_EQ(update, Vector(0.0, 2.0, 1.0));
  EXPECT_DOUBLE_EQ(energy, 5.0);
  EXPECT_DOUBLE_EQ(f.function->Energy(1, 2, f.system), 5.0);

  // The update is carried into the domain's frame.
  ParticleSystem::TransformType scale2;
  scale2.set_identity();
  scale2(0, 0) = scale2(1, 1) = scale2(2, 2) = 2.0;
  f.system->SetTransform(2, scale2);
  EXPECT_EQ(f.evaluate(1, 2, step, energy), Vector(0.0, 1.0, 0.5));
}

TEST(LegacyCorrespondenceFunction, IdenticalShapesGiveNothingToDo) {
  Fixture f(matrixOf({{1, 1}, {2, 2}, {3, 3}}), 1, {1, 1});
  f.function->BeforeIteration();
  double step = -1.0, energy = -1.0;
  EXPECT_EQ(f.evaluate(0, 1, step, energy), Vector(0.0));
  EXPECT_EQ(step, 0.0);
  EXPECT_EQ(energy, 0.0);
}

TEST(LegacyCorrespondenceFunction, EntropyNumbersOfAHandComputedMatrix) {
  // One particle, three shapes, centred deviations only along x: D = [1 -1 0; 0; 0].
  // G = DᵀD has the eigenvalues 2, 0, 0; with minimum variance 0.5, N - 1 = 2:
  // lambda = (1.5, 0.5, 0.5), and D's rows lie along the first eigenvector, so the
  // update is D / 1.5, the precision block diag(2 / 1.5², 0, 0), the energy
  // 0.5 (ln(4.5) + 2 ln(0.5)) and the largest step min(2² + 0.5, 0.5, 0.5).
  Fixture f(matrixOf({{3, 1, 2}, {7, 7, 7}, {0, 0, 0}}), 1, {1, 1, 1});
  f.function->UseEntropy();
  f.function->SetMinimumVariance(0.5);
  f.function->BeforeIteration();
  EXPECT_NEAR(f.function->GetEnergy(), 0.5 * (std::log(4.5) + 2.0 * std::log(0.5)), 1e-12);
  EXPECT_NEAR(f.function->GetMaximumStepLength(), 0.5, 1e-12);
  double step = 0.0, energy = 0.0;
  const Vector update = f.evaluate(0, 0, step, energy);
  EXPECT_NEAR(update[0], 1.0 / 1.5, 1e-12);
  EXPECT_NEAR(update[1], 0.0, 1e-12);
  EXPECT_NEAR(update[2], 0.0, 1e-12);
  EXPECT_NEAR(energy, 2.0 / 2.25, 1e-12);
  EXPECT_NEAR(f.evaluate(0, 1, step, energy)[0], -1.0 / 1.5, 1e-12);
  const auto& block = *f.function->GetPrecision();
  ASSERT_EQ(block.rows(), 3);
  EXPECT_NEAR(block(0, 0), 2.0 / 2.25, 1e-12);
  EXPECT_NEAR(block.cwiseAbs().sum(), 2.0 / 2.25, 1e-12);
}

TEST(LegacyCorrespondenceFunction, PrecisionBlocksMatchTheFullProduct) {
  // Fewer shapes than coordinates (the shapes' N x N Gram matrix is decomposed) and more
  // shapes than coordinates (the coordinates' M x M matrix is): the same formulas.
  for (const auto& [M, N] : {std::pair<unsigned int, unsigned int>{12, 5}, {6, 20}, {9, 9}}) {
    SCOPED_TRACE(std::to_string(M) + " rows, " + std::to_string(N) + " shapes");
    std::mt19937 random(7 * M + N);
    std::normal_distribution<double> normal;
    vnl_matrix<double> y(M, N);
    for (unsigned int r = 0; r < M; ++r) {
      for (unsigned int c = 0; c < N; ++c) {
        y(r, c) = 10.0 * r + normal(random);
      }
    }
    Fixture f(y, 1, std::vector<unsigned int>(N, M / 3));
    f.function->UseEntropy();
    f.function->SetMinimumVariance(0.1);
    f.function->ComputeCovarianceMatrix();

    // D (G / (N - 1) + v I)^-1 Dᵀ squared in the middle, formed in full.
    Eigen::MatrixXd D(M, N);
    for (unsigned int r = 0; r < M; ++r) {
      double mean = 0.0;
      for (unsigned int c = 0; c < N; ++c) {
        mean += y(r, c) / N;
      }
      for (unsigned int c = 0; c < N; ++c) {
        D(r, c) = y(r, c) - mean;
      }
    }
    const Eigen::MatrixXd G = D.transpose() * D;
    const Eigen::MatrixXd inverse = (G / (N - 1.0) + 0.1 * Eigen::MatrixXd::Identity(N, N)).inverse();
    const Eigen::MatrixXd full = D * inverse * inverse * D.transpose();
    const Eigen::MatrixXd update = D * inverse;

    const auto& blocks = *f.function->GetPrecision();
    ASSERT_EQ(blocks.rows(), M);
    for (unsigned int r = 0; r < M; r += 3) {
      const Eigen::Matrix3d expected = full.block<3, 3>(r, r);
      EXPECT_LE((blocks.middleRows<3>(r) - expected).cwiseAbs().maxCoeff(), 1e-12 * expected.cwiseAbs().maxCoeff())
          << "block at row " << r;
    }
    for (unsigned int r = 0; r < M; ++r) {
      for (unsigned int c = 0; c < N; ++c) {
        EXPECT_NEAR((*f.function->GetPointsUpdate())(r, c), update(r, c), 1e-12 * update.cwiseAbs().maxCoeff());
      }
    }
    // Energy and step from all N eigenvalues of G: those only G has (N > M) count as 0.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(G);
    double logSum = 0.0, smallest = 1e300;
    for (unsigned int i = 0; i < N; ++i) {
      const double w = std::abs(eigen.eigenvalues()[i]);
      logSum += std::log(w * w + 0.1);
      smallest = std::min(smallest, w * w + 0.1);
    }
    EXPECT_NEAR(f.function->GetEnergy(), 0.5 * logSum, 1e-10 * std::abs(logSum));
    EXPECT_NEAR(f.function->GetMaximumStepLength(), smallest, 1e-10 * smallest);
  }
}

TEST(LegacyCorrespondenceFunction, ManyShapesOfFewCoordinatesKeepASmallMinimumVarianceExact) {
  // 400 shapes of two particles whose centred coordinates are orthogonal waves over the
  // shapes, so that the update is known in closed form: row i of D divided by
  // (‖D_i‖² / (N - 1) + v). The shapes' 400 x 400 Gram matrix has 394 eigenvalues that
  // are 0 but come out of a solver as rounding noise; weighted by 1 / v they lent the
  // update errors in proportion to 1 / v (7e-5 of its size at v = 1e-8). The
  // coordinates' 6 x 6 matrix has no such eigenvalues.
  const unsigned int M = 6, N = 400;
  const double v = 1e-8;
  vnl_matrix<double> y(M, N);
  for (unsigned int i = 0; i < M; ++i) {
    for (unsigned int c = 0; c < N; ++c) {
      const double phase = 2.0 * M_PI * (i / 2 + 1) * c / N;
      y(i, c) = 100.0 + (10.0 + 5.0 * i) * (i % 2 ? std::sin(phase) : std::cos(phase));
    }
  }
  Fixture f(y, 1, std::vector<unsigned int>(N, M / 3));
  f.function->UseEntropy();
  f.function->SetMinimumVariance(v);
  f.function->ComputeCovarianceMatrix();
  vnl_matrix<double> mean;
  RowMajorShapeMatrix D;
  CentreRows(y, mean, D);
  double largest = 0.0, worst = 0.0;
  for (unsigned int i = 0; i < M; ++i) {
    const double scale = 1.0 / (D.row(i).squaredNorm() / (N - 1.0) + v);
    for (unsigned int c = 0; c < N; ++c) {
      largest = std::max(largest, std::abs(D(i, c) * scale));
      worst = std::max(worst, std::abs((*f.function->GetPointsUpdate())(i, c) - D(i, c) * scale));
    }
  }
  EXPECT_LE(worst, 1e-10 * largest);
}

TEST(LegacyCorrespondenceFunction, SameResultsOnOneAndEightThreads) {
  // Sizes whose products and decompositions run in blocks side by side: the population's
  // 3,072 rows of 50 shapes, 16 particles of 1,600 shapes, rows left over after the last
  // whole block, and the mean energy. Bit for bit the same updates, precision, energy
  // and step.
  struct Case {
    unsigned int M, N;
    bool entropy;
  };
  for (const Case& c : {Case{3072, 50, true}, Case{48, 1600, true}, Case{579, 300, true}, Case{3075, 50, false}}) {
    SCOPED_TRACE(std::to_string(c.M) + " x " + std::to_string(c.N) + (c.entropy ? " entropy" : " mean energy"));
    std::mt19937 random(c.M + c.N);
    std::normal_distribution<double> normal;
    vnl_matrix<double> y(c.M, c.N);
    for (unsigned int r = 0; r < c.M; ++r) {
      for (unsigned int k = 0; k < c.N; ++k) {
        y(r, k) = 0.01 * r + normal(random);
      }
    }
    std::vector<double> results[2];
    for (int run = 0; run < 2; ++run) {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, run == 0 ? 1 : 8);
      Fixture f(y, 1, std::vector<unsigned int>(c.N, c.M / 3));
      if (c.entropy) {
        f.function->UseEntropy();
      }
      f.function->ComputeCovarianceMatrix();
      const vnl_matrix<double>& u = *f.function->GetPointsUpdate();
      const auto& p = *f.function->GetPrecision();
      results[run].assign(u.data_block(), u.data_block() + u.size());
      results[run].insert(results[run].end(), p.data(), p.data() + p.size());
      results[run].push_back(f.function->GetEnergy());
      results[run].push_back(f.function->GetMaximumStepLength());
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)), 0);
  }
}

// Counts the computations through the virtual slot.
class CountingFunction : public LegacyCorrespondenceFunction {
 public:
  using Self = CountingFunction;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  int computations = 0;
  void ComputeCovarianceMatrix() override {
    ++computations;
    LegacyCorrespondenceFunction::ComputeCovarianceMatrix();
  }
};

TEST(LegacyCorrespondenceFunction, RecomputeAndDecaySchedule) {
  struct Case {
    const char* what;
    bool entropy, hold;
    std::vector<int> recomputedBefore;  // iterations (1-based)
    std::vector<double> varianceAfter;
  };
  const Case cases[] = {
      {"entropy, decaying every second iteration", true, false, {1, 3, 5}, {1e-5, 5e-6, 5e-6, 2.5e-6, 2.5e-6, 1.25e-6}},
      {"entropy, held", true, true, {1, 2, 3, 4, 5, 6}, {1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 1e-5}},
      {"mean energy never decays", false, false, {1, 2, 3, 4, 5, 6}, {1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 1e-5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingFunction::Pointer f = CountingFunction::New();
    LegacyShapeMatrix::Pointer matrix = LegacyShapeMatrix::New();
    matrix->SetMatrix(matrixOf({{0, 1, 3}, {1, 1, 2}, {0, 0, 1}}));
    f->SetShapeMatrix(matrix);
    if (c.entropy) {
      f->UseEntropy();
    }
    f->SetHoldMinimumVariance(c.hold);
    f->SetMinimumVarianceDecay(0.5);
    f->SetRecomputeCovarianceInterval(2);
    std::vector<int> recomputed;
    std::vector<double> variance;
    for (int it = 1; it <= 6; ++it) {
      const int before = f->computations;
      f->BeforeIteration();
      if (f->computations > before) {
        recomputed.push_back(it);
      }
      f->AfterIteration();
      variance.push_back(f->GetMinimumVariance());
    }
    EXPECT_EQ(recomputed, c.recomputedBefore);
    for (size_t i = 0; i < variance.size(); ++i) {
      EXPECT_DOUBLE_EQ(variance[i], c.varianceAfter[i]) << "after iteration " << i + 1;
    }
  }
}

TEST(LegacyCorrespondenceFunction, CloneSeesLaterComputations) {
  Fixture f(matrixOf({{0, 2}, {0, 0}, {0, 0}}), 1, {1, 1});
  f.function->BeforeIteration();
  auto clone = f.function->Clone();
  EXPECT_EQ(dynamic_cast<Function*>(clone.GetPointer())->GetShapeMatrix(), f.matrix.GetPointer());
  double step = 0.0;
  EXPECT_EQ(clone->Evaluate(0, 1, f.system, step), Vector(1.0, 0.0, 0.0));
  f.matrix->SetMatrix(matrixOf({{0, 6}, {0, 0}, {0, 0}}));
  f.function->BeforeIteration();
  EXPECT_EQ(clone->Evaluate(0, 1, f.system, step), Vector(3.0, 0.0, 0.0));
}

TEST(LegacyCorrespondenceFunction, SecondDomainRowsStartAfterTheFirstDomainsParticles) {
  // dps 2; shape 0 and 1 each hold 2 particles in their first domain and 3 in their
  // second: 15 rows. Shape 1 (column 1) is the mean plus the row number.
  vnl_matrix<double> y(15, 2, 0.0);
  for (unsigned int r = 0; r < 15; ++r) {
    y(r, 1) = 2.0 * r;
  }
  Fixture f(y, 2, {2, 3, 2, 3});
  f.function->BeforeIteration();
  double step = 0.0, energy = 0.0;
  // Particle 1 of domain 3: rows 3 * 2 + 3 * 1 = 9..11 of column 1.
  EXPECT_EQ(f.evaluate(1, 3, step, energy), Vector(9.0, 10.0, 11.0));
}

TEST(LegacyCorrespondenceFunction, EntropyWithFewerThanTwoShapesStaysFinite) {
  {
    SCOPED_TRACE("one shape");
    Fixture f(matrixOf({{1}, {2}, {3}}), 1, {1});
    f.function->UseEntropy();
    f.function->BeforeIteration();
    double step = 0.0, energy = 0.0;
    EXPECT_EQ(f.evaluate(0, 0, step, energy), Vector(0.0));
    EXPECT_EQ(energy, 0.0);
    EXPECT_NEAR(f.function->GetEnergy(), 0.5 * std::log(1e-5), 1e-12);
  }
  {
    SCOPED_TRACE("no shapes");
    Fixture f(vnl_matrix<double>(6, 0), 1, {});
    f.function->UseEntropy();
    f.function->BeforeIteration();
    EXPECT_EQ(f.function->GetEnergy(), 0.0);
    EXPECT_EQ(f.function->GetPointsUpdate()->cols(), 0u);
  }
}

}  // namespace
}  // namespace zorvane
