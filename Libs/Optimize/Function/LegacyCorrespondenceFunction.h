#pragma once

#include <vnl/vnl_matrix.h>

#include <Eigen/Core>
#include <memory>
#include <string>

#include "Optimize/Function/CorrespondenceTermBase.h"
#include "Optimize/Matrix/LegacyShapeMatrix.h"

namespace zorvane {

//! The correspondence term on a LegacyShapeMatrix Y (M rows, N shape columns). Once
//! per iteration (BeforeIteration) it centres Y on its row means (D) and derives an
//! update for every coordinate of every shape:
//! - mean-energy form: the deviation from the mean shape, D;
//! - ensemble-entropy form: D · P with P = U diag(s) Uᵀ = (G / (N − 1) + a I)⁻¹ from the
//!   eigendecomposition of the shapes' Gram matrix G = DᵀD (N × N, eigenvalues W_j),
//!   s_j = 1 / (W_j / (N − 1) + a) and a the minimum variance (WeighShapes, which
//!   decomposes the coordinates' M × M matrix D Dᵀ instead where it is the smaller);
//!   the energy is half the sum of ln(W_j² + a).
//!
//! The precision of the coordinates, D P² Dᵀ (M × M), is the update times its
//! transpose; it is only ever read through the 3 × 3 blocks on its diagonal, one per
//! particle, so only those are kept: the block of the particle at rows r..r+2 is
//! U_r U_rᵀ with U_r those rows of the update. The precision matrix holds them as M × 3
//! (rows r..r+2 are that particle's block).
//!
//! Clones share the shape matrix and the three computed matrices, so they see every
//! later computation of their master.
class LegacyCorrespondenceFunction : public CorrespondenceTermBase {
 public:
  using Self = LegacyCorrespondenceFunction;
  using Superclass = CorrespondenceTermBase;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using ShapeMatrixType = LegacyShapeMatrix;
  //! The 3 × 3 diagonal blocks of the precision, stacked: block i at rows 3i..3i+2.
  using PrecisionBlocksType = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;

  itkNewMacro(Self);
  itkTypeMacro(LegacyCorrespondenceFunction, CorrespondenceTermBase);

  using CorrespondenceTermBase::Evaluate;
  //! The particle's update in its domain's frame; energy = xᵀ Γ x with x its deviation
  //! from the mean and Γ the identity (mean energy) or its precision block.
  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep,
                      double& energy) override;
  //! Evaluate's energy alone (the optimizer asks for it at every trial step).
  double Energy(unsigned int idx, unsigned int d, ParticleSystem* system) override;

  //! The shape matrix's hook, then a new computation when one is due.
  void BeforeIteration() override;
  //! The shape matrix's hook, then (entropy form, minimum variance not held) counts
  //! the iteration and decays the minimum variance every recompute interval.
  void AfterIteration() override;

  VectorFunction::Pointer Clone() override;

  //! Recomputes the mean, the updates, the precision blocks, the maximum step length
  //! and the energy from the shape matrix.
  virtual void ComputeCovarianceMatrix();

  //! Writes the mean shape and the first n modes of the shape matrix to files named
  //! after prefix.
  void WriteModes(const std::string& prefix, int n) const;

  void SetShapeMatrix(ShapeMatrixType* matrix) { m_ShapeMatrix = matrix; }
  ShapeMatrixType* GetShapeMatrix() const { return m_ShapeMatrix.GetPointer(); }

  //! The results of the last computation.
  double GetEnergy() const { return m_CurrentEnergy; }
  double GetMaximumStepLength() const { return m_MaxMoveFactor; }
  const std::shared_ptr<vnl_matrix<double>>& GetPointsUpdate() const { return m_PointsUpdate; }
  const std::shared_ptr<vnl_matrix<double>>& GetMean() const { return m_points_mean; }
  const std::shared_ptr<PrecisionBlocksType>& GetPrecision() const { return m_InverseCovMatrix; }

 protected:
  LegacyCorrespondenceFunction();
  ~LegacyCorrespondenceFunction() override;

 private:
  //! The first of the particle's three rows of the shape matrix.
  uint64_t RowOf(unsigned int idx, unsigned int d, const ParticleSystem& system) const;
  //! xᵀ Γ x at the particle's rows in the shape's column.
  double EnergyAt(uint64_t row, unsigned int column) const;

  ShapeMatrixType::Pointer m_ShapeMatrix;
  std::shared_ptr<vnl_matrix<double>> m_PointsUpdate;
  double m_MaxMoveFactor = 0.0;
  double m_CurrentEnergy = 0.0;
  // A failed decomposition of the covariance is logged once per run, not per iteration.
  bool m_DecompositionFailureReported = false;
  std::shared_ptr<vnl_matrix<double>> m_points_mean;
  std::shared_ptr<PrecisionBlocksType> m_InverseCovMatrix;
  // The centred shapes (M × N), kept from one iteration to the next: allocating them
  // anew every time costs the page faults of their memory again.
  Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> m_Centred;
};

}  // namespace zorvane
