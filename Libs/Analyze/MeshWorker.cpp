#include "Analyze/MeshWorker.h"

#include "Analyze/MeshCache.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshWorkQueue.h"

#include <vtkDataArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <exception>
#include <string>

#include "Common/Logging.h"

namespace zorvane {

namespace {

//! An exception must not leave a pool thread (it would end the process): the request is
//! answered with a failed mesh instead, as the generator answers a build that fails, so
//! the manager caches it, takes it off the queue and reports it.
MeshHandle failed_mesh(const std::string& message) {
  // The text is data: logged as it stands, never read as a pattern.
  ZV_LOG_ERROR("{}", message);
  auto mesh = std::make_shared<StudioMesh>();
  mesh->set_error_message(message);
  return mesh;
}

}  // namespace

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
  // A surface from particles comes marked with the warper the build used; one whose warper
  // was replaced before its preparation is not built, and the manager asks again.
  MeshHandle mesh;
  try {
    mesh = generator_->build_mesh(*item, true);
  } catch (const std::exception& e) {
    mesh = failed_mesh(std::string("Exception: ") + e.what());
  } catch (...) {
    mesh = failed_mesh("Exception: unknown error");
  }
  if (const vtkSmartPointer<vtkPolyData> poly_data = mesh->get_poly_data()) {
    item->memory_size = MeshCache::estimate_memory_size(*mesh, item->points);
    // The bounds and the coordinates' ranges (the surface's upload reads them) are read on
    // the window's thread when the mesh is shown: computed here, the arrays keep them.
    poly_data->ComputeBounds();
    if (vtkPoints* points = poly_data->GetPoints()) {
      for (int component = 0; component < 3; component++) {
        points->GetData()->GetRange(component);
      }
    }
  }
  Q_EMIT result_ready(*item, mesh);
  Q_EMIT finished();
}

}  // namespace zorvane
