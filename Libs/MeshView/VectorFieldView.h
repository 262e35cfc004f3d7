#pragma once

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include <memory>

class vtkActor;

namespace zorvane {

class Mesh;

//! The interactive debugging view of a mesh's per-face vectors (those of a free-form
//! constraint, for one): a VTK render window of its own, on the display.
class VectorFieldView {
 public:
  //! Opens a window showing the mesh with one arrow per face (the first cell-data array
  //! as vectors, from the face centroid); returns when the window is closed. The mesh
  //! needs the point field "value".
  static void visualizeVectorFieldForFFCs(std::shared_ptr<Mesh> mesh);

  //! An arrow actor spanning from start to end.
  static vtkSmartPointer<vtkActor> getArrow(Eigen::Vector3d start, Eigen::Vector3d end);
};

}  // namespace zorvane
