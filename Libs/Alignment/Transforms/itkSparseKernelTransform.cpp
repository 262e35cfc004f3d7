/*
 * Warps points by an affine part plus one kernel term per source landmark, with weights taken from
 * a sparse linear system that is solved iteratively. New sources reset the warp to the identity
 * and build the matrix; new targets form a right-hand side of displacements, solve, and split the
 * solution into the coefficients that point mapping reads. A scalar kernel gets a smaller matrix
 * shared by the coordinates, with the full-size one as fallback. The compactly supported kernel
 * adds a landmark grid, so that matrix assembly and point mapping visit nearby landmarks. Sources
 * go in before targets, because new sources discard the solution without solving again.
 */
#include "Alignment/Transforms/itkSparseKernelTransform.h"

#include <Eigen/IterativeLinearSolvers>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "Common/Logging.h"

namespace itk {

namespace {
// Support radius of the compact kernel in units of sigma.
constexpr double kSupportFactor = 3.7589892258425;
}  // namespace

// The scalar form of L with its solver. Eigen's iterative solvers refer to the matrix they were
// given instead of copying it, so both live in one object and L must not change after compute().
template <typename T, unsigned int D>
struct SparseKernelTransform<T, D>::ScalarSystem {
  // For N = 10 landmarks in three dimensions this is 14-square, where the full-size L is
  // 42-square.
  SparseMatrixType L;  // (N + D + 1)-square
  Eigen::BiCGSTAB<SparseMatrixType, Eigen::IncompleteLUT<T>> solver;
  // Set once the preconditioner is built; a new source set or stiffness brings a new ScalarSystem
  // and so starts from false again.
  bool decomposed = false;
};

// Defined here, where ScalarSystem is a complete type, because destroying the pointer that owns it
// needs the full definition.
template <typename T, unsigned int D>
SparseKernelTransform<T, D>::~SparseKernelTransform() = default;

// The landmark sets are created before ResetSolution, which sizes the coefficients by the source
// count. During construction SolutionChanged resolves to this class's version, not to a
// subclass's.
template <typename T, unsigned int D>
SparseKernelTransform<T, D>::SparseKernelTransform() : Superclass(1) {
  m_SourceLandmarks = PointSetType::New();
  m_TargetLandmarks = PointSetType::New();
  m_Displacements = VectorSetType::New();
  m_GMatrix.fill(0.0);
  ResetSolution();
}

// Sizes the coefficients for the sources now held, so it must run after the source set was
// replaced. SolutionChanged comes last, once the state it may look at is consistent.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ResetSolution() const {
  // Zero coefficients and affine part: an unsolved transform is the identity.
  m_DMatrix = DenseMatrixType::Zero(D, m_SourceLandmarks->GetNumberOfPoints());
  m_AMatrix.fill(0.0);
  m_BVector.fill(0.0);
  m_Solved = false;
  this->SolutionChanged();
}

// Compares pointers, so points edited inside the held set go unnoticed. The set must not be null,
// since its points are counted at once. L is built here, but nothing is solved: the warp stays the
// identity until targets are given.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::SetSourceLandmarks(PointSetType* landmarks) {
  if (m_SourceLandmarks.GetPointer() == landmarks) {
    return;
  }
  m_SourceLandmarks = landmarks;
  this->UpdateParameters();
  this->Modified();
  m_WMatrixComputed = false;
  m_LMatrixComputed = false;
  ResetSolution();
  ComputeL();
}

// Solves at once against the sources held at this moment, and does nothing for the set already
// held. If the solve fails, the new targets are kept while the coefficients and the affine part
// remain those from before the call.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::SetTargetLandmarks(PointSetType* landmarks) {
  if (m_TargetLandmarks.GetPointer() == landmarks) {
    return;
  }
  m_TargetLandmarks = landmarks;
  m_WMatrixComputed = false;
  ComputeWMatrix();
  this->UpdateParameters();
  this->Modified();
}

// Using the sources as targets makes each displacement zero, so the right-hand side and with it
// the solution are zero.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::SetIdentity() {
  this->SetParameters(this->GetFixedParameters());
}

template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::SetStiffness(double stiffness) {
  // Negative values and NaN fall back to an interpolating warp.
  m_Stiffness = stiffness > 0 ? stiffness : 0.0;
  // Marks L as stale without touching the coefficients: points keep mapping through the current
  // warp until the next solve rebuilds L with the new diagonal.
  m_WMatrixComputed = false;
  m_LMatrixComputed = false;
}

// Returns a reference to the scratch matrix m_GMatrix, which overrides share and the next call
// overwrites. A caller has to finish with the result, or copy it, before asking for another, and
// two threads must not evaluate G on one object together.
template <typename T, unsigned int D>
const typename SparseKernelTransform<T, D>::GMatrixType& SparseKernelTransform<T, D>::ComputeG(
    const InputVectorType&) const {
  itkWarningMacro(<< "ComputeG() should be reimplemented in the subclass !!");
  return m_GMatrix;
}

