#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Support/ImageMakers.h"
#include "Mesh/MeshComputeThickness.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::Image;
using zorvane::Mesh;
namespace test = zorvane::test;
using zorvane::mesh::compute_thickness_from_signal;

// ---- the band width of one profile -------------------------------------------------

TEST(ThicknessFromSignal, PlateauAfterQuietStartGivesItsWidth) {
  // delta 0.25: onset searched from sample 12, baseline over the first 8 gradients.
  const double delta = 0.25;
  const int quiet = static_cast<int>((1.0 / delta) * 3.0) + 1;
  for (double base : {0.0, 100.0}) {
    for (int w : {3, 5, 8, 20}) {
      SCOPED_TRACE("base " + std::to_string(base) + ", width " + std::to_string(w));
      std::vector<double> signal(static_cast<size_t>(quiet), base);
      signal.insert(signal.end(), static_cast<size_t>(w), 1000.0);
      signal.insert(signal.end(), 15, base);
      EXPECT_DOUBLE_EQ(compute_thickness_from_signal(signal, delta), w * delta);
    }
  }
}

TEST(ThicknessFromSignal, NoBandGivesZero) {
  const double delta = 0.25;
  std::vector<double> ramp(40), step(40, 0.0), zeros(40, 0.0);
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = 10.0 * static_cast<double>(i);
  std::fill(step.begin() + 20, step.end(), 500.0);  // rises once, never falls back
  const size_t shortest = static_cast<size_t>(1.0 / delta + 1.0 / delta) + 1;
  // Shorter than the baseline plus one sample: nothing to measure against.
  std::vector<double> tooShort(shortest - 1, 0.0);
  tooShort.back() = 1000.0;

  const std::vector<std::pair<std::string, std::vector<double>>> cases = {
      {"monotone rise", ramp}, {"rise without fall", step}, {"all zeros", zeros},
      {"empty", {}},           {"one sample", {5.0}},      {"shorter than baseline + 1", tooShort}};
  for (const auto& c : cases) {
    EXPECT_EQ(compute_thickness_from_signal(c.second, delta), 0.0) << c.first;
  }
}

TEST(ThicknessFromSignal, RefusesNonPositiveSpacing) {
  for (double delta : {0.0, -0.1}) {
    try {
      compute_thickness_from_signal(std::vector<double>(50, 1.0), delta);
      ADD_FAILURE() << "no exception for delta " << delta;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Spacing cannot b <= 0");
    }
  }
}

// ---- thickness of a shell ------------------------------------------------------------

// 1000 between radius 8 and 10 around the origin, spacing 0.5.
Image shellCT() {
  static const Image shell(test::makeShellCT(8.0, 10.0, 1000.0, 0.5, 16.0));
  return shell;
}

Mesh outerSphere(double cx = 0.0) { return Mesh(test::makeIcosphere(10.0, 3, cx)); }

