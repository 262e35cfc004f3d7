// The demo's first model: the population that scripts/demo.sh makes (three ellipsoid
// segmentations), groomed, optimized and analysed by the program. A newcomer looks at its
// mean and its modes at 2 standard deviations first: every surface must be whole.

#include <gtest/gtest.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <Eigen/Geometry>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <string>

#include "Support/AnalyzedSurfaces.h"
#include "Support/MeshChecks.h"
#include "Support/TestSupport.h"

using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

//! Triangles whose normal points towards the surface's centre: on an ellipsoid, the
//! inward ones a fold shows as a slit.
int inwardFaces(vtkPolyData* surface) {
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    double p[3];
    surface->GetPoint(i, p);
    centre += Eigen::Vector3d(p[0], p[1], p[2]);
  }
  centre /= static_cast<double>(surface->GetNumberOfPoints());
  int inward = 0;
  for (vtkIdType c = 0; c < surface->GetNumberOfCells(); c++) {
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    surface->GetCellPoints(c, count, ids);
    if (count != 3) continue;
    Eigen::Vector3d p[3];
    for (int k = 0; k < 3; k++) {
      double q[3];
      surface->GetPoint(ids[k], q);
      p[k] = Eigen::Vector3d(q[0], q[1], q[2]);
    }
    inward += (p[1] - p[0]).cross(p[2] - p[0]).dot((p[0] + p[1] + p[2]) / 3.0 - centre) < 0.0 ? 1 : 0;
  }
  return inward;
}

// With 50 iterations per split and 50 at the end a particle of one shape stayed across
// the line of two of its neighbours at 64 particles, and the first mode at 2 SD turned
// three triangles of particles over: 11 folded faces at +2 SD and 5 at -2 SD, a slit in
// the view. The demo runs at 32; twice that must give a sound model as well.
TEST(DemoModel, TheMeanAndTheModesAtTwoDeviationsOfTheDemoPopulationAreWhole) {
  const char* data = std::getenv("ZORVANE_TEST_DATA");
  ASSERT_NE(data, nullptr);
  const std::string script = (fs::path(data) / ".." / ".." / "scripts" / "demo_population.py").string();
  ASSERT_TRUE(fs::exists(script)) << script;
  for (const char* particles : {"32", "64"}) {
    SCOPED_TRACE(std::string(particles) + " particles");
    TempDir dir;
    const auto made = runProgram({"/usr/bin/python3", script, dir.file("population"), particles});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const auto analyze = groomOptimizeAnalyze(dir.file("population"), "ellipsoids.zvproj", "2", "2");
    ASSERT_EQ(analyze.status, 0) << analyze.out << analyze.err;
    const auto surfaces = readSurfaces(dir.file("population/out"));
    for (const auto& [name, surface] : surfaces) {
      SCOPED_TRACE(name);
      ASSERT_GT(surface->GetNumberOfCells(), 1000);
      EXPECT_EQ(countFoldedFaces(surface), 0);
      EXPECT_EQ(inwardFaces(surface), 0);
      EXPECT_EQ(countEdges(surface).border, 0);
    }
    // The mean, 2 modes at -2 and +2 SD and 3 samples.
    EXPECT_EQ(surfaces.size(), 1u + 2 * 2 + 3);
  }
}

}  // namespace
