#pragma once

#include <vtkSmartPointer.h>

#include <memory>
#include <mutex>

class vtkPolyData;

namespace zorvane {

//! Point normals for a series of surfaces that share one triangle list and differ only in
//! their point positions, as the warps of one reference surface do. The result is the one
//! vtkPolyDataNormals gives with consistent ordering and without splitting (a split edge
//! would leave the surface a seam of twin vertices), but the work that depends on the
//! triangle list alone (the consistent ordering) is done once per triangle list, not once
//! per surface.
//!
//! Each call checks the triangle list against the prepared one and prepares again when
//! it differs. A surface with a boundary or non-manifold edge, or cells other than
//! triangles, goes through the full filter, so that the result never depends on the
//! shortcut.
//!
//! Safe to call from several threads at once.
class WarpedSurfaceNormals {
 public:
  WarpedSurfaceNormals();
  ~WarpedSurfaceNormals();

  //! A new surface with the points of `surface` (shared), its triangles consistently
  //! ordered and its point normals.
  vtkSmartPointer<vtkPolyData> with_normals(vtkSmartPointer<vtkPolyData> surface);

  //! The full filter, consistent ordering on and splitting off: the reference result.
  static vtkSmartPointer<vtkPolyData> filter_normals(vtkSmartPointer<vtkPolyData> surface);

  //! Surfaces since the last preparation that took the shortcut (for tests).
  int shortcut_count() const;

 private:
  struct Topology;
  std::shared_ptr<const Topology> topology_for(vtkPolyData* surface);

  mutable std::mutex mutex_;
  std::shared_ptr<const Topology> topology_;
  int shortcuts_ = 0;
};

}  // namespace zorvane
