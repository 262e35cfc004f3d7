#pragma once

#include <itkPoint.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector_fixed.h>

#include <memory>
#include <string>

#include "Project/DomainType.h"

namespace zorvane {

class Constraints;

//! The surface on which the particles of one domain of one shape live.
//!
//! The optimizer only talks to this interface: keep a point on the surface, move it by
//! an update, project a gradient onto the tangent plane, measure distances between
//! particles, sample normals and curvature, and place the second half of a split
//! particle. Concrete domains (image, mesh, contour) are held by std::shared_ptr.
//!
//! The virtual operations are declared in a fixed order that every domain follows.
//! idx is the particle's index within the domain, -1 when the caller has no particle.
//!
//! Concurrency: during optimization only const operations are called, each domain from
//! the one task that owns its shape. Some const operations of concrete domains update
//! private per-particle caches and rely on that rule; the operations that change the
//! domain run before or after optimization on one thread.
class ParticleDomain {
 public:
  using PointType = itk::Point<double, 3>;
  using VectorDoubleType = vnl_vector_fixed<double, 3>;
  using VectorFloatType = vnl_vector_fixed<float, 3>;
  //! Row i is the gradient of normal component i.
  using GradNType = vnl_matrix_fixed<float, 3, 3>;

  ParticleDomain();

  //! Moves p onto the domain (and into its box); the meaning of the result is the
  //! concrete domain's.
  virtual bool ApplyConstraints(PointType& p, int idx, bool dbg = false) const = 0;
  //! The position reached from p by subtracting update, kept on the domain.
  virtual PointType UpdateParticlePosition(const PointType& p, int idx, VectorDoubleType& update) const = 0;
  //! Drops whatever the domain caches for particle idx; the base caches nothing.
  virtual void InvalidateParticlePosition(int idx) const;
  virtual VectorDoubleType ProjectVectorToSurfaceTangent(VectorDoubleType& gradE, const PointType& p,
                                                         int idx) const = 0;
  virtual VectorFloatType SampleGradientAtPoint(const PointType& p, int idx) const = 0;
  virtual VectorFloatType SampleNormalAtPoint(const PointType& p, int idx) const = 0;
  virtual GradNType SampleGradNAtPoint(const PointType& p, int idx) const = 0;
  //! Euclidean distance; when direction is given it receives a - b.
  virtual double Distance(const PointType& a, int idxA, const PointType& b, int idxB,
                          VectorDoubleType* direction = nullptr) const;
  virtual double SquaredDistance(const PointType& a, int idxA, const PointType& b, int idxB) const;
  //! distance = Distance(a, idxA, b, idxB) (the domain's own distance); true exactly
  //! when it is below testDistance.
  virtual bool IsWithinDistance(const PointType& a, int idxA, const PointType& b, int idxB, double testDistance,
                                double& distance) const;
  virtual double GetCurvature(const PointType& p, int idx) const = 0;
  virtual double GetSurfaceMeanCurvature() const = 0;
  virtual double GetSurfaceStdDevCurvature() const = 0;
  //! A bound on |GetCurvature(p, idx)| over every position (infinity when the domain
  //! knows none): where curvature cannot change a result, a finite bound lets the
  //! sampling term skip reading it.
  virtual double GetCurvatureMagnitudeBound() const;
  virtual const PointType& GetLowerBound() const = 0;
  virtual const PointType& GetUpperBound() const = 0;
  virtual PointType GetZeroCrossingPoint() const = 0;
  virtual double GetSurfaceArea() const = 0;
  virtual PointType GetValidLocationNear(PointType p) const = 0;
  virtual double GetMaxDiameter() const = 0;
  virtual void DeleteImages() = 0;
  virtual void DeletePartialDerivativeImages() = 0;
  //! Makes the normal-derivative images of a domain that was set up without them
  //! (nothing where they are present, or where the domain has no images to make them from).
  virtual void BuildPartialDerivativeImages() {}
  virtual void UpdateZeroCrossingPoint() = 0;
  virtual DomainType GetDomainType() const = 0;
  //! p + localDirection * epsilon / 5 per coordinate; the global direction is for
  //! domains that split in world space.
  virtual PointType GetPositionAfterSplit(const PointType& p, const VectorDoubleType& localDirection,
                                          const VectorDoubleType& globalDirection, double epsilon) const;

  virtual ~ParticleDomain();

  //! True while the domain has no surface of its own; the concrete geometry setters
  //! clear it.
  bool IsFixed() const { return m_FixedDomain; }
  void SetDomainId(int id) { m_DomainId = id; }
  int GetDomainId() const { return m_DomainId; }
  void SetDomainName(const std::string& name) { m_DomainName = name; }
  const std::string& GetDomainName() const { return m_DomainName; }
  //! The domain's constraint set: never null, shared with whoever asks for it.
  std::shared_ptr<Constraints> GetConstraints() const { return m_Constraints; }
  //! True when Distance, SquaredDistance and IsWithinDistance are this class's own
  //! Euclidean ones, so that a loop over many pairs may compute them in place of the
  //! virtual calls (with the same expressions, for the same bits).
  bool HasEuclideanDistance() const { return m_EuclideanDistance; }

 protected:
  ParticleDomain(const ParticleDomain&) = default;
  ParticleDomain& operator=(const ParticleDomain&) = default;

  bool m_FixedDomain = true;
  //! Set by a domain class that keeps the Euclidean distances, for itself and every
  //! class derived from it (which must then not override them).
  bool m_EuclideanDistance = false;
  int m_DomainId = -1;
  std::string m_DomainName;
  std::shared_ptr<Constraints> m_Constraints;
};

}  // namespace zorvane
