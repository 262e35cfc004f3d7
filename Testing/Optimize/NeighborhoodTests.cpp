#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Optimize/Neighborhood/ParticleRegionNeighborhood.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/Neighborhood/PowerOfTwoPointTree.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace {

using test::AnalyticSphereDomain;
using test::pt;
using Point = itk::Point<double, 3>;

// Runs f and returns the description of the itk::ExceptionObject it throws ("" if none).
template <class F>
std::string itkError(F&& f) {
  try {
    f();
  } catch (const itk::ExceptionObject& e) {
    return e.GetDescription();
  }
  return "";
}

std::vector<unsigned int> indices(const std::vector<ParticlePointIndexPair>& pairs) {
  std::vector<unsigned int> out;
  for (const auto& pair : pairs) {
    out.push_back(pair.Index);
  }
  return out;
}

// A sphere of radius 10 in the box [-12, 12]^3; with the default 3 levels the leaves
// are cubes of side 3 on the grid of multiples of 3.
struct Fixture {
  std::shared_ptr<AnalyticSphereDomain> domain = std::make_shared<AnalyticSphereDomain>(10.0);
  ParticleRegionNeighborhood::Pointer region = ParticleRegionNeighborhood::New();
  ParticleSurfaceNeighborhood::Pointer surface = ParticleSurfaceNeighborhood::New();
  Fixture() {
    region->SetDomain(domain);
    surface->SetDomain(domain);
  }
  void add(const Point& p, unsigned int idx) {
    region->AddPosition(p, idx);
    surface->AddPosition(p, idx);
  }
};

// A point on the sphere at polar angle acos(c) from the north pole.
Point atCosine(double c) { return pt(10.0 * std::sqrt(1.0 - c * c), 0.0, 10.0 * c); }

TEST(PowerOfTwoPointTree, SubdividesIntoOctantsAndFindsPointsLeafByLeaf) {
  PowerOfTwoPointTree::Pointer tree = PowerOfTwoPointTree::New();
  tree->ConstructTree(pt(-12, -12, -12), pt(12, 12, 12), 3);
  EXPECT_EQ(tree->GetDepth(), 3u);
  // Child i takes the upper half on x by bit 0, on y by bit 1, on z by bit 2.
  const auto child5 = tree->GetRoot()->GetBranch(5);
  EXPECT_EQ(child5->GetLowerBound(), pt(0, -12, 0));
  EXPECT_EQ(child5->GetUpperBound(), pt(12, 0, 12));

  PowerOfTwoPointTree::NodePointerType leaf;
  tree->AddPoint(pt(5, 5, 5), 0, leaf);  // leaf [3, 6]^3 under child 7
  tree->AddPoint(pt(-5, -5, -5), 1, leaf);
  tree->AddPoint(pt(4, 4, 4), 2, leaf);  // same leaf as index 0, after it
  std::vector<unsigned int> found;
  for (const auto& it : tree->FindPointsInRegion(pt(-12, -12, -12), pt(12, 12, 12))) {
    found.push_back(it->Index);
  }
  EXPECT_EQ(found, (std::vector<unsigned int>{1, 0, 2}));
}

