#pragma once

#include <Eigen/Core>
#include <tsl/robin_map.h>

#include <array>
#include <cstdint>

namespace zorvane {

//! Cached geodesic distance fields from the three corners of one face. A full entry
//! holds the three fields over every vertex; a partial entry holds, for the vertices
//! near the face, one row (distance from corner 0, 1, 2) per vertex.
struct MeshGeoEntry {
  enum class Mode : int32_t { Full = 0, Partial = 1 };

  Mode mode = Mode::Partial;
  //! Partial: the radius up to which the entry has been filled. Full: the largest
  //! stored distance.
  double max_dist = 0.0;
  //! Vertex id -> distances from the face's corners, in corner order.
  tsl::robin_map<int, Eigen::Vector3d> data_partial;
  //! One field per corner, one value per vertex.
  std::array<Eigen::VectorXd, 3> data_full;

  MeshGeoEntry() { data_partial.max_load_factor(kMaxLoadFactor); }

  bool is_full() const { return mode == Mode::Full; }

  //! max_dist = the largest value of the three full fields; returns it.
  double update_max_dist();

  //! Back to an empty partial entry, releasing the storage.
  void clear();

  static constexpr float kMaxLoadFactor = 0.8f;
};

}  // namespace zorvane
