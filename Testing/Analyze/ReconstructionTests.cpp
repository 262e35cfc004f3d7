#include <gtest/gtest.h>

#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <vtkDecimatePro.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Analyze/Reconstruction.h"
#include "Image/ImageVTKBridge.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::test::EllipsoidPopulation;
using zorvane::test::exceptionText;
using zorvane::test::FloatImage;
using zorvane::test::ParticleList;
using zorvane::test::TempDir;
using Engine = SurfaceReconstructorPrivate;

FloatImage::Pointer readImage(const std::string& file) {
  auto reader = itk::ImageFileReader<FloatImage>::New();
  reader->SetFileName(file);
  reader->Update();
  return reader->GetOutput();
}

void writeImage(const FloatImage::Pointer& image, const std::string& file) {
  auto writer = itk::ImageFileWriter<FloatImage>::New();
  writer->SetInput(image);
  writer->SetFileName(file);
  writer->Update();
}

// Rewrites a distance transform file voxel by voxel: value = f(physical point, value).
void rewrite(const std::string& file, const std::function<float(const FloatImage::PointType&, float)>& f) {
  auto image = readImage(file);
  itk::ImageRegionIteratorWithIndex<FloatImage> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    FloatImage::PointType p;
    image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    it.Set(f(p, it.Get()));
  }
  writeImage(image, file);
}

