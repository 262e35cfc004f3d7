#include "Optimize/Matrix/LegacyShapeMatrix.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cstdint>

#include "Common/ParallelFor.h"
#include "Optimize/ParticleEvents.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

namespace {

// Below this many cells a copy between the matrix and its columns takes less time than
// waking the pool's workers.
constexpr uint64_t kParallelCopyCells = uint64_t{1} << 16;

//! f(first, last) over ranges of the rows 0..rows-1 of a matrix of `cols` columns, side
//! by side when the matrix is large (the copies are the same whatever the ranges).
template <typename F>
void ForEachRowRange(unsigned int rows, unsigned int cols, const F& f) {
  if (uint64_t{rows} * cols < kParallelCopyCells) {
    f(0u, rows);
    return;
  }
  zorvane::parallelFor(tbb::blocked_range<unsigned int>(0, rows, 256),
                       [&](const tbb::blocked_range<unsigned int>& range) { f(range.begin(), range.end()); });
}

}  // namespace

LegacyShapeMatrix::LegacyShapeMatrix() {
  m_DefinedCallbacks.DomainAddEvent = true;
  m_DefinedCallbacks.PositionAddEvent = true;
  m_DefinedCallbacks.PositionSetEvent = true;
  m_DefinedCallbacks.PositionRemoveEvent = true;
}

LegacyShapeMatrix::~LegacyShapeMatrix() = default;

void LegacyShapeMatrix::PrintSelf(std::ostream& os, itk::Indent indent) const {
  itk::DataObject::PrintSelf(os, indent);
}

void LegacyShapeMatrix::DomainAddEventCallback(itk::Object*, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticleDomainAddEvent&>(e);
  if (event.GetDomainIndex() % m_DomainsPerShape == 0) {
    ResizeMatrix(static_cast<int>(rows()), static_cast<int>(cols()) + 1);
  }
}

void LegacyShapeMatrix::BeginColumnWrites() {
  FlushColumnWrites();
  const unsigned int n = rows();
  const unsigned int m = cols();
  m_Columns.resize(m);
  std::vector<double*> columns(m);
  for (unsigned int c = 0; c < m; ++c) {
    m_Columns[c].resize(n);
    columns[c] = m_Columns[c].data();
  }
  // Row by row: the matrix is read in its own order, each column written in its own.
  ForEachRowRange(n, m, [&](unsigned int first, unsigned int last) {
    for (unsigned int r = first; r < last; ++r) {
      const double* row = data_array()[r];
      for (unsigned int c = 0; c < m; ++c) {
        columns[c][r] = row[c];
      }
    }
  });
  m_ColumnWrites = true;
}

void LegacyShapeMatrix::FlushColumnWrites() {
  if (!m_ColumnWrites) {
    return;
  }
  m_ColumnWrites = false;
  const unsigned int m = std::min<unsigned int>(cols(), static_cast<unsigned int>(m_Columns.size()));
  unsigned int n = rows();
  for (unsigned int c = 0; c < m; ++c) {
    n = std::min<unsigned int>(n, static_cast<unsigned int>(m_Columns[c].size()));
  }
  ForEachRowRange(n, m, [&](unsigned int first, unsigned int last) {
    for (unsigned int r = first; r < last; ++r) {
      double* row = data_array()[r];
      for (unsigned int c = 0; c < m; ++c) {
        row[c] = m_Columns[c][r];
      }
    }
  });
}

void LegacyShapeMatrix::ResizeMatrix(int rowCount, int colCount) {
  FlushColumnWrites();
  vnl_matrix<double> grown(static_cast<unsigned int>(rowCount), static_cast<unsigned int>(colCount), 0.0);
  const unsigned int keepRows = std::min(rows(), grown.rows());
  const unsigned int keepCols = std::min(cols(), grown.cols());
  for (unsigned int r = 0; r < keepRows; ++r) {
    std::copy(data_array()[r], data_array()[r] + keepCols, grown.data_array()[r]);
  }
  vnl_matrix<double>::operator=(grown);
}

uint64_t LegacyShapeMatrix::RowOf(const ParticleSystem& system, unsigned int d, unsigned int dps, uint64_t k) {
  uint64_t start = 0;
  for (unsigned int i = 0; i < d % dps; ++i) {
    start += system.GetNumberOfParticles(i);
  }
  return 3 * start + 3 * k;
}

void LegacyShapeMatrix::Write(ParticleSystem& system, unsigned int d, uint64_t k) {
  const ParticleSystem::PointType p = system.GetTransformedPosition(k, d);
  const unsigned int dps = static_cast<unsigned int>(m_DomainsPerShape);
  const uint64_t row = RowOf(system, d, dps, k);
  const unsigned int column = d / dps;
  // Only rows that the position-add path has made exist are written.
  if (row + 3 > rows() || column >= cols()) {
    return;
  }
  if (m_ColumnWrites) {
    double* cells = m_Columns[column].data() + row;
    cells[0] = p[0];
    cells[1] = p[1];
    cells[2] = p[2];
    return;
  }
  double** r = data_array();
  r[row][column] = p[0];
  r[row + 1][column] = p[1];
  r[row + 2][column] = p[2];
}

void LegacyShapeMatrix::PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticlePositionAddEvent&>(e);
  auto& system = dynamic_cast<ParticleSystem&>(*caller);
  const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
  const uint64_t k = static_cast<uint64_t>(event.GetPositionIndex());
  // Reading the position first grows the domain's container to k + 1 entries.
  system.GetTransformedPosition(k, d);

  const unsigned int dps = static_cast<unsigned int>(m_DomainsPerShape);
  if (d < dps) {
    if (m_DomainParticleCounts.size() < dps) {
      m_DomainParticleCounts.resize(dps, 0);
    }
    m_DomainParticleCounts[d] = std::max(m_DomainParticleCounts[d], k + 1);
  }
  if (dps >= 1) {
    // Only the first shape's domains that exist so far count (a shape may be given its
    // particles before its later domains are added).
    uint64_t needed = 0;
    for (unsigned int i = 0; i < std::min(dps, system.GetNumberOfDomains()); ++i) {
      needed += system.GetNumberOfParticles(i);
    }
    needed *= 3;
    if (needed > rows()) {
      ResizeMatrix(static_cast<int>(needed), static_cast<int>(cols()));
    }
  }
  // A shape holding more particles in a domain than the first shape does, or a
  // domain whose shape has no column, would write past the matrix: grow it instead.
  const uint64_t row = RowOf(system, d, dps, k);
  const unsigned int column = d / dps;
  if (row + 3 > rows() || column >= cols()) {
    ResizeMatrix(static_cast<int>(std::max<uint64_t>(row + 3, rows())),
                 static_cast<int>(std::max(column + 1, cols())));
  }
  Write(system, d, k);
}

void LegacyShapeMatrix::PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) {
  const auto& event = exactOrDynamicCast<const ParticlePositionSetEvent>(e);
  auto& system = exactOrDynamicCast<ParticleSystem>(*caller);
  Write(system, static_cast<unsigned int>(event.GetDomainIndex()), static_cast<uint64_t>(event.GetPositionIndex()));
}

void LegacyShapeMatrix::SetMatrix(const vnl_matrix<double>& m) {
  // Replaced contents: pending column writes no longer belong to them.
  m_ColumnWrites = false;
  vnl_matrix<double>::operator=(m);
  m_DomainParticleCounts.clear();
}

}  // namespace zorvane

