/*
 * Checks a sparse kernel warp between two landmark sets through its observable behaviour. Setting
 * the sources leaves the transform an identity; setting the targets, directly or through
 * SetParameters, runs the solve that TransformPoint then uses. Sigma scales the radius within
 * which a landmark acts, and beyond it just an affine part remains. Fast paths (landmark index,
 * per-coordinate solve, kernel entry grid) are compared with slower base-class or full-size
 * computations on the same data. The solver prints to stdout, so solves run inside a gtest
 * capture.
 */
#include <gtest/gtest.h>
#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "Alignment/Transforms/itkSparseKernelTransform.h"
#include "Common/ParallelFor.h"
#include "Support/LogCapture.h"
#include "Support/PointSets.h"

namespace {

using Transform = itk::CompactlySupportedRBFSparseKernelTransform<double, 3>;
using PointSet = Transform::PointSetType;
using Point = Transform::InputPointType;

// Kernel radius per unit of sigma. At sigma 2 the kernel reaches 2 * 3.759 = 7.518 and is exactly
// zero beyond it.
constexpr double kSupport = 3.7589892258425;

// Point ids follow the vector order from 0, so source k and target k of two sets built here belong
// together.
PointSet::Pointer makePointSet(const std::vector<Point>& points) {
  auto set = PointSet::New();
  auto container = PointSet::PointsContainer::New();
  for (size_t i = 0; i < points.size(); i++) container->InsertElement(i, points[i]);
  set->SetPoints(container);
  return set;
}

std::vector<Point> sourcePoints() {
  std::vector<Point> points;
  for (const auto& p : zorvane::test::fibonacciSpherePoints(80, 10.0)) {
    Point q;
    q[0] = p[0];
    q[1] = p[1];
    q[2] = p[2];
    points.push_back(q);
  }
  return points;
}

// A smooth, non-affine displacement field.
Point bend(const Point& p) {
  // The origin goes to (0, 0.8, 0): the sine and the product vanish there, and y gains 0.5 *
  // cos(0) + 0.3. The sine, cosine and product terms keep the affine part alone from fitting the
  // targets.
  Point q = p;
  q[0] += 0.8 * std::sin(0.2 * p[1]);
  q[1] += 0.5 * std::cos(0.15 * p[2]) + 0.3;
  q[2] += 0.05 * p[0] * p[1] / 10.0;
  return q;
}

// An affine map x -> M x + t.
Point affine(const Point& p) {
  // Each row reads p, not the q under construction, so the order of the rows does not matter. The
  // origin goes to (2, -1, 0.5).
  Point q;
  q[0] = 1.1 * p[0] + 0.1 * p[1] + 2.0;
  q[1] = -0.05 * p[0] + 0.9 * p[1] + 0.2 * p[2] - 1.0;
  q[2] = 0.3 * p[1] + 1.2 * p[2] + 0.5;
  return q;
}

std::vector<Point> mapped(const std::vector<Point>& points, Point (*f)(const Point&)) {
  std::vector<Point> out;
  for (const auto& p : points) out.push_back(f(p));
  return out;
}

// Sigma, stiffness and sources have to be set before the targets, because SetTargetLandmarks
// solves with whatever is set at that moment. Whether the solve succeeded is left to the caller to
// check. Do not call this while stdout is already being captured: gtest allows one stdout capture
// at a time and aborts on a second.
Transform::Pointer solved(const std::vector<Point>& sources, const std::vector<Point>& targets, double sigma) {
  auto t = Transform::New();
  t->SetSigma(sigma);
  t->SetStiffness(1e-10);
  t->SetSourceLandmarks(makePointSet(sources));
  testing::internal::CaptureStdout();  // the solver prints its estimated error
  t->SetTargetLandmarks(makePointSet(targets));
  testing::internal::GetCapturedStdout();
  return t;
}

double distance(const Point& a, const Point& b) { return a.EuclideanDistanceTo(b); }

TEST(SparseKernelTransform, MapsEverySourceOntoItsTarget) {
  const auto sources = sourcePoints();
  const auto targets = mapped(sources, bend);
  // Sigma 4 gives a support of about 15.04, less than the sphere's diameter of 20, so landmarks on
  // opposite sides do not act on each other.
  auto t = solved(sources, targets, 4.0);
  ASSERT_TRUE(t->IsSolved());
  for (size_t k = 0; k < sources.size(); k++) {
    EXPECT_LT(distance(t->TransformPoint(sources[k]), targets[k]), 1e-6) << k;
  }
  // The ITK parameter arrays are the flattened landmark sets.
  const auto& fixed = t->GetFixedParameters();
  const auto& params = t->GetParameters();
  // With 80 landmarks each array holds 240 values. Component r of landmark k sits at 3 * k + r, so
  // the y of landmark 2 is entry 7.
  ASSERT_EQ(fixed.Size(), 3 * sources.size());
  ASSERT_EQ(params.Size(), 3 * sources.size());
  EXPECT_EQ(t->GetNumberOfParameters(), 3 * sources.size());
  for (size_t k = 0; k < sources.size(); k++) {
    for (unsigned r = 0; r < 3; r++) {
      // Compared exactly, since the arrays hold the coordinates as given and not results of the
      // solve.
      EXPECT_EQ(fixed[3 * k + r], sources[k][r]);
      EXPECT_EQ(params[3 * k + r], targets[k][r]);
    }
  }
  // Setting the parameters solves again, with the same result.
  auto other = Transform::New();
  other->SetSigma(4.0);
  // The fixed parameters carry the sources and must come first, as SetParameters solves against
  // them. No stiffness is set on this transform, unlike t, so the probe below is compared within a
  // tolerance.
  other->SetFixedParameters(fixed);
  testing::internal::CaptureStdout();
  other->SetParameters(params);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(other->IsSolved());
  Point probe;
  probe.Fill(1.5);
  EXPECT_LT(distance(other->TransformPoint(probe), t->TransformPoint(probe)), 1e-6);
}

// Reconstructions make and solve one transform per shape on many threads at once: each
// transform keeps to itself (making one touches no process-wide setting) and maps as one
// solved alone.
TEST(SparseKernelTransform, TransformsOfManyThreadsMapAsOneAlone) {
  const auto sources = sourcePoints();
  const auto targets = mapped(sources, bend);
  Point probe;
  probe[0] = 1.5;
  probe[1] = -2.0;
  probe[2] = 3.0;
  const Point alone = solved(sources, targets, 4.0)->TransformPoint(probe);

  // Sized before the loop, so each iteration writes its own element and the threads need no lock.
  std::vector<Point> results(16);
  // The capture redirects stdout for the whole process, so one capture encloses the loop. For the
  // same reason the loop body repeats the steps of solved() instead of calling it, which would
  // start a capture on each thread.
  testing::internal::CaptureStdout();  // the solvers print their estimated errors
  zorvane::parallelFor(tbb::blocked_range<size_t>(0, results.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      auto t = Transform::New();
      t->SetSigma(4.0);
      t->SetStiffness(1e-10);
      t->SetSourceLandmarks(makePointSet(sources));
      t->SetTargetLandmarks(makePointSet(targets));
      results[i] = t->TransformPoint(probe);
    }
  });
  testing::internal::GetCapturedStdout();
  for (const auto& result : results) {
    EXPECT_LT(distance(result, alone), 1e-12);
  }
}