// A leaf's list keeps insertion order through any mix of appends and erasures (the
// neighbour order, and with it every sum over neighbours, depends on it), and a kept
// position still names its own pair after the others moved in the array.
TEST(PointTreeLeafList, KeepsInsertionOrderAndPositionsThroughErasures) {
  std::mt19937 random(7);
  PointTreeLeafList list;
  std::vector<std::pair<unsigned int, PointTreeLeafList::iterator>> model;  // in list order
  unsigned int next = 0;
  for (int step = 0; step < 2000; ++step) {
    if (model.empty() || random() % 3 != 0) {
      const unsigned int index = next++;
      model.emplace_back(index, list.push_back(ParticlePointIndexPair(pt(index, 0, 0), index)));
    } else {
      const size_t at = random() % model.size();
      list.erase(model[at].second);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(list.size(), model.size());
    std::vector<unsigned int> expected, iterated, stored;
    for (const auto& [index, position] : model) {
      expected.push_back(index);
      ASSERT_EQ(position->Index, index);
      ASSERT_EQ(position->Point[0], static_cast<double>(index));
    }
    for (const ParticlePointIndexPair& pair : list) {
      iterated.push_back(pair.Index);
    }
    for (const ParticlePointIndexPair& pair : list.Pairs()) {
      stored.push_back(pair.Index);
    }
    ASSERT_EQ(iterated, expected) << "step " << step;
    ASSERT_EQ(stored, expected) << "step " << step;
  }
  // A pair changed through its position is changed in place.
  model.front().second->Point = pt(-1, -2, -3);
  EXPECT_EQ(list.Pairs().front().Point, pt(-1, -2, -3));
}

// The tree built by ConstructTree answers region queries through its grid of leaves;
// the list query walks the nodes. Both must find the same pairs in the same order
// (sums over neighbours depend on it), for regions of every size, regions bounded by
// the leaves' own planes, points on those planes, and empty or inverted regions.
TEST(PowerOfTwoPointTree, GridVisitFindsWhatTheWalkFindsInItsOrder) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coordinate(-12.0, 12.0);
  std::uniform_int_distribution<int> plane(-4, 4);
  std::uniform_real_distribution<double> extent(0.0, 9.0);
  for (unsigned int depth : {1u, 2u, 3u, 4u}) {
    PowerOfTwoPointTree::Pointer tree = PowerOfTwoPointTree::New();
    tree->ConstructTree(pt(-12, -12, -12), pt(12, 12, 12), depth);
    PowerOfTwoPointTree::NodePointerType leaf;
    for (unsigned int i = 0; i < 400; ++i) {
      // Every fourth point on the planes of the depth-3 leaves (multiples of 3).
      const Point p = i % 4 == 0 ? pt(3.0 * plane(random), 3.0 * plane(random), coordinate(random))
                                 : pt(coordinate(random), coordinate(random), coordinate(random));
      tree->AddPoint(p, i, leaf);
    }
    for (int q = 0; q < 300; ++q) {
      Point lower, upper;
      for (unsigned int k = 0; k < 3; ++k) {
        lower[k] = q % 3 == 0 ? 3.0 * plane(random) : coordinate(random);
        upper[k] = lower[k] + (q % 5 == 0 ? 3.0 * (plane(random) + 4) : extent(random));
      }
      std::vector<unsigned int> walked, visited;
      for (const auto& it : tree->FindPointsInRegion(lower, upper)) {
        walked.push_back(it->Index);
      }
      tree->VisitPointsInRegion(lower, upper, [&](const ParticlePointIndexPair& pair) { visited.push_back(pair.Index); });
      ASSERT_EQ(visited, walked) << "depth " << depth << " region " << lower << " - " << upper;
    }
    for (const auto& [lower, upper] : std::vector<std::pair<Point, Point>>{
             {pt(5, 5, 5), pt(-5, -5, -5)},
             {pt(0, 0, 0), pt(0, 0, 0)},
             {pt(-20, -20, -20), pt(20, 20, 20)},
             {pt(std::nan(""), 0, 0), pt(1, 1, 1)}}) {
      std::vector<unsigned int> walked, visited;
      for (const auto& it : tree->FindPointsInRegion(lower, upper)) {
        walked.push_back(it->Index);
      }
      tree->VisitPointsInRegion(lower, upper, [&](const ParticlePointIndexPair& pair) { visited.push_back(pair.Index); });
      EXPECT_EQ(visited, walked) << "depth " << depth << " region " << lower << " - " << upper;
    }
  }
}

// The near visit skips leaves that lie at the radius or farther from the centre: the
// points nearer than the radius must still come in the box visit's order, also for
// centres on the leaves' planes and radii that end exactly on them.
TEST(PowerOfTwoPointTree, NearVisitKeepsEveryPointWithinTheRadiusInOrder) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(-12.0, 12.0);
  std::uniform_int_distribution<int> plane(-4, 4);
  std::uniform_real_distribution<double> extent(0.01, 9.0);
  PowerOfTwoPointTree::Pointer tree = PowerOfTwoPointTree::New();
  tree->ConstructTree(pt(-12, -12, -12), pt(12, 12, 12), 3);
  PowerOfTwoPointTree::NodePointerType leaf;
  for (unsigned int i = 0; i < 2000; ++i) {
    const Point p = i % 4 == 0 ? pt(3.0 * plane(random), 3.0 * plane(random), coordinate(random))
                               : pt(coordinate(random), coordinate(random), coordinate(random));
    tree->AddPoint(p, i, leaf);
  }
  for (int q = 0; q < 500; ++q) {
    const Point c = q % 3 == 0 ? pt(3.0 * plane(random), coordinate(random), 3.0 * plane(random))
                               : pt(coordinate(random), coordinate(random), coordinate(random));
    const double radius = q % 4 == 0 ? 3.0 * (1 + q % 3) : extent(random);
    Point lower, upper;
    for (unsigned int k = 0; k < 3; ++k) {
      lower[k] = c[k] - radius;
      upper[k] = c[k] + radius;
    }
    std::vector<unsigned int> boxed, near;
    tree->VisitPointsInRegion(lower, upper, [&](const ParticlePointIndexPair& pair) {
      if (c.EuclideanDistanceTo(pair.Point) < radius) boxed.push_back(pair.Index);
    });
    tree->VisitPointsNear(c, radius, [&](const ParticlePointIndexPair& pair) {
      if (c.EuclideanDistanceTo(pair.Point) < radius) near.push_back(pair.Index);
    });
    ASSERT_EQ(near, boxed) << "centre " << c << " radius " << radius;
  }
}

