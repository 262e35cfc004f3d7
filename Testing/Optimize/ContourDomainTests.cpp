/*
 * Checks ContourDomain on small curves whose distances and walks can be worked out by hand, then
 * compares it with references: the same curve stored as other cells, a freshly built domain and
 * VTK's Dijkstra filter. The tests build poly data with the support helpers, wrap it through
 * contourOf and query the domain, directly or through the two neighbourhood classes. The particle
 * index passed with a point matters, because the domain remembers which segment a particle was
 * last on. The order of calls on one domain is therefore part of what several tests check, and
 * swapping calls or reusing an index can change the result.
 */
#include <gtest/gtest.h>
#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkDijkstraGraphGeodesicPath.h>
#include <vtkDoubleArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Optimize/Domain/ContourDomain.h"
#include "Optimize/Domain/ContourGeodesics.h"
#include "Optimize/Neighborhood/ParticleRegionNeighborhood.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Support/ExceptionText.h"
#include "Support/ItkPoints.h"
#include "Support/ShapeMakers.h"

namespace zorvane {
namespace {

using Point = ParticleDomain::PointType;
using Vec = ParticleDomain::VectorDoubleType;
using test::pt;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a new domain on every call, so no remembered segment or cached distance passes from one
// check to the next.
std::shared_ptr<ContourDomain> contourOf(vtkSmartPointer<vtkPolyData> poly) {
  auto domain = std::make_shared<ContourDomain>();
  domain->SetPolyLine(poly);
  return domain;
}

// Segments 0: (0,0)-(1,0), 1: (1,0)-(1,1), 2: (1,1)-(0,1), 3: (0,1)-(0,0), in z = 0.
vtkSmartPointer<vtkPolyData> unitSquare() {
  // The final true adds the closing segment from the last point back to the first, so four points
  // give four segments without repeating a point.
  return test::makePolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true);
}

// Open straight curve along x from 0 to 3 * spacing, segment k from k * spacing.
vtkSmartPointer<vtkPolyData> openLine(double spacing = 1.0) {
  return test::makePolyline({{0, 0, 0}, {spacing, 0, 0}, {2 * spacing, 0, 0}, {3 * spacing, 0, 0}}, false);
}

Vec vec(double x, double y, double z) {
  Vec v;
  v[0] = x;
  v[1] = y;
  v[2] = z;
  return v;
}

// A tol of 0 demands exact equality; callers use it where a value must come back untouched rather
// than recomputed.
void expectNear(const Point& p, const Point& expected, double tol = 1e-12) {
  for (unsigned int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p[k], expected[k], tol) << "coordinate " << k;
  }
}

void expectNear(const Vec& v, const Vec& expected, double tol = 1e-12) {
  for (unsigned int k = 0; k < 3; ++k) {
    EXPECT_NEAR(v[k], expected[k], tol) << "component " << k;
  }
}

// One row of the table-driven test below; the name is shown with a failure, and check builds its
// own domain so that rows stay independent.
struct Case {
  const char* name;
  std::function<void()> check;
};

