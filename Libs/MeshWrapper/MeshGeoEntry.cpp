/*
 * Resets and measures one face's cached distances, and keeps whole distance fields within a
 * budget. The store's map, recency list and running total must change together; admit, trim and
 * keepOnly remove fields through drop for that reason. Each slot remembers its list node, so a hit
 * or a removal needs no search of the list.
 */
#include "MeshWrapper/MeshGeoEntry.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace zorvane {

double MeshGeoEntry::update_max_dist() {
  double largest = 0.0;
  bool any = false;
  for (const auto& field : data_full) {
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
  // Swapping in a fresh map frees the old buckets; the load factor must be set again because it
  // belongs to the map.
  tsl::robin_map<int, Eigen::Vector3d> empty;
  empty.max_load_factor(kMaxLoadFactor);
  data_partial.swap(empty);
  for (auto& field : data_full) {
    field = Eigen::VectorXd();
  }
}

const Eigen::VectorXd* HeatFieldStore::find(int vertex) {
  const auto it = fields_.find(vertex);
  if (it == fields_.end()) {
    return nullptr;
  }
  // splice moves the node itself, so the iterator kept in the slot stays valid.
  ages_.splice(ages_.begin(), ages_, it->second.age);
  return &it->second.field;
}

bool HeatFieldStore::admit(int vertex, Eigen::VectorXd field, size_t max_values, const std::vector<char>& wanted) {
  const size_t size = static_cast<size_t>(field.size());
  if (fields_.count(vertex) != 0 || size > max_values) {
    return false;
  }
  // The size check above keeps this unsigned subtraction from wrapping. With a budget of 100 and a
  // field of 30, unwanted fields go until 70 remain; they stay dropped even if the new field is
  // then refused.
  dropUnwanted(max_values - size, wanted);
  if (values_ + size > max_values) {
    return false;
  }
  values_ += size;
  ages_.push_front(vertex);
  fields_.emplace(vertex, Slot{std::move(field), ages_.begin()});
  return true;
}

void HeatFieldStore::trim(size_t max_values, const std::vector<char>& wanted) {
  dropUnwanted(max_values, wanted);
  while (values_ > max_values) {
    drop(std::prev(ages_.end()));
  }
}

void HeatFieldStore::keepOnly(const std::vector<char>& wanted) {
  for (auto age = ages_.begin(); age != ages_.end();) {
    // Taken first, since drop invalidates age.
    const auto next = std::next(age);
    if (!wanted[static_cast<size_t>(*age)]) {
      drop(age);
    }
    age = next;
  }
}

void HeatFieldStore::dropUnwanted(size_t max_values, const std::vector<char>& wanted) {
  for (auto age = ages_.end(); values_ > max_values && age != ages_.begin();) {
    --age;
    if (!wanted[static_cast<size_t>(*age)]) {
      // Erasing leaves the other list iterators valid: step back to the older neighbour
      // (already passed), so the next step reaches the next newer field.
      const auto newer = std::next(age);
      drop(age);
      age = newer;
    }
  }
}

void HeatFieldStore::drop(std::list<int>::iterator age) {
  // The list node supplies the key, so it is erased last.
  const auto it = fields_.find(*age);
  values_ -= static_cast<size_t>(it->second.field.size());
  fields_.erase(it);
  ages_.erase(age);
}

void HeatFieldStore::clear() {
  fields_.clear();
  ages_.clear();
  values_ = 0;
}

}  // namespace zorvane
