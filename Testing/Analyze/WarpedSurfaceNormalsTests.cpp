/*
 * Checks that WarpedSurfaceNormals gives the same points, cells and normals by its shortcut as by
 * its plain filter, with exact equality. The helpers move the points of one reference while its
 * triangle list keeps its contents, the way repeated warps reach the class, and expectSameSurface
 * compares each result with filter_normals. Equal output cannot tell which path ran, so the tests
 * also read shortcut_count. The cases cover smooth and extreme warps, an open surface, a change of
 * triangle list on one object, and calls from several workers.
 */
#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <tbb/blocked_range.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Analyze/WarpedSurfaceNormals.h"
#include "Common/ParallelFor.h"
#include "Support/ShapeMakers.h"

using namespace zorvane;

namespace {

using Deform = std::function<void(double p[3])>;

//! A copy of `surface` with every point moved by `deform`, the triangle list unchanged
//! (as a warp of one reference makes it).
vtkSmartPointer<vtkPolyData> moved(vtkPolyData* surface, const Deform& deform) {
  // vtkPoints stores floats by default, so the deformed coordinates are rounded here. Calling this
  // twice with the same deform gives identical input for both paths.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetNumberOfPoints(surface->GetNumberOfPoints());
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    double p[3];
    surface->GetPoint(i, p);
    deform(p);
    points->SetPoint(i, p);
  }
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->SetPoints(points);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  // Each moved surface gets its own cell array with equal contents; the surfaces share ids but no
  // array object.
  polys->DeepCopy(surface->GetPolys());
  out->SetPolys(polys);
  return out;
}

//! The same triangles with every third one wound the other way: the consistency pass
//! has work to do.
vtkSmartPointer<vtkPolyData> misordered(vtkPolyData* surface) {
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < surface->GetNumberOfCells(); c++) {
    surface->GetCellPoints(c, ids);
    // Cells 1, 4, 7 and so on are turned: (a, b, c) becomes (b, a, c), which reverses the winding.
    // Cell 0 keeps its order.
    if (c % 3 == 1) {
      const vtkIdType first = ids->GetId(0);
      ids->SetId(0, ids->GetId(1));
      ids->SetId(1, first);
    }
    polys->InsertNextCell(ids);
  }
  auto out = vtkSmartPointer<vtkPolyData>::New();
  // The points object is shared with the input, not copied, so moving points in one surface would
  // move them in the other.
  out->SetPoints(surface->GetPoints());
  out->SetPolys(polys);
  return out;
}

// Flattens the cells into one list, each led by its size: triangles (0, 1, 2) and (2, 1, 3) give
// 3, 0, 1, 2, 3, 2, 1, 3. Cell order, winding and the starting corner all count in a comparison.
std::vector<vtkIdType> cellIds(vtkPolyData* surface) {
  std::vector<vtkIdType> ids;
  auto cell = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < surface->GetNumberOfCells(); c++) {
    surface->GetCellPoints(c, cell);
    ids.push_back(cell->GetNumberOfIds());
    for (vtkIdType k = 0; k < cell->GetNumberOfIds(); k++) ids.push_back(cell->GetId(k));
  }
  return ids;
}

//! Points, cells and point normals equal to the last bit.
void expectSameSurface(vtkPolyData* actual, vtkPolyData* expected, const std::string& name) {
  SCOPED_TRACE(name);
  // The counts are asserted first because the loops below index both surfaces by the expected
  // count. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(actual->GetNumberOfPoints(), expected->GetNumberOfPoints());
  ASSERT_EQ(actual->GetNumberOfCells(), expected->GetNumberOfCells());
  // GetPoint widens to double, so the comparison of values would not show a change of storage
  // type.
  EXPECT_EQ(actual->GetPoints()->GetDataType(), expected->GetPoints()->GetDataType());
  for (vtkIdType i = 0; i < expected->GetNumberOfPoints(); i++) {
    double a[3], e[3];
    actual->GetPoint(i, a);
    expected->GetPoint(i, e);
    // No tolerance is allowed, and a NaN fails even when both surfaces have it.
    ASSERT_TRUE(a[0] == e[0] && a[1] == e[1] && a[2] == e[2]) << "point " << i;
  }
  EXPECT_EQ(cellIds(actual), cellIds(expected));
  vtkDataArray* an = actual->GetPointData()->GetNormals();
  vtkDataArray* en = expected->GetPointData()->GetNormals();
  ASSERT_NE(an, nullptr);
  ASSERT_NE(en, nullptr);
  EXPECT_STREQ(an->GetName(), en->GetName());
  EXPECT_EQ(an->GetDataType(), en->GetDataType());
  ASSERT_EQ(an->GetNumberOfTuples(), en->GetNumberOfTuples());
  for (vtkIdType i = 0; i < en->GetNumberOfTuples(); i++) {
    double a[3], e[3];
    an->GetTuple(i, a);
    en->GetTuple(i, e);
    ASSERT_TRUE(a[0] == e[0] && a[1] == e[1] && a[2] == e[2]) << "normal " << i;
  }
  // Catches an extra point array left behind by one of the two paths.
  EXPECT_EQ(actual->GetPointData()->GetNumberOfArrays(), expected->GetPointData()->GetNumberOfArrays());
}

}  // namespace

