// Project, Subject, Parameters and Variant: the project model as Python sees it. One file
// for the four classes: each pybind11 file costs its own parse of the binding headers.
//
// Subjects and parameter sets cross the boundary only as copies; the project itself is
// held by std::shared_ptr so that other bound classes can keep it alive beside Python.
// Value maps become dicts in ascending key order (bytewise, which is the code point
// order of UTF-8), and dicts become maps inserted in that order.

#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Module/ModuleBindings.h"
#include "Project/LockedProjectSave.h"
#include "Project/Parameters.h"
#include "Project/Project.h"
#include "Durable/ProjectLock.h"
#include "Project/Subject.h"
#include "Project/Variant.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

namespace {

using SortedMap = std::map<std::string, std::string>;
using Names = std::vector<std::string>;
using Transforms = std::vector<std::vector<double>>;

// std::string compares through char_traits<char>, which orders bytes as unsigned char.
SortedMap sorted(const StringMap& map) { return SortedMap(map.begin(), map.end()); }

StringMap toStringMap(const SortedMap& map) {
  StringMap result;
  for (const auto& [key, value] : map) result.insert_or_assign(key, value);
  return result;
}

}  // namespace

void register_Project(py::module_& m) {
  py::class_<Project, std::shared_ptr<Project>>(m, "Project")
      .def(py::init<>())
      // A project whose interrupted save could not be completed is a mix of two sets:
      // refused with the reason and what to do, never returned as loaded.
      .def(
          "load",
          [](Project& project, const std::string& filename) {
            const bool loaded = project.load(filename);
            if (!project.get_incomplete_save().empty()) throw std::runtime_error(project.get_incomplete_save());
            return loaded;
          },
          "Load from XLSX file", py::arg("filename"))
      // A script's save is one more writer of the project: refused while a run or
      // another save holds the project's lock (ProjectLock), never mixed with it, and
      // it first finishes what an ended writer left half done.
      .def(
          "save",
          [](Project& project, const std::string& filename) {
            ProjectLock lock(filename, "zorvane_py save");
            return save_locked_project(project, filename);
          },
          "Save to XLSX file", py::arg("filename"))
      .def("get_filename", &Project::get_filename, "Return the filename")
      .def("set_filename", &Project::set_filename, "Set project filename", py::arg("filename"))
      .def("get_headers", &Project::get_headers, "Return the headers of the subject sheet")
      .def("get_string_column", &Project::get_string_column, "Return a column by name", py::arg("name"))
      .def("get_number_of_subjects", &Project::get_number_of_subjects, "Return the number of subjects in the project")
      .def("get_number_of_domains_per_subject", &Project::get_number_of_domains_per_subject,
           "Return the number of domains")
      .def("get_original_domain_types", &Project::get_original_domain_types, "Return the original domain types")
      .def("set_original_domain_types", &Project::set_original_domain_types, "Set the original domain types",
           py::arg("types"))
      .def("get_groomed_domain_types", &Project::get_groomed_domain_types, "Return the groomed domain types")
      .def("set_groomed_domain_types", &Project::set_groomed_domain_types, "Set the groomed domain types",
           py::arg("types"))
      .def("get_domain_names", &Project::get_domain_names, "Return the domain names (e.g. femur, pelvis, etc)")
      .def(
          "get_subjects",
          [](Project& project) {
            // Standalone copies: editing one changes nothing until set_subjects.
            std::vector<Subject> copies;
            for (const auto& subject : project.get_subjects()) copies.push_back(*subject);
            return copies;
          },
          "Return the list of Subjects")
      .def("get_originals_present", &Project::get_originals_present, "Return if original files are present")
      .def("get_groomed_present", &Project::get_groomed_present, "Return if groomed files are present")
      .def("get_particles_present", &Project::get_particles_present, "Return if particle files are present")
      .def("get_images_present", &Project::get_images_present)
      .def("get_feature_names", &Project::get_feature_names)
      .def("get_group_names", &Project::get_group_names)
      .def("get_group_values", &Project::get_group_values, py::arg("group_names"))
      .def("get_parameters", &Project::get_parameters, py::arg("name"), py::arg("domain_name") = "")
      .def("set_parameters", &Project::set_parameters, py::arg("name"), py::arg("params"),
           py::arg("domain_name") = "")
      .def("clear_parameters", &Project::clear_parameters, py::arg("name"))
      .def("store_subjects", &Project::update_subjects)
      .def("get_supported_version", &Project::get_supported_version)
      .def("get_version", &Project::get_version)
      .def(
          "set_subjects",
          // The sequence is converted (every element checked to be a Subject and copied)
          // before this body runs, so a refused call leaves the project as it was.
          [](Project& project, const std::vector<Subject>& subjects) {
            std::vector<std::shared_ptr<Subject>> shared;
            shared.reserve(subjects.size());
            for (const auto& subject : subjects) shared.push_back(std::make_shared<Subject>(subject));
            project.set_subjects(shared);
          },
          py::arg("subjects"));
}

