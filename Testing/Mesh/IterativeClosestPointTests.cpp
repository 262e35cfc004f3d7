/*
 * Holds IterativeClosestPoint to VTK's own registration, which vtkRegistration runs afresh as the
 * reference. Sources are turned and shifted by moved, so that the alignment has real work to do.
 * Agreement is checked on the class itself, through MeshUtils::createICPTransform, and in
 * findReferenceMesh, where the outcome is an index chosen from pairwise distances. Matrices are
 * compared entry by entry with largestDifference.
 */
#include <gtest/gtest.h>
#include <vtkIterativeClosestPointTransform.h>
#include <vtkLandmarkTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Mesh/IterativeClosestPoint.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Support/ExceptionText.h"
#include "Support/ShapeMakers.h"
#include "Utils/EigenUtils.h"

namespace {

using zorvane::IterativeClosestPoint;
using zorvane::Mesh;

//! The mesh turned about an axis and moved.
vtkSmartPointer<vtkPolyData> moved(vtkPolyData* mesh, double degrees, double x, double y, double z) {
  // vtkTransform premultiplies by default, so the call made last acts on the points first: the
  // mesh is turned about an axis through the origin and then translated. Swapping the two calls
  // would turn the offset as well. The axis need not have unit length, since VTK normalizes it.
  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->Translate(x, y, z);
  transform->RotateWXYZ(degrees, 0.3, 1.0, 0.2);
  auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  filter->SetInputData(mesh);
  filter->SetTransform(transform);
  filter->Update();
  // The smart pointer returned takes its own reference, so the mesh outlives the filter.
  return filter->GetOutput();
}

//! VTK's own registration with the settings MeshUtils gives it.
vtkSmartPointer<vtkMatrix4x4> vtkRegistration(vtkPolyData* source, vtkPolyData* target, Mesh::AlignmentType align,
                                              int iterations, bool matchCentroids) {
  auto icp = vtkSmartPointer<vtkIterativeClosestPointTransform>::New();
  icp->SetSource(source);
  icp->SetTarget(target);
  if (align == Mesh::Rigid) {
    icp->GetLandmarkTransform()->SetModeToRigidBody();
  } else if (align == Mesh::Similarity) {
    icp->GetLandmarkTransform()->SetModeToSimilarity();
  } else {
    icp->GetLandmarkTransform()->SetModeToAffine();
  }
  icp->SetMaximumNumberOfIterations(iterations);
  icp->SetStartByMatchingCentroids(matchCentroids);
  icp->Update();
  auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
  // GetMatrix hands out the matrix owned by icp, which is gone once this function returns, hence
  // the copy.
  matrix->DeepCopy(icp->GetMatrix());
  return matrix;
}

double largestDifference(vtkMatrix4x4* a, vtkMatrix4x4* b) {
  double largest = 0.0;
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) largest = std::max(largest, std::abs(a->GetElement(r, c) - b->GetElement(r, c)));
  }
  return largest;
}

TEST(IterativeClosestPoint, GivesVtksRegistration) {
  // 642 source points: every third is a landmark (214 of them). The target is a marching
  // cubes surface, as the groom alignment registers.
  auto source = moved(zorvane::test::makeEllipsoidMesh(12.0, 9.0, 7.0, 3), 20.0, 3.0, -2.0, 1.0);
  auto target = zorvane::test::makeMarchingCubesEllipsoid(13.0, 9.5, 6.5);
  // One object serves every case below, so a call to align must leave nothing behind that changes
  // the next one.
  const IterativeClosestPoint registration(target);
  struct Case {
    Mesh::AlignmentType align;
    int iterations;
    bool matchCentroids;
  };
  // A single iteration shows a difference in the first step before later ones can hide it, and 100
  // lets small differences build up. The cases without centroid matching start from the untouched
  // source position.
  const std::vector<Case> cases = {{Mesh::Rigid, 1, true},        {Mesh::Rigid, 10, true},
                                   {Mesh::Rigid, 100, true},      {Mesh::Rigid, 10, false},
                                   {Mesh::Similarity, 30, true},  {Mesh::Affine, 30, true},
                                   {Mesh::Affine, 10, false}};
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.align) + "/" + std::to_string(c.iterations) + "/" +
                              std::to_string(c.matchCentroids);
    auto expected = vtkRegistration(source, target, c.align, c.iterations, c.matchCentroids);
    auto matrix = registration.align(source, c.align, static_cast<unsigned>(c.iterations), c.matchCentroids);
    // Only the closest points' rounding may differ, and the single-precision landmark
    // lists drop it: the shape is about 25 units across.
    EXPECT_LE(largestDifference(expected, matrix), 1e-9) << label;
    // The registration did move the source (the case is not trivially the identity).
    EXPECT_GT(std::abs(matrix->GetElement(0, 3)) + std::abs(matrix->GetElement(1, 3)), 0.5) << label;
  }
  // Through MeshUtils, also in the inverse form that images are resampled with.
  for (bool meshTransform : {true, false}) {
    // The flag plays two parts here. True expects centroid matching and the source-to-target
    // matrix; false expects a start without centroid matching and the inverse matrix.
    auto expected = vtkRegistration(source, target, Mesh::Rigid, 20, meshTransform);
    if (!meshTransform) {
      expected->Invert();
    }
    auto matrix = zorvane::MeshUtils::createICPTransform(Mesh(source), Mesh(target), Mesh::Rigid, 20, meshTransform);
    EXPECT_LE(largestDifference(expected, matrix), 1e-9) << meshTransform;
  }
}

