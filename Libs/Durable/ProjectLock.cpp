/*
 * Maps a project name to a lock file name and keeps a WriterLock on that file until destruction.
 * The constructor takes the lock without a retry and turns failures into messages naming the
 * project. A caller therefore has to keep the object alive through its whole write.
 */
#include "Durable/ProjectLock.h"

#include <boost/filesystem.hpp>

#include "Durable/HiddenNames.h"
#include "Durable/WriterLock.h"

namespace zorvane {

namespace fs = boost::filesystem;

std::string ProjectLock::lock_file(const std::string& project_file) {
  const fs::path path = fs::absolute(fs::path(project_file));
  boost::system::error_code error;
  fs::path folder = fs::weakly_canonical(path.parent_path(), error);
  // Without resolved links the folder is only tidied as text, so two names of it may give
  // different lock files.
  if (error) folder = path.parent_path().lexically_normal();
  return (folder / hiddenName(".zvlock.", path.filename().string())).string();
}

ProjectLock::ProjectLock(const std::string& project_file, const std::string& holder)
    : lock_(std::make_unique<WriterLock>()) {
  const std::string path = lock_file(project_file);
  WriterLock::Holder held;
  WriterLock::Outcome outcome = WriterLock::Outcome::Taken;
  try {
    outcome = lock_->take(path, holder, held);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("Unable to write file: " + project_file + " (its lock cannot be taken: " + e.what() +
                             ")");
  }
  if (outcome == WriterLock::Outcome::Held) {
    const std::string who = held.described();
    throw ProjectBusy("Another run or save of " + project_file + " is going" +
                      (who.empty() ? std::string() : " (" + who + ")") + "; try again when it ends" +
                      WriterLock::release_advice(held, path));
  }
}

// Defaulted here because unique_ptr needs the complete WriterLock to delete it.
ProjectLock::~ProjectLock() = default;

}  // namespace zorvane
