#pragma once

#include <string>

#include "Project/StringMap.h"
#include "Project/Variant.h"

namespace zorvane {

//! One group of named settings: an insertion-ordered map from key to text with
//! typed reading and writing through Variant.
class Parameters {
 public:
  Parameters() = default;
  explicit Parameters(const StringMap& map) : map_(map) {}

  //! The stored text as a valid Variant, or a copy of the default when the key is absent.
  Variant get(const std::string& key, const Variant& default_value) const;
  //! Appends a new key at the end; an existing key is overwritten in place.
  void set(const std::string& key, const Variant& value);
  bool key_exists(const std::string& key) const;
  void remove_entry(const std::string& key);
  void reset_parameters();

  StringMap get_map() const { return map_; }
  void set_map(const StringMap& map) { map_ = map; }

 private:
  StringMap map_;
};

}  // namespace zorvane
