/*
 * Checks the alignment of point sets by similarity transforms, with inputs whose true scales,
 * rotations and offsets are known because the fixture makes them from one base cloud. AlignShapes
 * moves the shapes it is given in place and reports one transform per shape, so tests work on
 * copies and then apply the transforms to the untouched originals as a second route to the same
 * result. Other tests cover the switched-off modes, mirror images, empty input, and results that
 * must match a reference bit for bit.
 */
#include <gtest/gtest.h>
#include <vnl/algo/vnl_determinant.h>

#include <cmath>
#include <thread>

#include "Support/PointSets.h"
#include "Alignment/Procrustes3D.h"

namespace {

using Shape = Procrustes3D::ShapeType;
using ShapeList = Procrustes3D::ShapeListType;
using Transforms = Procrustes3D::SimilarityTransformListType;

Shape toShape(const zorvane::test::PointList& points) {
  Shape shape;
  for (const auto& p : points) shape.emplace_back(p[0], p[1], p[2]);
  return shape;
}

// s * R * x + t for every point.
Shape similar(const Shape& shape, double s, const std::array<double, 9>& rot, const Procrustes3D::PointType& t) {
  // The nine values fill the matrix row by row. Here the translation is added after scaling and
  // rotating, whereas TransformShape adds its translation first, so the offsets used here cannot
  // be compared directly with reported translations.
  vnl_matrix_fixed<double, 3, 3> r(rot.data());
  Shape out;
  for (const auto& p : shape) out.push_back(s * (r * p) + t);
  return out;
}

// Largest distance between points of equal index; b needs at least as many points as a. Two empty
// shapes give 0.
double maxDistance(const Shape& a, const Shape& b) {
  double d = 0.0;
  for (size_t k = 0; k < a.size(); k++) d = std::max(d, (a[k] - b[k]).magnitude());
  return d;
}

Shape applyMatrix(const Procrustes3D::TransformMatrixType& m, const Shape& shape) {
  Shape out;
  for (const auto& p : shape) {
    // The fourth coordinate of 1 lets the last column of the matrix act as the translation. The
    // fourth result is dropped, as it stays 1 for a matrix whose bottom row is 0, 0, 0, 1.
    vnl_vector_fixed<double, 4> h(p[0], p[1], p[2], 1.0);
    auto q = m * h;
    out.emplace_back(q[0], q[1], q[2]);
  }
  return out;
}

// Holds four similar copies of one cloud, built anew for each test. scales_[i] must repeat the
// scale used for originals_[i], in the same order, because the tests derive expected scales from
// it. The cloud is asymmetric so that a single rotation fits best.
class Procrustes3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = toShape(zorvane::test::asymmetricPointCloud(200));
    originals_ = {similar(base_, 1.0, zorvane::test::rotationMatrix({0, 0, 1}, 0.0), {0, 0, 0}),
                  similar(base_, 2.5, zorvane::test::rotationMatrix({1, 2, 3}, 0.7), {10, -4, 2}),
                  similar(base_, 0.4, zorvane::test::rotationMatrix({-1, 0, 1}, 2.1), {-3, 8, 1}),
                  similar(base_, 1.7, zorvane::test::rotationMatrix({0, 1, 0}, -1.2), {0.5, 0.5, -9})};
    scales_ = {1.0, 2.5, 0.4, 1.7};
  }
  Shape base_;
  ShapeList originals_;
  std::vector<double> scales_;
};

TEST_F(Procrustes3DTest, RecoversKnownSimilarityTransforms) {
  Procrustes3D procrustes(true, true);
  ShapeList shapes = originals_;
  Transforms transforms;
  procrustes.AlignShapes(transforms, shapes);
  ASSERT_EQ(transforms.size(), shapes.size());

  double product = 1.0;
  for (size_t i = 0; i < shapes.size(); i++) {
    product *= transforms[i].scale;
    // Aligned shapes coincide, since they differ only by a similarity.
    EXPECT_LT(maxDistance(shapes[i], shapes[0]), 1e-8) << i;
    // Reported scales undo the known ones up to one common factor.
    EXPECT_NEAR(transforms[i].scale * scales_[i], transforms[0].scale * scales_[0], 1e-9) << i;
    EXPECT_NEAR(vnl_determinant(transforms[i].rotation.as_ref()), 1.0, 1e-9);
  }
  // Scales are normalised so that their product is 1. The known scales multiply to 1.7, so each
  // reported scale is 1.7^(1/4), about 1.142, over the known one: about 0.457 for the shape made
  // with 2.5.
  EXPECT_NEAR(product, 1.0, 1e-9);

  // The transforms and their 4x4 matrices carry every original onto one common shape.
  Procrustes3D::TransformMatrixListType matrices;
  procrustes.ConstructTransformMatrices(transforms, matrices);
  ASSERT_EQ(matrices.size(), shapes.size());
  // Any shape could serve as the reference; the first original under its own transform is used, so
  // for i = 0 the first check compares equal data.
  Shape common = originals_[0];
  procrustes.TransformShape(common, transforms[0]);
  for (size_t i = 0; i < shapes.size(); i++) {
    Shape moved = originals_[i];
    procrustes.TransformShape(moved, transforms[i]);
    EXPECT_LT(maxDistance(moved, common), 1e-8) << i;
    EXPECT_LT(maxDistance(applyMatrix(matrices[i], originals_[i]), moved), 1e-9) << i;
  }
}

