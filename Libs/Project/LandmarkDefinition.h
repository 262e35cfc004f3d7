#pragma once

#include <string>

namespace zorvane {

//! One landmark of a domain as the project defines it: its label, colour, comment and
//! visibility. Where the landmark lies on each shape belongs to the subjects' files.
class LandmarkDefinition {
 public:
  //! Domain name as read from a file; empty for a definition made in the program.
  std::string domain_;
  //! Index of the domain list that holds the definition.
  int domain_id_ = -1;
  int landmark_id_ = -1;
  std::string name_;
  bool visible_ = true;
  //! Colour text, "#" and six hexadecimal digits for the defaults.
  std::string color_;
  std::string comment_;
};

}  // namespace zorvane
