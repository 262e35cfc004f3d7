/*
 * Checks the helpers that work on several meshes: registration by iterative closest points, the
 * choice of a reference mesh, the common bounding box, and file access from many threads. Most
 * targets are made by moving or reshaping a known sphere, so the right transform or index is known
 * in advance. Reference selection relies on the registration, which is why an empty mesh fails in
 * both with the same message. Registration returns a transform and leaves its inputs alone; the
 * caller has to apply it.
 */
#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Support/ExceptionText.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::Mesh;
using zorvane::test::invalidArgument;
using zorvane::MeshUtils;

// Returns a shifted deep copy. The translation changes a mesh in place, so working on the argument
// would move the source together with its target.
Mesh translated(const Mesh& mesh, double x, double y, double z) {
  Mesh copy(mesh);
  Mesh::VectorType v;
  v[0] = x;
  v[1] = y;
  v[2] = z;
  copy.translate(v);
  return copy;
}

TEST(MeshUtilsICP, TranslationForMeshesAndItsInverseForImages) {
  const Mesh sphere(zorvane::test::makeIcosphere(10.0, 3));
  const Mesh target = translated(sphere, 1.0, 0.5, -0.3);
  const double t[3] = {1.0, 0.5, -0.3};

  // The last argument picks the direction. With true, the fourth column holds the shift from
  // source to target, (1, 0.5, -0.3); with false the matrix is the inverse, and for a pure shift
  // that is the same column negated.
  auto forward = MeshUtils::createICPTransform(sphere, target, Mesh::Rigid, 50, true);
  auto backward = MeshUtils::createICPTransform(sphere, target, Mesh::Rigid, 50, false);
  for (int r = 0; r < 3; r++) {
    EXPECT_NEAR(t[r], forward->GetElement(r, 3), 0.02) << r;
    EXPECT_NEAR(-t[r], backward->GetElement(r, 3), 0.02) << r;
    for (int c = 0; c < 3; c++) {
      EXPECT_NEAR(r == c ? 1.0 : 0.0, forward->GetElement(r, c), 1e-3);
    }
  }
}

TEST(MeshUtilsICP, UnknownAlignmentRegistersAsAffine) {
  const Mesh sphere(zorvane::test::makeIcosphere(10.0, 2));
  const Mesh ellipsoid(zorvane::test::makeEllipsoidMesh(12.0, 10.0, 8.0, 2));
  auto affine = MeshUtils::createICPTransform(sphere, ellipsoid, Mesh::Affine, 20, true);
  // The value 7 names no alignment type. It must take the same path as Affine, so the matrices are
  // compared exactly and not within a tolerance.
  auto seven = MeshUtils::createICPTransform(sphere, ellipsoid, static_cast<Mesh::AlignmentType>(7), 20, true);
  auto rigid = MeshUtils::createICPTransform(sphere, ellipsoid, Mesh::Rigid, 20, true);
  // Guards against an empty success: if the alignment type were ignored, affine and seven would
  // still agree. At least one entry must differ from the rigid result by more than 1e-3.
  bool differsFromRigid = false;
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      EXPECT_EQ(affine->GetElement(r, c), seven->GetElement(r, c));
      differsFromRigid = differsFromRigid || std::abs(affine->GetElement(r, c) - rigid->GetElement(r, c)) > 1e-3;
    }
  }
  EXPECT_TRUE(differsFromRigid);
  // The affine fit stretches x.
  EXPECT_GT(affine->GetElement(0, 0), 1.05);
}

TEST(MeshUtilsICP, EmptyMeshes) {
  const Mesh sphere(zorvane::test::makeIcosphere(10.0, 1));
  const Mesh empty(vtkSmartPointer<vtkPolyData>::New());
  for (bool emptySource : {true, false}) {
    EXPECT_EQ(invalidArgument([&] {
                MeshUtils::createICPTransform(emptySource ? empty : sphere, emptySource ? sphere : empty, Mesh::Rigid,
                                              10, true);
              }),
              "empty mesh passed to MeshUtils::createICPTransform");
  }
  // The member function must reach the same check, so its callers see the same message as those of
  // the static function.
  EXPECT_EQ(invalidArgument([&] { sphere.createTransform(empty, Mesh::Rigid, 10); }),
            "empty mesh passed to MeshUtils::createICPTransform");
}

TEST(MeshUtilsICP, CreateTransformMovesTheMeshOntoItsTarget) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 3));
  const Mesh target = translated(mesh, 2.0, -1.0, 0.5);
  const Mesh before(mesh);

  auto transform = mesh.createTransform(target, Mesh::Similarity, 10);
  auto same = mesh.createRegistrationTransform(target, Mesh::Similarity, 10);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_EQ(transform->GetMatrix()->GetElement(r, c), same->GetMatrix()->GetElement(r, c));

  // The mesh itself is unchanged until the transform is applied.
  EXPECT_EQ(before.getPoint(0), mesh.getPoint(0));
  // This is the step that moves the points, so the comparison with before has to come ahead of it.
  mesh.applyTransform(transform);
  for (int i = 0; i < mesh.numPoints(); i += 13) {
    // Points can be compared by index because the target is a shifted copy with the same point
    // order.
    EXPECT_LT(mesh.getPoint(i).EuclideanDistanceTo(target.getPoint(i)), 1e-3) << i;
  }
}