// The per-shape steps handed to a caller's loop, here one thread per shape started in
// reverse order: the same transforms and shapes, bit for bit, as the plain alignment.
TEST_F(Procrustes3DTest, ShapeStepsOnThreadsGiveTheSameAlignment) {
  // Stands in for a parallel loop. Counting down with i-- > 0 gives 3, 2, 1, 0 for four shapes and
  // no round for zero, without wrapping the unsigned index. Each thread copies i but refers to
  // body, which stays valid because all threads are joined before the return.
  const auto onThreads = [](size_t count, const std::function<void(size_t)>& body) {
    std::vector<std::thread> threads;
    for (size_t i = count; i-- > 0;) {
      threads.emplace_back([&body, i] { body(i); });
    }
    for (auto& t : threads) t.join();
  };
  for (const bool scaling : {true, false}) {
    SCOPED_TRACE(scaling ? "scaling" : "no scaling");
    Procrustes3D procrustes(scaling, true);
    ShapeList plain = originals_;
    ShapeList threaded = originals_;
    Transforms plainTransforms, threadedTransforms;
    procrustes.AlignShapes(plainTransforms, plain);
    procrustes.AlignShapes(threadedTransforms, threaded, onThreads);
    ASSERT_EQ(threadedTransforms.size(), plainTransforms.size());
    for (size_t i = 0; i < plain.size(); i++) {
      SCOPED_TRACE(i);
      // Exact equality holds only if a shape's step does not depend on which steps ran before it,
      // for example through a rounded sum shared between shapes.
      EXPECT_EQ(threadedTransforms[i].scale, plainTransforms[i].scale);
      EXPECT_EQ(threadedTransforms[i].rotation, plainTransforms[i].rotation);
      EXPECT_EQ(threadedTransforms[i].translation, plainTransforms[i].translation);
      EXPECT_EQ(threaded[i], plain[i]);
    }
  }
}

TEST_F(Procrustes3DTest, ScalingOffReportsUnitScalesAndRigidMatrices) {
  Procrustes3D procrustes(false, true);
  ShapeList shapes = originals_;
  Transforms transforms;
  procrustes.AlignShapes(transforms, shapes);
  for (const auto& t : transforms) EXPECT_EQ(t.scale, 1.0);

  Procrustes3D::TransformMatrixListType matrices;
  procrustes.ConstructTransformMatrices(transforms, matrices);
  for (const auto& m : matrices) {
    // The upper left block must be a pure rotation, so multiplying it by its transpose gives the
    // identity; a leftover scale s would show up as s squared on the diagonal.
    vnl_matrix_fixed<double, 3, 3> r = m.extract(3, 3);
    EXPECT_LT((r * r.transpose() - vnl_matrix_fixed<double, 3, 3>().set_identity()).frobenius_norm(), 1e-9);
    EXPECT_EQ(m(3, 3), 1.0);
    EXPECT_EQ(m(3, 0), 0.0);
  }
  // Rotation-only alignment still maps each original onto the first up to scale.
  for (size_t i = 0; i < shapes.size(); i++) {
    Shape moved = originals_[i];
    procrustes.TransformShape(moved, transforms[i]);
    Shape first = originals_[0];
    procrustes.TransformShape(first, transforms[0]);
    // Removes the size difference that alignment without scaling leaves: shape 1 was made 2.5
    // times as large, so its points are multiplied by 0.4. Scaling the coordinates like this
    // relies on both shapes being centred on the origin.
    for (auto& p : moved) p *= scales_[0] / scales_[i];
    EXPECT_LT(maxDistance(moved, first), 1e-8) << i;
  }
}

