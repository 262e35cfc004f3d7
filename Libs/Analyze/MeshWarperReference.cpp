#include "Analyze/MeshWarperReference.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <Eigen/Core>

#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/QMeshWarper.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshWarper.h"
#include "Optimize/Constraints/Constraints.h"

namespace zorvane {

namespace {

//! Rows of x, y, z of a vector of consecutive triples.
Eigen::MatrixXd as_rows(const Eigen::VectorXd& values) {
  const Eigen::Index count = values.size() / 3;
  Eigen::MatrixXd rows(count, 3);
  for (Eigen::Index p = 0; p < count; p++) {
    rows.row(p) << values[3 * p], values[3 * p + 1], values[3 * p + 2];
  }
  return rows;
}

}  // namespace

bool set_mesh_warper_reference(Shape& shape, const std::vector<std::shared_ptr<Shape>>& population,
                               MeshManager& mesh_manager) {
  const MeshGroup groomed = shape.get_groomed_meshes(true);
  bool available = groomed.valid();
  for (size_t i = 0; available && i < groomed.meshes().size(); i++) {
    available = groomed.meshes()[i]->get_poly_data() != nullptr;
  }
  if (!available) {
    ZV_LOG_ERROR("Unable to set reference mesh, groomed mesh is unavailable");
    return false;
  }

  const Particles particles = shape.get_particles();
  for (size_t i = 0; i < groomed.meshes().size(); i++) {
    const int domain = static_cast<int>(i);
    Eigen::VectorXd local;
    if (i < particles.get_local_particles().size()) {
      local = particles.get_local_particles(domain);
    }
    const Eigen::MatrixXd reference = as_rows(local);

    // A deep copy: clipping by a free-form constraint paints the surface it is given,
    // and the groomed mesh is the shape's own.
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(groomed.meshes()[i]->get_poly_data());
    Mesh mesh(copy);
    shape.get_constraints(domain).clipMesh(mesh);

    // Mesh workers may be warping with the domain's warper: the new reference and
    // population go to a new warper, which replaces it once both are set.
    const auto warper = mesh_manager.new_mesh_warper();
    warper->set_reference_mesh(mesh.polyData(), reference, Eigen::MatrixXd());

    // The shapes are compared where the statistics compare them: in the world frame.
    Eigen::MatrixXd reference_world;
    if (i < particles.get_world_particles().size()) {
      reference_world = as_rows(particles.get_world_particles(domain));
    }
    std::vector<Eigen::MatrixXd> shapes;
    for (const auto& other : population) {
      const Particles other_particles = other ? other->get_particles() : Particles();
      if (i < other_particles.get_world_particles().size() &&
          other_particles.get_world_particles(domain).size() == local.size()) {
        shapes.push_back(as_rows(other_particles.get_world_particles(domain)));
      }
    }
    if (reference_world.rows() == reference.rows()) {
      warper->set_population(reference_world, shapes);
    }
    mesh_manager.set_mesh_warper(domain, warper);
  }
  return true;
}

}  // namespace zorvane