TEST(SparseKernelTransform, FarPointsMoveByTheAffinePartOnly) {
  const auto sources = sourcePoints();  // all within radius 10
  const double sigma = 2.0;
  // 10 + 7.518 + 1 = 18.518. A point with x at least this large is 8.518 or more from every
  // landmark, outside the support of 7.518.
  const double reach = 10.0 + sigma * kSupport + 1.0;

  // Pure affine targets: the solution is that affine map everywhere.
  auto t = solved(sources, mapped(sources, affine), sigma);
  ASSERT_TRUE(t->IsSolved());
  Point far;
  far[0] = reach;
  far[1] = -3.0;
  far[2] = 4.0;
  EXPECT_LT(distance(t->TransformPoint(far), affine(far)), 1e-6);

  // Bent targets: beyond the support the displacement is affine in the position.
  auto b = solved(sources, mapped(sources, bend), sigma);
  ASSERT_TRUE(b->IsSolved());
  Point p, q, mid;
  p[0] = reach; p[1] = 0.0; p[2] = 0.0;
  q[0] = reach + 6.0; q[1] = 5.0; q[2] = -7.0;
  // An affine map takes a midpoint to the midpoint of the images, so the check needs no knowledge
  // of the fitted affine part. The x of mid is reach + 3, so it lies beyond the support too.
  for (unsigned r = 0; r < 3; r++) mid[r] = 0.5 * (p[r] + q[r]);
  const auto tp = b->TransformPoint(p), tq = b->TransformPoint(q), tm = b->TransformPoint(mid);
  for (unsigned r = 0; r < 3; r++) {
    EXPECT_NEAR(tm[r], 0.5 * (tp[r] + tq[r]), 1e-9);
  }
}