TEST(ContourDomain, BehavesAlongTheCurve) {
  const std::vector<Case> cases = {
      {"same segment: straight distance, direction a - b",
       [] {
         auto d = contourOf(unitSquare());
         Vec dir;
         EXPECT_NEAR(d->Distance(pt(0.2, 0, 0), 0, pt(0.7, 0, 0), 1, &dir), 0.5, 1e-12);
         // The direction carries the length of the distance instead of being a unit vector: 0.2 -
         // 0.7 = -0.5 along x.
         expectNear(dir, vec(-0.5, 0, 0));
       }},
      {"adjacent segments of a closed curve: the shorter way round",
       [] {
         auto d = contourOf(unitSquare());
         Vec dir;
         // Through the shared corner (1, 0): 0.1 + 0.2, not 0.9 + 3 + 0.8 the other way.
         EXPECT_NEAR(d->Distance(pt(0.9, 0, 0), 0, pt(1, 0.2, 0), 1, &dir), 0.3, 1e-12);
         // The direction lies along a's own segment and has the curve distance as its length. The
         // straight difference a - b would be (-0.1, -0.2, 0).
         expectNear(dir, vec(-0.3, 0, 0));
         // The square of the distance along the curve, 0.3 * 0.3; the straight one would give 0.01
         // + 0.04 = 0.05.
         EXPECT_NEAR(d->SquaredDistance(pt(0.9, 0, 0), 0, pt(1, 0.2, 0), 1), 0.09, 1e-12);
       }},
      {"a walk hops from segment to segment",
       [] {
         auto d = contourOf(unitSquare());
         // A length of 2.0 is spent as 0.5 to the corner (1, 0), 1 up segment 1 and 0.5 back along
         // segment 2.
         expectNear(d->GeodesicWalk(pt(0.5, 0, 0), 0, Eigen::Vector3d(2.0, 0, 0)), pt(0.5, 1, 0));
         // Walking backwards uses 0.5 to reach (0, 0) and the other 0.25 on segment 3. A second
         // particle index keeps this walk independent of where particle 0 ended.
         expectNear(d->GeodesicWalk(pt(0.5, 0, 0), 1, Eigen::Vector3d(-0.75, 0, 0)), pt(0, 0.25, 0));
       }},
      {"a walk longer than an open curve stops at its end",
       [] {
         auto d = contourOf(openLine());
         expectNear(d->GeodesicWalk(pt(1.5, 0, 0), 0, Eigen::Vector3d(10, 0, 0)), pt(3, 0, 0));
         Vec update = vec(10, 0, 0);  // subtracted: walks toward the start
         expectNear(d->UpdateParticlePosition(pt(1.5, 0, 0), 1, update), pt(0, 0, 0));
         // The caller's update must stay as given, even though only 1.5 of its 10 could be walked.
         expectNear(update, vec(10, 0, 0), 0.0);
       }},
      {"a perpendicular walk returns the given point, not projected",
       [] {
         auto d = contourOf(openLine());
         const Point p = pt(1.5, 0.3, 0);
         const Point q = d->GeodesicWalk(p, 0, Eigen::Vector3d(0, 1, 0));
         // Exact equality, including the offset of 0.3 in y, which a projection onto the line
         // would have set to 0.
         EXPECT_EQ(q, p);
       }},
      {"a tiny along-segment component still moves by the full length",
       [] {
         auto d = contourOf(openLine());
         // The x component only decides the direction; the distance walked is the vector's whole
         // length, about 0.5, so 1.5 becomes 2.0. Only a component of exactly zero, as in the case
         // above, stops the walk.
         expectNear(d->GeodesicWalk(pt(1.5, 0, 0), 0, Eigen::Vector3d(1e-9, 0.5, 0)), pt(2.0, 0, 0), 1e-9);
       }},
      {"the tangent projection turns the whole vector onto the curve",
       [] {
         auto d = contourOf(unitSquare());
         Vec v = vec(3, 4, 0);
         // The length 5 of (3, 4, 0) is kept and the sign comes from its component along the
         // segment. An ordinary projection would give (3, 0, 0).
         expectNear(d->ProjectVectorToSurfaceTangent(v, pt(0.5, 0, 0), 0), vec(5, 0, 0));
         v = vec(-3, 4, 0);
         expectNear(d->ProjectVectorToSurfaceTangent(v, pt(0.5, 0, 0), 0), vec(-5, 0, 0));
         v = vec(0, 4, 0);
         // With no component along the segment there is no sign to choose, so the result is
         // exactly zero instead of a vector of length 4.
         expectNear(d->ProjectVectorToSurfaceTangent(v, pt(0.5, 0, 0), 0), vec(0, 0, 0), 0.0);
       }},
      {"ApplyConstraints always returns true and snaps onto the curve",
       [] {
         auto d = contourOf(unitSquare());
         Point on = pt(0.5, 0, 0);
         EXPECT_TRUE(d->ApplyConstraints(on, 0));
         // A point already on the curve must not drift, hence the zero tolerance.
         expectNear(on, pt(0.5, 0, 0), 0.0);
         Point off = pt(0.4, -2, 3);
         EXPECT_TRUE(d->ApplyConstraints(off, 1));
         expectNear(off, pt(0.4, 0, 0));
         expectNear(d->GetValidLocationNear(pt(2, 0.5, 0)), pt(1, 0.5, 0));
       }},
      {"a particle's line is kept while it projects onto the line's first point",
       [] {
         auto d = contourOf(unitSquare());
         Point p = pt(0.5, 0, 0);
         d->ApplyConstraints(p, 0);  // particle 0 on segment 0
         // A value no squared distance can have, so the check below can tell that the output was
         // left alone.
         double dist2 = -1.0;
         double closest[3];
         const double atStart[3] = {0.0, 0.5, 0.0};  // on segment 3, coordinate 0 on segment 0
         // Segment 3 contains this point, yet the remembered segment 0 is returned because the
         // coordinate on it is 0. On this path closest is the query point itself and dist2 is not
         // written.
         EXPECT_EQ(d->GetLineForPoint(atStart, 0, dist2, closest), 0);
         EXPECT_EQ(closest[0], 0.0);
         EXPECT_EQ(closest[1], 0.5);
         EXPECT_EQ(dist2, -1.0);
         const double inside[3] = {0.5, 0.2, 0.0};  // coordinate 0.5: the nearest line is searched
         EXPECT_EQ(d->GetLineForPoint(inside, 0, dist2, closest), 0);
         // The search finds (0.5, 0, 0) on segment 0, at a squared distance of 0.2 * 0.2.
         EXPECT_NEAR(dist2, 0.04, 1e-12);
         const double elsewhere[3] = {1.2, 0.5, 0.0};
         EXPECT_EQ(d->GetLineForPoint(elsewhere, 0, dist2, closest), 1);
       }},
      {"a split with global x = 0 steps toward the segment's first point",
       [] {
         auto d = contourOf(openLine(2.0));
         // The expected offset is 0.00004, worked out without the 7.0 passed as the last argument.
         const double step = 2.0 / 50000.0;
         expectNear(d->GetPositionAfterSplit(pt(3, 0, 0), vec(0, 1, 0), vec(0, 1, 0), 7.0), pt(3 - step, 0, 0), 1e-12);
         // Only the third argument differs from the call above: its x of -0.5 instead of 0 turns
         // the step away from the segment's first point at x = 2, toward x = 4.
         expectNear(d->GetPositionAfterSplit(pt(3, 0, 0), vec(0, 1, 0), vec(-0.5, 1, 0), 7.0), pt(3 + step, 0, 0),
                    1e-12);
       }},
      {"constants, type and zero crossing",
       [] {
         auto d = contourOf(unitSquare());
         EXPECT_FALSE(d->IsFixed());
         EXPECT_EQ(d->GetDomainType(), DomainType::Contour);
         EXPECT_EQ(d->GetCurvature(pt(0.3, 0, 0), 0), 0.15);
         // A point far off the curve and an index of -1 give the same constant, so neither
         // argument affects it.
         EXPECT_EQ(d->GetCurvature(pt(50, 9, 1), -1), 0.15);
         EXPECT_EQ(d->GetSurfaceMeanCurvature(), 0.15);
         EXPECT_EQ(d->GetSurfaceStdDevCurvature(), 0.02);
         EXPECT_DOUBLE_EQ(d->GetAverageEdgeLength(), 1.0);
         expectNear(d->GetZeroCrossingPoint(), pt(1, 1, 0));
       }},
      {"GetMaxDiameter of a unit-square outline is 11",
       [] {
         auto d = contourOf(unitSquare());
         // The longest side of the bounding box, not its diagonal: the box reaches 5 beyond the
         // square on each side, so x and y run from -5 to 6 and the flat z from -5 to 5.
         EXPECT_DOUBLE_EQ(d->GetMaxDiameter(), 11.0);
         expectNear(d->GetLowerBound(), pt(-5, -5, -5));
         expectNear(d->GetUpperBound(), pt(6, 6, 5));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(ContourDomain, RefusesWhatContoursDoNotHave) {
  auto d = contourOf(unitSquare());
  const Point p = pt(0.5, 0, 0);
  using test::exceptionText;
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { d->SampleGradientAtPoint(p, 0); }),
            "Contours do not have gradients");
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { d->SampleNormalAtPoint(p, 0); }), "Contours do not have normals");
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { d->SampleGradNAtPoint(p, 0); }),
            "Contours do not have gradient of normals");
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { d->GetSurfaceArea(); }), "Contours do not have area");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double bad[3] = {nan, 0.0, 0.0};
  // The NaN in the point makes its coordinate on the line NaN, which must be reported instead of
  // being used to pick a segment.
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { d->ComputeLineCoordinate(bad, 0); }),
            "numerical error in ContourDomain::ComputeLineCoordinate");
  Point q = pt(0.5, 0, 0);
  // Gives particle 3 a remembered segment, so that GetLineForPoint has a line on which to compute
  // the bad point's coordinate.
  d->ApplyConstraints(q, 3);
  double dist2 = 0.0;
  double closest[3];
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { d->GetLineForPoint(bad, 3, dist2, closest); }),
            "numerical error in ContourDomain::ComputeLineCoordinate");

  auto empty = std::make_shared<ContourDomain>();
  // A domain without a curve counts as fixed, and the refused inputs below must leave it that way.
  EXPECT_TRUE(empty->IsFixed());
  // Only the presence of a message is checked, so its wording may change freely.
  EXPECT_NE(test::invalidArgument([&] { empty->SetPolyLine(nullptr); }), "");
  EXPECT_NE(test::invalidArgument([&] { empty->SetPolyLine(vtkSmartPointer<vtkPolyData>::New()); }), "");
  EXPECT_TRUE(empty->IsFixed());
}

