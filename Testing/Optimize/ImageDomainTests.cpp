#include <gtest/gtest.h>
#include <itkZeroCrossingImageFilter.h>
#include <spdlog/spdlog.h>
#include <vnl/vnl_cross.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Image/Image.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Domain/ImplicitSurfaceDomain.h"
#include "MeshWrapper/ParticleSampleCache.h"
#include "Support/ImageMakers.h"
#include "Support/ItkPoints.h"
#include "Support/LogCapture.h"

namespace zorvane {
namespace {

using Domain = ImplicitSurfaceDomain<float>;
using PointType = Domain::PointType;
using test::pt;

constexpr double kRadius = 10.0;
const PointType kCenter = pt(23.5, 23.5, 23.5);

// The sphere of the acceptance checks: radius 10 in a 48^3 image of unit spacing,
// narrow band 4, centred between voxels.
std::shared_ptr<Domain> makeDomain(test::FloatImage* image, double narrowBand) {
  auto domain = std::make_shared<Domain>();
  domain->SetImage(image, narrowBand);
  return domain;
}

std::shared_ptr<Domain> makeSphereDomain() {
  auto image = test::makeSphereDistance({48, 48, 48}, {1.0, 1.0, 1.0}, kRadius, {23.5, 23.5, 23.5});
  return makeDomain(image.GetPointer(), 4.0);
}

// Points at a random direction from the centre, at most `offset` off the sphere. The
// voxels outside the narrow band read the background 1e8, so the gradient is sound only
// where a sample's corners (up to sqrt(3) voxels away) have their neighbours in the band:
// with band 4, up to about 1.2 voxels off the surface.
std::vector<PointType> pointsNearSphere(int count, const PointType& center, double radius, double offset,
                                        unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform(-offset, offset);
  std::vector<PointType> points;
  for (int i = 0; i < count; ++i) {
    double d[3] = {normal(random), normal(random), normal(random)};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double r = radius + uniform(random);
    points.push_back(pt(center[0] + r * d[0] / length, center[1] + r * d[1] / length, center[2] + r * d[2] / length));
  }
  return points;
}

vnl_vector_fixed<double, 3> radial(const PointType& p, const PointType& center = kCenter) {
  vnl_vector_fixed<double, 3> r(p[0] - center[0], p[1] - center[1], p[2] - center[2]);
  return r.normalize();
}

double distanceTo(const PointType& p, const PointType& center = kCenter) { return p.EuclideanDistanceTo(center); }

template <typename F>
std::string runtimeError(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

class SphereImageDomain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { domain_ = makeSphereDomain(); }
  static void TearDownTestSuite() { domain_.reset(); }
  static std::shared_ptr<Domain> domain_;
};
std::shared_ptr<Domain> SphereImageDomain::domain_;

TEST_F(SphereImageDomain, ProjectsOntoTheSphereWithRadialNormalsAndItsCurvature) {
  const Domain& domain = *domain_;
  EXPECT_FALSE(domain.IsFixed());
  EXPECT_EQ(domain.GetDomainType(), DomainType::Image);
  EXPECT_EQ(domain.GetLowerBound(), pt(0, 0, 0));
  EXPECT_EQ(domain.GetUpperBound(), pt(47, 47, 47));

  double worstAngle = 0.0;
  for (PointType p : pointsNearSphere(200, kCenter, kRadius, 1.2, 7)) {
    EXPECT_FALSE(domain.ApplyConstraints(p, -1));
    ASSERT_LE(std::abs(domain.Sample(p)), 1e-4) << p;
    EXPECT_NEAR(distanceTo(p), kRadius, 0.05) << p;

    const auto n = domain.SampleNormalAtPoint(p, -1);
    const vnl_vector_fixed<double, 3> normal(n[0], n[1], n[2]);
    EXPECT_NEAR(normal.magnitude(), 1.0, 1e-5);
    worstAngle = std::max(worstAngle, std::acos(std::min(1.0, dot_product(normal, radial(p)))));

    EXPECT_NEAR(domain.GetCurvature(p, -1), 1.0 / kRadius, 0.1 / kRadius) << p;
  }
  EXPECT_LT(worstAngle * 180.0 / M_PI, 1.0);

  EXPECT_NEAR(domain.GetSurfaceMeanCurvature(), 1.0 / kRadius, 0.1 / kRadius);
  EXPECT_GT(domain.GetSurfaceStdDevCurvature(), 0.0);
  EXPECT_LT(domain.GetSurfaceStdDevCurvature(), 0.1 / kRadius);
}

TEST_F(SphereImageDomain, TangentProjectionAndParticleUpdate) {
  const Domain& domain = *domain_;
  for (PointType p : pointsNearSphere(20, kCenter, kRadius, 0.5, 11)) {
    domain.ApplyConstraints(p, 0);
    const auto n = domain.SampleNormalAtPoint(p, 0);
    const vnl_vector_fixed<double, 3> normal(n[0], n[1], n[2]);
    // A tangent vector t: v = t + 3 n projects to t.
    vnl_vector_fixed<double, 3> t = vnl_cross_3d(normal, vnl_vector_fixed<double, 3>(0.3, -0.5, 0.8));
    t *= 0.7 / t.magnitude();
    vnl_vector_fixed<double, 3> v = t + 3.0 * normal;
    const auto projected = domain.ProjectVectorToSurfaceTangent(v, p, 0);
    EXPECT_NEAR(dot_product(projected, normal), 0.0, 1e-6);
    EXPECT_LT((projected - t).magnitude(), 1e-6);

    // The update is subtracted, then the point goes back onto the surface.
    vnl_vector_fixed<double, 3> update = -t;
    const PointType moved = domain.UpdateParticlePosition(p, 0, update);
    PointType shifted = p;
    for (unsigned k = 0; k < 3; ++k) {
      shifted[k] += t[k];
    }
    const auto r = radial(shifted);
    const PointType expected =
        pt(kCenter[0] + kRadius * r[0], kCenter[1] + kRadius * r[1], kCenter[2] + kRadius * r[2]);
    EXPECT_LE(std::abs(domain.Sample(moved)), 1e-4);
    EXPECT_LT(moved.EuclideanDistanceTo(expected), 0.03) << moved << " " << expected;
  }
}

TEST_F(SphereImageDomain, ConstSamplingFromManyThreadsMatchesOneThread) {
  const Domain& domain = *domain_;
  const auto points = pointsNearSphere(400, kCenter, kRadius, 1.2, 5);
  std::vector<double> serial;
  for (const auto& p : points) {
    serial.push_back(domain.Sample(p) + domain.SampleGradient(p, -1)[1] + domain.GetCurvature(p, -1) +
                     domain.SampleGradNAtPoint(p, -1)(2, 0));
  }
  std::vector<std::vector<double>> results(8, std::vector<double>(points.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[(i + 50 * t) % points.size()];
        results[t][(i + 50 * t) % points.size()] = domain.Sample(p) + domain.SampleGradient(p, -1)[1] +
                                                   domain.GetCurvature(p, -1) + domain.SampleGradNAtPoint(p, -1)(2, 0);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& result : results) {
    EXPECT_EQ(result, serial);
  }
}

// A particle's gradient, normal and curvature are kept with its position: whatever
// sequence of positions a particle visits, a sample for it equals a fresh one.
TEST_F(SphereImageDomain, KeptSamplesOfAParticleEqualFreshSamples) {
  const Domain& domain = *domain_;
  auto points = pointsNearSphere(6, kCenter, kRadius, 0.8, 17);
  // Back and forth between a few positions (a rejected step returns to the last one),
  // with two particles sharing positions.
  const int visits[] = {0, 1, 0, 1, 2, 0, 3, 4, 3, 5, 0, 0};
  for (int v = 0; v < 12; ++v) {
    for (int idx : {4, 9}) {
      const PointType& p = points[static_cast<size_t>(visits[(v + idx) % 12])];
      EXPECT_EQ(domain.SampleGradient(p, idx), domain.SampleGradient(p, -1)) << v;
      EXPECT_EQ(domain.SampleNormalAtPoint(p, idx), domain.SampleNormalAtPoint(p, -1)) << v;
      EXPECT_EQ(domain.GetCurvature(p, idx), domain.GetCurvature(p, -1)) << v;
    }
  }
  // The projection leaves the particle's kept samples alone and still matches.
  PointType q = points[0];
  q[0] += 0.6;
  domain.ApplyConstraints(q, 4);
  EXPECT_EQ(domain.SampleNormalAtPoint(points[0], 4), domain.SampleNormalAtPoint(points[0], -1));
  EXPECT_EQ(domain.SampleNormalAtPoint(q, 4), domain.SampleNormalAtPoint(q, -1));
}

// A particle that tries moves and has them rejected goes back to its position each time:
// found there, that position must outlive the trial positions stored after it, however
// many (the projection's distance is then sampled once, not again after every other
// rejection). A plain Find leaves the oldest slot to be replaced.
TEST(ParticleSampleCache, AFoundPositionOutlivesLaterTrialPositions) {
  ParticleSampleCache<float> cache;
  const PointType home = pt(1, 2, 3);
  cache.Store(7, home, 0.5f);
  for (int trial = 0; trial < 5; ++trial) {
    const PointType away = pt(1, 2, 3.0 + 0.1 * (trial + 1));
    ASSERT_EQ(cache.FindAndKeep(7, away), nullptr);
    cache.Store(7, away, static_cast<float>(trial));
    const float* kept = cache.FindAndKeep(7, home);
    ASSERT_NE(kept, nullptr) << "trial " << trial;
    EXPECT_EQ(*kept, 0.5f);
    EXPECT_EQ(*cache.Find(7, away), static_cast<float>(trial));
  }
  EXPECT_EQ(cache.FindAndKeep(-1, home), nullptr);
  EXPECT_EQ(cache.FindAndKeep(8, home), nullptr);

  ParticleSampleCache<float> plain;
  plain.Store(7, home, 0.5f);
  plain.Store(7, pt(0, 0, 0), 1.0f);
  ASSERT_NE(plain.Find(7, home), nullptr);
  plain.Store(7, pt(0, 0, 1), 2.0f);
  EXPECT_EQ(plain.Find(7, home), nullptr);
}

TEST_F(SphereImageDomain, NormalDerivativesOfTheSphere) {
  // On a sphere n = (p - c) / |p - c|, so d n_c / d x_k = (delta_ck - n_c n_k) / r.
  const Domain& domain = *domain_;
  for (PointType p : pointsNearSphere(20, kCenter, kRadius, 0.5, 3)) {
    domain.ApplyConstraints(p, -1);
    const auto n = radial(p);
    const auto gradN = domain.SampleGradNAtPoint(p, -1);
    for (unsigned c = 0; c < 3; ++c) {
      for (unsigned k = 0; k < 3; ++k) {
        EXPECT_NEAR(gradN(c, k), ((c == k ? 1.0 : 0.0) - n[c] * n[k]) / kRadius, 0.01) << c << k;
      }
    }
  }
}

// A sphere of radius 5 around (0, 10, 19) in a 20^3 box [0, 19]^3 of unit spacing,
// narrow band 3: its surface crosses the faces x = 0 and z = 19.
std::shared_ptr<Domain> makeBoundaryDomain() {
  auto image = test::makeSphereDistance({20, 20, 20}, {1.0, 1.0, 1.0}, 5.0, {0.0, 10.0, 19.0});
  auto domain = makeDomain(image.GetPointer(), 3.0);
  domain->SetDomainId(3);
  domain->SetDomainName("femur");
  return domain;
}

TEST(ImageDomainEdgeCases, SamplingAtTheBoxAndTheNarrowBand) {
  const auto domain = makeBoundaryDomain();
  const std::string outsideBox = "Domain 3: femur : Distance transform queried for a Point, ";
  const std::string outsideBoxEnd = ", outside the given image domain. Consider increasing the narrow band";
  struct Case {
    const char* name;
    PointType p;
    std::string sampleError;    // empty: sampled
    std::string gradientError;  // empty: sampled
    std::string stderrText;
  };
  const std::string bandError =
      "Attempt to sample at a point outside the narrow band: [19, 0, 0]. Consider increasing the narrow band";
  const std::vector<Case> cases = {
      {"on the lower x and upper z bounds", pt(0, 15, 19), "", "", ""},
      {"just below the lower x bound", pt(-1e-9, 15, 19), outsideBox + "[-1e-09, 15, 19]" + outsideBoxEnd,
       "Gradient queried for a Point, [-1e-09, 15, 19], outside the given image domain.", ""},
      {"just above the upper z bound", pt(0, 15, 19.000001), outsideBox + "[0, 15, 19]" + outsideBoxEnd,
       "Gradient queried for a Point, [0, 15, 19], outside the given image domain.", ""},
      {"not a number", pt(std::nan(""), 15, 19), outsideBox + "[nan, 15, 19]" + outsideBoxEnd,
       "Gradient queried for a Point, [nan, 15, 19], outside the given image domain.", ""},
      {"in the box beyond the narrow band", pt(19, 0, 0), bandError, bandError,
       "Sampled point outside the narrow band: [19, 0, 0]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const std::string sampleError = runtimeError([&] { domain->Sample(c.p); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
    EXPECT_EQ(sampleError, c.sampleError);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtimeError([&] { domain->SampleGradient(c.p, -1); }), c.gradientError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
    if (c.sampleError.empty()) {
      EXPECT_NEAR(domain->Sample(c.p), 0.0, 0.05);
    }
  }
  // Curvature and normal derivatives have no box test, only the band's.
  testing::internal::CaptureStderr();
  EXPECT_EQ(runtimeError([&] { domain->GetCurvature(pt(19, 0, 0), -1); }), bandError);
  EXPECT_EQ(runtimeError([&] { domain->GetCurvature(pt(std::nan(""), 0, 0), -1); }),
            "Attempt to sample at a point outside the narrow band: [nan, 0, 0]. Consider increasing the narrow band");
  testing::internal::GetCapturedStderr();
}

TEST(ImageDomainEdgeCases, ApplyConstraintsReportsOnlyTheBoxClamp) {
  const auto domain = makeBoundaryDomain();
  const PointType center = pt(0, 10, 19);
  struct Case {
    const char* name;
    PointType p;
    bool clamped;
  };
  const std::vector<Case> cases = {
      {"off the surface inside the box", pt(3, 12, 15), false},
      // Clamped onto the face x = 0 right on the surface, where no projection is needed
      // (the face voxels' gradients see the background beyond the image).
      {"outside the box", pt(-1, 15, 19), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointType p = c.p;
    EXPECT_EQ(domain->ApplyConstraints(p, -1), c.clamped);
    EXPECT_GT(p.EuclideanDistanceTo(c.p), 0.1);  // moved either way
    EXPECT_LE(std::abs(domain->Sample(p)), 1e-4);
    EXPECT_NEAR(distanceTo(p, center), 5.0, 0.05);

    // Already on the surface: nothing moves.
    const PointType onSurface = p;
    EXPECT_FALSE(domain->ApplyConstraints(p, -1));
    EXPECT_EQ(p, onSurface);
  }
}

TEST(ImageDomainEdgeCases, VoxelsUpToTheNarrowBandAreKept) {
  auto image = test::makeConstantImage({6, 6, 6}, 1.0f);
  image->SetPixel({{2, 2, 2}}, -2.0f);
  image->SetPixel({{4, 2, 2}}, std::nextafter(2.0f, 3.0f));
  const auto domain = makeDomain(image.GetPointer(), 2.0);
  EXPECT_NO_THROW(domain->ToVDBCoord(pt(2, 2, 2)));
  EXPECT_NEAR(domain->Sample(pt(2, 2, 2)), -2.0, 1e-6);
  testing::internal::CaptureStderr();
  EXPECT_NE(runtimeError([&] { domain->ToVDBCoord(pt(4, 2, 2)); }), "");
  // The nearest voxel decides: 3.4 rounds to the kept voxel 3, 3.6 to the dropped 4.
  EXPECT_EQ(runtimeError([&] { domain->Sample(pt(3.4, 2, 2)); }), "");
  EXPECT_NE(runtimeError([&] { domain->Sample(pt(3.6, 2, 2)); }), "");
  testing::internal::GetCapturedStderr();
  const auto index = domain->ToVDBCoord(pt(3.4, 2.5, 1));
  EXPECT_DOUBLE_EQ(index[0], 3.4);
  EXPECT_DOUBLE_EQ(index[1], 2.5);
  EXPECT_DOUBLE_EQ(index[2], 1.0);
}

TEST(ImageDomainEdgeCases, MaxDiameterIsTheLengthOfTheAxisWithTheMostVoxels) {
  struct Case {
    std::array<size_t, 3> dims;
    std::array<double, 3> spacing;
    double diameter;
  };
  const std::vector<Case> cases = {
      {{10, 20, 20}, {1, 1, 3}, 20.0},  // y wins the tie with z
      {{10, 20, 20}, {3, 1, 1}, 20.0},  // voxel count, not physical extent
      {{30, 20, 20}, {1, 2, 2}, 30.0},  // x kept against the shorter axes
      {{20, 20, 30}, {1, 1, 0.5}, 15.0},
  };
  EXPECT_EQ(Domain().GetMaxDiameter(), 0.0);
  for (const auto& c : cases) {
    auto image = test::makeConstantImage(c.dims, 0.0f, c.spacing);
    EXPECT_DOUBLE_EQ(makeDomain(image.GetPointer(), 1.0)->GetMaxDiameter(), c.diameter);
  }
}

// The domain marks the surface voxels itself, as ITK's zero-crossing filter marks them:
// on images of small integers (signs changing everywhere, exact zeros, ties of equal
// magnitude), the candidate the start point takes below each plane z <= k + 0.5 is the
// last voxel in storage order that the filter marks in those layers.
TEST(ImageDomainEdgeCases, SurfaceVoxelsAreThoseOfTheZeroCrossingFilter) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(-2, 2);
  for (int trial = 0; trial < 4; ++trial) {
    auto image = test::makeConstantImage({6, 7, 8}, 0.0f, {1.0, 1.0, 1.0});
    float* buffer = image->GetBufferPointer();
    for (size_t i = 0; i < 6 * 7 * 8; ++i) {
      buffer[i] = static_cast<float>(trial == 3 ? value(random) * 0.5 + 0.25 : value(random));
    }
    auto filter = itk::ZeroCrossingImageFilter<test::FloatImage, test::FloatImage>::New();
    filter->SetInput(image);
    filter->Update();
    const test::FloatImage* marks = filter->GetOutput();
    auto domain = makeDomain(image.GetPointer(), 10.0);
    for (int k = 7; k >= 0; --k) {
      // The last marked voxel in storage order among the layers z <= k.
      bool found = false;
      PointType expected;
      for (int z = 0; z <= k; ++z) {
        for (int y = 0; y < 7; ++y) {
          for (int x = 0; x < 6; ++x) {
            if (marks->GetPixel({{x, y, z}}) == 1.0f) {
              expected = pt(x, y, z);
              found = true;
            }
          }
        }
      }
      if (k < 7) {
        const double z = k + 0.5;
        const vnl_vector<double> a(std::vector<double>{0, 0, z}.data(), 3);
        const vnl_vector<double> b(std::vector<double>{0, 1, z}.data(), 3);
        const vnl_vector<double> c(std::vector<double>{1, 0, z}.data(), 3);
        domain->GetConstraints()->addPlane(a, b, c);
      }
      testing::internal::CaptureStderr();
      domain->UpdateZeroCrossingPoint();
      testing::internal::GetCapturedStderr();
      if (found) {
        EXPECT_EQ(domain->GetZeroCrossingPoint(), expected) << "trial " << trial << " layers z <= " << k;
      }
    }
  }
}

TEST(ImageDomainEdgeCases, StartPointFollowsTheCuttingPlanes) {
  // The candidates start with the last surface voxel in storage order (highest z).
  auto domain = makeSphereDomain();
  const PointType first = domain->GetZeroCrossingPoint();
  EXPECT_EQ(domain->GetValidLocationNear(pt(100, 100, 100)), first);
  EXPECT_LT(std::abs(distanceTo(first) - kRadius), 1.0);

  testing::internal::CaptureStderr();
  domain->UpdateZeroCrossingPoint();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(domain->GetZeroCrossingPoint()[2], 33.0);

  // Allowed side z <= 30.5: the first allowed candidate lies in the layer z = 30.
  const vnl_vector<double> a(std::vector<double>{0, 0, 30.5}.data(), 3);
  const vnl_vector<double> b(std::vector<double>{0, 1, 30.5}.data(), 3);
  const vnl_vector<double> c(std::vector<double>{1, 0, 30.5}.data(), 3);
  domain->GetConstraints()->addPlane(a, b, c);
  testing::internal::CaptureStderr();
  domain->UpdateZeroCrossingPoint();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const PointType allowed = domain->GetZeroCrossingPoint();
  EXPECT_EQ(allowed[2], 30.0);
  EXPECT_EQ(domain->GetValidLocationNear(pt(0, 0, 0)), allowed);
  EXPECT_LT(std::abs(distanceTo(allowed) - kRadius), 1.0);

  // A plane that excludes the whole surface (allowed: z <= 5): reported, and the point
  // stays on the last candidate, the first surface voxel in storage order.
  auto excluded = makeSphereDomain();
  const PointType before = excluded->GetZeroCrossingPoint();
  const vnl_vector<double> a5(std::vector<double>{0, 0, 5}.data(), 3);
  const vnl_vector<double> b5(std::vector<double>{0, 1, 5}.data(), 3);
  const vnl_vector<double> c5(std::vector<double>{1, 0, 5}.data(), 3);
  excluded->GetConstraints()->addPlane(a5, b5, c5);
  testing::internal::CaptureStderr();
  excluded->UpdateZeroCrossingPoint();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "A particle initialization violates at least one constraint. Make sure at least one point satisfies all "
            "constraints\n");
  EXPECT_EQ(excluded->GetZeroCrossingPoint(), before);
}

TEST(ImageDomainEdgeCases, SecondImageAppendsItsCandidates) {
  // Two spheres far apart: after the second image the first candidate still comes from
  // the first one, and a plane that excludes the first reaches the second's.
  auto domain = std::make_shared<Domain>();
  auto left = test::makeSphereDistance({48, 32, 32}, {1, 1, 1}, 6.0, {10.5, 15.5, 15.5});
  auto right = test::makeSphereDistance({48, 32, 32}, {1, 1, 1}, 6.0, {36.5, 15.5, 15.5});
  domain->SetImage(left.GetPointer(), 4.0);
  domain->SetImage(right.GetPointer(), 4.0);
  domain->UpdateZeroCrossingPoint();
  EXPECT_LT(domain->GetZeroCrossingPoint()[0], 24.0);

  // Allowed side x >= 24.
  const vnl_vector<double> a(std::vector<double>{24, 0, 0}.data(), 3);
  const vnl_vector<double> b(std::vector<double>{24, 1, 0}.data(), 3);
  const vnl_vector<double> c(std::vector<double>{24, 0, 1}.data(), 3);
  domain->GetConstraints()->addPlane(a, b, c);
  domain->UpdateZeroCrossingPoint();
  EXPECT_GT(domain->GetZeroCrossingPoint()[0], 24.0);
  EXPECT_LT(std::abs(distanceTo(domain->GetZeroCrossingPoint(), pt(36.5, 15.5, 15.5)) - 6.0), 1.0);
}

TEST(ImageDomainEdgeCases, ToleranceAndSurfaceArea) {
  Domain domain;
  EXPECT_TRUE(domain.IsFixed());
  EXPECT_EQ(domain.GetCurvature(pt(0, 0, 0), -1), 0.0);
  EXPECT_EQ(domain.GetTolerance(), 1e-4f);
  domain.SetTolerance(1e-4f);
  EXPECT_EQ(domain.GetTolerance(), 1e-4f);
  domain.SetTolerance(0.5f);
  EXPECT_EQ(domain.GetTolerance(), 0.5f);
  EXPECT_EQ(runtimeError([&] { domain.GetSurfaceArea(); }), "Surface area is not computed currently.");
}

TEST(ImageDomainEdgeCases, NormalDerivativesDeclinedAtSetUpAreMadeLaterTheSame) {
  auto image = test::makeSphereDistance({48, 48, 48}, {1.0, 1.0, 1.0}, kRadius, {23.5, 23.5, 23.5});
  const auto reference = makeSphereDomain();
  auto domain = std::make_shared<Domain>();
  domain->SetBuildsPartialDerivativeImages(false);
  domain->SetImage(image.GetPointer(), 4.0);
  const PointType p = pt(23.5, 23.5, 33.6);
  EXPECT_EQ(runtimeError([&] { domain->SampleGradNAtPoint(p, -1); }),
            "Domain -1:  : No image to sample: the domain has no image or its images were released");
  // Everything else is set up as usual.
  EXPECT_EQ(domain->Sample(p), reference->Sample(p));
  EXPECT_EQ(domain->GetCurvature(p, -1), reference->GetCurvature(p, -1));

  domain->BuildPartialDerivativeImages();
  for (PointType q : pointsNearSphere(20, kCenter, kRadius, 0.8, 5)) {
    EXPECT_EQ(domain->SampleGradNAtPoint(q, -1), reference->SampleGradNAtPoint(q, -1)) << q;
  }
  // A second image replaces the first one's grids, also when it declines them.
  domain->SetImage(image.GetPointer(), 4.0);
  EXPECT_NE(runtimeError([&] { domain->SampleGradNAtPoint(p, -1); }), "");
  // Without an image there is nothing to make them from, and nothing fails.
  domain->DeleteImages();
  EXPECT_NO_THROW(domain->BuildPartialDerivativeImages());
  EXPECT_NO_THROW(Domain().BuildPartialDerivativeImages());
}

TEST(ImageDomainEdgeCases, ReleasedImagesRefuseSamplingButKeepTheCurvature) {
  auto domain = makeSphereDomain();
  const PointType p = pt(23.5, 23.5, 33.6);
  const double curvature = domain->GetCurvature(p, -1);
  // Samples kept for a particle are released with the images.
  domain->SampleNormalAtPoint(p, 0);

  domain->DeletePartialDerivativeImages();
  EXPECT_NO_THROW(domain->Sample(p));
  EXPECT_NO_THROW(domain->SampleGradient(p, -1));
  const std::string released = runtimeError([&] { domain->SampleGradNAtPoint(p, -1); });
  EXPECT_EQ(released, "Domain -1:  : No image to sample: the domain has no image or its images were released");

  domain->DeleteImages();
  EXPECT_EQ(runtimeError([&] { domain->Sample(p); }), released);
  EXPECT_EQ(runtimeError([&] { domain->SampleNormalAtPoint(p, -1); }), released);
  EXPECT_EQ(runtimeError([&] { domain->SampleNormalAtPoint(p, 0); }), released);
  EXPECT_EQ(domain->GetCurvature(p, -1), curvature);
  // A domain that never had an image refuses as well, instead of crashing.
  EXPECT_NE(runtimeError([&] { Domain().Sample(pt(0, 0, 0)); }), "");
}

TEST(ImageDomainStatistics, WithoutOrWithOneSurfaceVoxelTheStatisticsAreNumbers) {
  auto constant = test::makeConstantImage({8, 8, 8}, 1.0f);
  const auto flat = makeDomain(constant.GetPointer(), 4.0);
  EXPECT_EQ(flat->GetSurfaceMeanCurvature(), 0.0);
  EXPECT_EQ(flat->GetSurfaceStdDevCurvature(), 0.0);

  // One negative voxel in a positive image: only it is a zero crossing.
  auto single = test::makeConstantImage({8, 8, 8}, 1.0f);
  single->SetPixel({{3, 4, 5}}, -0.5f);
  const auto domain = makeDomain(single.GetPointer(), 4.0);
  EXPECT_EQ(domain->GetSurfaceMeanCurvature(), domain->GetCurvature(pt(3, 4, 5), -1));
  EXPECT_EQ(domain->GetSurfaceStdDevCurvature(), 0.0);
}

// SetImage takes the statistics over the surface voxels the domain marked for its start
// points; the zero-crossing filter's voxels give the same sums, to the bit. A second
// SetImage (the candidates are appended) takes them over its own image alone.
TEST(ImageDomainStatistics, SetImageGivesTheFilterVoxelsStatistics) {
  auto sphere = test::makeSphereDistance({48, 48, 48}, {1.0, 1.0, 1.0}, kRadius, {23.5, 23.5, 23.5});
  Image ellipsoid(test::makeEllipsoidSegmentation({40, 32, 28}, {1, 1, 1}, {12, 8, 6}));
  ellipsoid.computeDT(0.5);
  auto domain = std::make_shared<Domain>();
  for (test::FloatImage* image : {sphere.GetPointer(), ellipsoid.getITKImage().GetPointer()}) {
    domain->SetImage(image, 4.0);
    const double mean = domain->GetSurfaceMeanCurvature();
    const double deviation = domain->GetSurfaceStdDevCurvature();
    domain->ComputeSurfaceStatistics(image);
    EXPECT_EQ(mean, domain->GetSurfaceMeanCurvature());
    EXPECT_EQ(deviation, domain->GetSurfaceStdDevCurvature());
    EXPECT_GT(deviation, 0.0);
  }
}

TEST(ImageDomainProjection, FlatImageGivesUpInsteadOfHanging) {
  auto constant = test::makeConstantImage({8, 8, 8}, 1.0f);
  const auto domain = makeDomain(constant.GetPointer(), 4.0);
  // The level decides only whether the later points reach the debug callback.
  struct DebugLevel {
    spdlog::level::level_enum before = spdlog::get_level();
    DebugLevel() { spdlog::set_level(spdlog::level::debug); }
    ~DebugLevel() { spdlog::set_level(before); }
  } debugLevel;
  test::LogCapture log;
  testing::internal::CaptureStderr();
  for (PointType p : {pt(3.2, 4.1, 2.7), pt(5.5, 1.25, 6)}) {
    const PointType start = p;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(domain->ApplyConstraints(p, -1));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    EXPECT_EQ(p, start);
  }
  // Through the logging, and a warning only for the domain's first such point: a run
  // would otherwise print a line per particle and iteration on standard error.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(log.warnings(), (std::vector<std::string>{"Projection onto the surface did not converge at [3.2, 4.1, 2.7] "
                                                      "(later points of this domain are logged at debug level)"}));
  ASSERT_EQ(log.debugs().size(), 1u);
  EXPECT_NE(log.debugs()[0].find("] Projection onto the surface did not converge at [5.5, 1.25, 6]"), std::string::npos)
      << log.debugs()[0];
}