TEST(SparseKernelTransform, KernelValuesAndStiffness) {
  auto t = Transform::New();
  EXPECT_EQ(t->GetSigma(), 1.0);
  t->SetSigma(2.0);
  Transform::InputVectorType x;
  x.Fill(0.0);
  const auto& g0 = t->ComputeG(x);
  for (unsigned r = 0; r < 3; r++) {
    for (unsigned c = 0; c < 3; c++) EXPECT_EQ(g0(r, c), r == c ? 1.0 : 0.0);
  }
  x[0] = 0.5 * 2.0 * kSupport;  // r = 1/2: (1/2)^4 * 3
  EXPECT_NEAR(t->ComputeG(x)(1, 1), 0.1875, 1e-12);
  // Just outside the support the value has to be exactly zero, not merely small, hence the exact
  // comparison.
  x[0] = 2.0 * kSupport * 1.0001;
  EXPECT_EQ(t->ComputeG(x)(2, 2), 0.0);

  struct Case {
    double given, stored;
  };
  // Negative and NaN stiffness are stored as 0, while a tiny positive value is kept unchanged. A
  // NaN that got through would fail the comparison, because NaN equals nothing.
  for (const Case& c : {Case{-1.0, 0.0}, Case{std::numeric_limits<double>::quiet_NaN(), 0.0}, Case{1e-10, 1e-10}}) {
    t->SetStiffness(c.given);
    EXPECT_EQ(t->GetStiffness(), c.stored) << c.given;
  }
}

TEST(SparseKernelTransform, IdentityBeforeSolvingAndAfterNewSources) {
  const auto sources = sourcePoints();
  Point probe;
  probe[0] = 1.0; probe[1] = 9.5; probe[2] = -2.0;

  auto t = Transform::New();
  t->SetSigma(4.0);
  EXPECT_FALSE(t->IsSolved());
  // Exact equality: an unsolved transform returns the point itself, not a nearly equal one.
  EXPECT_EQ(t->TransformPoint(probe), probe);
  t->SetSourceLandmarks(makePointSet(sources));
  EXPECT_FALSE(t->IsSolved());
  EXPECT_EQ(t->TransformPoint(probe), probe);

  testing::internal::CaptureStdout();
  t->SetTargetLandmarks(makePointSet(mapped(sources, bend)));
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(t->IsSolved());
  // Shows that the solved warp really moves the probe; without this the identity check after the
  // new sources would prove nothing.
  EXPECT_GT(distance(t->TransformPoint(probe), probe), 1e-3);

  // The old targets are still set, yet new sources alone do not solve again. They drop the
  // solution, and points map to themselves until targets are set once more.
  t->SetSourceLandmarks(makePointSet(mapped(sources, affine)));
  EXPECT_FALSE(t->IsSolved());
  EXPECT_EQ(t->TransformPoint(probe), probe);
}

TEST(SparseKernelTransform, SetIdentityMapsPointsToThemselves) {
  const auto sources = sourcePoints();
  auto t = solved(sources, mapped(sources, bend), 4.0);
  testing::internal::CaptureStdout();
  t->SetIdentity();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(t->IsSolved());
  // The displacements are exactly zero, whereas mapped points come out of a solve and are allowed
  // 1e-9 below, both off the landmarks and on one.
  for (const auto& d : t->GetDisplacements()->CastToSTLConstContainer()) EXPECT_EQ(d.GetNorm(), 0.0);
  Point probe;
  probe[0] = 3.0; probe[1] = -4.0; probe[2] = 8.5;
  EXPECT_LT(distance(t->TransformPoint(probe), probe), 1e-9);
  EXPECT_LT(distance(t->TransformPoint(sources[7]), sources[7]), 1e-9);
}

