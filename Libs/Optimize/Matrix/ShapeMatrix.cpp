#include "Optimize/Matrix/ShapeMatrix.h"

#include <algorithm>
#include <cmath>

#include "Mesh/Mesh.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Matrix/AttributeRows.h"
#include "Optimize/ParticleEvents.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

ShapeMatrix::ShapeMatrix() {
  m_DefinedCallbacks.DomainAddEvent = true;
  m_DefinedCallbacks.PositionAddEvent = true;
  m_DefinedCallbacks.PositionSetEvent = true;
  m_DefinedCallbacks.PositionRemoveEvent = true;
}

ShapeMatrix::~ShapeMatrix() = default;

void ShapeMatrix::PrintSelf(std::ostream& os, itk::Indent indent) const { itk::DataObject::PrintSelf(os, indent); }

void ShapeMatrix::SetMatrix(const vnl_matrix<double>& m) { vnl_matrix<double>::operator=(m); }

void ShapeMatrix::ResizeMatrix(int rowCount, int colCount) {
  attribute_rows::ResizeKeeping(*this, static_cast<unsigned int>(rowCount), static_cast<unsigned int>(colCount));
}

void ShapeMatrix::SetXYZ(int d, bool flag) { attribute_rows::SetFlag(m_use_xyz, m_DomainsPerShape, d, flag); }

void ShapeMatrix::SetNormals(int d, bool flag) {
  attribute_rows::SetFlag(m_use_normals, m_DomainsPerShape, d, flag);
}

void ShapeMatrix::DomainAddEventCallback(itk::Object*, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticleDomainAddEvent&>(e);
  if (event.GetDomainIndex() % m_DomainsPerShape == 0) {
    ResizeMatrix(static_cast<int>(rows()), static_cast<int>(cols()) + 1);
  }
}

void ShapeMatrix::PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) {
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
  // shape has no column, would write past the matrix: grow it instead.
  const unsigned int k = d % dps;
  const uint64_t end = layout.StartOf(system, k).row + (idx + 1) * layout.ValuesPerParticle(k);
  const unsigned int column = d / dps;
  if (end > rows() || column >= cols()) {
    ResizeMatrix(static_cast<int>(std::max<uint64_t>(end, rows())), static_cast<int>(std::max(column + 1, cols())));
  }
  SetValues(&system, static_cast<int>(idx), static_cast<int>(d));
}

void ShapeMatrix::PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticlePositionSetEvent&>(e);
  auto& system = dynamic_cast<ParticleSystem&>(*caller);
  SetValues(&system, event.GetPositionIndex(), event.GetDomainIndex());
}

void ShapeMatrix::SetValues(ParticleSystem* system, int idx, int d) {
  const unsigned int dps = static_cast<unsigned int>(m_DomainsPerShape);
  const unsigned int domain = static_cast<unsigned int>(d);
  const unsigned int k = domain % dps;
  const unsigned int column = domain / dps;
  const AttributeRows layout{m_use_xyz, m_use_normals, m_AttributesPerDomain};
  const AttributeRows::Start start = layout.StartOf(*system, k);
  const unsigned int v = layout.ValuesPerParticle(k);
  uint64_t row = start.row + static_cast<uint64_t>(idx) * v;
  // Only rows that the position-add path has made exist are written.
  if (row + v > rows() || column >= cols()) {
    return;
  }
  unsigned int s = start.scale;
  double** m = data_array();
  const ParticleSystem::PointType local = system->GetPosition(static_cast<uint64_t>(idx), domain);

  if (layout.UsesXYZ(k)) {
    const ParticleSystem::PointType world = system->GetTransformedPosition(static_cast<uint64_t>(idx), domain);
    for (unsigned int r = 0; r < 3; ++r) {
      m[row + r][column] = world[r] * m_AttributeScales.at(s + r);
    }
    row += 3;
    s += 3;
  }

  if (layout.UsesNormals(k)) {
    const ParticleDomain::VectorFloatType sampled = system->GetDomain(domain)->SampleNormalAtPoint(local, idx);
    const float* f = sampled.data_block();
    const ParticleSystem::VectorType world = ParticleSystem::TransformVector(
        ParticleSystem::VectorType(f[0], f[1], f[2]), attribute_rows::CombinedTransform(*system, domain));
    // The world normal is kept in single precision, as the domains sample it.
    const double* w = world.data_block();
    float n[3] = {static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f) {
      for (float& c : n) {
        c /= length;
      }
    }
    for (unsigned int r = 0; r < 3; ++r) {
      m[row + r][column] = n[r] * m_AttributeScales.at(s + r);
    }
    row += 3;
    s += 3;
  }

  const unsigned int a = layout.Attributes(k);
  if (a > 0) {
    const Mesh& mesh = attribute_rows::SurfaceMeshOf(*system, domain);
    const std::vector<std::string>& names = system->GetFieldAttributes();
    for (unsigned int j = 0; j < a; ++j) {
      const float value = static_cast<float>(mesh.interpolateFieldAtPoint(names.at(j), local));
      m[row + j][column] = value * m_AttributeScales.at(s + j);
    }
  }
}

}  // namespace zorvane