TEST(WarpedSurfaceNormals, SmoothWarpsOfOneReferenceTakeTheShortcutWithTheFiltersResult) {
  const auto reference = misordered(test::makeIcosphere(10.0, 3));
  const std::vector<std::pair<std::string, Deform>> warps = {
      {"unchanged", [](double*) {}},
      {"ellipsoid", [](double p[3]) { p[0] *= 1.6; p[1] *= 0.8; }},
      {"bumps", [](double p[3]) {
         // The factor stays between 0.95 and 1.05, so the sphere is only gently dented.
         const double s = 1.0 + 0.05 * std::sin(0.4 * p[0]) * std::cos(0.3 * p[2]);
         for (int k = 0; k < 3; k++) p[k] *= s;
       }},
      {"shifted", [](double p[3]) { p[0] += 100.0; p[2] -= 3.5; }},
      // One vertex pulled far out: the edges around it are sharper than 30 degrees, and
      // no vertex of them is split in two.
      {"spike", [](double p[3]) {
         // On a sphere of radius 10 this takes only points within about 2.6 degrees of the pole.
         if (p[2] > 9.99) p[2] = 40.0;
       }},
      // Every point on a plane: triangles fold onto each other.
      {"flattened", [](double p[3]) { p[2] = 0.0; }},
  };
  // One object serves every warp, so its prepared triangle list is reused while the points change.
  WarpedSurfaceNormals normals;
  int shortcuts = 0;
  for (const auto& [name, deform] : warps) {
    const auto surface = moved(reference, deform);
    // The filter gets its own moved copy, so neither path can see changes the other makes to its
    // input.
    const auto expected = WarpedSurfaceNormals::filter_normals(moved(reference, deform));
    const auto result = normals.with_normals(surface);
    expectSameSurface(result, expected, name);
    EXPECT_EQ(result->GetNumberOfPoints(), reference->GetNumberOfPoints()) << name;
    // The expected count rises inside the assertion: 1 after "unchanged", 2 after "ellipsoid".
    // Even the call that prepares the list must count as a shortcut.
    EXPECT_EQ(normals.shortcut_count(), ++shortcuts) << name;
  }
}

TEST(WarpedSurfaceNormals, SharpEdgesKeepTheSurfaceClosed) {
  // A box's edges are at 90 degrees: every vertex stays one vertex.
  const auto box = test::makeTriangleBox(0, 0, 0, 1, 2, 3);
  // Splitting vertices along sharp edges would return more points than went in, and faces that met
  // there would no longer share them.
  const auto result = WarpedSurfaceNormals::filter_normals(box);
  EXPECT_EQ(result->GetNumberOfPoints(), box->GetNumberOfPoints());
  EXPECT_EQ(result->GetNumberOfCells(), box->GetNumberOfCells());
}

TEST(WarpedSurfaceNormals, SurfacesTheShortcutCannotVouchForGoThroughTheFilter) {
  // Each is compared with the filter; none may count as a shortcut.
  const std::vector<std::pair<std::string, vtkSmartPointer<vtkPolyData>>> cases = {
      {"open", test::makeHemisphere(10.0, 8, 16)},
  };
  for (const auto& [name, surface] : cases) {
    WarpedSurfaceNormals normals;
    // Twice: the second call finds the prepared triangle list.
    for (int round = 0; round < 2; round++) {
      // A fresh copy each round keeps the original untouched for the filter and gives the second
      // call equal triangles in a different object.
      auto copy = vtkSmartPointer<vtkPolyData>::New();
      copy->DeepCopy(surface);
      expectSameSurface(normals.with_normals(copy), WarpedSurfaceNormals::filter_normals(surface), name);
    }
    EXPECT_EQ(normals.shortcut_count(), 0) << name;
  }
}

TEST(WarpedSurfaceNormals, ANewTriangleListIsPreparedAgain) {
  WarpedSurfaceNormals normals;
  const auto first = test::makeIcosphere(10.0, 2);
  const auto second = misordered(test::makeIcosphere(5.0, 3));
  for (const auto& [name, surface] : {std::make_pair("first", first), std::make_pair("second", second),
                                      std::make_pair("first again", first)}) {
    expectSameSurface(normals.with_normals(surface), WarpedSurfaceNormals::filter_normals(surface), name);
    // The count is 1 after each of the three calls, not 1, 2, 3: it starts over when a different
    // triangle list arrives, also on the return to the first one.
    EXPECT_EQ(normals.shortcut_count(), 1) << name;
  }
}

TEST(WarpedSurfaceNormals, MeshWorkersShareOnePreparation) {
  // The warps of one reference arrive from several workers at once, the first ones while
  // the triangle list is still being prepared.
  const auto reference = misordered(test::makeIcosphere(10.0, 3));
  constexpr int kWarps = 24;
  // The results are sized in advance so that each worker writes only its own slot and the vector
  // never reallocates during the loop.
  std::vector<vtkSmartPointer<vtkPolyData>> inputs, expected, results(kWarps);
  for (int w = 0; w < kWarps; w++) {
    // Warp 0 leaves the points as they are; warp 23 stretches x by 1.46 and shifts y by up to 2.3.
    const Deform deform = [w](double p[3]) {
      p[0] *= 1.0 + 0.02 * w;
      p[1] += 0.1 * w * std::sin(0.3 * p[2]);
    };
    inputs.push_back(moved(reference, deform));
    expected.push_back(WarpedSurfaceNormals::filter_normals(moved(reference, deform)));
  }
  WarpedSurfaceNormals normals;
  // A grain of 1 lets the range split down to single warps, which spreads the calls over the
  // workers.
  parallelFor(tbb::blocked_range<int>(0, kWarps, 1), [&](const tbb::blocked_range<int>& range) {
    for (int w = range.begin(); w != range.end(); w++) {
      results[static_cast<size_t>(w)] = normals.with_normals(inputs[static_cast<size_t>(w)]);
    }
  });
  for (int w = 0; w < kWarps; w++) {
    expectSameSurface(results[static_cast<size_t>(w)], expected[static_cast<size_t>(w)], "warp " + std::to_string(w));
  }
  // Only a lower bound is checked, since how many calls overlap the preparation depends on
  // scheduling.
  EXPECT_GT(normals.shortcut_count(), 0);
}
