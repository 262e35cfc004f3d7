/*
 * Implements the particle domain of a triangle surface on top of one shared mesh wrapper. SetMesh
 * installs the wrapper, and the geometric queries then reach it through Wrapper(), which throws
 * while there is none. The snap, the invalidation, the box and the zero crossing test the pointer
 * themselves instead, so they also work on a domain without a surface.
 */
#include "Optimize/Domain/MeshDomain.h"

#include <vtkPolyData.h>

#include <algorithm>
#include <stdexcept>

#include "Mesh/Mesh.h"

namespace zorvane {

MeshDomain::MeshDomain() { m_Origin.Fill(0.0); }

MeshDomain::~MeshDomain() = default;

void MeshDomain::SetMesh(std::shared_ptr<MeshWrapper> mesh) {
  if (!mesh) {
    throw std::invalid_argument("MeshDomain::SetMesh: no mesh wrapper given");
  }
  // Built before any member is assigned, so that if the construction throws, the domain keeps its
  // previous wrapper and surface.
  auto surface = std::make_shared<Mesh>(mesh->GetPolydata());
  m_FixedDomain = false;
  m_MeshWrapper = std::move(mesh);
  m_SurfaceMesh = std::move(surface);
}

// Returns a non-const reference from a const method, since a const shared_ptr does not make its
// target const; this is how const queries can update the wrapper's caches.
MeshWrapper& MeshDomain::Wrapper() const {
  if (!m_MeshWrapper) {
    throw std::runtime_error("MeshDomain: no mesh has been set");
  }
  return *m_MeshWrapper;
}

bool MeshDomain::ApplyConstraints(PointType& p, int idx, bool) const {
  if (m_MeshWrapper) {
    p = m_MeshWrapper->SnapToMesh(p, idx);
  }
  // True even when p did not move or there is no surface, so the result does not tell whether p
  // changed.
  return true;
}

MeshDomain::PointType MeshDomain::UpdateParticlePosition(const PointType& p, int idx,
                                                         VectorDoubleType& update) const {
  const double* u = update.begin();
  VectorDoubleType negated;
  double* n = negated.begin();
  // The wrapper walks along the vector it is given while the domain subtracts updates, hence the
  // flipped sign: an update of (1, 0, -2) is walked as (-1, 0, 2).
  n[0] = -u[0];
  n[1] = -u[1];
  n[2] = -u[2];
  return Wrapper().GeodesicWalk(p, idx, negated);
}

void MeshDomain::InvalidateParticlePosition(int idx) const {
  // Without a surface nothing is cached.
  if (m_MeshWrapper) {
    m_MeshWrapper->InvalidateParticle(idx);
  }
}

MeshDomain::VectorDoubleType MeshDomain::ProjectVectorToSurfaceTangent(VectorDoubleType& gradE, const PointType& p,
                                                                       int idx) const {
  return Wrapper().ProjectVectorToSurfaceTangent(p, idx, gradE);
}

MeshDomain::VectorFloatType MeshDomain::SampleGradientAtPoint(const PointType& p, int idx) const {
  return Wrapper().SampleNormalAtPoint(p, idx);
}

MeshDomain::VectorFloatType MeshDomain::SampleNormalAtPoint(const PointType& p, int idx) const {
  return Wrapper().SampleNormalAtPoint(p, idx);
}

MeshDomain::GradNType MeshDomain::SampleGradNAtPoint(const PointType& p, int idx) const {
  return Wrapper().SampleGradNAtPoint(p, idx);
}

double MeshDomain::Distance(const PointType& a, int idxA, const PointType& b, int idxB,
                            VectorDoubleType* direction) const {
  return Wrapper().ComputeDistance(a, idxA, b, idxB, direction);
}

double MeshDomain::SquaredDistance(const PointType& a, int idxA, const PointType& b, int idxB) const {
  // Squares the wrapper's distance instead of summing coordinate differences, so the result agrees
  // with Distance when that is geodesic.
  const double d = Wrapper().ComputeDistance(a, idxA, b, idxB, nullptr);
  return d * d;
}

bool MeshDomain::IsWithinDistance(const PointType& a, int idxA, const PointType& b, int idxB, double testDistance,
                                  double& distance) const {
  return Wrapper().IsWithinDistance(a, idxA, b, idxB, testDistance, distance);
}

// Position and particle are ignored. The constant must stay within GetCurvatureMagnitudeBound, so
// the two have to change together.
double MeshDomain::GetCurvature(const PointType&, int) const { return this->GetSurfaceMeanCurvature(); }

// A domain without a surface has the empty box at the origin, so a neighbourhood can
// still be set up over it.
const MeshDomain::PointType& MeshDomain::GetLowerBound() const {
  // The result is a reference, so the fallback has to be a member; a temporary point would dangle.
  return m_MeshWrapper ? m_MeshWrapper->GetMeshLowerBound() : m_Origin;
}

const MeshDomain::PointType& MeshDomain::GetUpperBound() const {
  return m_MeshWrapper ? m_MeshWrapper->GetMeshUpperBound() : m_Origin;
}

MeshDomain::PointType MeshDomain::GetZeroCrossingPoint() const {
  return m_MeshWrapper ? m_MeshWrapper->GetPointOnMesh() : m_Origin;
}

MeshDomain::PointType MeshDomain::GetValidLocationNear(PointType p) const {
  this->ApplyConstraints(p, -1, false);
  return p;
}

// The longest side of the box, not its diagonal: sides of 10, 20 and 15 give 20. Without a surface
// both bounds are the same point and the result is 0.
double MeshDomain::GetMaxDiameter() const {
  const PointType& lower = GetLowerBound();
  const PointType& upper = GetUpperBound();
  double best = 0.0;
  for (unsigned int k = 0; k < 3; ++k) {
    best = std::max(best, upper[k] - lower[k]);
  }
  return best;
}

bool MeshDomain::ApplyVectorConstraints(VectorDoubleType&, const PointType&) const { return true; }

}  // namespace zorvane
