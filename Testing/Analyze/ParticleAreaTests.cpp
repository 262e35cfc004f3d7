/*
 * Checks how a mesh is divided among particles and how that division becomes areas and colours.
 * Assigning particles writes a per-vertex "closest_particle" array on the mesh, and the colour and
 * area steps read that array back, so it has to exist before they run. The areas come out relative
 * to an average of 100 per particle, which is why the expected sums depend on the number of
 * particles and not on the sphere's size. The cases cover an even split, ties, parallel against
 * serial runs, a surface that no particle reaches, and colours taken from a lookup table.
 */
#include <gtest/gtest.h>

#include <tbb/global_control.h>
#include <vtkIntArray.h>
#include <vtkFloatArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <cmath>
#include <vector>

#include "Analyze/ParticleArea.h"
#include "Support/PointSets.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::ParticleArea;
using zorvane::RgbColor;
using Points = std::vector<itk::Point<double, 3>>;

itk::Point<double, 3> vertex(vtkPolyData* mesh, vtkIdType id) {
  itk::Point<double, 3> p;
  mesh->GetPoint(id, p.GetDataPointer());
  return p;
}

// Copies the array into a vector, so the result stays valid when a later assignment replaces the
// array on the mesh.
std::vector<int> closest(vtkPolyData* mesh) {
  auto* array = vtkIntArray::SafeDownCast(mesh->GetPointData()->GetArray("closest_particle"));
  std::vector<int> values;
  for (vtkIdType i = 0; i < array->GetNumberOfTuples(); i++) values.push_back(array->GetValue(i));
  return values;
}

// The whole job in the order the analysis runs it; returns the areas.
Eigen::VectorXd runAll(vtkPolyData* mesh, const Points& particles, const std::vector<RgbColor>& colors) {
  ParticleArea::assign_vertex_particles(mesh, particles);
  ParticleArea::assign_vertex_colors(mesh, colors);
  // The areas have to be computed before they can be painted: the next call spreads this vector,
  // one value per particle, over the vertices.
  const Eigen::VectorXd areas = ParticleArea::compute_particle_triangle_areas(mesh, particles);
  ParticleArea::assign_vertex_areas(mesh, areas);
  return areas;
}

TEST(ParticleArea, AntipodalParticlesShareTheSphere) {
  auto sphere = zorvane::test::makeIcosphere(10.0, 4);  // 2562 vertices
  // Icosahedron vertices 0 and 3 are antipodal.
  const Points particles = {vertex(sphere, 0), vertex(sphere, 3)};
  const Eigen::VectorXd areas = runAll(sphere, particles, {RgbColor{255, 0, 0}, RgbColor{0, 0, 255}});
  ASSERT_EQ(areas.size(), 2);
  EXPECT_NEAR(areas[0], 100.0, 5.0);
  EXPECT_NEAR(areas[1], 100.0, 5.0);
  // The sum is exact although each share has a tolerance: the shares are scaled to average 100, so
  // two particles always total 200 however the sphere is split between them.
  EXPECT_DOUBLE_EQ(areas.sum(), 200.0);

  const auto owner = closest(sphere);
  const auto first = std::count(owner.begin(), owner.end(), 0);
  EXPECT_EQ(first + std::count(owner.begin(), owner.end(), 1), 2562);
  // The tolerance is about 128 vertices either way, since vertices equally far from both particles
  // need not divide evenly.
  EXPECT_NEAR(static_cast<double>(first), 1281.0, 0.05 * 2562);
  // Each vertex is painted with its particle's colour and area.
  auto* colors = vtkUnsignedCharArray::SafeDownCast(sphere->GetPointData()->GetArray("colors"));
  auto* area = vtkFloatArray::SafeDownCast(sphere->GetPointData()->GetArray("particle_area"));
  ASSERT_NE(colors, nullptr);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(colors->GetNumberOfComponents(), 3);
  for (vtkIdType i = 0; i < 2562; i++) {
    const int k = owner[static_cast<size_t>(i)];
    EXPECT_EQ(colors->GetTypedComponent(i, 0), k == 0 ? 255 : 0);
    EXPECT_EQ(colors->GetTypedComponent(i, 2), k == 0 ? 0 : 255);
    // Exact equality holds because the array stores floats: the same double narrowed the same way
    // gives the same float.
    EXPECT_EQ(area->GetValue(i), static_cast<float>(areas[k]));
  }
  // The particle nearest a vertex owns it.
  EXPECT_EQ(owner[0], 0);
  EXPECT_EQ(owner[3], 1);
}

TEST(ParticleArea, TiesGoToTheParticleListedFirst) {
  auto sphere = zorvane::test::makeIcosphere(10.0, 4);
  const auto p = vertex(sphere, 7);
  const Eigen::VectorXd areas = runAll(sphere, {p, p}, {RgbColor{10, 20, 30}, RgbColor{200, 100, 50}});
  // Both particles sit on one vertex, so every distance ties and index 0 takes all 2562 vertices.
  // The average over two particles is still 100, which makes the shares 200 and 0.
  EXPECT_EQ(closest(sphere), std::vector<int>(2562, 0));
  EXPECT_DOUBLE_EQ(areas[0], 200.0);
  EXPECT_EQ(areas[1], 0.0);
  auto* colors = vtkUnsignedCharArray::SafeDownCast(sphere->GetPointData()->GetArray("colors"));
  for (vtkIdType i = 0; i < 2562; i++) ASSERT_EQ(colors->GetTypedComponent(i, 0), 10);

  // Running again replaces the arrays instead of adding more of the same name.
  const int arrays = sphere->GetPointData()->GetNumberOfArrays();
  runAll(sphere, {p, p}, {RgbColor{10, 20, 30}, RgbColor{200, 100, 50}});
  EXPECT_EQ(sphere->GetPointData()->GetNumberOfArrays(), arrays);
}

