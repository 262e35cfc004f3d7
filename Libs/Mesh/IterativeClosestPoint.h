#pragma once

#include <vtkSmartPointer.h>

#include <memory>

#include "Mesh/Mesh.h"

class vtkMatrix4x4;
class vtkPolyData;

namespace zorvane {

//! Iterative closest point registration onto one target surface made of triangles.
//!
//! The steps are those of VTK's vtkIterativeClosestPointTransform as MeshUtils uses it
//! (centroids matched first or not, at most 200 landmarks taken every n-th source point,
//! the landmark transform of the chosen kind solved once per iteration, no mean-distance
//! test), in the same order and on the same single-precision point lists, so the matrix
//! comes out the same. Only the closest surface points are found differently: by a
//! bounding-box tree over the target's triangles, built once, instead of a cell locator
//! rebuilt for every registration and searched bucket by bucket. The two agree up to
//! rounding, which the single-precision landmark lists do not keep.
//!
//! The target is copied when the object is made; every query is const and may run from
//! several threads at once. A source is only read (through thread-safe point reads).
class IterativeClosestPoint {
 public:
  //! Throws std::invalid_argument unless `target` holds points and only triangles (see
  //! isTriangleSurface).
  explicit IterativeClosestPoint(vtkPolyData* target);
  ~IterativeClosestPoint();
  IterativeClosestPoint(const IterativeClosestPoint&) = delete;
  IterativeClosestPoint& operator=(const IterativeClosestPoint&) = delete;

  //! True when the mesh has points, at least one cell and every cell is a triangle.
  static bool isTriangleSurface(vtkPolyData* mesh);

  //! The matrix that maps `source` onto the target after `iterations` iterations (at
  //! least one runs) with the landmark transform of `align` (any value other than Rigid
  //! and Similarity is affine), the centroids matched first when `matchCentroids`.
  //! Throws std::invalid_argument for a source without points.
  vtkSmartPointer<vtkMatrix4x4> align(vtkPolyData* source, Mesh::AlignmentType align, unsigned iterations,
                                      bool matchCentroids) const;

  //! The mean over the points of `mesh` of their distance to the target surface (0 for
  //! no points), summed in point order as `mean` sums an array.
  double meanDistance(vtkPolyData* mesh) const;

 private:
  struct Target;
  std::unique_ptr<Target> target_;
};

}  // namespace zorvane
