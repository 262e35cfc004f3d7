#include "Optimize/ObjectReader.h"

namespace zorvane {

static_assert(sizeof(TransformMatrix) == 128, "a transform record is 16 doubles");

std::vector<TransformMatrix> ReadDomainTransforms(const std::string& filename, size_t domains) {
  ObjectReader<TransformMatrix> reader;
  reader.SetFileName(filename);
  reader.Update();
  std::vector<TransformMatrix>& matrices = reader.GetOutput();
  if (matrices.size() < domains) {
    throw std::runtime_error("Transform file " + filename + " holds " + std::to_string(matrices.size()) +
                             " transforms for " + std::to_string(domains) + " domains");
  }
  matrices.resize(domains);
  return matrices;
}

}  // namespace zorvane
