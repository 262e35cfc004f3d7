#pragma once

#include <itkDefaultStaticMeshTraits.h>
#include <itkPointSet.h>
#include <itkVectorContainer.h>
#include <vnl/vnl_matrix.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector_fixed.h>

#include <memory>
#include <string>

#include "Alignment/Transforms/itkAdvancedTransform.h"

namespace itk {

/** \class KernelTransform2
 * Dense landmark warp: an affine part plus one kernel-weighted term per source
 * landmark, solved from one dense linear system L·W = Y with
 * L = [K P; Pᵀ 0] ((3N+12)-square for N landmarks) so that every source lands on
 * its target (stiffness 0) or close to it (positive stiffness).
 *
 * The solve has two stages: L and its decomposition depend on the source
 * landmarks only and are cached; a new target set only rebuilds Y and
 * back-substitutes. When the kernel is a scalar multiple of the identity
 * (FastComputationPossible), L is three copies of the scalar (N+4)-square system
 * once the unknowns are ordered by component, so only that matrix is built,
 * decomposed and inverted; the full-size matrices are never stored.
 *
 * Parameters are the target coordinates (x, y, z per landmark), fixed parameters
 * the source coordinates. The kernel comes from a subclass through ComputeG.
 *
 * TransformPoint only reads the object: after a solve it may be called from
 * several threads at once. Setters, solves and Jacobians must not overlap other
 * calls on the same object. */
template <typename TScalarType = double, unsigned int NDimensions = 3>
class KernelTransform2 : public AdvancedTransform<TScalarType, NDimensions, NDimensions> {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(KernelTransform2);

  using Self = KernelTransform2;
  using Superclass = AdvancedTransform<TScalarType, NDimensions, NDimensions>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkTypeMacro(KernelTransform2, AdvancedTransform);
  itkNewMacro(Self);

  static constexpr unsigned int SpaceDimension = NDimensions;

  using typename Superclass::DerivativeType;
  using typename Superclass::InputPointType;
  using typename Superclass::JacobianOfSpatialHessianType;
  using typename Superclass::JacobianOfSpatialJacobianType;
  using typename Superclass::JacobianType;
  using typename Superclass::MovingImageGradientType;
  using typename Superclass::NonZeroJacobianIndicesType;
  using typename Superclass::NumberOfParametersType;
  using typename Superclass::OutputPointType;
  using typename Superclass::ScalarType;
  using typename Superclass::SpatialHessianType;
  using typename Superclass::SpatialJacobianType;
  using ParametersType = typename Superclass::ParametersType;
  using FixedParametersType = typename Superclass::FixedParametersType;
  using InputVectorType = typename Superclass::InputVectorType;
  using OutputVectorType = typename Superclass::OutputVectorType;
  using InputVnlVectorType = typename Superclass::InputVnlVectorType;
  using OutputVnlVectorType = typename Superclass::OutputVnlVectorType;
  using InputCovariantVectorType = typename Superclass::InputCovariantVectorType;
  using OutputCovariantVectorType = typename Superclass::OutputCovariantVectorType;

  using PointSetTraitsType = DefaultStaticMeshTraits<TScalarType, NDimensions, NDimensions, TScalarType,
                                                     TScalarType, TScalarType>;
  using PointSetType = PointSet<InputPointType, NDimensions, PointSetTraitsType>;
  using PointSetPointer = typename PointSetType::Pointer;
  using PointsContainer = typename PointSetType::PointsContainer;
  using PointsIterator = typename PointsContainer::ConstIterator;
  using PointIdentifier = typename PointSetType::PointIdentifier;

  using VectorSetType = VectorContainer<SizeValueType, InputVectorType>;
  using VectorSetPointer = typename VectorSetType::Pointer;

  using MatrixType = vnl_matrix<TScalarType>;
  using GMatrixType = vnl_matrix_fixed<TScalarType, NDimensions, NDimensions>;
  using AMatrixType = vnl_matrix_fixed<TScalarType, NDimensions, NDimensions>;
  using BMatrixType = vnl_vector_fixed<TScalarType, NDimensions>;

