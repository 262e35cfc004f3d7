#pragma once

#include <vtkSmartPointer.h>

#include <memory>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Common/Region.h"
#include "Particles/ParticleSystemEvaluation.h"

class vtkDataArray;

namespace zorvane {

//! The state that the commands of one command line hand on to each other. One
//! instance lives for the whole chain; members are destroyed in reverse order.
struct SharedCommandData {
  SharedCommandData() = default;
  SharedCommandData(const SharedCommandData&) = delete;
  SharedCommandData& operator=(const SharedCommandData&) = delete;

  //! The current image; holds no image at first.
  Image image;

  //! The current mesh; null at first.
  std::unique_ptr<Mesh> mesh;

  //! The current region in physical coordinates; starts inverted (min above max).
  PhysicalRegion region;

  //! The current particle system; empty (0 x 0, no paths) at first.
  ParticleSystemEvaluation particleSystem;

  //! The current field array (values per mesh point or cell); null at first.
  vtkSmartPointer<vtkDataArray> field;
};

}  // namespace zorvane
