/*
 * Checks a correspondence function made of two terms, one over the subjects at a time point and
 * one over the time points of a subject, against dense Eigen formulas built from the same random
 * coordinates. The fixture fills the shape matrix, then connects it and a particle system to the
 * function. BeforeIteration turns the matrix into one set of lists per time point and one per
 * subject, and must run before Evaluate, which reads them for one particle. Domain d belongs to
 * subject d / T at time point d % T.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "Optimize/Function/DisentangledCorrespondenceFunction.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ExceptionText.h"

namespace zorvane {
namespace {

using Function = DisentangledCorrespondenceFunction;
using Vector = VectorFunction::VectorType;
using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// vnl_matrix stores its elements row by row, so the map has to be row-major. Returning by value
// copies them, so the result does not depend on v's buffer.
RowMajor toEigen(const vnl_matrix<double>& v) { return Eigen::Map<const RowMajor>(v.data_block(), v.rows(), v.cols()); }

// T time points (domains per shape) and N subjects of `particles` particles per domain,
// with random coordinates set directly into the shape matrix; the particle system gives
// the counts and frames the function reads. Domain d may get another count.
struct Series {
  unsigned int T, N, particles;
  LegacyShapeMatrix::Pointer matrix = LegacyShapeMatrix::New();
  Function::Pointer function = Function::New();
  ParticleSystem::Pointer system = ParticleSystem::New();
  // Row 3 * (t * particles + k) + c is coordinate c of particle k at time point t, and each column
  // is a subject. With 4 particles, time point 1 starts at row 12.
  RowMajor Y;

  Series(unsigned int t, unsigned int n, unsigned int p, std::vector<unsigned int> counts = {})
      : T(t), N(n), particles(p), Y(3 * p * t, n) {
    // The fixed seed gives every run, and every Series of the same size, the same coordinates.
    std::mt19937 random(5);
    std::normal_distribution<double> normal;
    for (Eigen::Index i = 0; i < Y.size(); ++i) {
      Y.data()[i] = normal(random);
    }
    vnl_matrix<double> y(static_cast<unsigned int>(Y.rows()), static_cast<unsigned int>(Y.cols()));
    Eigen::Map<RowMajor>(y.data_block(), Y.rows(), Y.cols()) = Y;
    matrix->SetMatrix(y);
    matrix->SetDomainsPerShape(static_cast<int>(T));
    function->SetShapeMatrix(matrix);
    function->SetParticleSystem(system);
    system->SetDomainsPerShape(T);
    // Given counts are kept and the remaining domains get p, so an empty list means p particles
    // everywhere.
    counts.resize(T * N, p);
    for (unsigned int d = 0; d < T * N; ++d) {
      system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
      for (unsigned int k = 0; k < counts[d]; ++k) {
        // Called for its effect, since the result is dropped: reading index k makes the domain
        // hold that particle.
        system->GetPosition(k, d);
      }
    }
  }
  unsigned int dims() const { return 3 * particles; }
  // Time point t's block (dims × N) and subject s's time points side by side (dims × T).
  RowMajor timeBlock(unsigned int t) const { return Y.middleRows(t * dims(), dims()); }
  RowMajor subjectBlock(unsigned int s) const {
    RowMajor K(dims(), T);
    for (unsigned int i = 0; i < T; ++i) {
      K.col(i) = Y.col(s).segment(i * dims(), dims());
    }
    return K;
  }
};

// Subtracts each row's mean over the columns. A single column therefore becomes zero.
RowMajor centred(const RowMajor& B) { return B.colwise() - B.rowwise().mean(); }

TEST(DisentangledCorrespondenceFunction, MeanEnergyAddsTheTimePointAndSubjectDeviations) {
  Series s(2, 3, 4);
  s.function->BeforeIteration();
  ASSERT_EQ(s.function->GetTimePointUpdates()->size(), 2u);
  ASSERT_EQ(s.function->GetSubjectUpdates()->size(), 3u);
  for (const auto& u : *s.function->GetTimePointUpdates()) {
    EXPECT_EQ(u.rows(), 12u);
    EXPECT_EQ(u.cols(), 3u);
  }
  for (const auto& u : *s.function->GetSubjectUpdates()) {
    EXPECT_EQ(u.rows(), 12u);
    EXPECT_EQ(u.cols(), 2u);
  }
  // Without UseEntropy no precision is needed: the list has its entries, but the matrix in it is
  // empty.
  EXPECT_TRUE(s.function->GetTimePointPrecisions()->at(0).size() == 0);

  ParticleSystem::TransformType scale2;
  scale2.set_identity();
  scale2(0, 0) = scale2(1, 1) = scale2(2, 2) = 2.0;
  // Domain 5 is subject 2 at time point 1. Its frame is scaled by 2, so an update carried back
  // into it is halved, while energy and step keep their unscaled values.
  s.system->SetTransform(5, scale2);
  for (unsigned int d = 0; d < 6; ++d) {
    const unsigned int subject = d / 2, t = d % 2;
    const RowMajor time = centred(s.timeBlock(t)), own = centred(s.subjectBlock(subject));
    for (unsigned int idx : {0u, 3u}) {
      SCOPED_TRACE("domain " + std::to_string(d) + " particle " + std::to_string(idx));
      double step = 0.0, energy = 0.0;
      const Vector u = s.function->Evaluate(idx, d, s.system, step, energy);
      const Eigen::Vector3d x = time.col(subject).segment(3 * idx, 3), z = own.col(t).segment(3 * idx, 3);
      const double frame = d == 5 ? 0.5 : 1.0;
      for (unsigned int c = 0; c < 3; ++c) {
        EXPECT_NEAR(u[c], frame * (x[c] + z[c]), 1e-12);
      }
      EXPECT_NEAR(energy, x.squaredNorm() + z.squaredNorm(), 1e-12);
      // The norm runs over the whole centred block, so all particles of a domain share one step
      // limit.
      EXPECT_NEAR(step, 0.25 * time.norm() + 0.25 * own.norm(), 1e-12);
    }
  }
}

TEST(DisentangledCorrespondenceFunction, EntropySumsBothTermsWithTheirOwnBlocks) {
  Series s(3, 4, 5);
  const double alpha = 0.2;
  // The mode and the minimum variance are set before BeforeIteration because the lists it builds
  // depend on both.
  s.function->UseEntropy();
  s.function->SetMinimumVariance(alpha);
  s.function->BeforeIteration();

  // The full dims × dims precision D (G / (C − 1) + αI)⁻² Dᵀ and update D (G / (C − 1) + αI)⁻¹.
  const auto full = [alpha](const RowMajor& D, Eigen::MatrixXd& update) {
    const Eigen::Index C = D.cols();
    // Centred columns sum to zero, which makes the Gram matrix singular; αI makes it invertible.
    // The divisor is 3 for the four subjects and 2 for the three time points, and the max keeps it
    // from being 0 for one column.
    const Eigen::MatrixXd Z =
        (D.transpose() * D / std::max(C - 1.0, 1.0) + alpha * Eigen::MatrixXd::Identity(C, C)).inverse();
    update = D * Z;
    return Eigen::MatrixXd(D * Z * Z * D.transpose());
  };
  for (unsigned int d : {1u, 7u, 11u}) {
    const unsigned int subject = d / 3, t = d % 3;
    Eigen::MatrixXd timeUpdate, subjectUpdate;
    const RowMajor time = centred(s.timeBlock(t)), own = centred(s.subjectBlock(subject));
    const Eigen::MatrixXd timePrecision = full(time, timeUpdate), subjectPrecision = full(own, subjectUpdate);
    for (unsigned int idx = 0; idx < 5; ++idx) {
      SCOPED_TRACE("domain " + std::to_string(d) + " particle " + std::to_string(idx));
      const unsigned int r = 3 * idx;
      // The function keeps just each particle's own 3 × 3 diagonal block, stacked in three
      // columns, so particle idx starts at row 3 * idx.
      EXPECT_TRUE(s.function->GetTimePointPrecisions()->at(t).middleRows<3>(r).isApprox(
          timePrecision.block<3, 3>(r, r), 1e-9));
      EXPECT_TRUE(s.function->GetSubjectPrecisions()->at(subject).middleRows<3>(r).isApprox(
          subjectPrecision.block<3, 3>(r, r), 1e-9));
      double step = 0.0, energy = 0.0;
      const Vector u = s.function->Evaluate(idx, d, s.system, step, energy);
      const Eigen::Vector3d x = time.col(subject).segment(r, 3), z = own.col(t).segment(r, 3);
      EXPECT_NEAR(energy,
                  x.dot(timePrecision.block<3, 3>(r, r) * x) + z.dot(subjectPrecision.block<3, 3>(r, r) * z),
                  1e-9);
      for (unsigned int c = 0; c < 3; ++c) {
        // The update comes from the full product and so couples all particles, unlike the energy,
        // which uses only the particle's own block.
        EXPECT_NEAR(u[c], timeUpdate(r + c, subject) + subjectUpdate(r + c, t), 1e-9);
      }
    }
    // Each step length is the smallest squared singular value of its Gram matrix plus α.
    const Eigen::VectorXd w = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(time.transpose() * time)
                                  .eigenvalues()
                                  .cwiseMax(0.0);
    const Eigen::VectorXd v = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(own.transpose() * own)
                                  .eigenvalues()
                                  .cwiseMax(0.0);
    double step = 0.0, energy = 0.0;
    s.function->Evaluate(0, d, s.system, step, energy);
    // The Gram matrices here are not divided by C − 1. Centring leaves each with a smallest
    // eigenvalue of about 0, which rounding may turn negative, hence the clamp; the expected step
    // is about 0.2 + 0.2 = 0.4.
    EXPECT_NEAR(step, w.minCoeff() * w.minCoeff() + alpha + v.minCoeff() * v.minCoeff() + alpha, 1e-9);
  }

  // The schedule: with the variance not held, recompute interval 2 and decay 0.5, the
  // minimum variance halves after every second iteration.
  s.function->SetHoldMinimumVariance(false);
  s.function->SetRecomputeCovarianceInterval(2);
  s.function->SetMinimumVarianceDecay(0.5);
  std::vector<double> alphas;
  for (int i = 0; i < 4; ++i) {
    s.function->BeforeIteration();
    s.function->AfterIteration();
    alphas.push_back(s.function->GetMinimumVariance());
  }
  // That is 0.2, 0.1, 0.1, 0.05. Halving a double is exact, so plain equality holds. The
  // BeforeIteration call at the top of the test does not shift the count.
  EXPECT_EQ(alphas, (std::vector<double>{alpha, alpha / 2, alpha / 2, alpha / 4}));
}

// With one subject, or one time point, one of the terms has a single column: its deviations are 0
// and C − 1 is 0, so an unguarded division would give NaN.
TEST(DisentangledCorrespondenceFunction, OneSubjectOrOneTimePointStaysFinite) {
  for (const auto& [T, N] : {std::pair<unsigned int, unsigned int>{2, 1}, {1, 3}}) {
    Series s(T, N, 2);
    s.function->UseEntropy();
    s.function->BeforeIteration();
    for (unsigned int d = 0; d < T * N; ++d) {
      double step = 0.0, energy = 0.0;
      const Vector u = s.function->Evaluate(1, d, s.system, step, energy);
      EXPECT_TRUE(std::isfinite(step) && std::isfinite(energy) && std::isfinite(u.magnitude()))
          << "T " << T << " N " << N << " domain " << d;
    }
  }
}

TEST(DisentangledCorrespondenceFunction, ClonesShareTheListsOfTheirMaster) {
  Series s(2, 3, 4);
  s.function->SetDomainNumber(4);
  s.function->BeforeIteration();
  const VectorFunction::Pointer cloned = s.function->Clone();
  auto* clone = dynamic_cast<Function*>(cloned.GetPointer());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetShapeMatrix(), s.matrix.GetPointer());
  // Comparing pointers shows that the lists are shared, not copied with equal contents.
  EXPECT_EQ(clone->GetTimePointPrecisions(), s.function->GetTimePointPrecisions());
  EXPECT_EQ(clone->GetSubjectPrecisions(), s.function->GetSubjectPrecisions());
  EXPECT_EQ(clone->GetTimePointMeans(), s.function->GetTimePointMeans());
  EXPECT_EQ(clone->GetSubjectMeans(), s.function->GetSubjectMeans());
  EXPECT_EQ(clone->GetTimePointUpdates(), s.function->GetTimePointUpdates());
  EXPECT_EQ(clone->GetSubjectUpdates(), s.function->GetSubjectUpdates());
  EXPECT_EQ(clone->GetTimePointMaximumStepLengths(), s.function->GetTimePointMaximumStepLengths());
  EXPECT_EQ(clone->GetDomainNumber(), 4u);

  // The master recomputes on new coordinates; the clone reads the same lists.
  vnl_matrix<double> moved = *s.matrix;
  // This is x of particle 0 in domain 0, the one evaluated below. Its deviation grows by 2/3 over
  // three subjects and by 1/2 over two time points, so stale lists would show.
  moved(0, 0) += 1.0;
  s.matrix->SetMatrix(moved);
  // Only the master recomputes, so the clone can agree only if the shared lists are refilled in
  // place rather than replaced.
  s.function->BeforeIteration();
  double step = 0.0, energy = 0.0, masterStep = 0.0, masterEnergy = 0.0;
  const Vector u = clone->Evaluate(0, 0, s.system, step, energy);
  const Vector v = s.function->Evaluate(0, 0, s.system, masterStep, masterEnergy);
  EXPECT_EQ(u, v);
  EXPECT_EQ(energy, masterEnergy);
  EXPECT_EQ(toEigen(clone->GetTimePointMeans()->at(0))(0, 0), toEigen(s.function->GetTimePointMeans()->at(0))(0, 0));
}

TEST(DisentangledCorrespondenceFunction, RefusesDomainsWithDifferentCounts) {
  // Time point 0 has 4 particles and time point 1 has 6, so both subjects total 10; only a
  // comparison between domains finds the difference.
  Series s(2, 2, 4, {4, 6, 4, 6});
  EXPECT_EQ(test::exceptionText<std::runtime_error>([&] { s.function->BeforeIteration(); }),
            "Disentangled correspondence needs the same number of particles in every domain");
  // A time point or subject past the lists.
  Series t(2, 2, 4);
  t.function->BeforeIteration();
  double step = 0.0, energy = 0.0;
  // Valid domains are 0 to 3. Domain 4 maps to subject 4 / 2 = 2, one past the last, although its
  // time point 0 exists.
  EXPECT_THROW(t.function->Evaluate(0, 4, t.system, step, energy), std::out_of_range);
}

}  // namespace
}  // namespace zorvane