// Runs the dense mean computation and returns what it printed.
std::string run(Engine& engine, const EllipsoidPopulation& p) {
  testing::internal::CaptureStdout();
  try {
    engine.getDenseMean(p.local, p.world, p.files);
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

std::vector<bool> flags(Engine& engine, const EllipsoidPopulation& p, bool pairwise, double angle = 45.0) {
  engine.pairwiseNormalsDiffForGoodBad_ = pairwise;
  engine.maxAngleDegrees_ = angle;
  run(engine, p);
  return engine.goodPoints_;
}

// Small shapes keep each run short: 32^3 distance transforms, 64 particles.
class ReconstructionTest : public testing::Test {
 protected:
  void SetUp() override { engine_.enableOutput_ = false; }
  // Every population in a folder of its own: changing one's files leaves the others.
  EllipsoidPopulation population(int shapes, int particles = 64) {
    const std::string folder = folder_.file("population" + std::to_string(populations_++));
    std::filesystem::create_directory(folder);
    return zorvane::test::makeEllipsoidPopulation(folder, shapes, particles, 32);
  }
  TempDir folder_;
  int populations_ = 0;
  Engine engine_;
};

TEST_F(ReconstructionTest, GoodAndBadParticles) {
  // One shape: all good under both rules.
  {
    const auto one = population(1);
    for (bool pairwise : {false, true}) {
      EXPECT_EQ(flags(engine_, one, pairwise), std::vector<bool>(64, true)) << pairwise;
    }
  }
  // Two identical shapes: with the angle 0 agreeing normals stay good under the
  // spherical rule (twice the mean dot product is compared).
  auto two = population(2);
  two.files[1] = two.files[0];
  two.local[1] = two.world[1] = two.local[0];
  EXPECT_EQ(flags(engine_, two, false, 0.0), std::vector<bool>(64, true));

  // The second shape's normal flipped around particle 10: bad under the pairwise rule;
  // particles well away from it stay good.
  auto flipped = population(2);
  const auto at = flipped.local[1][10];
  rewrite(flipped.files[1], [&](const FloatImage::PointType& p, float v) { return p.EuclideanDistanceTo(at) < 3.0 ? -v : v; });
  const auto pairwise = flags(engine_, flipped, true);
  EXPECT_FALSE(pairwise[10]);
  for (size_t i = 0; i < 64; i++) {
    if (flipped.local[1][i].EuclideanDistanceTo(at) > 7.0) EXPECT_TRUE(pairwise[i]) << i;
  }

  // A particle outside its distance transform has no normal: bad under both rules.
  auto outside = population(2);
  outside.local[0][5][0] = -40.0;
  for (bool rule : {false, true}) {
    const auto f = flags(engine_, outside, rule);
    EXPECT_FALSE(f[5]) << rule;
    EXPECT_EQ(std::count(f.begin(), f.end(), false), 1) << rule;
  }
}

TEST_F(ReconstructionTest, ParticleNormalsPointOutOfTheShape) {
  const auto p = population(1, 32);
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (const auto& q : p.local[0]) points->InsertNextPoint(q[0], q[1], q[2]);
  points->InsertNextPoint(-5.0, 10.0, 10.0);  // outside the image
  testing::internal::CaptureStdout();
  const auto image = engine_.loadImage(p.files[0]);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading distance transform file : " + p.files[0] + "\n");
  const vnl_matrix<double> normals = engine_.computeParticlesNormals(points, image);
  ASSERT_EQ(normals.rows(), 33u);
  const auto& r = p.radii[0];
  for (unsigned i = 0; i < 32; i++) {
    // The ellipsoid's outward normal: the gradient of (x/rx)^2 + ...
    double n[3], length = 0.0;
    for (int d = 0; d < 3; d++) {
      n[d] = (p.local[0][i][d] - p.center[d]) / (r[d] * r[d]);
      length += n[d] * n[d];
    }
    double dot = 0.0, unit = 0.0;
    for (unsigned d = 0; d < 3; d++) {
      dot += normals(i, d) * n[d] / std::sqrt(length);
      unit += normals(i, d) * normals(i, d);
    }
    EXPECT_NEAR(unit, 1.0, 1e-9) << i;
    EXPECT_GT(dot, 0.99) << i;
  }
  EXPECT_TRUE(std::isnan(normals(32, 0)));
}

TEST_F(ReconstructionTest, EveryShapeIsUsedUnlessFewerClustersAreAsked) {
  const auto p = population(3);
  // -1 arrives widened with its sign: far above any shape count.
  for (uint64_t clusters : {static_cast<uint64_t>(static_cast<int64_t>(-1)), uint64_t{0}, uint64_t{3}, uint64_t{7}}) {
    engine_.numOfClusters_ = clusters;
    const std::string out = run(engine_, p);
    EXPECT_NE(out.find("\n0\n1\n2\nReading distance transform file : "), std::string::npos) << clusters << out;
    EXPECT_EQ(engine_.numOfClusters_, 3u);
    EXPECT_TRUE(engine_.denseMeanReady_);
  }
  engine_.numOfClusters_ = 2;
  const std::string out = run(engine_, p);
  EXPECT_NE(out.find("KMeans++ finished....\n"), std::string::npos) << out;
  EXPECT_EQ(engine_.numOfClusters_, 2u);
  EXPECT_TRUE(engine_.denseMeanReady_);
}

TEST_F(ReconstructionTest, GridPointsWarpedOutsideAShapeTakeMinus100) {
  // Two equal shapes; the second one's own frame is 8 voxels along x from the common
  // one: its warp from the mean reaches past its image's end for the last 8 planes of
  // the grid, which lies over the first shape's image (the mean is where that shape is).
  auto p = population(2);
  p.radii[1] = p.radii[0];
  p.world[1] = p.world[0];
  p.local[1] = p.local[0];
  const std::array<double, 3> shifted = {p.center[0] + 8.0, p.center[1], p.center[2]};
  writeImage(zorvane::test::makeEllipsoidDistance({32, 32, 32}, {1, 1, 1}, p.radii[0], shifted), p.files[1]);
  for (auto& q : p.local[1]) q[0] += 8.0;
  engine_.enableOutput_ = true;
  engine_.outPrefix_ = folder_.path();
  const std::string out = run(engine_, p);
  auto mean = readImage(folder_.file("_meanDT.nrrd"));
  auto first = readImage(p.files[0]);
  ASSERT_EQ(mean->GetLargestPossibleRegion().GetSize(), first->GetLargestPossibleRegion().GetSize());
  EXPECT_LT(mean->GetOrigin().EuclideanDistanceTo(first->GetOrigin()), 1e-9);
  itk::ImageRegionIteratorWithIndex<FloatImage> it(mean, mean->GetLargestPossibleRegion());
  int outside = 0;
  for (; !it.IsAtEnd(); ++it) {
    const auto i = it.GetIndex();
    if (i[0] >= 25) {
      EXPECT_NEAR(it.Get(), (first->GetPixel(i) - 100.0f) * 0.5f, 1e-4) << i;
      outside++;
    } else if (i[0] == 15 && i[1] == 15 && i[2] == 15) {
      EXPECT_NEAR(it.Get(), first->GetPixel(i), 1e-3);
    }
  }
  EXPECT_EQ(outside, 7 * 32 * 32);
  // Every debug file; the unwarped average is the average of the two images.
  for (const char* name : {"_meanDT_beforeWarp.nrrd", "_dense-noQC.vtk", "_dense-noQC.ply", "_dense-QC.vtk",
                           "_dense-QC.ply"}) {
    EXPECT_TRUE(std::ifstream(folder_.file(name)).good()) << name;
  }
  EXPECT_NE(out.find("QCed mesh: " + folder_.path() + "/_dense-QC.vtk\n"), std::string::npos) << out;
}

TEST_F(ReconstructionTest, TheMeanIsAveragedWhereTheWorldParticlesAre) {
  // The world frame centred on the shapes, as the groom leaves it: the averaging grid is
  // the first image's lattice laid over the mean, with the margins that image leaves
  // around its shape.
  const std::string folder = folder_.file("centred");
  std::filesystem::create_directory(folder);
  const auto p = zorvane::test::makeEllipsoidPopulation(folder, 1, 64, 32, true);
  engine_.enableOutput_ = true;
  engine_.outPrefix_ = folder_.path();
  run(engine_, p);
  auto mean = readImage(folder_.file("_meanDT.nrrd"));
  auto first = readImage(p.files[0]);
  EXPECT_EQ(mean->GetSpacing(), first->GetSpacing());
  const auto size = mean->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; d++) {
    SCOPED_TRACE(d);
    // On the lattice, moved by the centre rounded to whole voxels.
    const double shift = first->GetOrigin()[d] - mean->GetOrigin()[d];
    EXPECT_NEAR(shift, std::round(shift), 1e-9);
    EXPECT_NEAR(shift, p.center[d], 0.5 + 1e-9);
    EXPECT_GE(size[d], 32u);
    EXPECT_LE(size[d], 33u);
  }
  // The shape's centre is deep inside, the grid's corner outside.
  FloatImage::IndexType centre;
  mean->TransformPhysicalPointToIndex(FloatImage::PointType(0.0), centre);
  EXPECT_GT(mean->GetPixel(centre), 4.0f);
  EXPECT_LT(mean->GetPixel({{0, 0, 0}}), 0.0f);
}

TEST_F(ReconstructionTest, FailuresAndTheDenseMeanTheyLeave) {
  const auto p = population(2);
  run(engine_, p);
  ASSERT_TRUE(engine_.denseMeanReady_);
  const vtkSmartPointer<vtkPolyData> before = engine_.denseMean_;
  ASSERT_GT(before->GetNumberOfPoints(), 0);

  // Three empty lists return the stored mean without computing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine_.getDenseMean({}, {}, {}).GetPointer(), before.GetPointer());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(engine_.denseMeanReady_);

  // An unreadable distance transform: the image library's text; no dense mean is
  // ready, the previous surface is kept.
  auto missing = p;
  missing.files[1] = folder_.file("missing.nrrd");
  const std::string text = exceptionText<std::runtime_error>([&] { run(engine_, missing); });
  EXPECT_NE(text.find("missing.nrrd"), std::string::npos) << text;
  EXPECT_FALSE(engine_.denseMeanReady_);
  EXPECT_EQ(engine_.denseMean_.GetPointer(), before.GetPointer());

  // Opposite normals everywhere: no good particle. An early error keeps its own text,
  // and the previous surface is not passed off as a new one.
  auto opposite = population(2);
  rewrite(opposite.files[1], [](const FloatImage::PointType&, float v) { return -v; });
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { run(engine_, opposite); }),
            "Reconstruction failed: fewer than 2 good particles");
  EXPECT_FALSE(engine_.denseMeanReady_);
  EXPECT_EQ(engine_.denseMean_.GetPointer(), before.GetPointer());
  EXPECT_EQ(engine_.goodPoints_, std::vector<bool>(64, false));
  EXPECT_EQ(engine_.getMesh(p.local[0])->GetNumberOfPoints(), 0);

  // The quality step fails once the extracted surface is stored (its debug file cannot
  // be written over a folder): the warning, and that surface is the dense mean.
  TempDir debug;
  std::filesystem::create_directory(debug.file("_dense-QC.vtk"));
  engine_.enableOutput_ = true;
  engine_.outPrefix_ = debug.path();
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { run(engine_, p); }),
            "Warning! ZadoVE failed, but a dense mean was computed by VTK.");
  EXPECT_TRUE(engine_.denseMeanReady_);
  ASSERT_NE(engine_.denseMean_.GetPointer(), before.GetPointer());
  // Before the quality step: more points than the 30 % it keeps.
  EXPECT_GT(engine_.denseMean_->GetNumberOfPoints(), 2 * before->GetNumberOfPoints());
}

