/*
 * Tests and measures points against a half-space with one sign convention: isViolated,
 * constraintEval and constraintGradient share point_ and normal_, so the value is above zero where
 * a point is violated and the gradient leads away from the allowed side.
 */
#include "Optimize/Constraints/PlaneConstraint.h"

#include <Eigen/Geometry>
#include <vtkPlane.h>

#include <iostream>

namespace zorvane {

bool PlaneConstraint::isViolated(const Eigen::Vector3d& p) const { return (p - point_).dot(normal_) < 0; }

void PlaneConstraint::print() const {
  std::cout << "normal " << normal_.transpose() << " point " << point_.transpose() << std::endl;
}

Eigen::Vector3d PlaneConstraint::constraintGradient(const Eigen::Vector3d&) const { return -normal_; }

double PlaneConstraint::constraintEval(const Eigen::Vector3d& p) const { return -(p - point_).dot(normal_); }

void PlaneConstraint::updatePlaneFromPoints() {
  if (points_.size() != 3) {
    return;
  }
  const Eigen::Vector3d& p0 = points_[0];
  const Eigen::Vector3d& p1 = points_[1];
  const Eigen::Vector3d& p2 = points_[2];
  point_ = (p0 + p1 + p2) / 3.0;
  // The order of the points picks the allowed side: (0,0,0), (1,0,0), (0,1,0) give the normal
  // (0,0,1), and swapping the last two gives (0,0,-1).
  normal_ = (p1 - p0).cross(p2 - p0);
  const double length = normal_.norm();
  if (length > 0) {
    normal_ /= length;
  }
}

vtkSmartPointer<vtkPlane> PlaneConstraint::getVTKPlane() const {
  auto plane = vtkSmartPointer<vtkPlane>::New();
  plane->SetOrigin(point_.data());
  plane->SetNormal(normal_.data());
  return plane;
}

}  // namespace zorvane