TEST_F(Procrustes3DTest, SingleShapeGivesIdentityAndMinusCentroid) {
  Procrustes3D procrustes(true, true);
  ShapeList shapes = {originals_[1]};
  Procrustes3D::PointType centroid;
  // Taken before AlignShapes, which moves the shape in place.
  procrustes.ComputeCenterOfMass(shapes[0], centroid);
  Transforms transforms;
  procrustes.AlignShapes(transforms, shapes);
  ASSERT_EQ(transforms.size(), 1u);
  EXPECT_NEAR(transforms[0].scale, 1.0, 1e-12);
  EXPECT_LT((transforms[0].rotation - vnl_matrix_fixed<double, 3, 3>().set_identity()).frobenius_norm(), 1e-12);
  EXPECT_LT((transforms[0].translation + centroid).magnitude(), 1e-12);

  Procrustes3D::PointType common;
  // With one transform the common centre is that transform's translation, which is minus the
  // centroid.
  procrustes.ComputeCommonCenter(transforms, common);
  EXPECT_LT((common + centroid).magnitude(), 1e-12);
}

TEST_F(Procrustes3DTest, MirrorShapesAlignWithReflection) {
  Procrustes3D procrustes(true, true);
  Shape target = base_;
  // Centring comes before mirroring, so the mirrored copy has its centroid at the origin too and
  // the two shapes differ by the reflection alone.
  procrustes.CenterShape(target);
  Shape mirrored = target;
  for (auto& p : mirrored) p[0] = -p[0];

  // One step onto the mirror image takes the reflection and fits exactly.
  SimilarityTransform3D t;
  t.rotation.set_identity();
  t.scale = 1.0;
  t.translation.fill(0.0);
  procrustes.AlignTwoShapes(t, target, mirrored);
  EXPECT_NEAR(vnl_determinant(t.rotation.as_ref()), -1.0, 1e-9);
  EXPECT_NEAR(t.scale, 1.0, 1e-9);
  EXPECT_LT(maxDistance(mirrored, target), 1e-9);

  // In a population the mirrored member ends reflected relative to the others.
  Shape mirror_original = originals_[1];
  for (auto& p : mirror_original) p[0] = -p[0];
  ShapeList shapes = {originals_[0], originals_[2], mirror_original};
  Transforms transforms;
  procrustes.AlignShapes(transforms, shapes);
  // Which handedness the group settles on is not fixed, so determinants are compared through their
  // product with the first: +1 for the same handedness, -1 for the opposite.
  const double d0 = vnl_determinant(transforms[0].rotation.as_ref());
  EXPECT_NEAR(d0 * vnl_determinant(transforms[1].rotation.as_ref()), 1.0, 1e-9);
  EXPECT_NEAR(d0 * vnl_determinant(transforms[2].rotation.as_ref()), -1.0, 1e-9);
  EXPECT_LT(maxDistance(shapes[0], shapes[2]), 1e-8);
}

TEST_F(Procrustes3DTest, AlignSourceToTargetAssignsTransform) {
  Procrustes3D procrustes(true, true);
  Shape target = base_;
  procrustes.CenterShape(target);
  Shape source = originals_[1];
  SimilarityTransform3D t;
  t.rotation.set_identity();
  t.scale = 5.0;  // assigned, not composed
  t.translation.fill(1.0);
  procrustes.AlignSourceToTarget(t, target, source);
  // The target is the base cloud at scale 1 and the source was made 2.5 times as large, so the
  // scale is 0.4. The starting values of 5 and 1 must leave no trace in the result.
  EXPECT_NEAR(t.scale, 1.0 / scales_[1], 1e-9);
  EXPECT_LT(maxDistance(source, target), 1e-8);
  Shape moved = originals_[1];
  procrustes.TransformShape(moved, t);
  EXPECT_LT(maxDistance(moved, target), 1e-8);
}