// Writes to the same scratch as ComputeG, so a reference obtained from ComputeG shows this matrix
// afterwards.
template <typename T, unsigned int D>
const typename SparseKernelTransform<T, D>::GMatrixType& SparseKernelTransform<T, D>::ComputeReflexiveG(
    PointsIterator) const {
  m_GMatrix.set_identity();
  m_GMatrix *= m_Stiffness;
  return m_GMatrix;
}

// Adds the sum of G(point - s_k)·d_k to result, with d_k column k of m_DMatrix. The caller
// supplies the starting value; TransformPoint passes zeros.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeDeformationContribution(const InputPointType& point,
                                                                 OutputPointType& result) const {
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  if (!sources) {
    return;
  }
  // Bounding the loop by the solved columns keeps it inside m_DMatrix when the source set has
  // gained points since the last solve.
  const Eigen::Index count = m_DMatrix.cols();
  Eigen::Index k = 0;
  for (auto it = sources->Begin(); it != sources->End() && k < count; ++it, ++k) {
    const GMatrixType& g = this->ComputeG(point - it.Value());
    for (unsigned int r = 0; r < D; r++) {
      for (unsigned int c = 0; c < D; c++) {
        result[r] += g(r, c) * m_DMatrix(c, k);
      }
    }
  }
}

// Builds the kernel block as D×D blocks, one per landmark pair, from a triplet list. The kernel is
// evaluated once per unordered pair, and both mirrored blocks are filled from that value.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeK() const {
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  const Eigen::Index n = m_SourceLandmarks->GetNumberOfPoints();
  std::vector<Eigen::Triplet<T>> entries;
  if (sources) {
    const InputVectorType zero(0.0);
    Eigen::Index i = 0;
    for (auto it = sources->Begin(); it != sources->End(); ++it, ++i) {
      const GMatrixType g0 = this->ComputeG(zero);
      for (unsigned int r = 0; r < D; r++) {
        if (g0(r, r) != 0.0) {
          entries.emplace_back(D * i + r, D * i + r, g0(r, r) + m_Stiffness);
        }
      }
      auto jt = it;
      ++jt;
      for (Eigen::Index j = i + 1; jt != sources->End(); ++jt, ++j) {
        const GMatrixType& g = this->ComputeG(it.Value() - jt.Value());
        // Both off-diagonal blocks hold the transpose of G; zeros are never stored.
        for (unsigned int r = 0; r < D; r++) {
          for (unsigned int c = 0; c < D; c++) {
            if (g(r, c) != 0.0) {
              // Example with D = 3, i = 0, j = 1: g(0, 2) goes to (2, 3) and to (5, 0). K is
              // therefore symmetric when G is.
              entries.emplace_back(D * i + c, D * j + r, g(r, c));
              entries.emplace_back(D * j + c, D * i + r, g(r, c));
            }
          }
        }
      }
    }
  }
  m_KMatrix = SparseMatrixType(D * n, D * n);
  m_KMatrix.setFromTriplets(entries.begin(), entries.end());
  m_KMatrix.makeCompressed();
}

// Builds the affine block with D rows per landmark. For D = 3, the y row of landmark 1 is row 4
// and holds x in column 1, y in column 4, z in column 7 and 1 in column 10. ReorganizeW relies on
// this column order.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeP() const {
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  const Eigen::Index n = m_SourceLandmarks->GetNumberOfPoints();
  std::vector<Eigen::Triplet<T>> entries;
  if (sources) {
    Eigen::Index i = 0;
    for (auto it = sources->Begin(); it != sources->End(); ++it, ++i) {
      const InputPointType& p = it.Value();
      // Block [x I, y I, z I, I] of landmark i.
      for (unsigned int r = 0; r < D; r++) {
        for (unsigned int c = 0; c < D; c++) {
          entries.emplace_back(D * i + r, D * c + r, p[c]);
        }
        entries.emplace_back(D * i + r, D * D + r, 1.0);
      }
    }
  }
  m_PMatrix = SparseMatrixType(D * n, D * (D + 1));
  m_PMatrix.setFromTriplets(entries.begin(), entries.end());
  m_PMatrix.makeCompressed();
}

// Leaves exactly one form of the system in place. ComputeWMatrix recognises which by whether
// m_ScalarSystem is set.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeL() const {
  if (this->KernelIsScalar()) {
    ComputeScalarL();
  } else {
    ComputeFullL();
  }
}

template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeFullL() const {
  // Without a scalar system, later solves go straight to the full-size matrix. This holds until L
  // is marked stale and ComputeL chooses again.
  m_ScalarSystem.reset();
  ComputeP();
  ComputeK();
  const Eigen::Index n3 = m_KMatrix.rows();
  const Eigen::Index size = n3 + D * (D + 1);
  std::vector<Eigen::Triplet<T>> entries;
  entries.reserve(m_KMatrix.nonZeros() + 2 * m_PMatrix.nonZeros());
  for (Eigen::Index c = 0; c < m_KMatrix.outerSize(); c++) {
    for (typename SparseMatrixType::InnerIterator it(m_KMatrix, c); it; ++it) {
      entries.emplace_back(it.row(), it.col(), it.value());
    }
  }
  for (Eigen::Index c = 0; c < m_PMatrix.outerSize(); c++) {
    for (typename SparseMatrixType::InnerIterator it(m_PMatrix, c); it; ++it) {
      // P goes to the upper right and its transpose to the lower left. The lower right block gets
      // no entries and so is zero, which makes the last D·(D+1) equations side conditions on the
      // kernel weights.
      entries.emplace_back(it.row(), n3 + it.col(), it.value());
      entries.emplace_back(n3 + it.col(), it.row(), it.value());
    }
  }
  m_LMatrix = SparseMatrixType(size, size);
  m_LMatrix.setFromTriplets(entries.begin(), entries.end());
  m_LMatrix.makeCompressed();
  m_LMatrixComputed = true;
}

