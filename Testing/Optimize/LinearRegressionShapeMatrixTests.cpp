/*
 * Checks how the regression matrices follow a ParticleSystem they observe: world coordinates go in
 * at three rows per particle and one column per shape, and BeforeIteration fits each row as a line
 * over the explanatory values. A position set after a fit is stored as its residual from the
 * fitted mean, so the tests alternate fits with passes that set positions. Matrices are registered
 * before the first domain is added, because they grow through the system's events. The last test
 * puts two matrices on one system and requires deferred writes to give the same numbers as
 * immediate ones.
 */
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"
#include "Optimize/Matrix/MixedEffectsShapeMatrix.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace {

using test::pt;
using Point = ParticleSystem::PointType;

// Copies into a std::vector so that one EXPECT_EQ compares the length and each element and prints
// both sides on failure.
std::vector<double> valuesOf(const vnl_vector<double>& v) { return std::vector<double>(v.begin(), v.end()); }

// One shape per domain, each with one particle at (10, 0, 0) on its sphere, moved into
// the common frame by a translation: world coordinates x = 2e, y = 0, z = 3e + 1 for
// the shape's explanatory value e (through the translations), or whatever `world` gives.
struct Shapes {
  ParticleSystem::Pointer system = ParticleSystem::New();
  LinearRegressionShapeMatrix::Pointer matrix = LinearRegressionShapeMatrix::New();

  // The translation has to be set before AddPosition, since the add stores the world position. For
  // e = 2 the shift is (-6, 0, 7), which takes (10, 0, 0) to (4, 0, 7).
  explicit Shapes(const std::vector<double>& explanatory) {
    system->RegisterObserver(matrix);
    matrix->SetExplanatory(explanatory);
    for (unsigned int d = 0; d < explanatory.size(); ++d) {
      system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
      ParticleSystem::TransformType t;
      t.set_identity();
      t(0, 3) = 2.0 * explanatory[d] - 10.0;
      t(2, 3) = 3.0 * explanatory[d] + 1.0;
      system->SetTransform(d, t);
      system->AddPosition(pt(10.0, 0.0, 0.0), d);
    }
  }
  // Every particle set again at its own position: the matrix then holds residuals.
  void setAll() {
    // The particle does not move; the set event is what counts, because it writes the world
    // position minus the current mean. Before the first fit the mean is zero, so this writes raw
    // coordinates.
    for (unsigned int d = 0; d < system->GetNumberOfDomains(); ++d) {
      system->SetPosition(system->GetPosition(0, d), 0, d);
    }
  }
};

// With e = 1, 2, 3 the x row is 2, 4, 6, the y row is 0 and the z row is 4, 7, 10, so the lines
// are known exactly: 2e, 0 and 3e + 1.
TEST(LinearRegressionShapeMatrix, FitsEveryCoordinateRowAndStoresResiduals) {
  Shapes s({1.0, 2.0, 3.0});
  ASSERT_EQ(s.matrix->rows(), 3u);
  ASSERT_EQ(s.matrix->cols(), 3u);
  // Added positions are stored raw.
  EXPECT_EQ((*s.matrix)(0, 1), 4.0);
  s.matrix->BeforeIteration();
  const std::vector<double> slope = valuesOf(s.matrix->GetSlope()), intercept = valuesOf(s.matrix->GetIntercept());
  ASSERT_EQ(slope.size(), 3u);
  EXPECT_NEAR(slope[0], 2.0, 1e-12);
  EXPECT_NEAR(intercept[0], 0.0, 1e-12);
  EXPECT_NEAR(slope[1], 0.0, 1e-12);
  EXPECT_NEAR(intercept[1], 0.0, 1e-12);
  EXPECT_NEAR(slope[2], 3.0, 1e-12);
  EXPECT_NEAR(intercept[2], 1.0, 1e-12);
  for (unsigned int j = 0; j < 3; ++j) {
    EXPECT_NEAR(s.matrix->GetMeanMatrix()(0, j), 2.0 * (j + 1), 1e-12);
  }
  // This pass must come before the next fit, which adds the mean back to the cells: raw x values
  // 2, 4, 6 left in place would be fitted as 4, 8, 12.
  s.setAll();
  for (unsigned int i = 0; i < 3; ++i) {
    for (unsigned int j = 0; j < 3; ++j) {
      EXPECT_NEAR((*s.matrix)(i, j), 0.0, 1e-12);
    }
  }
  // The next fit reads matrix + mean: the same lines again.
  s.matrix->BeforeIteration();
  EXPECT_NEAR(s.matrix->GetSlope()[2], 3.0, 1e-12);

  // The reset zeroes the fit but keeps its size: still three slopes and three intercepts, one for
  // each coordinate row.
  s.matrix->Initialize();
  EXPECT_EQ(valuesOf(s.matrix->GetSlope()), std::vector<double>(3, 0.0));
  EXPECT_EQ(valuesOf(s.matrix->GetIntercept()), std::vector<double>(3, 0.0));
  EXPECT_TRUE(s.matrix->GetMeanMatrix().is_zero());
}

