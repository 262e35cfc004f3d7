/*
 * Checks StudioMesh on small surfaces built in memory: image and particle values put on vertices,
 * the painted constraint field, scalars copied between meshes, the largest extent, and the texts
 * of the display modes. A typical test wraps a vtkPolyData with meshOf, runs an operation and
 * reads the result from the point data by array name. The wrapped poly data stays shared, so
 * arrays the mesh adds show up through the test's own pointer. Some checks rest on array identity
 * and on VTK modification times.
 */
#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <cmath>
#include <limits>

#include "Analyze/StudioMesh.h"
#include "Support/ImageMakers.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"

using namespace zorvane;

namespace {

std::shared_ptr<StudioMesh> meshOf(vtkSmartPointer<vtkPolyData> poly_data) {
  auto mesh = std::make_shared<StudioMesh>();
  mesh->set_poly_data(poly_data);
  return mesh;
}

vtkSmartPointer<vtkPolyData> pointsOnly(const std::vector<std::array<double, 3>>& points) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points) pts->InsertNextPoint(p.data());
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  return poly;
}

// Gives null both for a missing array and for one of another type, so a non-null check on the
// result also proves that the array holds floats.
vtkFloatArray* floatArray(vtkPolyData* poly, const char* name) {
  return vtkFloatArray::SafeDownCast(poly->GetPointData()->GetAbstractArray(name));
}

double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

TEST(DisplayMode, TextForms) {
  EXPECT_EQ(display_mode_to_string(DisplayMode::Original), "Original");
  EXPECT_EQ(display_mode_to_string(DisplayMode::Groomed), "Groomed");
  EXPECT_EQ(display_mode_to_string(DisplayMode::Reconstructed), "Reconstructed");
  // A value that matches none of the three texts falls back to Original instead of failing.
  EXPECT_EQ(display_mode_to_string(static_cast<DisplayMode>(5)), "Original");
  EXPECT_EQ(string_to_display_mode("Groomed"), DisplayMode::Groomed);
  EXPECT_EQ(string_to_display_mode("Reconstructed"), DisplayMode::Reconstructed);
  EXPECT_EQ(string_to_display_mode("groomed"), DisplayMode::Original);
  EXPECT_EQ(string_to_display_mode(""), DisplayMode::Original);
}

TEST(StudioMesh, FeatureMapSamplesTheImageAndBecomesActive) {
  // Voxel centres 0..9 on every axis: the inside test reaches up to 9.5.
  auto image = test::makeConstantImage({10, 10, 10}, 2.5f);
  // The last two points miss the image by a tenth: x = 9.6 is past 9.5 and x = -0.6 is below -0.5,
  // so they get 0 while the first three are inside.
  auto mesh = meshOf(pointsOnly({{1, 1, 1}, {4.2, 7.7, 0.3}, {9.4, 9.4, 9.4}, {9.6, 5, 5}, {-0.6, 5, 5}}));

  mesh->apply_feature_map("", image);
  EXPECT_EQ(mesh->get_poly_data()->GetPointData()->GetNumberOfArrays(), 0);

  mesh->apply_feature_map("density", image);
  auto* values = floatArray(mesh->get_poly_data(), "density");
  ASSERT_NE(values, nullptr);
  const std::vector<float> expected = {2.5f, 2.5f, 2.5f, 0.0f, 0.0f};
  for (vtkIdType i = 0; i < 5; i++) EXPECT_EQ(values->GetValue(i), expected[i]) << "vertex " << i;
  EXPECT_EQ(mesh->get_poly_data()->GetPointData()->GetScalars(), values);

  // Without poly data nothing happens.
  StudioMesh empty;
  empty.apply_feature_map("density", image);
  EXPECT_EQ(empty.get_poly_data(), nullptr);
}

TEST(StudioMesh, InterpolatesParticleValuesByInverseSquareDistance) {
  auto mesh = meshOf(pointsOnly({{0, 0, 0}, {1, 0, 0}}));
  // Particles come as flat x, y, z triples, here (1, 0, 0) and (-2, 0, 0). The first sits on
  // vertex 1, where a weight of 1/d^2 would divide by zero, so that vertex needs its own rule.
  Eigen::VectorXd positions(6);
  positions << 1, 0, 0, -2, 0, 0;
  Eigen::VectorXf values(2);
  values << 10.0f, 20.0f;
  // Vertex 0 gets (1 * 10 + 0.25 * 20) / 1.25 = 12.
  mesh->interpolate_scalars_to_mesh("thickness", positions, values);
  auto* result = floatArray(mesh->get_poly_data(), "thickness");
  ASSERT_NE(result, nullptr);
  // Distances 1 and 2: weights 1 and 1/4.
  EXPECT_NEAR(result->GetValue(0), (4 * 10.0f + 20.0f) / 5.0f, 1e-5);
  // A vertex on a particle takes its value exactly.
  EXPECT_EQ(result->GetValue(1), 10.0f);
  // The active scalars are not touched.
  EXPECT_EQ(mesh->get_poly_data()->GetPointData()->GetScalars(), nullptr);
}

