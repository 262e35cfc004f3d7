// Const queries of a fresh Mesh and evaluate of a fresh Image from many oneTBB tasks
// at once: the lazy locators, gradient field and interpolator are built by whichever
// task comes first, and every task gets the answers of a serial run. Run under
// ThreadSanitizer by `./run.sh tsan`.

#include <gtest/gtest.h>
#include <tbb/partitioner.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>

#include <array>
#include <cmath>
#include <vector>

#include "Common/ParallelFor.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Support/ImageMakers.h"
#include "Support/ShapeMakers.h"

using namespace zorvane;

namespace {

constexpr int kTasks = 64;

//! An icosphere with the point field "value" (= z, so that it has a gradient) and the
//! face field "vff"; its locators and gradient field are not built yet.
Mesh freshMesh() {
  Mesh mesh(test::makeIcosphere(10.0, 3));
  auto value = vtkSmartPointer<vtkDoubleArray>::New();
  value->SetNumberOfTuples(mesh.numPoints());
  for (int i = 0; i < mesh.numPoints(); i++) value->SetValue(i, mesh.getPoint(i)[2]);
  mesh.setField("value", value, Mesh::Point);
  auto vff = vtkSmartPointer<vtkDoubleArray>::New();
  vff->SetNumberOfComponents(3);
  vff->SetNumberOfTuples(mesh.numFaces());
  for (int f = 0; f < mesh.numFaces(); f++) vff->SetTuple3(f, f, 2.0 * f, 3.0 * f);
  mesh.setField("vff", vff, Mesh::Face);
  return mesh;
}

//! Every answer of one task, for the query point of task t.
struct Answers {
  std::array<double, 3> closest{};
  double distance = 0.0;
  vtkIdType face = -1;
  int closestFace = -1;
  int closestVertex = -1;
  double value = 0.0;
  Eigen::Vector3d gradient = Eigen::Vector3d::Zero();
  Eigen::Vector3d ffcGradient = Eigen::Vector3d::Zero();
  Eigen::Vector3d barycentric = Eigen::Vector3d::Zero();
  IPoint3 corners;
  double centerX = 0.0;

  bool operator==(const Answers& o) const {
    return closest == o.closest && distance == o.distance && face == o.face && closestFace == o.closestFace &&
           closestVertex == o.closestVertex && value == o.value && gradient == o.gradient &&
           ffcGradient == o.ffcGradient && barycentric == o.barycentric && corners == o.corners &&
           centerX == o.centerX;
  }
};

Mesh::PointType queryPoint(int t) {
  // points around the sphere, some inside and some outside it
  const double a = 0.7 * t, b = 0.3 * t;
  const double r = 8.0 + 0.1 * (t % 40);
  return Mesh::PointType(std::array<double, 3>{r * std::cos(a) * std::sin(b + 0.2), r * std::sin(a) * std::sin(b + 0.2),
                                               r * std::cos(b + 0.2)}
                             .data());
}

Answers ask(const Mesh& mesh, int t) {
  Answers r;
  const Mesh::PointType p = queryPoint(t);
  const Mesh::PointType c = mesh.closestPoint(p, r.distance, r.face);
  r.closest = {c[0], c[1], c[2]};
  r.closestFace = mesh.getClosestFace(p);
  r.closestVertex = mesh.closestPointId(p);
  r.value = mesh.interpolateFieldAtPoint("value", p);
  r.gradient = mesh.computeFieldGradientAtPoint("value", p);
  r.ffcGradient = mesh.getFFCGradient(Eigen::Vector3d(p[0], p[1], p[2]));
  r.barycentric = mesh.computeBarycentricCoordinates(Eigen::Vector3d(c[0], c[1], c[2]), r.closestFace);
  r.corners = mesh.getFace(r.closestFace);
  r.centerX = mesh.center()[0];
  return r;
}

}  // namespace

TEST(ConcurrentQueries, FreshMeshAnswersManyTasksAsItAnswersOne) {
  const Mesh serialMesh = freshMesh();
  std::vector<Answers> expected(kTasks);
  for (int t = 0; t < kTasks; t++) expected[t] = ask(serialMesh, t);

  const Mesh mesh = freshMesh();
  std::vector<Answers> answers(kTasks);
  zorvane::parallelFor(
      tbb::blocked_range<int>(0, kTasks, 1),
      [&](const tbb::blocked_range<int>& range) {
        for (int t = range.begin(); t != range.end(); t++) answers[t] = ask(mesh, t);
      },
      tbb::simple_partitioner());

  for (int t = 0; t < kTasks; t++) EXPECT_TRUE(answers[t] == expected[t]) << "task " << t;
}

TEST(ConcurrentQueries, FreshImageEvaluatesFromManyTasks) {
  Image image(test::makeRampImage({16, 16, 16}));
  std::vector<float> values(kTasks, -1.0f);
  zorvane::parallelFor(
      tbb::blocked_range<int>(0, kTasks, 1),
      [&](const tbb::blocked_range<int>& range) {
        for (int t = range.begin(); t != range.end(); t++) {
          values[t] = image.evaluate(Point3(std::array<double, 3>{0.2 * t, 7.0, 7.0}.data()));
        }
      },
      tbb::simple_partitioner());
  // the ramp holds the x index: linear in x
  for (int t = 0; t < kTasks; t++) EXPECT_NEAR(values[t], 0.2 * t, 1e-5) << "task " << t;
}
