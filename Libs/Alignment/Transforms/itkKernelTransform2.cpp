/*
 * Fits and applies a warp driven by pairs of landmarks: a mapped point is the point itself, plus
 * an affine part, plus a kernel-weighted sum over the source landmarks. The sources alone
 * determine the matrix L, its decomposition and its inverse; the displacements to the targets form
 * the right-hand side Y, and solving L·W = Y gives the weights and affine part that point mapping
 * reads. Setting the sources rebuilds L and its inverse and leaves the identity, so the targets or
 * parameters come afterwards and trigger the solve. The inverse serves only the parameter
 * Jacobian. Flags record which results still match their inputs, and where UseScalarSystem()
 * holds, one smaller system serves all components.
 */
#include "Alignment/Transforms/itkKernelTransform2.h"

#include <itkObjectFactory.h>
#include <vnl/algo/vnl_qr.h>
#include <vnl/algo/vnl_svd.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace itk {

namespace {
// Singular values at or below this are dropped by the "SVD" solve (absolute).
constexpr double kSingularValueTolerance = 1e-8;
}  // namespace

// The decompositions of L. The full-size path holds vnl's SVD or QR of the
// (3N+12)-square L; the scalar path holds the (N+4)-square scalar matrix L_s,
// its symmetric eigendecomposition ("SVD") or QR, and its inverse.
template <typename T, unsigned int D>
struct KernelTransform2<T, D>::Decompositions {
  using EigenMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

  // At most one of the four decomposition pointers is set at a time, because dropDecompositions()
  // runs before each new one is made. Which one it is follows from the inversion method and from
  // UseScalarSystem().
  std::unique_ptr<vnl_svd<T>> LMatrixSVD;
  std::unique_ptr<vnl_qr<T>> LMatrixQR;

  // Input of the scalar decompositions. It outlives them, so a change of inversion method can
  // decompose it again without evaluating the kernel, and PrintSelf derives the landmark count
  // from its size.
  EigenMatrix ScalarL;
  std::unique_ptr<Eigen::SelfAdjointEigenSolver<EigenMatrix>> ScalarEigen;
  std::unique_ptr<Eigen::HouseholderQR<EigenMatrix>> ScalarQR;
  // Read element by element through LMatrixInverseElement for the Jacobian, which is why
  // dropDecompositions() leaves it alone.
  EigenMatrix ScalarLInverse;

  // Frees the old factors before new ones are computed, so that two large decompositions are not
  // held together. It does not touch m_LMatrixDecompositionComputed: each caller sets that flag
  // once the new decomposition exists.
  void dropDecompositions() {
    LMatrixSVD.reset();
    LMatrixQR.reset();
    ScalarEigen.reset();
    ScalarQR.reset();
  }
};

// Both landmark sets exist from the start, though empty, because the counting methods dereference
// them without a test.
template <typename T, unsigned int D>
KernelTransform2<T, D>::KernelTransform2()
    : Superclass(0), m_Decompositions(std::make_unique<Decompositions>()) {
  m_SourceLandmarks = PointSetType::New();
  m_TargetLandmarks = PointSetType::New();
  m_Displacements = VectorSetType::New();
  ResetSolution();
}

// Decompositions is a complete type at this point, which a unique_ptr needs in order to delete it.
template <typename T, unsigned int D>
KernelTransform2<T, D>::~KernelTransform2() = default;

template <typename T, unsigned int D>
unsigned long KernelTransform2<T, D>::NumberOfSourcePoints() const {
  return m_SourceLandmarks->GetNumberOfPoints();
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::ResetSolution() {
  // Zero weights and affine part: until the next solve every point maps to itself.
  m_DMatrix.set_size(D, 0);
  // The affine part is stored as a departure from the identity, since TransformPoint adds the
  // point itself. Zeros here therefore mean x -> x, not a collapse onto the origin.
  m_AMatrix.fill(0.0);
  m_BVector.fill(0.0);
}

// A landmark influences the warp everywhere, so no column can be left out: the list is simply 0 ..
// D·N-1, for example 0 to 5 for two landmarks. It has to be rebuilt whenever the source count
// changes, because GetSparseJacobian hands it out as it stands.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ResetJacobianIndices() {
  m_NonZeroJacobianIndices.resize(this->GetNumberOfParameters());
  for (unsigned long i = 0; i < m_NonZeroJacobianIndices.size(); i++) {
    m_NonZeroJacobianIndices[i] = i;
  }
}

// ---------------------------------------------------------------------------
// ITK transform interface

template <typename T, unsigned int D>
typename KernelTransform2<T, D>::NumberOfParametersType KernelTransform2<T, D>::GetNumberOfParameters() const {
  // Counted from the sources, not the targets: four source landmarks in 3-D give 12 parameters,
  // the coordinates of their targets.
  return D * NumberOfSourcePoints();
}

namespace {
// Unpacks a flat x0 y0 z0 x1 y1 z1 ... array into a container with ids 0 .. count-1. The integer
// division drops an incomplete last point: 7 values with dim 3 give 2 points and the seventh is
// ignored.
template <typename Container, typename Array>
typename Container::Pointer pointsFromArray(const Array& values, unsigned int dim) {
  auto container = Container::New();
  const SizeValueType count = values.Size() / dim;
  container->Reserve(count);
  for (SizeValueType k = 0; k < count; k++) {
    typename Container::Element p;
    for (unsigned int r = 0; r < dim; r++) {
      p[r] = values[k * dim + r];
    }
    container->SetElement(k, p);
  }
  return container;
}
}  // namespace

