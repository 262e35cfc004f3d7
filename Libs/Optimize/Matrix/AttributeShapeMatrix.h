#pragma once

#include <vnl/vnl_matrix.h>

#include <vector>

#include "Optimize/Observer.h"

namespace zorvane {

class ParticleSystem;

//! What the two general correspondence matrices (ShapeMatrix and ShapeGradientMatrix)
//! share: the dense matrix, the per-domain configuration of the values that take part in
//! correspondence, and how both follow the particle system through its events. They
//! differ only in what SetValues writes and in how many columns a shape has (one value
//! column, or three derivative columns).
//!
//! Rows: domain k of a shape starts at R_k = Σ_{i<k} n_i·v_i, particle p of it at
//! R_k + p·v_k, with v_k = 3·xyz_k + 3·normals_k + a_k values in the order x, y, z,
//! nx, ny, nz, fields. The scales are indexed by value kind: domain k's start at
//! S_k = Σ_{i<k} v_i and the value at offset j of a particle uses scale S_k + j. The
//! counts n_i are those of the first shape's domains; every shape is taken to carry them.
//!
//! Events: a domain that starts a shape appends the shape's columns, an added particle
//! grows the rows as needed and writes its values, a moved particle rewrites them. Cells
//! a resize creates are 0.
//!
//! Concurrency: position-set callbacks for particles of different shapes may run at
//! once (they write distinct columns); every growth happens outside the optimizer's
//! parallel loop.
class AttributeShapeMatrix : public vnl_matrix<double>, public Observer {
 public:
  using Self = AttributeShapeMatrix;
  using Superclass = Observer;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkTypeMacro(AttributeShapeMatrix, Observer);

  virtual void BeforeIteration() {}
  virtual void AfterIteration() {}
  //! Replaces the whole matrix.
  virtual void SetMatrix(const vnl_matrix<double>& m);
  //! Keeps every entry at its row and column; new cells are 0.
  virtual void ResizeMatrix(int rows, int cols);
  //! The event must be a ParticleDomainAddEvent (std::bad_cast otherwise); the first
  //! domain of a shape appends the shape's columns.
  void DomainAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! The event must be a ParticlePositionAddEvent: grows the rows to one shape's values
  //! (and the matrix to the particle's row and columns) and writes the particle's values.
  void PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! The event must be a ParticlePositionSetEvent: rewrites the particle's values.
  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  void PositionRemoveEventCallback(itk::Object*, const itk::EventObject&) override {}

  //! Writes what this matrix holds for particle idx of domain d into its shape's
  //! columns; rows the position-add path has not made exist are not written.
  virtual void SetValues(ParticleSystem* system, int idx, int d) = 0;

  void SetDomainsPerShape(int n) { m_DomainsPerShape = n; }
  int GetDomainsPerShape() const { return m_DomainsPerShape; }
  //! The flag list is first sized to the domains per shape (new flags off); d must be
  //! below it (std::out_of_range otherwise).
  void SetXYZ(int d, bool flag);
  const std::vector<bool>& GetXYZ() const { return m_use_xyz; }
  void SetNormals(int d, bool flag);
  const std::vector<bool>& GetNormals() const { return m_use_normals; }
  void SetAttributesPerDomain(const std::vector<int>& counts) { m_AttributesPerDomain = counts; }
  const std::vector<int>& GetAttributesPerDomain() const { return m_AttributesPerDomain; }
  void SetAttributeScales(const std::vector<double>& scales) { m_AttributeScales = scales; }
  const std::vector<double>& GetAttributeScales() const { return m_AttributeScales; }

 protected:
  //! columnsPerShape: 1 for the values, 3 for their derivatives along x, y and z.
  explicit AttributeShapeMatrix(unsigned int columnsPerShape);
  ~AttributeShapeMatrix() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

  int m_DomainsPerShape = 1;
  std::vector<bool> m_use_xyz;
  std::vector<bool> m_use_normals;
  std::vector<int> m_AttributesPerDomain;
  std::vector<double> m_AttributeScales;

 private:
  const unsigned int m_ColumnsPerShape;
};

}  // namespace zorvane
