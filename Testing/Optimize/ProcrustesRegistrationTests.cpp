#include <gtest/gtest.h>
#include <vnl/algo/vnl_determinant.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Optimize/ParticleSystem.h"
#include "Optimize/ProcrustesRegistration.h"
#include "Support/ItkPoints.h"
#include "Support/ScriptedDomain.h"

namespace zorvane {
namespace {

using Point = ParticleSystem::PointType;
using Transform = ParticleSystem::TransformType;
using test::pt;

// An irregular cloud of `count` landmarks (no symmetry for the alignment to trip on).
std::vector<Point> cloud(int count, double stretch = 1.0) {
  std::vector<Point> points;
  for (int i = 0; i < count; ++i) {
    const double t = 0.7 * i;
    points.push_back(pt(stretch * (3.0 * std::cos(t) + 0.1 * i), 2.0 * std::sin(1.3 * t), 0.5 * i - 0.02 * i * i));
  }
  return points;
}

// Rotation about an axis through the origin, then scaling and translation, as a 4x4.
Transform similarity(double angle, int axis, double scale, double tx, double ty, double tz) {
  Transform m;
  m.set_identity();
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  m(a, a) = std::cos(angle);
  m(a, b) = -std::sin(angle);
  m(b, a) = std::sin(angle);
  m(b, b) = std::cos(angle);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m(r, c) *= scale;
    }
  }
  m(0, 3) = tx;
  m(1, 3) = ty;
  m(2, 3) = tz;
  return m;
}

std::vector<Point> mapped(const std::vector<Point>& points, const Transform& m) {
  std::vector<Point> out;
  for (const Point& p : points) {
    out.push_back(ParticleSystem::TransformPoint(p, m));
  }
  return out;
}

// A system of `shapes.size() / dps` shapes, one scripted domain per entry of `shapes`
// holding those points.
ParticleSystem::Pointer systemOf(const std::vector<std::vector<Point>>& shapes, unsigned int dps = 1) {
  ParticleSystem::Pointer system = ParticleSystem::New();
  system->SetDomainsPerShape(dps);
  for (unsigned int d = 0; d < shapes.size(); ++d) {
    system->AddDomain(std::make_shared<test::ScriptedDomain>());
    system->AddPositionList(shapes[d], d);
  }
  return system;
}

ProcrustesRegistration registration(ParticleSystem* system, int dps, bool scaling, bool rotationTranslation) {
  ProcrustesRegistration r;
  r.SetParticleSystem(system);
  r.SetDomainsPerShape(dps);
  r.SetScaling(scaling);
  r.SetRotationTranslation(rotationTranslation);
  return r;
}

// Largest distance between the world positions of domain a and domain b.
double worldGap(ParticleSystem& system, unsigned int a, unsigned int b) {
  double gap = 0.0;
  for (uint64_t k = 0; k < system.GetNumberOfParticles(a); ++k) {
    gap = std::max(gap, system.GetTransformedPosition(k, a).EuclideanDistanceTo(system.GetTransformedPosition(k, b)));
  }
  return gap;
}

TEST(ProcrustesRegistration, AlignsOnlyFromTenParticles) {
  for (int count : {9, 10}) {
    const auto base = cloud(count);
    ParticleSystem::Pointer system = systemOf({base, mapped(base, similarity(0.8, 2, 1.0, 5, -2, 1))});
    const Transform before = similarity(0.1, 0, 1.0, 1, 2, 3);
    system->SetTransform(0, before);
    system->SetTransform(1, before);
    registration(system, 1, true, true).RunRegistration();
    const bool changed = system->GetTransform(0) != before || system->GetTransform(1) != before;
    EXPECT_EQ(changed, count >= 10) << count << " particles";
  }
}

TEST(ProcrustesRegistration, MapsRotatedTranslatedCopiesOntoOneShapeThroughPrefixTransforms) {
  const auto base = cloud(16);
  // Shape 2 is stored through a prefix transform: its prefix-transformed particles are
  // the copy, so the registration must look at P(2) p, and its old transform (not the
  // identity) must be replaced rather than composed.
  const Transform prefix = similarity(0.0, 0, 1.0, 10, 0, 0);
  Transform inversePrefix = prefix;
  inversePrefix(0, 3) = -10;
  const auto copy2 = mapped(base, similarity(-1.1, 1, 1.0, 0, 7, 0));
  ParticleSystem::Pointer system = systemOf({base, mapped(base, similarity(0.6, 2, 1.0, 5, -2, 1)),
                                              mapped(copy2, inversePrefix)});
  system->SetPrefixTransform(2, prefix);
  system->SetTransform(2, similarity(0.4, 0, 2.0, 3, 3, 3));

  for (bool scaling : {true, false}) {
    registration(system, 1, scaling, true).RunRegistration(0);
    EXPECT_LT(worldGap(*system, 0, 1), 1e-8) << "scaling " << scaling;
    EXPECT_LT(worldGap(*system, 0, 2), 1e-8) << "scaling " << scaling;
  }
}

TEST(ProcrustesRegistration, ScalingAndRotationSwitchesLimitTheTransforms) {
  const auto base = cloud(12);
  ParticleSystem::Pointer system =
      systemOf({base, mapped(base, similarity(0.5, 0, 1.5, 1, 2, 3)), mapped(base, similarity(-0.3, 1, 0.7, 0, 0, 4))});

  // Without scaling: rotation and translation only.
  registration(system, 1, false, true).RunRegistration();
  for (unsigned int d = 0; d < 3; ++d) {
    const vnl_matrix_fixed<double, 3, 3> r = system->GetTransform(d).extract(3, 3);
    EXPECT_LT((r.transpose() * r - vnl_matrix_fixed<double, 3, 3>().set_identity()).absolute_value_max(), 1e-9);
    EXPECT_NEAR(vnl_determinant(r), 1.0, 1e-9);
  }

  // Without rotation and translation: a pure uniform scaling diag(s, s, s, 1).
  registration(system, 1, true, false).RunRegistration();
  for (unsigned int d = 0; d < 3; ++d) {
    const Transform& m = system->GetTransform(d);
    const double s = m(0, 0);
    EXPECT_GT(s, 0.0);
    Transform expected;
    expected.set_identity();
    expected(0, 0) = expected(1, 1) = expected(2, 2) = s;
    EXPECT_EQ(m, expected) << "domain " << d;
  }
}

TEST(ProcrustesRegistration, AlignsEachDomainWithinShapeOnItsOwn) {
  // Three shapes of two domains; the first domains are rotated copies about z, the
  // second about x by other angles, so one joint alignment could not map both.
  const auto first = cloud(12), second = cloud(14, 2.0);
  std::vector<std::vector<Point>> domains;
  for (int s = 0; s < 3; ++s) {
    domains.push_back(mapped(first, similarity(0.4 * s, 2, 1.0, s, 0, 0)));
    domains.push_back(mapped(second, similarity(-0.9 * s, 0, 1.0, 0, 0, 2.0 * s)));
  }
  ParticleSystem::Pointer system = systemOf(domains, 2);
  registration(system, 2, true, true).RunRegistration();
  EXPECT_LT(worldGap(*system, 0, 2), 1e-8);
  EXPECT_LT(worldGap(*system, 0, 4), 1e-8);
  EXPECT_LT(worldGap(*system, 1, 3), 1e-8);
  EXPECT_LT(worldGap(*system, 1, 5), 1e-8);
  // The two kinds got different transforms in every shape but the reference.
  EXPECT_GT((system->GetTransform(2) - system->GetTransform(3)).absolute_value_max(), 0.1);
}

}  // namespace
}  // namespace zorvane
