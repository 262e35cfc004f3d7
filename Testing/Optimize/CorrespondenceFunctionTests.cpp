#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Optimize/Function/CorrespondenceFunction.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"

namespace zorvane {
namespace {

using Function = CorrespondenceFunction;
using Vector = VectorFunction::VectorType;
using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

vnl_matrix<double> toVnl(const RowMajor& m) {
  vnl_matrix<double> v(static_cast<unsigned int>(m.rows()), static_cast<unsigned int>(m.cols()));
  Eigen::Map<RowMajor>(v.data_block(), m.rows(), m.cols()) = m;
  return v;
}

RowMajor toEigen(const vnl_matrix<double>& v) {
  return Eigen::Map<const RowMajor>(v.data_block(), v.rows(), v.cols());
}

// A function on shape matrices set directly, and a particle system whose domains give
// the counts, fixed flags and frames the function reads (the matrices are not
// registered). Domain d of the system has counts[d] particles.
struct Fixture {
  ShapeMatrix::Pointer values = ShapeMatrix::New();
  ShapeGradientMatrix::Pointer gradients = ShapeGradientMatrix::New();
  Function::Pointer function = Function::New();
  ParticleSystem::Pointer system = ParticleSystem::New();

  Fixture(const RowMajor& x, const RowMajor& j, unsigned int dps, const std::vector<bool>& xyz,
          const std::vector<bool>& normals, const std::vector<unsigned int>& counts) {
    values->SetMatrix(toVnl(x));
    gradients->SetMatrix(toVnl(j));
    function->SetShapeMatrix(values);
    function->SetShapeGradientMatrix(gradients);
    function->SetDomainsPerShape(static_cast<int>(dps));
    for (unsigned int k = 0; k < dps; ++k) {
      function->SetXYZ(static_cast<int>(k), xyz[k]);
      function->SetNormals(static_cast<int>(k), normals[k]);
    }
    function->SetAttributesPerDomain(std::vector<int>(dps, 0));
    function->SetParticleSystem(system);
    system->SetDomainsPerShape(dps);
    for (unsigned int d = 0; d < counts.size(); ++d) {
      system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
      for (unsigned int k = 0; k < counts[d]; ++k) {
        system->GetPosition(k, d);  // the count is what the function reads
      }
    }
  }
  Vector evaluate(unsigned int idx, unsigned int d, double& step, double& energy) {
    return function->Evaluate(idx, d, system, step, energy);
  }
};

// Scaled position rows, with the scaled identity as each particle's gradient block.
RowMajor scaledIdentityGradients(unsigned int particles, unsigned int shapes, const Eigen::Vector3d& scales) {
  RowMajor j = RowMajor::Zero(3 * particles, 3 * shapes);
  for (unsigned int p = 0; p < particles; ++p) {
    for (unsigned int o = 0; o < shapes; ++o) {
      j.block<3, 3>(3 * p, 3 * o) = scales.asDiagonal();
    }
  }
  return j;
}

TEST(CorrespondenceFunction, MeanEnergyPullsScaledPositionsToTheRowMean) {
  const Eigen::Vector3d scales(2.0, 0.5, 3.0);
  RowMajor local(6, 3);  // two particles, three shapes
  local << 1, 2, 6, 0, 0, 3, 5, 5, 5, -1, 1, 0, 2, 4, 6, 7, 8, 9;
  RowMajor x = local;
  for (unsigned int r = 0; r < 6; ++r) {
    x.row(r) *= scales[r % 3];
  }
  Fixture f(x, scaledIdentityGradients(2, 3, scales), 1, {true}, {false}, {2, 2, 2});
  f.function->BeforeIteration();

  const RowMajor centred = x.colwise() - x.rowwise().mean();
  EXPECT_NEAR(f.function->GetEnergy(), 0.5 * centred.norm(), 1e-12);
  EXPECT_NEAR(f.function->GetMaximumStepLength(), 0.25 * centred.norm(), 1e-12);
  for (unsigned int r = 0; r < 6; ++r) {
    for (unsigned int o = 0; o < 3; ++o) {
      EXPECT_NEAR((*f.function->GetPointsUpdate())(r, o), scales[r % 3] * centred(r, o), 1e-12);
    }
  }

  // Particle 1 of shape 2, carried into a domain scaled by 2: the update halves.
  ParticleSystem::TransformType scale2;
  scale2.set_identity();
  scale2(0, 0) = scale2(1, 1) = scale2(2, 2) = 2.0;
  f.system->SetTransform(2, scale2);
  double step = 0.0, energy = 0.0;
  const Vector u = f.evaluate(1, 2, step, energy);
  for (unsigned int c = 0; c < 3; ++c) {
    EXPECT_NEAR(u[c], 0.5 * scales[c] * centred(3 + c, 2), 1e-12);
  }
  EXPECT_NEAR(energy, centred.col(2).segment(3, 3).squaredNorm(), 1e-12);
  EXPECT_DOUBLE_EQ(step, f.function->GetMaximumStepLength());
  EXPECT_DOUBLE_EQ(f.function->Energy(1, 2, f.system), energy);
}

TEST(CorrespondenceFunction, IdenticalShapesGiveNothingToDo) {
  RowMajor x(3, 2);
  x << 1, 1, 2, 2, 3, 3;
  Fixture f(x, scaledIdentityGradients(1, 2, Eigen::Vector3d::Ones()), 1, {true}, {false}, {1, 1});
  // Mean energy: no update, no energy, no step.
  f.function->BeforeIteration();
  EXPECT_EQ(f.function->GetEnergy(), 0.0);
  EXPECT_EQ(f.function->GetMaximumStepLength(), 0.0);
  EXPECT_TRUE(toEigen(*f.function->GetPointsUpdate()).isZero(0.0));

  // Entropy: every singular value is 0, so s = 1 / alpha.
  const double alpha = 0.01;
  f.function->UseEntropy();
  f.function->SetMinimumVariance(alpha);
  f.function->BeforeIteration();
  EXPECT_DOUBLE_EQ(f.function->GetMaximumStepLength(), alpha);
  EXPECT_NEAR(f.function->GetEnergy(), 0.5 * 2 * std::log(alpha), 1e-12);
  EXPECT_TRUE(toEigen(*f.function->GetPointsUpdate()).isZero(0.0));

  // One shape: no division by zero.
  Fixture single(x.leftCols(1), scaledIdentityGradients(1, 1, Eigen::Vector3d::Ones()), 1, {true}, {false}, {1});
  single.function->UseEntropy();
  single.function->SetMinimumVariance(alpha);
  single.function->BeforeIteration();
  EXPECT_NEAR(single.function->GetEnergy(), 0.5 * std::log(alpha), 1e-12);
  EXPECT_TRUE(toEigen(*single.function->GetPointsUpdate()).isZero(0.0));
}

// Two domains per shape: domain 0 with positions and normals (six values per
// particle, 2 particles), domain 1 with positions only (3 particles); five shapes of
// random values and gradients. The block precision, the updates and the energies are
// checked against the full M × M products.
TEST(CorrespondenceFunction, EntropyAgreesWithTheFullPrecision) {
  // Fewer shapes than value rows (the shapes' Gram matrix is decomposed) and more (the
  // values' M x M matrix is): the same formulas.
  for (const unsigned int N : {5u, 30u}) {
    SCOPED_TRACE(std::to_string(N) + " shapes");
    const unsigned int M = 2 * 6 + 3 * 3;
    std::mt19937 random(3);
    std::normal_distribution<double> normal;
    RowMajor x(M, N), j(M, 3 * N);
    for (Eigen::Index r = 0; r < x.size(); ++r) {
      x.data()[r] = normal(random);
    }
    for (Eigen::Index r = 0; r < j.size(); ++r) {
      j.data()[r] = normal(random);
    }
    std::vector<unsigned int> counts;
    for (unsigned int o = 0; o < N; ++o) {
      counts.insert(counts.end(), {2, 3});
    }
    Fixture f(x, j, 2, {true, true}, {true, false}, counts);
    const double alpha = 0.3;
    f.function->UseEntropy();
    f.function->SetMinimumVariance(alpha);
    f.function->BeforeIteration();

    const RowMajor H = x.colwise() - x.rowwise().mean();
    const Eigen::MatrixXd G = H.transpose() * H;
    const Eigen::MatrixXd inverse = (G / (N - 1.0) + alpha * Eigen::MatrixXd::Identity(N, N)).inverse();
    const Eigen::MatrixXd full = H * inverse * inverse * H.transpose();
    const Eigen::MatrixXd Q = H * inverse;

    const std::vector<unsigned int> firstRows = {0, 6, 12, 15, 18};  // first value row of every particle
    const auto& blocks = *f.function->GetPrecision();
    ASSERT_EQ(blocks.rows(), M);
    for (unsigned int row : firstRows) {
      EXPECT_TRUE(blocks.middleRows<3>(row).isApprox(full.block<3, 3>(row, row), 1e-10)) << "row " << row;
    }

    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(G);
    double logSum = 0.0, smallest = 1e300;
    for (unsigned int i = 0; i < N; ++i) {
      const double w = std::max(eigen.eigenvalues()[i], 0.0);
      logSum += std::log(w * w + alpha);
      smallest = std::min(smallest, w * w + alpha);
    }
    EXPECT_NEAR(f.function->GetEnergy(), 0.5 * logSum, 1e-9);
    EXPECT_NEAR(f.function->GetMaximumStepLength(), smallest, 1e-9 * smallest);

    // Updates: three rows per particle of a shape, from the particle's value rows.
    const std::vector<unsigned int> valueCounts = {6, 6, 3, 3, 3};
    const vnl_matrix<double>& update = *f.function->GetPointsUpdate();
    ASSERT_EQ(update.rows(), 15u);
    ASSERT_EQ(update.cols(), N);
    for (unsigned int p = 0; p < 5; ++p) {
      for (unsigned int o = 0; o < N; ++o) {
        const Eigen::Vector3d expected =
            j.block(firstRows[p], 3 * o, valueCounts[p], 3).transpose() * Q.block(firstRows[p], o, valueCounts[p], 1);
        for (unsigned int c = 0; c < 3; ++c) {
          EXPECT_NEAR(update(3 * p + c, o), expected[c], 1e-10) << "particle " << p << " shape " << o;
        }
      }
    }

    // Particle 1 of domain 0 of shape 3 (domain 6) has six values; only the first three
    // enter its energy. Particle 2 of domain 1 of shape 4 (domain 9) reads its own block.
    double step = 0.0, energy = 0.0;
    f.evaluate(1, 6, step, energy);
    const Eigen::Vector3d d6 = H.block<3, 1>(6, 3);
    EXPECT_NEAR(energy, d6.dot(full.block<3, 3>(6, 6) * d6), 1e-10);
    const Vector u = f.evaluate(2, 9, step, energy);
    const Eigen::Vector3d d9 = H.block<3, 1>(18, 4);
    EXPECT_NEAR(energy, d9.dot(full.block<3, 3>(18, 18) * d9), 1e-10);
    for (unsigned int c = 0; c < 3; ++c) {
      EXPECT_DOUBLE_EQ(u[c], update(12 + c, 4));
    }
    EXPECT_DOUBLE_EQ(step, f.function->GetMaximumStepLength());

    // The mean-energy form takes all six values.
    f.function->UseMeanEnergy();
    f.function->BeforeIteration();
    f.evaluate(1, 6, step, energy);
    EXPECT_NEAR(energy, H.col(3).segment(6, 6).squaredNorm(), 1e-12);
  }
}

TEST(CorrespondenceFunction, FixedDomainsKeepZeroUpdates) {
  const unsigned int N = 3;
  RowMajor x(6, N);  // two domains per shape, one particle each, positions only
  x << 1, 2, 4, 0, 3, 3, 5, 1, 2, 2, 2, 9, -1, 0, 4, 7, 7, 1;
  Fixture f(x, scaledIdentityGradients(2, N, Eigen::Vector3d::Ones()), 2, {true, true}, {false, false},
            {1, 1, 1, 1, 1, 1});
  f.system->SetDomainFlag(3);  // the second domain of shape 1
  for (bool entropy : {false, true}) {
    SCOPED_TRACE(entropy ? "entropy" : "mean energy");
    if (entropy) {
      f.function->UseEntropy();
    }
    f.function->BeforeIteration();
    const vnl_matrix<double>& update = *f.function->GetPointsUpdate();
    for (unsigned int o = 0; o < N; ++o) {
      for (unsigned int r = 0; r < 6; ++r) {
        if (o == 1 && r >= 3) {
          EXPECT_EQ(update(r, o), 0.0);
        } else {
          EXPECT_NE(update(r, o), 0.0) << "row " << r << " shape " << o;
        }
      }
    }
  }
}

TEST(CorrespondenceFunction, MinimumVarianceFollowsItsSchedule) {
  struct Case {
    const char* name;
    bool entropy, hold;
    std::vector<double> after;  // alpha after iterations 1..6
  };
  const std::vector<Case> cases = {
      {"held", true, true, {1, 1, 1, 1, 1, 1}},
      {"entropy, not held", true, false, {1, 1, 0.5, 0.5, 0.5, 0.25}},
      {"mean energy, not held", false, false, {1, 1, 1, 1, 1, 1}},
  };
  RowMajor x(3, 2);
  x << 1, 2, 3, 4, 5, 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(x, scaledIdentityGradients(1, 2, Eigen::Vector3d::Ones()), 1, {true}, {false}, {1, 1});
    if (c.entropy) {
      f.function->UseEntropy();
    }
    f.function->SetMinimumVariance(1.0);
    f.function->SetHoldMinimumVariance(c.hold);
    f.function->SetRecomputeCovarianceInterval(3);
    f.function->SetMinimumVarianceDecay(0.5);
    for (double expected : c.after) {
      f.function->BeforeIteration();
      f.function->AfterIteration();
      EXPECT_EQ(f.function->GetMinimumVariance(), expected);
    }
  }
}

TEST(CorrespondenceFunction, ClonesShareTheComputedMatrices) {
  RowMajor x(3, 2);
  x << 1, 2, 3, 4, 5, 7;
  Fixture f(x, scaledIdentityGradients(1, 2, Eigen::Vector3d::Ones()), 1, {true}, {false}, {1, 1});
  f.function->SetAttributeScales({1.0, 2.0, 3.0});
  f.function->SetMinimumVariance(0.5);
  f.function->SetDomainNumber(1);
  const VectorFunction::Pointer cloned = f.function->Clone();
  auto* clone = dynamic_cast<Function*>(cloned.GetPointer());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetShapeMatrix(), f.values.GetPointer());
  EXPECT_EQ(clone->GetShapeGradientMatrix(), f.gradients.GetPointer());
  EXPECT_EQ(clone->GetPointsUpdate(), f.function->GetPointsUpdate());
  EXPECT_EQ(clone->GetMean(), f.function->GetMean());
  EXPECT_EQ(clone->GetPrecision(), f.function->GetPrecision());
  EXPECT_EQ(clone->GetAttributeScales(), f.function->GetAttributeScales());
  EXPECT_EQ(clone->GetXYZ(), f.function->GetXYZ());
  EXPECT_EQ(clone->GetMinimumVariance(), 0.5);
  EXPECT_EQ(clone->GetDomainNumber(), 1u);
  EXPECT_EQ(clone->GetParticleSystem(), f.system.GetPointer());

  // A computation of the master after cloning is what the clone evaluates.
  f.function->BeforeIteration();
  double step = 0.0, energy = 0.0;
  const Vector u = clone->Evaluate(0, 1, f.system, step, energy);
  // Shape 1's deviations from the row means 1.5, 3.5 and 6.
  EXPECT_EQ(u, Vector(0.5, 0.5, 1.0));
  EXPECT_DOUBLE_EQ(energy, 0.25 + 0.25 + 1.0);
}

}  // namespace
}  // namespace zorvane