  // --- Overrides of the ITK transform interface.
  //! 3 × the number of source landmarks (0 while the source set holds no points).
  NumberOfParametersType GetNumberOfParameters() const override;
  //! The targets become the given coordinates, then the warp is solved.
  void SetParameters(const ParametersType& parameters) override;
  //! The sources become the given coordinates; L and its inverse are rebuilt.
  void SetFixedParameters(const FixedParametersType& parameters) override;
  const FixedParametersType& GetFixedParameters() const override;
  OutputPointType TransformPoint(const InputPointType& point) const override;

  using Superclass::TransformVector;
  using Superclass::TransformCovariantVector;
  OutputVectorType TransformVector(const InputVectorType& vector) const override;
  OutputVnlVectorType TransformVector(const InputVnlVectorType& vector) const override;
  OutputCovariantVectorType TransformCovariantVector(const InputCovariantVectorType& vector) const override;

  void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;
  using Superclass::ComputeJacobianWithRespectToPosition;
#ifndef ITK_LEGACY_REMOVE
  void ComputeJacobianWithRespectToPosition(const InputPointType& point, JacobianType& jacobian) const override;
#endif

  // --- Derivative interface.
  void GetSparseJacobian(const InputPointType& point, JacobianType& jacobian,
                         NonZeroJacobianIndicesType& indices) const override;
  void GetImageGradientJacobianProduct(const InputPointType& point, const MovingImageGradientType& gradient,
                                       DerivativeType& product, NonZeroJacobianIndicesType& indices) const override;
  void GetSpatialJacobian(const InputPointType& point, SpatialJacobianType& sj) const override;
  void GetSpatialHessian(const InputPointType& point, SpatialHessianType& sh) const override;
  void GetJacobianOfSpatialJacobian(const InputPointType& point, JacobianOfSpatialJacobianType& jsj,
                                    NonZeroJacobianIndicesType& indices) const override;
  void GetJacobianOfSpatialJacobian(const InputPointType& point, SpatialJacobianType& sj,
                                    JacobianOfSpatialJacobianType& jsj,
                                    NonZeroJacobianIndicesType& indices) const override;
  void GetJacobianOfSpatialHessian(const InputPointType& point, JacobianOfSpatialHessianType& jsh,
                                   NonZeroJacobianIndicesType& indices) const override;
  void GetJacobianOfSpatialHessian(const InputPointType& point, SpatialHessianType& sh,
                                   JacobianOfSpatialHessianType& jsh,
                                   NonZeroJacobianIndicesType& indices) const override;

  // --- Own operations.
  virtual PointSetType* GetSourceLandmarks() const { return m_SourceLandmarks.GetPointer(); }
  //! Holds the set and rebuilds L and its inverse; nothing happens for the set already held
  //! (points edited in place are not seen).
  virtual void SetSourceLandmarks(PointSetType* landmarks);
  virtual PointSetType* GetTargetLandmarks() const { return m_TargetLandmarks.GetPointer(); }
  //! Holds the set and solves; nothing happens for the set already held.
  virtual void SetTargetLandmarks(PointSetType* landmarks);
  virtual VectorSetType* GetDisplacements() const { return m_Displacements.GetPointer(); }
  //! Targets become copies of the sources: every point maps to itself.
  virtual void SetIdentity();
  //! Rewrites the parameter array from the target landmarks.
  virtual void UpdateParameters();
  //! Stores max(stiffness, 0); the next solve rebuilds L. The current warp stays in use until then.
  virtual void SetStiffness(double stiffness);
  virtual double GetStiffness() const { return m_Stiffness; }
  //! The kernels of this family have no shape parameter: the value is ignored.
  virtual void SetAlpha(double) {}
  virtual double GetAlpha() const { return -1.0; }
  virtual void SetPoissonRatio(double ratio);
  virtual double GetPoissonRatio() const { return m_PoissonRatio; }
  //! "SVD" (least squares, singular values up to 1e-8 dropped) or "QR". A change
  //! drops the cached decomposition, so the next solve decomposes by the new method.
  virtual void SetMatrixInversionMethod(const std::string& method);
  virtual std::string GetMatrixInversionMethod() const { return m_MatrixInversionMethod; }
  //! Kernel matrix for the difference vector x.
  virtual void ComputeG(const InputVectorType& x, GMatrixType& G) const;
  //! Diagonal block of K for a landmark: stiffness times the identity.
  virtual void ComputeReflexiveG(PointsIterator landmark, GMatrixType& G) const;
  //! Adds the kernel part of the warp at point to result.
  virtual void ComputeDeformationContribution(const InputPointType& point, OutputPointType& result) const;

