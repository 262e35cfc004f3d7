#pragma once

#include <vtkSmartPointer.h>

#include <vector>

#include "Optimize/Constraints/Constraint.h"

class vtkPlane;

namespace zorvane {

//! A cutting plane: the allowed half-space is every p with (p - point) . normal >= 0.
//!
//! A plane is built either from three defining points (edit points(), then
//! updatePlaneFromPoints) or directly from a normal and a point (Constraints::addPlane,
//! which leaves the defining points empty). Until then normal and point are zero, and
//! a plane with a zero normal (collinear points, or a file entry without points)
//! violates nothing.
class PlaneConstraint : public Constraint {
 public:
  PlaneConstraint() = default;
  PlaneConstraint(const Eigen::Vector3d& normal, const Eigen::Vector3d& point) : normal_(normal), point_(point) {}

  //! (p - point) . normal < 0; false for a value that is not a number.
  bool isViolated(const Eigen::Vector3d& p) const override;
  //! "normal ", the normal, " point ", the point (row vectors in Eigen's format), a line end.
  void print() const override;
  //! -normal, wherever p is.
  Eigen::Vector3d constraintGradient(const Eigen::Vector3d& p) const override;
  //! -(p - point) . normal
  double constraintEval(const Eigen::Vector3d& p) const override;

  //! With exactly three defining points p0, p1, p2: point = their centroid, normal =
  //! (p1 - p0) x (p2 - p0), normalised unless it is zero. Otherwise nothing changes.
  void updatePlaneFromPoints();

  //! A new vtkPlane with origin = point and normal = normal (the offset is not applied).
  vtkSmartPointer<vtkPlane> getVTKPlane() const;

  const Eigen::Vector3d& getPlaneNormal() const { return normal_; }
  void setPlaneNormal(const Eigen::Vector3d& normal) { normal_ = normal; }
  const Eigen::Vector3d& getPlanePoint() const { return point_; }
  void setPlanePoint(const Eigen::Vector3d& point) { point_ = point; }
  //! The defining points, modifiable in place (call updatePlaneFromPoints afterwards).
  std::vector<Eigen::Vector3d>& points() { return points_; }
  const std::vector<Eigen::Vector3d>& points() const { return points_; }

  //! Displacement along the normal that plane editing keeps while a plane is dragged;
  //! none of the constraint's operations reads it and the constraints file does not
  //! store it.
  double getOffset() const { return offset_; }
  void setOffset(double offset) { offset_ = offset; }

 private:
  Eigen::Vector3d normal_ = Eigen::Vector3d::Zero();
  Eigen::Vector3d point_ = Eigen::Vector3d::Zero();
  std::vector<Eigen::Vector3d> points_;
  double offset_ = 0.0;
};

}  // namespace zorvane
