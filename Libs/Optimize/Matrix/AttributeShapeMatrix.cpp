/*
 * Keeps a matrix of particle values, one block of columns per shape, in step with the particle
 * system's events. A new shape appends columns, a new particle grows the rows where needed and is
 * then written through SetValues, and a moved particle is only rewritten. The domain count per
 * shape, the flags and the attribute counts fix every row start, so they must be set before
 * particles arrive.
 */
#include "Optimize/Matrix/AttributeShapeMatrix.h"

#include <algorithm>

#include "Optimize/Matrix/AttributeRows.h"
#include "Optimize/ParticleEvents.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

AttributeShapeMatrix::AttributeShapeMatrix(unsigned int columnsPerShape) : m_ColumnsPerShape(columnsPerShape) {
  m_DefinedCallbacks.DomainAddEvent = true;
  m_DefinedCallbacks.PositionAddEvent = true;
  m_DefinedCallbacks.PositionSetEvent = true;
  m_DefinedCallbacks.PositionRemoveEvent = true;
}

AttributeShapeMatrix::~AttributeShapeMatrix() = default;

void AttributeShapeMatrix::PrintSelf(std::ostream& os, itk::Indent indent) const {
  itk::DataObject::PrintSelf(os, indent);
}

// The assignment takes over m's size as well, and later events grow the matrix from there.
void AttributeShapeMatrix::SetMatrix(const vnl_matrix<double>& m) { vnl_matrix<double>::operator=(m); }

void AttributeShapeMatrix::ResizeMatrix(int rowCount, int colCount) {
  attribute_rows::ResizeKeeping(*this, static_cast<unsigned int>(rowCount), static_cast<unsigned int>(colCount));
}

void AttributeShapeMatrix::SetXYZ(int d, bool flag) { attribute_rows::SetFlag(m_use_xyz, m_DomainsPerShape, d, flag); }

void AttributeShapeMatrix::SetNormals(int d, bool flag) {
  attribute_rows::SetFlag(m_use_normals, m_DomainsPerShape, d, flag);
}

void AttributeShapeMatrix::DomainAddEventCallback(itk::Object*, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticleDomainAddEvent&>(e);
  // Domains of a shape share its columns, so only the first adds them: with 2 domains per shape,
  // domains 0 and 2 do, 1 and 3 do not. The divisor must not be 0.
  if (event.GetDomainIndex() % m_DomainsPerShape == 0) {
    ResizeMatrix(static_cast<int>(rows()), static_cast<int>(cols() + m_ColumnsPerShape));
  }
}

void AttributeShapeMatrix::PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticlePositionAddEvent&>(e);
  auto& system = dynamic_cast<ParticleSystem&>(*caller);
  const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
  const uint64_t idx = static_cast<uint64_t>(event.GetPositionIndex());
  const unsigned int dps = static_cast<unsigned int>(m_DomainsPerShape);
  const AttributeRows layout{m_use_xyz, m_use_normals, m_AttributesPerDomain};

  const uint64_t needed = layout.RowsPerShape(system, dps);
  if (needed > rows()) {
    ResizeMatrix(static_cast<int>(needed), static_cast<int>(cols()));
  }
  // A shape holding more particles in a domain than the first shape, or a domain whose
  // shape has no columns, would write past the matrix: grow it instead.
  const unsigned int k = d % dps;
  // One past the particle's last row: if domain 0 has 10 particles of 3 values, particle 2 of
  // domain 1 with 4 values ends at 30 + 3 · 4 = 42.
  const uint64_t end = layout.StartOf(system, k).row + (idx + 1) * layout.ValuesPerParticle(k);
  const unsigned int columns = m_ColumnsPerShape * (d / dps + 1);
  if (end > rows() || columns > cols()) {
    // Either limit alone can bring us here, and ResizeMatrix also shrinks, so the maxima keep the
    // other dimension from being cut.
    ResizeMatrix(static_cast<int>(std::max<uint64_t>(end, rows())), static_cast<int>(std::max(columns, cols())));
  }
  SetValues(&system, static_cast<int>(idx), static_cast<int>(d));
}

void AttributeShapeMatrix::PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) {
  const auto& event = exactOrDynamicCast<const ParticlePositionSetEvent>(e);
  auto& system = exactOrDynamicCast<ParticleSystem>(*caller);
  // Nothing is resized in this callback; the particle's add event has already made room for its
  // rows and columns.
  SetValues(&system, event.GetPositionIndex(), event.GetDomainIndex());
}

}  // namespace zorvane