TEST(SparseKernelTransform, FewerTargetsThanSourcesIsASolveFailure) {
  const auto sources = sourcePoints();
  auto targets = mapped(sources, bend);
  Point probe;
  probe.Fill(2.0);

  // Unsolved transform: still the identity afterwards.
  auto t = Transform::New();
  t->SetSigma(4.0);
  t->SetSourceLandmarks(makePointSet(sources));
  // One target short: 79 targets for 80 sources.
  std::vector<Point> shorter(targets.begin(), targets.end() - 1);
  // Reported as an error through the logging, which a front end shows.
  const std::vector<std::string> refusal{"Sparse kernel transform: fewer target than source landmarks"};
  {
    zorvane::test::LogCapture log;
    testing::internal::CaptureStderr();
    t->SetTargetLandmarks(makePointSet(shorter));
    // An empty stderr shows that the refusal goes through the log alone. Reading the captured text
    // also ends the capture.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.errors(), refusal);
  }
  EXPECT_FALSE(t->IsSolved());
  EXPECT_EQ(t->TransformPoint(probe), probe);

  // Solved transform: keeps its solution.
  auto s = solved(sources, targets, 4.0);
  const auto before = s->TransformPoint(probe);
  {
    zorvane::test::LogCapture log;
    s->SetTargetLandmarks(makePointSet(shorter));
    EXPECT_EQ(log.errors(), refusal);
  }
  // IsSolved reports the failed attempt even though the earlier warp is still in use. False
  // therefore does not imply that points map to themselves.
  EXPECT_FALSE(s->IsSolved());
  EXPECT_EQ(s->TransformPoint(probe), before);
}

TEST(SparseKernelTransform, ObjectModel) {
  auto t = Transform::New();
  EXPECT_STREQ(t->GetNameOfClass(), "CompactlySupportedRBFSparseKernelTransform");
  auto another = t->CreateAnother();
  // CreateAnother returns a pointer to an ITK base type, so the cast checks that the object behind
  // it has the concrete class.
  EXPECT_NE(dynamic_cast<Transform*>(another.GetPointer()), nullptr);
  auto base = itk::SparseKernelTransform<double, 3>::New();
  EXPECT_STREQ(base->GetNameOfClass(), "SparseKernelTransform");

  t->SetStiffness(0.25);
  std::ostringstream os;
  t->Print(os);
  EXPECT_NE(os.str().find("SourceLandmarks: "), std::string::npos);
  EXPECT_NE(os.str().find("Displacements: "), std::string::npos);
  // The newline in the searched text pins the end of the number: 0.251 would not match.
  EXPECT_NE(os.str().find("Stiffness: 0.25\n"), std::string::npos);
}

// TransformPoint visits only the landmarks near a point; the base class's scan over
// every landmark (kernel through ComputeG) must give the very same sums.
TEST(SparseKernelTransform, LandmarkIndexMatchesTheFullScan) {
  std::vector<Point> sources;
  for (const auto& p : zorvane::test::separatedRandomPoints(300, 40.0, 2.0, 7)) {
    Point q;
    for (unsigned r = 0; r < 3; r++) q[r] = p[r];
    sources.push_back(q);
  }
  // The probes cover the landmarks themselves (distance zero), a second random cloud, and one
  // point far away from everything.
  std::vector<Point> probes = sources;
  for (const auto& p : zorvane::test::separatedRandomPoints(500, 60.0, 0.0, 11)) {
    Point q;
    for (unsigned r = 0; r < 3; r++) q[r] = p[r];
    probes.push_back(q);
  }
  Point far;
  far.Fill(1e6);
  probes.push_back(far);

  // Sigma 3: a support of about 11 over a cloud of 80; 0.05: so many cells that the
  // index coarsens its grid; 40: one cell holds everything.
  for (double sigma : {3.0, 0.05, 40.0}) {
    auto t = solved(sources, mapped(sources, bend), sigma);
    ASSERT_TRUE(t->IsSolved()) << sigma;
    // Pass 0 uses the sigma of the solve and pass 1 uses 1.7 times it, for example 3 and then 5.1.
    // The factor applies to the loop's sigma, so it does not build up.
    for (int pass = 0; pass < 2; pass++) {
      for (const auto& p : probes) {
        Transform::OutputPointType indexed, scanned;
        indexed.Fill(0.0);
        scanned.Fill(0.0);
        t->ComputeDeformationContribution(p, indexed);
        // The qualified name bypasses the override and runs the base version on the same object,
        // so both sums use the same landmarks and solved weights.
        t->itk::SparseKernelTransform<double, 3>::ComputeDeformationContribution(p, scanned);
        // Exact equality also fixes the order of summation: floating-point addition rounds
        // differently when the same terms are added in another order.
        for (unsigned r = 0; r < 3; r++) ASSERT_EQ(indexed[r], scanned[r]) << sigma << " " << pass;
      }
      // A new sigma after the solve: the index follows it.
      t->SetSigma(sigma * 1.7);
    }
  }
}