TEST(ParticleNeighborhood, EdgeCases) {
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"a neighbour at exactly the radius is not returned, one just inside is",
       [] {
         Fixture f;
         f.add(pt(1, 1, 1), 0);
         f.add(pt(2.2, 2.6, 1), 1);  // distance 2, inside the query box on every axis
         EXPECT_TRUE(f.region->FindNeighborhoodPoints(pt(1, 1, 1), 0, 2.0).empty());
         EXPECT_EQ(indices(f.region->FindNeighborhoodPoints(pt(1, 1, 1), 0, std::nextafter(2.0, 3.0))),
                   (std::vector<unsigned int>{1}));
       }},
      {"a coincident particle is missed by the region query and found by the surface query",
       [] {
         Fixture f;
         const Point p = atCosine(0.5);
         f.add(p, 0);
         f.add(p, 1);
         EXPECT_TRUE(f.region->FindNeighborhoodPoints(p, 0, 1.0).empty());
         std::vector<double> weights, distances;
         EXPECT_EQ(indices(f.surface->FindNeighborhoodPoints(p, 0, weights, distances, 1.0)),
                   (std::vector<unsigned int>{1}));
         EXPECT_EQ(distances, (std::vector<double>{0.0}));
       }},
      {"a point on an octant boundary goes to the lower-numbered child",
       [] {
         PowerOfTwoPointTree::Pointer tree = PowerOfTwoPointTree::New();
         tree->ConstructTree(pt(-12, -12, -12), pt(12, 12, 12), 3);
         PowerOfTwoPointTree::NodePointerType leaf;
         tree->AddPoint(pt(0, 0, 0), 0, leaf);
         EXPECT_EQ(leaf->GetLowerBound(), pt(-3, -3, -3));
         EXPECT_EQ(leaf->GetUpperBound(), pt(0, 0, 0));
         tree->AddPoint(pt(3, -3, 0), 1, leaf);
         EXPECT_EQ(leaf->GetLowerBound(), pt(0, -6, -3));
         EXPECT_EQ(leaf->GetUpperBound(), pt(3, -3, 0));
       }},
      {"the query box is closed below and open above",
       [] {
         PowerOfTwoPointTree::Pointer tree = PowerOfTwoPointTree::New();
         tree->ConstructTree(pt(-12, -12, -12), pt(12, 12, 12), 3);
         PowerOfTwoPointTree::NodePointerType leaf;
         tree->AddPoint(pt(1, 1, 1), 0, leaf);
         EXPECT_TRUE(tree->FindPointsInRegion(pt(0, 0, 0), pt(2, 2, 1)).empty());
         EXPECT_EQ(tree->FindPointsInRegion(pt(1, 1, 1), pt(2, 2, 2)).size(), 1u);
       }},
      {"with tree levels 0 nothing is found although points are stored",
       [] {
         Fixture f;
         f.region->SetTreeLevels(0);
         f.region->SetDomain(f.domain);
         f.region->AddPosition(pt(1, 1, 1), 0);
         f.region->AddPosition(pt(1.5, 1, 1), 1);
         EXPECT_EQ(f.region->GetTree()->GetRoot()->GetList().size(), 2u);
         EXPECT_TRUE(f.region->FindNeighborhoodPoints(pt(1, 1, 1), 0, 5.0).empty());
       }},
      {"moves within and across leaves leave the particle findable only where it is",
       [] {
         Fixture f;
         f.add(pt(1, 1, 1), 0);
         f.add(pt(10, 10, 10), 1);  // the observer of the queries below
         // Queried from a point 0.1 away (a particle at the query point itself is skipped).
         auto near = [&](const Point& p) {
           return indices(f.region->FindNeighborhoodPoints(pt(p[0] + 0.1, p[1], p[2]), 1, 0.25));
         };
         const std::vector<unsigned int> zero{0};
         Point before = pt(1, 1, 1);
         // Within the leaf [0, 3]^3, then across leaves twice.
         for (const Point& target : {pt(2.5, 2.5, 2.5), pt(5, 1, 1), pt(-7, 8, 0.5)}) {
           f.region->SetPosition(target, 0);
           EXPECT_EQ(near(target), zero) << target;
           EXPECT_TRUE(near(before).empty()) << before;
           before = target;
         }
         EXPECT_EQ(f.region->GetTree()->FindPointsInRegion(pt(-12, -12, -12), pt(12, 12, 12)).size(), 2u);
       }},
      {"moves within a leaf land on the moved particle after another of the leaf left it",
       [] {
         Fixture f;
         // Four particles in the leaf [0, 3]^3, then the first leaves the tree: the
         // others' entries move down in the leaf's list, so particle 2's old place holds
         // particle 3 and particle 3's is past the end.
         for (unsigned int i = 0; i < 4; ++i) {
           f.region->AddPosition(pt(0.5 + 0.5 * i, 1, 1), i);
         }
         f.region->RemovePosition(0);
         const auto all = [&] {
           std::map<unsigned int, Point> at;
           for (const auto& it : f.region->GetTree()->FindPointsInRegion(pt(-12, -12, -12), pt(12, 12, 12))) {
             at[it->Index] = it->Point;
           }
           return at;
         };
         for (int round = 0; round < 2; ++round) {
           const double shift = 0.25 * (round + 1);
           f.region->SetPosition(pt(2.5, 2.0 + shift, 1), 3);
           f.region->SetPosition(pt(2.0, 0.5 + shift, 2), 2);
           const std::map<unsigned int, Point> expected{
               {1, pt(1.0, 1, 1)}, {2, pt(2.0, 0.5 + shift, 2)}, {3, pt(2.5, 2.0 + shift, 1)}};
           EXPECT_EQ(all(), expected) << "round " << round;
         }
       }},
      {"normal weights: 1 at cosine 0.3 or more, the cosine fall-off below",
       [] {
         Fixture f;
         const double cosines[] = {1.0, 0.3, 0.29, 0.0, -1.0};
         for (unsigned int i = 0; i < 5; ++i) {
           f.add(atCosine(cosines[i]), i + 1);
         }
         std::vector<double> weights, distances;
         const auto found = f.surface->FindNeighborhoodPoints(pt(0, 0, 10), 1, weights, distances, 30.0);
         ASSERT_EQ(found.size(), 4u);
         ASSERT_EQ(weights.size(), 4u);
         ASSERT_EQ(distances.size(), 4u);
         std::map<unsigned int, double> weightOf;
         for (size_t i = 0; i < found.size(); ++i) {
           weightOf[found[i].Index] = weights[i];
           EXPECT_NEAR(distances[i], found[i].Point.EuclideanDistanceTo(pt(0, 0, 10)), 1e-12);
         }
         EXPECT_EQ(weightOf.count(1), 0u);  // the query particle itself
         EXPECT_EQ(weightOf[2], 1.0);
         EXPECT_LT(weightOf[3], 1.0);
         EXPECT_GT(weightOf[3], 0.999);
         EXPECT_NEAR(weightOf[4], std::cos(0.3 / 1.3 * 1.5708), 1e-6);  // about 0.935
         EXPECT_NEAR(weightOf[4], 0.935, 1e-3);
         EXPECT_NEAR(weightOf[5], std::cos(1.3 / 1.3 * 1.5708), 1e-12);  // opposite normals, about -3.7e-6
         EXPECT_LT(weightOf[5], 0.0);
       }},
      {"with normal weighting off every weight is 1 and no normal is sampled",
       [] {
         Fixture f;
         f.add(atCosine(1.0), 0);
         f.add(atCosine(-1.0), 1);
         f.add(atCosine(0.0), 2);
         f.surface->SetNormalWeighting(false);
         const int before = f.domain->NormalSamples();
         std::vector<double> weights;
         EXPECT_EQ(f.surface->FindNeighborhoodPoints(atCosine(1.0), 0, weights, 30.0).size(), 2u);
         EXPECT_EQ(weights, (std::vector<double>{1.0, 1.0}));
         EXPECT_EQ(f.domain->NormalSamples(), before);
       }},
      {"inserting outside the box names the point and both corners",
       [] {
         Fixture f;
         const std::string text = itkError([&] { f.region->AddPosition(pt(12.5, 0, 0), 0); });
         EXPECT_NE(text.find("ITK ERROR: PowerOfTwoPointTree(0x"), std::string::npos) << text;
         EXPECT_NE(text.find("): Point [12.5, 0, 0] is not contained within tree domain [-12, -12, -12] - [12, 12, 12]"),
                   std::string::npos)
             << text;
         // The bounds belong to the box.
         EXPECT_EQ(itkError([&] { f.region->AddPosition(pt(12, -12, 0), 1); }), "");
       }},
      {"a coordinate that is not a number is refused instead of searched forever",
       [] {
         Fixture f;
         const double nan = std::numeric_limits<double>::quiet_NaN();
         EXPECT_NE(itkError([&] { f.region->AddPosition(pt(nan, 0, 0), 0); }).find("is not contained"),
                   std::string::npos);
       }},
      {"queries a class does not implement name it and refuse",
       [] {
         Fixture f;
         ParticleNeighborhood::Pointer plain = ParticleNeighborhood::New();
         std::vector<double> w, d;
         std::vector<ParticlePointIndexPair> result;
         const std::string suffix = "): No algorithm for finding neighbors has been specified.";
         for (const std::string& text :
              {itkError([&] { plain->FindNeighborhoodPoints(pt(0, 0, 0), 0, 1.0); }),
               itkError([&] { plain->FindNeighborhoodPoints(pt(0, 0, 0), 0, w, d, 1.0); })}) {
           EXPECT_EQ(text.rfind("ITK ERROR: ParticleNeighborhood(0x", 0), 0u) << text;
           EXPECT_NE(text.find(suffix), std::string::npos) << text;
         }
         const std::string region = itkError([&] { f.region->FindNeighborhoodPoints(pt(0, 0, 0), 0, w, 1.0); });
         EXPECT_EQ(region.rfind("ITK ERROR: ParticleRegionNeighborhood(0x", 0), 0u) << region;
         const std::string surface = itkError([&] { f.surface->FindNeighborhoodPoints(pt(0, 0, 0), 0, 1.0, result); });
         EXPECT_EQ(surface.rfind("ITK ERROR: ParticleSurfaceNeighborhood(0x", 0), 0u) << surface;
       }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    run();
  }
}

