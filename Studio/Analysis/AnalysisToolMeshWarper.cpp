// The analysis panel's choice of the mesh warpers' reference: the median shape of the
// model, its groomed surfaces clipped by its constraints.

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWarperReference.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Common/Logging.h"
#include "Data/Session.h"

namespace zorvane {

void AnalysisTool::initialize_mesh_warper() {
  if (!session_ || !session_->particles_present() || !session_->get_groomed_present()) {
    return;
  }
  update_model();
  const int median = session_->get_shape_model().get_median_shape_index();
  const auto shapes = session_->get_shapes();
  if (median < 0 || median >= static_cast<int>(shapes.size())) {
    ZV_LOG_ERROR("Unable to set reference mesh, stats returned invalid median index");
    return;
  }
  set_mesh_warper_reference(*shapes[static_cast<size_t>(median)], *session_->get_mesh_manager());
}

}  // namespace zorvane
