#pragma once

#include <memory>

namespace zorvane {

class MeshManager;
class Project;
class Shape;
class Subject;

//! A shape for one subject of a project, as the analysis and the application load them:
//! the subject's local and world particle files, landmarks and constraints read, and a
//! landmark definition added to the project for every landmark the subject carries
//! that the project does not define yet. Null when a file cannot be read.
std::shared_ptr<Shape> load_subject_shape(Project& project, const std::shared_ptr<Subject>& subject,
                                          const std::shared_ptr<MeshManager>& mesh_manager);

}  // namespace zorvane
