/*
 * Combines the cutting planes and the free-form constraint into single answers for a point or a
 * mesh: violated or not, a report, a summed penalty gradient, a clipped surface. Planes are
 * handled first, in stored order; the free-form part joins point queries and multiplier work once
 * readyForOptimize() holds, and clipping once isSet() holds. The multipliers inside the
 * constraints are the state that changes between steps, so InitializeLagrangianParameters has to
 * come before the gradient, and UpdateMus shapes the next one.
 */
#include "Optimize/Constraints/Constraints.h"

#include <Eigen/Geometry>
#include <vnl/vnl_det.h>
#include <vnl/vnl_inverse.h>
#include <vtkPlane.h>
#include <vtkPolyData.h>

#include <iostream>
#include <sstream>

#include "Mesh/Mesh.h"

namespace zorvane {

namespace {

Eigen::Vector3d toEigen(const Constraints::PointType& p) { return Eigen::Vector3d(p[0], p[1], p[2]); }

Eigen::Vector3d toEigen(const vnl_vector<double>& v) { return Eigen::Vector3d(v[0], v[1], v[2]); }

}  // namespace

// The order of the points picks the side: (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1), and
// swapping the last two flips it. Points on one line give a zero normal, which is stored as it is.
void Constraints::addPlane(const vnl_vector<double>& a, const vnl_vector<double>& b, const vnl_vector<double>& c) {
  const Eigen::Vector3d pa = toEigen(a);
  Eigen::Vector3d normal = (toEigen(b) - pa).cross(toEigen(c) - pa);
  const double length = normal.norm();
  if (length > 0) {
    normal /= length;
  }
  planeConstraints_.emplace_back(normal, pa);
  active_ = true;
}

void Constraints::addFreeFormConstraint(std::shared_ptr<Mesh> mesh) {
  freeFormConstraint_.setMesh(std::move(mesh));
  active_ = true;
}

bool Constraints::transformPlanes(const vnl_matrix_fixed<double, 4, 4>& T) {
  std::cout << "Transforming planes" << T << std::endl;
  // vnl_inverse of a singular matrix hands back uninitialised entries.
  if (vnl_det(T) == 0.0) {
    // Returns before the loop, so no plane is left half transformed.
    return false;
  }
  // Normals need the inverse transpose to stay perpendicular under uneven scaling. Doubling x
  // turns the normal (1,1,0) into the direction (0.5,1,0); T itself would give (2,1,0), which is
  // no longer perpendicular to the plane.
  const vnl_matrix_fixed<double, 4, 4> normalTransform = vnl_inverse(T).transpose();
  for (PlaneConstraint& plane : planeConstraints_) {
    const Eigen::Vector3d& p = plane.getPlanePoint();
    const Eigen::Vector3d& n = plane.getPlaneNormal();
    const vnl_vector_fixed<double, 4> point = T * vnl_vector_fixed<double, 4>(p[0], p[1], p[2], 1.0);
    // The fourth component is 0 because a normal is a direction, and the fourth component of the
    // result is dropped.
    const vnl_vector_fixed<double, 4> normal = normalTransform * vnl_vector_fixed<double, 4>(n[0], n[1], n[2], 0.0);
    // The divisor is 1 for an affine T and matters only for a projective one.
    plane.setPlanePoint(Eigen::Vector3d(point[0], point[1], point[2]) / point[3]);
    Eigen::Vector3d newNormal(normal[0], normal[1], normal[2]);
    const double length = newNormal.norm();
    if (length != 0.0) {
      newNormal /= length;
    }
    plane.setPlaneNormal(newNormal);
  }
  return true;
}

bool Constraints::transformConstraints(const vnl_matrix_fixed<double, 4, 4>& T) { return transformPlanes(T); }

bool Constraints::isAnyViolated(const PointType& p) const {
  const Eigen::Vector3d x = toEigen(p);
  for (const PlaneConstraint& plane : planeConstraints_) {
    if (plane.isViolated(x)) {
      return true;
    }
  }
  return freeFormConstraint_.readyForOptimize() && freeFormConstraint_.isViolated(x);
}

void Constraints::printAll() const {
  std::cout << "Cutting planes " << planeConstraints_.size() << std::endl;
  for (const PlaneConstraint& plane : planeConstraints_) {
    plane.print();
  }
}

std::string Constraints::violationReport(const PointType& p, size_t index) const {
  const Eigen::Vector3d x = toEigen(p);
  std::stringstream report;
  for (size_t i = 0; i < planeConstraints_.size(); i++) {
    const PlaneConstraint& plane = planeConstraints_[i];
    const double value = plane.constraintEval(x);
    if (value > 0) {
      // The multiplier at index is read only for a violated constraint, so an index beyond the
      // list throws only when there is something to report.
      report << "CuttingPlane " << i << "/" << planeConstraints_.size() << ": " << value << " gradient(c=1) "
             << plane.lagragianGradient(x, 1.0, index).transpose() << std::endl;
    }
  }
  if (freeFormConstraint_.readyForOptimize()) {
    const double value = freeFormConstraint_.getMesh()->getFFCValue(x);
    if (value > 0) {
      report << "FreeForm " << ": " << value << " gradient(c=1) "
             << freeFormConstraint_.lagragianGradient(x, 1.0, index).transpose() << std::endl;
    }
  }
  return report.str();
}

std::vector<std::vector<double>> Constraints::violationReportData(const PointType& p) const {
  const Eigen::Vector3d x = toEigen(p);
  std::vector<std::vector<double>> data(2);
  for (const PlaneConstraint& plane : planeConstraints_) {
    data[0].push_back(plane.constraintEval(x));
  }
  if (freeFormConstraint_.readyForOptimize()) {
    data[1].push_back(freeFormConstraint_.getMesh()->getFFCValue(x));
  }
  return data;
}

// A constraint adds nothing while its multiplier minus C times its value is positive. With
// multiplier 0 and C = 10, a value of 0.5 adds 5 times the constraint's gradient, and a value of
// -0.5 adds zero.
vnl_vector_fixed<double, 3> Constraints::constraintsLagrangianGradient(const PointType& p, const PointType&,
                                                                       double C, size_t index) const {
  const Eigen::Vector3d x = toEigen(p);
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (const PlaneConstraint& plane : planeConstraints_) {
    sum += plane.lagragianGradient(x, C, index);
  }
  if (freeFormConstraint_.readyForOptimize()) {
    sum += freeFormConstraint_.lagragianGradient(x, C, index);
  }
  return vnl_vector_fixed<double, 3>(sum[0], sum[1], sum[2]);
}

void Constraints::InitializeLagrangianParameters(std::vector<double> mus) {
  for (PlaneConstraint& plane : planeConstraints_) {
    plane.setMus(mus);
  }
  if (freeFormConstraint_.readyForOptimize()) {
    // The list is moved here, so the planes must have taken their copies before.
    freeFormConstraint_.setMus(std::move(mus));
  }
}

// With C = 10, a particle at value 0.5 takes a multiplier from 0 to -5 and then -10; at -0.5 it
// climbs by 5 per call and stops at 0.
void Constraints::UpdateMus(const PointType& p, double C, size_t index) {
  const Eigen::Vector3d x = toEigen(p);
  for (PlaneConstraint& plane : planeConstraints_) {
    plane.updateMu(x, C, index);
  }
  if (freeFormConstraint_.readyForOptimize()) {
    freeFormConstraint_.updateMu(x, C, index);
  }
}

bool Constraints::hasConstraints() const { return !planeConstraints_.empty() || freeFormConstraint_.isSet(); }

void Constraints::clipMesh(Mesh& mesh) {
  for (const PlaneConstraint& plane : planeConstraints_) {
    // A plane without a normal violates nothing, so it cuts nothing either (a cut by
    // it would otherwise empty the mesh).
    if (plane.getPlaneNormal().isZero(0.0)) {
      continue;
    }
    mesh.clip(plane.getVTKPlane());
  }
  if (freeFormConstraint_.isSet()) {
    // Writes the field that clipByField reads next, so it has to come first. It also follows the
    // plane cuts, so that the painted values belong to the vertices of the mesh already cut.
    freeFormConstraint_.applyToPolyData(mesh.polyData());
    mesh = Mesh(mesh.clipByField("ffc_paint", 1.0));
  }
}

}  // namespace zorvane