TEST(MeshUtilsReference, SmallAndIdenticalSets) {
  std::vector<Mesh> none;
  // An empty list also gives 0, which is no valid index into it, so a caller has to check for
  // emptiness before using the result.
  EXPECT_EQ(0, MeshUtils::findReferenceMesh(none));
  std::vector<Mesh> one = {Mesh(zorvane::test::makeIcosphere(10.0, 1))};
  EXPECT_EQ(0, MeshUtils::findReferenceMesh(one));

  const Mesh sphere(zorvane::test::makeIcosphere(10.0, 2));
  std::vector<Mesh> two = {sphere, sphere};
  EXPECT_EQ(0, MeshUtils::findReferenceMesh(two));

  // 0 and 1 identical, 2 differs: 0 and 1 tie, the first wins.
  std::vector<Mesh> three = {sphere, sphere, Mesh(zorvane::test::makeEllipsoidMesh(14.0, 9.0, 7.0, 2))};
  EXPECT_EQ(0, MeshUtils::findReferenceMesh(three));
  // The caller's meshes are not touched.
  EXPECT_EQ(sphere.getPoint(5), three[0].getPoint(5));
}

TEST(MeshUtilsReference, PicksTheMeshClosestToAllOthers) {
  // Rigid ICP cannot scale: radii 8, 12 and 10 are 4, 2 and 2 apart, so the
  // radius-10 sphere (index 2) is closest on average, wherever it lies.
  std::vector<Mesh> meshes = {Mesh(zorvane::test::makeIcosphere(8.0, 3)),
                              Mesh(zorvane::test::makeIcosphere(12.0, 3, 30.0, 0.0, 0.0)),
                              Mesh(zorvane::test::makeIcosphere(10.0, 3, -5.0, 4.0, 0.0))};
  // The mean distances are (4 + 2) / 2 = 3 for radius 8, the same for radius 12, and (2 + 2) / 2 =
  // 2 for radius 10. The differing centres must not count, since registration removes them.
  EXPECT_EQ(2, MeshUtils::findReferenceMesh(meshes));
}

TEST(MeshUtilsReference, AnEmptyMeshFails) {
  std::vector<Mesh> meshes = {Mesh(zorvane::test::makeIcosphere(10.0, 1)), Mesh(vtkSmartPointer<vtkPolyData>::New())};
  // The exception raised while a pair is registered has to reach the caller; the empty mesh is not
  // skipped.
  EXPECT_EQ(invalidArgument([&] { MeshUtils::findReferenceMesh(meshes); }),
            "empty mesh passed to MeshUtils::createICPTransform");
}

TEST(MeshUtilsBoundingBox, UnionOfMeshesAndFiles) {
  const Mesh a(zorvane::test::makeTriangleBox(0, 0, 0, 1, 2, 3));
  const Mesh b(zorvane::test::makeTriangleBox(-1, 1, 1, 0.5, 5, 2));

  EXPECT_EQ(a.boundingBox(), MeshUtils::boundingBox({std::cref(a)}, false));
  zorvane::PhysicalRegion expected;
  // Each bound comes from whichever box reaches further: x runs from -1 (b) to 1 (a), y from 0 (a)
  // to 5 (b), z from 0 to 3 (both a). Neither input equals the union, so returning just one of
  // them fails.
  const double lower[3] = {-1, 0, 0}, upper[3] = {1, 5, 3};
  expected.min = zorvane::Point3(lower);
  expected.max = zorvane::Point3(upper);
  for (bool center : {false, true}) {
    // The box must be the same for both values of the flag, here and for the files below.
    EXPECT_EQ(expected, MeshUtils::boundingBox({std::cref(a), std::cref(b)}, center));
  }

  zorvane::test::TempDir dir;
  Mesh(a).write(dir.file("a.vtk"));
  Mesh(b).write(dir.file("b.vtk"));
  for (bool center : {false, true}) {
    EXPECT_EQ(expected, MeshUtils::boundingBox({dir.file("a.vtk"), dir.file("b.vtk")}, center));
  }

  EXPECT_EQ(invalidArgument([] { MeshUtils::boundingBox(std::vector<std::string>{}, false); }),
            "No filenames provided to compute a bounding box");
  EXPECT_EQ(invalidArgument([] { MeshUtils::boundingBox(std::vector<std::reference_wrapper<const Mesh>>{}, false); }),
            "No meshes provided to compute a bounding box");
}

TEST(MeshUtilsFiles, ParallelThreadSafeReadsAndWrites) {
  zorvane::test::TempDir dir;
  const Mesh sphere(zorvane::test::makeIcosphere(10.0, 2));
  // Atomic because the loop body runs on several threads at once, and a plain counter could lose
  // increments.
  std::atomic<int> good{0};
  tbb::parallel_for(0, 64, [&](int i) {
    const std::string name = dir.file("m" + std::to_string(i) + ".vtk");
    MeshUtils::threadSafeWriteMesh(name, translated(sphere, i, 0, 0));
    const Mesh back = MeshUtils::threadSafeReadMesh(name);
    // Each file holds the sphere shifted by its own i, so the x centre shows whether a thread got
    // back the mesh it wrote or that of another one.
    if (back.numPoints() == sphere.numPoints() && std::abs(back.center()[0] - i) < 1e-4) {
      good++;
    }
  });
  EXPECT_EQ(64, good.load());

  // A failed read releases the lock: the next call does not block.
  EXPECT_ANY_THROW(MeshUtils::threadSafeReadMesh(dir.file("missing.vtk")));
  // m0.vtk was written by the loop above for i = 0, and it is known to be readable once the count
  // of 64 has been reached.
  EXPECT_EQ(sphere.numPoints(), MeshUtils::threadSafeReadMesh(dir.file("m0.vtk")).numPoints());
}

}  // namespace