TEST(ParticleArea, ParallelResultEqualsTheSerialOne) {
  auto sphere = zorvane::test::makeIcosphere(10.0, 4);
  Points particles;
  for (const auto& q : zorvane::test::fibonacciSpherePoints(64, 10.0)) {
    itk::Point<double, 3> p;
    for (int d = 0; d < 3; d++) p[d] = q[d];
    particles.push_back(p);
  }
  std::vector<int> serial;
  {
    // The limit lasts only as long as this object, so the assignment after the block runs with the
    // default parallelism again.
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    ParticleArea::assign_vertex_particles(sphere, particles);
    serial = closest(sphere);
  }
  ParticleArea::assign_vertex_particles(sphere, particles);
  EXPECT_EQ(closest(sphere), serial);
  const Eigen::VectorXd areas = ParticleArea::compute_particle_triangle_areas(sphere, particles);
  // The mean would be 100 for any division, so only the minimum below shows that no particle is
  // starved.
  EXPECT_NEAR(areas.mean(), 100.0, 1e-9);
  EXPECT_GT(areas.minCoeff(), 50.0);  // evenly spread particles, comparable shares
}

TEST(ParticleArea, SurfaceWithoutParticlesStaysUnassigned) {
  // Two spheres, particles only on the first: the second is reached by no distance.
  auto spheres = zorvane::test::makeTwoSpheres(10.0, 3, 30.0);
  const vtkIdType half = spheres->GetNumberOfPoints() / 2;
  const Points particles = {vertex(spheres, 0), vertex(spheres, 3)};
  const Eigen::VectorXd areas = runAll(spheres, particles, {RgbColor{255, 0, 0}, RgbColor{0, 0, 255}});
  // Only surface that has an owner counts towards the shares. If the unreached sphere were part of
  // the total, the mean would drop below 100.
  EXPECT_NEAR(areas.mean(), 100.0, 1e-9);
  const auto owner = closest(spheres);
  auto* colors = vtkUnsignedCharArray::SafeDownCast(spheres->GetPointData()->GetArray("colors"));
  auto* area = vtkFloatArray::SafeDownCast(spheres->GetPointData()->GetArray("particle_area"));
  for (vtkIdType i = 0; i < spheres->GetNumberOfPoints(); i++) {
    if (i < half) {
      ASSERT_GE(owner[static_cast<size_t>(i)], 0) << i;
    } else {
      // Unowned vertices carry -1, which is no valid particle index, so the colour and area steps
      // must catch it before indexing; they paint mid grey and zero instead.
      ASSERT_EQ(owner[static_cast<size_t>(i)], -1) << i;
      ASSERT_EQ(colors->GetTypedComponent(i, 0), 128);
      ASSERT_EQ(colors->GetTypedComponent(i, 1), 128);
      ASSERT_EQ(colors->GetTypedComponent(i, 2), 128);
      ASSERT_EQ(area->GetValue(i), 0.0f);
    }
  }

  // No triangle at all: nothing to share, no division by zero.
  auto bare = vtkSmartPointer<vtkPolyData>::New();
  // The deep copy brings "closest_particle" along, so the call below gets past its precondition
  // and meets the empty triangle list. It also keeps the polygon swap from touching the two
  // spheres.
  bare->DeepCopy(spheres);
  bare->SetPolys(vtkSmartPointer<vtkCellArray>::New());
  EXPECT_EQ(ParticleArea::compute_particle_triangle_areas(bare, particles), Eigen::VectorXd::Zero(2));

  // The readers of "closest_particle" need it.
  auto sphere = zorvane::test::makeIcosphere(10.0, 2);
  // This new sphere never went through assign_vertex_particles, so it has no such array.
  EXPECT_THROW(ParticleArea::assign_vertex_colors(sphere, {}), std::invalid_argument);
  EXPECT_THROW(ParticleArea::assign_vertex_areas(sphere, Eigen::VectorXd()), std::invalid_argument);
  EXPECT_THROW(ParticleArea::compute_particle_triangle_areas(sphere, particles), std::invalid_argument);
}

TEST(ParticleArea, ColorsFromALookupTable) {
  auto lut = vtkSmartPointer<vtkLookupTable>::New();
  lut->SetNumberOfTableValues(256);
  // Build fills the whole table with its default ramp, so it comes before the single entry that is
  // overwritten below.
  lut->Build();
  // The table keeps bytes: 254 / 255 comes back as 254 (truncating its product with
  // 255 must not lose one), 0.999 is stored as 255.
  lut->SetTableValue(7, 254.0 / 255.0, 0.5, 0.999, 0.2);
  const auto colors = ParticleArea::colors_from_lut(lut);
  ASSERT_EQ(colors.size(), 256u);
  for (int i = 0; i < 256; i++) {
    double rgba[4];
    lut->GetTableValue(i, rgba);
    // Reading the table gives byte / 255 as a double, so this follows the same way back to a byte
    // for the red of every entry.
    ASSERT_EQ(colors[static_cast<size_t>(i)].red, static_cast<int>(rgba[0] * 255)) << i;
  }
  // Opaque whatever the table says: the colour has no alpha.
  EXPECT_EQ(colors[7].red, 254);
  // 0.5 * 255 is 127.5, which the table rounds up to byte 128.
  EXPECT_EQ(colors[7].green, 128);
  EXPECT_EQ(colors[7].blue, 255);
}

}  // namespace
