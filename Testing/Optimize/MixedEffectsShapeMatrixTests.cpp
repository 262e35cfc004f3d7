/*
 * Checks the straight-line fits of a mixed-effects shape matrix: one population line per
 * coordinate, plus an offset line for each subject. Most of the data comes from a generator with
 * known intercepts and slopes, which lays out one row per coordinate and groups the columns by
 * subject; the fitted lines are compared with those inputs. Data and times must be loaded and the
 * time points per subject set before a fit is run, because the results are read straight after it.
 * Further tests feed the matrix through particle system events, repeat fits under a thread limit,
 * and try singular data, incomplete subjects and events of the wrong type.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "Optimize/Matrix/MixedEffectsShapeMatrix.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ExceptionText.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace {

// Rows = coordinates, columns = subjects × time points, each subject observed at the
// same times. Row r follows intercept a_r + slope b_r·t for the population, plus a line
// per subject whose intercepts and slopes sum to zero over the subjects, plus noise.
struct Longitudinal {
  std::vector<double> times, intercepts, slopes;
  unsigned int subjects;
  vnl_matrix<double> values;
  std::vector<double> explanatory;

  // The vectors are moved into the members, so the body reads times and intercepts and never t or
  // a. The noise is a standard deviation and must be positive, as std::normal_distribution
  // requires.
  Longitudinal(std::vector<double> t, unsigned int s, std::vector<double> a, std::vector<double> b, double noise)
      : times(std::move(t)), intercepts(std::move(a)), slopes(std::move(b)), subjects(s) {
    const unsigned int n = static_cast<unsigned int>(times.size());
    values.set_size(static_cast<unsigned int>(intercepts.size()), n * subjects);
    // The fixed seed gives the same noise for every instance built with the same arguments.
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, noise);
    // The times are repeated once per subject in column order, so explanatory[g * n + k] equals
    // times[k].
    for (unsigned int g = 0; g < subjects; ++g) {
      for (unsigned int k = 0; k < n; ++k) {
        explanatory.push_back(times[k]);
      }
    }
    for (unsigned int r = 0; r < values.rows(); ++r) {
      for (unsigned int g = 0; g < subjects; ++g) {
        // Subject effects centred on 0: g - (subjects - 1) / 2 scaled.
        const double c = g - 0.5 * (subjects - 1.0);
        // With six subjects c runs from -2.5 to 2.5: subject 0 gets intercept -0.75 and slope
        // 0.125, subject 5 the opposite. These offsets cancel over the subjects, which leaves the
        // population line at a_r + b_r·t.
        const double ownIntercept = 0.3 * c, ownSlope = -0.05 * c;
        for (unsigned int k = 0; k < n; ++k) {
          const double t = times[k];
          values(r, g * n + k) = intercepts[r] + slopes[r] * t + ownIntercept + ownSlope * t + normal(random);
        }
      }
    }
  }

  // Loads the data without fitting it; the caller still has to run BeforeIteration or
  // EstimateParameters. The number of subjects is not passed on, so the matrix has to work it out
  // from columns and time points, e.g. 18 / 3 = 6.
  MixedEffectsShapeMatrix::Pointer matrix() const {
    MixedEffectsShapeMatrix::Pointer m = MixedEffectsShapeMatrix::New();
    m->SetMatrix(values);
    m->ResizeMeanMatrix(static_cast<int>(values.rows()), static_cast<int>(values.cols()));
    m->SetExplanatory(explanatory);
    m->SetTimePointsPerSubject(static_cast<int>(times.size()));
    return m;
  }
};

TEST(MixedEffectsShapeMatrix, RecoversThePopulationLine) {
  struct Case {
    const char* name;
    std::vector<double> times;
    unsigned int subjects;
  };
  // Three time points use the closed-form inverses; five the factorisation.
  const std::vector<Case> cases = {{"3 time points", {1.0, 2.0, 3.5}, 6}, {"5 time points", {0, 1, 2, 3, 4}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Longitudinal data(c.times, c.subjects, {10.0, -4.0}, {2.0, 0.5}, 0.01);
    MixedEffectsShapeMatrix::Pointer m = data.matrix();
    m->BeforeIteration();
    // An assertion rather than an expectation, because the loop below indexes both entries.
    ASSERT_EQ(m->GetSlope().size(), 2u);
    EXPECT_EQ(m->GetNumberOfSubjects(), static_cast<int>(c.subjects));
    for (unsigned int r = 0; r < 2; ++r) {
      // The tolerance is 2% of the true value, 0.04 for a slope of 2. The absolute value keeps it
      // positive for the intercept -4.
      EXPECT_NEAR(m->GetSlope()[r], data.slopes[r], 0.02 * std::abs(data.slopes[r]));
      EXPECT_NEAR(m->GetIntercept()[r], data.intercepts[r], 0.02 * std::abs(data.intercepts[r]));
      // With the same times for every subject, the population line is the pooled
      // least-squares line.
      double Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
      const double N = data.values.cols();
      for (unsigned int j = 0; j < data.values.cols(); ++j) {
        const double x = data.explanatory[j], y = data.values(r, j);
        Sx += x;
        Sy += y;
        Sxx += x * x;
        Sxy += x * y;
      }
      // The denominator is zero only if all times are equal. For the first case Sx = 39 and Sxx =
      // 103.5, giving 18 · 103.5 - 39² = 342.
      const double slope = (N * Sxy - Sx * Sy) / (N * Sxx - Sx * Sx);
      // Much tighter than the check against the true line: both estimates come from the same noisy
      // values, so only rounding may separate them.
      EXPECT_NEAR(m->GetSlope()[r], slope, 1e-9);
      EXPECT_NEAR(m->GetIntercept()[r], (Sy - slope * Sx) / N, 1e-9);
    }
  }
}

TEST(MixedEffectsShapeMatrix, GivesEachSubjectItsOwnLine) {
  // n = 3 and N = 9: three subjects, subject 1 on columns 3, 4 and 5.
  const Longitudinal data({0.0, 1.0, 2.0}, 3, {1.0, 2.0, 3.0, 4.0}, {0.5, 0.0, -1.0, 2.0}, 0.05);
  MixedEffectsShapeMatrix::Pointer m = MixedEffectsShapeMatrix::New();
  // A new matrix reports 13 subjects before it holds data; the fit below must replace that with 9
  // / 3 = 3.
  EXPECT_EQ(m->GetNumberOfSubjects(), 13);
  EXPECT_EQ(m->GetTimePointsPerSubject(), 3);
  m = data.matrix();
  m->BeforeIteration();
  EXPECT_EQ(m->GetNumberOfSubjects(), 3);
  // The random effects are stored the other way round from the data: a row per subject, a column
  // per coordinate.
  ASSERT_EQ(m->GetSlopeRand().rows(), 3u);
  ASSERT_EQ(m->GetSlopeRand().cols(), 4u);
  ASSERT_EQ(m->GetInterceptRand().rows(), 3u);
  ASSERT_EQ(m->GetInterceptRand().cols(), 4u);
  const vnl_matrix<double>& mean = m->GetMeanMatrix();
  for (unsigned int i = 0; i < 4; ++i) {
    double interceptSum = 0.0;
    for (unsigned int j = 0; j < 9; ++j) {
      const unsigned int g = j / 3;
      const double t = data.explanatory[j];
      const double expected = m->GetIntercept()[i] + m->GetSlope()[i] * t + m->GetInterceptRand()(g, i) +
                              m->GetSlopeRand()(g, i) * t;
      EXPECT_DOUBLE_EQ(mean(i, j), expected) << "row " << i << " column " << j;
    }
    for (unsigned int g = 0; g < 3; ++g) {
      interceptSum += m->GetInterceptRand()(g, i);
    }
    // The subjects' own intercepts are 0.3·(g − 1): subject 1's is near 0, the others'
    // keep their sign.
    EXPECT_LT(m->GetInterceptRand()(0, i), 0.0);
    EXPECT_GT(m->GetInterceptRand()(2, i), 0.0);
    EXPECT_NEAR(interceptSum, 0.0, 1e-6);
  }
}

TEST(MixedEffectsShapeMatrix, FollowsTheParticleSystemWithResiduals) {
  // Two domains per shape, six shapes (two subjects of three time points), two
  // particles per domain, each shape's domains shifted along x by its time.
  ParticleSystem::Pointer system = ParticleSystem::New();
  MixedEffectsShapeMatrix::Pointer m = MixedEffectsShapeMatrix::New();
  system->SetDomainsPerShape(2);
  m->SetDomainsPerShape(2);
  // The matrix must be registered before the first domain is added, since it grows by following
  // the system's events.
  system->RegisterObserver(m);
  std::vector<unsigned int> columns;
  for (unsigned int d = 0; d < 12; ++d) {
    system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
    // The column appears with the first domain of a shape and the second adds none, hence the
    // pairs 1, 1, 2, 2 expected below.
    columns.push_back(m->cols());
    ParticleSystem::TransformType t;
    t.set_identity();
    // Here d / 2 is the shape, its remainder by 3 the time index, and d / 6 the subject. Domain 9
    // is shape 4, time index 1, subject 1, so its shift is 1.5 + 0.2 = 1.7.
    t(0, 3) = 1.5 * ((d / 2) % 3) + 0.2 * (d / 6);
    system->SetTransform(d, t);
  }
  EXPECT_EQ(columns, (std::vector<unsigned int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
  EXPECT_EQ(m->GetMeanMatrix().cols(), 6u);
  EXPECT_EQ(m->GetExplanatory().size(), 6u);
  m->SetExplanatory({0, 1, 2, 0, 1, 2});
  for (unsigned int d = 0; d < 12; ++d) {
    for (unsigned int k = 0; k < 2; ++k) {
      system->AddPosition(test::pt(10.0 * std::cos(k + 0.5 * d), 10.0 * std::sin(k + 0.5 * d), 0.0), d);
    }
  }
  ASSERT_EQ(m->rows(), 12u);
  EXPECT_EQ(m->GetSlope().size(), 12u);
  // The fit must come before the positions are set again: storing each one unchanged sends a set
  // event, and the entries are then checked as position minus the new mean.
  m->BeforeIteration();
  for (unsigned int d = 0; d < 12; ++d) {
    for (unsigned int k = 0; k < 2; ++k) {
      system->SetPosition(system->GetPosition(k, d), k, d);
    }
  }
  // Particle 1 of domain 9 (second domain of shape 4): rows 6 + 3 .. 6 + 5 of column 4.
  const ParticleSystem::PointType p = system->GetTransformedPosition(1, 9);
  // Domain 9 belongs to column 9 / 2 = 4. Its rows follow the 2 · 3 = 6 rows of domain 8, and
  // particle 1 follows the 3 rows of particle 0, so they start at 9.
  for (unsigned int r = 0; r < 3; ++r) {
    EXPECT_DOUBLE_EQ((*m)(9 + r, 4), p[r] - m->GetMeanMatrix()(9 + r, 4));
  }
  m->Initialize();
  EXPECT_TRUE(m->GetMeanMatrix().is_zero());
  EXPECT_TRUE(m->GetSlopeRand().is_zero());
  EXPECT_TRUE(m->GetIntercept().is_zero());
}

TEST(MixedEffectsShapeMatrix, FitsAreRepeatableOnAnyNumberOfThreads) {
  const Longitudinal data({0.0, 1.0, 2.0}, 10, std::vector<double>(40, 1.0), std::vector<double>(40, 0.5), 0.1);
  MixedEffectsShapeMatrix::Pointer m = data.matrix();
  m->EstimateParameters();
  // Copies, so that the fits below cannot alter the values they are compared with.
  const vnl_vector<double> slope = m->GetSlope(), intercept = m->GetIntercept();
  const vnl_matrix<double> randomSlopes = m->GetSlopeRand(), randomIntercepts = m->GetInterceptRand();
  // Every row of every fit starts again from D = I and σ² = 1.
  m->EstimateParameters();
  // Compared exactly, without a tolerance, so that even a changed order of summation that alters
  // the last bit fails.
  EXPECT_EQ(m->GetSlope(), slope);
  EXPECT_EQ(m->GetIntercept(), intercept);
  EXPECT_EQ(m->GetSlopeRand(), randomSlopes);
  {
    // The limit lasts as long as this object, so the inner braces confine it to one fit.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    m->EstimateParameters();
  }
  EXPECT_EQ(m->GetSlope(), slope);
  EXPECT_EQ(m->GetIntercept(), intercept);
  EXPECT_EQ(m->GetSlopeRand(), randomSlopes);
  EXPECT_EQ(m->GetInterceptRand(), randomIntercepts);
}

// Degenerate data every time-point count must survive: a coordinate all shapes share
// (the residual variance falls towards 0) and explanatory values that are all equal
// (the population system is singular: zero fixed effect, as its zero inverse gives).
TEST(MixedEffectsShapeMatrix, ConstantCoordinatesAndEqualTimesStayFinite) {
  for (int n : {1, 2, 3, 5}) {
    for (bool equalTimes : {false, true}) {
      SCOPED_TRACE("n " + std::to_string(n) + (equalTimes ? ", equal times" : ""));
      const unsigned int N = 4 * static_cast<unsigned int>(n);
      vnl_matrix<double> values(2, N);
      std::vector<double> times;
      for (unsigned int j = 0; j < N; ++j) {
        times.push_back(equalTimes ? 1.0 : static_cast<double>(j % static_cast<unsigned int>(n)));
        values(0, j) = 5.0;
        // This row lies exactly on 2t + 1, without noise, so it also leaves no residual. With
        // equal times it is constant at 3.
        values(1, j) = 2.0 * times.back() + 1.0;
      }
      MixedEffectsShapeMatrix::Pointer m = MixedEffectsShapeMatrix::New();
      m->SetMatrix(values);
      m->ResizeMeanMatrix(2, static_cast<int>(N));
      m->SetExplanatory(times);
      m->SetTimePointsPerSubject(n);
      m->BeforeIteration();
      for (unsigned int i = 0; i < 2; ++i) {
        EXPECT_TRUE(std::isfinite(m->GetSlope()[i]) && std::isfinite(m->GetIntercept()[i])) << "row " << i;
        for (unsigned int j = 0; j < N; ++j) {
          EXPECT_TRUE(std::isfinite(m->GetMeanMatrix()(i, j))) << "row " << i << " column " << j;
        }
      }
      // A singular population system (one time point per subject, or equal times).
      if (equalTimes || n == 1) {
        // Exactly zero although the coordinate is 5 everywhere: the intercept is not estimated
        // separately when the system is singular.
        EXPECT_EQ(m->GetSlope()[0], 0.0);
        EXPECT_EQ(m->GetIntercept()[0], 0.0);
      } else {
        EXPECT_NEAR(m->GetIntercept()[0], 5.0, 1e-9);
        EXPECT_NEAR(m->GetSlope()[1], 2.0, 1e-9);
      }
    }
  }
}

// Ten shapes leave one over after three subjects of three. A count of zero must be caught before
// any remainder is taken, as dividing by it is undefined.
TEST(MixedEffectsShapeMatrix, RefusesShapesThatDoNotFormWholeSubjects) {
  struct Case {
    unsigned int shapes;
    int timePoints;
    const char* message;
  };
  const std::vector<Case> cases = {
      {10, 3, "The number of shapes (10) is not a multiple of the time points per subject (3)"},
      {9, 0, "The number of shapes (9) is not a multiple of the time points per subject (0)"},
      {9, -2, "The number of shapes (9) is not a multiple of the time points per subject (-2)"},
  };
  for (const Case& c : cases) {
    MixedEffectsShapeMatrix::Pointer m = MixedEffectsShapeMatrix::New();
    m->SetMatrix(vnl_matrix<double>(3, c.shapes, 1.0));
    m->SetTimePointsPerSubject(c.timePoints);
    EXPECT_EQ(test::exceptionText<std::runtime_error>([&] { m->BeforeIteration(); }), c.message);
  }

  MixedEffectsShapeMatrix::Pointer m = MixedEffectsShapeMatrix::New();
  ParticleSystem::Pointer system = ParticleSystem::New();
  const ParticleDomainAddEvent domainAdd;
  const ParticlePositionAddEvent positionAdd;
  // Each callback gets an event of another type; std::bad_cast is what a failed dynamic_cast to a
  // reference throws.
  EXPECT_THROW(m->PositionAddEventCallback(system, domainAdd), std::bad_cast);
  EXPECT_THROW(m->PositionSetEventCallback(system, positionAdd), std::bad_cast);
  EXPECT_THROW(m->DomainAddEventCallback(system, positionAdd), std::bad_cast);
}

}  // namespace
}  // namespace zorvane
