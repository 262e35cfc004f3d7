#include "Analyze/MeshWorker.h"

#include "Analyze/MeshCache.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshWorkQueue.h"

#include <vtkPolyData.h>

namespace zorvane {

MeshWorker::MeshWorker(MeshWorkQueue* queue, std::shared_ptr<MeshGenerator> generator)
    : queue_(queue), generator_(std::move(generator)) {
  setAutoDelete(true);
}

MeshWorker::~MeshWorker() = default;

void MeshWorker::run() {
  auto item = queue_->get_next_work_item();
  if (!item) {
    return;
  }
  MeshHandle mesh = generator_->build_mesh(*item);
  if (mesh->get_poly_data()) {
    item->memory_size = MeshCache::estimate_memory_size(*mesh, item->points);
  }
  Q_EMIT result_ready(*item, mesh);
  Q_EMIT finished();
}

}  // namespace zorvane