void register_Subject(py::module_& m) {
  py::class_<Subject>(m, "Subject")
      .def(py::init<>())
      .def("set_original_filenames", &Subject::set_original_filenames, "Set original filenames (one per domain)",
           py::arg("filenames"))
      .def("get_original_filenames", &Subject::get_original_filenames, "Get original filenames")
      .def("set_groomed_filenames", &Subject::set_groomed_filenames, "Set groomed filenames", py::arg("filenames"))
      .def("get_groomed_filenames", &Subject::get_groomed_filenames, "Get groomed filenames")
      .def("set_local_particle_filenames", &Subject::set_local_particle_filenames,
           "Set local particle filenames (one per domain)", py::arg("filenames"))
      .def("get_local_particle_filenames", &Subject::get_local_particle_filenames, "Get local particle filenames")
      .def("set_world_particle_filenames", &Subject::set_world_particle_filenames, "Set the world particle filenames",
           py::arg("filenames"))
      .def("get_world_particle_filenames", &Subject::get_world_particle_filenames, "Get the world particle filenames")
      .def("set_landmarks_filenames", &Subject::set_landmarks_filenames,
           "Set the landmarks filenames (one per domain)", py::arg("filenames"))
      .def("get_landmarks_filenames", &Subject::get_landmarks_filenames,
           "Get the landmarks filenames (one per domain)")
      .def("set_constraints_filenames", &Subject::set_constraints_filenames,
           "Set the constraint filenames (one per domain)", py::arg("filenames"))
      .def("get_constraints_filenames", &Subject::get_constraints_filenames,
           "Get the constraints filenames (one per domain)")
      .def("set_number_of_domains", &Subject::set_number_of_domains, "Set the number of domains",
           py::arg("number_of_domains"))
      .def("get_number_of_domains", &Subject::get_number_of_domains, "Get the number of domains")
      .def(
          "get_feature_filenames", [](const Subject& subject) { return sorted(subject.get_feature_filenames()); },
          "Get the feature map filenames")
      .def(
          "set_feature_filenames",
          [](Subject& subject, const SortedMap& filenames) { subject.set_feature_filenames(toStringMap(filenames)); },
          "Set the feature map filenames", py::arg("filenames"))
      .def("get_groomed_transforms", &Subject::get_groomed_transforms,
           "Get the groomed transforms (one vector per domain)")
      .def("set_groomed_transforms", &Subject::set_groomed_transforms,
           "Set the groomed transforms (one vector per domain)", py::arg("transforms"))
      .def("get_procrustes_transforms", &Subject::get_procrustes_transforms,
           "Get the procrustes transforms (one vector per domain)")
      .def("set_procrustes_transforms", &Subject::set_procrustes_transforms,
           "Set the procrustes transforms (one vector per domain)", py::arg("transforms"))
      .def(
          "get_group_values", [](const Subject& subject) { return sorted(subject.get_group_values()); },
          "Get the group values map")
      .def("get_group_value", &Subject::get_group_value, "Get a specific group value", py::arg("group_name"))
      .def(
          "set_group_values",
          [](Subject& subject, const SortedMap& values) { subject.set_group_values(toStringMap(values)); },
          "Set group values map", py::arg("group_values"))
      .def(
          "get_extra_values", [](const Subject& subject) { return sorted(subject.get_extra_values()); },
          "Get extra values (extra columns we don't interpret)")
      .def(
          "set_extra_values",
          [](Subject& subject, const SortedMap& values) { subject.set_extra_values(toStringMap(values)); },
          "Set extra values", py::arg("extra_values"))
      .def("get_display_name", &Subject::get_display_name, "Get the display name")
      .def("set_display_name", &Subject::set_display_name, "Set the display name", py::arg("display_name"));
}

void register_Parameters(py::module_& m) {
  py::class_<Parameters>(m, "Parameters")
      .def(py::init<>())
      .def("get", &Parameters::get, "get a parameter based on a key, return default if it doesn't exist",
           py::arg("key"), py::arg("Variant"))
      .def("key_exists", &Parameters::key_exists, "return if a key exists or not", py::arg("key"))
      .def("set", &Parameters::set, "set a parameter based on a key", py::arg("key"), py::arg("Variant"))
      .def("remove_entry", &Parameters::remove_entry, "remove an entry", py::arg("key"))
      .def(
          "as_map", [](const Parameters& parameters) { return sorted(parameters.get_map()); }, "get underlying map")
      .def("reset_parameters", &Parameters::reset_parameters, "reset parameters to blank");
}

void register_Variant(py::module_& m) {
  // The order decides which form a value takes (pybind11 tries the forms in order, first
  // without conversions, then with them): True is an int here and stores "1"; an int
  // beyond 32 bits falls through to the double form; [1, 2.5] is a list of doubles.
  // The text and bool forms refuse None: the conversion pass would otherwise hand the
  // text form a null pointer, or turn None into "false".
  py::class_<Variant>(m, "Variant")
      .def(py::init<>())
      .def(py::init<const std::vector<int>&>())
      .def(py::init<const std::vector<double>&>())
      .def(py::init<const std::vector<bool>&>())
      .def(py::init<const std::string&>())
      .def(py::init<int>())
      .def(py::init<double>())
      .def(py::init<const char*>(), py::arg().none(false))
      .def(py::init<bool>(), py::arg().none(false))
      .def(
          "as_str", [](const Variant& variant) { return static_cast<std::string>(variant); },
          "Return the variant string content");
}

}  // namespace python
}  // namespace zorvane
