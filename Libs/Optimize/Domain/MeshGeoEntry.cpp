/*
 * Recomputes the largest distance in a face's full fields and resets an entry to empty.
 */
#include "Optimize/Domain/MeshGeoEntry.h"

#include <algorithm>
#include <limits>

namespace zorvane {

double MeshGeoEntry::update_max_dist() {
  double largest = 0.0;
  bool any = false;
  for (const auto& field : data_full) {
    // maxCoeff needs at least one value, so empty fields are skipped; with all three empty,
    // max_dist becomes 0.
    if (field.size() > 0) {
      largest = any ? std::max(largest, field.maxCoeff()) : field.maxCoeff();
      any = true;
    }
  }
  max_dist = largest;
  return max_dist;
}

void MeshGeoEntry::clear() {
  mode = Mode::Partial;
  max_dist = 0.0;
  tsl::robin_map<int, Eigen::Vector3d> empty;
  empty.max_load_factor(kMaxLoadFactor);
  data_partial.swap(empty);
  for (auto& field : data_full) {
    field = Eigen::VectorXd();
  }
}

}  // namespace zorvane
