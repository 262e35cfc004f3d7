#pragma once

#include <itkPoint.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector.h>
#include <vnl/vnl_vector_fixed.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Optimize/Constraints/FreeFormConstraint.h"
#include "Optimize/Constraints/PlaneConstraint.h"

namespace zorvane {

class Mesh;

//! The constraints of one domain of one shape: cutting planes and one free-form
//! constraint, with the constraints file that stores them.
//!
//! The optimizer fills a set (addPlane, addFreeFormConstraint), which makes it active;
//! the particle system gives every constraint a list of multipliers at each split
//! (InitializeLagrangianParameters) and the optimizer adds constraintsLagrangianGradient
//! to every particle step and then calls UpdateMus. The multiplier operations need a
//! list longer than the largest particle index (std::out_of_range otherwise); the
//! free-form constraint takes part only once its mesh is set, so addFreeFormConstraint
//! comes before the first split.
//!
//! Copies are member-wise (the free-form constraint's mesh and surfaces are shared).
//! A set is used by one thread at a time.
class Constraints {
 public:
  using PointType = itk::Point<double, 3>;

  //! Appends a plane through a with normal (b - a) x (c - a), normalised unless zero,
  //! without defining points; sets the active flag.
  void addPlane(const vnl_vector<double>& a, const vnl_vector<double>& b, const vnl_vector<double>& c);
  //! Gives the free-form constraint the mesh it evaluates on; sets the active flag.
  void addFreeFormConstraint(std::shared_ptr<Mesh> mesh);

  //! Carries every plane through the 4x4 transform T (points by T, normals by the
  //! inverse transpose of T), after printing "Transforming planes" and T. A singular T
  //! cannot carry normals: the planes are left unchanged and false is returned.
  bool transformPlanes(const vnl_matrix_fixed<double, 4, 4>& T);
  //! The same as transformPlanes; the free-form constraint is not transformed.
  bool transformConstraints(const vnl_matrix_fixed<double, 4, 4>& T);

  //! Any plane violated, else the free-form constraint when its mesh is set.
  bool isAnyViolated(const PointType& p) const;
  //! "Cutting planes " and their number, then every plane's print().
  void printAll() const;
  //! One line per violated constraint with its value and penalty gradient (C = 1).
  std::string violationReport(const PointType& p, size_t index) const;
  //! Two lists: every plane's value at p; the free-form value at p (when its mesh is set).
  std::vector<std::vector<double>> violationReportData(const PointType& p) const;

  //! Sum of the constraints' lagragianGradient at p; updatedPoint is not used.
  vnl_vector_fixed<double, 3> constraintsLagrangianGradient(const PointType& p, const PointType& updatedPoint, double C,
                                                            size_t index) const;
  //! Every constraint's multipliers become a copy of mus (the free-form constraint's
  //! only when its mesh is set).
  void InitializeLagrangianParameters(std::vector<double> mus);
  //! updateMu at p for particle index on every constraint.
  void UpdateMus(const PointType& p, double C, size_t index);

  FreeFormConstraint& getFreeformConstraint() { return freeFormConstraint_; }
  const FreeFormConstraint& getFreeformConstraint() const { return freeFormConstraint_; }
  std::vector<PlaneConstraint>& getPlaneConstraints() { return planeConstraints_; }
  const std::vector<PlaneConstraint>& getPlaneConstraints() const { return planeConstraints_; }
  //! The optimizer has given the set something to enforce (addPlane or
  //! addFreeFormConstraint); reading a file does not make a set active.
  bool isActive() const { return active_; }

  //! At least one plane, or the free-form constraint is set.
  bool hasConstraints() const;

  //! Cuts the mesh to the allowed region: by every plane (keeping the side its normal
  //! points to; a plane with a zero normal cuts nothing), then to the triangles whose
  //! three corners the free-form constraint paints 1.0.
  void clipMesh(Mesh& mesh);

  //! Largest constraints file read: a painted constraint of a mesh of two million
  //! vertices takes about 100 MiB.
  static constexpr std::uint64_t maxFileBytes = std::uint64_t(256) << 20;

  //! Replaces the planes and loads the free-form constraint from a constraints file.
  //! Throws std::runtime_error when the file cannot be opened or parsed, or when a
  //! plane does not have three points; the file is read only when it is a regular file
  //! of at most maxFileBytes bytes, else refused with "Unable to read constraint file
  //! <name> (<reason>)", for example "(not a regular file)".
  void read(std::string filename);
  //! Writes the set to a constraints file (planes without three defining points are
  //! skipped with a warning). Throws std::runtime_error when it cannot be written.
  void write(std::string filename);

 private:
  std::vector<PlaneConstraint> planeConstraints_;
  FreeFormConstraint freeFormConstraint_;
  bool active_ = false;
};

}  // namespace zorvane
