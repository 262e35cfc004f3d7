/*
 * Checks how MeshUtils averages point normals over meshes whose vertices correspond by index.
 * Normals travel in the point field "Normals": computeNormals or setField puts them there, and
 * computeMeanNormals combines them into one array of unit vectors, one per vertex. The tests
 * replace that field with hand-made arrays to control length, direction and count. generateNormals
 * is the step that fills the field where it is absent, and the file form can run it on request.
 */
#include <gtest/gtest.h>
#include <vtkDoubleArray.h>
#include <vtkPolyData.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Mesh/MeshUtils.h"
#include "Support/ExceptionText.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::Mesh;
using zorvane::test::invalidArgument;
using zorvane::MeshUtils;
namespace test = zorvane::test;

Mesh sphereWithNormals(int level = 2) {
  Mesh mesh(test::makeIcosphere(10.0, level));
  mesh.computeNormals();
  return mesh;
}

// The buffer holds three doubles and GetTuple writes one value per component, so the array must
// not have more than three components.
Eigen::Vector3d tuple3(vtkDataArray* array, vtkIdType i) {
  double t[3];
  array->GetTuple(i, t);
  return Eigen::Vector3d(t[0], t[1], t[2]);
}

TEST(MeanNormals, AreUnitDirectionsOfTheInputNormalsWhateverTheirLength) {
  Mesh unit = sphereWithNormals();
  // The same directions stretched to length 3 in a second mesh.
  Mesh stretched = sphereWithNormals();
  auto longNormals = vtkSmartPointer<vtkDoubleArray>::New();
  longNormals->SetNumberOfComponents(3);
  longNormals->SetNumberOfTuples(stretched.numPoints());
  vtkDataArray* normals = unit.getField("Normals", Mesh::Point);
  for (vtkIdType i = 0; i < stretched.numPoints(); i++) {
    const Eigen::Vector3d n = 3.0 * tuple3(normals, i);
    longNormals->SetTuple3(i, n[0], n[1], n[2]);
  }
  stretched.setField("Normals", longNormals, Mesh::Point);

  // With one mesh the mean must give back its own directions. With two, a plain average of lengths
  // 1 and 3 would be 2 long, so the comparison with a unit vector also proves that the result is
  // normalized.
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    std::vector<std::reference_wrapper<const Mesh>> meshes{unit};
    if (count == 2) meshes.emplace_back(stretched);
    const auto mean = MeshUtils::computeMeanNormals(meshes);
    ASSERT_TRUE(mean);
    EXPECT_STREQ(mean->GetName(), "MeanNormals");
    ASSERT_EQ(mean->GetNumberOfComponents(), 3);
    ASSERT_EQ(mean->GetNumberOfTuples(), unit.numPoints());
    for (vtkIdType i = 0; i < unit.numPoints(); i++) {
      const Eigen::Vector3d expected = tuple3(normals, i).normalized();
      EXPECT_NEAR((tuple3(mean, i) - expected).norm(), 0.0, 1e-6) << "vertex " << i;
    }
  }
}

TEST(MeanNormals, AveragesAnglesOnTheCircle) {
  // Azimuths 350 and 10 degrees in the x-y plane average to 0, not to 180.
  Mesh a = sphereWithNormals(0), b = sphereWithNormals(0);
  const double pi = std::acos(-1.0);
  // The pairs hold pointers, so the loop changes a and b themselves. Every vertex of a mesh gets
  // the same normal, which makes the expected mean the same everywhere. For -10 and 10 degrees the
  // y parts, about -0.17 and 0.17, cancel and leave the x direction.
  for (auto pair : {std::make_pair(&a, -10.0), std::make_pair(&b, 10.0)}) {
    auto normals = vtkSmartPointer<vtkDoubleArray>::New();
    normals->SetNumberOfComponents(3);
    normals->SetNumberOfTuples(a.numPoints());
    for (vtkIdType i = 0; i < a.numPoints(); i++) {
      normals->SetTuple3(i, std::cos(pair.second * pi / 180), std::sin(pair.second * pi / 180), 0.0);
    }
    pair.first->setField("Normals", normals, Mesh::Point);
  }
  const auto mean = MeshUtils::computeMeanNormals({std::cref(a), std::cref(b)});
  for (vtkIdType i = 0; i < a.numPoints(); i++) {
    EXPECT_NEAR((tuple3(mean, i) - Eigen::Vector3d(1, 0, 0)).norm(), 0.0, 1e-9);
  }
}