// A contour stored as one polyline cell is split into its segments: it behaves exactly
// like the same curve given as two-point cells.
TEST(ContourDomain, PolylineCellsAreSplitIntoSegments) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed circle" : "open arc");
    const auto points = test::circlePoints(10.0, 24);
    auto segments = contourOf(test::makePolyline(points, closed, false));
    auto oneCell = contourOf(test::makePolyline(points, closed, true));
    // The closing segment makes 24 out of 24 points; the open arc has one fewer. Point 0 likewise
    // touches two segments when closed and one when it is an end.
    ASSERT_EQ(oneCell->NumberOfLines(), closed ? 24 : 23);
    EXPECT_EQ(oneCell->NumberOfLines(), segments->NumberOfLines());
    EXPECT_EQ(oneCell->NumberOfLinesIncidentOnPoint(0), closed ? 2 : 1);
    EXPECT_DOUBLE_EQ(oneCell->GetAverageEdgeLength(), segments->GetAverageEdgeLength());

    // These points lie slightly off the curve, and index -1 is used for them below, so segments
    // have to be found from position alone.
    const std::vector<Point> particles = {pt(10, 0.5, 0), pt(0, 9.9, 0), pt(-10, -1, 0), pt(1, -10.2, 0)};
    for (size_t i = 0; i < particles.size(); ++i) {
      for (size_t j = 0; j < particles.size(); ++j) {
        const double expected = segments->Distance(particles[i], -1, particles[j], -1);
        EXPECT_DOUBLE_EQ(oneCell->Distance(particles[i], -1, particles[j], -1), expected) << i << " " << j;
      }
      // Longer than two edges of about 2 * 10 * sin(pi / 24) = 2.61, so the walks depend on how
      // segments are linked at their shared points.
      const Eigen::Vector3d walk(0.0, 7.0, 0.0);
      const Point a = segments->GeodesicWalk(particles[i], -1, walk);
      const Point b = oneCell->GeodesicWalk(particles[i], -1, walk);
      expectNear(b, a, 1e-12);
    }
  }
}