// Appends the off-diagonal kernel values by scanning all pairs. Element (0, 0) stands for the
// whole of G, which is valid just for a multiple of the identity. Both triangles are written
// because the solver treats L as a general matrix. A subclass may find the pairs faster but has to
// append the same entries.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeScalarKernelEntries(std::vector<Eigen::Triplet<T>>& entries) const {
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  if (!sources) {
    return;
  }
  Eigen::Index i = 0;
  for (auto it = sources->Begin(); it != sources->End(); ++it, ++i) {
    auto jt = it;
    ++jt;
    for (Eigen::Index j = i + 1; jt != sources->End(); ++jt, ++j) {
      const T g = this->ComputeG(it.Value() - jt.Value())(0, 0);
      if (g != 0.0) {
        entries.emplace_back(i, j, g);
        entries.emplace_back(j, i, g);
      }
    }
  }
}

template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeScalarL() const {
  // L_s = [K_s P_s; P_sᵀ 0]: K_s(i, j) the scalar kernel of s_i - s_j (kernel at 0 plus
  // the stiffness on the diagonal), P_s rows [x y z 1]. Unknown k of coordinate r is
  // unknown D·k + r of the full-size system.
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  const Eigen::Index n = sources ? static_cast<Eigen::Index>(m_SourceLandmarks->GetNumberOfPoints()) : 0;
  std::vector<Eigen::Triplet<T>> entries;
  if (n > 0) {
    const T g0 = this->ComputeG(InputVectorType(0.0))(0, 0);
    Eigen::Index i = 0;
    for (auto it = sources->Begin(); it != sources->End(); ++it, ++i) {
      if (g0 != 0.0) {
        entries.emplace_back(i, i, g0 + m_Stiffness);
      }
      for (unsigned int c = 0; c < D; c++) {
        entries.emplace_back(i, n + c, it.Value()[c]);
        entries.emplace_back(n + c, i, it.Value()[c]);
      }
      entries.emplace_back(i, n + D, 1.0);
      entries.emplace_back(n + D, i, 1.0);
    }
    this->ComputeScalarKernelEntries(entries);
  }
  // A fresh object rather than a refilled one, so that no preconditioner of an earlier L can be
  // reused.
  m_ScalarSystem = std::make_unique<ScalarSystem>();
  m_ScalarSystem->L.resize(n + D + 1, n + D + 1);
  m_ScalarSystem->L.setFromTriplets(entries.begin(), entries.end());
  m_ScalarSystem->L.makeCompressed();
  // The full-size matrices are emptied to free their memory; ComputeFullL builds them again if the
  // scalar solve fails.
  m_LMatrix = SparseMatrixType();
  m_KMatrix = SparseMatrixType();
  m_PMatrix = SparseMatrixType();
  m_LMatrixComputed = true;
}

// Solves one system per coordinate with a shared matrix and preconditioner. ComputeY must have run
// before. On failure it returns false before m_WMatrix or the coefficients are written, so the
// caller can go on with the full-size system.
template <typename T, unsigned int D>
bool SparseKernelTransform<T, D>::SolveScalarSystems() const {
  ScalarSystem& system = *m_ScalarSystem;
  if (!system.decomposed) {
    // The preconditioner depends on the sources only: built once for all target sets.
    system.solver.setTolerance(1e-10);
    system.solver.setMaxIterations(1000);
    system.solver.compute(system.L);
    if (system.solver.info() != Eigen::Success) {
      return false;
    }
    system.decomposed = true;
  }
  const Eigen::Index n = system.L.rows() - (D + 1);
  using Vector = Eigen::Matrix<T, Eigen::Dynamic, 1>;
  DenseMatrixType W(system.L.rows(), D);
  double error = 0.0;
  for (unsigned int r = 0; r < D; r++) {
    // The last D + 1 entries stay zero: the weights of each coordinate must sum to zero and be
    // orthogonal to the landmark coordinates.
    Vector y = Vector::Zero(system.L.rows());
    for (Eigen::Index k = 0; k < n; k++) {
      // Picks coordinate r out of the interleaved right-hand side: k = 2, r = 1 reads row 7.
      y[k] = m_YMatrix(D * k + r, 0);
    }
    W.col(r) = system.solver.solve(y);
    error = std::max(error, static_cast<double>(system.solver.error()));
    if (system.solver.info() != Eigen::Success) {
      return false;
    }
  }
  std::cout << error << std::endl;
  // The layout of the full-size solution: kernel weights by landmark, then the affine
  // matrix by row and the translation.
  m_WMatrix = DenseMatrixType::Zero(D * n + D * (D + 1), 1);
  for (Eigen::Index k = 0; k < n; k++) {
    for (unsigned int r = 0; r < D; r++) m_WMatrix(D * k + r, 0) = W(k, r);
  }
  // The affine rows follow the N weights. With N = 10, c = 1 and r = 2 the value lands in row 35,
  // which ReorganizeW reads as m_AMatrix(1, 2), the share of y in the z displacement.
  for (unsigned int c = 0; c <= D; c++) {
    for (unsigned int r = 0; r < D; r++) m_WMatrix(D * n + D * c + r, 0) = W(n + c, r);
  }
  ReorganizeW();
  // Set before SolutionChanged, because the compact kernel builds its landmark grid just for a
  // solved transform.
  m_Solved = true;
  this->SolutionChanged();
  return true;
}