TEST(MeanNormals, RefusesBadInput) {
  // The vector type is spelled out because computeMeanNormals takes either meshes or file names,
  // and a bare {} would not say which.
  EXPECT_EQ(invalidArgument([] { MeshUtils::computeMeanNormals(std::vector<std::reference_wrapper<const Mesh>>{}); }),
            "No meshes provided to compute average normals");
  EXPECT_EQ(invalidArgument([] { MeshUtils::computeMeanNormals(std::vector<std::string>{}, true); }),
            "No filenames provided to compute mean normals");
  EXPECT_EQ(invalidArgument([] { MeshUtils::generateNormals({}, false); }),
            "No meshes provided to compute average normals");

  // Each subdivision level splits a triangle into four, so these spheres have 42 and 162 points.
  const Mesh small = sphereWithNormals(1), large = sphereWithNormals(2);
  EXPECT_EQ(invalidArgument([&] {
              MeshUtils::computeMeanNormals({std::cref(small), std::cref(large)});
            }),
            "Input meshes do not all have the same number of points");

  Mesh partial = sphereWithNormals(1);
  auto tooFew = vtkSmartPointer<vtkDoubleArray>::New();
  tooFew->SetNumberOfComponents(3);
  // The meshes agree in their number of points, 42 each, so the earlier check passes and the 41
  // normals are what gets refused.
  tooFew->SetNumberOfTuples(partial.numPoints() - 1);
  tooFew->Fill(1.0);
  partial.setField("Normals", tooFew, Mesh::Point);
  EXPECT_EQ(invalidArgument([&] {
              MeshUtils::computeMeanNormals({std::cref(small), std::cref(partial)});
            }),
            "Expected a normal for every point in mesh. Please call generateNormals to accomplish this");

  // A mesh without normals fails in the field lookup.
  const Mesh bare(test::makeIcosphere(10.0, 1));
  EXPECT_THROW(MeshUtils::computeMeanNormals({std::cref(bare)}), std::exception);
}

TEST(MeanNormals, GenerateNormalsKeepsExistingOnesUnlessForced) {
  // The constant (0, 0, 1) differs from what a sphere would get, so a recomputation cannot go
  // unnoticed.
  Mesh custom = sphereWithNormals(1);
  auto fixed = vtkSmartPointer<vtkDoubleArray>::New();
  fixed->SetNumberOfComponents(3);
  fixed->SetNumberOfTuples(custom.numPoints());
  for (vtkIdType i = 0; i < custom.numPoints(); i++) fixed->SetTuple3(i, 0.0, 0.0, 1.0);
  custom.setField("Normals", fixed, Mesh::Point);
  Mesh bare(test::makeIcosphere(10.0, 1));

  MeshUtils::generateNormals({std::ref(custom), std::ref(bare)}, false);
  // Comparing pointers shows that the array itself was left in place, not replaced by one with
  // equal values.
  EXPECT_EQ(custom.getField("Normals", Mesh::Point).GetPointer(), fixed.GetPointer());
  EXPECT_EQ(tuple3(custom.getField("Normals", Mesh::Point), 0), Eigen::Vector3d(0, 0, 1));
  ASSERT_NO_THROW(bare.getField("Normals", Mesh::Point));
  EXPECT_EQ(bare.getField("Normals", Mesh::Point)->GetNumberOfTuples(), bare.numPoints());

  MeshUtils::generateNormals({std::ref(custom)}, true);
  // Recomputed: outward on the sphere, so no longer all (0, 0, 1).
  const Eigen::Vector3d p(custom.getPoint(0)[0], custom.getPoint(0)[1], custom.getPoint(0)[2]);
  // Vertex normals of a coarse sphere only approximate the radial direction, hence the wide
  // tolerance.
  EXPECT_NEAR((tuple3(custom.getField("Normals", Mesh::Point), 0) - p.normalized()).norm(), 0.0, 0.1);
}

TEST(MeanNormals, FileFormGeneratesMissingNormalsOnRequest) {
  test::TempDir dir;
  Mesh(test::makeIcosphere(10.0, 1)).write(dir.file("a.vtk"));
  Mesh(test::makeIcosphere(10.0, 1)).write(dir.file("b.vtk"));
  const std::vector<std::string> files{dir.file("a.vtk"), dir.file("b.vtk")};

  const auto mean = MeshUtils::computeMeanNormals(files, true);
  ASSERT_EQ(mean->GetNumberOfTuples(), 42);
  for (vtkIdType i = 0; i < mean->GetNumberOfTuples(); i++) {
    EXPECT_NEAR(tuple3(mean, i).norm(), 1.0, 1e-9);
  }
  // The same files still fail without the request, so the normals generated above were not written
  // back to them.
  EXPECT_THROW(MeshUtils::computeMeanNormals(files, false), std::exception);
  EXPECT_THROW(MeshUtils::computeMeanNormals({dir.file("missing.vtk")}, true), std::exception);
}

TEST(MeanNormals, ArrowMidPointIsAThirdOfTheSum) {
  double mid[3];
  const double a[3] = {0, 0, 0}, b[3] = {3, 6, 9};
  // Each component is worked out separately: (0 + 3) / 3 = 1, (0 + 6) / 3 = 2 and (0 + 9) / 3 = 3.
  // Whole-number results allow an exact comparison.
  zorvane::CreateArrowMidPoint(mid, a, b);
  EXPECT_EQ(Eigen::Vector3d(mid[0], mid[1], mid[2]), Eigen::Vector3d(1, 2, 3));
}

}  // namespace
