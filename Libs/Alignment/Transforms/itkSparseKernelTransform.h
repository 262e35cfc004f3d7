#pragma once

#include <itkDefaultStaticMeshTraits.h>
#include <itkPointSet.h>
#include <itkTransform.h>
#include <itkVectorContainer.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector_fixed.h>

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include <memory>
#include <vector>

namespace itk {

/** \class SparseKernelTransform
 * Landmark-driven warp: an affine part plus a sum of kernels centred on the source
 * landmarks, chosen so that every source landmark lands on its target. The
 * (3N+12)-square system is kept sparse and solved iteratively (BiCGSTAB with an
 * incomplete-LUT preconditioner), which pays off for compactly supported kernels.
 * The kernel itself comes from a subclass through ComputeG.
 *
 * When the kernel is a scalar times the identity (KernelIsScalar), the system is, with
 * the unknowns ordered by coordinate, D copies of one (N+4)-square scalar system
 * L_s = [K_s P_s; P_sᵀ 0]: only L_s is assembled and its preconditioner is built once
 * per source set, then each coordinate is solved on its own. The full-size matrices
 * (m_LMatrix, m_KMatrix, m_PMatrix) stay empty on that path. Where that path does not
 * converge, the source set falls back to the full-size system. */
template <typename TParametersValueType = double, unsigned int NDimensions = 3>
class SparseKernelTransform : public Transform<TParametersValueType, NDimensions, NDimensions> {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(SparseKernelTransform);

  using Self = SparseKernelTransform;
  using Superclass = Transform<TParametersValueType, NDimensions, NDimensions>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkTypeMacro(SparseKernelTransform, Transform);
  itkNewMacro(Self);

  static constexpr unsigned int SpaceDimension = NDimensions;

  using ScalarType = typename Superclass::ScalarType;
  using ParametersType = typename Superclass::ParametersType;
  using FixedParametersType = typename Superclass::FixedParametersType;
  using JacobianType = typename Superclass::JacobianType;
  using InputPointType = typename Superclass::InputPointType;
  using OutputPointType = typename Superclass::OutputPointType;
  using InputVectorType = typename Superclass::InputVectorType;
  using OutputVectorType = typename Superclass::OutputVectorType;

  using PointSetTraitsType = DefaultStaticMeshTraits<TParametersValueType, NDimensions, NDimensions,
                                                     TParametersValueType, TParametersValueType,
                                                     TParametersValueType>;
  using PointSetType = PointSet<InputPointType, NDimensions, PointSetTraitsType>;
  using PointSetPointer = typename PointSetType::Pointer;
  using PointsContainer = typename PointSetType::PointsContainer;
  using PointsIterator = typename PointsContainer::ConstIterator;
  using PointIdentifier = typename PointSetType::PointIdentifier;

  using VectorSetType = VectorContainer<SizeValueType, InputVectorType>;
  using VectorSetPointer = typename VectorSetType::Pointer;

  using GMatrixType = vnl_matrix_fixed<TParametersValueType, NDimensions, NDimensions>;
  using AMatrixType = vnl_matrix_fixed<TParametersValueType, NDimensions, NDimensions>;
  using BMatrixType = vnl_vector_fixed<TParametersValueType, NDimensions>;

  using SparseMatrixType = Eigen::SparseMatrix<TParametersValueType>;
  using DenseMatrixType = Eigen::Matrix<TParametersValueType, Eigen::Dynamic, Eigen::Dynamic>;

  // Overrides of the ITK transform interface.
  void SetParameters(const ParametersType& parameters) override;
  void SetFixedParameters(const FixedParametersType& parameters) override;
  const ParametersType& GetParameters() const override;
  const FixedParametersType& GetFixedParameters() const override;
  OutputPointType TransformPoint(const InputPointType& point) const override;
  void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;

  // Own virtual operations, in this order.
  virtual PointSetType* GetSourceLandmarks() const { return m_SourceLandmarks.GetPointer(); }
  virtual void SetSourceLandmarks(PointSetType* landmarks);
  virtual PointSetType* GetTargetLandmarks() const { return m_TargetLandmarks.GetPointer(); }
  virtual void SetTargetLandmarks(PointSetType* landmarks);
  virtual VectorSetType* GetDisplacements() const { return m_Displacements.GetPointer(); }
  virtual void SetIdentity();
  virtual void UpdateParameters() const;
  virtual void SetStiffness(double stiffness);
  virtual double GetStiffness() const { return m_Stiffness; }
  virtual const GMatrixType& ComputeG(const InputVectorType& x) const;
  virtual const GMatrixType& ComputeReflexiveG(PointsIterator) const;
  virtual void ComputeDeformationContribution(const InputPointType& point, OutputPointType& result) const;

  //! True when the last solve succeeded and the sources have not changed since.
  bool IsSolved() const { return m_Solved; }

