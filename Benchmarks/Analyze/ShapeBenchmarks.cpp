// Shapes: aligning particles and mapping values onto display meshes.
//
// - BM_TransformGlobalParticles: Particles::transform_global_particles, 2 domains x 2048
//   particles, alignment type -1 with Procrustes transforms; BM_EigenMatrices applies
//   the equivalent 4x4 matrices (alignment, own scale, Procrustes without scale) with
//   Eigen. Goal: within 3x of it.
// - BM_InterpolateScalars: StudioMesh::interpolate_scalars_to_mesh, 50k vertices from
//   2048 particles; BM_InterpolateLocatorOnly is its bare locator work (building the
//   100^3 point locator, 8 closest particles per vertex). Goal: within 2x.
// - BM_ApplyScalars: StudioMesh::apply_scalars, 50k vertices onto 50k; BM_ApplyLocatorOnly
//   builds the k-d tree and finds each vertex's closest vertex. Goal: within 2x.

#include <benchmark/benchmark.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <Eigen/Dense>

#include "Analyze/Particles.h"
#include "Analyze/StudioMesh.h"
#include "Support/PointFields.h"
#include "Support/PointSets.h"
#include "Support/ShapeMakers.h"

using namespace zorvane;

namespace {

// Both halves of the alignment pair and of the interpolation pair read this count, so changing it
// alters a measured call and its baseline together.
constexpr int PARTICLES = 2048;

// Point i fills entries 3i to 3i + 2, so point 5 lands in entries 15 to 17. BM_EigenMatrices
// relies on this packing when it reads p * 3 onwards; an empty list gives an empty vector.
Eigen::VectorXd flatten(const test::PointList& points) {
  Eigen::VectorXd values(static_cast<Eigen::Index>(points.size() * 3));
  for (size_t i = 0; i < points.size(); i++) {
    for (int j = 0; j < 3; j++) values[static_cast<Eigen::Index>(i * 3 + j)] = points[i][j];
  }
  return values;
}

// vtkTransform premultiplies by default, so the call written last acts first on a point: scale,
// then rotation (in degrees), then translation. The matrix is therefore T * R * S, and
// BM_EigenMatrices depends on S being the rightmost factor. A shift of 3 translates by (3, -3, 6).
vtkSmartPointer<vtkTransform> procrustes(double angle, double scale, double shift) {
  auto t = vtkSmartPointer<vtkTransform>::New();
  t->Translate(shift, -shift, 2 * shift);
  t->RotateWXYZ(angle, 0.3, 0.5, 0.8);
  t->Scale(scale, scale, scale);
  return t;
}

// Input for both alignment benchmarks. The constructor builds the alignment but does not hand it
// to the particles: BM_TransformGlobalParticles sets it there, while BM_EigenMatrices turns it
// into a matrix.
struct AlignmentSetup {
  Particles particles;
  vtkSmartPointer<vtkTransform> alignment;
  std::vector<vtkSmartPointer<vtkTransform>> transforms;

  AlignmentSetup() {
    particles.set_local_particles(0, flatten(test::fibonacciSpherePoints(PARTICLES, 20.0)));
    particles.set_local_particles(1, flatten(test::fibonacciSpherePoints(PARTICLES, 8.0, {40, 0, 0})));
    // The order follows the domain numbers, because BM_EigenMatrices picks the matrices of domain
    // d by position in this list.
    transforms = {procrustes(20, 1.1, 3), procrustes(-35, 0.9, -2)};
    particles.set_procrustes_transforms(transforms);
    particles.set_alignment_type(-1);
    alignment = vtkSmartPointer<vtkTransform>::New();
    alignment->Translate(1, 2, 3);
    // Written last, so a point is first turned by 10 degrees about z and then shifted by (1, 2,
    // 3).
    alignment->RotateZ(10);
  }
};

// Copies by row and column because VTK stores its matrix by rows and Eigen by columns by default;
// a raw memory copy would give the transpose.
Eigen::Matrix4d toEigen(vtkTransform* transform) {
  Eigen::Matrix4d m;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) m(r, c) = transform->GetMatrix()->GetElement(r, c);
  return m;
}

void BM_TransformGlobalParticles(benchmark::State& state) {
  AlignmentSetup setup;
  // Set once before the loop, so a pass times only the transformation of the particles.
  setup.particles.set_transform(setup.alignment);
  for (auto _ : state) {
    setup.particles.transform_global_particles();
    benchmark::DoNotOptimize(setup.particles.get_world_particles(1).data());
  }
}
BENCHMARK(BM_TransformGlobalParticles)->Unit(benchmark::kMicrosecond);