TEST(StudioMesh, InterpolatingTheSameValuesAgainKeepsTheArray) {
  auto mesh = meshOf(test::makeUVSphere(10.0, 8));
  Eigen::VectorXd positions(6);
  positions << 10, 0, 0, -10, 0, 0;
  Eigen::VectorXf values(2);
  values << 1.0f, 2.0f;
  mesh->interpolate_scalars_to_mesh("t", positions, values);
  vtkPointData* point_data = mesh->get_poly_data()->GetPointData();
  // The array's address tells whether the second call did any work: a recomputation puts a new
  // array under the name.
  vtkAbstractArray* first = point_data->GetAbstractArray("t");
  mesh->interpolate_scalars_to_mesh("t", positions, values);
  EXPECT_EQ(point_data->GetAbstractArray("t"), first);

  // Anything that changed is interpolated anew: the values, the array, the surface.
  values[1] = 3.0f;
  // With equal weights vertex 1 becomes (1 + 3) / 2 = 2; the old values gave 1.5, so a stale array
  // would be caught.
  mesh->interpolate_scalars_to_mesh("t", positions, values);
  vtkAbstractArray* second = point_data->GetAbstractArray("t");
  EXPECT_NE(second, first);
  // Vertex 1, the south pole, lies as far from both particles.
  EXPECT_FLOAT_EQ(floatArray(mesh->get_poly_data(), "t")->GetValue(1), 2.0f);
  // SetValue does not raise the array's modification time, so Modified() has to announce the edit;
  // the next call must then replace the 0 with 2 again.
  floatArray(mesh->get_poly_data(), "t")->SetValue(1, 0.0f);
  floatArray(mesh->get_poly_data(), "t")->Modified();
  mesh->interpolate_scalars_to_mesh("t", positions, values);
  EXPECT_FLOAT_EQ(floatArray(mesh->get_poly_data(), "t")->GetValue(1), 2.0f);
  vtkAbstractArray* third = point_data->GetAbstractArray("t");
  // At the centre vertex 1 is still equally far from both particles and keeps the value 2, so only
  // a new array can show that the moved point was noticed. SetPoint needs Modified() just as
  // SetValue does.
  mesh->get_poly_data()->GetPoints()->SetPoint(1, 0, 0, 0);
  mesh->get_poly_data()->GetPoints()->Modified();
  mesh->interpolate_scalars_to_mesh("t", positions, values);
  EXPECT_NE(point_data->GetAbstractArray("t"), third);
}

TEST(StudioMesh, InterpolationCountMismatchWarnsAndAddsNothing) {
  auto mesh = meshOf(test::makeUVSphere(10.0, 8));
  testing::internal::CaptureStderr();
  mesh->interpolate_scalars_to_mesh("x", Eigen::VectorXd::Zero(30), Eigen::VectorXf::Zero(11));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning, mismatch of points and scalar values\n");
  EXPECT_FALSE(mesh->get_poly_data()->GetPointData()->HasArray("x"));
}

TEST(StudioMesh, PaintingTheFreeFormConstraint) {
  auto sphere = test::makeUVSphere(10.0, 24);
  auto mesh = meshOf(sphere);
  EXPECT_FALSE(mesh->has_ffc_paint());
  double center[3];
  sphere->GetPoint(0, center);
  const double radius = 6.0;

  // The first stroke creates the array with 1 everywhere and sets 0 within the radius, its edge
  // included.
  mesh->paint_ffc(center, radius, false);
  ASSERT_TRUE(mesh->has_ffc_paint());
  auto* paint = floatArray(sphere, "ffc_paint");
  ASSERT_NE(paint, nullptr);
  int painted = 0;
  for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i++) {
    double p[3];
    sphere->GetPoint(i, p);
    EXPECT_EQ(paint->GetValue(i), distance(p, center) <= radius ? 0.0f : 1.0f) << "vertex " << i;
    painted += paint->GetValue(i) == 0.0f;
  }
  EXPECT_GT(painted, 1);

  // Erasing puts back 1. The pointer from the first stroke is read again, so a stroke must edit
  // the existing array in place.
  mesh->paint_ffc(center, radius, true);
  for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i++) EXPECT_EQ(paint->GetValue(i), 1.0f);

  // A replaced surface is painted where it lies now, not where the first one was.
  auto moved = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  auto shift = vtkSmartPointer<vtkTransform>::New();
  shift->Translate(100, 0, 0);
  moved->SetTransform(shift);
  moved->SetInputData(test::makeUVSphere(10.0, 24));
  moved->Update();
  mesh->set_poly_data(moved->GetOutput());
  // The stroke's centre moves with the surface. The first sphere's vertices are at least 80 away,
  // so a search over the old positions would find nothing within a radius of 6.
  double moved_center[3] = {center[0] + 100, center[1], center[2]};
  mesh->paint_ffc(moved_center, radius, false);
  auto* moved_paint = floatArray(mesh->get_poly_data(), "ffc_paint");
  ASSERT_NE(moved_paint, nullptr);
  EXPECT_EQ(moved_paint->GetValue(0), 0.0f);
}

