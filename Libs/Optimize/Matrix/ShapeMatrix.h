#pragma once

#include "Optimize/Matrix/AttributeShapeMatrix.h"

namespace zorvane {

//! The values that take part in general correspondence, one column per shape: for every
//! particle of every domain of the shape, its world position (when "use xyz" is on for
//! the domain), its world surface normal (when "use normals" is on) and the domain's
//! scalar fields interpolated at the particle (its "attributes per domain"), each value
//! multiplied by the scale of its kind. Layout, events and concurrency: AttributeShapeMatrix.
class ShapeMatrix : public AttributeShapeMatrix {
 public:
  using Self = ShapeMatrix;
  using Superclass = AttributeShapeMatrix;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(ShapeMatrix, AttributeShapeMatrix);

  //! Writes every value of particle idx of domain d into its shape's column. The
  //! attribute scales need one entry per value kind (std::out_of_range otherwise). A
  //! domain with attributes must be a mesh domain with a surface (std::runtime_error
  //! otherwise) whose fields are the first names of the system's field attributes
  //! (std::out_of_range when there are fewer).
  void SetValues(ParticleSystem* system, int idx, int d) override;

 protected:
  ShapeMatrix() : AttributeShapeMatrix(1) {}
  ~ShapeMatrix() override = default;
};

}  // namespace zorvane
