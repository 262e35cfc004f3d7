/*
 * Computes the values one particle contributes to its shape's column: position, normal and
 * attributes, in that order, multiplied by their scales. row and s advance together after a block
 * that is in use, so a block switched off takes up neither rows nor scales in this walk. The
 * surface is sampled at the local position, while the position and normal that get stored are in
 * world coordinates.
 */
#include "Optimize/Matrix/ShapeMatrix.h"

#include <algorithm>
#include <cmath>

#include "Mesh/Mesh.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Matrix/AttributeRows.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

void ShapeMatrix::SetValues(ParticleSystem* system, int idx, int d) {
  const unsigned int dps = static_cast<unsigned int>(m_DomainsPerShape);
  const unsigned int domain = static_cast<unsigned int>(d);
  const unsigned int k = domain % dps;
  const unsigned int column = domain / dps;
  const AttributeRows layout{m_use_xyz, m_use_normals, m_AttributesPerDomain};
  const AttributeRows::Start start = layout.StartOf(*system, k);
  const unsigned int v = layout.ValuesPerParticle(k);
  // Particles of a domain lie v rows apart: with v = 6, particle 2 starts at start.row + 12.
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
    // The transform may have changed the length, so the normal is made unit again: (0, 0, 2)
    // becomes (0, 0, 1). A zero vector is left as it is, since dividing it would put NaN into the
    // matrix.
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
      // Rounded to single precision before scaling, as the normal is, so the stored double carries
      // only float accuracy.
      const float value = static_cast<float>(mesh.interpolateFieldAtPoint(names.at(j), local));
      m[row + j][column] = value * m_AttributeScales.at(s + j);
    }
  }
}

}  // namespace zorvane