// Pairs sources and targets by their order in the containers. The target list must be at least as
// long as the source list, which ComputeWMatrix checks first; surplus targets are ignored.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeD() const {
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  const PointsContainer* targets = m_TargetLandmarks->GetPoints();
  const SizeValueType n = m_SourceLandmarks->GetNumberOfPoints();
  // Reserve never shrinks: entries past n from an earlier, larger set stay unused.
  m_Displacements->Reserve(n);
  if (!sources || !targets) {
    return;
  }
  auto s = sources->Begin();
  auto t = targets->Begin();
  for (SizeValueType k = 0; k < n; ++k, ++s, ++t) {
    m_Displacements->SetElement(k, t.Value() - s.Value());
  }
}

// The right-hand side holds displacements, not target positions, which is why TransformPoint adds
// the point itself. For N = 10 and D = 3 it has 42 rows: 30 displacement components, then 12 zeros
// for the side conditions.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeY() const {
  ComputeD();
  const Eigen::Index n = m_SourceLandmarks->GetNumberOfPoints();
  m_YMatrix = DenseMatrixType::Zero(D * n + D * (D + 1), 1);
  for (Eigen::Index k = 0; k < n; k++) {
    const InputVectorType& d = m_Displacements->ElementAt(k);
    for (unsigned int r = 0; r < D; r++) {
      m_YMatrix(D * k + r, 0) = d[r];
    }
  }
}

// Runs the whole solve: check the counts, rebuild L if it is stale, form Y, then try the scalar
// system and, failing that, the full-size one. On each failure path m_Solved becomes false, while
// the coefficients and the affine part keep their earlier values.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeWMatrix() const {
  if (m_TargetLandmarks->GetNumberOfPoints() < m_SourceLandmarks->GetNumberOfPoints()) {
    // Every source needs a target; solving would read past the target list.
    ZV_LOG_ERROR("Sparse kernel transform: fewer target than source landmarks");
    m_Solved = false;
    return;
  }
  // L depends on the sources, the kernel and the stiffness but not on the targets, so a new target
  // set reuses it.
  if (!m_LMatrixComputed) {
    ComputeL();
  }
  ComputeY();
  if (m_ScalarSystem) {
    if (SolveScalarSystems()) {
      return;
    }
    // The scalar system's preconditioner did not carry the solver through (it can fail
    // where the full-size one, with its other elimination order, does not): solve the
    // full-size system as before, for this source set from now on.
    ComputeFullL();
  }

  // This solver is local, so the full-size path builds its preconditioner anew for each target
  // set, unlike the scalar path.
  Eigen::BiCGSTAB<SparseMatrixType, Eigen::IncompleteLUT<T>> solver;
  solver.setTolerance(1e-10);
  solver.setMaxIterations(1000);
  solver.compute(m_LMatrix);
  if (solver.info() != Eigen::Success) {
    std::cerr << "LMatrix failed to decompose ...!" << std::endl;
    m_Solved = false;
    return;
  }
  m_WMatrix = DenseMatrixType::Zero(m_LMatrix.rows(), 1);
  m_WMatrix = solver.solve(m_YMatrix);
  std::cout << solver.error() << std::endl;
  if (solver.info() != Eigen::Success) {
    std::cerr << "solving sparse system failed ...!" << std::endl;
    m_Solved = false;
    return;
  }
  ReorganizeW();
  m_Solved = true;
  this->SolutionChanged();
}

// Splits the solution vector into kernel coefficients, affine matrix and translation. It has to
// follow a solve directly: it shrinks m_WMatrix to a single element at the end, so a second call
// would find nothing to read.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ReorganizeW() const {
  const Eigen::Index n = m_SourceLandmarks->GetNumberOfPoints();
  m_DMatrix = DenseMatrixType(D, n);
  for (Eigen::Index k = 0; k < n; k++) {
    for (unsigned int r = 0; r < D; r++) {
      m_DMatrix(r, k) = m_WMatrix(D * k + r, 0);
    }
  }
  for (unsigned int i = 0; i < D; i++) {
    for (unsigned int j = 0; j < D; j++) {
      // Row i holds the weights of input coordinate i, so the matrix is applied transposed in
      // TransformPoint.
      m_AMatrix(i, j) = m_WMatrix(D * n + D * i + j, 0);
    }
  }
  for (unsigned int j = 0; j < D; j++) {
    m_BVector[j] = m_WMatrix(D * n + D * D + j, 0);
  }
  // The split-up solution is all that is needed from here on.
  m_WMatrix.resize(1, 1);
  m_WMatrixComputed = true;
}