// The parameters are the target coordinates, so each call is a new solve for the current sources.
// The fixed parameters must be set first, because setting them later resets the warp to the
// identity. Only Y depends on the targets, so a valid decomposition of L is reused and repeated
// calls stay cheap.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::SetParameters(const ParametersType& parameters) {
  this->m_Parameters = parameters;
  // Installed into the held target set directly: SetTargetLandmarks would see the
  // same pointer and do nothing.
  m_TargetLandmarks->SetPoints(pointsFromArray<PointsContainer>(parameters, D));
  ComputeWMatrix();
  this->Modified();
}

// The fixed parameters are the source coordinates. The points go into the set already held, so a
// set passed earlier to SetSourceLandmarks sees the change too.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::SetFixedParameters(const FixedParametersType& parameters) {
  m_SourceLandmarks->SetPoints(pointsFromArray<PointsContainer>(parameters, D));
  // All four results depend on the source positions. ComputeLMatrixInverse below rebuilds L only
  // if its flag is down, so clearing these flags has to come before that call.
  m_WMatrixComputed = false;
  m_LMatrixComputed = false;
  m_LInverseComputed = false;
  m_LMatrixDecompositionComputed = false;
  ResetSolution();
  // The Jacobian's column indices follow the new source count.
  ResetJacobianIndices();
  ComputeLMatrixInverse();
}

// Rebuilt from the landmarks on each call, in the interleaved layout that SetFixedParameters
// reads. The reference points at a member, so its contents change with the next call after the
// sources have moved.
template <typename T, unsigned int D>
const typename KernelTransform2<T, D>::FixedParametersType& KernelTransform2<T, D>::GetFixedParameters() const {
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  this->m_FixedParameters.SetSize(D * NumberOfSourcePoints());
  if (sources) {
    SizeValueType i = 0;
    for (auto it = sources->Begin(); it != sources->End(); ++it) {
      for (unsigned int r = 0; r < D; r++) {
        this->m_FixedParameters[i++] = it.Value()[r];
      }
    }
  }
  return this->m_FixedParameters;
}

template <typename T, unsigned int D>
typename KernelTransform2<T, D>::OutputPointType KernelTransform2<T, D>::TransformPoint(
    const InputPointType& point) const {
  OutputPointType result;
  // ComputeDeformationContribution adds to its argument instead of assigning it, so the sum must
  // start from zero.
  result.Fill(0.0);
  this->ComputeDeformationContribution(point, result);
  for (unsigned int r = 0; r < D; r++) {
    for (unsigned int c = 0; c < D; c++) {
      result[r] += m_AMatrix(r, c) * point[c];
    }
    // The solve works on displacements, so the point is added back here. With no weights, A zero
    // and B = (1, 0, 0), the point (2, 3, 4) maps to (3, 3, 4).
    result[r] += m_BVector[r] + point[r];
  }
  return result;
}

// A non-affine warp changes a vector differently at each position, and no position is passed in.
// This overload and the two after it therefore throw.
template <typename T, unsigned int D>
typename KernelTransform2<T, D>::OutputVectorType KernelTransform2<T, D>::TransformVector(
    const InputVectorType&) const {
  itkExceptionMacro(<< "TransformVector(const InputVectorType &) is not implemented "
                    << "for KernelTransform");
}

template <typename T, unsigned int D>
typename KernelTransform2<T, D>::OutputVnlVectorType KernelTransform2<T, D>::TransformVector(
    const InputVnlVectorType&) const {
  itkExceptionMacro(<< "TransformVector(const InputVnlVectorType &) is not implemented "
                    << "for KernelTransform");
}

template <typename T, unsigned int D>
typename KernelTransform2<T, D>::OutputCovariantVectorType KernelTransform2<T, D>::TransformCovariantVector(
    const InputCovariantVectorType&) const {
  itkExceptionMacro(<< "TransformCovariantVector(const InputCovariantVectorType &) is not implemented "
                    << "for KernelTransform");
}

// Callers that need the derivative by parameters use GetSparseJacobian, which also returns the
// column indices.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeJacobianWithRespectToParameters(const InputPointType&, JacobianType&) const {
  itkExceptionMacro(<< "This ITK4 function is currently not used in elastix.");
}

#ifndef ITK_LEGACY_REMOVE
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeJacobianWithRespectToPosition(const InputPointType&, JacobianType&) const {
  itkExceptionMacro(<< "This ITK4 function is currently not used in elastix.");
}
#endif

// ---------------------------------------------------------------------------
// Derivative interface

template <typename T, unsigned int D>
typename KernelTransform2<T, D>::ScalarType KernelTransform2<T, D>::LMatrixInverseElement(unsigned long row, unsigned long col) const {
  if (!UseScalarSystem()) {
    return m_LMatrixInverse(row, col);
  }
  // The full inverse is I_D ⊗ inverse(L_s) once unknowns are ordered by component:
  // unknown D·m + r is scalar unknown m of component r.
  if (row % D != col % D) {
    return 0.0;
  }
  // With D = 3, element (7, 4) belongs to component 1 on both sides and is ScalarLInverse(2, 1),
  // while (7, 5) mixes components 1 and 2 and is zero.
  return m_Decompositions->ScalarLInverse(row / D, col / D);
}

