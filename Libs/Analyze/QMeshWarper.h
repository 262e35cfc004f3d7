#pragma once

#include <QObject>

#include <atomic>

#include "Mesh/MeshWarper.h"

namespace zorvane {

//! A mesh warper that reports its preparation progress as a Qt signal, so that the mesh
//! manager can turn it into status and progress on its own thread.
class QMeshWarper : public QObject, public MeshWarper {
  Q_OBJECT

 public:
  QMeshWarper() = default;

  //! Last reported fraction of the preparation, 0 to 1.
  float get_progress() const { return current_progress_; }

  //! Stores the fraction and signals `progress`; called by the preparation (on whichever
  //! thread prepares the warp).
  void update_progress(float progress) override;

 Q_SIGNALS:
  void progress();

 private:
  std::atomic<float> current_progress_{0.0f};
};

}  // namespace zorvane
