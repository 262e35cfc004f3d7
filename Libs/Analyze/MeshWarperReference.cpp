#include "Analyze/MeshWarperReference.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <Eigen/Core>

#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshWarper.h"
#include "Optimize/Constraints/Constraints.h"

namespace zorvane {

bool set_mesh_warper_reference(Shape& shape, MeshManager& mesh_manager) {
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
    const Eigen::Index count = local.size() / 3;
    Eigen::MatrixXd reference(count, 3);
    for (Eigen::Index p = 0; p < count; p++) {
      reference.row(p) << local[3 * p], local[3 * p + 1], local[3 * p + 2];
    }

    // A deep copy: clipping by a free-form constraint paints the surface it is given,
    // and the groomed mesh is the shape's own.
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(groomed.meshes()[i]->get_poly_data());
    Mesh mesh(copy);
    shape.get_constraints(domain).clipMesh(mesh);

    mesh_manager.get_mesh_warper(domain)->set_reference_mesh(mesh.polyData(), reference, Eigen::MatrixXd());
  }
  return true;
}

}  // namespace zorvane
