// The analysis panel's choice of the mesh warpers' reference: the median shape of the
// model (the session sets it), its groomed surfaces clipped by its constraints.

#include "Analysis/AnalysisTool.h"
#include "Model/Session.h"

namespace zorvane {

void AnalysisTool::initialize_mesh_warper() {
  if (!session_ || !session_->particles_present() || !session_->get_groomed_present()) {
    return;
  }
  // The session's model (its groups and alignment) gives the median.
  session_->initialize_mesh_warper();
}

}  // namespace zorvane
