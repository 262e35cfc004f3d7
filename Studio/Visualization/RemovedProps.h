#pragma once

#include <vtkSmartPointer.h>

#include <vector>

class vtkProp;
class vtkRenderer;

namespace zorvane {

//! Props taken out of a renderer with their graphics resources kept. VTK's own removal
//! frees a prop's buffers and marks its mapper modified, so a tile refilled with the props
//! it had (the same surfaces, the same particles) would upload every buffer again and
//! count as changed. A prop taken out here keeps its buffers and draws from them when it
//! is added back; `release` frees the buffers of those that did not come back, as the
//! removal would have.
class RemovedProps {
 public:
  RemovedProps();
  ~RemovedProps();

  //! Takes `prop` out of `renderer` (nothing when it is not in it).
  void remove(vtkRenderer* renderer, vtkProp* prop);
  //! Takes every prop out of `renderer`.
  void remove_all(vtkRenderer* renderer);
  //! Frees the graphics resources of the props taken out that `renderer` does not hold
  //! again, and forgets them all.
  void release(vtkRenderer* renderer);

 private:
  std::vector<vtkSmartPointer<vtkProp>> removed_;
};

}  // namespace zorvane
