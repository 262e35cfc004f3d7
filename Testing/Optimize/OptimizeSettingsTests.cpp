// The run object's settings and inputs: narrow band and split spacing rules, refused
// inputs, the transform condition of TransformPoint, shared copies and the
// neighbourhood radius estimate.

#include <Eigen/Core>
#include <gtest/gtest.h>
#include <itkImage.h>
#include <vtkCellArray.h>

#include "Optimize/Optimize.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Support/OptimizeRuns.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::exceptionText;
using test::OptimizeProbe;

TEST(OptimizeSettings, NarrowBandRule) {
  // A new object starts with a band of 4.0, and a plain set replaces it.
  Optimize optimize;
  EXPECT_EQ(optimize.GetNarrowBand(), 4.0);
  optimize.SetNarrowBand(2.5);
  EXPECT_EQ(optimize.GetNarrowBand(), 2.5);
  // Fixed domains switch the band to 1e10 for good, whatever is set around them.
  optimize.SetFixedDomains({1});
  EXPECT_EQ(optimize.GetNarrowBand(), 1e10);
  optimize.SetNarrowBand(3.0);
  // Clearing the list empties the domain flags but does not bring back 4.0, 2.5 or the 3.0 just
  // requested. The band therefore can't be derived from the current flags.
  optimize.SetFixedDomains({});
  EXPECT_EQ(optimize.GetNarrowBand(), 1e10);
  EXPECT_TRUE(optimize.GetDomainFlags().empty());
}

TEST(OptimizeSettings, InputsCountDomainsAndSetTheSplitSpacing) {
  auto image = [](double xSpacing) {
    // The centre moves with the x spacing so that the sphere stays in the middle of the 12 voxels:
    // at spacing 0.5 its x centre is 3.0, not 6.0.
    return test::makeSphereDistance({12, 12, 12}, {xSpacing, 1.0, 1.0}, 3.0, {6.0 * xSpacing, 6.0, 6.0});
  };
  {
    OptimizeProbe optimize;
    // A null input still takes a place: it counts as a shape and gets an entry in the domain list.
    // A null image leaves the spacing at 0.0, while a null mesh sets the fixed 0.5 of meshes.
    optimize.AddImage(nullptr);
    EXPECT_EQ(optimize.GetNumShapes(), 1);
    EXPECT_EQ(optimize.m_spacing, 0.0);
    optimize.AddMesh(nullptr);
    EXPECT_EQ(optimize.GetNumShapes(), 2);
    EXPECT_EQ(optimize.m_spacing, 0.5);
    EXPECT_EQ(optimize.GetSampler()->GetDomainList().size(), 2u);
  }
  {
    OptimizeProbe optimize;
    for (int i = 0; i < 3; i++) optimize.AddImage(image(1.0));
    optimize.AddMesh(test::makeIcosphere(5.0, 1));
    // The mesh comes last and replaces the spacing the three images had set.
    EXPECT_EQ(optimize.m_spacing, 0.5);
  }
  {
    OptimizeProbe optimize;
    optimize.AddMesh(test::makeIcosphere(5.0, 1));
    optimize.AddImage(image(0.5));
    // In the other order the image decides: 2.5 is five times its x spacing of 0.5. The spacing
    // thus follows the latest input, not the smallest or the first.
    EXPECT_EQ(optimize.m_spacing, 2.5);
    EXPECT_EQ(optimize.GetNumShapes(), 2);
  }
}

TEST(OptimizeSettings, NonTriangularMeshIsRefusedBeforeItCounts) {
  Optimize optimize;
  // One good mesh goes in first, so the counts below must stay at 1. They would show a refused
  // mesh that was counted before the check.
  optimize.AddMesh(test::makeIcosphere(5.0, 1));
  // The wrapper triangulates polygons; a line cell cannot become triangles.
  auto mesh = test::makeIcosphere(5.0, 1);
  const vtkIdType line[2] = {0, 1};
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  // The line joins two existing points of the sphere, which leaves its triangles intact. The extra
  // cell alone causes the refusal.
  lines->InsertNextCell(2, line);
  mesh->SetLines(lines);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.AddMesh(mesh); }),
            "Mesh input was not triangular");
  EXPECT_EQ(optimize.GetNumShapes(), 1);
  EXPECT_EQ(optimize.GetSampler()->GetDomainList().size(), 1u);
}