// Differentiates the mapped point by the target coordinates. The sources are fixed, so a change of
// target is the same change of displacement, and the identity term of TransformPoint drops out.
// Only the first D·N columns of inverse(L) are used, because the remaining rows of Y are constant
// zeros. ComputeLMatrixInverse must have run for the sources now held.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::GetSparseJacobian(const InputPointType& point, JacobianType& jacobian,
                                               NonZeroJacobianIndicesType& indices) const {
  const unsigned long n = NumberOfSourcePoints();
  const unsigned long columns = D * n;
  jacobian.SetSize(D, columns);
  jacobian.Fill(0.0);
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();

  // The map is linear in the targets: W = inverse(L)·Y, so each column of the
  // Jacobian is the warp of the corresponding column of inverse(L).
  GMatrixType G;
  if (sources && m_FastComputationPossible) {
    // The kernel values depend on the point but not on the column, so they are computed once per
    // landmark, before the double loop over pairs.
    std::vector<T> g(n);
    for (unsigned long i = 0; i < n; i++) {
      ComputeG(point - sources->ElementAt(i), G);
      g[i] = G(0, 0);
    }
    // Only the blocks' diagonals carry kernel terms; inverse(L) is symmetric, so
    // each pair of landmarks is visited once.
    for (unsigned long i = 0; i < n; i++) {
      // With two landmarks and v(i, m) the inverse element, column block 0 collects g0·v(0,0) +
      // g1·v(0,1) and block 1 collects g0·v(0,1) + g1·v(1,1). Both uses of v(0,1) come from the
      // single visit to the pair (0, 1).
      for (unsigned long m = i; m < n; m++) {
        const T value = LMatrixInverseElement(D * i, D * m);
        for (unsigned int d = 0; d < D; d++) {
          jacobian(d, D * m + d) += g[i] * value;
          // A landmark paired with itself contributes once; without this test g[i]·value would be
          // added twice to the same column.
          if (i < m) {
            jacobian(d, D * i + d) += g[m] * value;
          }
        }
      }
    }
  } else if (sources) {
    // General path for kernels whose blocks are not a multiple of the identity. It forms the full
    // product of the kernel blocks with the inverse, so its cost grows with the square of the
    // landmark count and with every entry of each block.
    for (unsigned long i = 0; i < n; i++) {
      ComputeG(point - sources->ElementAt(i), G);
      for (unsigned int r = 0; r < D; r++) {
        for (unsigned long c = 0; c < columns; c++) {
          T sum = 0.0;
          for (unsigned int k = 0; k < D; k++) {
            // G is read as G(k, r), weight component k against output component r, the same way
            // round as in ComputeDeformationContribution. For a kernel block that is not symmetric
            // the two must agree, or this would no longer be the derivative of the map.
            sum += G(k, r) * LMatrixInverseElement(D * i + k, c);
          }
          jacobian(r, c) += sum;
        }
      }
    }
  }

  // Affine part: rows D·N + D·e + r hold the coefficient of coordinate e, rows
  // D·N + D·D + r the translation.
  for (unsigned int r = 0; r < D; r++) {
    for (unsigned long c = 0; c < columns; c++) {
      // With two landmarks in 3-D, columns is 6: the translation sits in rows 15 to 17 and the
      // coefficients of coordinate e = 1 in rows 9 to 11. This is the order in which ComputeP lays
      // out its columns.
      T sum = LMatrixInverseElement(columns + D * D + r, c);
      for (unsigned int e = 0; e < D; e++) {
        sum += point[e] * LMatrixInverseElement(columns + D * e + r, c);
      }
      jacobian(r, c) += sum;
    }
  }
  // Copied whole; its length equals the column count only because ResetJacobianIndices runs each
  // time the sources are set through this class.
  indices = m_NonZeroJacobianIndices;
}

// Builds the whole Jacobian first and then multiplies each column by the gradient, so it costs at
// least as much as GetSparseJacobian. A gradient (1, 2, 0) and a column (0.5, 0.25, 0) give 0.5 +
// 0.5 = 1.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::GetImageGradientJacobianProduct(const InputPointType& point,
                                                             const MovingImageGradientType& gradient,
                                                             DerivativeType& product,
                                                             NonZeroJacobianIndicesType& indices) const {
  JacobianType jacobian;
  GetSparseJacobian(point, jacobian, indices);
  const unsigned long columns = jacobian.cols();
  if (product.Size() != columns) {
    product.SetSize(columns);  // never write past a buffer sized for another landmark count
  }
  product.Fill(0.0);
  for (unsigned long k = 0; k < columns; k++) {
    for (unsigned int d = 0; d < D; d++) {
      product[k] += gradient[d] * jacobian(d, k);
    }
  }
}

