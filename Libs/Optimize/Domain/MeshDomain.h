#pragma once

#include <memory>

#include "MeshWrapper/MeshWrapper.h"
#include "Optimize/Domain/ParticleDomain.h"

namespace zorvane {

class Mesh;

//! The domain of a shape given as a triangle surface: every question is answered by the
//! shape's mesh wrapper. Particles are held on the surface by snapping to the nearest
//! surface point, move by walking along the surface against the update, and are spaced
//! by the wrapper's distances (geodesic when it has geodesics enabled). The domain's
//! constraint set is not applied here; the optimizer's constraint terms enforce it.
//!
//! Until SetMesh the domain is fixed and has no surface: it then leaves points where
//! they are, answers (0, 0, 0) for its zero crossing and its box, and its constants;
//! every other query throws std::runtime_error.
//!
//! Not thread-safe: the wrapper's per-particle caches change under the const queries,
//! so a domain serves one optimizer task at a time (the task of its shape).
class MeshDomain : public ParticleDomain {
 public:
  MeshDomain();
  ~MeshDomain() override;

  //! Clears the fixed flag, keeps the wrapper and builds the surface mesh from the
  //! wrapper's poly data (sharing it, fields included). Throws std::invalid_argument for
  //! a null wrapper and leaves the domain unchanged.
  void SetMesh(std::shared_ptr<MeshWrapper> mesh);
  //! The surface as a Mesh, for interpolating its fields at particles; null before
  //! SetMesh.
  std::shared_ptr<Mesh> GetSurfaceMesh() const { return m_SurfaceMesh; }
  std::shared_ptr<MeshWrapper> GetMeshWrapper() const { return m_MeshWrapper; }

  //! Snaps p to the surface (the particle's cached face tried first); always true.
  bool ApplyConstraints(PointType& p, int idx, bool dbg = false) const override;
  //! Walks from p against the update along the surface; update is left as it is.
  PointType UpdateParticlePosition(const PointType& p, int idx, VectorDoubleType& update) const override;
  void InvalidateParticlePosition(int idx) const override;
  VectorDoubleType ProjectVectorToSurfaceTangent(VectorDoubleType& gradE, const PointType& p,
                                                 int idx) const override;
  //! The surface normal, like SampleNormalAtPoint.
  VectorFloatType SampleGradientAtPoint(const PointType& p, int idx) const override;
  VectorFloatType SampleNormalAtPoint(const PointType& p, int idx) const override;
  GradNType SampleGradNAtPoint(const PointType& p, int idx) const override;
  double Distance(const PointType& a, int idxA, const PointType& b, int idxB,
                  VectorDoubleType* direction = nullptr) const override;
  double SquaredDistance(const PointType& a, int idxA, const PointType& b, int idxB) const override;
  bool IsWithinDistance(const PointType& a, int idxA, const PointType& b, int idxB, double testDistance,
                        double& distance) const override;
  double GetCurvature(const PointType& p, int idx) const override;
  double GetSurfaceMeanCurvature() const override { return 0.15; }
  double GetSurfaceStdDevCurvature() const override { return 0.02; }
  //! The curvature is the surface mean everywhere.
  double GetCurvatureMagnitudeBound() const override { return 0.15; }
  //! The wrapper's box: the surface's bounds padded by 5 on every side.
  const PointType& GetLowerBound() const override;
  const PointType& GetUpperBound() const override;
  PointType GetZeroCrossingPoint() const override;
  double GetSurfaceArea() const override { return 0.0; }
  //! The surface point nearest p; no particle cache is read or written.
  PointType GetValidLocationNear(PointType p) const override;
  double GetMaxDiameter() const override;
  void DeleteImages() override {}
  void DeletePartialDerivativeImages() override {}
  void UpdateZeroCrossingPoint() override {}
  DomainType GetDomainType() const override { return DomainType::Mesh; }

  //! Constraints are not applied to vectors on a mesh: does nothing, returns true.
  bool ApplyVectorConstraints(VectorDoubleType& gradE, const PointType& p) const;

 private:
  //! The wrapper; throws std::runtime_error when the domain has none.
  MeshWrapper& Wrapper() const;

  std::shared_ptr<MeshWrapper> m_MeshWrapper;
  std::shared_ptr<Mesh> m_SurfaceMesh;
  PointType m_Origin;
};

}  // namespace zorvane