  // Assembly and solve steps; they rewrite the cached matrices.
  void ComputeWMatrix() const;
  void ComputeL() const;
  void ComputeK() const;
  void ComputeP() const;
  void ComputeY() const;
  void ComputeD() const;
  void ReorganizeW() const;

 protected:
  SparseKernelTransform();
  ~SparseKernelTransform() override;
  void PrintSelf(std::ostream& os, Indent indent) const override;

  //! True when ComputeG is a scalar times the identity for every argument: the solve
  //! then takes the per-coordinate (N+4)-square path.
  virtual bool KernelIsScalar() const { return false; }

  //! Appends the off-diagonal entries (i, j, g) and (j, i, g) of K_s, g the scalar
  //! kernel of s_i - s_j for i < j, leaving out zeros. The default scans every pair.
  virtual void ComputeScalarKernelEntries(std::vector<Eigen::Triplet<TParametersValueType>>& entries) const;

  //! Called whenever the sources change: the transform maps points to themselves
  //! until the next successful solve.
  void ResetSolution() const;

  //! Called after every change of the solution (a successful solve, or new sources);
  //! a subclass prepares what TransformPoint reads here, before any concurrent use.
  virtual void SolutionChanged() const {}

  PointSetPointer m_SourceLandmarks;
  PointSetPointer m_TargetLandmarks;
  VectorSetPointer m_Displacements;
  double m_Stiffness = 0.0;

  mutable SparseMatrixType m_LMatrix;
  mutable SparseMatrixType m_KMatrix;
  mutable SparseMatrixType m_PMatrix;
  mutable DenseMatrixType m_YMatrix;
  mutable DenseMatrixType m_WMatrix;
  mutable DenseMatrixType m_DMatrix;
  mutable AMatrixType m_AMatrix;
  mutable BMatrixType m_BVector;
  mutable GMatrixType m_GMatrix;
  mutable bool m_WMatrixComputed = false;
  mutable bool m_LMatrixComputed = false;
  mutable bool m_Solved = false;

 private:
  //! L_s and its solver on the scalar path (null on the full-size path).
  struct ScalarSystem;
  mutable std::unique_ptr<ScalarSystem> m_ScalarSystem;

  void ComputeScalarL() const;
  void ComputeFullL() const;
  //! Solves the D scalar systems and fills the solution as the full-size solve would;
  //! false, with nothing changed, when the preconditioner or a solve fails.
  bool SolveScalarSystems() const;
};

/** \class CompactlySupportedRBFSparseKernelTransform
 * Sparse kernel transform with the compactly supported radial kernel
 * g(r) = (1 - r)^4 (4r + 1) for r = |x| / (sigma * 3.7589892258425) <= 1, else 0.
 * Sigma must be set before the source landmarks, which assemble the system. */
template <typename TParametersValueType = double, unsigned int NDimensions = 3>
class CompactlySupportedRBFSparseKernelTransform
    : public SparseKernelTransform<TParametersValueType, NDimensions> {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(CompactlySupportedRBFSparseKernelTransform);

  using Self = CompactlySupportedRBFSparseKernelTransform;
  using Superclass = SparseKernelTransform<TParametersValueType, NDimensions>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkTypeMacro(CompactlySupportedRBFSparseKernelTransform, SparseKernelTransform);
  itkNewMacro(Self);

  using typename Superclass::GMatrixType;
  using typename Superclass::InputPointType;
  using typename Superclass::InputVectorType;
  using typename Superclass::JacobianType;
  using typename Superclass::OutputPointType;

  //! Support scale of the kernel. Set it before the source landmarks: the system is
  //! assembled with the sigma in force then (only the landmark index follows a change).
  void SetSigma(TParametersValueType sigma);
  TParametersValueType GetSigma() const { return m_Sigma; }

  void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;
  const GMatrixType& ComputeG(const InputVectorType& x) const override;
  void ComputeDeformationContribution(const InputPointType& point, OutputPointType& result) const override;

 protected:
  CompactlySupportedRBFSparseKernelTransform();
  ~CompactlySupportedRBFSparseKernelTransform() override;

  //! Rebuilds the landmark index for the current solution and sigma.
  void SolutionChanged() const override;

  bool KernelIsScalar() const override { return true; }
  //! Visits, through the landmark grid, only the pairs within the kernel's support.
  void ComputeScalarKernelEntries(std::vector<Eigen::Triplet<TParametersValueType>>& entries) const override;

 private:
  //! Uniform grid over the source landmarks, cells at least half a support radius wide,
  //! so that TransformPoint and the assembly visit only the landmarks near a point.
  struct LandmarkGrid;
  //! The grid over the first `count` sources for the support `radius`; null when a
  //! coordinate or the radius is not a positive finite number.
  static std::unique_ptr<const LandmarkGrid> MakeGrid(const typename Superclass::PointsContainer* sources,
                                                      Eigen::Index count, double radius);

  TParametersValueType m_Sigma = 1.0;
  mutable std::unique_ptr<const LandmarkGrid> m_Grid;
};

}  // namespace itk