TEST(ReconstructionNeighbours, AverageDistanceToNeighbors) {
  Engine engine;
  auto points = vtkSmartPointer<vtkPoints>::New();
  // Fewer than 7 points: all of them are the neighbours.
  for (double x : {0.0, 1.0, 3.0}) points->InsertNextPoint(x, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(engine.computeAverageDistanceToNeighbors(points, {0}), (1.0 + 3.0) / 2.0);
  EXPECT_DOUBLE_EQ(engine.computeAverageDistanceToNeighbors(points, {0, 1}), ((1.0 + 3.0) / 2.0 + (1.0 + 2.0) / 2.0) / 2.0);
  EXPECT_TRUE(std::isnan(engine.computeAverageDistanceToNeighbors(points, {})));

  // Ten points on a line at unit steps, point 0 doubled: 7 nearest of point 5 are
  // 2..8, six of them others at 1, 1, 2, 2, 3, 3; the duplicate of 0 adds a zero.
  auto line = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < 10; i++) line->InsertNextPoint(i, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(engine.computeAverageDistanceToNeighbors(line, {5}), 12.0 / 6.0);
  line->InsertNextPoint(0.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(engine.computeAverageDistanceToNeighbors(line, {0}), (0.0 + 1 + 2 + 3 + 4 + 5) / 6.0);
}

// Shapes of one particle each, at the given x.
std::vector<ParticleList> onParticleShapes(const std::vector<double>& xs) {
  std::vector<ParticleList> shapes;
  for (double x : xs) {
    itk::Point<double, 3> p;
    p[0] = x;
    p[1] = p[2] = 0.0;
    shapes.push_back({p});
  }
  return shapes;
}

TEST(RepresentativeShapes, OneClusterIsTheMedianShape) {
  Engine engine;
  engine.numOfClusters_ = 1;
  std::vector<int> centers;
  testing::internal::CaptureStdout();
  engine.performKMeansClustering(onParticleShapes({0.0, 1.0, 10.0}), 1, centers);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "One cluster is given ... and the median shape is used ... \n");
  EXPECT_EQ(centers, std::vector<int>{1});

  EXPECT_EQ(engine.ComputeMedianShape({}).first, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(engine.ComputeMedianShape({}).second, 0.0);
  // Mean L1 distance over S (not S - 1); the first shape wins a tie.
  vnl_matrix<double> a(1, 3, 0.0), b(1, 3, 0.0);
  b(0, 0) = 1e12;
  const auto median = engine.ComputeMedianShape({a, b});
  EXPECT_EQ(median.first, 0u);
  EXPECT_EQ(median.second, 1e12 / 2.0);
}

TEST(RepresentativeShapes, SeveralClustersAreDistinctShapes) {
  Engine engine;
  // Shapes 0, 1 and 2 coincide: once one of them is a centre, the others are never
  // drawn. The seed is the time: properties only, over several draws.
  const auto shapes = onParticleShapes({5.0, 5.0, 5.0, 0.0, 9.0, 20.0});
  for (int round = 0; round < 20; round++) {
    engine.numOfClusters_ = 4;
    std::vector<int> centers;
    testing::internal::CaptureStdout();
    engine.performKMeansClustering(shapes, 1, centers);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(centers.size(), 4u);
    EXPECT_EQ(std::set<int>(centers.begin(), centers.end()).size(), 4u);
    EXPECT_LE(std::count_if(centers.begin(), centers.end(), [](int c) { return c < 3; }), 1);
    EXPECT_EQ(out.rfind("KMeans++ finished....\n"), out.size() - 22) << out;
    EXPECT_EQ(out.find("Setting center[0] to shape #" + std::to_string(centers[0]) + "\n"), 0u) << out;
  }

  // More clusters than shapes: lowered to the shape count. Every shape the same: the
  // drawing stops with the one centre it has.
  engine.numOfClusters_ = 10;
  std::vector<int> centers;
  testing::internal::CaptureStdout();
  engine.performKMeansClustering(onParticleShapes({1.0, 2.0, 4.0}), 1, centers);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::set<int>(centers.begin(), centers.end()), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(engine.numOfClusters_, 3u);

  engine.numOfClusters_ = 3;
  testing::internal::CaptureStdout();
  engine.performKMeansClustering(onParticleShapes({4.0, 4.0, 4.0}), 1, centers);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(centers.size(), 1u);
  EXPECT_EQ(engine.numOfClusters_, 1u);
}

TEST(MeanSurfaceQuality, ToolkitDecimationKeepsAboutThirtyPercent) {
  Engine engine;
  engine.enableOutput_ = false;
  engine.outPrefix_ = "/tmp/";
  auto image = zorvane::test::makeEllipsoidDistance({48, 48, 48}, {1, 1, 1}, {15.0, 11.0, 9.0}, {23.5, 23.5, 23.5});
  testing::internal::CaptureStdout();
  auto surface = engine.extractIsosurface(zorvane::copyITKImageToVTK(image), 0.0f, 0.1f, 30.0f, 1, 1, true);
  auto controlled = engine.ZadoVE(surface);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "..\nIsosurface: /tmp//_dense-noQC.vtk\n");
  const double kept = static_cast<double>(controlled->GetNumberOfPoints()) / surface->GetNumberOfPoints();
  EXPECT_NEAR(kept, 0.3, 0.05) << surface->GetNumberOfPoints() << " -> " << controlled->GetNumberOfPoints();
}

TEST(MeanSurfaceQuality, OpenSurfaceFallsBackToVTKDecimation) {
  auto hemisphere = zorvane::test::makeHemisphere(10.0, 12, 32);
  auto reference = vtkSmartPointer<vtkDecimatePro>::New();
  reference->SetInputData(hemisphere);
  reference->SetTargetReduction(1.0f - 0.3f);
  reference->PreserveTopologyOn();
  reference->Update();
  vtkPolyData* expected = reference->GetOutput();

  TempDir folder;
  for (bool output : {false, true}) {
    Engine engine;
    engine.enableOutput_ = output;
    engine.outPrefix_ = output ? folder.path() : "/tmp/";
    testing::internal::CaptureStdout();
    auto result = engine.ZadoVE(hemisphere);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string prefix = output ? folder.path() : "/tmp/";
    std::string lines = "Isosurface: " + prefix + "/_dense-noQC.vtk\nZadoVE failed ... VTK decimation is used instead ... \n";
    if (output) lines += "Decimated mesh: " + prefix + "/_dense-QC.vtk\n";
    EXPECT_EQ(out, lines);
    ASSERT_EQ(result->GetNumberOfPoints(), expected->GetNumberOfPoints());
    ASSERT_EQ(result->GetNumberOfCells(), expected->GetNumberOfCells());
    ASSERT_LT(result->GetNumberOfPoints(), hemisphere->GetNumberOfPoints());
    for (vtkIdType i = 0; i < result->GetNumberOfPoints(); i++) {
      double a[3], b[3];
      result->GetPoint(i, a);
      expected->GetPoint(i, b);
      ASSERT_EQ(a[0], b[0]);
      ASSERT_EQ(a[1], b[1]);
      ASSERT_EQ(a[2], b[2]);
    }
  }
  // Nothing the toolkit can read: its own error text.
  Engine engine;
  engine.enableOutput_ = false;
  engine.outPrefix_ = "/tmp/";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { engine.ZadoVE(vtkSmartPointer<vtkPolyData>::New()); }),
            "Could not read file /tmp//_dense-noQC.vtk ... !");
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(zorvane::test::folderEntries(folder.path()),
            (std::vector<std::string>{"_dense-QC.ply", "_dense-QC.vtk", "_dense-noQC.ply", "_dense-noQC.vtk"}));
}

}  // namespace