// Two circles in one poly data: particles on different circles are never neighbours.
TEST(ContourDomain, SeparatePiecesAreInfinitelyFarApart) {
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  append->AddInputData(test::makePolyline(test::circlePoints(5.0, 16, -20.0), true));
  append->AddInputData(test::makePolyline(test::circlePoints(5.0, 16, 20.0), true));
  append->Update();
  auto d = contourOf(append->GetOutput());
  // Appending keeps the points of both inputs, 16 + 16, and adds no segment between the circles.
  ASSERT_EQ(d->NumberOfPoints(), 32);

  const Point a = pt(-15, 0.5, 0);
  const Point sameCircle = pt(-25, 0.2, 0);
  const Point otherCircle = pt(15, 0.1, 0);
  // Starts nonzero so that the check for zero proves the direction was written.
  Vec dir = vec(1, 1, 1);
  EXPECT_EQ(d->Distance(a, 0, otherCircle, 1, &dir), kInf);
  expectNear(dir, vec(0, 0, 0), 0.0);
  EXPECT_EQ(d->SquaredDistance(a, 0, otherCircle, 1), kInf);
  double dist = 0.0;
  // Even a huge limit must not admit an unreachable point, and the distance output is still set.
  EXPECT_FALSE(d->IsWithinDistance(a, 0, otherCircle, 1, 1e300, dist));
  EXPECT_EQ(dist, kInf);
  // On one circle the way round is finite and longer than the straight distance.
  const double around = d->Distance(a, 0, sameCircle, 2);
  EXPECT_GT(around, 10.0);
  // The two points are nearly opposite on a circle of radius 5, so the way round is close to half
  // its circumference, 15.7; the 0.5 leaves room for their offsets.
  EXPECT_LT(around, M_PI * 5.0 + 0.5);

  auto neighbourhood = ParticleRegionNeighborhood::New();
  neighbourhood->SetDomain(d);
  neighbourhood->AddPosition(a, 0);
  neighbourhood->AddPosition(otherCircle, 1);
  neighbourhood->AddPosition(sameCircle, 2);
  const auto found = neighbourhood->FindNeighborhoodPoints(a, 0, 1000.0);
  // The other circle's particle is only about 30 away in a straight line, well inside the radius,
  // so its absence shows that the curve distance decides. The queried particle itself is not
  // reported either.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Index, 2u);
}

