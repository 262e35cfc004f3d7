/*
 * Checks a landmark-driven kernel warp from outside: landmark sets are drawn with fixed seeds,
 * moved by a known map to get targets, passed through solved(), and the resulting transform is
 * compared with that map at the landmarks and at probe points between and around them. Two
 * independent routes serve as each other's reference where no closed form exists: SVD against QR,
 * and the scalar solve path against the full-size one. Sources and targets pair up by position, so
 * each helper keeps the order of its points. Some comparisons are exact on purpose, to show that a
 * call did not re-solve or left no trace of an earlier state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Alignment/Transforms/itkKernelTransform2.h"
#include "Support/PointSets.h"

namespace {

using TPS = itk::ThinPlateSplineKernelTransform2<double, 3>;
using KT2 = itk::KernelTransform2<double, 3>;
using PointSet = TPS::PointSetType;
using Point = TPS::InputPointType;
using Points = std::vector<Point>;

// Thin-plate spline whose solve and Jacobian path is chosen by the test (the
// scalar (N+4)-square path or the full-size one), with read access to the solution.
template <bool Fast>
class TPSProbe : public TPS {
 public:
  using Self = TPSProbe;
  using Pointer = itk::SmartPointer<Self>;
  // Supplies New() from the Self and Pointer aliases above. The constructor is protected, so
  // solved() and the tests create probes through New(), which returns a reference-counted pointer.
  itkNewMacro(Self);
  // GetNameOfClass() gives "TPSProbe" for both template arguments, because the macro turns its
  // first argument into the text.
  itkTypeMacro(TPSProbe, ThinPlateSplineKernelTransform2);

  // These accessors return references into the transform, so the transform must outlive them and a
  // later solve changes what they show. For N landmarks D() is 3 x N, one column of kernel weights
  // per landmark, while A() and B() hold the affine part.
  const MatrixType& D() const { return this->m_DMatrix; }
  const AMatrixType& A() const { return this->m_AMatrix; }
  const BMatrixType& B() const { return this->m_BVector; }

 protected:
  // Set in the constructor so that the path is fixed before a landmark setter can start a solve. A
  // plain thin-plate spline already starts with the flag at 1, so FullPath is the instantiation
  // that departs from the default.
  TPSProbe() { this->m_FastComputationPossible = Fast; }
};
using ScalarPath = TPSProbe<true>;
using FullPath = TPSProbe<false>;

// Point i gets identifier i, which is how source i and target i are matched. Each call makes a new
// set, and that matters to the setters: handing them a pointer they already hold does nothing. An
// empty list gives a set with an empty container, not one without a container.
PointSet::Pointer makePointSet(const Points& points) {
  auto set = PointSet::New();
  auto container = PointSet::PointsContainer::New();
  for (size_t i = 0; i < points.size(); i++) container->InsertElement(i, points[i]);
  set->SetPoints(container);
  return set;
}

Point pt(double x, double y, double z) {
  Point p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

Points toPoints(const zorvane::test::PointList& list) {
  Points points;
  for (const auto& p : list) points.push_back(pt(p[0], p[1], p[2]));
  return points;
}

// Well-separated landmarks in [-10, 10]^3, fixed seed.
Points landmarks(int count = 30, unsigned seed = 7) {
  return toPoints(zorvane::test::separatedRandomPoints(count, 10.0, 3.0, seed));
}

// A smooth non-affine displacement.
Point bend(const Point& p) {
  // Gives the displaced point, not the displacement: the origin goes to (0, 0.8, 0), since cos(0)
  // adds 0.5 to the fixed 0.3. The sine, cosine and product terms cannot be matched by an affine
  // map, so a solve on these targets needs kernel weights.
  return pt(p[0] + 0.8 * std::sin(0.2 * p[1]), p[1] + 0.5 * std::cos(0.15 * p[2]) + 0.3,
            p[2] + 0.02 * p[0] * p[1]);
}

// Keeps the order, so out[i] is the target that belongs to points[i].
Points mapped(const Points& points, const std::function<Point(const Point&)>& f) {
  Points out;
  for (const auto& p : points) out.push_back(f(p));
  return out;
}

// Points between and around the landmarks, none of them a landmark.
Points probes(unsigned seed = 99) {
  // The generator is seeded anew on each call, so two calls with one seed give the same list.
  // Tests rely on this when they record results for probes() and later compare against a second
  // call. The range of 12 reaches past the landmark cube of 10, so extrapolation is covered too.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> coordinate(-12.0, 12.0);
  Points out;
  for (int i = 0; i < 25; i++) out.push_back(pt(coordinate(generator), coordinate(generator), coordinate(generator)));
  return out;
}

// The method is set before the point sets so that a solve started by either setter already uses
// it. The result keeps the type T, which lets callers of the probe classes read the solution
// matrices.
template <typename T = TPS>
typename T::Pointer solved(const Points& sources, const Points& targets, const std::string& method = "SVD") {
  auto t = T::New();
  t->SetMatrixInversionMethod(method);
  t->SetSourceLandmarks(makePointSet(sources));
  t->SetTargetLandmarks(makePointSet(targets));
  return t;
}

// Distance divided by the size of the expected point, but by no less than 1. An error of 2e-8 at
// distance 20 from the origin counts as 1e-9, while near the origin the plain distance is used and
// the division cannot blow up.
double relativeError(const Point& got, const Point& expected) {
  return got.EuclideanDistanceTo(expected) / std::max(1.0, expected.GetVectorFromOrigin().GetNorm());
}

// Returns an empty text when f throws nothing, so a caller's search for an expected message then
// fails. Exceptions of other types pass through and fail the test. Callers search for a part of
// the text, because what() holds more than the message itself.
template <typename F>
std::string itkErrorText(F&& f) {
  try {
    f();
  } catch (const itk::ExceptionObject& e) {
    return e.what();
  }
  return "";
}

// The raw pointer parameter also accepts smart pointers, temporaries included: a temporary from
// New() lives until the end of the full expression, which is after the text has been built.
std::string printed(const itk::Object* object) {
  std::ostringstream os;
  object->Print(os);
  return os.str();
}

double frobenius(const vnl_matrix<double>& m) { return m.frobenius_norm(); }

// Stiffness is left at its default of zero, so the spline has to pass through each target. That
// makes the targets themselves the reference at the landmarks, while between them the two methods
// can be checked just against each other.
TEST(KernelTransform2, InterpolatesTheLandmarksWithEitherMethod) {
  const auto sources = landmarks();
  const auto targets = mapped(sources, bend);
  auto svd = solved(sources, targets, "SVD");
  auto qr = solved(sources, targets, "QR");
  for (size_t i = 0; i < sources.size(); i++) {
    EXPECT_LT(relativeError(svd->TransformPoint(sources[i]), targets[i]), 1e-8) << i;
    EXPECT_LT(relativeError(qr->TransformPoint(sources[i]), targets[i]), 1e-8) << i;
  }
  // On a well-conditioned L both methods give the same warp everywhere.
  for (const auto& p : probes()) {
    EXPECT_LT(relativeError(qr->TransformPoint(p), svd->TransformPoint(p)), 1e-9);
  }
}

TEST(KernelTransform2, MapsEveryPointToItselfWithoutAWarp) {
  const auto sources = landmarks();
  struct Case {
    const char* name;
    std::function<TPS::Pointer()> make;
  };
  // Each entry is a factory, run when its turn comes in the loop below, and each must end in a
  // transform that leaves points where they are. Results are compared by plain distance at the
  // probes, with the case name in the failure text.
  const std::vector<Case> cases = {
      {"fresh object", [] { return TPS::New(); }},
      // No landmarks: L is all zeros, on which QR alone would divide by zero.
      {"no landmarks, SVD", [] { return solved({}, {}, "SVD"); }},
      {"no landmarks, QR, scalar path", [] { return TPS::Pointer(solved<ScalarPath>({}, {}, "QR").GetPointer()); }},
      {"no landmarks, QR, full-size path", [] { return TPS::Pointer(solved<FullPath>({}, {}, "QR").GetPointer()); }},
      {"targets equal sources", [&] { return solved(sources, sources); }},
      {"SetIdentity after a bending solve",
       [&] {
         // A warp with real weights is built first, so the identity has to come from SetIdentity()
         // removing them and not from a fresh object's state.
         auto t = solved(sources, mapped(sources, bend));
         t->SetIdentity();
         return t;
       }},
      {"new sources after a solve",
       [&] {
         // More sources than the old weights cover: no stale weight may be read.
         auto t = solved(landmarks(10, 3), mapped(landmarks(10, 3), bend));
         // Ten targets remain for 30 new sources at this point. Replacing the sources is still
         // accepted, and the map has to fall back to the identity until targets are given for a
         // new solve.
         t->SetSourceLandmarks(makePointSet(sources));
         return t;
       }},
      {"new fixed parameters after a solve",
       [&] {
         auto t = solved(landmarks(10, 3), mapped(landmarks(10, 3), bend));
         auto other = solved(sources, sources);
         // The donor's fixed parameters carry its 30 source landmarks, so this is the same change
         // as the case above made through the parameter interface.
         t->SetFixedParameters(other->GetFixedParameters());
         return t;
       }},
  };
  for (const auto& c : cases) {
    auto t = c.make();
    for (const auto& p : probes()) {
      EXPECT_LT(t->TransformPoint(p).EuclideanDistanceTo(p), 1e-9) << c.name;
    }
  }
}

TEST(KernelTransform2, ReproducesAffineChangesOfTheLandmarks) {
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> small(-0.3, 0.3);
  double M[3][3];
  for (auto& row : M)
    for (auto& v : row) v = small(generator);
  const double shift[3] = {2.5, -1.0, 4.0};
  // The identity is added to M. With entries inside 0.3 each diagonal is at least 0.7 and the
  // other two entries of a row sum to at most 0.6, so the map is invertible and cannot flatten the
  // landmarks. The origin goes to shift, (2.5, -1, 4).
  const auto affine = [&](const Point& p) {
    Point q;
    for (int r = 0; r < 3; r++) q[r] = p[r] + M[r][0] * p[0] + M[r][1] * p[1] + M[r][2] * p[2] + shift[r];
    return q;
  };
  const auto translation = [](const Point& p) { return pt(p[0] + 1.5, p[1] - 2.0, p[2] + 0.25); };

  const auto sources = landmarks();
  for (const auto& [name, f] : std::vector<std::pair<const char*, std::function<Point(const Point&)>>>{
           {"translation", translation}, {"affine", affine}}) {
    // The scalar path probe is used because the check below needs read access to the weights.
    auto t = solved<ScalarPath>(sources, mapped(sources, f));
    // The kernel weights vanish: the warp is exactly the affine part.
    EXPECT_LT(t->D().absolute_value_max(), 1e-9) << name;
    for (const auto& p : probes()) {
      EXPECT_LT(relativeError(t->TransformPoint(p), f(p)), 1e-9) << name;
    }
  }
}

TEST(KernelTransform2, ScalarPathEqualsTheFullSizeSolve) {
  // With each z at 2 the constant column and the z column of the affine part are proportional, so
  // L loses rank although the points are distinct.
  Points coplanar;
  for (const auto& p : landmarks(30, 11)) coplanar.push_back(pt(p[0], p[1], 2.0));
  struct Case {
    const char* name;
    Points sources;
  };
  const std::vector<Case> cases = {
      {"random set", landmarks(30, 1)}, {"another random set", landmarks(40, 2)}, {"coplanar (singular L)", coplanar}};
  for (const auto& c : cases) {
    const auto targets = mapped(c.sources, bend);
    // Both paths use the default SVD. For the coplanar set the solution is not unique, so the
    // matrices below can agree only if both paths settle on the same one.
    auto fast = solved<ScalarPath>(c.sources, targets);
    auto full = solved<FullPath>(c.sources, targets);
    // This bound has no floor of 1, unlike the two below: even small weights must agree relative
    // to their own size. That works because bend() keeps the weights from vanishing.
    EXPECT_LE(frobenius(fast->D() - full->D()), 1e-9 * frobenius(full->D())) << c.name;
    EXPECT_LE((fast->A() - full->A()).frobenius_norm(), 1e-9 * std::max(1.0, full->A().frobenius_norm())) << c.name;
    EXPECT_LE((fast->B() - full->B()).magnitude(), 1e-9 * std::max(1.0, full->B().magnitude())) << c.name;
    for (const auto& p : probes()) {
      const Point q = fast->TransformPoint(p);
      // ASSERT ends the test at the first non-finite result, so a broken solve is reported once
      // and not again for each probe.
      ASSERT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2])) << c.name;
      EXPECT_LT(relativeError(q, full->TransformPoint(p)), 1e-9) << c.name;
    }
  }
  // The coplanar system is singular but consistent: the least-squares warp still
  // interpolates the landmarks.
  auto fast = solved<ScalarPath>(coplanar, mapped(coplanar, bend));
  for (const auto& s : coplanar) EXPECT_LT(relativeError(fast->TransformPoint(s), bend(s)), 1e-8);
}

TEST(KernelTransform2, SettersFollowTheSolveRules) {
  const auto sources = landmarks();
  const auto targets = mapped(sources, bend);
  const Point probe = pt(1.0, -2.0, 3.0);

  // The same point-set pointer again does nothing, even after its points were edited.
  auto t = TPS::New();
  t->SetSourceLandmarks(makePointSet(sources));
  auto targetSet = makePointSet(targets);
  t->SetTargetLandmarks(targetSet);
  const Point before = t->TransformPoint(probe);
  // Edits the container that the transform's target set shares, so the data changes while the
  // pointer stays the same. The value in before was copied earlier and is compared exactly, which
  // would show even a small effect of a re-solve.
  targetSet->GetPoints()->ElementAt(0) = pt(50.0, 50.0, 50.0);
  t->SetTargetLandmarks(targetSet);
  EXPECT_EQ(t->TransformPoint(probe), before);

  // SetParameters re-solves (here onto the edited set).
  TPS::ParametersType parameters(3 * targets.size());
  // Parameters run landmark by landmark: coordinate r of target i sits at 3 * i + r, so the y of
  // target 2 is parameters[7]. Target 0 is moved by 1 along each axis, which sets it apart from
  // both its first value and the edited (50, 50, 50).
  for (size_t i = 0; i < targets.size(); i++)
    for (unsigned r = 0; r < 3; r++) parameters[3 * i + r] = targets[i][r] + (i == 0 ? 1.0 : 0.0);
  t->SetParameters(parameters);
  EXPECT_LT(t->TransformPoint(sources[0]).EuclideanDistanceTo(pt(targets[0][0] + 1, targets[0][1] + 1, targets[0][2] + 1)),
            1e-8);
  EXPECT_EQ(t->GetParameters(), parameters);

  // A stiffness change keeps the warp until the next solve; then it approximates.
  const Point atLandmark = t->TransformPoint(sources[3]);
  t->SetStiffness(5.0);
  EXPECT_EQ(t->TransformPoint(sources[3]), atLandmark);
  // The values are the ones set before, yet SetParameters solves again, unlike a landmark setter
  // given the pointer it holds. This is what brings the new stiffness into the warp.
  t->SetParameters(parameters);
  // Landmark 3 is a fair witness because only target 0 was moved, so targets[3] is still the goal
  // that an interpolating warp would hit.
  EXPECT_GT(t->TransformPoint(sources[3]).EuclideanDistanceTo(targets[3]), 1e-3);

  // Negative and not-a-number stiffness mean none.
  for (double s : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
    // A not-a-number value compares false with everything, so a check for "less than zero" would
    // let it through; the setter has to turn it into zero as well.
    t->SetStiffness(s);
    EXPECT_EQ(t->GetStiffness(), 0.0) << s;
  }
}

TEST(KernelTransform2, JacobianIsTheDerivativeWithRespectToTheTargets) {
  EXPECT_EQ(TPS::New()->GetNumberOfParameters(), 0u);

  const auto sources = landmarks(12, 4);
  const auto targets = mapped(sources, bend);
  auto fast = solved<ScalarPath>(sources, targets);
  auto full = solved<FullPath>(sources, targets);
  // Three parameters per landmark, here 3 * 12 = 36.
  const unsigned n = 3 * sources.size();
  ASSERT_EQ(fast->GetNumberOfParameters(), n);
  ASSERT_EQ(fast->GetNonZeroJacobianIndexCount(), n);

  // One point lies among the landmarks, one outside their cube, and one is a landmark, where the
  // distance to a source is zero. At sources[2] the warp equals target 2, so columns 6 to 8 of J
  // form the identity and the others vanish.
  for (const Point& p : {pt(0.5, 1.0, -2.0), pt(15.0, -3.0, 8.0), sources[2]}) {
    TPS::JacobianType J, Jfull;
    TPS::NonZeroJacobianIndicesType indices, indicesFull;
    fast->GetSparseJacobian(p, J, indices);
    full->GetSparseJacobian(p, Jfull, indicesFull);
    ASSERT_EQ(J.rows(), 3u);
    ASSERT_EQ(J.cols(), n);
    ASSERT_EQ(indices.size(), n);
    // The indices simply count up, as the kernel reaches everywhere and no parameter can be left
    // out for a given point.
    for (unsigned k = 0; k < n; k++) EXPECT_EQ(indices[k], k);
    EXPECT_EQ(indicesFull, indices);

    // The map is linear in the targets: a unit step in parameter k moves T(p) by column k.
    auto moved = ScalarPath::New();
    // No target set is given here: SetParameters below supplies the targets, three values for each
    // source.
    moved->SetSourceLandmarks(makePointSet(sources));
    const Point base = fast->TransformPoint(p);
    for (unsigned k = 0; k < n; k++) {
      // A fresh copy in each round, so that a single parameter differs from the solved state.
      // Steps do not pile up from one column to the next.
      auto parameters = fast->GetParameters();
      parameters[k] += 1.0;
      moved->SetParameters(parameters);
      const Point q = moved->TransformPoint(p);
      for (unsigned r = 0; r < 3; r++) {
        EXPECT_NEAR(J(r, k), q[r] - base[r], 1e-9) << "column " << k;
        EXPECT_NEAR(Jfull(r, k), J(r, k), 1e-9) << "column " << k;
      }
    }

    TPS::MovingImageGradientType g;
    g[0] = 0.3;
    g[1] = -1.2;
    g[2] = 2.0;
    TPS::DerivativeType product(n);
    TPS::NonZeroJacobianIndicesType productIndices;
    // The product is the gradient times J, one value per parameter. At sources[2], where columns 6
    // to 8 are the identity, entries 6 to 8 are simply 0.3, -1.2 and 2.0.
    fast->GetImageGradientJacobianProduct(p, g, product, productIndices);
    ASSERT_EQ(product.Size(), n);
    EXPECT_EQ(productIndices, indices);
    for (unsigned k = 0; k < n; k++) {
      EXPECT_NEAR(product[k], g[0] * J(0, k) + g[1] * J(1, k) + g[2] * J(2, k), 1e-12);
    }
  }

  // New fixed parameters renumber the Jacobian columns.
  auto t = solved(sources, targets);
  // Goes from 12 sources to 5, so the column count must drop from 36 to 3 * 5 = 15 although no new
  // targets were set.
  t->SetFixedParameters(solved(landmarks(5, 8), landmarks(5, 8))->GetFixedParameters());
  TPS::JacobianType J;
  TPS::NonZeroJacobianIndicesType indices;
  t->GetSparseJacobian(pt(0, 0, 0), J, indices);
  EXPECT_EQ(J.cols(), 15u);
  EXPECT_EQ(indices.size(), 15u);
}

TEST(KernelTransform2, PrintsTheSolveState) {
  const auto sources = landmarks();
  // The smart pointer from solved() dies with this statement; the Object::Pointer in the list has
  // taken its own reference by then and keeps the transform alive.
  const std::vector<std::pair<const char*, itk::Object::Pointer>> cases = {
      {"thin-plate spline", solved(sources, mapped(sources, bend)).GetPointer()},
      {"full-size path", solved<FullPath>(sources, mapped(sources, bend)).GetPointer()},
  };
  for (const auto& [name, object] : cases) {
    const std::string text = printed(object);
    // The sizes follow from 30 landmarks in 3D: K is 3 * 30 = 90 square, P adds 12 columns for the
    // affine part (9 + 3), and L is 90 + 12 = 102 square. The scalar path, which solves a system
    // of 34, must print the same full sizes.
    for (const char* line : {"LMatrix: 102 x 102", "LMatrixInverse: 102 x 102", "KMatrix: 90 x 90",
                             "PMatrix: 90 x 12", "YMatrix: 102 x 1", "WMatrix: 1 x 1", "DMatrix: 3 x 30",
                             "AMatrix: 3 x 3", "BVector: 3", "WMatrixComputed: 1", "LMatrixComputed: 1",
                             "LMatrixDecompositionComputed: 1", "MatrixInversionMethod: SVD", "Stiffness: 0",
                             "PoissonRatio: 0.3", "SourceLandmarks: ", "TargetLandmarks: ", "Displacements: "}) {
      EXPECT_NE(text.find(line), std::string::npos) << name << ": " << line;
    }
  }
  // The thin-plate spline starts on the scalar path, the base class on the full-size one.
  EXPECT_NE(printed(TPS::New()).find("FastComputationPossible: 1"), std::string::npos);
  EXPECT_NE(printed(KT2::New()).find("FastComputationPossible: 0"), std::string::npos);
  EXPECT_STREQ(TPS::New()->GetNameOfClass(), "ThinPlateSplineKernelTransform2");
  EXPECT_STREQ(KT2::New()->GetNameOfClass(), "KernelTransform2");
}

TEST(KernelTransform2, FailuresCarryTheirTexts) {
  const auto sources = landmarks(6, 2);
  const Point p = pt(1, 2, 3);
  auto solvedTps = solved(sources, mapped(sources, bend));
  TPS::JacobianType J;
  TPS::NonZeroJacobianIndicesType indices;
  TPS::SpatialJacobianType sj;
  TPS::SpatialHessianType sh;
  TPS::JacobianOfSpatialJacobianType jsj;
  TPS::JacobianOfSpatialHessianType jsh;
  // Method names are case-sensitive: "SVD" is accepted, "svd" is not. The first three cases try
  // the bad name between the sources and the targets, after a finished solve, and before any
  // landmarks; the third shows that it is refused without targets.
  const std::string invalid = "ERROR: invalid matrix inversion method (svd)";
  const std::string computeG = "ComputeG() should be reimplemented in the subclass !!";
  const std::string notUsed = "This ITK4 function is currently not used in elastix.";
  const std::string unsupported = "Not implemented for KernelTransform2";

  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {invalid,
       [&] {
         auto t = TPS::New();
         t->SetSourceLandmarks(makePointSet(sources));
         t->SetMatrixInversionMethod("svd");
         t->SetTargetLandmarks(makePointSet(sources));
       }},
      {invalid,
       [&] {
         auto t = solved<FullPath>(sources, sources);
         t->SetMatrixInversionMethod("svd");
         t->SetTargetLandmarks(makePointSet(mapped(sources, bend)));
       }},
      {invalid,
       [&] {
         auto t = TPS::New();
         t->SetMatrixInversionMethod("svd");
         t->SetSourceLandmarks(makePointSet(sources));
       }},
      {computeG, [&] { KT2::New()->SetSourceLandmarks(makePointSet({pt(0, 0, 0), pt(1, 0, 0)})); }},
      {computeG,
       [&] {
         // A single landmark forms no pair, unlike the two in the case above, so this one goes on
         // to set a target and transform a point. The text must turn up by the last of these
         // calls.
         auto t = KT2::New();
         t->SetSourceLandmarks(makePointSet({pt(0, 0, 0)}));
         t->SetTargetLandmarks(makePointSet({pt(1, 0, 0)}));
         t->TransformPoint(p);
       }},
      {"TransformVector(const InputVectorType &) is not implemented for KernelTransform",
       [&] { solvedTps->TransformVector(TPS::InputVectorType(1.0)); }},
      {"TransformVector(const InputVnlVectorType &) is not implemented for KernelTransform",
       [&] { solvedTps->TransformVector(TPS::InputVnlVectorType(1.0)); }},
      {"TransformCovariantVector(const InputCovariantVectorType &) is not implemented for KernelTransform",
       [&] { solvedTps->TransformCovariantVector(TPS::InputCovariantVectorType(1.0)); }},
      {notUsed, [&] { solvedTps->ComputeJacobianWithRespectToParameters(p, J); }},
      {notUsed,
       [&] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
         solvedTps->ComputeJacobianWithRespectToPosition(p, J);
#pragma GCC diagnostic pop
       }},
      {unsupported, [&] { solvedTps->GetSpatialJacobian(p, sj); }},
      {unsupported, [&] { solvedTps->GetSpatialHessian(p, sh); }},
      {unsupported, [&] { solvedTps->GetJacobianOfSpatialJacobian(p, jsj, indices); }},
      {unsupported, [&] { solvedTps->GetJacobianOfSpatialJacobian(p, sj, jsj, indices); }},
      {unsupported, [&] { solvedTps->GetJacobianOfSpatialHessian(p, jsh, indices); }},
      {unsupported, [&] { solvedTps->GetJacobianOfSpatialHessian(p, sh, jsh, indices); }},
  };
  // Several entries share one expected text, so failures name the position in the list, counted
  // from 0.
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string text = itkErrorText(cases[i].second);
    EXPECT_NE(text.find(cases[i].first), std::string::npos) << "case " << i << ": " << text;
    EXPECT_NE(text.find("ITK ERROR: "), std::string::npos) << "case " << i;
  }
}

TEST(KernelTransform2, ShortTargetSetsAreRefusedAndKeepTheWarp) {
  const auto sources = landmarks();
  const auto targets = mapped(sources, bend);
  const Points shortTargets(targets.begin(), targets.begin() + 20);
  const std::string expected = "number of target landmarks (20) is smaller than number of source landmarks (30)";
  auto t = solved(sources, targets);
  // Records the warp, runs f, then asks for exactly the same results. A refusal must therefore
  // come before any part of the solution is touched, not after a partial update.
  const auto check = [&](const char* how, const std::function<void()>& f) {
    std::vector<Point> before;
    for (const auto& p : probes()) before.push_back(t->TransformPoint(p));
    const std::string text = itkErrorText(f);
    EXPECT_NE(text.find(expected), std::string::npos) << how << ": " << text;
    const auto ps = probes();
    for (size_t i = 0; i < ps.size(); i++) EXPECT_EQ(t->TransformPoint(ps[i]), before[i]) << how;
  };
  check("SetTargetLandmarks", [&] { t->SetTargetLandmarks(makePointSet(shortTargets)); });
  TPS::ParametersType parameters(60);
  // Unpacks the flat index: k = 7 is target 7 / 3 = 2, coordinate 7 % 3 = 1. The 60 values are the
  // first 20 of the 30 targets.
  for (unsigned k = 0; k < 60; k++) parameters[k] = shortTargets[k / 3][k % 3];
  check("SetParameters", [&] { t->SetParameters(parameters); });

  // More targets than sources: the first N are used.
  Points longTargets = targets;
  // The extra target lies far outside the others, so the warp would visibly miss the real targets
  // if it were used.
  longTargets.push_back(pt(100, 100, 100));
  auto longer = solved(sources, longTargets);
  for (size_t i = 0; i < sources.size(); i++) EXPECT_LT(relativeError(longer->TransformPoint(sources[i]), targets[i]), 1e-8);
}

TEST(KernelTransform2, ChangingTheMethodDecomposesAgain) {
  const auto sources = landmarks();
  const auto first = mapped(sources, bend);
  const auto second = mapped(sources, [](const Point& p) { return pt(p[0] * 1.1, p[1] - 0.2 * p[2], p[2] + 1.0); });
  for (const bool fast : {true, false}) {
    // Solved by SVD, switched to QR, then given new targets: the result is exactly
    // that of a transform that used QR from the start.
    itk::SmartPointer<TPS> switched = fast ? static_cast<TPS*>(solved<ScalarPath>(sources, first).GetPointer())
                                           : static_cast<TPS*>(solved<FullPath>(sources, first).GetPointer());
    switched->SetMatrixInversionMethod("QR");
    // Changing the method only marks the decomposition as out of date; the target setter below
    // does the new one.
    EXPECT_NE(printed(switched).find("LMatrixDecompositionComputed: 0"), std::string::npos);
    switched->SetTargetLandmarks(makePointSet(second));
    EXPECT_NE(printed(switched).find("LMatrixDecompositionComputed: 1"), std::string::npos);

    // Both branches are cast to TPS* so that the conditional has one type. The smart pointer takes
    // its own reference before the temporary from solved() is released.
    itk::SmartPointer<TPS> reference = fast ? static_cast<TPS*>(solved<ScalarPath>(sources, second, "QR").GetPointer())
                                            : static_cast<TPS*>(solved<FullPath>(sources, second, "QR").GetPointer());
    auto svd = solved(sources, second, "SVD");
    for (const auto& p : probes()) {
      // Exact equality is the point here: leftover SVD factors would give values that agree to
      // about 1e-9, which the looser check below would accept.
      EXPECT_EQ(switched->TransformPoint(p), reference->TransformPoint(p)) << (fast ? "scalar" : "full");
      EXPECT_LT(relativeError(switched->TransformPoint(p), svd->TransformPoint(p)), 1e-9);
    }
  }
}

}  // namespace
