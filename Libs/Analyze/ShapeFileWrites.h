#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zorvane {

class StagedFiles;

//! The files a save writes for one shape's landmarks or constraints, as
//! `Shape::prepare_landmarks` and `Shape::prepare_constraints` decide them on the shape's
//! thread: each file's absolute name and its content, copied then. Writing them reads
//! nothing of the shape, so that a save can write them on a thread of its own while the
//! shape goes on being used on its thread. A value type; `write` may run on any thread.
class ShapeFileWrites {
 public:
  //! One file: `write` fills the staged name of `name` (absolute) in the set it is given,
  //! throwing when it cannot; `bytes` is about how much it writes, to find the file
  //! system's reason of a failure; `logged`: its failure also goes to the log as an error.
  void add(std::string name, size_t bytes, bool logged, std::function<void(StagedFiles&)> write);

  //! Writes every file as part of the set `files`, which replaces them when it is
  //! committed; false when one cannot be written, with `failure` (when given) set to what
  //! a user is told: "Unable to write <file>: <reason>" with the file system's reason
  //! ("No space left on device") where it gives one, else the writer's own text.
  bool write(StagedFiles& files, std::string* failure = nullptr) const;

  size_t size() const { return files_.size(); }

 private:
  struct File {
    std::string name;
    size_t bytes = 0;
    bool logged = false;
    std::function<void(StagedFiles&)> write;
  };
  std::vector<File> files_;
};

}  // namespace zorvane