std::vector<double> thicknessValues(const Mesh& mesh) {
  vtkDataArray* field = mesh.getField("thickness", Mesh::Point);
  EXPECT_EQ(field->GetNumberOfTuples(), mesh.numPoints());
  std::vector<double> values;
  for (vtkIdType i = 0; i < field->GetNumberOfTuples(); i++) values.push_back(field->GetTuple1(i));
  return values;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(ComputeThickness, ShellIsTwoThick) {
  Image ct = shellCT();
  Mesh mesh = outerSphere();
  mesh.computeThickness(ct, nullptr, 100000.0, 5.0, "");
  const std::vector<double> values = thicknessValues(mesh);
  EXPECT_NEAR(median(values), 2.0, 0.25);
  for (double v : values) {
    EXPECT_GT(v, 1.0);
    EXPECT_LT(v, 3.0);
  }
}

TEST(ComputeThickness, DistanceImageSteersTheScans) {
  // Signed distance to the outer sphere, positive inside: its gradient points inward.
  Image dt(test::makeSphereDistance({64, 64, 64}, {0.5, 0.5, 0.5}, 10.0, {0.0, 0.0, 0.0},
                                    {-15.75, -15.75, -15.75}));
  -dt;
  Image ct = shellCT();
  Mesh mesh = outerSphere();
  mesh.computeThickness(ct, &dt, 100000.0, 5.0, "");
  EXPECT_NEAR(median(thicknessValues(mesh)), 2.0, 0.25);
}

TEST(ComputeThickness, MaxDistCapsEveryValue) {
  Image ct = shellCT();
  for (double cap : {1.0, 0.0}) {
    Mesh mesh = outerSphere();
    mesh.computeThickness(ct, nullptr, cap, 5.0, "");
    for (double v : thicknessValues(mesh)) {
      EXPECT_LE(v, cap);
    }
    EXPECT_EQ(median(thicknessValues(mesh)), cap);
  }
}

TEST(ComputeThickness, MedianRadiusZeroKeepsUnfilteredValues) {
  Image ct = shellCT();
  Mesh unfiltered = outerSphere();
  unfiltered.computeThickness(ct, nullptr, 100000.0, 0.0, "");
  const std::vector<double> raw = thicknessValues(unfiltered);
  // The voxel grid makes the raw values differ from vertex to vertex.
  ASSERT_GT(std::set<double>(raw.begin(), raw.end()).size(), 1u);

  // A radius that takes in every vertex gives each the upper median of the raw values,
  // so radius 0 must have left them unfiltered.
  Mesh global = outerSphere();
  global.computeThickness(ct, nullptr, 100000.0, 1000.0, "");
  const double expected = median(raw);
  for (double v : thicknessValues(global)) {
    EXPECT_EQ(v, expected);
  }
}

TEST(ComputeThickness, WritesTheDistanceMesh) {
  test::TempDir dir;
  const std::string path = dir.file("distance.vtk");
  Image ct = shellCT();
  Mesh mesh = outerSphere();
  mesh.computeThickness(ct, nullptr, 100000.0, 5.0, path);
  ASSERT_TRUE(std::filesystem::exists(path));

  // Every vertex moved inward by its thickness: onto the inner wall at radius 8.
  const Mesh moved(path);
  ASSERT_EQ(moved.numPoints(), mesh.numPoints());
  const std::vector<double> values = thicknessValues(mesh);
  for (int v = 0; v < moved.numPoints(); v++) {
    const auto p = moved.getPoint(v);
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_NEAR(r, 10.0 - values[static_cast<size_t>(v)], 0.06) << "vertex " << v;
  }
  // The mesh itself keeps its place.
  EXPECT_NEAR(mesh.getPoint(0).GetVectorFromOrigin().GetNorm(), 10.0, 1e-5);

  // Without a name nothing is written.
  const test::CurrentDirGuard guard;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Mesh noFile = outerSphere();
  noFile.computeThickness(ct, nullptr, 100000.0, 5.0, "");
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    files++;
  }
  EXPECT_EQ(files, 1u);
}

TEST(ComputeThickness, MeshOutsideTheImageGivesZero) {
  Image ct = shellCT();
  Mesh mesh = outerSphere(200.0);
  mesh.computeThickness(ct, nullptr, 100000.0, 5.0, "");
  for (double v : thicknessValues(mesh)) {
    EXPECT_EQ(v, 0.0);
  }
}

TEST(ComputeThickness, RefusesNonPositiveSpacingBeforeTouchingTheMesh) {
  auto raw = test::makeShellCT(8.0, 10.0, 1000.0, 0.5, 16.0);
  auto spacing = raw->GetSpacing();
  spacing[1] = -0.5;  // ITK itself refuses 0, but takes a negative spacing
  raw->SetSpacing(spacing);
  Image ct(raw);
  Mesh mesh = outerSphere();
  const auto namesBefore = mesh.getFieldNames();
  try {
    mesh.computeThickness(ct, nullptr, 100000.0, 5.0, "");
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Spacing cannot b <= 0");
  }
  EXPECT_EQ(mesh.getFieldNames(), namesBefore);
}

TEST(ComputeThickness, EmptyMeshGivesEmptyField) {
  Image ct = shellCT();
  Mesh mesh(vtkSmartPointer<vtkPolyData>::New());
  mesh.computeThickness(ct, nullptr, 100000.0, 5.0, "");
  EXPECT_EQ(mesh.getField("thickness", Mesh::Point)->GetNumberOfTuples(), 0);
}

// The outer scans of a sphere around a small image never enter it; only the inner scans,
// on the worker threads, do. The image's interpolator must be ready before they start
// (run this one under ThreadSanitizer to see a race), and the values must not depend on
// the number of threads.
TEST(ComputeThickness, SameFieldOnOneAndEightThreads) {
  Image small(test::makeEllipsoidSegmentation({8, 8, 8}, {0.5, 0.5, 0.5}, {3.0, 3.0, 3.0},
                                              {-1.75, -1.75, -1.75}));
  auto run = [&](int threads) {
    Image ct(small);  // a fresh copy: no interpolator built yet
    Mesh mesh(test::makeIcosphere(10.0, 3));
    tbb::task_arena arena(threads);
    arena.execute([&] { mesh.computeThickness(ct, nullptr, 100000.0, 0.0, ""); });
    return thicknessValues(mesh);
  };
  const std::vector<double> one = run(1);
  const std::vector<double> eight = run(8);
  EXPECT_EQ(one, eight);
}

}  // namespace
