#pragma once

#include <itkPoint.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector_fixed.h>
#include <vtkSmartPointer.h>

class vtkPolyData;

namespace zorvane {

//! What a mesh domain asks of its triangle surface: point location, normals and their
//! gradients, tangent projection, the geodesic walk, bounds, and distances between
//! particles. `idx` is a particle's index within the domain; -1 marks an anonymous
//! query that reads and writes no per-particle cache. The const operations update
//! caches inside the implementation, so one object serves one thread at a time.
class MeshWrapper {
 public:
  using PointType = itk::Point<double, 3>;
  using GradNType = vnl_matrix_fixed<float, 3, 3>;

  virtual ~MeshWrapper() = default;

  //! Distance from a to b; out_grad (if given) receives a vector at a pointing away from
  //! b whose length is the distance.
  virtual double ComputeDistance(const PointType& pointa, int idx_a, const PointType& pointb, int idx_b,
                                 vnl_vector_fixed<double, 3>* out_grad = nullptr) const = 0;

  //! Whether the distance from a to b is below test_dist; dist receives the distance
  //! when it was computed.
  virtual bool IsWithinDistance(const PointType& pointa, int idx_a, const PointType& pointb, int idx_b,
                                double test_dist, double& dist) const = 0;

  //! The position reached by moving p along the surface by `vector`.
  virtual PointType GeodesicWalk(PointType p, int idx, vnl_vector_fixed<double, 3> vector) const = 0;

  virtual PointType GetPointOnMesh() const = 0;
  virtual const PointType& GetMeshLowerBound() const = 0;
  virtual const PointType& GetMeshUpperBound() const = 0;

  //! `vector` with its component along the surface normal at p removed, rescaled to
  //! the input's length.
  virtual vnl_vector_fixed<double, 3> ProjectVectorToSurfaceTangent(const PointType& pointa, int idx,
                                                                    vnl_vector_fixed<double, 3>& vector) const = 0;

  virtual vnl_vector_fixed<float, 3> SampleNormalAtPoint(PointType p, int idx) const = 0;
  virtual GradNType SampleGradNAtPoint(PointType p, int idx) const = 0;
  virtual PointType SnapToMesh(PointType pointa, int idx) const = 0;
  virtual void InvalidateParticle(int idx) = 0;
  virtual bool IsGeodesicsEnabled() const = 0;
  virtual vtkSmartPointer<vtkPolyData> GetPolydata() const = 0;
};

}  // namespace zorvane