TEST(LinearRegressionShapeMatrix, EqualExplanatoryValuesGiveTheFlatLineThroughTheMean) {
  // Without spread in e the least-squares denominator is zero (3 * 12 - 6 * 6), so the slope
  // cannot come from the usual division and is expected to be exactly 0.
  Shapes s({2.0, 2.0, 2.0});
  // Different coordinates for equal values: move shape 1's particle along x.
  ParticleSystem::TransformType t = s.system->GetTransform(1);
  t(0, 3) += 3.0;
  s.system->SetTransform(1, t);
  // Brings the changed translation into the matrix. No fit has run, so row 0 becomes 4, 7, 4 and
  // row 2 becomes 7, 7, 7.
  s.setAll();
  s.matrix->BeforeIteration();
  EXPECT_EQ(valuesOf(s.matrix->GetSlope()), std::vector<double>(3, 0.0));
  EXPECT_NEAR(s.matrix->GetIntercept()[0], 5.0, 1e-12);  // mean of 4, 7, 4
  EXPECT_NEAR(s.matrix->GetIntercept()[2], 7.0, 1e-12);
  // Now the mean is 5 along x, so shape 1 is stored as 7 - 5 = 2 and shape 0 as 4 - 5 = -1.
  s.setAll();
  EXPECT_NEAR((*s.matrix)(0, 1), 2.0, 1e-12);
  EXPECT_NEAR((*s.matrix)(0, 0), -1.0, 1e-12);
}

