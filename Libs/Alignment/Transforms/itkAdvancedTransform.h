#pragma once

#include <itkCovariantVector.h>
#include <itkFixedArray.h>
#include <itkMatrix.h>
#include <itkTransform.h>

#include <vector>

namespace itk {

/** \class AdvancedTransform
 * An ITK transform with a derivative interface on top: the sparse Jacobian with
 * respect to the parameters (the columns that can be non-zero and their indices)
 * and its product with an image gradient, plus spatial derivatives that a
 * subclass may or may not support. Abstract: only subclasses have instances. */
template <typename TScalarType, unsigned int NInputDimensions = 3, unsigned int NOutputDimensions = 3>
class AdvancedTransform : public Transform<TScalarType, NInputDimensions, NOutputDimensions> {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(AdvancedTransform);

  using Self = AdvancedTransform;
  using Superclass = Transform<TScalarType, NInputDimensions, NOutputDimensions>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkTypeMacro(AdvancedTransform, Transform);

  using ScalarType = typename Superclass::ScalarType;
  using NumberOfParametersType = typename Superclass::NumberOfParametersType;
  using DerivativeType = typename Superclass::DerivativeType;
  using JacobianType = typename Superclass::JacobianType;
  using InputPointType = typename Superclass::InputPointType;
  using OutputPointType = typename Superclass::OutputPointType;

  //! Parameter indices of the Jacobian columns handed out by GetSparseJacobian.
  using NonZeroJacobianIndicesType = std::vector<unsigned long>;
  //! Gradient of an image sampled at the mapped point.
  using MovingImageGradientType = CovariantVector<ScalarType, NOutputDimensions>;
  using SpatialJacobianType = Matrix<ScalarType, NOutputDimensions, NInputDimensions>;
  using JacobianOfSpatialJacobianType = std::vector<SpatialJacobianType>;
  using SpatialHessianType = FixedArray<Matrix<ScalarType, NInputDimensions, NInputDimensions>, NOutputDimensions>;
  using JacobianOfSpatialHessianType = std::vector<SpatialHessianType>;

  //! Number of Jacobian columns that may be non-zero at a point (all of them here).
  virtual NumberOfParametersType GetNonZeroJacobianIndexCount() const { return this->GetNumberOfParameters(); }
  virtual bool GetHasNonZeroSpatialHessian() const { return m_HasNonZeroSpatialHessian; }
  virtual bool GetHasNonZeroJacobianOfSpatialHessian() const { return m_HasNonZeroJacobianOfSpatialHessian; }

  //! Jacobian of the mapped point with respect to the parameters, and the
  //! parameter index of each of its columns.
  virtual void GetSparseJacobian(const InputPointType& point, JacobianType& jacobian,
                                 NonZeroJacobianIndicesType& indices) const = 0;
  //! gradientᵀ · Jacobian: one value per column of GetSparseJacobian.
  virtual void GetImageGradientJacobianProduct(const InputPointType& point, const MovingImageGradientType& gradient,
                                               DerivativeType& product,
                                               NonZeroJacobianIndicesType& indices) const = 0;

  virtual void GetSpatialJacobian(const InputPointType& point, SpatialJacobianType& sj) const = 0;
  virtual void GetSpatialHessian(const InputPointType& point, SpatialHessianType& sh) const = 0;
  virtual void GetJacobianOfSpatialJacobian(const InputPointType& point, JacobianOfSpatialJacobianType& jsj,
                                            NonZeroJacobianIndicesType& indices) const = 0;
  virtual void GetJacobianOfSpatialJacobian(const InputPointType& point, SpatialJacobianType& sj,
                                            JacobianOfSpatialJacobianType& jsj,
                                            NonZeroJacobianIndicesType& indices) const = 0;
  virtual void GetJacobianOfSpatialHessian(const InputPointType& point, JacobianOfSpatialHessianType& jsh,
                                           NonZeroJacobianIndicesType& indices) const = 0;
  virtual void GetJacobianOfSpatialHessian(const InputPointType& point, SpatialHessianType& sh,
                                           JacobianOfSpatialHessianType& jsh,
                                           NonZeroJacobianIndicesType& indices) const = 0;

 protected:
  AdvancedTransform() = default;
  explicit AdvancedTransform(NumberOfParametersType numberOfParameters) : Superclass(numberOfParameters) {}
  ~AdvancedTransform() override = default;

 private:
  // Neither flag is changed by anything: the queries always answer true.
  bool m_HasNonZeroSpatialHessian = true;
  bool m_HasNonZeroJacobianOfSpatialHessian = true;
};

}  // namespace itk