// The one-entry distance cache must not outlive a move of its particle.
TEST(ContourDomain, DistanceAfterAWalkMeasuresFromTheNewSegment) {
  auto d = contourOf(unitSquare());
  const Point a = pt(0.5, 0, 0);  // segment 0
  const Point b = pt(0.5, 1, 0);  // segment 2
  // Both ways round are 0.5 + 1 + 0.5 here, and this call fills the cache for particle 0.
  EXPECT_NEAR(d->Distance(a, 0, b, 1), 2.0, 1e-12);
  const Point moved = d->GeodesicWalk(a, 0, Eigen::Vector3d(0.8, 0, 0));  // onto segment 1
  expectNear(moved, pt(1, 0.3, 0));

  auto fresh = contourOf(unitSquare());
  const double expected = fresh->Distance(moved, 0, b, 1);
  // From (1, 0.3) up to the corner is 0.7, then 0.5 along segment 2.
  EXPECT_NEAR(expected, 1.2, 1e-12);
  EXPECT_DOUBLE_EQ(d->Distance(moved, 0, b, 1), expected);
  // The cached first point still serves the same particle at the same place.
  EXPECT_DOUBLE_EQ(d->Distance(moved, 0, pt(0, 0.5, 0), 2), 1.8);
}

// Our all-pairs table matches N runs of VTK's Dijkstra path filter: on a closed and an
// open curve whose vertex ids do not follow the curve, and on a closed curve with a
// chord and an open tail (vertices of degree 1, 2 and 3). Edge lengths are uneven.
TEST(ContourDomain, VertexGeodesicsMatchVtkDijkstra) {
  const int m = 12;
  Eigen::MatrixX3d V(m + 2, 3);
  for (int i = 0; i < m; ++i) {
    const double angle = 2.0 * M_PI * i / m;
    // The radius cycles through 5, 6 and 7 while z climbs, which makes the edge lengths uneven.
    const double r = 5.0 + (i % 3);
    V.row(i) << r * std::cos(angle), r * std::sin(angle), 0.3 * i;
  }
  V.row(m) << 9, 9, 1;
  V.row(m + 1) << 12, 10, 2;
  // A permutation of 0 to 11 giving the order of the vertices along the curve; a repeated or
  // missing entry would change the graph.
  const std::vector<int> shuffled = {0, 5, 2, 9, 1, 11, 4, 7, 3, 10, 6, 8};
  auto curve = [&](bool closed) {
    std::vector<std::array<int, 2>> edges;
    for (int k = 0; k + 1 < m; ++k) {
      edges.push_back({shuffled[k], shuffled[k + 1]});
    }
    if (closed) {
      edges.push_back({shuffled[m - 1], shuffled[0]});
    }
    return edges;
  };
  auto branched = curve(true);
  branched.push_back({0, 6});
  branched.push_back({3, m});
  branched.push_back({m, m + 1});

  const std::vector<std::pair<const char*, std::vector<std::array<int, 2>>>> graphs = {
      {"closed", curve(true)}, {"open", curve(false)}, {"chord and tail", branched}};
  for (const auto& [name, edgeList] : graphs) {
    SCOPED_TRACE(name);
    // Vertices 12 and 13 belong to the tail alone, so the other two graphs leave them out. The
    // std::string makes this compare text; two const char* would compare addresses.
    const int n = name == std::string("chord and tail") ? m + 2 : m;
    Eigen::MatrixX2i E(static_cast<Eigen::Index>(edgeList.size()), 2);
    auto points = vtkSmartPointer<vtkPoints>::New();
    // vtkPoints stores floats by default, whose rounding would exceed the 1e-9 tolerance below.
    points->SetDataTypeToDouble();
    for (int i = 0; i < n; ++i) {
      points->InsertNextPoint(V(i, 0), V(i, 1), V(i, 2));
    }
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (size_t e = 0; e < edgeList.size(); ++e) {
      E.row(static_cast<Eigen::Index>(e)) << edgeList[e][0], edgeList[e][1];
      const vtkIdType ids[2] = {edgeList[e][0], edgeList[e][1]};
      lines->InsertNextCell(2, ids);
    }
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    poly->SetLines(lines);
    const Eigen::MatrixXd ours = allPairsEdgeGeodesics(V.topRows(n), E);

    auto dijkstra = vtkSmartPointer<vtkDijkstraGraphGeodesicPath>::New();
    dijkstra->SetInputData(poly);
    auto weights = vtkSmartPointer<vtkDoubleArray>::New();
    for (int i = 0; i < n; ++i) {
      dijkstra->SetStartVertex(i);
      // The end vertex can be any vertex: by default the filter does not stop on reaching it, so
      // the cumulative weights cover the whole graph from vertex i.
      dijkstra->SetEndVertex((i + 1) % n);
      dijkstra->Update();
      dijkstra->GetCumulativeWeights(weights);
      ASSERT_EQ(weights->GetNumberOfTuples(), n);
      for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(ours(i, j), weights->GetValue(j), 1e-9) << i << " -> " << j;
      }
    }
  }

  // Unreachable vertices and bad edges.
  Eigen::MatrixX3d three(3, 3);
  // Vertex 2 has no edge: its distance to itself is still 0, and from the others it is infinite.
  three << 0, 0, 0, 1, 0, 0, 5, 5, 5;
  Eigen::MatrixX2i one(1, 2);
  one << 0, 1;
  const Eigen::MatrixXd apart = allPairsEdgeGeodesics(three, one);
  EXPECT_EQ(apart(0, 1), 1.0);
  EXPECT_EQ(apart(2, 2), 0.0);
  EXPECT_EQ(apart(0, 2), kInf);
  // With three vertices the largest valid index is 2.
  one << 0, 3;
  EXPECT_NE(test::invalidArgument([&] { allPairsEdgeGeodesics(three, one); }), "");
}

