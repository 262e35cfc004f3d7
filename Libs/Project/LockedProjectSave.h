#pragma once

#include <string>

namespace zorvane {

class Project;

//! Writes `project` to `filename` (`Project::save`) for a writer that holds the project's
//! lock (`ProjectLock`): a script's save, a conversion. What ended writers left half done
//! in the project file's folder is completed or undone first (`StagedFiles::recover`,
//! which logs what it did): left for the next open, a commit that ended past its commit
//! point would be completed then, its project file rolled over this one. That folder
//! holds the record of every set that replaces the project file.
//!
//! Throws std::runtime_error before anything is written with the message of a set that
//! another living process is putting in place there, or of one that could not be
//! completed (its files are a mix until it is); the writer's own exceptions pass.
bool save_locked_project(Project& project, const std::string& filename);

}  // namespace zorvane
