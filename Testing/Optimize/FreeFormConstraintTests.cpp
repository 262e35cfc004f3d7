/*
 * Checks the free form constraint, which marks the allowed part of a surface with a per-vertex
 * paint named "ffc_paint": 1 is allowed, 0 is excluded. The tests follow that paint from a
 * definition surface through its in/out snapshot onto other meshes, and from there to the border
 * loops and to the signed distance and gradient fields used for evaluation. Spheres of radius 10
 * painted by height give answers that can be computed exactly. Further tests cover paint without a
 * border, older constraints given as boundary loops and a query point, the set and reset state,
 * and unusable input.
 */
#include <gtest/gtest.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "Mesh/Mesh.h"
#include "Optimize/Constraints/FreeFormConstraint.h"
#include "Support/LogCapture.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"

using zorvane::FreeFormConstraint;
using zorvane::Mesh;
using zorvane::test::addFloatPointField;
using zorvane::test::LogCapture;
using zorvane::test::makeUVSphere;

namespace {

const char* const ERROR_NO_POINTS = "Unable to apply free form constraint to polydata, no points";

Eigen::Vector3d pointOf(vtkPolyData* surface, vtkIdType i) {
  double x[3];
  surface->GetPoint(i, x);
  return Eigen::Vector3d(x[0], x[1], x[2]);
}

// Gives null both when the array is missing and when it holds another type than float, so callers
// check the result before reading it.
vtkFloatArray* paintOf(vtkPolyData* surface) {
  return vtkFloatArray::SafeDownCast(surface->GetPointData()->GetArray("ffc_paint"));
}

vtkSmartPointer<vtkPolyData> paintedSphere(int resolution, const std::function<float(double, double, double)>& paint) {
  auto sphere = makeUVSphere(10.0, resolution);
  addFloatPointField(sphere, "ffc_paint", paint);
  return sphere;
}

// A vertex exactly at z = 0 counts as excluded.
float upperHalf(double, double, double z) { return z > 0 ? 1.0f : 0.0f; }

//! A constraint painted on `definition`, snapshotted as it is before saving.
FreeFormConstraint paintedConstraint(vtkSmartPointer<vtkPolyData> definition) {
  FreeFormConstraint ffc;
  ffc.setDefinition(definition);
  ffc.setPainted(true);
  // Has to come after setDefinition, whose surface it copies. The tests below rely on this
  // snapshot to bring the paint to a different mesh.
  ffc.createInoutPolyData();
  return ffc;
}

//! Circle of radius 10 around the origin in the plane with the given normal axis.
FreeFormConstraint::Boundary greatCircle(int normalAxis, int count = 200) {
  FreeFormConstraint::Boundary circle;
  for (int i = 0; i < count; i++) {
    const double a = 2.0 * M_PI * i / count;
    Eigen::Vector3d p = Eigen::Vector3d::Zero();
    // The circle lies in the two axes that follow the normal in cyclic order: normal 2 (z) gives x
    // and y, normal 0 (x) gives y and z. The angle stops one step short of a full turn, so the
    // first point is not repeated at the end.
    p[(normalAxis + 1) % 3] = 10.0 * std::cos(a);
    p[(normalAxis + 2) % 3] = 10.0 * std::sin(a);
    circle.push_back(p);
  }
  return circle;
}

}  // namespace

TEST(FreeFormConstraintTests, BoundaryOfAHalfPaintedSphereIsTheEquator) {
  auto sphere = paintedSphere(64, upperHalf);
  FreeFormConstraint ffc;
  ffc.setDefinition(sphere);
  ffc.setPainted(true);
  ffc.computeBoundaries();

  // The paint jumps from 0 to 1 between two rings that lie symmetrically about the equator, so the
  // border runs halfway between them at z = 0. Its points sit on straight mesh edges and so
  // slightly inside the sphere, which the tolerance of 0.1 on the radius allows for.
  ASSERT_EQ(ffc.boundaries().size(), 1u);
  const auto& loop = ffc.boundaries()[0];
  EXPECT_GE(loop.size(), 64u);
  for (const Eigen::Vector3d& p : loop) {
    EXPECT_NEAR(p.z(), 0.0, 1e-6);
    EXPECT_NEAR(p.norm(), 10.0, 0.1);
  }
  // The query point is a vertex painted 1.0.
  const Eigen::Vector3d query = ffc.getQueryPoint();
  EXPECT_NEAR(query.norm(), 10.0, 1e-5);
  EXPECT_GT(query.z(), 0.0);
}

