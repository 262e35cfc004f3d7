#pragma once

#include <map>
#include <string>
#include <vector>

namespace zorvane {

//! The top-level elements of a legacy light project file: an XML document that lists
//! particle files (and optionally groomed distance transforms or meshes) of a population.
//! Only elements at the top level count, the first of each name; no root element is
//! needed. The file is outside input: it is refused when it nests elements too deeply
//! for the recursive parser or does not parse.
class LightProjectFile {
 public:
  //! Reads the file; false when it is nested too deeply or is not well-formed XML.
  bool read(const std::string& filename);

  //! True when a top-level element of that name exists.
  bool has(const std::string& name) const;
  //! The element's text split at white space; empty when there is no such element.
  std::vector<std::string> words(const std::string& name) const;

  //! "domains_per_shape" as a whole number, 1 when the element is absent; 0 when its
  //! text is not a whole number or is below 1 (such a file cannot be read).
  int domains_per_shape() const;

 private:
  std::map<std::string, std::string> texts_;
};

}  // namespace zorvane