TEST(OptimizeSettings, PointFilesKeepTheTailOfALongerList) {
  Optimize optimize;
  optimize.SetPointFiles({"a", "b", "c"});
  optimize.SetPointFiles({"x", "y"});
  // The second call overwrites entries 0 and 1 and does not shrink the list, so "c" survives from
  // the first call. A caller can't shorten the list by passing fewer names.
  EXPECT_EQ(optimize.GetSampler()->GetPointsFiles(), (std::vector<std::string>{"x", "y", "c"}));
}

TEST(OptimizeSettings, TransformPointNeedsBothTransformFiles) {
  test::TempDir dir;
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {2, 1, 4});
  test::setQuickRun(optimize, 4, dir.path());
  optimize.SetFileOutputEnabled(false);
  // This registers the domains with the particle system. It has to come before the two transforms
  // are set, since they are stored for domain 1, the second shape.
  ASSERT_TRUE(optimize.SetParameters());
  ParticleSystem::TransformType shift;
  shift.set_identity();
  shift(0, 3) = 1.0;
  ParticleSystem::TransformType scale;
  scale.set_identity();
  scale(0, 0) = scale(1, 1) = scale(2, 2) = 2.0;
  optimize.GetSampler()->GetParticleSystem()->SetTransform(1, shift);
  optimize.GetSampler()->GetParticleSystem()->SetPrefixTransform(1, scale);

  const vnl_vector_fixed<double, 3> p(1.0, 2.0, 3.0);
  optimize.SetTransformFile("t");
  // The system holds both transforms by now, yet the point comes back unchanged because only one
  // file name is set. The names act as the switch; no file called "t" or "p" is created here.
  EXPECT_EQ(optimize.TransformPoint(1, p), p);
  optimize.SetTransformFile("");
  optimize.SetPrefixTransformFile("p");
  EXPECT_EQ(optimize.TransformPoint(1, p), p);
  // Both named: transform x prefix transform, the prefix acting first.
  optimize.SetTransformFile("t");
  // The prefix doubles (1, 2, 3) to (2, 4, 6), then the shift adds 1 to x. The opposite order
  // would give (4, 4, 6), so the x value tells the two orders apart.
  const vnl_vector_fixed<double, 3> expected(3.0, 4.0, 6.0);
  EXPECT_EQ(optimize.TransformPoint(1, p), expected);
}

TEST(OptimizeSettings, TransformPointLeavesDomainsWithoutTransformsAlone) {
  // Inputs are added but not yet registered with the particle system: no domain has a
  // transform to read, so a plane point keeps its coordinates.
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {2, 1, 4});
  optimize.SetTransformFile("t");
  optimize.SetPrefixTransformFile("p");
  const vnl_vector_fixed<double, 3> p(1.0, 2.0, 3.0);
  EXPECT_EQ(optimize.TransformPoint(1, p), p);
  // A negative domain index is accepted here as well and returns the point unchanged.
  EXPECT_EQ(optimize.TransformPoint(-1, p), p);
}

TEST(OptimizeSettings, CopySharesTheSamplerAndCopiesSettings) {
  test::TempDir dir;
  Optimize original;
  test::addEllipsoidShapes(original, {3, 1, 4});
  test::setQuickRun(original, 8, dir.path());
  original.SetFileOutputEnabled(false);
  // The copy is made after the inputs and settings are in place, so it starts with 3 shapes and 8
  // particles. The sampler is the same object in both, not a second one.
  Optimize copy(original);
  EXPECT_EQ(copy.GetSampler(), original.GetSampler());
  EXPECT_EQ(copy.GetNumShapes(), 3);
  EXPECT_EQ(copy.GetNumberOfParticles(), std::vector<int>{8});

  // Only the copy runs. The original then refreshes its exportable points from the shared sampler
  // and must see the same 3 lists of 8 particles, so a run on either object changes what the other
  // reports.
  ASSERT_TRUE(copy.Run());
  original.UpdateExportablePoints();
  const auto seen = original.GetLocalPoints();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].size(), 8u);
  EXPECT_EQ(seen, copy.GetLocalPoints());
}

