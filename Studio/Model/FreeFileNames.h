#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace zorvane {

//! Hands out names of files that a save or a run is about to create without writing over
//! anything: a name is free when no file (nor a link, whatever it leads to) has it and no
//! earlier call of the same object gave it or was told it is in use. A name that is not
//! free gets "_2", "_3", ... before its extension. A value type used on one thread.
class FreeFileNames {
 public:
  //! `name` as it is, or with the first number that makes it free; the name returned is
  //! taken from then on.
  std::filesystem::path claim(const std::filesystem::path& name);
  //! Counts `name` as taken, file or not (a name the project gives a file it has not
  //! written yet).
  void reserve(const std::filesystem::path& name);
  //! No call gave `name` or reserved it, and no file has it.
  bool free(const std::filesystem::path& name) const;

 private:
  std::set<std::string> taken_;
};

}  // namespace zorvane