void BM_EigenMatrices(benchmark::State& state) {
  AlignmentSetup setup;
  const std::vector<Eigen::VectorXd> local = setup.particles.get_local_particles();
  const Eigen::Matrix4d alignment = toEigen(setup.alignment);
  std::vector<Eigen::Matrix4d> scales, rigid;
  for (const auto& t : setup.transforms) {
    double s[3];
    t->GetScale(s);
    scales.push_back(Eigen::Vector4d(s[0], s[1], s[2], 1.0).asDiagonal());
    // Dividing by the scale on the right cancels S in T * R * S and leaves T * R: a factor of 1.1
    // becomes 1.1 * (1 / 1.1) = 1. The last entry, 1, keeps the translation column as it was. A
    // zero scale could not be divided out.
    rigid.push_back(toEigen(t) * Eigen::Vector4d(1 / s[0], 1 / s[1], 1 / s[2], 1.0).asDiagonal());
  }
  std::vector<Eigen::VectorXd> world(local.size());
  for (auto _ : state) {
    for (size_t d = 0; d < local.size(); d++) {
      // Allocates in the first pass only; later passes ask for the same size, which leaves the
      // buffer alone.
      world[d].resize(local[d].size());
      for (Eigen::Index p = 0; p < local[d].size() / 3; p++) {
        Eigen::Vector4d point(local[d][p * 3], local[d][p * 3 + 1], local[d][p * 3 + 2], 1.0);
        // The brackets force three matrix-vector products per point, from right to left, instead
        // of multiplying the matrices together.
        point = rigid[d] * (scales[d] * (alignment * point));
        // Dropping the fourth component loses nothing, since these affine matrices keep it at 1.
        world[d].segment(p * 3, 3) = point.head<3>();
      }
    }
    benchmark::DoNotOptimize(world[1].data());
  }
}
BENCHMARK(BM_EigenMatrices)->Unit(benchmark::kMicrosecond);

//! A UV sphere of 224 x 224 segments: 49730 vertices.
vtkSmartPointer<vtkPolyData> denseSphere(double radius) { return test::makeUVSphere(radius, 224, 224); }

void BM_InterpolateScalars(benchmark::State& state) {
  auto mesh = std::make_shared<StudioMesh>();
  mesh->set_poly_data(denseSphere(20.0));
  const Eigen::VectorXd positions = flatten(test::fibonacciSpherePoints(PARTICLES, 20.0));
  // One value per particle, in the order of the positions, rising from 0 to 1 in steps of 1/2047.
  const Eigen::VectorXf values = Eigen::VectorXf::LinSpaced(PARTICLES, 0.0f, 1.0f);
  for (auto _ : state) {
    mesh->interpolate_scalars_to_mesh("value", positions, values);
  }
}
BENCHMARK(BM_InterpolateScalars)->Unit(benchmark::kMillisecond);

void BM_InterpolateLocatorOnly(benchmark::State& state) {
  auto surface = denseSphere(20.0);
  const test::PointList particles = test::fibonacciSpherePoints(PARTICLES, 20.0);
  for (auto _ : state) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    // vtkPoints holds single precision by default, so the coordinates are rounded to float here.
    for (const auto& p : particles) points->InsertNextPoint(p.data());
    auto set = vtkSmartPointer<vtkPolyData>::New();
    set->SetPoints(points);
    auto locator = vtkSmartPointer<vtkPointLocator>::New();
    locator->SetDataSet(set);
    locator->SetDivisions(100, 100, 100);
    locator->BuildLocator();
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
      // GetPoint returns a pointer into a buffer that its next call may overwrite, so it is used
      // at once. The id list is refilled for each vertex, which saves an allocation per query.
      locator->FindClosestNPoints(8, surface->GetPoint(i), ids);
    }
    benchmark::DoNotOptimize(ids->GetNumberOfIds());
  }
}
BENCHMARK(BM_InterpolateLocatorOnly)->Unit(benchmark::kMillisecond);

void BM_ApplyScalars(benchmark::State& state) {
  auto source_poly = denseSphere(20.0);
  // Added before the mesh receives the surface, so the field is already present at hand-over. The
  // point (10, 2, 3) would get 10 + 2 * 3 = 16.
  test::addFloatPointField(source_poly, "thickness", [](double x, double y, double z) { return float(x + y * z); });
  auto source = std::make_shared<StudioMesh>();
  source->set_poly_data(source_poly);
  auto target = std::make_shared<StudioMesh>();
  // The slightly larger radius keeps target vertices off the source vertices, so the
  // closest-vertex searches have a real gap to bridge.
  target->set_poly_data(denseSphere(20.5));
  for (auto _ : state) {
    target->apply_scalars(source);
  }
}
BENCHMARK(BM_ApplyScalars)->Unit(benchmark::kMillisecond);

void BM_ApplyLocatorOnly(benchmark::State& state) {
  auto source = denseSphere(20.0);
  auto target = denseSphere(20.5);
  for (auto _ : state) {
    // Created anew in each pass because building the tree is part of the measured work; a kept
    // locator would already be built.
    auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
    locator->SetDataSet(source);
    locator->BuildLocator();
    vtkIdType sum = 0;
    for (vtkIdType i = 0; i < target->GetNumberOfPoints(); i++) {
      // Summing the ids makes the value passed to DoNotOptimize depend on each lookup, not just
      // the last.
      sum += locator->FindClosestPoint(target->GetPoint(i));
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ApplyLocatorOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