// Neighbourhood queries on a circle use the distance along the curve: particles at the
// middles of segments i and j of a 32-gon are |i - j| edge lengths apart the short way.
TEST(ContourDomain, NeighbourhoodsUseDistancesAlongTheCurve) {
  const int count = 32;
  auto d = contourOf(test::makeClosedPolyline(10.0, count));
  // The chord of one side of a regular 32-gon of radius 10, about 1.96.
  const double edge = 2.0 * 10.0 * std::sin(M_PI / count);
  auto middle = [&](int s) {
    const auto a = d->GetPoint(s);
    const auto b = d->GetPoint((s + 1) % count);
    return pt(0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.0);
  };
  // The position in this list is the particle index: particle 4 sits on segment 30, which is two
  // edges from segment 0 across the closing point.
  const std::vector<int> segments = {0, 1, 2, 5, 30, 16};

  auto region = ParticleRegionNeighborhood::New();
  auto surface = ParticleSurfaceNeighborhood::New();
  surface->SetNormalWeighting(false);  // as the sampler sets it for contours
  region->SetDomain(d);
  surface->SetDomain(d);
  for (unsigned int k = 0; k < segments.size(); ++k) {
    region->AddPosition(middle(segments[k]), k);
    surface->AddPosition(middle(segments[k]), k);
  }

  // The straight distance between the middles of segments 0 and 2 is shorter than two
  // edges; the distance reported is the one along the curve.
  const double radius = 2.1 * edge;
  // Keyed by particle index, not by segment.
  std::map<unsigned int, double> expected = {{1, edge}, {2, 2 * edge}, {4, 2 * edge}};
  const auto fromRegion = region->FindNeighborhoodPoints(middle(0), 0, radius);
  std::vector<double> weights, distances;
  const auto fromSurface = surface->FindNeighborhoodPoints(middle(0), 0, weights, distances, radius);
  ASSERT_EQ(fromRegion.size(), expected.size());
  ASSERT_EQ(fromSurface.size(), expected.size());
  for (size_t k = 0; k < fromSurface.size(); ++k) {
    EXPECT_TRUE(expected.count(fromRegion[k].Index)) << fromRegion[k].Index;
    // Must stop the test here, because expected[...] below would insert a missing index with
    // distance 0.
    ASSERT_TRUE(expected.count(fromSurface[k].Index)) << fromSurface[k].Index;
    EXPECT_NEAR(distances[k], expected[fromSurface[k].Index], 1e-5);  // float points
    EXPECT_EQ(weights[k], 1.0);
  }
}

}  // namespace
}  // namespace zorvane