  // Solve steps; each rewrites the cached matrices.
  void ComputeWMatrix();
  void ComputeL();
  void ComputeK();
  void ComputeP();
  void ComputeY();
  void ComputeD();
  void ReorganizeW();
  void ComputeLMatrixInverse();

 protected:
  KernelTransform2();
  ~KernelTransform2() override;
  void PrintSelf(std::ostream& os, Indent indent) const override;

  //! Element (row, col) of the inverse of L as last computed, whichever path holds it.
  ScalarType LMatrixInverseElement(unsigned long row, unsigned long col) const;

  PointSetPointer m_SourceLandmarks;
  PointSetPointer m_TargetLandmarks;
  double m_Stiffness = 0.0;
  VectorSetPointer m_Displacements;
  MatrixType m_LMatrix;
  MatrixType m_LMatrixInverse;
  MatrixType m_KMatrix;
  MatrixType m_PMatrix;
  MatrixType m_YMatrix;
  MatrixType m_WMatrix;
  MatrixType m_DMatrix;
  AMatrixType m_AMatrix;
  BMatrixType m_BVector;
  bool m_WMatrixComputed = false;
  bool m_LMatrixComputed = false;
  bool m_LInverseComputed = false;
  bool m_LMatrixDecompositionComputed = false;
  //! The decompositions of L (full-size and scalar), owned here.
  struct Decompositions;
  std::unique_ptr<Decompositions> m_Decompositions;
  NonZeroJacobianIndicesType m_NonZeroJacobianIndices;
  bool m_FastComputationPossible = false;
  double m_PoissonRatio = 0.3;
  std::string m_MatrixInversionMethod = "SVD";

 private:
  //! Whether this solve takes the scalar (N+4)-square path.
  bool UseScalarSystem() const { return m_FastComputationPossible; }
  //! New sources: the warp is the identity until the next solve.
  void ResetSolution();
  void ResetJacobianIndices();
  //! Refuses a solve with fewer targets than sources (nothing is changed).
  void CheckTargetCount() const;
  void ComputeScalarL();
  void SolveScalarSystem();
  void ComputeScalarLInverse();
  unsigned long NumberOfSourcePoints() const;
  //! Row and column counts that the full-size matrices have or would have.
  void PrintMatrixSize(std::ostream& os, Indent indent, const char* name, const MatrixType& m,
                       unsigned long nominalRows, unsigned long nominalCols) const;
};

/** \class ThinPlateSplineKernelTransform2
 * Kernel transform with the three-dimensional thin-plate-spline kernel
 * G(x) = |x|·I. The kernel is scalar, so the solve takes the (N+4)-square path. */
template <typename TScalarType = double, unsigned int NDimensions = 3>
class ThinPlateSplineKernelTransform2 : public KernelTransform2<TScalarType, NDimensions> {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(ThinPlateSplineKernelTransform2);

  using Self = ThinPlateSplineKernelTransform2;
  using Superclass = KernelTransform2<TScalarType, NDimensions>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  //! Created through the object factory; the new object takes the scalar paths.
  static Pointer New();
  itkCreateAnotherMacro(Self);
  itkCloneMacro(Self);
  itkTypeMacro(ThinPlateSplineKernelTransform2, KernelTransform2);

  using typename Superclass::GMatrixType;
  using typename Superclass::InputPointType;
  using typename Superclass::InputVectorType;
  using typename Superclass::OutputPointType;

  void ComputeG(const InputVectorType& x, GMatrixType& G) const override;
  void ComputeDeformationContribution(const InputPointType& point, OutputPointType& result) const override;

 protected:
  ThinPlateSplineKernelTransform2() = default;
  ~ThinPlateSplineKernelTransform2() override = default;
};

}  // namespace itk