TEST(ImageDomainProjection, EllipsoidFromASegmentation) {
  // Semi-axes 12, 8 and 6 voxels, centred on (19.5, 15.5, 13.5); the distance comes
  // from the binary segmentation through the image library's distance transform.
  Image distance(test::makeEllipsoidSegmentation({40, 32, 28}, {1, 1, 1}, {12, 8, 6}));
  distance.computeDT(0.5);
  const auto domain = makeDomain(distance.getITKImage().GetPointer(), 4.0);
  const double axes[3] = {12, 8, 6};
  const PointType center = pt(19.5, 15.5, 13.5);
  for (PointType p : pointsNearSphere(100, pt(0, 0, 0), 1.0, 0.08, 13)) {
    for (unsigned k = 0; k < 3; ++k) {
      p[k] = center[k] + axes[k] * p[k];
    }
    domain->ApplyConstraints(p, -1);
    ASSERT_LE(std::abs(domain->Sample(p)), 1e-4) << p;
    double rho = 0.0;
    for (unsigned k = 0; k < 3; ++k) {
      rho += std::pow((p[k] - center[k]) / axes[k], 2);
    }
    EXPECT_NEAR(std::sqrt(rho), 1.0, 0.12) << p;
  }
  // Mean curvature of this ellipsoid lies between about 0.07 and 0.26 in magnitude.
  EXPECT_GT(std::abs(domain->GetSurfaceMeanCurvature()), 0.05);
  EXPECT_LT(std::abs(domain->GetSurfaceMeanCurvature()), 0.3);
  EXPECT_TRUE(std::isfinite(domain->GetSurfaceStdDevCurvature()));
}