TEST(Procrustes3D, MatrixWithoutRotationTranslationCarriesScaleOnly) {
  SimilarityTransform3D t;
  vnl_matrix_fixed<double, 3, 3> r(zorvane::test::rotationMatrix({1, 1, 0}, 0.3).data());
  t.rotation = r;
  t.scale = 2.0;
  t.translation = Procrustes3D::PointType(1, 2, 3);
  Procrustes3D::TransformMatrixType m;
  // The first flag turns scaling on and the second turns rotation and translation off, so the
  // matrix is just the diagonal 2, 2, 2, 1.
  Procrustes3D(true, false).ConstructTransformMatrix(t, m);
  Procrustes3D::TransformMatrixType expected;
  expected.fill(0.0);
  expected(0, 0) = expected(1, 1) = expected(2, 2) = 2.0;
  expected(3, 3) = 1.0;
  EXPECT_EQ(m, expected);

  // The same t is passed again, still at scale 2. With scaling off the call also changes the
  // caller's transform, not just the matrix.
  Procrustes3D(false, false).ConstructTransformMatrix(t, m);
  EXPECT_EQ(t.scale, 1.0);  // written back
  EXPECT_EQ(m(0, 0), 1.0);
}

TEST(Procrustes3D, MedianCentreAndEmptyInputs) {
  Procrustes3D procrustes(true, true);
  ShapeList none;
  // No shapes means no index to return, hence -1, and a spread of 0 instead of a division by zero.
  EXPECT_EQ(procrustes.ComputeMedianShape(none), -1);
  EXPECT_EQ(procrustes.ComputeSumOfSquares(none), 0.0);

  ShapeList two = {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}};
  EXPECT_EQ(procrustes.ComputeMedianShape(two), 0);  // tie keeps the earlier
  ShapeList three = {{{0, 0, 0}}, {{1, 0, 0}}, {{5, 0, 0}}};
  // The points sit at 0, 1 and 5 on a line. The middle one has the smallest total distance to the
  // others, 1 + 4 = 5 against 6 and 9.
  EXPECT_EQ(procrustes.ComputeMedianShape(three), 1);

  Shape empty;
  Procrustes3D::PointType center;
  procrustes.ComputeCenterOfMass(empty, center);
  // The mean of no points is not a number, which has to be tested with isnan because it never
  // compares equal to anything.
  EXPECT_TRUE(std::isnan(center[0]) && std::isnan(center[1]) && std::isnan(center[2]));
  procrustes.CenterShape(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace

// The spread and the shape transform write the numerics library's arithmetic out by hand;
// both must give its values bit for bit, on coordinates whose sums and products round.
TEST(Procrustes3D, SpreadAndTransformMatchTheNumericsLibraryBitForBit) {
  ShapeList shapes;
  for (int s = 0; s < 5; s++) {
    Shape shape;
    for (int k = 0; k < 97; k++) {
      // The sine, cosine and tangent values round in nearly every operation, and the offset of 1e5
      // per shape mixes large and small terms, so a different order of additions can change the
      // last bits of the sum.
      const double a = 0.1 * k + 0.37 * s;
      shape.emplace_back(std::sin(a) * (1.0 + 1e-3 * s), std::cos(1.3 * a) / 3.0, std::tan(0.2 * a) + 1e5 * s);
    }
    shapes.push_back(shape);
  }
  shapes.push_back({});  // a shape without points adds nothing, wherever it stands

  double sum = 0.0;
  for (const Shape& a : shapes) {
    for (const Shape& b : shapes) {
      for (size_t k = 0; k < std::min(a.size(), b.size()); k++) sum += (a[k] - b[k]).squared_magnitude();
    }
  }
  Procrustes3D procrustes(true, true);
  // The sum runs over ordered pairs, so each pair counts twice and a shape paired with itself adds
  // 0. The divisor counts the empty shape as well: 6 shapes times 97 points, 582.
  EXPECT_EQ(procrustes.ComputeSumOfSquares(shapes), sum / static_cast<double>(shapes.size() * shapes[0].size()));

  SimilarityTransform3D t;
  t.rotation = vnl_matrix_fixed<double, 3, 3>(zorvane::test::rotationMatrix({1, -2, 0.5}, 0.9).data());
  t.scale = 1.0 / 3.0;
  t.translation = Procrustes3D::PointType(0.1, -1.0 / 7.0, 2.0 / 3.0);
  Shape moved = shapes[2];
  procrustes.TransformShape(moved, t);
  for (size_t k = 0; k < moved.size(); k++) {
    // The order is translate, rotate, then scale. The grouping matters for an exact comparison:
    // scaling the matrix before the product could round differently.
    const Procrustes3D::PointType expected = t.scale * (t.rotation * (shapes[2][k] + t.translation));
    for (unsigned i = 0; i < 3; i++) EXPECT_EQ(moved[k][i], expected[i]) << "point " << k << ", coordinate " << i;
  }
}