TEST(StudioMesh, PaintingIsRefusedWithoutAFloatPaintArray) {
  StudioMesh none;
  const double center[3] = {0, 0, 0};
  none.paint_ffc(center, 1.0, false);
  EXPECT_FALSE(none.has_ffc_paint());
  EXPECT_EQ(none.get_or_create_array("ffc_paint", 1.0f), nullptr);

  auto sphere = test::makeUVSphere(10.0, 8);
  // An integer array already holds the paint name. It must be neither replaced nor written to, so
  // the lookup gives null and the stroke is dropped.
  auto integers = vtkSmartPointer<vtkIntArray>::New();
  integers->SetName("ffc_paint");
  integers->SetNumberOfTuples(sphere->GetNumberOfPoints());
  integers->FillValue(7);
  sphere->GetPointData()->AddArray(integers);
  auto mesh = meshOf(sphere);
  EXPECT_EQ(mesh->get_or_create_array("ffc_paint", 1.0f), nullptr);
  double p[3];
  sphere->GetPoint(0, p);
  mesh->paint_ffc(p, 100.0, false);
  EXPECT_EQ(integers->GetValue(0), 7);

  EXPECT_EQ(meshOf(vtkSmartPointer<vtkPolyData>::New())->get_or_create_array("a", 0.0f), nullptr);
}

TEST(StudioMesh, ApplyScalarsCopiesEveryArrayByNearestVertex) {
  auto source = test::makeUVSphere(10.0, 16);
  test::addFloatPointField(source, "thickness", [](double x, double y, double z) { return float(x + 2 * y + 3 * z); });
  auto labels = vtkSmartPointer<vtkIntArray>::New();
  // Each label is its vertex's own id, so after the copy a target vertex tells which source vertex
  // it was given.
  labels->SetName("label");
  labels->SetNumberOfTuples(source->GetNumberOfPoints());
  for (vtkIdType i = 0; i < source->GetNumberOfPoints(); i++) labels->SetValue(i, static_cast<int>(i));
  source->GetPointData()->AddArray(labels);

  auto target_poly = test::makeIcosphere(10.5, 2);
  auto target = meshOf(target_poly);
  target->apply_scalars(meshOf(source));

  auto* thickness = floatArray(target_poly, "thickness");
  // The integer labels arrive as floats: floatArray would give null for an integer array.
  auto* label = floatArray(target_poly, "label");
  ASSERT_NE(thickness, nullptr);
  ASSERT_NE(label, nullptr);
  for (vtkIdType i = 0; i < target_poly->GetNumberOfPoints(); i++) {
    double p[3];
    target_poly->GetPoint(i, p);
    const vtkIdType nearest = static_cast<vtkIdType>(label->GetValue(i));
    double q[3];
    source->GetPoint(nearest, q);
    for (vtkIdType j = 0; j < source->GetNumberOfPoints(); j++) {
      double r[3];
      source->GetPoint(j, r);
      ASSERT_LE(distance(p, q), distance(p, r) + 1e-9) << "vertex " << i << " is not nearest";
    }
    // Exact, because the value is copied from one vertex and not blended from several.
    EXPECT_EQ(thickness->GetValue(i), float(q[0] + 2 * q[1] + 3 * q[2]));
  }

  // A mesh without point arrays changes nothing.
  auto bare = test::makeIcosphere(10.0, 1);
  meshOf(bare)->apply_scalars(meshOf(test::makeIcosphere(10.0, 1)));
  EXPECT_EQ(bare->GetPointData()->GetNumberOfArrays(), 0);
}

TEST(StudioMesh, LargestDimension) {
  EXPECT_EQ(meshOf(test::makeFlatSquare(4, 2.0))->get_largest_dimension_size(), 2.0);
  // The longest edge of the bounds counts, 3 here, not the diagonal of about 3.74.
  EXPECT_EQ(meshOf(test::makeTriangleBox(0, 0, 0, 1, 3, 2))->get_largest_dimension_size(), 3.0);
  EXPECT_EQ(StudioMesh().get_largest_dimension_size(), -1.0);
}
