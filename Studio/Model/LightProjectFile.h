#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace zorvane {

//! The top-level elements of a legacy light project file: an XML document that lists
//! particle files (and optionally groomed distance transforms or meshes) of a population.
//! Only elements at the top level count, the first of each name; no root element is
//! needed. The file is outside input: it is refused when it is not a regular file of at
//! most `max_file_size` bytes, nests elements too deeply for the recursive parser, holds
//! a tag of more attributes than the parser looks up in reasonable time, does not parse,
//! or holds something that would silently lose elements or file names (declarations in
//! a document type declaration, text the parser stops at, the character U+0000).
class LightProjectFile {
 public:
  //! Largest file read: lists of a million file names fit many times over.
  static constexpr size_t max_file_size = size_t(64) << 20;

  //! Reads the file; false when it is refused (see above).
  bool read(const std::string& filename);
  //! Why the last `read` refused the file, for a message; empty when it read the file,
  //! and for a file that is simply not well-formed XML or nests too deeply.
  const std::string& refusal() const { return refusal_; }

  //! True when a top-level element of that name exists.
  bool has(const std::string& name) const;
  //! The element's text split at white space; empty when there is no such element.
  std::vector<std::string> words(const std::string& name) const;

  //! "domains_per_shape" as a whole number, 1 when the element is absent; 0 when its
  //! text is not a whole number or is below 1 (such a file cannot be read).
  int domains_per_shape() const;

 private:
  std::map<std::string, std::string> texts_;
  std::string refusal_;
};

//! The particle file lists of a light project, as the application loads them:
//! "point_files" as both lists, replaced by "local_point_files" and "world_point_files".
struct LightProjectLists {
  std::vector<std::string> local;
  std::vector<std::string> world;
  //! "local_point_files" is present (groomed files need it).
  bool local_given = false;
};
LightProjectLists light_project_lists(const LightProjectFile& file);

//! Whether `domains` domains per subject fit the lists: a count above the number of
//! local particle files listed cannot make one subject (and would only make one domain
//! name per domain). Without files, only the default 1 fits.
bool light_project_domains_fit(int domains, const LightProjectLists& lists);

}  // namespace zorvane
