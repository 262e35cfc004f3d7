#pragma once

// Small helpers shared by the project test files.

#include <memory>
#include <string>
#include <vector>

#include "Project.h"
#include "StringMap.h"

namespace zorvane {
namespace test {

inline std::vector<std::string> keysOf(const StringMap& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

//! A 4x4 transform whose sixteen entries differ and need all six decimals.
inline std::vector<double> sampleTransform(double offset) {
  std::vector<double> values;
  for (int i = 0; i < 16; i++) values.push_back(offset + i * 1.234567 - 3.5);
  return values;
}

inline std::shared_ptr<Subject> makeSubject(const std::string& name, const std::vector<std::string>& originals) {
  auto subject = std::make_shared<Subject>();
  subject->set_display_name(name);
  subject->set_original_filenames(originals);
  subject->set_number_of_domains(static_cast<int>(originals.size()));
  return subject;
}

}  // namespace test
}  // namespace zorvane
