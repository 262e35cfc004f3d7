/*
 * Stores each fraction before signalling, so a directly connected slot reads it.
 */
#include "Analyze/QMeshWarper.h"

namespace zorvane {

void QMeshWarper::update_progress(float progress) {
  current_progress_ = progress;
  Q_EMIT this->progress();
}

}  // namespace zorvane
