#pragma once

#include <vnl/vnl_matrix.h>

#include <vector>

#include "Optimize/Observer.h"

namespace zorvane {

class ParticleSystem;

//! The derivatives of the values of ShapeMatrix with respect to their particle's
//! position: the same rows, three columns per shape (3·shape, 3·shape + 1, 3·shape + 2:
//! along x, y and z). A position row holds its scale on the diagonal of its particle's
//! 3 × 3 block; a normal row the normal's derivative carried into the world frame; a
//! field row the field's surface gradient at the particle. Rows of a fixed domain hold
//! zero normal and field derivatives (its position blocks stay the scaled identity).
//!
//! Layout, events and concurrency are those of ShapeMatrix.
class ShapeGradientMatrix : public vnl_matrix<double>, public Observer {
 public:
  using Self = ShapeGradientMatrix;
  using Superclass = Observer;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(ShapeGradientMatrix, Observer);

  virtual void BeforeIteration() {}
  virtual void AfterIteration() {}
  //! Replaces the whole matrix.
  virtual void SetMatrix(const vnl_matrix<double>& m);
  //! Keeps every entry at its row and column; new cells are 0.
  virtual void ResizeMatrix(int rows, int cols);
  //! The event must be a ParticleDomainAddEvent (std::bad_cast otherwise); the first
  //! domain of a shape appends three columns.
  void DomainAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! The event must be a ParticlePositionAddEvent: grows the rows to one shape's values
  //! and writes the particle's derivatives.
  void PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  //! The event must be a ParticlePositionSetEvent: rewrites the particle's derivatives.
  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override;
  void PositionRemoveEventCallback(itk::Object*, const itk::EventObject&) override {}

  //! Writes the derivatives of every value of particle idx of domain d into its shape's
  //! three columns; the requirements on attributes are those of ShapeMatrix::SetValues.
  void SetValues(ParticleSystem* system, int idx, int d);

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
  ShapeGradientMatrix();
  ~ShapeGradientMatrix() override;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

 private:
  int m_DomainsPerShape = 1;
  std::vector<bool> m_use_xyz;
  std::vector<bool> m_use_normals;
  std::vector<int> m_AttributesPerDomain;
  std::vector<double> m_AttributeScales;
};

}  // namespace zorvane
