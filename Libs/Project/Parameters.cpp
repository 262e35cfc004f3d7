#include "Project/Parameters.h"

namespace zorvane {

Variant Parameters::get(const std::string& key, const Variant& default_value) const {
  auto it = map_.find(key);
  if (it == map_.end()) {
    return default_value;
  }
  return Variant(it->second);
}

void Parameters::set(const std::string& key, const Variant& value) { map_[key] = static_cast<std::string>(value); }

bool Parameters::key_exists(const std::string& key) const { return map_.find(key) != map_.end(); }

// tsl's erase shifts the later entries down, so the others keep their order.
void Parameters::remove_entry(const std::string& key) { map_.erase(key); }

void Parameters::reset_parameters() { map_.clear(); }

}  // namespace zorvane
