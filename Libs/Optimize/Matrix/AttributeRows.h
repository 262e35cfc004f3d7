#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Optimize/ParticleSystem.h"

namespace zorvane {

class Mesh;

//! Row layout of the attribute shape matrices and of the correspondence function that
//! reads them. Domain k of a shape gives each particle v_k = 3·xyz_k + 3·normals_k + a_k
//! consecutive values; its rows start at R_k = Σ_{i<k} n_i·v_i and its scales at
//! S_k = Σ_{i<k} v_i, with n_i the particle count of domain i of the first shape. A list
//! shorter than the domains of a shape counts as off (0 attributes) for the rest.
struct AttributeRows {
  const std::vector<bool>& xyz;
  const std::vector<bool>& normals;
  const std::vector<int>& attributes;

  bool UsesXYZ(unsigned int k) const { return k < xyz.size() && xyz[k]; }
  bool UsesNormals(unsigned int k) const { return k < normals.size() && normals[k]; }
  unsigned int Attributes(unsigned int k) const {
    return k < attributes.size() && attributes[k] > 0 ? static_cast<unsigned int>(attributes[k]) : 0u;
  }
  unsigned int ValuesPerParticle(unsigned int k) const {
    return 3u * UsesXYZ(k) + 3u * UsesNormals(k) + Attributes(k);
  }

  //! Where domain-within-shape k begins.
  struct Start {
    uint64_t row = 0;       // R_k
    unsigned int scale = 0;  // S_k
    uint64_t particle = 0;  // P_k = n_0 + ... + n_(k-1)
  };
  Start StartOf(const ParticleSystem& system, unsigned int k) const {
    Start start;
    for (unsigned int i = 0; i < k; ++i) {
      const uint64_t n = system.GetNumberOfParticles(i);
      const unsigned int v = ValuesPerParticle(i);
      start.row += n * v;
      start.scale += v;
      start.particle += n;
    }
    return start;
  }

  //! Rows of one shape: Σ n_i·v_i over the first shape's domains that exist so far.
  uint64_t RowsPerShape(const ParticleSystem& system, unsigned int dps) const {
    uint64_t rows = 0;
    const unsigned int domains = std::min(dps, system.GetNumberOfDomains());
    for (unsigned int i = 0; i < domains; ++i) {
      rows += system.GetNumberOfParticles(i) * ValuesPerParticle(i);
    }
    return rows;
  }
};

namespace attribute_rows {

//! Grows (or shrinks) m to rows × cols, keeping every entry both sizes cover at its row
//! and column; new cells are 0.
void ResizeKeeping(vnl_matrix<double>& m, unsigned int rows, unsigned int cols);

//! Sizes flags to dps when its length differs (new flags off), then sets flag d
//! (std::out_of_range when d is not below dps).
void SetFlag(std::vector<bool>& flags, int dps, int d, bool flag);

//! T(d) · P(d), the transform from domain d's frame to the common frame.
ParticleSystem::TransformType CombinedTransform(const ParticleSystem& system, unsigned int d);

//! The surface mesh of domain d, whose fields the attributes are; std::runtime_error
//! when the domain is not a mesh domain with a surface.
const Mesh& SurfaceMeshOf(const ParticleSystem& system, unsigned int d);

}  // namespace attribute_rows
}  // namespace zorvane
