#pragma once

#include <QObject>
#include <QRunnable>

#include <memory>

#include "Analyze/MeshWorkItem.h"
#include "Analyze/StudioMesh.h"

namespace zorvane {

class MeshGenerator;
class MeshWorkQueue;

//! Builds one mesh on a pool thread: takes the most recently pushed pending request
//! when it starts (not the one it was started for), builds it with the shared generator
//! and hands the result on through `result_ready`, a surface from particles marked with
//! the warper the build used (StudioMesh::set_mesh_warper); a build whose warper was
//! replaced before its preparation builds nothing (MeshGenerator::build_mesh_from_points).
//! Deleted by its pool after running.
class MeshWorker : public QObject, public QRunnable {
  Q_OBJECT

 public:
  //! The queue belongs to the mesh manager, which outlives its workers.
  MeshWorker(MeshWorkQueue* queue, std::shared_ptr<MeshGenerator> generator);
  ~MeshWorker() override;

  void run() override;

 Q_SIGNALS:
  void result_ready(MeshWorkItem item, MeshHandle mesh);
  void finished();

 private:
  MeshWorkQueue* queue_;
  std::shared_ptr<MeshGenerator> generator_;
};

}  // namespace zorvane
