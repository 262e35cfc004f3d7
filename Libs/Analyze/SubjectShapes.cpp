#include "Analyze/SubjectShapes.h"

#include <Eigen/Core>

#include <algorithm>
#include <map>

#include "Analyze/Shape.h"
#include "Project/Project.h"
#include "Project/Subject.h"

namespace zorvane {

std::shared_ptr<Shape> load_subject_shape(Project& project, const std::shared_ptr<Subject>& subject,
                                          const std::shared_ptr<MeshManager>& mesh_manager) {
  auto shape = std::make_shared<Shape>();
  shape->set_mesh_manager(mesh_manager);
  shape->set_subject(subject);
  if (!shape->import_local_point_files(subject->get_local_particle_filenames()) ||
      !shape->import_global_point_files(subject->get_world_particle_filenames()) ||
      !shape->import_landmarks_files(subject->get_landmarks_filenames()) ||
      !shape->import_constraints(subject->get_constraints_filenames())) {
    return nullptr;
  }

  // The project holds a definition for every landmark a subject carries. The highest
  // index per domain is found first and the definitions added once per domain, so that
  // a subject with many landmarks loads in time linear in their number.
  std::map<int, int> highest;
  const Eigen::MatrixXd& landmarks = shape->landmarks();
  for (Eigen::Index row = 0; row < landmarks.rows(); row++) {
    const int domain = static_cast<int>(landmarks(row, 0));
    const int index = static_cast<int>(landmarks(row, 1));
    // A negative index has no definition to make (the landmark import never gives one).
    if (domain < 0 || index < 0) {
      continue;
    }
    auto found = highest.emplace(domain, index).first;
    found->second = std::max(found->second, index);
  }
  for (const auto& [domain, index] : highest) {
    for (size_t count = project.get_landmarks(domain).size(); count <= static_cast<size_t>(index); count++) {
      project.new_landmark(domain);
    }
  }
  return shape;
}

}  // namespace zorvane