TEST(ImageDomainOrientation, PermutedAndFlippedAxesSampleTheSameSurface) {
  // An anisotropic image and two copies with the same voxel centres under another
  // direction matrix: a permutation of the axes, and two flipped axes.
  const PointType center = pt(19.3, 28.9, 17.1);
  auto image = test::makeSphereDistance({40, 48, 44}, {1.0, 1.25, 0.8}, 10.0, {19.3, 28.9, 17.1}, {-0.5, 0.25, 0.0});
  // A band of 6 keeps every voxel the curvature's second differences reach around the
  // sampled points stored, at spacings up to 1.25.
  const auto reference = makeDomain(image.GetPointer(), 6.0);
  struct Case {
    const char* name;
    std::array<unsigned, 3> axes;
    std::array<bool, 3> flip;
  };
  const std::vector<Case> cases = {
      {"permuted", {1, 2, 0}, {false, false, false}},
      {"flipped", {0, 1, 2}, {true, false, true}},
      {"permuted and flipped", {2, 0, 1}, {false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto copy = test::makeReorientedCopy(image, c.axes, c.flip);
    const auto domain = makeDomain(copy.GetPointer(), 6.0);
    for (unsigned k = 0; k < 3; ++k) {
      EXPECT_NEAR(domain->GetLowerBound()[k], reference->GetLowerBound()[k], 1e-9);
      EXPECT_NEAR(domain->GetUpperBound()[k], reference->GetUpperBound()[k], 1e-9);
    }
    for (PointType p : pointsNearSphere(50, center, 10.0, 0.8, 17)) {
      EXPECT_NEAR(domain->Sample(p), reference->Sample(p), 1e-4) << p;
      const auto g = domain->SampleGradient(p, -1);
      const auto gRef = reference->SampleGradient(p, -1);
      EXPECT_LT((g - gRef).magnitude(), 1e-4) << p;
      EXPECT_NEAR(domain->GetCurvature(p, -1), reference->GetCurvature(p, -1), 1e-4) << p;
      EXPECT_LT((domain->SampleGradNAtPoint(p, -1) - reference->SampleGradNAtPoint(p, -1)).absolute_value_max(), 1e-4);
      PointType q = p;
      PointType qRef = p;
      domain->ApplyConstraints(q, -1);
      reference->ApplyConstraints(qRef, -1);
      EXPECT_LT(q.EuclideanDistanceTo(qRef), 1e-4) << p;
      EXPECT_NEAR(distanceTo(q, center), 10.0, 0.05);
    }
  }
}

}  // namespace
}  // namespace zorvane