// Computes point + kernel part + Aᵀ·point + b. With zero coefficients and b = 0, and A zero except
// A(1, 0) = 0.1, the point (1, 2, 3) maps to (1.2, 2, 3).
template <typename T, unsigned int D>
typename SparseKernelTransform<T, D>::OutputPointType SparseKernelTransform<T, D>::TransformPoint(
    const InputPointType& point) const {
  OutputPointType result;
  result.Fill(0.0);
  this->ComputeDeformationContribution(point, result);
  for (unsigned int j = 0; j < D; j++) {
    for (unsigned int i = 0; i < D; i++) {
      result[j] += m_AMatrix(i, j) * point[i];
    }
    result[j] += m_BVector[j] + point[j];
  }
  return result;
}

namespace {
// Reads dim consecutive values per point. The division rounds down, so 7 values with dim 3 give
// two points and the seventh value is ignored. Points get the identifiers 0 to count - 1.
template <typename PointsContainerPointer, typename ArrayType>
void fillFromArray(PointsContainerPointer container, const ArrayType& values, unsigned int dim) {
  const unsigned int count = values.Size() / dim;
  container->Reserve(count);
  for (unsigned int k = 0; k < count; k++) {
    typename PointsContainerPointer::ObjectType::Element p;
    for (unsigned int r = 0; r < dim; r++) {
      p[r] = values[k * dim + r];
    }
    container->SetElement(k, p);
  }
}
}  // namespace

// Puts a new container into the held target set, so the set object stays the same. Unlike
// SetTargetLandmarks it has no shortcut for unchanged input and solves on each call.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::SetParameters(const ParametersType& parameters) {
  typename PointsContainer::Pointer targets = PointsContainer::New();
  fillFromArray(targets, parameters, D);
  m_TargetLandmarks->SetPoints(targets);
  ComputeWMatrix();
  this->Modified();
}

// Replaces the points inside the held source set, then resets the warp and rebuilds L. No solve
// follows, so SetParameters has to come afterwards.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::SetFixedParameters(const FixedParametersType& parameters) {
  typename PointsContainer::Pointer sources = PointsContainer::New();
  fillFromArray(sources, parameters, D);
  m_SourceLandmarks->SetPoints(sources);
  m_WMatrixComputed = false;
  m_LMatrixComputed = false;
  ResetSolution();
  ComputeL();
}

// Derives the parameter array from the target landmarks, which are the actual store; values
// written into the array directly are lost at the next call.
template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::UpdateParameters() const {
  const PointsContainer* targets = m_TargetLandmarks->GetPoints();
  this->m_Parameters.SetSize(D * m_TargetLandmarks->GetNumberOfPoints());
  if (!targets) {
    return;
  }
  unsigned int i = 0;
  for (auto it = targets->Begin(); it != targets->End(); ++it) {
    for (unsigned int r = 0; r < D; r++) {
      this->m_Parameters[i++] = it.Value()[r];
    }
  }
}

// Rebuilds the array on each call, so it reflects targets edited in place. The returned reference
// is to a member that the next call rewrites.
template <typename T, unsigned int D>
const typename SparseKernelTransform<T, D>::ParametersType& SparseKernelTransform<T, D>::GetParameters() const {
  this->UpdateParameters();
  return this->m_Parameters;
}

// Gathers the source coordinates afresh on each call, in the layout that SetFixedParameters reads
// and SetIdentity passes on as targets.
template <typename T, unsigned int D>
const typename SparseKernelTransform<T, D>::FixedParametersType& SparseKernelTransform<T, D>::GetFixedParameters()
    const {
  const PointsContainer* sources = m_SourceLandmarks->GetPoints();
  this->m_FixedParameters.SetSize(D * m_SourceLandmarks->GetNumberOfPoints());
  if (sources) {
    unsigned int i = 0;
    for (auto it = sources->Begin(); it != sources->End(); ++it) {
      for (unsigned int r = 0; r < D; r++) {
        this->m_FixedParameters[i++] = it.Value()[r];
      }
    }
  }
  return this->m_FixedParameters;
}

template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::ComputeJacobianWithRespectToParameters(const InputPointType&,
                                                                         JacobianType&) const {}

template <typename T, unsigned int D>
void SparseKernelTransform<T, D>::PrintSelf(std::ostream& os, Indent indent) const {
  Superclass::PrintSelf(os, indent);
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
}

// ---------------------------------------------------------------------------

namespace {
// Evaluates (1 - r)⁴·(4r + 1), with r the distance in support radii: 1 at distance 0, 0.0625 · 3 =
// 0.1875 at half the radius and 0 at its edge. The exact zero beyond that edge is what makes the
// system sparse and lets distant landmarks be skipped.
template <typename T>
T compactKernel(T distance, T sigma) {
  const T r = distance / (sigma * kSupportFactor);
  if (r <= 1.0) {
    const T a = 1.0 - r;
    return a * a * a * a * (4.0 * r + 1.0);
  }
  return 0.0;  // outside the support, or r not a number
}
}  // namespace