TEST(FreeFormConstraintTests, UniformPaintHasNoBoundaryAndKeepsTheQueryPoint) {
  // Both extremes are tried, since neither all allowed nor all excluded has a place where the
  // paint changes.
  for (float value : {1.0f, 0.0f}) {
    FreeFormConstraint ffc;
    ffc.setDefinition(paintedSphere(16, [value](double, double, double) { return value; }));
    // With no border there is nothing to derive a new query point from, so this value has to
    // survive computeBoundaries.
    ffc.setQueryPoint({1, 2, 3});
    ffc.boundaries().push_back({{0, 0, 0}});  // stale: recomputed away
    ffc.computeBoundaries();
    EXPECT_TRUE(ffc.boundaries().empty()) << value;
    EXPECT_EQ(ffc.getQueryPoint(), Eigen::Vector3d(1, 2, 3)) << value;
  }
}

TEST(FreeFormConstraintTests, GradientFieldsAreTheSignedGeodesicDistanceToTheBorder) {
  FreeFormConstraint ffc = paintedConstraint(paintedSphere(64, upperHalf));
  // The optimizer's mesh is another surface: the paint is carried onto it.
  auto mesh = std::make_shared<Mesh>(makeUVSphere(10.0, 64));
  ffc.setMesh(mesh);
  ffc.computeGradientFields(mesh);

  vtkPolyData* surface = mesh->polyData();
  vtkDataArray* value = surface->GetPointData()->GetArray("value");
  vtkDataArray* gradient = surface->GetPointData()->GetArray("Gradient");
  vtkDataArray* vff = surface->GetCellData()->GetArray("vff");
  ASSERT_TRUE(value && gradient && vff);
  EXPECT_EQ(surface->GetPointData()->GetScalars(), value);
  ASSERT_EQ(vff->GetNumberOfTuples(), surface->GetNumberOfCells());

  // |value| is the distance along the surface to the equator, 10 * |latitude|, within
  // 5% plus one ring spacing: the distance is measured from the mesh vertices nearest
  // to the border, which may all lie on one of the two rings next to the equator (half
  // a ring off), and the heat method falls short by a fraction of an edge length near
  // its sources (up to another half ring here).
  const double ring = 10.0 * M_PI / 63.0;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    const Eigen::Vector3d x = pointOf(surface, i);
    // Latitude times radius is the arc length to the equator: z = 5 gives asin(0.5) = 0.5236 and
    // so a distance of 5.236, with a tolerance of 0.262 plus one ring of 0.499.
    const double expected = 10.0 * std::abs(std::asin(x.z() / 10.0));
    const double v = value->GetComponent(i, 0);
    ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(std::abs(v), expected, 0.05 * expected + ring) << "vertex " << i;
    // The painted side is negative. Close to the equator the distance is of the same size as its
    // error, so the sign is checked only beyond a height of 1.
    if (std::abs(x.z()) > 1.0) {
      EXPECT_EQ(v < 0, x.z() > 0) << "vertex " << i;
    }
  }

  // "vff" points away from the painted region (southwards), except at the poles,
  // where the direction of a face is ill-defined.
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType f = 0; f < surface->GetNumberOfCells(); f++) {
    surface->GetCellPoints(f, ids);
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++) {
      // Dividing by three relies on every face being a triangle.
      centre += pointOf(surface, ids->GetId(k)) / 3.0;
    }
    if (std::abs(centre.z()) > 9.0) {
      continue;
    }
    const Eigen::Vector3d up = centre.normalized();
    // Takes the z axis, removes its part along the surface normal and turns the rest round, which
    // leaves the tangent that points south. On the equator, with up = (1, 0, 0), this is (0, 0,
    // -1). At a pole nothing would be left to normalise, hence the skip above.
    const Eigen::Vector3d south = -(Eigen::Vector3d::UnitZ() - up.z() * up).normalized();
    const Eigen::Vector3d g(vff->GetComponent(f, 0), vff->GetComponent(f, 1), vff->GetComponent(f, 2));
    // For a vector of length one, a product above 0.5 means less than 60 degrees away from due
    // south.
    EXPECT_GT(g.dot(south), 0.5) << "face " << f;
  }

  // "Gradient" is the sum of the "vff" of the faces around each vertex.
  Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(surface->GetNumberOfPoints(), 3);
  for (vtkIdType f = 0; f < surface->GetNumberOfCells(); f++) {
    surface->GetCellPoints(f, ids);
    for (vtkIdType k = 0; k < 3; k++) {
      for (int c = 0; c < 3; c++) {
        // Each face adds its full vector to its three corners. There is no weighting by area and
        // no normalising, so a vertex with more faces gets a longer sum.
        sums(ids->GetId(k), c) += vff->GetComponent(f, c);
      }
    }
  }
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    for (int c = 0; c < 3; c++) {
      ASSERT_NEAR(gradient->GetComponent(i, c), sums(i, c), 1e-9);
    }
  }

  // Evaluation follows the sign: above the equator allowed, below violated.
  const double lat = M_PI / 6;
  // At 30 degrees this is (8.66, 0, 5) and its mirror image below the equator.
  const Eigen::Vector3d north(10 * std::cos(lat), 0, 10 * std::sin(lat)), south(north.x(), 0, -north.z());
  // The factor 1.01 lifts the point off the surface, so the answer also has to hold for positions
  // that are not on the mesh.
  EXPECT_FALSE(ffc.isViolated(north * 1.01));
  EXPECT_TRUE(ffc.isViolated(south * 1.01));
  // The distance to the equator is 10 * pi / 6 = 5.236, positive because the point lies on the
  // excluded side.
  EXPECT_NEAR(ffc.constraintEval(south), 10 * lat, 0.05 * 10 * lat + ring);
  // The value grows with the distance from the painted half, so below the equator its gradient
  // points further down.
  EXPECT_LT(ffc.constraintGradient(south).z(), 0.0);
}