TEST(IterativeClosestPoint, MeanDistanceIsTheLocatorsMeanDistance) {
  auto target = zorvane::test::makeMarchingCubesEllipsoid(13.0, 9.5, 6.5);
  const Mesh points(moved(zorvane::test::makeEllipsoidMesh(12.0, 9.0, 7.0, 3), 5.0, 0.5, 0.2, -0.3));
  const double expected = zorvane::mean(points.distance(Mesh(target), Mesh::PointToCell)[0]);
  // The tolerance is relative to the expected mean, so it tightens as the surfaces come closer
  // together.
  EXPECT_NEAR(expected, IterativeClosestPoint(target).meanDistance(points.polyData()), 1e-12 * expected);
}

TEST(IterativeClosestPoint, TakesOnlySurfacesOfTriangles) {
  EXPECT_TRUE(IterativeClosestPoint::isTriangleSurface(zorvane::test::makeIcosphere(5.0, 1)));
  // A mesh without any cells does not count as a triangle surface either.
  EXPECT_FALSE(IterativeClosestPoint::isTriangleSurface(vtkSmartPointer<vtkPolyData>::New()));
  EXPECT_FALSE(IterativeClosestPoint::isTriangleSurface(zorvane::test::makeQuadBox()));
  EXPECT_FALSE(IterativeClosestPoint::isTriangleSurface(zorvane::test::makeClosedPolyline()));
  EXPECT_EQ(zorvane::test::invalidArgument([] { IterativeClosestPoint(zorvane::test::makeQuadBox()); }),
            "iterative closest point: the target must be a surface of triangles");

  // Other targets keep VTK's own registration.
  auto source = moved(zorvane::test::makeIcosphere(0.6, 2), 10.0, 0.1, 0.0, 0.0);
  auto quads = zorvane::test::makeQuadBox();
  auto expected = vtkRegistration(source, quads, Mesh::Rigid, 10, true);
  auto matrix = zorvane::MeshUtils::createICPTransform(Mesh(source), Mesh(quads), Mesh::Rigid, 10, true);
  // Both sides run the same VTK algorithm with the same settings, so the entries must be
  // identical, with no allowance for rounding.
  EXPECT_EQ(largestDifference(expected, matrix), 0.0);
}

TEST(IterativeClosestPoint, ReferenceSearchPicksVtksReference) {
  // Five ellipsoids from marching cubes, turned and moved; the reference is the one with
  // the smallest mean distance to the others after VTK's rigid registration.
  std::vector<Mesh> meshes;
  const double axes[5][3] = {{12, 9, 7}, {14, 9.5, 7}, {12.5, 8, 7.5}, {11, 9, 6.5}, {13, 10, 7}};
  for (int s = 0; s < 5; s++) {
    // Turn and shift grow with the index: shape 0 stays in place, while shape 4 is turned by 28
    // degrees and moved by (4, -2, 1).
    meshes.emplace_back(moved(zorvane::test::makeMarchingCubesEllipsoid(axes[s][0], axes[s][1], axes[s][2]),
                              7.0 * s, s, -0.5 * s, 0.25 * s));
  }
  std::vector<double> scores(meshes.size(), 0.0);
  for (size_t i = 0; i < meshes.size(); i++) {
    // Each unordered pair is registered once, i onto j, and its distance is credited to both
    // shapes. Five shapes make 10 pairs, so each score collects four distances, and dividing each
    // by 4 makes it a mean over the others.
    for (size_t j = i + 1; j < meshes.size(); j++) {
      // applyTransform moves the mesh in place, and meshes[i] is needed unmoved for its remaining
      // pairs.
      Mesh copy(meshes[i]);
      copy.applyTransform(zorvane::createMeshTransform(
          vtkRegistration(meshes[i].polyData(), meshes[j].polyData(), Mesh::Rigid, 10, true)));
      const double distance = zorvane::mean(copy.distance(meshes[j], Mesh::PointToCell)[0]);
      scores[i] += distance / 4.0;
      scores[j] += distance / 4.0;
    }
  }
  // On equal scores min_element returns the lowest index.
  const auto expected = std::min_element(scores.begin(), scores.end()) - scores.begin();
  EXPECT_EQ(expected, zorvane::MeshUtils::findReferenceMesh(meshes));
}

}  // namespace
