/*
 * Resizes matrices in place of their entries, keeps per-domain flags, and looks up a domain's
 * combined transform and surface mesh. The functions hold no state, so each result depends only on
 * the arguments.
 */
#include "Optimize/Matrix/AttributeRows.h"

#include <stdexcept>

#include "Mesh/Mesh.h"
#include "Optimize/Domain/MeshDomain.h"

namespace zorvane {
namespace attribute_rows {

void ResizeKeeping(vnl_matrix<double>& m, unsigned int rows, unsigned int cols) {
  vnl_matrix<double> grown(rows, cols, 0.0);
  const unsigned int keepRows = std::min(m.rows(), rows);
  const unsigned int keepCols = std::min(m.cols(), cols);
  // Copied row by row because storage is row-major: going from 2 × 3 to 2 × 4 moves entry (1, 0)
  // from offset 3 to 4.
  for (unsigned int r = 0; r < keepRows; ++r) {
    std::copy(m.data_array()[r], m.data_array()[r] + keepCols, grown.data_array()[r]);
  }
  m = grown;
}

void SetFlag(std::vector<bool>& flags, int dps, int d, bool flag) {
  const size_t size = dps > 0 ? static_cast<size_t>(dps) : 0u;
  if (flags.size() != size) {
    flags.resize(size, false);
  }
  // A negative d becomes size, one past the last flag, so at() throws for it too.
  flags.at(static_cast<size_t>(d < 0 ? size : static_cast<size_t>(d))) = flag;
}

ParticleSystem::TransformType CombinedTransform(const ParticleSystem& system, unsigned int d) {
  const double* t = system.GetTransform(d).data_block();
  const double* p = system.GetPrefixTransform(d).data_block();
  ParticleSystem::TransformType combined;
  double* out = combined.data_block();
  for (unsigned int i = 0; i < 4; ++i) {
    for (unsigned int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (unsigned int k = 0; k < 4; ++k) {
        // With t on the left, the prefix transform acts on a column vector first.
        sum += t[4 * i + k] * p[4 * k + j];
      }
      out[4 * i + j] = sum;
    }
  }
  return combined;
}

const Mesh& SurfaceMeshOf(const ParticleSystem& system, unsigned int d) {
  // A domain of another type and a missing surface both end as null here.
  const auto* domain = dynamic_cast<const MeshDomain*>(system.GetDomain(d).get());
  const Mesh* mesh = domain ? domain->GetSurfaceMesh().get() : nullptr;
  if (!mesh) {
    throw std::runtime_error("Field attributes need a mesh domain with a surface");
  }
  return *mesh;
}

}  // namespace attribute_rows
}  // namespace zorvane