TEST(FreeFormConstraintTests, PaintWithoutBorderIsIgnoredInsteadOfInfinite) {
  struct Case {
    float paint;
    bool warned;
  };
  // Paint of 1 everywhere excludes nothing and passes silently. Paint of 0 everywhere would forbid
  // every position, so it is dropped with a warning. Both leave the same fields behind.
  for (const Case& c : {Case{1.0f, false}, Case{0.0f, true}}) {
    FreeFormConstraint ffc =
        paintedConstraint(paintedSphere(16, [&c](double, double, double) { return c.paint; }));
    auto mesh = std::make_shared<Mesh>(makeUVSphere(10.0, 16));
    ffc.setMesh(mesh);
    // Created only now, so that messages from building the constraint stay out of the comparison.
    LogCapture log;
    ffc.computeGradientFields(mesh);

    vtkPolyData* surface = mesh->polyData();
    for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
      // The constant -1 reads as inside the allowed region everywhere, and a constant has zero
      // gradient, so the constraint can neither be violated nor push a particle.
      ASSERT_EQ(surface->GetPointData()->GetArray("value")->GetComponent(i, 0), -1.0);
      for (int k = 0; k < 3; k++) {
        ASSERT_NEAR(surface->GetPointData()->GetArray("Gradient")->GetComponent(i, k), 0.0, 1e-12);
      }
    }
    for (vtkIdType f = 0; f < surface->GetNumberOfCells(); f++) {
      for (int k = 0; k < 3; k++) {
        ASSERT_NEAR(surface->GetCellData()->GetArray("vff")->GetComponent(f, k), 0.0, 1e-12);
      }
    }
    // A position below the south pole, which the half-painted sphere of the previous test would
    // forbid.
    EXPECT_FALSE(ffc.isViolated({0, 0, -10.5}));
    const std::vector<std::string> expected =
        c.warned ? std::vector<std::string>{"Free-form constraint excludes the whole surface; it is ignored"}
                 : std::vector<std::string>{};
    EXPECT_EQ(log.warnings(), expected) << c.paint;
  }
}

