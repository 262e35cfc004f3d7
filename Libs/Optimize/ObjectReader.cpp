/*
 * Turns a transform file into one checked matrix per domain. The count is tested first, then
 * surplus matrices are dropped, and the rest are checked in file order, so the first bad one
 * decides the exception.
 */
#include "Optimize/ObjectReader.h"

#include <vnl/algo/vnl_determinant.h>
#include <vnl/vnl_inverse.h>

#include <algorithm>
#include <cmath>

namespace zorvane {

static_assert(sizeof(TransformMatrix) == 128, "a transform record is 16 doubles");

void CheckTransform(const TransformMatrix& matrix, const std::string& filename, size_t index) {
  const std::string which = "Transform file " + filename + ": transform " + std::to_string(index);
  for (const double value : matrix) {
    if (!std::isfinite(value)) {
      throw std::runtime_error(which + " holds a value that is not finite");
    }
  }
  // The particle system inverts every transform and prefix transform it is given; a
  // matrix whose inverse is not finite would turn every world particle into garbage.
  const double determinant = vnl_determinant(matrix);
  // The product can leave the range of double: a diagonal of four 1e-100 gives 1e-400, which
  // rounds to 0, so that matrix is refused too.
  bool invertible = std::isfinite(determinant) && determinant != 0.0;
  if (invertible) {
    const TransformMatrix inverse = vnl_inverse(matrix);
    // A nonzero determinant is not enough: for 1e-310 the reciprocal overflows to infinity.
    invertible = std::all_of(inverse.begin(), inverse.end(), [](double value) { return std::isfinite(value); });
  }
  if (!invertible) {
    throw std::runtime_error(which + " has no finite inverse");
  }
}

std::vector<TransformMatrix> ReadDomainTransforms(const std::string& filename, size_t domains) {
  ObjectReader<TransformMatrix> reader;
  reader.SetFileName(filename);
  reader.Update();
  std::vector<TransformMatrix>& matrices = reader.GetOutput();
  if (matrices.size() < domains) {
    throw std::runtime_error("Transform file " + filename + " holds " + std::to_string(matrices.size()) +
                             " transforms for " + std::to_string(domains) + " domains");
  }
  // Can only shrink the list, given the test above.
  matrices.resize(domains);
  for (size_t k = 0; k < matrices.size(); ++k) {
    CheckTransform(matrices[k], filename, k);
  }
  // The list belongs to the local reader, so it is copied out here.
  return matrices;
}

}  // namespace zorvane
