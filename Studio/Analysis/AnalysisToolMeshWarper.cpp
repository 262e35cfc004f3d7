// The analysis panel's choice of the mesh warpers' reference: the median shape of the
// model, its groomed surfaces clipped by its constraints.

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWarperReference.h"
#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Data/Session.h"
#include "Particles/ParticleShapeStatistics.h"

namespace zorvane {

namespace {

//! The group selector of ComputeMedianShape that takes every shape.
constexpr int kAllShapes = -32;

}  // namespace

void AnalysisTool::initialize_mesh_warper() {
  if (!session_ || !session_->particles_present() || !session_->get_groomed_present()) {
    return;
  }
  compute_stats();
  // The median is a column of the statistics; shapes without particles (or outside the
  // groups) take no column, so the column is mapped back to the session's index.
  const int column = stats_->ComputeMedianShape(kAllShapes);
  const auto shapes = session_->get_shapes();
  if (column < 0 || column >= static_cast<int>(stats_shape_indices_.size()) ||
      stats_shape_indices_[static_cast<size_t>(column)] >= static_cast<int>(shapes.size())) {
    ZV_LOG_ERROR("Unable to set reference mesh, stats returned invalid median index");
    return;
  }
  const auto& median = shapes[static_cast<size_t>(stats_shape_indices_[static_cast<size_t>(column)])];
  set_mesh_warper_reference(*median, *session_->get_mesh_manager());
}

}  // namespace zorvane