TEST(FreeFormConstraintTests, PieceWithoutBorderIsJustInsideOrOutside) {
  // Two separate spheres: the first (x < 0) painted on its upper half, the second
  // painted uniformly. No border distance reaches the second one.
  for (float second : {1.0f, 0.0f}) {
    auto surface = zorvane::test::makeTwoSpheres(10.0, 3, 30.0);
    // The sign of x tells the two spheres apart, so a single function can paint both.
    addFloatPointField(surface, "ffc_paint",
                       [second](double x, double, double z) { return x > 0 ? second : (z > 0 ? 1.0f : 0.0f); });
    FreeFormConstraint ffc = paintedConstraint(surface);
    auto mesh = std::make_shared<Mesh>(zorvane::test::makeTwoSpheres(10.0, 3, 30.0));
    // This test only reads the fields off the mesh, so it does without the setMesh call that the
    // tests evaluating the constraint make first.
    ffc.computeGradientFields(mesh);

    vtkPolyData* out = mesh->polyData();
    vtkDataArray* value = out->GetPointData()->GetArray("value");
    for (vtkIdType i = 0; i < out->GetNumberOfPoints(); i++) {
      const Eigen::Vector3d x = pointOf(out, i);
      const double v = value->GetComponent(i, 0);
      ASSERT_TRUE(std::isfinite(v));
      if (x.x() > 0) {
        // Without a border on this piece only the sign carries meaning: -1 where it is painted 1,
        // and 1 where it is painted 0.
        ASSERT_EQ(v, second == 1.0f ? -1.0 : 1.0) << "vertex " << i;
      }
    }
    for (vtkIdType f = 0; f < out->GetNumberOfCells(); f++) {
      for (int k = 0; k < 3; k++) {
        ASSERT_TRUE(std::isfinite(out->GetCellData()->GetArray("vff")->GetComponent(f, k)));
      }
    }
  }
}

TEST(FreeFormConstraintTests, PaintIsCarriedToAnotherTriangulationByNearestPoint) {
  FreeFormConstraint ffc = paintedConstraint(paintedSphere(64, upperHalf));
  auto coarse = makeUVSphere(10.0, 32);
  ffc.applyToPolyData(coarse);

  vtkFloatArray* paint = paintOf(coarse);
  ASSERT_NE(paint, nullptr);
  ASSERT_EQ(paint->GetNumberOfTuples(), coarse->GetNumberOfPoints());
  for (vtkIdType i = 0; i < coarse->GetNumberOfPoints(); i++) {
    const double z = pointOf(coarse, i).z();
    // Near the equator the closest vertex of the finer sphere may lie on either side of the
    // border, so both paints would be right there.
    if (std::abs(z) > 0.5) {
      EXPECT_EQ(paint->GetValue(i), z > 0 ? 1.0f : 0.0f) << "vertex " << i;
    }
  }
}

