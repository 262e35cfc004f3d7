#include "Project/JsonProjectReader.h"

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zorvane {

using json = nlohmann::ordered_json;

//! Holds the parsed document and turns its top-level members into text maps.
class JsonProjectReader::Container {
 public:
  //! One map per element of an array, per member value of an object, nothing for
  //! null, the value itself once otherwise.
  StringMapList object_to_map_list(const std::string& name) const {
    StringMapList list;
    if (!document_.contains(name)) {
      return list;
    }
    const json& value = document_[name];
    if (value.is_null()) {
      return list;
    }
    if (value.is_array() || value.is_object()) {
      for (const auto& item : value) {
        list.push_back(to_map(item));
      }
    } else {
      list.push_back(to_map(value));
    }
    return list;
  }

  StringMap object_to_map(const std::string& name) const {
    if (!document_.contains(name)) {
      return StringMap();
    }
    return to_map(document_[name]);
  }

  //! Object members named by their keys, array elements by their index, a single
  //! value by the empty name; null items are skipped.
  StringMultiMap object_to_multi_map(const std::string& name) const {
    StringMultiMap result;
    if (!document_.contains(name)) {
      return result;
    }
    const json& value = document_[name];
    if (value.is_object()) {
      for (const auto& item : value.items()) {
        if (!item.value().is_null()) {
          result[item.key()] = to_map(item.value());
        }
      }
    } else if (value.is_array()) {
      for (size_t i = 0; i < value.size(); i++) {
        if (!value[i].is_null()) {
          result[std::to_string(i)] = to_map(value[i]);
        }
      }
    } else if (!value.is_null()) {
      result[""] = to_map(value);
    }
    return result;
  }

  void set_document(json document) { document_ = std::move(document); }

 private:
  //! An object of strings as an ordered text map; anything else raises the JSON
  //! library's own type error ("type must be object, but is ...", "type must be
  //! string, but is ...").
  static StringMap to_map(const json& value) {
    if (!value.is_object()) {
      // The library's conversion raises its type error naming the actual type.
      (void)value.get<std::map<std::string, json>>();
    }
    StringMap map;
    for (const auto& item : value.items()) {
      map[item.key()] = item.value().get<std::string>();
    }
    return map;
  }

  json document_;
};

JsonProjectReader::JsonProjectReader(Project& project)
    : ProjectReader(project), container_(std::make_unique<Container>()) {}

JsonProjectReader::~JsonProjectReader() = default;

bool JsonProjectReader::read_project(std::string filename) {
  std::ifstream file(filename);
  // A file that cannot be opened reads as empty input and fails with the parse error.
  container_->set_document(json::parse(file));

  load_subjects(container_->object_to_map_list("data"));
  load_landmark_definitions(container_->object_to_map_list("landmarks"));
  load_parameters();
  return true;
}

StringMap JsonProjectReader::get_parameters(std::string name) {
  try {
    return container_->object_to_map(name);
  } catch (const json::exception& e) {
    throw std::runtime_error(fmt::format("Unable to parse parameters for {}: {}", name, e.what()));
  }
}

StringMultiMap JsonProjectReader::get_multi_parameters(std::string name) {
  return container_->object_to_multi_map(name);
}

}  // namespace zorvane
