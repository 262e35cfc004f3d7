#pragma once

#include <string>

namespace zorvane {

class Project;

//! For a writer that holds the project's lock (`ProjectLock`) and is about to replace
//! the project file: completes or undoes what ended writers left half done in the
//! project file's folder (`StagedFiles::recover`, which logs what it did). Left for the
//! next open, a commit that ended past its commit point would be completed then, its
//! project file rolled over the new one. That folder holds the record of every set that
//! replaces the project file.
//!
//! Throws std::runtime_error with the message of a set that another living process is
//! putting in place there, or of one that could not be completed (its files are a mix
//! until it is). A folder that does not exist holds nothing.
void finish_interrupted_saves(const std::string& project_file);

//! Writes `project` to `filename` (`Project::save`) for a writer that holds its lock (a
//! script's save, a conversion), after `finish_interrupted_saves`, which refuses before
//! anything is written. The writer's own exceptions pass.
bool save_locked_project(Project& project, const std::string& filename);

}  // namespace zorvane
