#include "Model/FreeFileNames.h"

#include <system_error>

namespace zorvane {

namespace fs = std::filesystem;

fs::path FreeFileNames::claim(const fs::path& name) {
  const fs::path wanted = name.lexically_normal();
  fs::path chosen = wanted;
  for (int n = 2; !free(chosen); n++) {
    chosen = wanted.parent_path() / (wanted.stem().string() + "_" + std::to_string(n) + wanted.extension().string());
  }
  reserve(chosen);
  return chosen;
}

void FreeFileNames::reserve(const fs::path& name) { taken_.insert(name.lexically_normal().string()); }

bool FreeFileNames::free(const fs::path& name) const {
  const fs::path file = name.lexically_normal();
  if (taken_.count(file.string()) > 0) {
    return false;
  }
  // A link counts by its own name, whatever it leads to. A folder that cannot be searched
  // tells nothing (none): the write there fails later, saying why.
  std::error_code error;
  const auto type = fs::symlink_status(file, error).type();
  return type == fs::file_type::not_found || type == fs::file_type::none;
}

}  // namespace zorvane
