/*
 * Checks MeshDomain, which answers geometric questions about a surface by passing them to a mesh
 * wrapper. Most cases run a real VtkMeshWrapper over small generated surfaces whose answers can be
 * worked out by hand, and one test swaps in a mock to pin the exact arguments handed on. The
 * particle index matters throughout: ApplyConstraints snaps a point and caches its face under that
 * index, and later calls for the same particle can reuse it, while -1 stands for no particle. The
 * last two tests join the domain to field interpolation and to the neighbourhood searches.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vtkPlaneSource.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Mesh/Mesh.h"
#include "Optimize/Domain/MeshDomain.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Optimize/Neighborhood/ParticleRegionNeighborhood.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Support/ExceptionText.h"
#include "Support/ItkPoints.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"

namespace zorvane {
namespace {

using Point = ParticleDomain::PointType;
using Vec = ParticleDomain::VectorDoubleType;
using test::pt;
using ::testing::_;
using ::testing::DoubleEq;
using ::testing::Eq;
using ::testing::Return;
using ::testing::ReturnRef;

// The geodesics flag goes to the wrapper and decides whether distances run along the surface or
// straight through space.
std::shared_ptr<MeshDomain> meshDomainOf(vtkSmartPointer<vtkPolyData> surface, bool geodesics = false) {
  auto domain = std::make_shared<MeshDomain>();
  domain->SetMesh(std::make_shared<VtkMeshWrapper>(surface, geodesics));
  return domain;
}

// Sets the components one by one, giving the tests a vector they can write in a single expression.
Vec vec(double x, double y, double z) {
  Vec v;
  v[0] = x;
  v[1] = y;
  v[2] = z;
  return v;
}

// Weighted sum of three corners. The weights must add up to 1 for the result to lie in the
// triangle's plane, and be non-negative for it to lie inside the triangle.
Point along(const Point& a, const Point& b, const Point& c, double wa, double wb, double wc) {
  return pt(wa * a[0] + wb * b[0] + wc * c[0], wa * a[1] + wb * b[1] + wc * c[1], wa * a[2] + wb * b[2] + wc * c[2]);
}

// A tolerance of 0 demands equal coordinates, which the bounds checks rely on.
void expectNear(const Point& p, const Point& expected, double tol) {
  for (unsigned int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p[k], expected[k], tol) << "coordinate " << k;
  }
}

// The plane through (0, 0, 0), (10, 0, 3) and (0, 10, 2) as 10 x 10 squares of two
// triangles: tilted, so snapping to it does not round to the input's bits.
vtkSmartPointer<vtkPolyData> tiltedPatch() {
  // The filters run on demand, so Update has to come before GetOutput is read or the patch would
  // have no triangles. The returned smart pointer keeps the output alive after both filters are
  // gone.
  auto plane = vtkSmartPointer<vtkPlaneSource>::New();
  plane->SetOrigin(0, 0, 0);
  plane->SetPoint1(10, 0, 3);
  plane->SetPoint2(0, 10, 2);
  plane->SetResolution(10, 10);
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputConnection(plane->GetOutputPort());
  triangles->Update();
  return triangles->GetOutput();
}

// Each check is a void lambda, so a failed ASSERT leaves that case alone and the following ones
// still run.
struct Case {
  const char* name;
  std::function<void()> check;
};

TEST(MeshDomain, AnswersThroughItsSurface) {
  const std::vector<Case> cases = {
      {"type, curvature and area are constants",
       [] {
         // The curvature is asked for on the surface and then far off it with index -1, to show
         // that neither the point nor the index changes the answer.
         auto d = meshDomainOf(test::makeFlatGrid(4, 4, 4.0, 4.0));
         EXPECT_FALSE(d->IsFixed());
         EXPECT_EQ(d->GetDomainType(), DomainType::Mesh);
         EXPECT_EQ(d->GetCurvature(pt(1, 2, 0), 3), 0.15);
         EXPECT_EQ(d->GetCurvature(pt(-40, 9, 7), -1), 0.15);
         EXPECT_EQ(d->GetSurfaceMeanCurvature(), 0.15);
         EXPECT_EQ(d->GetSurfaceStdDevCurvature(), 0.02);
         EXPECT_EQ(d->GetSurfaceArea(), 0.0);
         Vec gradE = vec(1, 2, 3);
         EXPECT_TRUE(d->ApplyVectorConstraints(gradE, pt(1, 1, 0)));
       }},
      {"an update in the plane of a flat patch moves by -u and leaves u alone",
       [] {
         auto d = meshDomainOf(test::makeFlatGrid(10, 10, 10.0, 10.0));
         Point p = pt(5.2, 5.1, 0);
         // Puts p on the surface and caches its face for particle 0, the index used for the walk
         // that follows.
         d->ApplyConstraints(p, 0);
         Vec u = vec(1.0, 0.5, 0.0);
         // The step is subtracted: (5.2, 5.1) - (1.0, 0.5) = (4.2, 4.6). The caller's u is
         // compared afterwards because the negation must not be written back into it.
         expectNear(d->UpdateParticlePosition(p, 0, u), pt(4.2, 4.6, 0), 1e-9);
         EXPECT_EQ(u, vec(1.0, 0.5, 0.0));
       }},
      {"a point 1 above a face snaps onto it",
       [] {
         auto d = meshDomainOf(test::makeFlatGrid(10, 10, 10.0, 10.0));
         // The grid lies in z = 0, so the nearest point is straight below: x and y stay and only z
         // changes.
         Point p = pt(5.3, 5.2, 1.0);
         EXPECT_TRUE(d->ApplyConstraints(p, 0));
         expectNear(p, pt(5.3, 5.2, 0.0), 1e-12);
       }},
      {"a point on its particle's cached face stays exactly as it is",
       [] {
         auto surface = tiltedPatch();
         auto d = meshDomainOf(surface);
         // The corners satisfy z = 0.3x + 0.2y, and the weights give p = (3.3, 0.4, 1.07), well
         // inside one triangle and away from its edges.
         Point p = along(pt(3, 0, 0.9), pt(4, 0, 1.2), pt(3, 1, 1.1), 0.3, 0.3, 0.4);
         d->ApplyConstraints(p, 7);  // caches the face
         // Lifted by 1e-4 along the normal: still on the face within the surface's
         // tolerance, so kept as it is, where a fresh search would project it.
         const double s = 1e-4 / std::sqrt(0.09 + 0.04 + 1.0);
         // Moves p along the normal (-0.3, -0.2, 1), whose length is the square root in s, so the
         // lift is exactly 1e-4 in distance.
         Point onFace = pt(p[0] - 0.3 * s, p[1] - 0.2 * s, p[2] + s);
         Point q = onFace;
         // Same index 7 as the call that filled the cache, so the cached face is tried first and
         // the point is accepted without being projected.
         EXPECT_TRUE(d->ApplyConstraints(q, 7));
         EXPECT_EQ(q, onFace);
         Point fresh = onFace;
         // Index -1 has no cached face, so the full search projects the point back onto the plane
         // and its coordinates change.
         d->ApplyConstraints(fresh, -1);
         EXPECT_NE(fresh, onFace);
       }},
      {"GetMaxDiameter of a 4 x 2 x 1 box is its largest extent plus 10",
       [] {
         auto d = meshDomainOf(test::makeTriangleBox(0, 0, 0, 4, 2, 1));
         // The bounds are the box widened by 5 on each side, from -5 to 9 along x, so the largest
         // extent is 4 + 2 * 5 = 14. The zero crossing point is the corner (4, 2, 1) of the box
         // itself, not of the widened bounds.
         EXPECT_DOUBLE_EQ(d->GetMaxDiameter(), 14.0);
         expectNear(d->GetLowerBound(), pt(-5, -5, -5), 0.0);
         expectNear(d->GetUpperBound(), pt(9, 7, 6), 0.0);
         expectNear(d->GetZeroCrossingPoint(), pt(4, 2, 1), 1e-9);
       }},
      {"two points on one face are their straight distance apart, geodesics on",
       [] {
         auto sphere = test::makeIcosphere(10.0, 3);
         auto d = meshDomainOf(sphere, true);
         const vtkIdType* ids;
         vtkIdType n;
         // Fetches the three vertex ids of an arbitrary face, number 5. The corner lambda copies
         // the coordinates at once, since the buffer behind GetPoint may be reused by a later
         // call.
         sphere->GetCellPoints(5, n, ids);
         auto corner = [&](int k) {
           const double* x = sphere->GetPoint(ids[k]);
           return pt(x[0], x[1], x[2]);
         };
         // Both weight sets are positive and add up to 1, so a and b lie inside the same flat
         // triangle, where the path along the surface is the straight segment.
         const Point a = along(corner(0), corner(1), corner(2), 0.6, 0.2, 0.2);
         const Point b = along(corner(0), corner(1), corner(2), 0.1, 0.5, 0.4);
         const double straight = a.SquaredEuclideanDistanceTo(b);
         // The tolerance is relative, so it keeps its meaning if the sphere or the face changes
         // size.
         EXPECT_NEAR(d->SquaredDistance(a, 0, b, 1), straight, 1e-9 * straight);
       }},
      {"without SetMesh: fixed, points unchanged, the origin",
       [] {
         // A domain without a mesh counts as fixed: constraints succeed without touching the
         // point, and bounds and diameter are zero.
         MeshDomain d;
         EXPECT_TRUE(d.IsFixed());
         EXPECT_EQ(d.GetSurfaceMesh(), nullptr);
         EXPECT_EQ(d.GetZeroCrossingPoint(), pt(0, 0, 0));
         Point p = pt(1.5, -2, 3);
         EXPECT_TRUE(d.ApplyConstraints(p, 0));
         EXPECT_EQ(p, pt(1.5, -2, 3));
         EXPECT_EQ(d.GetValidLocationNear(p), p);
         EXPECT_EQ(d.GetMaxDiameter(), 0.0);
         EXPECT_EQ(d.GetLowerBound(), pt(0, 0, 0));
         EXPECT_EQ(d.GetCurvature(p, 0), 0.15);
         // Must be accepted without a mesh, when there is no wrapper whose cache could be cleared.
         d.InvalidateParticlePosition(0);
         // A distance has no neutral answer without a surface, so it throws, even for two
         // particles at the same point.
         EXPECT_EQ(test::exceptionText<std::runtime_error>([&] { d.Distance(p, 0, p, 1); }),
                   "MeshDomain: no mesh has been set");
         // A null mesh is refused with an exception, and the domain stays in its fixed state.
         EXPECT_NE(test::invalidArgument([&] { d.SetMesh(nullptr); }), "");
         EXPECT_TRUE(d.IsFixed());
       }},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure reported inside the lambda, which would otherwise show
    // just a line.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// Mock wrapper for checking calls rather than geometry. Types that contain a comma, such as
// vnl_vector_fixed<double, 3>, are wrapped in parentheses because the macro would otherwise split
// them into two arguments.
class RecordingWrapper : public MeshWrapper {
 public:
  MOCK_METHOD(double, ComputeDistance, (const PointType&, int, const PointType&, int, (vnl_vector_fixed<double, 3>*)),
              (const, override));
  MOCK_METHOD(bool, IsWithinDistance, (const PointType&, int, const PointType&, int, double, double&),
              (const, override));
  MOCK_METHOD(PointType, GeodesicWalk, (PointType, int, (vnl_vector_fixed<double, 3>)), (const, override));
  MOCK_METHOD(PointType, GetPointOnMesh, (), (const, override));
  MOCK_METHOD(const PointType&, GetMeshLowerBound, (), (const, override));
  MOCK_METHOD(const PointType&, GetMeshUpperBound, (), (const, override));
  MOCK_METHOD((vnl_vector_fixed<double, 3>), ProjectVectorToSurfaceTangent,
              (const PointType&, int, (vnl_vector_fixed<double, 3>&)), (const, override));
  MOCK_METHOD((vnl_vector_fixed<float, 3>), SampleNormalAtPoint, (PointType, int), (const, override));
  MOCK_METHOD(GradNType, SampleGradNAtPoint, (PointType, int), (const, override));
  MOCK_METHOD(PointType, SnapToMesh, (PointType, int), (const, override));
  MOCK_METHOD(void, InvalidateParticle, (int), (override));
  MOCK_METHOD(bool, IsGeodesicsEnabled, (), (const, override));
  MOCK_METHOD(vtkSmartPointer<vtkPolyData>, GetPolydata, (), (const, override));
};

// What the domain hands to its wrapper: the index -1 for a location search (no particle
// cache touched), the update negated, the normal for the gradient, the distance without
// a direction for the squared distance.
TEST(MeshDomain, ForwardsToTheWrapperWithTheRightArguments) {
  // StrictMock turns any call without a matching expectation into a failure, so the test also
  // proves that the domain makes no extra calls.
  auto wrapper = std::make_shared<::testing::StrictMock<RecordingWrapper>>();
  // WillOnce allows exactly one read of the polydata for SetMesh and GetSurfaceMesh together.
  EXPECT_CALL(*wrapper, GetPolydata()).WillOnce(Return(test::makeFlatGrid(2, 2, 1.0, 1.0)));
  MeshDomain d;
  d.SetMesh(wrapper);
  ASSERT_NE(d.GetSurfaceMesh(), nullptr);

  const Point p = pt(1, 2, 3);
  const Point snapped = pt(1, 2, 0);
  EXPECT_CALL(*wrapper, SnapToMesh(p, -1)).WillOnce(Return(snapped));
  EXPECT_EQ(d.GetValidLocationNear(p), snapped);

  EXPECT_CALL(*wrapper, GeodesicWalk(p, 4, vec(-1, 2, -3))).WillOnce(Return(snapped));
  Vec update = vec(1, -2, 3);
  EXPECT_EQ(d.UpdateParticlePosition(p, 4, update), snapped);

  vnl_vector_fixed<float, 3> normal(0.0f, 0.0f, 1.0f);
  // Two calls are expected because the gradient and the normal both come from SampleNormalAtPoint;
  // a call to SampleGradNAtPoint would fail the strict mock.
  EXPECT_CALL(*wrapper, SampleNormalAtPoint(p, 2)).Times(2).WillRepeatedly(Return(normal));
  EXPECT_EQ(d.SampleGradientAtPoint(p, 2), normal);
  EXPECT_EQ(d.SampleNormalAtPoint(p, 2), normal);

  // The wrapper returns a plain distance of 3, and the domain does the squaring: 3 * 3 = 9.
  EXPECT_CALL(*wrapper, ComputeDistance(p, 1, snapped, 2, Eq(nullptr))).WillOnce(Return(3.0));
  EXPECT_EQ(d.SquaredDistance(p, 1, snapped, 2), 9.0);

  // The limit is handed on as 5.0, not squared. The underscore accepts any output argument, and
  // the mock leaves dist alone.
  EXPECT_CALL(*wrapper, IsWithinDistance(p, 1, snapped, 2, DoubleEq(5.0), _)).WillOnce(Return(true));
  double dist = 0.0;
  EXPECT_TRUE(d.IsWithinDistance(p, 1, snapped, 2, 5.0, dist));

  EXPECT_CALL(*wrapper, InvalidateParticle(6));
  d.InvalidateParticlePosition(6);
}

// The surface mesh shares the input's fields: "f" = z interpolates to each particle's z.
TEST(MeshDomain, SurfaceMeshInterpolatesTheInputFieldsAtParticles) {
  auto sphere = test::makeUVSphere(10.0, 32);
  // The field is added before the domain is built, so it is already on the polydata that the
  // surface mesh is made from.
  test::addFloatPointField(sphere, "f", [](double, double, double z) { return static_cast<float>(z); });
  auto d = meshDomainOf(sphere);
  const std::shared_ptr<Mesh> mesh = d->GetSurfaceMesh();
  ASSERT_NE(mesh, nullptr);
  // None of these points lies on the sphere, for example (3, 4, 8) is about 9.43 from the centre.
  // They are snapped first and compared with the z they have afterwards; z is linear, so
  // interpolation inside a flat triangle reproduces it up to float rounding.
  const std::vector<Point> starts = {pt(3, 4, 8), pt(-9, 1, -2), pt(0.5, -0.5, -11), pt(6, -6, 1)};
  for (size_t i = 0; i < starts.size(); ++i) {
    Point p = starts[i];
    d->ApplyConstraints(p, static_cast<int>(i));
    EXPECT_NEAR(mesh->interpolateFieldAtPoint("f", p), p[2], 1e-5) << i;
  }
}

// Neighbourhoods over a sphere of radius 10 with geodesics: the particle at polar angle
// 1.2 is 11.3 away in a straight line but 12 along the surface, so a radius of 11.6
// leaves it out.
TEST(MeshDomain, NeighbourhoodsUseGeodesicDistances) {
  auto d = meshDomainOf(test::makeIcosphere(10.0, 4), true);
  // Theta is the polar angle and phi the azimuth. The index given here must match the one later
  // used in AddPosition, so that each particle's cached face belongs to its own position.
  auto onSphere = [&](double theta, double phi, unsigned int idx) {
    Point p = pt(10 * std::sin(theta) * std::cos(phi), 10 * std::sin(theta) * std::sin(phi), 10 * std::cos(theta));
    d->ApplyConstraints(p, static_cast<int>(idx));
    return p;
  };
  // Particle 0 sits at the pole, so its surface distance to the others is 10 * theta: 5, 12, 25
  // and 9.
  const std::vector<std::pair<double, double>> angles = {{0.0, 0.0}, {0.5, 0.3}, {1.2, 2.0}, {2.5, 1.0}, {0.9, 4.0}};
  auto region = ParticleRegionNeighborhood::New();
  auto surface = ParticleSurfaceNeighborhood::New();
  region->SetDomain(d);
  surface->SetDomain(d);
  std::vector<Point> particles;
  for (unsigned int k = 0; k < angles.size(); ++k) {
    particles.push_back(onSphere(angles[k].first, angles[k].second, k));
    region->AddPosition(particles.back(), k);
    surface->AddPosition(particles.back(), k);
  }
  // Guards the premise: particle 2 is nearer than the radius in a straight line, so only surface
  // distances can exclude it.
  ASSERT_LT(particles[0].EuclideanDistanceTo(particles[2]), 11.4);

  const double radius = 11.6;
  // Particles 2 and 3 are out at 12 and 25, and the query particle does not list itself as its own
  // neighbour.
  const std::map<unsigned int, double> expected = {{1, 5.0}, {4, 9.0}};
  const auto fromRegion = region->FindNeighborhoodPoints(particles[0], 0, radius);
  std::vector<double> weights, distances;
  const auto fromSurface = surface->FindNeighborhoodPoints(particles[0], 0, weights, distances, radius);
  ASSERT_EQ(fromRegion.size(), expected.size());
  ASSERT_EQ(fromSurface.size(), expected.size());
  for (size_t k = 0; k < fromSurface.size(); ++k) {
    EXPECT_TRUE(expected.count(fromRegion[k].Index)) << fromRegion[k].Index;
    // Results are looked up by index, so their order does not matter. ASSERT is needed because
    // at() on the next line would throw for an unexpected index.
    ASSERT_TRUE(expected.count(fromSurface[k].Index)) << fromSurface[k].Index;
    // The 3% margin allows for the faceted sphere but still rejects a straight-line distance for
    // particle 4: 20 * sin(0.45) is about 8.70, while 9 - 0.27 = 8.73.
    EXPECT_NEAR(distances[k], expected.at(fromSurface[k].Index), 0.03 * expected.at(fromSurface[k].Index));
    EXPECT_EQ(weights[k], 1.0);  // normals within 52 degrees of the query's
  }
}

}  // namespace
}  // namespace zorvane