// The result is a multiple of the identity, so its element (0, 0) carries the whole kernel for the
// scalar system. For a zero vector it is the identity when sigma is positive.
template <typename T, unsigned int D>
const typename CompactlySupportedRBFSparseKernelTransform<T, D>::GMatrixType&
CompactlySupportedRBFSparseKernelTransform<T, D>::ComputeG(const InputVectorType& x) const {
  const T g = compactKernel<T>(x.GetNorm(), m_Sigma);
  this->m_GMatrix.set_identity();
  this->m_GMatrix *= g;
  return this->m_GMatrix;
}

// Landmarks sorted into a regular box of cells, x running fastest. The entries of cell c are
// start[c] up to but not including start[c + 1], so cells that are neighbours along x form one
// contiguous span.
template <typename T, unsigned int D>
struct CompactlySupportedRBFSparseKernelTransform<T, D>::LandmarkGrid {
  static constexpr int reach = 2;  // cells per support radius
  double cell = 0.0;
  // Lowest corner of the landmarks' bounding box; cell coordinates count from here.
  double origin[D];
  long dims[D];
  // Cells with 2, 0 and 3 landmarks give 0, 2, 2, 5.
  std::vector<unsigned> start;  // per cell: first entry in `ids` (one extra at the end)
  std::vector<unsigned> ids;    // landmark indices, by cell, ascending within a cell
  std::vector<double> xyz;      // their positions, in the same order
  double radius2 = 0.0;         // beyond this squared distance (with a margin) the kernel is 0
};

// Constructor and destructor are defined after LandmarkGrid because the pointer member that owns a
// grid needs the complete type for deletion.
template <typename T, unsigned int D>
CompactlySupportedRBFSparseKernelTransform<T, D>::CompactlySupportedRBFSparseKernelTransform() = default;

template <typename T, unsigned int D>
CompactlySupportedRBFSparseKernelTransform<T, D>::~CompactlySupportedRBFSparseKernelTransform() = default;

// The cell size and the cut-off distance of the grid derive from sigma, so the grid is rebuilt
// here; otherwise mapping would search with the old radius.
template <typename T, unsigned int D>
void CompactlySupportedRBFSparseKernelTransform<T, D>::SetSigma(T sigma) {
  m_Sigma = sigma;
  SolutionChanged();
}

template <typename T, unsigned int D>
void CompactlySupportedRBFSparseKernelTransform<T, D>::SolutionChanged() const {
  // Dropped first, so that each early return leaves no grid and mapping falls back to the full
  // scan instead of using outdated landmarks.
  m_Grid.reset();
  const auto* sources = this->m_SourceLandmarks ? this->m_SourceLandmarks->GetPoints() : nullptr;
  const Eigen::Index count = this->m_DMatrix.cols();
  // Without a solution every contribution is zero; with a coefficient or a landmark
  // that is not finite the full scan is what defines the result: no index then.
  if (!sources || !this->m_Solved || count == 0 || !this->m_DMatrix.allFinite()) {
    return;
  }
  m_Grid = MakeGrid(sources, count, static_cast<double>(m_Sigma) * kSupportFactor);
}

