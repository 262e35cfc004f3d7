#pragma once

#include <string>
#include <vector>

#include "Project/StringMap.h"

namespace zorvane {

class Project;

//! Base of the project file readers. A concrete reader turns its file into subject
//! rows, landmark rows and parameter group maps; this base fills the project from them.
//!
//! Contract of read_project(filename): parse the file (format errors are thrown before
//! the project is touched), call load_subjects with the subject rows, then
//! load_landmark_definitions with the landmark rows (empty when the file has none),
//! then load_parameters, and return true.
class ProjectReader {
 public:
  explicit ProjectReader(Project& project) : project_(project) {}
  virtual ~ProjectReader() = default;

  virtual bool read_project(std::string filename) = 0;

  //! Key/text pairs of a group without per-domain split; empty when the file lacks it.
  virtual StringMap get_parameters(std::string name) = 0;
  //! One key/text map per domain name of a per-domain group; empty when the file lacks it.
  virtual StringMultiMap get_multi_parameters(std::string name) = 0;

  //! Replaces the project's subjects by one subject per row; sets the domain names and types.
  void load_subjects(StringMapList rows);
  //! Replaces the landmark definitions. A row has the keys "domain", "name", "visible",
  //! "color" and "comment"; rows for domains the project does not have are dropped.
  void load_landmark_definitions(StringMapList rows);
  //! Reads the flat groups and the per-domain "groom" group through the getters above.
  void load_parameters();
  void load_parameter(std::string name, StringMap values);

  static std::vector<std::string> get_keys(const StringMap& row);
  static bool contains(const StringMap& row, const std::string& key);

 protected:
  Project& project_;
};

}  // namespace zorvane
