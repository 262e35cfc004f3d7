#include "Project/JsonProjectReader.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Durable/RegularFile.h"

namespace zorvane {

using json = nlohmann::json;

namespace {

//! Deepest nesting of arrays and objects a project file may have; the files the
//! program writes are three levels deep.
constexpr size_t max_nesting = 256;

//! One parsed JSON value. Objects keep their members in file order with an index by
//! key, so that a member repeated later overwrites the earlier value in place (as the
//! library's ordered parse does) and every member is found in constant time.
struct Node {
  json::value_t type = json::value_t::null;
  std::string text;
  std::vector<std::pair<std::string, Node>> members;
  std::unordered_map<std::string, size_t> index;
  std::vector<Node> elements;

  const char* type_name() const {
    switch (type) {
      case json::value_t::null:
        return "null";
      case json::value_t::object:
        return "object";
      case json::value_t::array:
        return "array";
      case json::value_t::string:
        return "string";
      case json::value_t::boolean:
        return "boolean";
      case json::value_t::binary:
        return "binary";
      case json::value_t::discarded:
        return "discarded";
      default:
        return "number";
    }
  }

  const Node* member(const std::string& key) const {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &members[it->second].second;
  }
};

//! The library's type error for a value of the wrong type, with its usual message.
[[noreturn]] void type_error(const std::string& expected, const Node& value) {
  throw json::type_error::create(302, "type must be " + expected + ", but is " + value.type_name(),
                                 static_cast<const json*>(nullptr));
}

//! Builds the Node tree from the library's event parser, refusing deep nesting before
//! it is built.
class TreeBuilder {
 public:
  explicit TreeBuilder(Node& root) { stack_.push_back(&root); }

  bool null() { return value(json::value_t::null, ""); }
  bool boolean(bool v) { return value(json::value_t::boolean, v ? "true" : "false"); }
  bool number_integer(json::number_integer_t v) { return value(json::value_t::number_integer, std::to_string(v)); }
  bool number_unsigned(json::number_unsigned_t v) {
    return value(json::value_t::number_unsigned, std::to_string(v));
  }
  bool number_float(json::number_float_t, const std::string& text) {
    return value(json::value_t::number_float, text);
  }
  bool string(std::string& v) { return value(json::value_t::string, std::move(v)); }
  bool binary(json::binary_t&) { return value(json::value_t::binary, ""); }

  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    Node& object = *stack_.back();
    auto found = object.index.find(key);
    if (found == object.index.end()) {
      object.index.emplace(key, object.members.size());
      object.members.emplace_back(std::move(key), Node());
      pending_ = &object.members.back().second;
    } else {
      pending_ = &object.members[found->second].second;
      *pending_ = Node();
    }
    return true;
  }

  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  //! The node the next value goes to: the pending member, a new array element or the root.
  Node& slot() {
    Node& parent = *stack_.back();
    if (stack_.size() == 1 && !root_used_) {
      root_used_ = true;
      return parent;
    }
    if (parent.type == json::value_t::array) {
      parent.elements.emplace_back();
      return parent.elements.back();
    }
    return *pending_;
  }

  bool value(json::value_t type, std::string text) {
    Node& node = slot();
    node.type = type;
    node.text = std::move(text);
    return true;
  }

  bool open(json::value_t type) {
    if (stack_.size() > max_nesting) {
      throw std::runtime_error("The project file nests arrays and objects deeper than " +
                               std::to_string(max_nesting) + " levels");
    }
    Node& node = slot();
    node.type = type;
    stack_.push_back(&node);
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  // Element vectors only grow at the top of the stack, so pointers to the open
  // nodes below stay valid.
  std::vector<Node*> stack_;
  Node* pending_ = nullptr;
  bool root_used_ = false;
};

}  // namespace

//! Holds the parsed document and turns its top-level members into text maps.
class JsonProjectReader::Container {
 public:
  //! One map per element of an array, per member value of an object, nothing for
  //! null, the value itself once otherwise.
  StringMapList object_to_map_list(const std::string& name) const {
    StringMapList list;
    const Node* value = top(name);
    if (!value || value->type == json::value_t::null) {
      return list;
    }
    if (value->type == json::value_t::array) {
      for (const Node& item : value->elements) {
        list.push_back(to_map(item));
      }
    } else if (value->type == json::value_t::object) {
      for (const auto& item : value->members) {
        list.push_back(to_map(item.second));
      }
    } else {
      list.push_back(to_map(*value));
    }
    return list;
  }

  StringMap object_to_map(const std::string& name) const {
    const Node* value = top(name);
    return value ? to_map(*value) : StringMap();
  }

  //! Object members named by their keys, array elements by their index, a single
  //! value by the empty name; null items are skipped.
  StringMultiMap object_to_multi_map(const std::string& name) const {
    StringMultiMap result;
    const Node* value = top(name);
    if (!value) {
      return result;
    }
    if (value->type == json::value_t::object) {
      for (const auto& item : value->members) {
        if (item.second.type != json::value_t::null) {
          result[item.first] = to_map(item.second);
        }
      }
    } else if (value->type == json::value_t::array) {
      for (size_t i = 0; i < value->elements.size(); i++) {
        if (value->elements[i].type != json::value_t::null) {
          result[std::to_string(i)] = to_map(value->elements[i]);
        }
      }
    } else if (value->type != json::value_t::null) {
      result[""] = to_map(*value);
    }
    return result;
  }

  //! Parses the whole input; the library's parse errors pass through.
  void parse(const std::string& input) {
    document_ = Node();
    TreeBuilder builder(document_);
    json::sax_parse(input, &builder);
  }

  //! The JSON type of the whole document ("object" for a project file).
  const char* document_type() const { return document_.type_name(); }
  bool is_object() const { return document_.type == json::value_t::object; }

 private:
  const Node* top(const std::string& name) const {
    return document_.type == json::value_t::object ? document_.member(name) : nullptr;
  }

  //! An object of strings as an ordered text map; anything else raises the JSON
  //! library's own type error ("type must be object, but is ...", "type must be
  //! string, but is ...").
  static StringMap to_map(const Node& value) {
    if (value.type != json::value_t::object) {
      type_error("object", value);
    }
    StringMap map;
    map.reserve(value.members.size());
    for (const auto& item : value.members) {
      if (item.second.type != json::value_t::string) {
        type_error("string", item.second);
      }
      map[item.first] = item.second.text;
    }
    return map;
  }

  Node document_;
};

JsonProjectReader::JsonProjectReader(Project& project)
    : ProjectReader(project), container_(std::make_unique<Container>()) {}

JsonProjectReader::~JsonProjectReader() = default;

bool JsonProjectReader::read_project(std::string filename) {
  // A named pipe would block the read and a device such as /dev/zero would never end.
  std::string text;
  try {
    text = readRegularFile(filename, max_file_size);
  } catch (const RegularFileError& e) {
    throw std::runtime_error("Unable to read project file: " + filename + " (" + e.detail() + ")");
  }
  container_->parse(text);
  // Any other JSON text (an array, a number) would read as a project without subjects.
  if (!container_->is_object()) {
    throw std::runtime_error(fmt::format("Not a project file: {} holds a JSON {}, not an object", filename,
                                         container_->document_type()));
  }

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
