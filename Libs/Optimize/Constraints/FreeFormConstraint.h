#pragma once

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include <memory>
#include <vector>

#include "Optimize/Constraints/Constraint.h"

class vtkDoubleArray;
class vtkFloatArray;
class vtkPolyData;

namespace zorvane {

class Mesh;

//! A region painted on a surface that the particles of a mesh domain must stay in.
//!
//! The paint is the float point array "ffc_paint": 1.0 marks the allowed region, 0.0
//! the excluded one; a surface never painted carries 1.0 everywhere. The older form of
//! the constraint, still read from constraints files, gives the region by closed
//! boundary polylines and a query point inside it; it is turned into paint on first use
//! (convertLegacyFFC).
//!
//! For optimization computeGradientFields puts on the optimizer's mesh a signed
//! geodesic distance to the border of the region ("value": negative inside, positive
//! outside) and its per-face gradient ("vff"); evaluation then looks these up on the
//! mesh, which must be set (setMesh, done by Constraints::addFreeFormConstraint).
//!
//! Copies share the mesh, the definition and the in/out surface (smart pointers) and
//! get their own multipliers, boundaries and query point. Evaluation reads the mesh,
//! whose cell locator is built on first use: one thread per mesh at a time.
class FreeFormConstraint : public Constraint {
 public:
  using Boundary = std::vector<Eigen::Vector3d>;

  FreeFormConstraint();
  FreeFormConstraint(const FreeFormConstraint& other);
  FreeFormConstraint& operator=(const FreeFormConstraint& other);
  FreeFormConstraint(FreeFormConstraint&& other) noexcept;
  FreeFormConstraint& operator=(FreeFormConstraint&& other) noexcept;
  ~FreeFormConstraint();

  // ---- evaluation (the mesh must be set; std::runtime_error otherwise) ----

  //! constraintEval(p) > 0; false for a value that is not a number.
  bool isViolated(const Eigen::Vector3d& p) const override;
  //! Writes "FF" and a line end.
  void print() const override;
  //! The "vff" vector of the mesh face closest to p.
  Eigen::Vector3d constraintGradient(const Eigen::Vector3d& p) const override;
  //! The "value" field interpolated at the point of the mesh closest to p.
  double constraintEval(const Eigen::Vector3d& p) const override;
  //! The mesh is set.
  bool readyForOptimize() const;

  std::shared_ptr<Mesh> getMesh() const { return mesh_; }
  void setMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }

  // ---- painting and state ----

  //! The surface the user paints becomes the definition (shared, not copied); the
  //! boundaries are cleared and the in/out surface dropped.
  void setDefinition(vtkSmartPointer<vtkPolyData> surface);
  vtkSmartPointer<vtkPolyData> getDefinition() const { return definition_; }
  void setPainted(bool painted) { painted_ = painted; }
  bool getPainted() const { return painted_; }
  //! An in/out surface exists, or boundaries exist, or a painted definition exists.
  bool isSet() const;
  //! Fills the definition's paint (created when missing) with 1.0, drops the in/out
  //! surface, clears the boundaries and the painted flag; the definition stays.
  void reset();

  std::vector<Boundary>& boundaries() { return boundaries_; }
  const std::vector<Boundary>& boundaries() const { return boundaries_; }
  const Eigen::Vector3d& getQueryPoint() const { return queryPoint_; }
  void setQueryPoint(const Eigen::Vector3d& queryPoint) { queryPoint_ = queryPoint; }

  //! The in/out surface: a snapshot of the painted surface with its own "ffc_paint";
  //! this is what the constraints file stores and reads back.
  vtkSmartPointer<vtkPolyData> getInoutPolyData() const { return inoutPolyData_; }
  void setInoutPolyData(vtkSmartPointer<vtkPolyData> surface);
  //! The in/out surface becomes a deep copy of the definition (nothing without one).
  void createInoutPolyData();
  //! The in/out surface's float "ffc_paint", or null.
  vtkSmartPointer<vtkFloatArray> getInOutScalars() const;

  //! The surface's float point array "ffc_paint", or a new one filled with 1.0 added
  //! to it; the surface is marked modified either way.
  static vtkSmartPointer<vtkFloatArray> createFFCPaint(vtkSmartPointer<vtkPolyData> surface);

  //! Writes this constraint's paint onto `surface` as "ffc_paint": every vertex takes
  //! the paint of the nearest in/out point (legacy boundaries are converted first).
  //! Without anything to carry the paint is all 1.0 and an error is logged. Throws
  //! std::invalid_argument for a null surface.
  void applyToPolyData(vtkSmartPointer<vtkPolyData> surface);
  //! False when the constraint holds an in/out surface whose paint cannot be carried
  //! (no points, or fewer paint values than points): applyToPolyData would then log
  //! an error and allow everything.
  bool canApply() const;

  //! Paints `surface` from the boundaries and the query point (each boundary cuts the
  //! surface; the paint keeps the side of every cut that holds the query point) and
  //! makes it the definition, with a deep copy as the in/out surface.
  void convertLegacyFFC(vtkSmartPointer<vtkPolyData> surface);

  //! Paints the side of one cut of `surface` that holds `query`: `region` is one side
  //! of the cut (its points are the surface's own points on that side plus the points
  //! of the cut). The paint is 1.0 (or the previous paint, when lower) on the query's
  //! side, 0.0 on the other; it replaces "ffc_paint" of the surface and is returned.
  static vtkSmartPointer<vtkFloatArray> computeInOutForFFCs(vtkSmartPointer<vtkPolyData> surface,
                                                            Eigen::Vector3d query,
                                                            vtkSmartPointer<vtkPolyData> region);

  //! Recomputes the boundaries (the loops of the 0.5 contour of the definition's
  //! paint) and the query point (the last vertex painted 1.0). Without a definition
  //! nothing changes; a paint that does not span exactly 0 to 1 gives no boundaries.
  void computeBoundaries();

  //! Prepares the optimizer's fields on `mesh`: carries the paint onto it, then
  //! "value" (signed geodesic distance to the border of the painted region, negative
  //! where the paint is 1.0), "vff" (its gradient per face) and "Gradient" (per vertex
  //! the sum of the "vff" of its faces). A paint without a border gives "value" = -1
  //! everywhere and zero gradients (the constraint is then ignored; a paint that
  //! excludes everything is reported as a warning); a vertex no border reaches gets -1
  //! where painted 1.0 and +1 elsewhere.
  void computeGradientFields(std::shared_ptr<Mesh> mesh);

  //! Stores "vff" (gradient of the per-vertex values on each face of V, F) and
  //! "Gradient" (per vertex the sum of its faces' "vff") on the mesh.
  void setGradientFieldForFFCs(std::shared_ptr<Mesh> mesh, vtkSmartPointer<vtkDoubleArray> values,
                               Eigen::MatrixXd V, Eigen::MatrixXi F);

 private:
  std::shared_ptr<Mesh> mesh_;
  vtkSmartPointer<vtkPolyData> definition_;
  bool painted_ = false;
  std::vector<Boundary> boundaries_;
  Eigen::Vector3d queryPoint_ = Eigen::Vector3d::Zero();
  vtkSmartPointer<vtkPolyData> inoutPolyData_;
};

}  // namespace zorvane
