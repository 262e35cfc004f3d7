/*
 * Drives ParticleSystem through its public calls and checks what it stores, which events it sends,
 * and how splitting, transforms and fixed flags change the result. Sphere domains of radius 10 are
 * used because a projected point can be written down by hand: (0, 0, 20) has to come back as (0,
 * 0, 10). Two observers serve as probes: RecordingObserver appends to a log owned by the test, and
 * ColumnObserver copies moved particles into a matrix-like buffer. Tests about events register
 * their observers before adding domains, since the expected logs begin with the first add. Exact
 * comparisons are used where the arithmetic is exact, and a 1e-12 tolerance where sines, square
 * roots or divisions come in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Optimize/Constraints/Constraints.h"
#include "Optimize/GenericContainerArray.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace {

using test::AnalyticSphereDomain;
using test::pt;
using Point = ParticleSystem::PointType;
using Transform = ParticleSystem::TransformType;

// One received event: observer tag, event name, position index (-1 where the event
// does not set it), domain index, and the stored position of that particle at
// delivery time (for position events).
using Received = std::tuple<std::string, std::string, int, int>;

// Records every event kind it is given flags for, into a log shared by observers.
class RecordingObserver : public Observer {
 public:
  using Self = RecordingObserver;
  using Pointer = itk::SmartPointer<Self>;
  // Supplies New(), which hands back a reference-counted observer, so the tests hold it in a
  // SmartPointer and never delete it.
  itkNewMacro(Self);

  std::string tag;
  // Not owned. It must point to a live vector before the first enabled event arrives, because
  // record() writes through it without a null check.
  std::vector<Received>* log = nullptr;
  // Kept per observer, unlike the log, and filled by reading the system back during delivery. That
  // is how a test can tell an event sent after the store from one sent before it.
  std::vector<Point> positionsSeen;

  // Callback flags start out false, so an observer that skips this call, or sets single flags
  // instead, receives only what it asked for.
  void EnableAll() {
    m_DefinedCallbacks.DomainAddEvent = m_DefinedCallbacks.TransformSetEvent =
        m_DefinedCallbacks.PrefixTransformSetEvent = m_DefinedCallbacks.NeighborhoodSetEvent =
            m_DefinedCallbacks.PositionSetEvent = m_DefinedCallbacks.PositionAddEvent =
                m_DefinedCallbacks.PositionRemoveEvent = true;
  }
  void DomainAddEventCallback(itk::Object*, const itk::EventObject& e) override { record(e, false); }
  void TransformSetEventCallback(itk::Object*, const itk::EventObject& e) override { record(e, false); }
  void PrefixTransformSetEventCallback(itk::Object*, const itk::EventObject& e) override { record(e, false); }
  void NeighborhoodSetEventCallback(itk::Object*, const itk::EventObject& e) override { record(e, false); }
  // The index in a position event is meaningful, so it is logged, and the particle can be looked
  // up while the event is still being delivered.
  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override {
    record(e, true);
    seen(caller, e);
  }
  void PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) override {
    record(e, true);
    seen(caller, e);
  }

 private:
  // The cast to a reference throws std::bad_cast for an event that is not a ParticleEvent, so a
  // wrong type fails the test instead of logging a made-up index.
  void record(const itk::EventObject& e, bool hasPosition) {
    const auto& pe = dynamic_cast<const ParticleEvent&>(e);
    log->emplace_back(tag, e.GetEventName(), hasPosition ? pe.GetPositionIndex() : -1, pe.GetDomainIndex());
  }
  // Asks the caller for the position rather than taking it from the event. For an added (0, 0, 20)
  // it must read (0, 0, 10); a system that notified before projecting would yield the raw point.
  void seen(itk::Object* caller, const itk::EventObject& e) {
    const auto& pe = dynamic_cast<const ParticleEvent&>(e);
    auto* system = dynamic_cast<ParticleSystem*>(caller);
    positionsSeen.push_back(system->GetPosition(pe.GetPositionIndex(), pe.GetDomainIndex()));
  }
};

// The offset sits in the last column because matrices act on column vectors (x, y, z, 1):
// translation(1, 2, 3) takes (0, 0, 20) to (1, 2, 23).
Transform translation(double x, double y, double z) {
  Transform m;
  m.set_identity();
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

// The corner entry (3, 3) stays 1, so only the spatial part is scaled. Powers of two keep the
// inverse exact, as in scaling(4) and scaling(0.25), which lets the tests compare with EXPECT_EQ.
Transform scaling(double s) {
  Transform m;
  m.set_identity();
  m(0, 0) = m(1, 1) = m(2, 2) = s;
  return m;
}

// The largest absolute entry is 0 only when every entry is 0, which tells an unset or
// non-invertible slot from an identity matrix.
bool allZero(const Transform& m) { return m.absolute_value_max() == 0.0; }

// A system of `shapes` shapes with `dps` sphere domains each (radius 10, surface
// neighbourhoods), and the given particles added to every domain.
ParticleSystem::Pointer makeSystem(unsigned int shapes, unsigned int dps, const std::vector<Point>& particles) {
  // Domains are numbered shape by shape, so domain d belongs to shape d / dps and is number d %
  // dps within it. With two shapes of two domains, domains 1 and 3 are the same part of different
  // shapes, which the fixed-particle and splitting tests rely on.
  ParticleSystem::Pointer ps = ParticleSystem::New();
  ps->SetDomainsPerShape(dps);
  for (unsigned int d = 0; d < shapes * dps; ++d) {
    ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
    ps->SetNeighborhood(d, ParticleSurfaceNeighborhood::New());
  }
  for (unsigned int d = 0; d < shapes * dps; ++d) {
    ps->AddPositionList(particles, d);
  }
  return ps;
}

// Compares the whole log at once, so an extra, missing or reordered event fails as well. The
// second observer enabled one flag and therefore adds one entry, right after the first observer's
// entry for the same move, which shows delivery in registration order.
TEST(ParticleSystem, ObserversSeeEveryEventInOrderAfterTheChange) {
  std::vector<Received> log;
  RecordingObserver::Pointer first = RecordingObserver::New();
  first->tag = "first";
  first->log = &log;
  first->EnableAll();
  RecordingObserver::Pointer second = RecordingObserver::New();
  second->tag = "second";
  second->log = &log;
  second->m_DefinedCallbacks.PositionSetEvent = true;
  RecordingObserver::Pointer silent = RecordingObserver::New();  // every flag false
  silent->tag = "silent";
  silent->log = &log;

  ParticleSystem::Pointer ps = ParticleSystem::New();
  ps->RegisterObserver(first);
  ps->RegisterObserver(second);
  ps->RegisterObserver(silent);
  ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
  ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
  ps->SetNeighborhood(1, ParticleSurfaceNeighborhood::New());
  ps->SetTransform(1, translation(1, 2, 3));
  ps->SetPrefixTransform(0, scaling(2));
  ps->AddPosition(pt(0, 0, 20), 1);
  ps->AddPosition(pt(0, 30, 0), 1);
  ps->SetPosition(pt(40, 0, 0), 1, 1);

  // Adding a domain logs a single event even though the new domain already has an identity
  // transform; setting up those defaults must not send transform events.
  const std::vector<Received> expected = {
      {"first", "ParticleDomainAddEvent", -1, 0},
      {"first", "ParticleDomainAddEvent", -1, 1},
      {"first", "ParticleNeighborhoodSetEvent", -1, 1},
      {"first", "ParticleTransformSetEvent", -1, 1},
      {"first", "ParticlePrefixTransformSetEvent", -1, 0},
      {"first", "ParticlePositionAddEvent", 0, 1},
      {"first", "ParticlePositionAddEvent", 1, 1},
      {"first", "ParticlePositionSetEvent", 1, 1},
      {"second", "ParticlePositionSetEvent", 1, 1},
  };
  EXPECT_EQ(log, expected);
  // Delivered after the point was stored and projected onto the sphere.
  ASSERT_EQ(first->positionsSeen.size(), 3u);
  // Positions are stored in the local frame. Domain 1 carries translation(1, 2, 3) by now, yet the
  // point reads back as (0, 0, 10), not (1, 2, 13).
  EXPECT_EQ(first->positionsSeen[0], pt(0, 0, 10));
  EXPECT_EQ(first->positionsSeen[1], pt(0, 10, 0));
  EXPECT_EQ(first->positionsSeen[2], pt(10, 0, 0));
  EXPECT_EQ(ps->GetNumberOfParticles(1), 2u);
}

TEST(ParticleSystem, EdgeCases) {
  // Each entry builds its own system, so cases share no state and can be reordered or removed
  // freely.
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"a fixed domain stores particles unprojected and still fires both position events",
       [] {
         std::vector<Received> log;
         RecordingObserver::Pointer o = RecordingObserver::New();
         o->log = &log;
         o->EnableAll();
         ParticleSystem::Pointer ps = ParticleSystem::New();
         ps->RegisterObserver(o);
         // The flag is set before the domain exists and must still apply once it is added;
         // otherwise (0, 0, 3) would be pushed out to radius 10.
         ps->SetDomainFlag(0);
         ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
         ParticleSurfaceNeighborhood::Pointer n = ParticleSurfaceNeighborhood::New();
         ps->SetNeighborhood(0, n);  // ignored for a fixed domain, without event
         EXPECT_NE(ps->GetNeighborhood(0), n.GetPointer());
         EXPECT_EQ(ps->AddPosition(pt(0, 0, 3), 0), pt(0, 0, 3));
         // The return value is the position actually stored, not the one asked for. The move is
         // dropped, but its event still goes out, so observers must not take a set event as proof
         // of a change.
         EXPECT_EQ(ps->SetPosition(pt(0, 0, 5), 0, 0), pt(0, 0, 3));
         EXPECT_EQ(ps->GetNumberOfParticles(0), 1u);
         const std::vector<Received> expected = {{"", "ParticleDomainAddEvent", -1, 0},
                                                 {"", "ParticlePositionAddEvent", 0, 0},
                                                 {"", "ParticlePositionSetEvent", 0, 0}};
         EXPECT_EQ(log, expected);
       }},
      {"a fixed particle index is frozen in every shape",
       [] {
         ParticleSystem::Pointer ps = makeSystem(2, 2, {pt(10, 0, 0), pt(0, 10, 0)});
         // The arguments are the domain within the shape, then the particle index. With two
         // domains per shape, (1, 0) freezes particle 0 in domains 1 and 3 and leaves it movable
         // in 0 and 2.
         ps->SetFixedParticleFlag(1, 0);
         EXPECT_EQ(ps->SetPosition(pt(0, 0, 4), 0, 1), pt(10, 0, 0));
         EXPECT_EQ(ps->SetPosition(pt(0, 0, 4), 0, 3), pt(10, 0, 0));
         EXPECT_EQ(ps->SetPosition(pt(0, 0, 4), 1, 3), pt(0, 0, 10));  // another index moves
         EXPECT_EQ(ps->SetPosition(pt(0, 0, 4), 0, 2), pt(0, 0, 10));  // another domain-within-shape moves
       }},
      {"fixed-particle flags out of range change nothing",
       [] {
         ParticleSystem::Pointer ps = makeSystem(1, 2, {pt(10, 0, 0)});
         ps->SetFixedParticleFlag(2, 0);  // d not below dps
         ps->SetFixedParticleFlag(0, 5);  // k past the particles
         EXPECT_FALSE(ps->GetFixedParticleFlag(0, 0));
         // Only d = 0 or 1 and k = 0 exist here, so both calls above must be ignored. The move
         // going through to (0, 10, 0) shows that neither ended up freezing particle 0.
         EXPECT_EQ(ps->SetPosition(pt(0, 4, 0), 0, 0), pt(0, 10, 0));
       }},
      {"SetDomainFlag(5) on two domains grows the flags",
       [] {
         ParticleSystem::Pointer ps = makeSystem(2, 1, {});
         // Reading a flag past the end of the list answers false and does not fail.
         EXPECT_FALSE(ps->GetDomainFlag(5));
         ps->SetDomainFlag(5);
         EXPECT_TRUE(ps->GetDomainFlag(5));
         // The slots skipped while growing must read as not fixed, and growing the flags must not
         // create domains.
         EXPECT_FALSE(ps->GetDomainFlag(4));
         EXPECT_FALSE(ps->GetDomainFlag(1));
         EXPECT_FALSE(ps->GetDomainFlag(6));
         EXPECT_EQ(ps->GetNumberOfDomains(), 2u);
       }},
      {"SetTransform(7) on two domains grows both lists with zero matrices",
       [] {
         ParticleSystem::Pointer ps = makeSystem(2, 1, {});
         ps->SetTransform(7, translation(1, 2, 3));
         EXPECT_EQ(ps->GetTransform(7), translation(1, 2, 3));
         EXPECT_EQ(ps->GetInverseTransform(7), translation(-1, -2, -3));
         // Slots 0 and 1 got identity matrices from AddDomain, while the gap 2 to 6 is filled with
         // zeros. A caller therefore cannot treat a slot that was never set as an identity
         // transform.
         for (unsigned int d = 2; d < 7; ++d) {
           EXPECT_TRUE(allZero(ps->GetTransform(d))) << d;
           EXPECT_TRUE(allZero(ps->GetInverseTransform(d))) << d;
         }
         EXPECT_TRUE(ps->GetTransform(1).is_identity());
         EXPECT_EQ(ps->GetNumberOfDomains(), 2u);
       }},
      {"a singular transform gets an all-zero inverse",
       [] {
         ParticleSystem::Pointer ps = makeSystem(1, 1, {});
         Transform singular = scaling(2);
         // Leaves the diagonal 2, 2, 0, 1, whose determinant is 0, so no inverse exists.
         singular(2, 2) = 0.0;
         ps->SetPrefixTransform(0, singular);
         EXPECT_TRUE(allZero(ps->GetInversePrefixTransform(0)));
         // A later invertible matrix must replace the zero inverse, so the failed case leaves
         // nothing behind.
         ps->SetPrefixTransform(0, scaling(4));
         EXPECT_EQ(ps->GetInversePrefixTransform(0), scaling(0.25));
       }},
      {"an empty domain slot is refilled by the next AddDomain without an event",
       [] {
         std::vector<Received> log;
         RecordingObserver::Pointer o = RecordingObserver::New();
         o->log = &log;
         o->m_DefinedCallbacks.DomainAddEvent = true;
         ParticleSystem::Pointer ps = ParticleSystem::New();
         ps->RegisterObserver(o);
         // The null domain still takes slot 0 and sends the one event that is logged. The real
         // domain then fills that same slot, so the count stays at 1 and observers hear nothing of
         // the replacement.
         ps->AddDomain(nullptr);
         auto domain = std::make_shared<AnalyticSphereDomain>(10.0);
         ps->AddDomain(domain);
         EXPECT_EQ(ps->GetNumberOfDomains(), 1u);
         EXPECT_EQ(ps->GetDomain(0), domain);
         EXPECT_EQ(log.size(), 1u);
       }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    run();
  }
}

// The values are chosen so that a wrong order shows: (0, 0, 10) doubled and then shifted gives (1,
// 2, 23), whereas shifting first would give (2, 4, 26).
TEST(ParticleSystem, TransformsCarryLocalPositionsIntoTheCommonFrame) {
  ParticleSystem::Pointer ps = makeSystem(1, 1, {pt(0, 0, 10)});
  ps->SetPrefixTransform(0, scaling(2));
  ps->SetTransform(0, translation(1, 2, 3));
  // The prefix transform first, then the transform.
  EXPECT_EQ(ps->GetTransformedPosition(0, 0), pt(1, 2, 23));
  Transform m = translation(5, 5, 5);
  m(0, 1) = 1.0;
  // Vectors ignore the translation column. Here x becomes 1 + 1 * 2 = 3 and the rest stays; with
  // the shift of 5 applied the result would be (8, 7, 8).
  EXPECT_EQ(ParticleSystem::TransformVector(ParticleSystem::VectorType(1, 2, 3), m),
            ParticleSystem::VectorType(3, 2, 3));
  // The 3x3 linear part multiplies the 3x2 matrix of ones, so each entry is a row sum of that
  // part: row 0 gives 1 + 1 = 2 and row 2 gives 1.
  vnl_matrix<double> g(3, 2, 1.0);
  const vnl_matrix<double> r = ParticleSystem::TransformNormalDerivative(g, m);
  ASSERT_EQ(r.rows(), 3u);
  ASSERT_EQ(r.cols(), 2u);
  EXPECT_EQ(r(0, 0), 2.0);
  EXPECT_EQ(r(2, 1), 1.0);
}

// The split components expected from a fresh generator seeded with 42.
std::vector<ParticleSystem::VectorType> expectedDirections(size_t count) {
  // Rebuilds the random stream independently of the system. Each component takes two 32-bit draws,
  // joined to a 64-bit integer and divided by 2^64 to give a fraction, which is then mapped to the
  // range -1000 to 1000; a fraction of 0.5 gives 0. Every particle thus uses six draws, and the
  // vector is scaled to unit length at the end.
  std::mt19937 gen(42);
  std::vector<ParticleSystem::VectorType> out;
  for (size_t i = 0; i < count; ++i) {
    ParticleSystem::VectorType v;
    for (unsigned int k = 0; k < 3; ++k) {
      // The low word is drawn first. Separate statements fix that order, which C++ would leave
      // open if both calls stood in one expression.
      const uint64_t low = gen();
      const uint64_t high = gen();
      const double fraction = static_cast<double>(low + (high << 32)) / 18446744073709551616.0;
      v[k] = -1000.0 + 2000.0 * fraction;
    }
    out.push_back(v / v.magnitude());
  }
  return out;
}

// Splitting domain-within-shape 1 of two must double domains 1 and 3 from 3 to 6 particles and
// leave 0 and 2 alone. Two identical systems run side by side to show that the directions are
// reproducible.
TEST(ParticleSystem, SplittingDoublesParticlesAlongSharedDrawnDirections) {
  const std::vector<Point> start = {pt(10, 0, 0), pt(0, 10, 0), pt(0, 0, -10)};
  ParticleSystem::Pointer a = makeSystem(2, 2, start);
  ParticleSystem::Pointer b = makeSystem(2, 2, start);
  a->AdvancedAllParticleSplitting(0.5, 2, 1);
  b->AdvancedAllParticleSplitting(0.5, 2, 1);
  for (unsigned int d = 0; d < 4; ++d) {
    EXPECT_EQ(a->GetNumberOfParticles(d), d % 2 == 1 ? 6u : 3u) << d;
  }
  for (unsigned int i = 0; i < 3; ++i) {
    // Halves at i and N + i, on the sphere, near each other; corresponding domains
    // (1 and 3) split alike; a second identical system splits identically.
    EXPECT_EQ(a->GetPosition(i, 1), start[i]);
    // The original keeps its index and the new half is appended at N + i, so particle 0 of three
    // pairs with particle 3. Data indexed by particle therefore stays valid for the old ones.
    const Point half = a->GetPosition(3 + i, 1);
    EXPECT_NEAR(half.EuclideanDistanceTo(pt(0, 0, 0)), 10.0, 1e-12);
    EXPECT_GT(half.EuclideanDistanceTo(start[i]), 0.0);
    // The step is epsilon / 5 = 0.1 long before the new half is projected back onto the sphere.
    EXPECT_LT(half.EuclideanDistanceTo(start[i]), 0.1 + 1e-12);
    EXPECT_EQ(a->GetPosition(3 + i, 3), half);
    EXPECT_EQ(b->GetPosition(3 + i, 1), half);
  }
  // The generator is not reseeded: a second split draws new directions.
  a->AdvancedAllParticleSplitting(0.5, 2, 1);
  // The second system must be split too, or its generator would fall behind and the comparison of
  // particle 11 would fail.
  b->AdvancedAllParticleSplitting(0.5, 2, 1);
  EXPECT_EQ(a->GetNumberOfParticles(1), 12u);
  EXPECT_EQ(a->GetPosition(11, 1), b->GetPosition(11, 1));
  // Particle 6 is the half of particle 0 from the second split and particle 3 the one from the
  // first. Equal offsets would mean that the same direction had been drawn again.
  EXPECT_NE(a->GetPosition(6, 1) - a->GetPosition(0, 1), a->GetPosition(3, 1) - a->GetPosition(0, 1));

  // Splitting a domain-within-shape past the domains does nothing.
  a->AdvancedAllParticleSplitting(0.5, 2, 4);
  EXPECT_EQ(a->GetNumberOfParticles(1), 12u);
  // Zero domains per shape splits domain s alone instead of looping forever.
  a->AdvancedAllParticleSplitting(0.5, 0, 0);
  EXPECT_EQ(a->GetNumberOfParticles(0), 6u);
  EXPECT_EQ(a->GetNumberOfParticles(2), 3u);
}

TEST(ParticleSystem, SplitDirectionsComeFromTwoDrawsPerComponentInTheLocalFrame) {
  // Fixed domains are not projected: the new half is exactly p + local * epsilon / 5.
  ParticleSystem::Pointer ps = ParticleSystem::New();
  ps->SetDomainFlag(0);
  ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
  // Directions are drawn in the common frame and brought into the local one by the inverse, which
  // halves them. With epsilon 10 the factor 10 / 5 = 2 cancels that, so each new half lies exactly
  // one direction away from its original.
  ps->SetPrefixTransform(0, scaling(2));  // local = direction / 2
  ps->AddPositionList({pt(1, 2, 3), pt(-4, 5, 6)}, 0);
  ps->AdvancedAllParticleSplitting(10.0, 1, 0);
  // The order matters: particle 0 uses the first direction of the stream and particle 1 the
  // second.
  const auto directions = expectedDirections(2);
  for (unsigned int i = 0; i < 2; ++i) {
    const Point p = ps->GetPosition(i, 0);
    const Point q = ps->GetPosition(2 + i, 0);
    for (unsigned int k = 0; k < 3; ++k) {
      EXPECT_NEAR(q[k], p[k] + directions[i][k] / 2.0 * 10.0 / 5.0, 1e-12) << i << " " << k;
    }
  }
}

TEST(ParticleSystem, SplittingGivesEveryConstraintFreshMultipliers) {
  ParticleSystem::Pointer ps = makeSystem(1, 1, {pt(10, 0, 0), pt(-10, 0, 0)});
  // A plane (allowed side x <= 0) whose multipliers the split must reset.
  ps->GetDomain(0)->GetConstraints()->addPlane(vnl_vector<double>(3, 0.0), vnl_vector<double>(3, 0.0),
                                               vnl_vector<double>(3, 0.0));
  // Has to be a reference to the plane held by the domain, since the check after the split reads
  // the multipliers through it.
  auto& plane = ps->GetDomain(0)->GetConstraints()->getPlaneConstraints()[0];
  plane.setPlaneNormal(Eigen::Vector3d(-1, 0, 0));
  plane.setMus({-1.0, -2.0});
  ps->AdvancedAllParticleSplitting(3.0, 1, 0);
  // The list grows from two entries to four, one for each particle, and the old -1 and -2 are
  // neither kept nor handed to the halves.
  EXPECT_EQ(plane.getMus(), std::vector<double>(4, 0.0));
  EXPECT_EQ(ps->GetNumberOfParticles(0), 4u);
}

TEST(ParticleSystem, ContainerArraysFollowAddEventsAndIgnoreMoves) {
  // Registered before any domain is added, so the array gets its size purely from the events.
  auto array = GenericContainerArray<double>::New();
  EXPECT_STREQ(array->GetNameOfClass(), "ParticleContainer");
  ParticleSystem::Pointer ps = ParticleSystem::New();
  ps->RegisterObserver(array);
  for (unsigned int d = 0; d < 3; ++d) {
    ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
    ps->SetNeighborhood(d, ParticleSurfaceNeighborhood::New());
    ps->AddPositionList({pt(10, 0, 0), pt(0, 10, 0), pt(0, 0, 10), pt(-10, 0, 0)}, d);
  }
  ASSERT_EQ(array->size(), 3u);
  for (unsigned int d = 0; d < 3; ++d) {
    ASSERT_EQ((*array)[d]->GetSize(), 4u);
    for (unsigned int k = 0; k < 4; ++k) {
      EXPECT_EQ((*(*array)[d])[k], 0.0);
      (*(*array)[d])[k] = 1.0 + d + k;
    }
  }
  // Domain 1, index 2 holds 1 + 1 + 2 = 4, and moving the particle must not touch it.
  ps->SetPosition(pt(0, -10, 0), 2, 1);
  EXPECT_EQ((*(*array)[1])[2], 4.0);
  ps->AdvancedAllParticleSplitting(0.5, 1, 0);  // domains 0, 1, 2 each double
  EXPECT_EQ((*array)[1]->GetSize(), 8u);
  // Index 6 is 4 + 2, the new half of particle 2. It starts at 0 and does not inherit the 4 of its
  // original.
  EXPECT_EQ((*(*array)[1])[6], 0.0);
  EXPECT_EQ((*(*array)[1])[2], 4.0);
  // Clears the values but keeps the sizes, so all eight entries of each domain can still be read
  // afterwards.
  array->ZeroAllValues();
  for (unsigned int d = 0; d < 3; ++d) {
    for (unsigned int k = 0; k < 8; ++k) {
      EXPECT_EQ((*(*array)[d])[k], 0.0);
    }
  }
  // Any other event type given as an add event is a programming error.
  EXPECT_THROW(array->PositionAddEventCallback(ps, ParticlePositionSetEvent()), std::bad_cast);
}

// The result is the largest of the distances from each particle to its nearest neighbour. For x =
// 0, 1 and 4 these are 1, 1 and 3, so 3 is expected; counting a particle as its own neighbour
// would give 0. With no particles or just one there is no pair, and the answer is 0.
TEST(ParticleSystem, NearestNeighbourSpacingLeavesTheParticleItselfOut) {
  ParticleSystem::Pointer ps = ParticleSystem::New();
  // A fixed domain skips projection, which keeps the points on a straight line with known gaps.
  ps->SetDomainFlag(0);
  ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
  EXPECT_EQ(ps->ComputeMaxDistNearestNeighbors(0), 0.0);
  ps->AddPosition(pt(0, 0, 0), 0);
  EXPECT_EQ(ps->ComputeMaxDistNearestNeighbors(0), 0.0);
  ps->AddPositionList({pt(1, 0, 0), pt(4, 0, 0)}, 0);
  EXPECT_EQ(ps->ComputeMaxDistNearestNeighbors(0), 3.0);
}

TEST(ParticleSystem, NamesAndPrintedTexts) {
  ParticleSystem::Pointer ps = makeSystem(2, 1, {pt(10, 0, 0)});
  EXPECT_STREQ(ps->GetNameOfClass(), "ParticleSystem");
  EXPECT_STREQ(ps->CreateAnother()->GetNameOfClass(), "ParticleSystem");
  EXPECT_STREQ(ParticlePositionSetEvent().GetEventName(), "ParticlePositionSetEvent");
  // MakeObject returns a new object that belongs to the caller, hence the unique_ptr.
  std::unique_ptr<itk::EventObject> made(ParticleDomainAddEvent().MakeObject());
  EXPECT_STREQ(made->GetEventName(), "ParticleDomainAddEvent");
  // CheckEvent accepts the same event type or one derived from it, so the base event matches and a
  // sibling does not.
  EXPECT_TRUE(ParticleEvent().CheckEvent(made.get()));
  EXPECT_FALSE(ParticlePositionSetEvent().CheckEvent(made.get()));

  std::ostringstream os;
  ps->Print(os);
  for (const char* line : {"m_IndexCounters.size(): 2\n", "m_Positions.size() : 2\n", "m_Domains.size() : 2\n"}) {
    // Searches for single lines because the printed header of an ITK object contains its memory
    // address, which differs from run to run.
    EXPECT_NE(os.str().find(line), std::string::npos) << line;
  }

  testing::internal::CaptureStdout();
  ps->PrintParticleSystem();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "D 0 Curr Pos [10, 0, 0]  List size 1\nD 1 Curr Pos [10, 0, 0]  List size 1\n");
}

// An observer like a shape matrix: each position-set event writes the moved
// particle's world position into the column of its domain.
class ColumnObserver : public Observer {
 public:
  using Self = ColumnObserver;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  // Has to be sized before the first move, as the callback writes without a bounds check. There is
  // no lock either: a move touches only the column of its own domain, so threads may run together
  // as long as no two of them share a domain.
  std::vector<std::vector<double>> columns;
  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override {
    const auto& event = dynamic_cast<const ParticlePositionSetEvent&>(e);
    auto* ps = static_cast<ParticleSystem*>(caller);
    const int d = event.GetDomainIndex();
    const int k = event.GetPositionIndex();
    const Point p = ps->GetTransformedPosition(k, d);
    for (unsigned int c = 0; c < 3; ++c) {
      // Coordinates are packed by particle, so y of particle 2 lands at 3 * 2 + 1 = 7.
      columns[d][3 * k + c] = p[c];
    }
  }

 protected:
  // Only moves are wanted, so adding particles leaves the columns at their initial zeros.
  ColumnObserver() { m_DefinedCallbacks.PositionSetEvent = true; }
};

TEST(ParticleSystem, ConcurrentMovesOnDistinctDomains) {
  constexpr unsigned int kDomains = 8;
  constexpr unsigned int kParticles = 16;
  std::vector<Point> start;
  for (unsigned int i = 0; i < kParticles; ++i) {
    const double t = 0.4 * i;
    start.push_back(pt(10 * std::cos(t), 10 * std::sin(t), 0));
  }
  ColumnObserver::Pointer observer = ColumnObserver::New();
  observer->columns.assign(kDomains, std::vector<double>(3 * kParticles, 0.0));
  ParticleSystem::Pointer ps = ParticleSystem::New();
  ps->RegisterObserver(observer);
  ps->RegisterObserver(GenericContainerArray<double>::New());
  // Domains and particles are added on one thread before the others start. The threads only move
  // existing particles, so the size of the system does not change under them.
  for (unsigned int d = 0; d < kDomains; ++d) {
    ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
    ps->SetNeighborhood(d, ParticleSurfaceNeighborhood::New());
    ps->AddPositionList(start, d);
  }

  std::vector<std::thread> threads;
  for (unsigned int d = 0; d < kDomains; ++d) {
    threads.emplace_back([&, d] {
      for (int step = 0; step < 50; ++step) {
        for (unsigned int k = 0; k < kParticles; ++k) {
          const double t = 0.4 * k + 0.01 * step * (d + 1);
          // The target lies outside the sphere, at a radius just above 11, so every move also has
          // to be projected. The angle advances at a different rate for each domain, which would
          // expose a value written into the wrong column.
          ps->SetPosition(pt(11 * std::cos(t), 11 * std::sin(t), 0.5), k, d);
        }
      }
    });
  }
  // Joining first ensures that all writes are finished and visible before the main thread reads
  // them.
  for (auto& t : threads) {
    t.join();
  }
  for (unsigned int d = 0; d < kDomains; ++d) {
    for (unsigned int k = 0; k < kParticles; ++k) {
      const Point p = ps->GetPosition(k, d);
      EXPECT_NEAR(p.EuclideanDistanceTo(pt(0, 0, 0)), 10.0, 1e-12);
      // The transforms are still identity, so the world position in the column equals the stored
      // local one bit for bit.
      EXPECT_EQ(observer->columns[d][3 * k], p[0]);
      EXPECT_EQ(ps->GetNeighborhood(d)->FindNeighborhoodPoints(p, -1, 1e-9).size(), 0u);
    }
  }
}

}  // namespace
}  // namespace zorvane
