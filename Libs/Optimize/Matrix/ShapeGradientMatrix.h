#pragma once

#include "Optimize/Matrix/AttributeShapeMatrix.h"

namespace zorvane {

//! The derivatives of the values of ShapeMatrix with respect to their particle's
//! position: the same rows, three columns per shape (3·shape, 3·shape + 1, 3·shape + 2:
//! along x, y and z). A position row holds its scale on the diagonal of its particle's
//! 3 × 3 block; a normal row the normal's derivative carried into the world frame; a
//! field row the field's surface gradient at the particle. Rows of a fixed domain hold
//! zero normal and field derivatives (its position blocks stay the scaled identity).
//!
//! Layout, events and concurrency: AttributeShapeMatrix.
class ShapeGradientMatrix : public AttributeShapeMatrix {
 public:
  using Self = ShapeGradientMatrix;
  using Superclass = AttributeShapeMatrix;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(ShapeGradientMatrix, AttributeShapeMatrix);

  //! Writes the derivatives of every value of particle idx of domain d into its shape's
  //! three columns; the requirements on attributes are those of ShapeMatrix::SetValues.
  void SetValues(ParticleSystem* system, int idx, int d) override;

 protected:
  ShapeGradientMatrix() : AttributeShapeMatrix(3) {}
  ~ShapeGradientMatrix() override = default;
};

}  // namespace zorvane