TEST(FreeFormConstraintTests, LegacyBoundariesPaintTheSideOfTheQueryPoint) {
  // A constraint in the older form: boundary loops and a query point that marks the allowed side.
  // `allowed` states the same region directly, for comparison with the paint.
  struct Case {
    std::string name;
    std::vector<int> circleAxes;  // normal axis of each great-circle boundary
    Eigen::Vector3d query;
    std::function<bool(const Eigen::Vector3d&)> allowed;
  };
  // One circle leaves two halves, two circles leave four quarters, and only the piece that holds
  // the query point is allowed. The point (7.07, 0, 7.07) lies on the sphere in the middle of the
  // quarter with positive x and z.
  const Case cases[] = {
      {"equator, query at the north pole", {2}, {0, 0, 10}, [](const Eigen::Vector3d& x) { return x.z() > 0; }},
      {"equator and x = 0, query in x > 0, z > 0",
       {2, 0},
       {7.07, 0, 7.07},
       [](const Eigen::Vector3d& x) { return x.z() > 0 && x.x() > 0; }},
  };
  for (const Case& c : cases) {
    FreeFormConstraint ffc;
    for (int axis : c.circleAxes) {
      // Neither a definition nor the painted flag is set, so the loops and the query point are all
      // that applyToPolyData has to work from.
      ffc.boundaries().push_back(greatCircle(axis));
    }
    ffc.setQueryPoint(c.query);
    auto sphere = makeUVSphere(10.0, 64);
    ffc.applyToPolyData(sphere);

    vtkFloatArray* paint = paintOf(sphere);
    ASSERT_NE(paint, nullptr) << c.name;
    for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i++) {
      const Eigen::Vector3d x = pointOf(sphere, i);
      // Away from the boundaries only.
      bool nearBoundary = false;
      for (int axis : c.circleAxes) {
        // The coordinate along a circle's normal axis is the distance from its plane, so this
        // leaves out a band of 1 on either side of each boundary.
        nearBoundary = nearBoundary || std::abs(x[axis]) < 1.0;
      }
      if (!nearBoundary) {
        ASSERT_EQ(paint->GetValue(i), c.allowed(x) ? 1.0f : 0.0f) << c.name << ", vertex " << i << " at "
                                                                  << x.transpose();
      }
    }
    // The conversion leaves a painted definition behind instead of boundaries.
    EXPECT_TRUE(ffc.boundaries().empty()) << c.name;
    // The surface passed in becomes the definition itself, whereas the in/out surface has to be a
    // separate object.
    EXPECT_EQ(ffc.getDefinition(), sphere) << c.name;
    ASSERT_NE(ffc.getInoutPolyData(), nullptr) << c.name;
    EXPECT_NE(ffc.getInoutPolyData(), sphere) << c.name;
    EXPECT_TRUE(ffc.isSet()) << c.name;
  }
}

TEST(FreeFormConstraintTests, PaintCreationAndTheSetState) {
  // createFFCPaint: an existing float paint is returned as it is; one of another type
  // is replaced by a new float paint of 1.0.
  auto surface = zorvane::test::makeFlatSquare(4);
  // A value that is neither 0 nor 1 reveals any overwriting of the existing paint.
  auto existing = addFloatPointField(surface, "ffc_paint", [](double, double, double) { return 0.25f; });
  EXPECT_EQ(FreeFormConstraint::createFFCPaint(surface), existing);
  EXPECT_EQ(existing->GetValue(3), 0.25f);

  auto other = zorvane::test::makeFlatSquare(4);
  auto doubles = vtkSmartPointer<vtkDoubleArray>::New();
  // Same name but another type: the name alone must not be enough to accept the array.
  doubles->SetName("ffc_paint");
  doubles->SetNumberOfTuples(other->GetNumberOfPoints());
  doubles->Fill(0.0);
  other->GetPointData()->AddArray(doubles);
  auto created = FreeFormConstraint::createFFCPaint(other);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(paintOf(other), created.Get());
  EXPECT_EQ(created->GetNumberOfTuples(), other->GetNumberOfPoints());
  // The first entry of the range is the minimum, so no vertex is below 1.0.
  EXPECT_EQ(created->GetRange()[0], 1.0);

  // isSet and reset.
  FreeFormConstraint ffc;
  EXPECT_FALSE(ffc.isSet());
  auto definition = zorvane::test::makeFlatSquare(4);
  // Partly 0, so that the effect of reset on the paint can be seen further down.
  addFloatPointField(definition, "ffc_paint", [](double x, double, double) { return x < 0.5 ? 0.0f : 1.0f; });
  ffc.setDefinition(definition);
  // A definition alone does not make the constraint set; it also needs the painted flag.
  EXPECT_FALSE(ffc.isSet());
  ffc.setPainted(true);
  EXPECT_TRUE(ffc.isSet());
  ffc.createInoutPolyData();
  ffc.reset();
  EXPECT_FALSE(ffc.isSet());
  EXPECT_FALSE(ffc.getPainted());
  EXPECT_EQ(ffc.getInoutPolyData(), nullptr);
  // reset keeps the definition surface but fills its paint with 1.0, so everything is allowed
  // again.
  EXPECT_EQ(ffc.getDefinition(), definition);
  EXPECT_EQ(paintOf(definition)->GetRange()[0], 1.0);

  // Without a definition, reset only clears.
  FreeFormConstraint legacy;
  legacy.boundaries().push_back(greatCircle(2, 8));
  // Boundary loops count as set by themselves, without a definition or the painted flag.
  EXPECT_TRUE(legacy.isSet());
  legacy.reset();
  EXPECT_FALSE(legacy.isSet());
  EXPECT_EQ(legacy.getDefinition(), nullptr);
}