TEST(OptimizeSettings, ParticleSystemMatrixNeedsMeshBasedAttributes) {
  for (bool attributes : {false, true}) {
    test::TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {3, 2, 4});
    test::setQuickRun(optimize, 4, dir.path());
    if (attributes) {
      optimize.SetUseMeshBasedAttributes(true);
      // With all scales at 1 the matrix holds plain coordinates, which lets the last check compare
      // an entry directly with a particle position.
      optimize.SetAttributeScales({1, 1, 1, 1, 1, 1});
    }
    ASSERT_TRUE(optimize.SetParameters());
    // With attributes on, the rows are 2 domains x 4 particles x 3 coordinates = 24. Without them
    // the result is an empty 0 x 0 matrix, not an error.
    const Eigen::MatrixXd matrix = optimize.GetParticleSystem();
    // Positions of 2 domains x 4 particles per shape, one column per shape.
    EXPECT_EQ(matrix.rows(), attributes ? 24 : 0);
    EXPECT_EQ(matrix.cols(), attributes ? 3 : 0);
    if (attributes) {
      // Particle 1 of domain 3 belongs to shape 1, as its second domain. That shape's first domain
      // fills rows 0 to 11 and particle 0 the next three, so the x coordinate is in row 15, column
      // 1.
      const auto p = optimize.GetSampler()->GetParticleSystem()->GetTransformedPosition(1, 3);
      EXPECT_EQ(matrix(12 + 3, 1), p[0]);
    }
  }
}

TEST(OptimizeSettings, VisualizerWarningOnlyAboveVerbosityZero) {
  for (int verbosity : {0, 1}) {
    Optimize optimize;
    optimize.SetVerbosity(verbosity);
    // The warning is printed by the setter itself, so the verbosity must be set earlier and the
    // capture must enclose the call. The flag is stored whether or not the warning appears.
    testing::internal::CaptureStdout();
    optimize.SetShowVisualizer(true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, verbosity == 0 ? "" : "WARNING Using the visualizer will increase run time!\n");
    EXPECT_TRUE(optimize.GetShowVisualizer());
  }
}

TEST(OptimizeSettings, MinNeighborhoodRadius) {
  {
    // With no domains at all the estimate is 0, and no error is raised.
    Optimize empty;
    EXPECT_EQ(empty.GetMinNeighborhoodRadius(), 0.0);
  }
  {
    // Mesh domains report an area of 0.
    test::TempDir dir;
    Optimize meshes;
    test::addEllipsoidShapes(meshes, {2, 1, 4});
    test::setQuickRun(meshes, 4, dir.path());
    ASSERT_TRUE(meshes.SetParameters());
    EXPECT_EQ(meshes.GetMinNeighborhoodRadius(), 0.0);
  }
  // Image and contour domains have no area: their errors pass through.
  struct Case {
    // Each case adds one input of a different kind and names the exact error text its domain
    // raises.
    std::function<void(Optimize&)> add;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](Optimize& o) { o.AddImage(test::makeSphereDistance({16, 16, 16}, {1.0, 1.0, 1.0}, 5.0, {8.0, 8.0, 8.0})); },
       "Surface area is not computed currently."},
      {[](Optimize& o) { o.AddContour(test::makeClosedPolyline(5.0, 16)); }, "Contours do not have area"},
  };
  for (const auto& c : cases) {
    Optimize optimize;
    c.add(optimize);
    optimize.SetNumberOfParticles({1});
    optimize.SetFileOutputEnabled(false);
    // Setup succeeds for both kinds of domain; the error appears only when the radius is asked
    // for.
    ASSERT_TRUE(optimize.SetParameters());
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.GetMinNeighborhoodRadius(); }), c.error);
  }
}

}  // namespace
}  // namespace zorvane
