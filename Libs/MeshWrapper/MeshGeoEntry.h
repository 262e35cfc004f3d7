#pragma once

#include <Eigen/Core>
#include <tsl/robin_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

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

//! Recently solved geodesic distance fields, one per source vertex, within a budget of
//! stored distances. A partial entry keeps only the rows near its face, so growing it
//! needs its corners' whole fields again: this store lets it reuse them instead of
//! solving them again.
//!
//! `wanted` marks, per vertex, the fields worth keeping (the corners of the faces that
//! hold particles). Unwanted fields go first, least recently used first. A new field
//! that finds no room among unwanted ones is not stored: the queries visit the particles
//! in turn, and replacing a wanted field by another would, once the wanted fields
//! outgrow the budget, drop each one just before its next use.
class HeatFieldStore {
 public:
  //! The field of `vertex`, or null; a hit makes it the most recently used.
  const Eigen::VectorXd* find(int vertex);
  //! Stores the field of a vertex not held yet if it fits within `max_values` distances
  //! once unwanted fields are dropped; returns whether it was stored. `wanted` is read
  //! only when fields must be dropped (it may be empty when the field fits).
  bool admit(int vertex, Eigen::VectorXd field, size_t max_values, const std::vector<char>& wanted);
  //! Drops fields until at most `max_values` distances are held: unwanted ones first,
  //! then wanted ones, each least recently used first.
  void trim(size_t max_values, const std::vector<char>& wanted);
  //! Drops every unwanted field.
  void keepOnly(const std::vector<char>& wanted);
  void clear();
  //! Distances held over all fields.
  size_t values() const { return values_; }
  size_t size() const { return fields_.size(); }

 private:
  struct Slot {
    Eigen::VectorXd field;
    std::list<int>::iterator age;
  };
  //! Drops unwanted fields, least recently used first, while more than `max_values`
  //! distances are held.
  void dropUnwanted(size_t max_values, const std::vector<char>& wanted);
  void drop(std::list<int>::iterator age);

  std::unordered_map<int, Slot> fields_;
  //! Vertex ids, most recently used first.
  std::list<int> ages_;
  size_t values_ = 0;
};

}  // namespace zorvane
