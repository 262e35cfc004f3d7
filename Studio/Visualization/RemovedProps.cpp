/*
 * Moves props out of a renderer's list while a smart pointer keeps each one alive, so a refill can
 * add them back with their buffers. The expected order is removal, refill, then release, which
 * frees only what stayed out.
 */
#include "Visualization/RemovedProps.h"

#include <vtkProp.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

namespace zorvane {

RemovedProps::RemovedProps() = default;
RemovedProps::~RemovedProps() = default;

void RemovedProps::remove(vtkRenderer* renderer, vtkProp* prop) {
  if (!renderer || !prop || !renderer->HasViewProp(prop)) {
    return;
  }
  // The reference is taken before the list drops its own, which may be the last one.
  removed_.emplace_back(prop);
  // As vtkViewport::RemoveViewProp, without releasing the prop's resources.
  prop->RemoveConsumer(renderer);
  renderer->GetViewProps()->RemoveItem(prop);
}

void RemovedProps::remove_all(vtkRenderer* renderer) {
  if (!renderer) {
    return;
  }
  vtkPropCollection* props = renderer->GetViewProps();
  vtkCollectionSimpleIterator it;
  props->InitTraversal(it);
  while (vtkProp* prop = props->GetNextProp(it)) {
    removed_.emplace_back(prop);
    prop->RemoveConsumer(renderer);
  }
  props->RemoveAllItems();
}

void RemovedProps::release(vtkRenderer* renderer) {
  vtkRenderWindow* window = renderer ? renderer->GetRenderWindow() : nullptr;
  for (const auto& prop : removed_) {
    // Without a window nothing is freed here, but the references are still dropped.
    if (window && !renderer->HasViewProp(prop)) {
      prop->ReleaseGraphicsResources(window);
    }
  }
  removed_.clear();
}

}  // namespace zorvane
