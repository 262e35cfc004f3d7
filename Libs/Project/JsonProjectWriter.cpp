#include "Project/JsonProjectWriter.h"

#include "Durable/AtomicSave.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "Project/Project.h"
#include "Project/ProjectUtils.h"

namespace zorvane {

using json = nlohmann::ordered_json;

namespace {

json map_to_object(const StringMap& map) {
  json object = json::object();
  // The keys of a StringMap are unique: appending them skips the library's search for
  // an existing key, which made writing a group of n keys take n^2 steps.
  auto& members = object.get_ref<json::object_t&>();
  members.reserve(map.size());
  for (const auto& [key, value] : map) {
    members.emplace_back(key, json(value));
  }
  return object;
}

}  // namespace

bool JsonProjectWriter::write_project(Project& project, const std::string& filename) {
  json document = json::object();

  json data = json::array();
  const bool fixed_present = project.get_fixed_subjects_present();
  for (const auto& subject : project.get_subjects()) {
    data.push_back(map_to_object(ProjectUtils::convert_subject_to_map(&project, subject.get(), fixed_present)));
  }
  document["data"] = data;

  json groom = json::object();
  for (const auto& [domain_name, parameters] : project.get_parameter_map("groom")) {
    groom[domain_name] = map_to_object(parameters.get_map());
  }
  document["groom"] = groom;

  for (const auto& name : {"optimize", "studio", "project", "analysis", "quillnet"}) {
    document[name] = map_to_object(project.get_parameters(name, "").get_map());
  }

  json landmarks = json::array();
  const auto domain_names = project.get_domain_names();
  const auto definitions = project.get_all_landmark_definitions();
  for (size_t i = 0; i < definitions.size(); i++) {
    if (definitions[i].empty()) {
      continue;
    }
    const std::string domain_name = ProjectUtils::get_landmark_list_domain_name(domain_names, static_cast<int>(i));
    for (const auto& definition : definitions[i]) {
      json landmark = json::object();
      landmark["domain"] = domain_name;
      landmark["name"] = definition.name_;
      landmark["visible"] = definition.visible_ ? "true" : "false";
      landmark["color"] = definition.color_;
      landmark["comment"] = definition.comment_;
      landmarks.push_back(landmark);
    }
  }
  document["landmarks"] = landmarks;

  // Serialise before the file is opened: the library rejects invalid UTF-8 here, and
  // an existing project file must not be truncated by a failure.
  const std::string text = document.dump(4);

  AtomicSave::writeStream(
      filename, [&](std::ostream& out) { out << text; }, "Unable to open " + filename + " for writing",
      "Unable to write " + filename);
  return true;
}

}  // namespace zorvane
