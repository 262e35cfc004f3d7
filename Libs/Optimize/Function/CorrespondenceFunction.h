#pragma once

#include <vnl/vnl_matrix.h>

#include <Eigen/Core>
#include <memory>
#include <vector>

#include "Optimize/Function/CorrespondenceTermBase.h"
#include "Optimize/Matrix/ShapeGradientMatrix.h"
#include "Optimize/Matrix/ShapeMatrix.h"

namespace zorvane {

//! The general correspondence term, on the attribute shape matrix X (M value rows, N
//! shape columns) and its gradient matrix J. Once per iteration (ComputeUpdates) it
//! centres X on its row means (H) and forms Q = H·Z, with Z the identity in the
//! mean-energy form and, in the entropy form, Z = U diag(s) Uᵀ = (G / (N − 1) + a I)⁻¹
//! from the eigendecomposition of the shapes' Gram matrix G = HᵀH (N × N, eigenvalues
//! w_j), s_j = 1 / (w_j / (N − 1) + a) and a the minimum variance (WeighShapes, which
//! decomposes the values' M × M matrix H Hᵀ instead where it is the smaller). A
//! particle's update is Jᵀ·x over its value rows x of Q: the values' pull carried back
//! to the particle's position.
//!
//! The values' precision, H Z² Hᵀ = Q Qᵀ (M × M), is only ever read through the 3 × 3
//! block at each particle's first value row, so only those blocks are kept: the block
//! at row r is Q_r Q_rᵀ over rows r..r+2. The precision matrix holds them as M × 3 (rows
//! r..r+2 hold the block of the particle starting at r; a particle with fewer than three
//! values keeps a smaller block there).
//!
//! The per-domain lists (use xyz, use normals, attributes per domain) and domains per
//! shape must equal those of both shape matrices. Clones share the two shape matrices
//! and the update, mean and precision matrices, so they see every later computation of
//! their master.
class CorrespondenceFunction : public CorrespondenceTermBase {
 public:
  using Self = CorrespondenceFunction;
  using Superclass = CorrespondenceTermBase;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  //! The 3 × 3 blocks of the precision at each particle's first value row.
  using PrecisionBlocksType = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;

  itkNewMacro(Self);
  itkTypeMacro(CorrespondenceFunction, CorrespondenceTermBase);

  using CorrespondenceTermBase::Evaluate;
  //! The particle's update in its domain's frame; energy = xᵀ F x with x its values'
  //! deviation from the mean and F the identity (mean energy) or its precision block on
  //! the first three values, 0 elsewhere (entropy).
  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep,
                      double& energy) override;

  //! ComputeUpdates with this function's particle system.
  void BeforeIteration() override;
  //! Entropy form with the minimum variance not held: counts the iteration and decays
  //! the minimum variance every recompute interval.
  void AfterIteration() override;

  VectorFunction::Pointer Clone() override;

  //! Recomputes the mean, the precision blocks, the points update (three rows per
  //! particle of a shape, one column per shape; fixed domains keep 0), the maximum step
  //! length and the energy from the two shape matrices.
  virtual void ComputeUpdates(ParticleSystem* system);

  void SetShapeMatrix(ShapeMatrix* matrix) { m_ShapeData = matrix; }
  ShapeMatrix* GetShapeMatrix() const { return m_ShapeData.GetPointer(); }
  void SetShapeGradientMatrix(ShapeGradientMatrix* matrix) { m_ShapeGradient = matrix; }
  ShapeGradientMatrix* GetShapeGradientMatrix() const { return m_ShapeGradient.GetPointer(); }

  void SetDomainsPerShape(int n) { m_DomainsPerShape = n; }
  int GetDomainsPerShape() const { return m_DomainsPerShape; }
  //! The flag list is first sized to the domains per shape (new flags off); d must be
  //! below it (std::out_of_range otherwise).
  void SetXYZ(int d, bool flag);
  const std::vector<bool>& GetXYZ() const { return m_UseXYZ; }
  void SetNormals(int d, bool flag);
  const std::vector<bool>& GetNormals() const { return m_UseNormals; }
  void SetAttributesPerDomain(const std::vector<int>& counts) { m_AttributesPerDomain = counts; }
  const std::vector<int>& GetAttributesPerDomain() const { return m_AttributesPerDomain; }
  //! Kept and cloned only: the shape matrices hold their own scales.
  void SetAttributeScales(const std::vector<double>& scales) { m_AttributeScales = scales; }
  const std::vector<double>& GetAttributeScales() const { return m_AttributeScales; }

  //! The results of the last computation.
  double GetEnergy() const { return m_CurrentEnergy; }
  double GetMaximumStepLength() const { return m_MaxMoveFactor; }
  const std::shared_ptr<vnl_matrix<double>>& GetPointsUpdate() const { return m_PointsUpdate; }
  const std::shared_ptr<vnl_matrix<double>>& GetMean() const { return m_points_mean; }
  const std::shared_ptr<PrecisionBlocksType>& GetPrecision() const { return m_InverseCovMatrix; }

 protected:
  CorrespondenceFunction();
  ~CorrespondenceFunction() override;

 private:
  ShapeMatrix::Pointer m_ShapeData;
  ShapeGradientMatrix::Pointer m_ShapeGradient;
  std::shared_ptr<vnl_matrix<double>> m_PointsUpdate;
  double m_MaxMoveFactor = 0.0;
  // A failed decomposition of the covariance is logged once per run, not per iteration.
  bool m_DecompositionFailureReported = false;
  std::vector<double> m_AttributeScales;
  int m_DomainsPerShape = 1;
  std::vector<int> m_AttributesPerDomain;
  double m_CurrentEnergy = 0.0;
  std::vector<bool> m_UseXYZ;
  std::vector<bool> m_UseNormals;
  std::shared_ptr<vnl_matrix<double>> m_points_mean;
  std::shared_ptr<PrecisionBlocksType> m_InverseCovMatrix;
  // The centred and the weighted values (M × N), kept from one iteration to the next:
  // allocating them anew every time costs the page faults of their memory again.
  Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> m_Centred, m_Weighted;
};

}  // namespace zorvane