// A tree built ahead of SetDomain serves only the domain, box and levels it was built
// for, and only while it is empty; otherwise SetDomain builds the tree as it always did.
TEST(ParticleRegionNeighborhood, SetDomainKeepsATreeBuiltAheadOnlyWhileItStillFits) {
  struct Case {
    std::string name;
    std::function<void(ParticleRegionNeighborhood&, AnalyticSphereDomain&)> between;
    bool otherDomain;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"nothing in between", [](ParticleRegionNeighborhood&, AnalyticSphereDomain&) {}, false, true},
      {"another domain is set", [](ParticleRegionNeighborhood&, AnalyticSphereDomain&) {}, true, false},
      {"the domain's box changed",
       [](ParticleRegionNeighborhood&, AnalyticSphereDomain& d) { d.SetSphere(20.0, pt(0, 0, 0)); }, false, false},
      {"the levels changed", [](ParticleRegionNeighborhood& n, AnalyticSphereDomain&) { n.SetTreeLevels(2); }, false,
       false},
      {"a position was stored",
       [](ParticleRegionNeighborhood& n, AnalyticSphereDomain&) {
         n.SetDomain(std::make_shared<AnalyticSphereDomain>(10.0));
         n.AddPosition(pt(1, 1, 1), 0);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto domain = std::make_shared<AnalyticSphereDomain>(10.0);
    auto other = std::make_shared<AnalyticSphereDomain>(5.0, pt(1, 2, 3));
    ParticleRegionNeighborhood::Pointer n = ParticleRegionNeighborhood::New();
    n->BuildTreeFor(*domain);
    const PowerOfTwoPointTree::NodeType* ahead = n->GetTree()->GetRoot().GetPointer();
    c.between(*n, *domain);
    const std::shared_ptr<AnalyticSphereDomain> set = c.otherDomain ? other : domain;
    n->SetDomain(set);
    const PowerOfTwoPointTree::NodeType* root = n->GetTree()->GetRoot().GetPointer();
    EXPECT_EQ(root == ahead, c.kept);
    EXPECT_EQ(root->GetLowerBound(), set->GetLowerBound());
    EXPECT_EQ(root->GetUpperBound(), set->GetUpperBound());
    EXPECT_EQ(n->GetTree()->GetDepth(), n->GetTreeLevels());
    EXPECT_TRUE(n->FindNeighborhoodPoints(pt(1, 1, 1), 1, 3.0).empty());
    // The tree takes positions as a tree that SetDomain built does.
    n->AddPosition(pt(1, 1, 1), 0);
    n->AddPosition(pt(1.5, 1, 1), 1);
    EXPECT_EQ(indices(n->FindNeighborhoodPoints(pt(1.5, 1, 1), 1, 1.0)), (std::vector<unsigned int>{0}));
  }
}

TEST(ParticleSurfaceNeighborhood, ForcedEuclideanDistanceReplacesTheDomainDistance) {
  // A domain whose distance is three times the straight line.
  class StretchedDomain : public AnalyticSphereDomain {
   public:
    using AnalyticSphereDomain::AnalyticSphereDomain;
    double Distance(const PointType& a, int ia, const PointType& b, int ib, VectorDoubleType* dir) const override {
      return 3.0 * ParticleDomain::Distance(a, ia, b, ib, dir);
    }
  };
  auto domain = std::make_shared<StretchedDomain>(10.0);
  ParticleSurfaceNeighborhood::Pointer n = ParticleSurfaceNeighborhood::New();
  n->SetDomain(domain);
  n->AddPosition(pt(0, 0, 10), 0);
  n->AddPosition(pt(1, 0, 10), 1);
  std::vector<double> w, d;
  EXPECT_TRUE(n->FindNeighborhoodPoints(pt(0, 0, 10), 0, w, d, 2.0).empty());
  n->SetUseEuclideanDistance(true);
  EXPECT_EQ(n->FindNeighborhoodPoints(pt(0, 0, 10), 0, w, d, 2.0).size(), 1u);
  EXPECT_EQ(d, (std::vector<double>{1.0}));
}

// The appending query is the listed query written as entries: the same neighbours,
// weights and distances in the same order, after what `out` already held.
TEST(ParticleNeighborhood, AppendedNeighboursAreTheListedQuerysInOrder) {
  Fixture f;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> cosine(-1.0, 1.0), angle(0.0, 6.283185307179586);
  std::vector<Point> points;
  for (unsigned int i = 0; i < 200; ++i) {
    const double c = cosine(random), a = angle(random), s = std::sqrt(1.0 - c * c);
    points.push_back(pt(10.0 * s * std::cos(a), 10.0 * s * std::sin(a), 10.0 * c));
    f.add(points.back(), i);
  }
  // A listed-only neighbourhood takes the base form, which zips the three lists.
  class ListedOnly : public ParticleNeighborhood {
   public:
    ParticleSurfaceNeighborhood::Pointer inner;
    PointVectorType FindNeighborhoodPoints(const PointType& p, int idx, std::vector<double>& weights,
                                           std::vector<double>& distances, double radius) const override {
      return inner->FindNeighborhoodPoints(p, idx, weights, distances, radius);
    }
  };
  auto listed = std::make_unique<ListedOnly>();
  listed->inner = f.surface;
  for (const bool weighting : {true, false}) {
    f.surface->SetNormalWeighting(weighting);
    for (unsigned int i = 0; i < 200; i += 13) {
      const Point& p = points[i];
      const unsigned int idx = i;
      std::vector<double> weights, distances;
      std::vector<ParticlePointIndexPair> found;
      f.surface->FindNeighborhoodPoints(p, static_cast<int>(idx), weights, distances, 6.0, found);
      ASSERT_GT(found.size(), 3u);
      for (const ParticleNeighborhood* n : {static_cast<const ParticleNeighborhood*>(f.surface.GetPointer()),
                                            static_cast<const ParticleNeighborhood*>(listed.get())}) {
        std::vector<ParticleNeighbour> out{ParticleNeighbour{}};
        n->AppendNeighbours(p, static_cast<int>(idx), 6.0, 4u, out);
        ASSERT_EQ(out.size(), found.size() + 1);
        for (size_t j = 0; j < found.size(); ++j) {
          EXPECT_EQ(out[j + 1].pi_pair.Index, found[j].Index);
          EXPECT_EQ(out[j + 1].pi_pair.Point, found[j].Point);
          EXPECT_EQ(out[j + 1].weight, weights[j]);
          EXPECT_EQ(out[j + 1].distance, distances[j]);
          EXPECT_EQ(out[j + 1].dom, 4u);
        }
      }
    }
  }
}

// The sphere with the image domains' straight-line distance, the one kept neighbour
// lists serve, and a surface neighbourhood over it.
struct EuclideanSphereFixture {
  struct EuclideanSphere : AnalyticSphereDomain {
    EuclideanSphere() : AnalyticSphereDomain(10.0) { m_EuclideanDistance = true; }
  };
  std::shared_ptr<EuclideanSphere> domain = std::make_shared<EuclideanSphere>();
  ParticleSurfaceNeighborhood::Pointer n = ParticleSurfaceNeighborhood::New();
  EuclideanSphereFixture() { n->SetDomain(domain); }

  // The appending query (kept lists) checked against the listed one (the tree): the same
  // neighbours, points, weights and distances in the same order. Returns the indices.
  std::vector<unsigned int> neighbours(const Point& p, unsigned int idx, double radius) const {
    std::vector<double> weights, distances;
    std::vector<ParticlePointIndexPair> found;
    n->FindNeighborhoodPoints(p, static_cast<int>(idx), weights, distances, radius, found);
    std::vector<ParticleNeighbour> out;
    n->AppendNeighbours(p, static_cast<int>(idx), radius, 0u, out);
    EXPECT_EQ(out.size(), found.size());
    for (size_t j = 0; j < std::min(out.size(), found.size()); ++j) {
      EXPECT_EQ(out[j].pi_pair.Index, found[j].Index) << "neighbour " << j;
      EXPECT_EQ(out[j].pi_pair.Point, found[j].Point);
      EXPECT_EQ(out[j].weight, weights[j]);
      EXPECT_EQ(out[j].distance, distances[j]);
    }
    std::vector<unsigned int> kept;
    for (const ParticleNeighbour& entry : out) {
      kept.push_back(entry.pi_pair.Index);
    }
    return kept;
  }
};

// A kept list serves a particle's next queries only while it can vouch for every
// neighbour. Each case makes a list (query at radius 2, so the list reaches 2.4), changes
// one thing and asks again; the leaves are cubes of side 3 with a plane at x = 0.
TEST(ParticleSurfaceNeighborhood, KeptListsFollowEveryChangeThatAltersTheNeighbours) {
  const Point at = pt(-0.5, 0.5, 0.5);
  struct Case {
    const char* what;
    std::function<void(EuclideanSphereFixture&)> change;
    std::vector<unsigned int> expected;
  };
  // Particle 0 asks; 1 is near it left of the plane, 2 right of it, 3 at 2.7 (beyond
  // the list), 4 far away.
  const std::vector<Case> cases = {
      {"nothing changes", [](EuclideanSphereFixture&) {}, {1, 2}},
      // 1 moves into 2's leaf after it: the tree now meets 2 first.
      {"a neighbour changes leaves", [](EuclideanSphereFixture& f) { f.n->SetPosition(pt(0.05, 0.5, 0.5), 1); },
       {2, 1}},
      {"an outsider comes within the radius",
       [](EuclideanSphereFixture& f) { f.n->SetPosition(pt(-0.5, 0.5, 2.4), 3); },
       {1, 3, 2}},
      {"a neighbour leaves", [](EuclideanSphereFixture& f) { f.n->SetPosition(pt(-0.5, 0.5, 5.0), 2); }, {1}},
      {"a particle is added", [](EuclideanSphereFixture& f) { f.n->AddPosition(pt(-0.5, 1.0, 0.5), 5); }, {1, 5, 2}},
      {"a neighbour is removed", [](EuclideanSphereFixture& f) { f.n->RemovePosition(1); }, {2}},
      {"a jump from far away", [](EuclideanSphereFixture& f) { f.n->SetPosition(pt(-0.5, -0.5, 0.5), 4); }, {4, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EuclideanSphereFixture f;
    const std::vector<Point> start = {at, pt(-0.05, 0.5, 0.5), pt(0.5, 0.5, 0.5), pt(-0.5, 0.5, 3.2),
                                      pt(8.0, 8.0, 8.0)};
    for (unsigned int i = 0; i < start.size(); ++i) {
      f.n->AddPosition(start[i], i);
    }
    EXPECT_EQ(f.neighbours(at, 0, 2.0), (std::vector<unsigned int>{1, 2}));
    c.change(f);
    EXPECT_EQ(f.neighbours(at, 0, 2.0), c.expected);
  }
  // The asking particle asks farther, or from a place nearer to 3 (where it is not
  // stored: only the distance from where its list was made tells).
  EuclideanSphereFixture f;
  const std::vector<Point> start = {at, pt(-0.05, 0.5, 0.5), pt(0.5, 0.5, 0.5), pt(-0.5, 0.5, 3.2)};
  for (unsigned int i = 0; i < start.size(); ++i) {
    f.n->AddPosition(start[i], i);
  }
  EXPECT_EQ(f.neighbours(at, 0, 2.0), (std::vector<unsigned int>{1, 2}));
  EXPECT_EQ(f.neighbours(pt(-0.5, 0.5, 0.7), 0, 2.0), (std::vector<unsigned int>{1, 2}));
  EXPECT_EQ(f.neighbours(pt(-0.5, 0.5, 1.5), 0, 2.0), (std::vector<unsigned int>{1, 3, 2}));
  EXPECT_EQ(f.neighbours(at, 0, 2.0), (std::vector<unsigned int>{1, 2}));
  EXPECT_EQ(f.neighbours(at, 0, 2.8), (std::vector<unsigned int>{1, 3, 2}));
}

// Many particles and many small moves (lists reused), with moves across leaves, jumps
// (new epochs), radii that grow, and particles removed and added again: the kept lists
// give the tree's neighbours in the tree's order all along.
TEST(ParticleSurfaceNeighborhood, KeptListsGiveTheTreesNeighboursInItsOrderThroughMoves) {
  EuclideanSphereFixture f;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), share(0.0, 1.0);
  auto onSphere = [&] {
    const double c = unit(random), a = 3.141592653589793 * unit(random), s = std::sqrt(1.0 - c * c);
    return pt(10.0 * s * std::cos(a), 10.0 * s * std::sin(a), 10.0 * c);
  };
  std::vector<Point> points;
  std::vector<bool> present;
  for (unsigned int i = 0; i < 600; ++i) {
    points.push_back(onSphere());
    present.push_back(true);
    f.n->AddPosition(points.back(), i);
  }
  size_t compared = 0;
  for (int step = 0; step < 40000 && !::testing::Test::HasFailure(); ++step) {
    const auto i = static_cast<unsigned int>(random() % points.size());
    const double what = share(random);
    if (what < 0.002) {
      if (present[i]) {
        f.n->RemovePosition(i);
      } else {
        f.n->AddPosition(points[i], i);
      }
      present[i] = !present[i];
    } else if (!present[i]) {
      continue;
    } else if (what < 0.5) {
      Point q = what < 0.003 ? onSphere() : points[i];
      const double size = what < 0.05 ? 0.3 : 0.004;
      for (unsigned int k = 0; k < 3; ++k) {
        q[k] = std::max(-11.9, std::min(11.9, q[k] + size * unit(random)));
      }
      points[i] = q;
      f.n->SetPosition(q, i);
    } else {
      const double radius = (what < 0.97 ? 3.0 : 6.0) * (1.0 + 0.05 * unit(random));
      compared += f.neighbours(points[i], i, radius).size();
    }
  }
  EXPECT_GT(compared, 100000u);
}

// Neighbours within a few units in the last place of the radius, on either side: a kept
// list must keep and leave out exactly those the tree does (its own cut ahead of the
// distance test may only leave out what the test refuses).
TEST(ParticleSurfaceNeighborhood, KeptListsAgreeWithTheTreeRightAtTheRadius) {
  EuclideanSphereFixture f;
  std::mt19937 random(3);
  std::normal_distribution<double> gauss;
  const Point at = pt(0.3, -0.7, 5.0);
  const double radius = 2.7;
  f.n->AddPosition(at, 0);
  for (unsigned int i = 1; i <= 400; ++i) {
    Point u = pt(gauss(random), gauss(random), gauss(random));
    const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double reach = radius * (1.0 + (static_cast<int>(i % 9) - 4) * 0x1p-52);
    for (unsigned int k = 0; k < 3; ++k) {
      u[k] = at[k] + reach * u[k] / length;
    }
    f.n->AddPosition(u, i);
  }
  const size_t kept = f.neighbours(at, 0, radius).size();
  EXPECT_GT(kept, 50u);
  EXPECT_LT(kept, 350u);
  // The list made by that query serves the next ones, at radii around the first.
  for (const double factor : {1.0, 1.0 - 0x1p-52, 1.0 + 0x1p-52, 0.999, 0.9}) {
    f.neighbours(at, 0, radius * factor);
  }
}

TEST(ParticleNeighborhood, PrintsTreeLevelsAndStoredPairs) {
  Fixture f;
  f.region->AddPosition(pt(1, 2, 3), 7);
  std::ostringstream os;
  f.region->Print(os);
  const std::string text = os.str();
  for (const char* expected : {"m_TreeLevels = 3", "BranchesPerNode = 8", "m_Depth = 3", "m_Root:  ",
                               "PowerOfTwoPointTreeNode: ", "\tIsLeaf() = 1", "\t (7, [1, 2, 3])"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
}  // namespace zorvane