// Finds the bounding box, chooses a cell size and sorts the landmarks by cell with a counting
// sort. It returns null for no landmarks, for a radius that is not positive and finite, or for a
// coordinate that is not finite; callers then scan all landmarks.
template <typename T, unsigned int D>
std::unique_ptr<const typename CompactlySupportedRBFSparseKernelTransform<T, D>::LandmarkGrid>
CompactlySupportedRBFSparseKernelTransform<T, D>::MakeGrid(const typename Superclass::PointsContainer* sources,
                                                           Eigen::Index count, double radius) {
  // Written as a negated comparison so that a radius that is not a number is refused as well.
  if (!sources || count == 0 || !(radius > 0.0) || !std::isfinite(radius)) {
    return nullptr;
  }
  double lo[D], hi[D];
  for (unsigned r = 0; r < D; r++) {
    lo[r] = std::numeric_limits<double>::infinity();
    hi[r] = -lo[r];
  }
  Eigen::Index k = 0;
  for (auto it = sources->Begin(); it != sources->End() && k < count; ++it, ++k) {
    for (unsigned r = 0; r < D; r++) {
      const double v = it.Value()[r];
      if (!std::isfinite(v)) {
        return nullptr;
      }
      lo[r] = std::min(lo[r], v);
      hi[r] = std::max(hi[r], v);
    }
  }
  // Cells a little wider than a `reach`-th of the support radius, so that every landmark
  // within the radius of a point lies within `reach` cells of the point's; wider when
  // the landmarks are spread over many radii, to bound the number of cells.
  const double maxCells = 8.0 * static_cast<double>(count) + 64.0;
  // A radius of 10 gives cells of 5.000005. Landmarks 10 apart then differ by 10 / 5.000005 < 2
  // cell widths, hence by at most 2 cell indices.
  double cell = radius / LandmarkGrid::reach * (1.0 + 1e-6);
  auto cellsFor = [&](double c) {
    double total = 1.0;
    for (unsigned r = 0; r < D; r++) total *= std::floor((hi[r] - lo[r]) / c) + 1.0;
    return total;
  };
  // Doubling reduces the count on each axis towards 1, so the limit, which is at least 72, is
  // reached. Larger cells keep the search complete and merely let it visit more landmarks.
  while (cellsFor(cell) > maxCells) {
    cell *= 2.0;
  }
  auto grid = std::make_unique<LandmarkGrid>();
  grid->cell = cell;
  long total = 1;
  for (unsigned r = 0; r < D; r++) {
    grid->origin[r] = lo[r];
    grid->dims[r] = static_cast<long>(std::floor((hi[r] - lo[r]) / cell)) + 1;
    total *= grid->dims[r];
  }
  // After the first pass k is the number of landmarks visited, which sizes the per-landmark table.
  std::vector<long> cellOf(static_cast<size_t>(k));
  grid->start.assign(static_cast<size_t>(total) + 1, 0);
  k = 0;
  for (auto it = sources->Begin(); it != sources->End() && k < count; ++it, ++k) {
    long index = 0;
    for (int r = static_cast<int>(D) - 1; r >= 0; r--) {
      // The cast rounds down because no coordinate lies below lo; the minimum keeps the index
      // inside the grid at the upper edge.
      const long c = std::min(grid->dims[r] - 1, static_cast<long>((it.Value()[r] - lo[r]) / cell));
      // Going from z down to x gives (z·dims[1] + y)·dims[0] + x. With dims 4, 3, 2 the cell x =
      // 1, y = 2, z = 1 has index (3 + 2)·4 + 1 = 21.
      index = index * grid->dims[r] + c;
    }
    cellOf[static_cast<size_t>(k)] = index;
    // Counted one slot ahead, so that the running sum below turns counts into first positions: 0,
    // 2, 0, 3 becomes 0, 2, 2, 5.
    grid->start[static_cast<size_t>(index) + 1]++;
  }
  for (size_t c = 0; c < static_cast<size_t>(total); c++) grid->start[c + 1] += grid->start[c];
  grid->ids.resize(cellOf.size());
  // A separate write position per cell, so start stays intact. Visiting landmarks in ascending
  // order keeps the ids ascending within a cell.
  std::vector<unsigned> fill(grid->start.begin(), grid->start.end() - 1);
  for (size_t i = 0; i < cellOf.size(); i++) {
    grid->ids[fill[static_cast<size_t>(cellOf[i])]++] = static_cast<unsigned>(i);
  }
  grid->xyz.resize(D * grid->ids.size());
  for (size_t e = 0; e < grid->ids.size(); e++) {
    // The ids are positions in iteration order but serve as identifiers here, so landmark k must
    // have identifier k, as fillFromArray assigns them.
    const auto& p = sources->ElementAt(grid->ids[e]);
    for (unsigned r = 0; r < D; r++) grid->xyz[D * e + r] = p[r];
  }
  // The margin absorbs rounding in the squared distance. A landmark let through needlessly costs
  // one kernel evaluation that gives zero.
  grid->radius2 = radius * radius * (1.0 + 1e-9);
  return grid;
}

// Appends the same entries as the base class scan but looks for partners in nearby cells. It makes
// its own grid because L is built before a solve, while m_Grid exists just after one.
template <typename T, unsigned int D>
void CompactlySupportedRBFSparseKernelTransform<T, D>::ComputeScalarKernelEntries(
    std::vector<Eigen::Triplet<T>>& entries) const {
  const auto* sources = this->m_SourceLandmarks->GetPoints();
  const Eigen::Index count = static_cast<Eigen::Index>(this->m_SourceLandmarks->GetNumberOfPoints());
  const auto grid = MakeGrid(sources, count, static_cast<double>(m_Sigma) * kSupportFactor);
  if (!grid) {
    Superclass::ComputeScalarKernelEntries(entries);  // the scan defines what is not finite
    return;
  }
  // Every pair within the support lies within `reach` cells on each axis. The kernel is
  // computed as the scan computes it, so the matrix is the same.
  static_assert(D == 3, "the landmark grid is three-dimensional");
  const long reach = LandmarkGrid::reach;
  for (long z = 0; z < grid->dims[2]; z++) {
    for (long y = 0; y < grid->dims[1]; y++) {
      for (long x = 0; x < grid->dims[0]; x++) {
        const long cell = (z * grid->dims[1] + y) * grid->dims[0] + x;
        for (size_t e = grid->start[static_cast<size_t>(cell)]; e < grid->start[static_cast<size_t>(cell) + 1]; e++) {
          const unsigned i = grid->ids[e];
          const InputPointType& p = sources->ElementAt(i);
          for (long zz = std::max(z - reach, 0L); zz <= std::min(z + reach, grid->dims[2] - 1); zz++) {
            for (long yy = std::max(y - reach, 0L); yy <= std::min(y + reach, grid->dims[1] - 1); yy++) {
              const long row = (zz * grid->dims[1] + yy) * grid->dims[0];
              // One span covers the x range of a row. With x = 3 and dims[0] = 10 it takes cells 1
              // to 5, from start[row + 1] to start[row + 6].
              const size_t first = grid->start[static_cast<size_t>(row + std::max(x - reach, 0L))];
              const size_t last = grid->start[static_cast<size_t>(row + std::min(x + reach, grid->dims[0] - 1)) + 1];
              for (size_t f = first; f < last; f++) {
                const unsigned j = grid->ids[f];
                if (j <= i) {
                  continue;  // each pair once, from its smaller index
                }
                const double* q = &grid->xyz[D * f];
                const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
                if (dx * dx + dy * dy + dz * dz > grid->radius2) {
                  continue;
                }
                // As i < j, the difference is taken in the same direction as in the base class
                // scan, and the kernel value comes out identical.
                const T g = compactKernel<T>((p - sources->ElementAt(j)).GetNorm(), m_Sigma);
                if (g != 0.0) {
                  entries.emplace_back(i, j, g);
                  entries.emplace_back(j, i, g);
                }
              }
            }
          }
        }
      }
    }
  }
}