TEST(LinearRegressionShapeMatrix, SetExplanatoryGrowsButNeverShrinks) {
  struct Case {
    std::vector<double> before, set, after;
  };
  // A shorter list overwrites the leading values and leaves the tail (4 and 5 in the first case),
  // a longer one extends the vector, and setting an empty list on an empty one is harmless.
  const std::vector<Case> cases = {
      {{1, 2, 3, 4, 5}, {7, 8, 9}, {7, 8, 9, 4, 5}},
      {{1, 2}, {7, 8, 9}, {7, 8, 9}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    LinearRegressionShapeMatrix::Pointer matrix = LinearRegressionShapeMatrix::New();
    matrix->SetExplanatory(c.before);
    matrix->SetExplanatory(c.set);
    EXPECT_EQ(valuesOf(matrix->GetExplanatory()), c.after);
  }
}

TEST(LinearRegressionShapeMatrix, GrowsWithDomainsAndParticles) {
  ParticleSystem::Pointer system = ParticleSystem::New();
  LinearRegressionShapeMatrix::Pointer matrix = LinearRegressionShapeMatrix::New();
  system->SetDomainsPerShape(2);
  // The system and the matrix each hold this number, and the two must agree for columns and row
  // blocks to match the system's shapes.
  matrix->SetDomainsPerShape(2);
  system->RegisterObserver(matrix);
  std::vector<unsigned int> columns, meanColumns, explanatory;
  for (unsigned int d = 0; d < 4; ++d) {
    system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
    columns.push_back(matrix->cols());
    meanColumns.push_back(matrix->GetMeanMatrix().cols());
    explanatory.push_back(static_cast<unsigned int>(matrix->GetExplanatory().size()));
  }
  // A column opens with the first domain of a shape, and the second domain reuses it. The mean
  // matrix and the explanatory values grow in step, with new values starting at zero.
  EXPECT_EQ(columns, (std::vector<unsigned int>{1, 1, 2, 2}));
  EXPECT_EQ(meanColumns, columns);
  EXPECT_EQ(explanatory, columns);
  EXPECT_EQ(valuesOf(matrix->GetExplanatory()), (std::vector<double>{0.0, 0.0}));

  for (unsigned int d = 0; d < 4; ++d) {
    for (unsigned int k = 0; k < 10; ++k) {
      system->AddPosition(pt(10.0 * std::cos(0.4 * k), 10.0 * std::sin(0.4 * k), 0.0), d);
    }
  }
  // Two domains of 10 particles with 3 coordinates each give 60 rows, and the slope has one entry
  // per row.
  ASSERT_EQ(matrix->rows(), 60u);
  EXPECT_EQ(matrix->GetMeanMatrix().rows(), 60u);
  EXPECT_EQ(matrix->GetSlope().size(), 60u);
  // Once every domain holds its 10 particles (an add writes at the span of the
  // particles its domain holds so far), particle 4 of domain 3, the second domain of
  // shape 1, is at rows 42..44 of column 1.
  for (unsigned int d = 0; d < 4; ++d) {
    for (unsigned int k = 0; k < 10; ++k) {
      system->SetPosition(system->GetPosition(k, d), k, d);
    }
  }
  // Row 42 is 3 * (10 + 4): the 10 particles of domain 2 come first in the column. The comparison
  // can be exact because no fit has run and the mean is zero.
  const Point p = system->GetTransformedPosition(4, 3);
  for (unsigned int r = 0; r < 3; ++r) {
    EXPECT_EQ((*matrix)(42 + r, 1), p[r]);
  }

  // A later explanatory list longer than the columns is kept whole.
  matrix->SetExplanatory({1.0, 2.0, 3.0});
  // The fifth domain starts a third shape, whose value 3.0 is already in the list; growing the
  // column must not reset it to zero.
  system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
  EXPECT_EQ(valuesOf(matrix->GetExplanatory()), (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(LinearRegressionShapeMatrix, ResizesKeepEntriesAndZeroNewOnes) {
  LinearRegressionShapeMatrix::Pointer matrix = LinearRegressionShapeMatrix::New();
  Shapes s({1.0, 2.0, 3.0});
  s.matrix->BeforeIteration();
  s.matrix->ResizeParameters(5);
  ASSERT_EQ(s.matrix->GetSlope().size(), 5u);
  EXPECT_NEAR(s.matrix->GetSlope()[0], 2.0, 1e-12);
  EXPECT_NEAR(s.matrix->GetIntercept()[2], 1.0, 1e-12);
  for (unsigned int i : {3, 4}) {
    EXPECT_EQ(s.matrix->GetSlope()[i], 0.0);
    EXPECT_EQ(s.matrix->GetIntercept()[i], 0.0);
  }
  // Entry (0, 2) is the fitted x of the third shape, 2 * 3 = 6, and must survive; (3, 3) lies
  // outside the old 3 x 3 matrix.
  s.matrix->ResizeMeanMatrix(4, 4);
  EXPECT_NEAR(s.matrix->GetMeanMatrix()(0, 2), 6.0, 1e-12);
  EXPECT_EQ(s.matrix->GetMeanMatrix()(3, 3), 0.0);

  const ParticleDomainAddEvent domainAdd;
  const ParticlePositionAddEvent positionAdd;
  EXPECT_THROW(matrix->PositionAddEventCallback(s.system, domainAdd), std::bad_cast);
  EXPECT_THROW(matrix->PositionSetEventCallback(s.system, positionAdd), std::bad_cast);
  EXPECT_THROW(matrix->DomainAddEventCallback(s.system, positionAdd), std::bad_cast);
}

// With deferred writes a matrix only notes moved particles; whatever happens in
// between (moves, transforms, refits, added particles, a reset), it reads like a twin
// that wrote every residual at once, after each refit and once the writes are back on.
template <class Matrix>
void expectDeferredWritesMatchImmediateOnes() {
  // Both matrices observe the same system, so they receive identical events in the same order and
  // differ only in when they write.
  ParticleSystem::Pointer system = ParticleSystem::New();
  typename Matrix::Pointer deferred = Matrix::New();
  typename Matrix::Pointer immediate = Matrix::New();
  system->SetDomainsPerShape(2);
  for (Matrix* m : {deferred.GetPointer(), immediate.GetPointer()}) {
    m->SetDomainsPerShape(2);
    m->SetExplanatory({1.0, 2.0, 4.0, 5.0});
    system->RegisterObserver(m);
  }
  if constexpr (std::is_same_v<Matrix, MixedEffectsShapeMatrix>) {
    // Eight domains at two per shape make four columns, which this groups into two subjects of two
    // time points.
    deferred->SetTimePointsPerSubject(2);
    immediate->SetTimePointsPerSubject(2);
  }
  deferred->SetDeferredWrites(true);
  auto onSphere = [](unsigned int k, double t) {
    return pt(10.0 * std::cos(0.4 * k + t), 10.0 * std::sin(0.4 * k + t), 0.0);
  };
  for (unsigned int d = 0; d < 8; ++d) {
    system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
    for (unsigned int k = 0; k < 3; ++k) {
      system->AddPosition(onSphere(k, 0.1 * d), d);
    }
  }
  auto compare = [&](const char* when) {
    // Exact equality is intended: the deferred path has to reproduce the same floating-point
    // results, not merely close ones.
    EXPECT_EQ(static_cast<const vnl_matrix<double>&>(*deferred), static_cast<const vnl_matrix<double>&>(*immediate))
        << when;
    EXPECT_EQ(deferred->GetMeanMatrix(), immediate->GetMeanMatrix()) << when;
    EXPECT_EQ(deferred->GetSlope(), immediate->GetSlope()) << when;
  };
  for (int round = 0; round < 4; ++round) {
    for (unsigned int d = 0; d < 8; ++d) {
      // Even rounds move every particle and odd rounds every second one, so a refit also meets
      // particles with no new move.
      for (unsigned int k = 0; k < system->GetNumberOfParticles(d); k += 1 + round % 2) {
        system->SetPosition(onSphere(k, 0.3 * round + 0.05 * d), k, d);
      }
    }
    ParticleSystem::TransformType t;
    t.set_identity();
    t(0, 3) = 0.5 * round;
    // In round 1 the domain transformed here is domain 1, whose particle 0 is then set again on
    // the next line under the new translation.
    system->SetTransform(round % 8, t);
    system->SetPosition(system->GetPosition(0, 1), 0, 1);
    deferred->BeforeIteration();
    immediate->BeforeIteration();
    compare("after a refit");
    // Residual rows are written through the matrix's own notes: no column writes, so
    // Value reads the matrix.
    deferred->BeginColumnWrites();
    system->SetPosition(onSphere(3, 0.1 * round), 0, 2);
    for (unsigned int r = 0; r < deferred->rows(); ++r) {
      for (unsigned int c = 0; c < deferred->cols(); ++c) {
        ASSERT_EQ(deferred->Value(r, c), (*deferred)(r, c)) << r << ", " << c;
      }
    }
    if (round == 1) {
      for (unsigned int d = 0; d < 8; ++d) {
        // Leaves a move noted in each domain just before an add changes the row count, so pending
        // notes have to survive a growth.
        system->SetPosition(onSphere(1, 0.7), 1, d);
        system->AddPosition(onSphere(5, 0.2 * d), d);
      }
    }
    if (round == 2) {
      // The immediate matrix writes this move against the fitted mean before the reset, while the
      // deferred one still has it noted when its mean is cleared.
      system->SetPosition(onSphere(2, 0.9), 2, 3);
      deferred->Initialize();
      immediate->Initialize();
    }
  }
  // No refit follows this move, so switching deferral off must itself write what is still noted
  // for the comparison to hold.
  system->SetPosition(onSphere(2, 1.3), 2, 6);
  deferred->SetDeferredWrites(false);
  compare("with the writes back on");
  system->SetPosition(onSphere(0, 1.7), 0, 6);
  compare("after a move written at once");
}

TEST(ResidualShapeMatrix, DeferredWritesReadAsIfWrittenAtOnce) {
  expectDeferredWritesMatchImmediateOnes<LinearRegressionShapeMatrix>();
  expectDeferredWritesMatchImmediateOnes<MixedEffectsShapeMatrix>();
}

}  // namespace
}  // namespace zorvane