// The same transform solving the full-size system, and access to both ways of
// listing the kernel entries.
class FullSizeTransform : public Transform {
 public:
  using Self = FullSizeTransform;
  using Pointer = itk::SmartPointer<Self>;
  // The macro builds New() from Self and Pointer, so both are redeclared above; the inherited
  // aliases would name the parent class.
  itkNewMacro(Self);
  // Answer given by KernelIsScalar. It has to be false during the solve to get the full-size
  // system.
  bool scalar = false;

  std::vector<Eigen::Triplet<double>> gridEntries() const {
    std::vector<Eigen::Triplet<double>> entries;
    this->itk::CompactlySupportedRBFSparseKernelTransform<double, 3>::ComputeScalarKernelEntries(entries);
    return sorted(entries);
  }
  std::vector<Eigen::Triplet<double>> scannedEntries() const {
    std::vector<Eigen::Triplet<double>> entries;
    this->itk::SparseKernelTransform<double, 3>::ComputeScalarKernelEntries(entries);
    return sorted(entries);
  }

 protected:
  FullSizeTransform() = default;
  bool KernelIsScalar() const override { return scalar; }

 private:
  // The grid and the scan may list entries in different orders. Sorting by row and then column,
  // (0, 5) before (1, 2) before (1, 4), lets them be compared index by index.
  static std::vector<Eigen::Triplet<double>> sorted(std::vector<Eigen::Triplet<double>> entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.row() != b.row() ? a.row() < b.row() : a.col() < b.col();
    });
    return entries;
  }
};

// The per-coordinate solve and the full-size one are the same warp within the
// solver's tolerance, also where the per-coordinate preconditioner gives up (sigma 40:
// every landmark within the support of every other), and the landmark grid lists
// exactly the kernel entries the scan over all pairs lists.
TEST(SparseKernelTransform, PerCoordinateSolveMatchesTheFullSizeSystem) {
  std::vector<Point> sources;
  for (const auto& p : zorvane::test::separatedRandomPoints(300, 40.0, 2.0, 7)) {
    Point q;
    for (unsigned r = 0; r < 3; r++) q[r] = p[r];
    sources.push_back(q);
  }
  const auto targets = mapped(sources, bend);
  // The supports are about 11.3, 30.1 and 150.4. The last exceeds even the diagonal of a cube of
  // side 80, about 138.6.
  for (double sigma : {3.0, 8.0, 40.0}) {
    auto scalar = solved(sources, targets, sigma);
    // solved() creates a plain Transform, so its steps are repeated here for the derived class
    // with the same sigma, stiffness and landmarks.
    auto full = FullSizeTransform::New();
    full->SetSigma(sigma);
    full->SetStiffness(1e-10);
    full->SetSourceLandmarks(makePointSet(sources));
    testing::internal::CaptureStdout();
    full->SetTargetLandmarks(makePointSet(targets));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(scalar->IsSolved() && full->IsSolved()) << sigma;
    double largest = 0.0;
    for (const auto& p : zorvane::test::separatedRandomPoints(200, 45.0, 0.0, 3)) {
      Point q;
      for (unsigned r = 0; r < 3; r++) q[r] = p[r];
      largest = std::max(largest, distance(scalar->TransformPoint(q), full->TransformPoint(q)));
    }
    EXPECT_LT(largest, 1e-6) << sigma;

    // Switched after the solve and the comparison of the warps, both of which rely on the
    // full-size system.
    full->scalar = true;
    const auto grid = full->gridEntries(), scan = full->scannedEntries();
    ASSERT_EQ(grid.size(), scan.size()) << sigma;
    for (size_t e = 0; e < grid.size(); e++) {
      ASSERT_TRUE(grid[e].row() == scan[e].row() && grid[e].col() == scan[e].col() && grid[e].value() == scan[e].value())
          << sigma << " " << e;
    }
  }
}

}  // namespace