template <typename T, unsigned int D>
void CompactlySupportedRBFSparseKernelTransform<T, D>::ComputeDeformationContribution(
    const InputPointType& point, OutputPointType& result) const {
  // Evaluates the kernel directly (no shared G scratch), so mapping points is
  // read-only and may run from several threads at once.
  const auto* sources = this->m_SourceLandmarks->GetPoints();
  if (!sources) {
    return;
  }
  const LandmarkGrid* grid = m_Grid.get();
  bool finite = true;
  // A coordinate that is not finite has no cell, and converting it to an integer would be
  // undefined, so such points take the full scan.
  for (unsigned r = 0; r < D; r++) finite = finite && std::isfinite(point[r]);
  if (grid && finite) {
    // The landmarks of the neighbouring cells whose kernel is not zero here, summed in
    // landmark order as the scan below does: the landmarks it skips add exactly zero.
    long lo[D], hi[D];
    for (unsigned r = 0; r < D; r++) {
      // Kept in floating point until clamped to the grid, since the cell number of a very distant
      // point might not fit an integer.
      const double c = std::floor((point[r] - grid->origin[r]) / grid->cell);
      const double reach = static_cast<double>(LandmarkGrid::reach);
      const double first = std::max(c - reach, 0.0);
      const double last = std::min(c + reach, static_cast<double>(grid->dims[r] - 1));
      // With 4 cells on an axis, a point in cell 6 gives first = 4 and last = 3, one in cell -3
      // gives 0 and -1. The result is left as passed in, so TransformPoint applies just the affine
      // part there.
      if (first > last) {
        return;  // beyond the support of every landmark
      }
      lo[r] = static_cast<long>(first);
      hi[r] = static_cast<long>(last);
    }
    // One buffer per thread, whose capacity survives clear(): concurrent mapping does not share
    // it, and most points need no allocation once it has grown.
    thread_local std::vector<std::pair<unsigned, T>> near;
    near.clear();
    static_assert(D == 3, "the landmark grid is three-dimensional");
    for (long z = lo[2]; z <= hi[2]; z++) {
      for (long y = lo[1]; y <= hi[1]; y++) {
        const long row = (z * grid->dims[1] + y) * grid->dims[0];
        const size_t first = grid->start[static_cast<size_t>(row + lo[0])];
        const size_t last = grid->start[static_cast<size_t>(row + hi[0]) + 1];
        for (size_t e = first; e < last; e++) {
          const double* q = &grid->xyz[D * e];
          const double dx = point[0] - q[0], dy = point[1] - q[1], dz = point[2] - q[2];
          if (dx * dx + dy * dy + dz * dz > grid->radius2) {
            continue;  // r > 1: the kernel is zero
          }
          // The same arithmetic as the scan: the norm of the difference vector.
          const T g = compactKernel<T>((point - sources->ElementAt(grid->ids[e])).GetNorm(), m_Sigma);
          if (g != 0.0) {
            near.emplace_back(grid->ids[e], g);
          }
        }
      }
    }
    // Cells deliver landmarks in grid order, and floating-point sums depend on the order of their
    // terms. Sorting by landmark index gives the same rounding as the full scan.
    std::sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [k, g] : near) {
      for (unsigned int r = 0; r < D; r++) {
        result[r] += g * this->m_DMatrix(r, k);
      }
    }
    return;
  }
  // The full scan, used without a grid or for a point that is not finite. As in the base class,
  // the number of solved columns bounds the loop.
  const Eigen::Index count = this->m_DMatrix.cols();
  Eigen::Index k = 0;
  for (auto it = sources->Begin(); it != sources->End() && k < count; ++it, ++k) {
    const T g = compactKernel<T>((point - it.Value()).GetNorm(), m_Sigma);
    for (unsigned int r = 0; r < D; r++) {
      result[r] += g * this->m_DMatrix(r, k);
    }
  }
}

template <typename T, unsigned int D>
void CompactlySupportedRBFSparseKernelTransform<T, D>::ComputeJacobianWithRespectToParameters(
    const InputPointType&, JacobianType&) const {}

// The member definitions live in this source file, so these instantiations are what other code
// links against. Another scalar type needs its own lines here, and the grid code accepts three
// dimensions only.
template class SparseKernelTransform<double, 3>;
template class CompactlySupportedRBFSparseKernelTransform<double, 3>;

}  // namespace itk
