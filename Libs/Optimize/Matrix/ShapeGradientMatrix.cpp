/*
 * Fills one particle's rows, three columns wide, with the derivatives of its values by position.
 * SetValues goes through the position, normal and attribute blocks in the same order as
 * ShapeMatrix::SetValues, moving row and s on together after a block that is in use, so that a
 * derivative row lines up with its value row and takes the same scale. A change of order in one of
 * the two must be made in the other.
 */
#include "Optimize/Matrix/ShapeGradientMatrix.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>

#include "Mesh/Mesh.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Matrix/AttributeRows.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

void ShapeGradientMatrix::SetValues(ParticleSystem* system, int idx, int d) {
  const unsigned int dps = static_cast<unsigned int>(m_DomainsPerShape);
  const unsigned int domain = static_cast<unsigned int>(d);
  const unsigned int k = domain % dps;
  // First of the shape's three columns: domain 5 with 2 domains per shape gives k = 1 and c0 = 3 *
  // 2 = 6, so columns 6 to 8 are written.
  const unsigned int c0 = 3 * (domain / dps);
  const AttributeRows layout{m_use_xyz, m_use_normals, m_AttributesPerDomain};
  const AttributeRows::Start start = layout.StartOf(*system, k);
  const unsigned int v = layout.ValuesPerParticle(k);
  uint64_t row = start.row + static_cast<uint64_t>(idx) * v;
  if (row + v > rows() || c0 + 3 > cols()) {
    return;
  }
  unsigned int s = start.scale;
  double** m = data_array();
  const bool fixed = system->GetDomainFlag(domain);
  const ParticleSystem::PointType local = system->GetPosition(static_cast<uint64_t>(idx), domain);
  // Captures row by reference, so it clears the rows of the block being written at the time of the
  // call, not those current at this definition.
  const auto writeZeros = [&](unsigned int count) {
    for (unsigned int r = 0; r < count; ++r) {
      std::fill(m[row + r] + c0, m[row + r] + c0 + 3, 0.0);
    }
  };

  if (layout.UsesXYZ(k)) {
    // Clears the six off-diagonal cells, since x does not change with y or z; the diagonal is set
    // next.
    writeZeros(3);
    for (unsigned int r = 0; r < 3; ++r) {
      m[row + r][c0 + r] = m_AttributeScales.at(s + r);
    }
    row += 3;
    s += 3;
  }

  if (layout.UsesNormals(k)) {
    const ParticleDomain& surface = *system->GetDomain(domain);
    // The unit normal from the surface gradient, and its derivative
    // (H / len)·(I − n·nᵀ), worked out in single precision as the domains sample them.
    // Where the gradient vanishes there is no normal to differentiate: zero rows, as
    // on a fixed domain, rather than a division by zero.
    ParticleDomain::VectorFloatType gradient(0.0f);
    // On a fixed domain the gradient is not sampled and stays zero, which sends it into the
    // zero-row branch below.
    if (!fixed) {
      gradient = surface.SampleGradientAtPoint(local, idx);
    }
    Eigen::Vector3f n(gradient.data_block()[0], gradient.data_block()[1], gradient.data_block()[2]);
    const float raw = n.norm();
    if (raw == 0.0f) {
      writeZeros(3);
    } else {
      n /= raw;
      const float len = n.norm();
      const ParticleDomain::GradNType gradN = surface.SampleGradNAtPoint(local, idx);
      // Eigen reads column by column unless told otherwise, so without RowMajor the vnl buffer
      // would be taken as its transpose.
      const Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>> H(gradN.data_block());
      // The right-hand factor removes the direction of n: for n = (0, 0, 1) it is diag(1, 1, 0),
      // which makes the third column of R zero.
      const Eigen::Matrix3f R = (H / len) * (Eigen::Matrix3f::Identity() - n * n.transpose());
      vnl_matrix<double> derivative(3, 3);
      for (unsigned int r = 0; r < 3; ++r) {
        for (unsigned int j = 0; j < 3; ++j) {
          derivative.data_array()[r][j] = R(r, j);
        }
      }
      derivative =
          ParticleSystem::TransformNormalDerivative(derivative, attribute_rows::CombinedTransform(*system, domain));
      for (unsigned int r = 0; r < 3; ++r) {
        // The scale belongs to the normal component, that is to the row, and is shared by its
        // three columns.
        const double scale = m_AttributeScales.at(s + r);
        for (unsigned int j = 0; j < 3; ++j) {
          m[row + r][c0 + j] = derivative.data_array()[r][j] * scale;
        }
      }
    }
    row += 3;
    s += 3;
  }

  const unsigned int a = layout.Attributes(k);
  if (a > 0) {
    // Tested before the mesh is fetched, so a fixed domain with attributes needs no surface mesh
    // here.
    if (fixed) {
      writeZeros(a);
    } else {
      const Mesh& mesh = attribute_rows::SurfaceMeshOf(*system, domain);
      const std::vector<std::string>& names = system->GetFieldAttributes();
      for (unsigned int j = 0; j < a; ++j) {
        const Eigen::Vector3d gradient = mesh.computeFieldGradientAtPoint(names.at(j), local);
        const double scale = m_AttributeScales.at(s + j);
        for (unsigned int c = 0; c < 3; ++c) {
          m[row + j][c0 + c] = gradient[c] * scale;
        }
      }
    }
  }
}

}  // namespace zorvane