// This and the five spatial-derivative methods that follow throw. A metric or penalty term that
// needs them cannot work with this class unless a subclass overrides them.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::GetSpatialJacobian(const InputPointType&, SpatialJacobianType&) const {
  itkExceptionMacro(<< "Not implemented for KernelTransform2");
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::GetSpatialHessian(const InputPointType&, SpatialHessianType&) const {
  itkExceptionMacro(<< "Not implemented for KernelTransform2");
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::GetJacobianOfSpatialJacobian(const InputPointType&, JacobianOfSpatialJacobianType&,
                                                          NonZeroJacobianIndicesType&) const {
  itkExceptionMacro(<< "Not implemented for KernelTransform2");
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::GetJacobianOfSpatialJacobian(const InputPointType&, SpatialJacobianType&,
                                                          JacobianOfSpatialJacobianType&,
                                                          NonZeroJacobianIndicesType&) const {
  itkExceptionMacro(<< "Not implemented for KernelTransform2");
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::GetJacobianOfSpatialHessian(const InputPointType&, JacobianOfSpatialHessianType&,
                                                         NonZeroJacobianIndicesType&) const {
  itkExceptionMacro(<< "Not implemented for KernelTransform2");
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::GetJacobianOfSpatialHessian(const InputPointType&, SpatialHessianType&,
                                                         JacobianOfSpatialHessianType&,
                                                         NonZeroJacobianIndicesType&) const {
  itkExceptionMacro(<< "Not implemented for KernelTransform2");
}

// ---------------------------------------------------------------------------
// Landmarks and settings

template <typename T, unsigned int D>
void KernelTransform2<T, D>::SetSourceLandmarks(PointSetType* landmarks) {
  // Compares pointers, not coordinates: editing points inside the held set and passing it again
  // recomputes nothing. Pass a new set, or use SetFixedParameters, to make moved sources count.
  if (m_SourceLandmarks.GetPointer() == landmarks) {
    return;
  }
  m_SourceLandmarks = landmarks;
  this->Modified();
  m_WMatrixComputed = false;
  m_LMatrixComputed = false;
  m_LInverseComputed = false;
  m_LMatrixDecompositionComputed = false;
  // Reset before the (possibly failing) inversion, so that the state always
  // belongs to the sources now held.
  ResetSolution();
  ResetJacobianIndices();
  // Leaves the inverse ready for the Jacobian, but no weights: the warp stays the identity until
  // targets or parameters are set again.
  ComputeLMatrixInverse();
}

// Only the right-hand side changes, so the flags of L and of its decomposition stay up and the
// solve reuses them. As with the sources, the same pointer is taken to mean the same points.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::SetTargetLandmarks(PointSetType* landmarks) {
  if (m_TargetLandmarks.GetPointer() == landmarks) {
    return;
  }
  m_TargetLandmarks = landmarks;
  m_WMatrixComputed = false;
  ComputeWMatrix();
  UpdateParameters();
  this->Modified();
}

// Setting the targets equal to the sources makes every displacement zero, so Y and with it the
// weights and the affine part come out as zero.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::SetIdentity() {
  this->SetParameters(this->GetFixedParameters());
}

// Mirrors targets that arrived as a point set into the flat parameter array, in the layout that
// pointsFromArray reads, so that both ways of setting targets leave matching parameters.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::UpdateParameters() {
  const PointsContainer* targets = m_TargetLandmarks->GetPoints();
  this->m_Parameters.SetSize(D * m_TargetLandmarks->GetNumberOfPoints());
  if (!targets) {
    return;
  }
  SizeValueType i = 0;
  for (auto it = targets->Begin(); it != targets->End(); ++it) {
    for (unsigned int r = 0; r < D; r++) {
      this->m_Parameters[i++] = it.Value()[r];
    }
  }
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::SetStiffness(double stiffness) {
  // Negative values and NaN give an interpolating warp.
  m_Stiffness = stiffness > 0.0 ? stiffness : 0.0;
  // Nothing is solved here: the current warp stays in use until the next ComputeWMatrix, which
  // rebuilds L with the new diagonal. The decomposition flag needs no reset, as ComputeL clears
  // it.
  m_WMatrixComputed = false;
  m_LMatrixComputed = false;
  m_LInverseComputed = false;
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::SetPoissonRatio(double ratio) {
  if (ratio != m_PoissonRatio) {
    m_PoissonRatio = ratio;
    this->Modified();
  }
}

// Any string is accepted here; one other than "SVD" or "QR" throws at the next solve or inversion.
// L itself does not depend on the method, so its flag stays up and the kernel is not evaluated
// again.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::SetMatrixInversionMethod(const std::string& method) {
  if (method == m_MatrixInversionMethod) {
    return;
  }
  m_MatrixInversionMethod = method;
  this->Modified();
  // A decomposition made by the old method cannot serve the new one.
  m_LMatrixDecompositionComputed = false;
  m_LInverseComputed = false;
}

// A subclass supplies the D x D kernel block for the offset between two points. The assembly of L
// and the Jacobian both call it, so it also has to match whatever the point mapping evaluates.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeG(const InputVectorType&, GMatrixType&) const {
  itkExceptionMacro(<< "ComputeG() should be reimplemented in the subclass !!");
}

// Diagonal block of K, where the offset is zero. For a kernel that vanishes at zero offset, the
// equation of landmark i becomes warp(s_i) = t_i - stiffness·w_i: stiffness 0 hits the target
// exactly, while stiffness 0.1 with a weight of 2 misses it by 0.2.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeReflexiveG(PointsIterator, GMatrixType& G) const {
  G.set_identity();
  G *= m_Stiffness;
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeDeformationContribution(const InputPointType& point,
                                                            OutputPointType& result) const {
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  if (!sources) {
    return;
  }
  // Weights exist only for the sources of the last solve (none before it).
  const unsigned long count = std::min<unsigned long>(NumberOfSourcePoints(), m_DMatrix.cols());
  GMatrixType G;
  for (unsigned long i = 0; i < count; i++) {
    ComputeG(point - sources->ElementAt(i), G);
    for (unsigned int c = 0; c < D; c++) {
      for (unsigned int r = 0; r < D; r++) {
        result[c] += G(r, c) * m_DMatrix(r, i);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Assembly and solve

template <typename T, unsigned int D>
void KernelTransform2<T, D>::CheckTargetCount() const {
  // Surplus targets are accepted and ignored by ComputeD: with 4 sources and 5 targets the fifth
  // has no effect on the warp. Too few would leave a source without a displacement.
  const unsigned long sources = NumberOfSourcePoints();
  const unsigned long targets = m_TargetLandmarks->GetNumberOfPoints();
  if (targets < sources) {
    itkExceptionMacro(<< "number of target landmarks (" << targets << ") is smaller than number of source landmarks ("
                      << sources << ")");
  }
}

// Pairs landmarks by index, so source i and target i must be the same place. Solving for
// displacements instead of target positions is what makes the affine part a departure from the
// identity.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeD() {
  CheckTargetCount();
  const unsigned long n = NumberOfSourcePoints();
  // Emptied first, so that entries of an earlier, larger landmark set do not remain behind the n
  // new ones.
  m_Displacements->Initialize();
  m_Displacements->Reserve(n);
  if (n == 0) {
    return;
  }
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  const PointsContainer* targets = m_TargetLandmarks->GetPoints();
  for (unsigned long i = 0; i < n; i++) {
    m_Displacements->SetElement(i, targets->ElementAt(i) - sources->ElementAt(i));
  }
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeP() {
  const unsigned long n = NumberOfSourcePoints();
  m_PMatrix.set_size(D * n, D * (D + 1));
  m_PMatrix.fill(0.0);
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  for (unsigned long i = 0; i < n; i++) {
    const InputPointType& p = sources->ElementAt(i);
    // Block row i: [x·I, y·I, z·I, I].
    for (unsigned int r = 0; r < D; r++) {
      for (unsigned int c = 0; c < D; c++) {
        // For landmark 1 at (2, 5, 7), r = 1 and c = 2 write 7 into P(4, 7), and the line after
        // the inner loop writes 1 into P(4, 10). ReorganizeW and GetSparseJacobian rely on this
        // column order.
        m_PMatrix(D * i + r, D * c + r) = p[c];
      }
      m_PMatrix(D * i + r, D * D + r) = 1.0;
    }
  }
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeK() {
  const unsigned long n = NumberOfSourcePoints();
  m_KMatrix.set_size(D * n, D * n);
  m_KMatrix.fill(0.0);
  if (n == 0) {
    return;
  }
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  GMatrixType G;
  // The iterator and i must advance together: ComputeReflexiveG receives the landmark as an
  // iterator, while the other blocks are addressed by index.
  auto it = sources->Begin();
  for (unsigned long i = 0; i < n; i++, ++it) {
    ComputeReflexiveG(it, G);
    m_KMatrix.update(G.as_ref(), D * i, D * i);
    for (unsigned long j = i + 1; j < n; j++) {
      ComputeG(sources->ElementAt(i) - sources->ElementAt(j), G);
      // The same block on both sides (a symmetric kernel needs no transpose).
      m_KMatrix.update(G.as_ref(), D * i, D * j);
      m_KMatrix.update(G.as_ref(), D * j, D * i);
    }
  }
}

// Ten landmarks give a 42 x 42 matrix on the full-size path and a 14 x 14 one on the scalar path.
// Only the matrix of the path in use is filled.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeL() {
  if (UseScalarSystem()) {
    ComputeScalarL();
  } else {
    ComputeP();
    ComputeK();
    const unsigned long n3 = D * NumberOfSourcePoints();
    const unsigned long size = n3 + D * (D + 1);
    m_LMatrix.set_size(size, size);
    m_LMatrix.fill(0.0);
    m_LMatrix.update(m_KMatrix, 0, 0);
    m_LMatrix.update(m_PMatrix, 0, n3);
    // These rows meet the zero tail of Y and so demand Pᵀ·weights = 0: the weights sum to zero,
    // and so do their products with each landmark coordinate. Without them there would be more
    // unknowns than equations.
    m_LMatrix.update(m_PMatrix.transpose(), n3, 0);
  }
  m_LMatrixComputed = true;
  // Any decomposition still held belongs to the previous L; clearing the flag makes the next solve
  // or scalar inversion build a new one.
  m_LMatrixDecompositionComputed = false;
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeScalarL() {
  // L_s = [K_s P_s; P_sᵀ 0] with K_s(i, j) = g(s_i - s_j) (the stiffness on the
  // diagonal) and P_s rows [x y z 1]. Only the scalar of each kernel block is kept.
  const unsigned long n = NumberOfSourcePoints();
  const unsigned long size = n + D + 1;
  auto& Ls = m_Decompositions->ScalarL;
  Ls.setZero(size, size);
  if (n == 0) {
    // No landmarks: L_s is the 4 x 4 zero block, and the solve gives the identity.
    m_KMatrix.set_size(0, 0);
    m_PMatrix.set_size(0, 0);
    m_LMatrix.set_size(0, 0);
    return;
  }
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  GMatrixType G;
  auto it = sources->Begin();
  for (unsigned long i = 0; i < n; i++, ++it) {
    ComputeReflexiveG(it, G);
    // Taking only G(0, 0) is valid as long as every kernel block is a multiple of the identity,
    // which is the condition for using this path at all.
    Ls(i, i) = G(0, 0);
    const InputPointType& si = sources->ElementAt(i);
    for (unsigned long j = i + 1; j < n; j++) {
      ComputeG(si - sources->ElementAt(j), G);
      Ls(i, j) = G(0, 0);
      Ls(j, i) = G(0, 0);
    }
    // Each entry is written on both sides of the diagonal. The eigen solver reads one triangle
    // only, but the QR decomposition reads the whole matrix.
    for (unsigned int c = 0; c < D; c++) {
      Ls(i, n + c) = si[c];
      Ls(n + c, i) = si[c];
    }
    Ls(i, n + D) = 1.0;
    Ls(n + D, i) = 1.0;
  }
  // The full-size matrices are not kept on this path.
  m_KMatrix.set_size(0, 0);
  m_PMatrix.set_size(0, 0);
  m_LMatrix.set_size(0, 0);
}

// Stacks the displacements into one column: the y displacement of landmark 1 goes to row 4. The
// last D·(D+1) rows stay zero, as the right-hand side of the conditions on the weights.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeY() {
  ComputeD();
  const unsigned long n = NumberOfSourcePoints();
  m_YMatrix.set_size(D * n + D * (D + 1), 1);
  m_YMatrix.fill(0.0);
  for (unsigned long i = 0; i < n; i++) {
    const InputVectorType& d = m_Displacements->ElementAt(i);
    for (unsigned int r = 0; r < D; r++) {
      m_YMatrix(D * i + r, 0) = d[r];
    }
  }
}

// Turns the current landmarks into a usable warp: L is rebuilt only if its flag is down, Y is
// rebuilt each time, and the decomposition is made on first need. An unknown method throws before
// ReorganizeW, so the previous weights and affine part are then still in place.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeWMatrix() {
  // Checked first, so that a refused target set leaves the current warp in use.
  CheckTargetCount();
  if (!m_LMatrixComputed) {
    ComputeL();
  }
  ComputeY();
  if (NumberOfSourcePoints() == 0 && m_MatrixInversionMethod == "QR") {
    // No landmarks: L is all zeros, and QR's back-substitution divides by its zero
    // diagonal. The least-squares solution, the one "SVD" gives, is zero: the identity.
    m_WMatrix.set_size(D * (D + 1), 1);
    m_WMatrix.fill(0.0);
  } else if (UseScalarSystem()) {
    SolveScalarSystem();
  } else if (m_MatrixInversionMethod == "SVD") {
    if (!m_LMatrixDecompositionComputed) {
      m_Decompositions->dropDecompositions();
      // vnl takes a tolerance of zero or more as absolute and a negative one as relative to the
      // largest singular value, so the sign matters. The solve leaves out the directions cut here
      // instead of dividing by a value near zero.
      m_Decompositions->LMatrixSVD = std::make_unique<vnl_svd<T>>(m_LMatrix, kSingularValueTolerance);
      m_LMatrixDecompositionComputed = true;
    }
    m_WMatrix = m_Decompositions->LMatrixSVD->solve(m_YMatrix);
  } else if (m_MatrixInversionMethod == "QR") {
    if (!m_LMatrixDecompositionComputed) {
      m_Decompositions->dropDecompositions();
      m_Decompositions->LMatrixQR = std::make_unique<vnl_qr<T>>(m_LMatrix);
      m_LMatrixDecompositionComputed = true;
    }
    m_WMatrix = m_Decompositions->LMatrixQR->solve(m_YMatrix);
  } else {
    itkExceptionMacro(<< "ERROR: invalid matrix inversion method (" << m_MatrixInversionMethod << ")");
  }
  ReorganizeW();
  m_WMatrixComputed = true;
}

// When each kernel block is g·I, the x, y and z equations share the same coefficients and do not
// mix. One decomposition of the (N+4)-square matrix then solves all three components as separate
// right-hand sides.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::SolveScalarSystem() {
  auto& dec = *m_Decompositions;
  using EigenMatrix = typename Decompositions::EigenMatrix;
  const bool svd = m_MatrixInversionMethod == "SVD";
  if (!svd && m_MatrixInversionMethod != "QR") {
    itkExceptionMacro(<< "ERROR: invalid matrix inversion method (" << m_MatrixInversionMethod << ")");
  }
  // Taken from the stored matrix, so Y must have been built for the same landmarks: its D·size
  // rows have to equal D·N + D·(D+1).
  const Eigen::Index size = dec.ScalarL.rows();
  // One right-hand side per component: scalar unknown m of component r is row D·m + r of Y.
  EigenMatrix Ys(size, D);
  for (Eigen::Index m = 0; m < size; m++) {
    for (unsigned int r = 0; r < D; r++) {
      // Row 7 of Y, for example, is scalar unknown 2 of component 1.
      Ys(m, r) = m_YMatrix(D * m + r, 0);
    }
  }
  EigenMatrix Ws;
  if (svd) {
    if (!m_LMatrixDecompositionComputed) {
      dec.dropDecompositions();
      dec.ScalarEigen = std::make_unique<Eigen::SelfAdjointEigenSolver<EigenMatrix>>(dec.ScalarL);
      m_LMatrixDecompositionComputed = true;
    }
    // L_s is symmetric: its singular values are |λ|, and each is a singular value of
    // L three times over, so the cut is the one of the full-size SVD.
    const auto& V = dec.ScalarEigen->eigenvectors();
    const auto& lambda = dec.ScalarEigen->eigenvalues();
    EigenMatrix coefficients = V.transpose() * Ys;
    for (Eigen::Index k = 0; k < size; k++) {
      // Keeps the sign of the eigenvalue: -4 gives a factor of -0.25, while 1e-9 gives 0. Zero
      // eigenvalues do occur, for instance with coplanar landmarks, whose positions do not fix the
      // affine part; dropping them picks the solution of smallest norm.
      const T scale = std::abs(lambda[k]) <= kSingularValueTolerance ? 0.0 : 1.0 / lambda[k];
      coefficients.row(k) *= scale;
    }
    Ws = V * coefficients;
  } else {
    if (!m_LMatrixDecompositionComputed) {
      dec.dropDecompositions();
      dec.ScalarQR = std::make_unique<Eigen::HouseholderQR<EigenMatrix>>(dec.ScalarL);
      m_LMatrixDecompositionComputed = true;
    }
    Ws = dec.ScalarQR->solve(Ys);
  }
  // Written back in the interleaved layout of the full-size solve, so ReorganizeW works the same
  // after either path.
  m_WMatrix.set_size(D * size, 1);
  for (Eigen::Index m = 0; m < size; m++) {
    for (unsigned int r = 0; r < D; r++) {
      m_WMatrix(D * m + r, 0) = Ws(m, r);
    }
  }
}

// Splits the solution column into per-landmark weights, affine matrix and translation. With two
// landmarks the weights are rows 0 to 5, A(1, 2) is row 6 + 3·2 + 1 = 13 and B starts at row 15.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ReorganizeW() {
  const unsigned long n = NumberOfSourcePoints();
  m_DMatrix.set_size(D, n);
  for (unsigned long i = 0; i < n; i++) {
    for (unsigned int j = 0; j < D; j++) {
      m_DMatrix(j, i) = m_WMatrix(D * i + j, 0);
    }
  }
  for (unsigned int r = 0; r < D; r++) {
    for (unsigned int c = 0; c < D; c++) {
      m_AMatrix(r, c) = m_WMatrix(D * n + D * c + r, 0);
    }
    m_BVector[r] = m_WMatrix(D * n + D * D + r, 0);
  }
  // Only D, A and B are needed from here on.
  m_WMatrix.set_size(1, 1);
  // W no longer holds a solution after this, so a second call without a new solve would read
  // elements that do not exist.
  m_WMatrix.fill(0.0);
  m_WMatrixComputed = true;
}

// Runs when the sources are set, not when targets move, since the inverse does not depend on them.
// Mapping points never reads it.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeLMatrixInverse() {
  if (!m_LMatrixComputed) {
    ComputeL();
  }
  if (NumberOfSourcePoints() == 0 && m_MatrixInversionMethod == "QR") {
    // As in the solve: the pseudo-inverse of the zero matrix, which "SVD" gives.
    m_Decompositions->ScalarLInverse.setZero(D + 1, D + 1);
    m_LMatrixInverse.set_size(D * (D + 1), D * (D + 1));
    // Both stores are given a size, 4 x 4 scalar and 12 x 12 full, so LMatrixInverseElement finds
    // its elements on either path even without landmarks.
    m_LMatrixInverse.fill(0.0);
  } else if (UseScalarSystem()) {
    ComputeScalarLInverse();
  } else if (m_MatrixInversionMethod == "SVD") {
    // Tolerance 0: only exactly zero singular values are left out.
    vnl_svd<T> svd(m_LMatrix, 0.0);
    m_LMatrixInverse = svd.pinverse();
  } else if (m_MatrixInversionMethod == "QR") {
    // On the full-size path the decomposition is local to this method; the next solve makes and
    // keeps its own.
    m_LMatrixInverse = vnl_qr<T>(m_LMatrix).inverse();
  } else {
    itkExceptionMacro(<< "ERROR: invalid matrix inversion method (" << m_MatrixInversionMethod << ")");
  }
  m_LInverseComputed = true;
}

// With L_s = V·diag(λ)·Vᵀ the inverse is V·diag(1/λ)·Vᵀ, which is symmetric, as the pairwise loop
// in GetSparseJacobian requires. With "QR" it is found by solving for the identity matrix.
template <typename T, unsigned int D>
void KernelTransform2<T, D>::ComputeScalarLInverse() {
  auto& dec = *m_Decompositions;
  using EigenMatrix = typename Decompositions::EigenMatrix;
  const Eigen::Index size = dec.ScalarL.rows();
  // The decomposition made here is the one the next solve uses.
  if (m_MatrixInversionMethod == "SVD") {
    if (!m_LMatrixDecompositionComputed) {
      dec.dropDecompositions();
      dec.ScalarEigen = std::make_unique<Eigen::SelfAdjointEigenSolver<EigenMatrix>>(dec.ScalarL);
      m_LMatrixDecompositionComputed = true;
    }
    const auto& V = dec.ScalarEigen->eigenvectors();
    const auto& lambda = dec.ScalarEigen->eigenvalues();
    // A copy is scaled, because the eigenvectors belong to the stored decomposition and the next
    // solve still needs them unscaled.
    EigenMatrix scaled = V;
    for (Eigen::Index k = 0; k < size; k++) {
      scaled.col(k) *= lambda[k] == 0.0 ? 0.0 : 1.0 / lambda[k];
    }
    dec.ScalarLInverse.noalias() = scaled * V.transpose();
  } else if (m_MatrixInversionMethod == "QR") {
    if (!m_LMatrixDecompositionComputed) {
      dec.dropDecompositions();
      dec.ScalarQR = std::make_unique<Eigen::HouseholderQR<EigenMatrix>>(dec.ScalarL);
      m_LMatrixDecompositionComputed = true;
    }
    dec.ScalarLInverse = dec.ScalarQR->solve(EigenMatrix::Identity(size, size));
  } else {
    itkExceptionMacro(<< "ERROR: invalid matrix inversion method (" << m_MatrixInversionMethod << ")");
  }
}

// ---------------------------------------------------------------------------
// Printing

template <typename T, unsigned int D>
void KernelTransform2<T, D>::PrintMatrixSize(std::ostream& os, Indent indent, const char* name, const MatrixType& m,
                                             unsigned long nominalRows, unsigned long nominalCols) const {
  // On the scalar path the stored matrices are 0 x 0, so the nominal sizes are printed in their
  // place and the output reads alike on both paths.
  if (UseScalarSystem()) {
    os << indent << name << ": " << nominalRows << " x " << nominalCols << std::endl;
  } else {
    os << indent << name << ": " << m.rows() << " x " << m.cols() << std::endl;
  }
}

template <typename T, unsigned int D>
void KernelTransform2<T, D>::PrintSelf(std::ostream& os, Indent indent) const {
  // Calls the printing of Object directly, so what the classes in between would print is left out.
  this->Object::PrintSelf(os, indent);
  if (m_SourceLandmarks) {
    os << indent << "SourceLandmarks: " << std::endl;
    m_SourceLandmarks->Print(os, indent.GetNextIndent());
  }
  if (m_TargetLandmarks) {
    os << indent << "TargetLandmarks: " << std::endl;
    m_TargetLandmarks->Print(os, indent.GetNextIndent());
  }
  if (m_Displacements) {
    os << indent << "Displacements: " << std::endl;
    m_Displacements->Print(os, indent.GetNextIndent());
  }
  os << indent << "Stiffness: " << m_Stiffness << std::endl;
  os << indent << "FastComputationPossible: " << m_FastComputationPossible << std::endl;
  os << indent << "PoissonRatio: " << m_PoissonRatio << std::endl;
  os << indent << "MatrixInversionMethod: " << m_MatrixInversionMethod << std::endl;

  // On the scalar path the full-size matrices are not stored: their sizes are
  // those they would have (D copies of the scalar system).
  const unsigned long scalarSize = m_Decompositions->ScalarL.rows();
  // The scalar matrix has N + D + 1 rows, so 14 rows mean 10 landmarks. Before the first assembly
  // it has none, and the test keeps the unsigned subtraction from wrapping around.
  const unsigned long scalarLandmarks = scalarSize > D ? scalarSize - (D + 1) : 0;
  const unsigned long inverseSize = m_Decompositions->ScalarLInverse.rows();
  const unsigned long pCols = scalarSize > 0 ? D * (D + 1) : 0;
  PrintMatrixSize(os, indent, "LMatrix", m_LMatrix, D * scalarSize, D * scalarSize);
  PrintMatrixSize(os, indent, "LMatrixInverse", m_LMatrixInverse, D * inverseSize, D * inverseSize);
  PrintMatrixSize(os, indent, "KMatrix", m_KMatrix, D * scalarLandmarks, D * scalarLandmarks);
  PrintMatrixSize(os, indent, "PMatrix", m_PMatrix, D * scalarLandmarks, pCols);
  os << indent << "YMatrix: " << m_YMatrix.rows() << " x " << m_YMatrix.cols() << std::endl;
  os << indent << "WMatrix: " << m_WMatrix.rows() << " x " << m_WMatrix.cols() << std::endl;
  os << indent << "DMatrix: " << m_DMatrix.rows() << " x " << m_DMatrix.cols() << std::endl;
  os << indent << "AMatrix: " << D << " x " << D << std::endl;
  os << indent << "BVector: " << D << std::endl;
  os << indent << "WMatrixComputed: " << m_WMatrixComputed << std::endl;
  os << indent << "LMatrixComputed: " << m_LMatrixComputed << std::endl;
  os << indent << "LInverseComputed: " << m_LInverseComputed << std::endl;
  os << indent << "LMatrixDecompositionComputed: " << m_LMatrixDecompositionComputed << std::endl;
}

// ---------------------------------------------------------------------------
// Thin-plate spline

template <typename T, unsigned int D>
typename ThinPlateSplineKernelTransform2<T, D>::Pointer ThinPlateSplineKernelTransform2<T, D>::New() {
  Pointer smartPtr = ObjectFactory<Self>::Create();
  if (smartPtr == nullptr) {
    smartPtr = new Self;
  }
  // The smart pointer adds its own reference to the one the object is created with; releasing one
  // leaves the caller as sole owner.
  smartPtr->UnRegister();
  // This kernel is a multiple of the identity, which is what the pairwise shortcut in
  // GetSparseJacobian requires.
  smartPtr->m_FastComputationPossible = true;
  return smartPtr;
}

// The kernel is the distance itself: the offset (3, 4, 0) gives 5 on the diagonal and 0 elsewhere.
// It is the same for x and -x, so ComputeK may use one block for both orders of a pair.
template <typename T, unsigned int D>
void ThinPlateSplineKernelTransform2<T, D>::ComputeG(const InputVectorType& x, GMatrixType& G) const {
  G.set_identity();
  G *= x.GetNorm();
}

// Evaluates the kernel inline instead of calling ComputeG, so a change to one must be made in the
// other; otherwise the weights would be solved for a different kernel than the one applied here.
template <typename T, unsigned int D>
void ThinPlateSplineKernelTransform2<T, D>::ComputeDeformationContribution(const InputPointType& point,
                                                                           OutputPointType& result) const {
  // |p - s_i| times the weight of landmark i, without forming the kernel matrix.
  const auto* sources = this->m_SourceLandmarks->GetPoints();
  if (!sources) {
    return;
  }
  const unsigned long count =
      std::min<unsigned long>(this->m_SourceLandmarks->GetNumberOfPoints(), this->m_DMatrix.cols());
  if (count == 0) {
    return;
  }
  // Raw rows of D: this loop is the cost of mapping a point.
  const InputPointType* points = sources->CastToSTLConstContainer().data();
  // The raw pointers work because the points lie contiguously with their index as id, and because
  // row r of D holds component r of all weights side by side. They are valid only as long as
  // neither container is resized.
  const T* weights[D];
  for (unsigned int r = 0; r < D; r++) {
    weights[r] = this->m_DMatrix[r];
  }
  T sum[D] = {};
  for (unsigned long i = 0; i < count; i++) {
    T squared = 0.0;
    for (unsigned int r = 0; r < D; r++) {
      const T difference = point[r] - points[i][r];
      squared += difference * difference;
    }
    // An offset of (3, 4, 0) gives g = 5, so a weight of 0.1 in x moves the point by 0.5 in x.
    const T g = std::sqrt(squared);
    for (unsigned int r = 0; r < D; r++) {
      sum[r] += g * weights[r][i];
    }
  }
  for (unsigned int r = 0; r < D; r++) {
    // Added, not assigned, to keep the contract of the base-class method: the caller sets the
    // starting value.
    result[r] += sum[r];
  }
}

// The member definitions live in this source file, so other files can link only against the
// instantiations listed here. Another scalar type or dimension needs its own pair of lines.
template class KernelTransform2<double, 3>;
template class ThinPlateSplineKernelTransform2<double, 3>;

}  // namespace itk
