#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

#include "Optimize/Matrix/LegacyShapeMatrix.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace {

using test::pt;
using Point = ParticleSystem::PointType;

// Sphere domains (radius 10) registered after the matrix, with `counts[d]` particles
// in domain d spread over the sphere, and a translation on every domain so that the
// matrix holds world coordinates that differ from the local ones.
struct Matrixed {
  ParticleSystem::Pointer system = ParticleSystem::New();
  LegacyShapeMatrix::Pointer matrix = LegacyShapeMatrix::New();
  std::vector<unsigned int> columnsAfterAdd;

  Matrixed(unsigned int dps, const std::vector<unsigned int>& counts) {
    system->SetDomainsPerShape(dps);
    matrix->SetDomainsPerShape(static_cast<int>(dps));
    system->RegisterObserver(matrix);
    for (unsigned int d = 0; d < counts.size(); ++d) {
      system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(10.0));
      columnsAfterAdd.push_back(matrix->cols());
      system->SetNeighborhood(d, ParticleSurfaceNeighborhood::New());
      ParticleSystem::TransformType t;
      t.set_identity();
      t(0, 3) = 100.0 * d;
      system->SetTransform(d, t);
    }
    for (unsigned int d = 0; d < counts.size(); ++d) {
      for (unsigned int k = 0; k < counts[d]; ++k) {
        system->AddPosition(pt(10.0 * std::cos(0.3 * k + d), 10.0 * std::sin(0.3 * k + d), 0.0), d);
      }
    }
  }
  // The three entries of particle k of domain d, read at `row` of `column`.
  void expectAt(unsigned int d, unsigned int k, unsigned int row, unsigned int column) {
    const Point p = system->GetTransformedPosition(k, d);
    for (unsigned int i = 0; i < 3; ++i) {
      EXPECT_EQ((*matrix)(row + i, column), p[i]) << "domain " << d << " particle " << k << " coordinate " << i;
    }
  }
};

TEST(LegacyShapeMatrix, LaysOutShapesAsColumnsAndDomainsAsRowBlocks) {
  Matrixed m(2, {5, 3, 5, 3});
  EXPECT_EQ(m.columnsAfterAdd, (std::vector<unsigned int>{1, 1, 2, 2}));
  EXPECT_EQ(m.matrix->rows(), 24u);
  EXPECT_EQ(m.matrix->cols(), 2u);
  // The second domain of shape 1 starts after the 5 particles of the first domain:
  // particle 2 is at rows 15 + 3 * 2.
  m.expectAt(3, 2, 21, 1);
  m.expectAt(3, 0, 15, 1);
  m.expectAt(0, 4, 12, 0);
  EXPECT_EQ(m.matrix->GetDomainParticleCounts(), (std::vector<uint64_t>{5, 3}));
  EXPECT_EQ(m.matrix->GetNameOfClass(), std::string("LegacyShapeMatrix"));

  Matrixed single(1, {10, 10, 10});
  EXPECT_EQ(single.matrix->rows(), 30u);
  EXPECT_EQ(single.matrix->cols(), 3u);
  for (unsigned int d = 0; d < 3; ++d) {
    for (unsigned int k = 0; k < 10; ++k) {
      single.expectAt(d, k, 3 * k, d);
    }
  }
}

TEST(LegacyShapeMatrix, MoveRewritesOnlyItsOwnEntries) {
  Matrixed m(2, {5, 3, 5, 3});
  const vnl_matrix<double> before = *m.matrix;
  m.system->SetPosition(pt(0.0, 0.0, 10.0), 1, 3);
  const vnl_matrix<double> after = *m.matrix;
  for (unsigned int r = 0; r < after.rows(); ++r) {
    for (unsigned int c = 0; c < after.cols(); ++c) {
      const bool own = c == 1 && r >= 18 && r < 21;
      EXPECT_EQ(after(r, c) != before(r, c), own) << r << ", " << c;
    }
  }
  m.expectAt(3, 1, 18, 1);
}

// During an iteration the moves go to the column writes: Value follows them while the
// matrix keeps its cells, the flush brings the matrix level, and a growth in between
// flushes first so that nothing written is lost.
TEST(LegacyShapeMatrix, ColumnWritesReachTheMatrixAtTheFlushOrBeforeAGrowth) {
  Matrixed m(2, {5, 3, 5, 3});
  const vnl_matrix<double> before = *m.matrix;
  m.matrix->BeginColumnWrites();
  m.system->SetPosition(pt(0.0, 0.0, 10.0), 1, 3);
  EXPECT_EQ(*m.matrix, before);
  const Point moved = m.system->GetTransformedPosition(1, 3);
  for (unsigned int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.matrix->Value(18 + i, 1), moved[i]);
    EXPECT_EQ(m.matrix->Value(18 + i, 0), before(18 + i, 0));
  }
  m.matrix->FlushColumnWrites();
  m.expectAt(3, 1, 18, 1);
  for (unsigned int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.matrix->Value(18 + i, 1), moved[i]);
  }

  m.matrix->BeginColumnWrites();
  m.system->SetPosition(pt(0.0, 10.0, 0.0), 0, 0);
  // A sixth particle in the first domain adds three rows.
  m.system->AddPosition(pt(10.0, 0.0, 0.0), 0);
  ASSERT_EQ(m.matrix->rows(), 27u);
  m.expectAt(0, 0, 0, 0);
  m.expectAt(0, 5, 15, 0);
  m.system->SetPosition(pt(0.0, -10.0, 0.0), 1, 0);
  m.expectAt(0, 1, 3, 0);
}

TEST(LegacyShapeMatrix, ResizeKeepsValuesAndZeroesNewCells) {
  LegacyShapeMatrix::Pointer m = LegacyShapeMatrix::New();
  vnl_matrix<double> small(2, 2);
  small(0, 0) = 1.0;
  small(0, 1) = 2.0;
  small(1, 0) = 3.0;
  small(1, 1) = 4.0;
  m->SetMatrix(small);
  m->ResizeMatrix(4, 3);
  ASSERT_EQ(m->rows(), 4u);
  ASSERT_EQ(m->cols(), 3u);
  for (unsigned int r = 0; r < 4; ++r) {
    for (unsigned int c = 0; c < 3; ++c) {
      EXPECT_EQ((*m)(r, c), r < 2 && c < 2 ? small(r, c) : 0.0);
    }
  }
}

TEST(LegacyShapeMatrix, LargerLaterShapeGrowsTheRowsInsteadOfWritingPastThem) {
  // Shape 0 holds 2 particles, shape 1 holds 3: the third one needs rows 6..8.
  Matrixed m(1, {2, 3});
  EXPECT_EQ(m.matrix->rows(), 9u);
  m.expectAt(1, 2, 6, 1);
  EXPECT_EQ((*m.matrix)(6, 0), 0.0);
}

TEST(LegacyShapeMatrix, EventOfAnotherKindIsABadCast) {
  LegacyShapeMatrix::Pointer m = LegacyShapeMatrix::New();
  ParticlePositionSetEvent wrong;
  EXPECT_THROW(m->DomainAddEventCallback(nullptr, wrong), std::bad_cast);
  EXPECT_THROW(m->PositionAddEventCallback(nullptr, wrong), std::bad_cast);
  EXPECT_THROW(m->PositionSetEventCallback(nullptr, ParticleDomainAddEvent()), std::bad_cast);
}

}  // namespace
}  // namespace zorvane