TEST(FreeFormConstraintTests, ApplyToPolyDataCases) {
  // Each case prepares a constraint and a target (a 5 x 5 grid) and names the paint
  // every target vertex must end with.
  auto inoutWith = [](std::vector<Eigen::Vector3d> points, std::vector<float> paint) {
    // Builds a surface of loose points without faces. Paint and points are given separately, so
    // their numbers can be made to disagree.
    auto surface = vtkSmartPointer<vtkPolyData>::New();
    auto pts = vtkSmartPointer<vtkPoints>::New();
    for (const auto& p : points) {
      pts->InsertNextPoint(p.data());
    }
    surface->SetPoints(pts);
    auto array = vtkSmartPointer<vtkFloatArray>::New();
    array->SetName("ffc_paint");
    for (float v : paint) {
      array->InsertNextValue(v);
    }
    surface->GetPointData()->AddArray(array);
    return surface;
  };
  struct Case {
    std::string name;
    bool painted;
    bool targetHasPaint;  // the target starts with a paint of 0.25
    vtkSmartPointer<vtkPolyData> inout;
    float expected;
    bool error;
  };
  auto noPaint = vtkSmartPointer<vtkPolyData>::New();
  noPaint->DeepCopy(zorvane::test::makeFlatSquare(2));
  // The starting paint of 0.25 shows whether the target was left alone or rewritten. Each unusable
  // in/out surface ends with 1.0, everything allowed, together with one logged error. In the last
  // row the only point is nearest to every vertex whatever the distance, so its 0 is copied to all
  // of them.
  const Case cases[] = {
      {"painted, nothing to carry: the target keeps its paint", true, true, nullptr, 0.25f, false},
      {"not painted, nothing to carry: all allowed", false, true, nullptr, 1.0f, false},
      {"no paint on the target: created with 1.0", true, false, nullptr, 1.0f, false},
      {"in/out surface without paint", true, true, noPaint, 1.0f, true},
      {"in/out surface without points", true, true, inoutWith({}, {}), 1.0f, true},
      {"in/out paint shorter than its points", true, true, inoutWith({{0, 0, 0}, {1, 1, 0}}, {0.0f}), 1.0f, true},
      {"nearest point, however far", true, true, inoutWith({{100, 100, 100}}, {0.0f}), 0.0f, false},
  };
  for (const Case& c : cases) {
    FreeFormConstraint ffc;
    ffc.setPainted(c.painted);
    ffc.setInoutPolyData(c.inout);
    auto target = zorvane::test::makeFlatSquare(4);
    if (c.targetHasPaint) {
      addFloatPointField(target, "ffc_paint", [](double, double, double) { return 0.25f; });
    }
    LogCapture log;
    ffc.applyToPolyData(target);
    vtkFloatArray* paint = paintOf(target);
    ASSERT_NE(paint, nullptr) << c.name;
    ASSERT_EQ(paint->GetNumberOfTuples(), target->GetNumberOfPoints()) << c.name;
    for (vtkIdType i = 0; i < paint->GetNumberOfTuples(); i++) {
      ASSERT_EQ(paint->GetValue(i), c.expected) << c.name;
    }
    EXPECT_EQ(log.errors(), c.error ? std::vector<std::string>{ERROR_NO_POINTS} : std::vector<std::string>{})
        << c.name;
  }
  FreeFormConstraint ffc;
  // A missing target is reported by an exception, unlike the unusable in/out surfaces above, which
  // are only logged.
  EXPECT_THROW(ffc.applyToPolyData(nullptr), std::invalid_argument);
}
