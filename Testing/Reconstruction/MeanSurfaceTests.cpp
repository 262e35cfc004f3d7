// ReconstructSurface on ellipsoid populations: the mean from distance transforms and
// particle files, samples along the principal modes, and the refusals before output.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Alignment/Transforms/itkKernelTransform2.h"  // complete types for the typed tests
#include "Alignment/Transforms/itkSparseKernelTransform.h"
#include "Durable/StagedFiles.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Reconstruction/ReconstructSurface.h"
#include "Support/EllipsoidDistance.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Support/MeshChecks.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Utils/StringUtils.h"

namespace {

namespace fs = std::filesystem;
using zorvane::ReconstructSurface;
using zorvane::test::exceptionText;
using zorvane::test::folderEntries;
using zorvane::test::ParticleList;
using zorvane::test::readFile;
using zorvane::test::TempDir;
using TPS = zorvane::ThinPlateSplineTransform;

constexpr int kShapes = 5;
constexpr int kParticles = 64;
// Each name holds a dot of its own. An output name cut at the first dot would become "a" instead
// of "a.v1", and the checks for the written files would not find it.
const char* const kNames[kShapes] = {"a.v1", "b.v1", "c.v1", "d.v1", "e.v1"};

// Five ellipsoid distance transforms (40^3, spacing 1) with their particle files:
// local "<name>.particles" in the transform's frame, world "<name>_world.particles"
// moved by `shift`.
struct Inputs {
  zorvane::test::EllipsoidPopulation population;
  std::vector<std::string> dts, local, world;
  std::array<double, 3> shift{};
};

// The lists inside the returned population are changed along with the files, so a test can compute
// its expected values from them. editLocal runs on each local list before the world list is
// derived, which means that an edit shows up in both frames.
Inputs writeInputs(const std::string& folder, std::array<double, 3> shift = {0.0, 0.0, 0.0},
                   const std::function<void(ParticleList&, int)>& editLocal = {}) {
  fs::create_directories(folder);
  Inputs in;
  in.shift = shift;
  in.population = zorvane::test::makeEllipsoidPopulation(folder, kShapes, kParticles, 40);
  in.dts = in.population.files;
  for (int s = 0; s < kShapes; s++) {
    ParticleList& local = in.population.local[static_cast<size_t>(s)];
    if (editLocal) editLocal(local, s);
    ParticleList& world = in.population.world[static_cast<size_t>(s)];
    // Whatever world list the population came with is replaced, so that world differs from local
    // by the shift and nothing else.
    world = local;
    for (auto& p : world)
      for (int d = 0; d < 3; d++) p[d] += shift[d];
    in.local.push_back(folder + "/" + kNames[s] + ".particles");
    in.world.push_back(folder + "/" + kNames[s] + "_world.particles");
    zorvane::test::writeParticleFile(in.local.back(), local);
    zorvane::test::writeParticleFile(in.world.back(), world);
  }
  return in;
}

// Averages particle by particle, so particle i must mean the same place in every shape. The list
// of shapes must not be empty, and no shape may be shorter than the first, whose size sets the
// loop.
ParticleList meanOf(const std::vector<ParticleList>& shapes) {
  ParticleList mean(shapes[0].size());
  for (auto& p : mean) p.Fill(0.0);
  for (const auto& shape : shapes)
    for (size_t i = 0; i < mean.size(); i++)
      for (int d = 0; d < 3; d++) mean[i][d] += shape[i][d] / static_cast<double>(shapes.size());
  return mean;
}

// Distance from p to the ellipsoid along the ray from its centre (a little above the
// true distance).
double radialDistance(const double p[3], const std::array<double, 3>& center, const std::array<double, 3>& radii) {
  double scaled = 0.0, length = 0.0;
  for (int d = 0; d < 3; d++) {
    const double q = p[d] - center[d];
    scaled += q * q / (radii[d] * radii[d]);
    length += q * q;
  }
  // The root of scaled tells how many times farther out than the surface p lies on its ray. For a
  // radius of 10 and p at 12 on that axis, scaled is 1.44 and length 144, so the result is 12 * |1
  // - 1/1.2| = 2. The centre itself has no ray: there the product is 0 times infinity, which is
  // not a number.
  return std::sqrt(length) * std::abs(1.0 - 1.0 / std::sqrt(scaled));
}

// Counts line ends, so a last line without one would not be counted. Particle files are taken to
// hold one particle per line.
int lineCount(const std::string& path) {
  const std::string text = readFile(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Every point of a particle file within 6 significant digits of the expected one.
void expectParticlesNear(const std::string& path, const ParticleList& expected) {
  // The class's own reader parses the file; a throwaway object is used so that the sparse mean of
  // the object under test is not replaced.
  ReconstructSurface<TPS> reader;
  auto points = reader.setSparseMean(path);
  // A different count ends this helper before the loop could read past the points, but the calling
  // test goes on, since a fatal assertion returns just from the function it stands in.
  ASSERT_EQ(points->GetNumberOfPoints(), static_cast<vtkIdType>(expected.size())) << path;
  for (size_t i = 0; i < expected.size(); i++) {
    for (int d = 0; d < 3; d++) {
      // Rounding to 6 significant digits moves a value by at most 5e-6 of its size. An expected 20
      // may be off by 1e-4, while 4 decimals round by at most 5e-5. The added 1e-9 leaves some
      // room when the expected value is 0.
      EXPECT_NEAR(points->GetPoint(static_cast<vtkIdType>(i))[d], expected[i][d], 5e-6 * std::abs(expected[i][d]) + 1e-9)
          << path << " " << i;
    }
  }
}

// The fixture has no state of its own; it lets each typed test below run once for each transform.
template <typename T>
class MeanSurfaceTest : public ::testing::Test {};
using Transforms = ::testing::Types<zorvane::ThinPlateSplineTransform, zorvane::RBFSSparseTransform>;
TYPED_TEST_SUITE(MeanSurfaceTest, Transforms);

TYPED_TEST(MeanSurfaceTest, BuildsTheMeanAndSamplesAlongTheModes) {
  TempDir dir;
  // World particles moved away from the transforms' frame, so that the warps reach past
  // the grids' faces; particle 5 of the first shape lies outside its distance transform.
  const Inputs in = writeInputs(dir.file("in"), {5.0, -3.0, 2.0}, [](ParticleList& local, int s) {
    // The world list is copied after this edit, so the particle sits at x = -30 + 5 = -25 there.
    // It also enters the expected sparse mean, which takes in bad particles too.
    if (s == 0) local[5][0] = -30.0;
  });
  const std::string out = dir.file("out");
  fs::create_directory(out);

  ReconstructSurface<TypeParam> r;
  r.setOutPath(out);
  r.setOutPrefix(out);
  r.setNumOfParticles(kParticles);
  testing::internal::CaptureStdout();
  // The order is transforms, local files, world files. All three are lists of paths, so the
  // compiler does not notice if two of them are swapped.
  r.meanSurface(in.dts, in.local, in.world);
  const std::string log = testing::internal::GetCapturedStdout();

  // One of 64 particles fails, which leaves 63.
  EXPECT_NE(log.find("There are 63 / 64 good points.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Computing mean sparse shape"), std::string::npos);  // world particles were given
  ASSERT_EQ(r.goodPoints.size(), static_cast<size_t>(kParticles));
  // The flags are indexed by particle, not by shape: lying outside the first shape's transform
  // makes particle 5 bad for all five shapes.
  EXPECT_FALSE(r.goodPoints[5]);
  // Neither the angle nor the number of clusters was set above, so these are the values a plain
  // run ends up with: 90 degrees and one cluster per shape.
  EXPECT_EQ(r.maxAngleDegrees, 90.0f);
  EXPECT_EQ(r.numOfClusters, kShapes);
  EXPECT_TRUE(r.denseMeanReady);
  EXPECT_EQ(r.worldPointsFiles, in.world);

  // The blank at the start of " _sparse.particles" belongs to the file name; the file is opened
  // below with the blank as well.
  for (const char* name : {"_meanDT.nrrd", "_meanDT_beforeWarp.nrrd", "_dense_rcout.vtk", " _sparse.particles",
                           "_goodPoints.txt", "_good-sparse.particles", "_bad-sparse.particles"}) {
    EXPECT_TRUE(fs::exists(out + "/" + name)) << name;
  }
  struct stat info;
  ASSERT_EQ(stat((out + "/global_particles").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: full access for the
  // owner and none for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const std::string name : kNames) {
    EXPECT_EQ(lineCount(out + "/global_particles/" + name + "_global.particles"), kParticles) << name;
    EXPECT_EQ(lineCount(out + "/local_particles/" + name + "_local.particles"), kParticles) << name;
    for (const std::string kind : {"local", "global"}) {
      // For the first name and "local" this gives local_good_bad/a.v1_local, to which
      // "-good.particles" and "-bad.particles" are added.
      const std::string base = out + "/" + kind + "_good_bad/" + name + "_" + kind;
      const int bad = 1;  // the flags hold for every shape
      EXPECT_EQ(lineCount(base + "-good.particles"), kParticles - bad) << base;
      EXPECT_EQ(lineCount(base + "-bad.particles"), bad) << base;
    }
  }
  // The sparse mean is the mean of the world particles.
  expectParticlesNear(out + "/ _sparse.particles", meanOf(in.population.world));

  // The dense mean: closed, and on the mean ellipsoid in world space.
  const auto edges = zorvane::test::countEdges(r.denseMean);
  EXPECT_EQ(edges.border, 0);
  EXPECT_EQ(edges.nonManifold, 0);
  // The expected ellipsoid has the average of each radius over the shapes. Its centre is moved by
  // the shift because the dense mean lies in the world frame, not in that of the transforms.
  std::array<double, 3> radii{}, center{};
  for (int d = 0; d < 3; d++) {
    for (const auto& shape : in.population.radii) radii[d] += shape[d] / kShapes;
    center[d] = in.population.center[d] + in.shift[d];
  }
  double total = 0.0;
  for (vtkIdType i = 0; i < r.denseMean->GetNumberOfPoints(); i++) {
    total += radialDistance(r.denseMean->GetPoint(i), center, radii);
  }
  // The average distance is held below one voxel (spacing 1), so single points may lie farther
  // off.
  EXPECT_LT(total / static_cast<double>(r.denseMean->GetNumberOfPoints()), 1.0);

  // Samples along the largest mode of the same object.
  r.setOutPath(dir.file("modes"));
  // Without a prefix the file names start with the mode's own name, as in
  // mode-00/mode-00_stds.txt.
  r.setOutPrefix("");
  r.setNumOfModes(1);
  r.setMaxStdDev(2.0f);
  // Five samples spread evenly from -2 to 2 are 4 / 4 = 1 apart, which gives the lines -2, -1, 0,
  // 1, 2 expected below.
  r.setNumOfSamplesPerMode(5);
  fs::create_directory(dir.file("modes"));
  testing::internal::CaptureStdout();
  r.samplesAlongPCAModes(in.world);
  const std::string samples = testing::internal::GetCapturedStdout();
  EXPECT_EQ(folderEntries(dir.file("modes")), std::vector<std::string>{"mode-00"});
  const std::string mode = dir.file("modes/mode-00/mode-00");
  EXPECT_EQ(readFile(mode + "_stds.txt"), "-2\n-1\n0\n1\n2\n");
  // Only the signs and the exact 0 in the middle are pinned, not the sizes of the offsets.
  EXPECT_TRUE(std::regex_search(samples, std::regex("std_store: -[0-9.e+]+, -[0-9.e+]+, 0, [0-9.e+]+, [0-9.e+]+, \n")))
      << samples;
  // Samples are numbered from 0, so the last of five is #4.
  EXPECT_NE(samples.find("generating mode #0, sample #4\ncur_std: "), std::string::npos);
  // Sample 2 is the middle one, at 0 standard deviations, and so has to be the mean itself.
  expectParticlesNear(mode + "_sample-002_sparse.particles", meanOf(in.population.world));
  // One line per vertex of the dense mean: warping moves the vertices but keeps their number.
  EXPECT_EQ(lineCount(mode + "_sample-004_dense.particles"), r.denseMean->GetNumberOfPoints());

  // No spread: every sample is the mean.
  r.setOutPath(dir.file("still"));
  // The mode count and the empty prefix carry over from the run before; just the folder, the range
  // and the number of samples change.
  r.setMaxStdDev(0.0f);
  r.setNumOfSamplesPerMode(3);
  fs::create_directory(dir.file("still"));
  testing::internal::CaptureStdout();
  r.samplesAlongPCAModes(in.world);
  testing::internal::GetCapturedStdout();
  for (const char* k : {"000", "001", "002"}) {
    expectParticlesNear(dir.file("still/mode-00/mode-00_sample-") + k + "_sparse.particles",
                        meanOf(in.population.world));
  }
}

// The groom centres every shape: its world particles lie around the origin while its
// distance transform and local particles stay where the segmentation was. The mean is
// averaged where the world particles are, so every shape's surface comes back whole and
// on its ellipsoid, also from distance transforms of different sizes and origins.
TYPED_TEST(MeanSurfaceTest, CentredWorldFrameGivesWholeSurfaces) {
  constexpr int shapes = 4, particles = 128;
  for (const bool resized : {false, true}) {
    SCOPED_TRACE(resized ? "grids of different sizes" : "equal grids");
    TempDir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    fs::create_directory(in);
    fs::create_directory(out);
    // Unlike writeInputs, this test keeps the world lists as the population made them, since their
    // own frame is what it is about.
    const auto p = zorvane::test::makeEllipsoidPopulation(in, shapes, particles, 48, true);
    std::vector<std::string> local, world;
    for (size_t s = 0; s < p.files.size(); s++) {
      // The first file keeps its grid, because the averaged image is compared with that grid
      // further down.
      if (resized && s > 0) {
        // A larger grid starting elsewhere; the ellipsoid stays where it is.
        const double d = static_cast<double>(s);
        // For s = 1 the grid has 52 x 50 x 56 voxels and starts at (-2, 0, -1). The sizes and
        // origins change with s, so averaging by voxel index instead of by position would mix up
        // different places.
        zorvane::Image(zorvane::test::makeEllipsoidDistance({48 + 4 * s, 48 + 2 * s, 48 + 8 * s}, {1.0, 1.0, 1.0},
                                                            p.radii[s], p.center, {-2.0 * d, 0.0, -d}))
            .write(p.files[s]);
      }
      local.push_back(in + "/shape" + std::to_string(s) + ".particles");
      world.push_back(in + "/shape" + std::to_string(s) + "_world.particles");
      zorvane::test::writeParticleFile(local.back(), p.local[s]);
      zorvane::test::writeParticleFile(world.back(), p.world[s]);
    }

    ReconstructSurface<TypeParam> r;
    r.setOutPath(out);
    r.setOutPrefix(out);
    r.setNumOfParticles(particles);
    testing::internal::CaptureStdout();
    // The exception is caught as text so that the capture of stdout ends before the assertion
    // below can leave the test.
    const std::string error = exceptionText([&] { r.meanSurface(p.files, local, world); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(error, "");
    ASSERT_TRUE(r.denseMean);
    EXPECT_EQ(zorvane::test::countEdges(r.denseMean).border, 0);
    // The unwarped mean lies on the first transform's grid, each transform taken where it lies.
    const auto before = zorvane::Image(out + "/_meanDT_beforeWarp.nrrd").getITKImage();
    const auto first = zorvane::Image(p.files[0]).getITKImage();
    EXPECT_EQ(before->GetLargestPossibleRegion(), first->GetLargestPossibleRegion());
    EXPECT_EQ(before->GetOrigin(), first->GetOrigin());
    // One voxel of the first grid is checked as a sample. Its index is turned into a position, as
    // the other grids may have another index for the same place.
    const zorvane::Image::ImageType::IndexType voxel = {{10, 23, 30}};
    zorvane::Image::ImageType::PointType at;
    first->TransformIndexToPhysicalPoint(voxel, at);
    double expected = 0.0;
    for (const std::string& file : p.files) {
      const auto image = zorvane::Image(file).getITKImage();
      // The position is looked up in each file's own grid: the point (10, 23, 30) has index (12,
      // 23, 31) in a grid that starts at (-2, 0, -1) with spacing 1. Dividing each term by the
      // number of shapes makes the sum a mean.
      expected += image->GetPixel(image->TransformPhysicalPointToIndex(at)) / static_cast<double>(shapes);
    }
    EXPECT_NEAR(before->GetPixel(voxel), expected, 1e-4);

    for (size_t k = 0; k < p.local.size(); k++) {
      SCOPED_TRACE("shape " + std::to_string(k));
      // Local particles go in, so the surface comes back in the frame of the distance transform
      // and can be compared with p.center without any shift.
      const vtkSmartPointer<vtkPolyData> mesh = r.getMesh(p.local[k]).polyData();
      // An empty mesh would pass the edge and distance checks below, with no edges to count and
      // worst still at 0.
      ASSERT_GT(mesh->GetNumberOfPoints(), 100);
      const zorvane::test::EdgeCounts edges = zorvane::test::countEdges(mesh);
      EXPECT_EQ(edges.border, 0);
      EXPECT_EQ(edges.nonManifold, 0);
      EXPECT_EQ(zorvane::test::countComponents(mesh), 1);
      double worst = 0.0;
      for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
        const double* q = mesh->GetPoint(i);
        // The absolute value treats points inside and outside the ellipsoid alike. Here the worst
        // point counts, which is stricter than the average used for the dense mean above.
        worst = std::max(worst, std::abs(zorvane::test::ellipsoidDistance({q[0], q[1], q[2]}, p.radii[k], p.center)));
      }
      EXPECT_LT(worst, 1.0);  // one voxel
    }
  }
}

TEST(MeanSurfaceClusters, RepresentativeShapesAndTheirMeanImages) {
  TempDir dir;
  const Inputs in = writeInputs(dir.file("in"));
  const std::string out = dir.file("out");
  fs::create_directory(out);

  // A count of -1, 0, or more than the 5 shapes ends up as 5, and with all shapes taken there is
  // nothing to cluster. One cluster takes the median shape, and a count in between, here 4, goes
  // through KMeans++.
  struct Case {
    int clusters, after;
    bool median, seeded;
  } cases[] = {{-1, 5, false, false}, {0, 5, false, false}, {5, 5, false, false},
               {7, 5, false, false},  {1, 1, true, false},  {4, 4, false, true}};
  for (const auto& c : cases) {
    ReconstructSurface<TPS> r;
    // Set by hand because getDenseMean is called directly here, without meanSurface around it.
    r.setMaxAngleDegrees(90.0f);
    r.setNumOfClusters(c.clusters);
    r.setEnableOutput(false);
    r.setOutPrefix(out);
    testing::internal::CaptureStdout();
    // The particles are passed as lists in memory, local before world, and the transform files
    // come last, whereas meanSurface takes the transforms first.
    r.getDenseMean(in.population.local, in.population.world, in.dts);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.numOfClusters, c.after) << c.clusters;
    EXPECT_EQ(log.find("One cluster is given ... and the median shape is used ... \n") != std::string::npos, c.median)
        << c.clusters;
    EXPECT_EQ(log.find("KMeans++ finished....\n") != std::string::npos, c.seeded) << c.clusters;
    std::set<std::string> shapes;
    const std::regex center("Setting center\\[[0-9]+\\] to shape #([0-9]+)\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), center); it != std::sregex_iterator(); ++it) {
      // A set keeps equal shape numbers once, so a size of 4 proves that the four centres are four
      // different shapes.
      shapes.insert((*it)[1]);
    }
    EXPECT_EQ(shapes.size(), c.seeded ? 4u : 0u) << log;
    EXPECT_TRUE(r.denseMeanReady);
    EXPECT_GT(r.denseMean->GetNumberOfPoints(), 100);
  }
  // The six runs share this folder, so a single image written by one of them would fail the check.
  EXPECT_TRUE(folderEntries(out).empty());  // no mean images without output
}

TEST(MeanSurfaceFiles, LocalParticlesOnlyAndNoParticleFilesAsked) {
  TempDir dir;
  const Inputs in = writeInputs(dir.file("in"), {1.0, 2.0, 3.0});
  const std::string out = dir.file("out");
  fs::create_directory(out);
  ReconstructSurface<TPS> r;
  r.setOutPath(out);
  r.setOutPrefix(out);
  // With 0 particles the good and bad files stay empty, yet the means are still built from all 64
  // correspondences, as the log and the last check show.
  r.setNumOfParticles(0);
  r.setEnableOutput(false);
  testing::internal::CaptureStdout();
  // An empty world list is accepted and makes the run derive the sparse mean from the local
  // particles. It differs from a list that is too short, which is refused.
  r.meanSurface(in.dts, in.local, {});
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Computing mean sparse shape .... \n total number of correspondences saved: 64\n"),
            std::string::npos)
      << log;
  // The member holds the list as it was given; no paths are made up for the derived world
  // particles.
  EXPECT_TRUE(r.worldPointsFiles.empty());
  EXPECT_FALSE(fs::exists(out + "/_meanDT.nrrd"));
  for (const std::string name : kNames) {
    for (const std::string kind : {"local", "global"}) {
      for (const char* part : {"-good", "-bad"}) {
        EXPECT_EQ(readFile(out + "/" + kind + "_good_bad/" + name + "_" + kind + part + ".particles"), "");
      }
    }
  }
  // The local particles centred onto their common centre, which is where they are:
  // the sparse mean is their mean.
  expectParticlesNear(out + "/ _sparse.particles", meanOf(in.population.local));
}

TEST(MeanSurfaceRefusals, NothingIsWrittenForInputThatCannotWork) {
  TempDir dir;
  const Inputs in = writeInputs(dir.file("in"));
  const std::string shorter = dir.file("in/short.particles");
  // Dropping the first particle leaves 63 against 64 in the other shapes, so the correspondence is
  // broken although the file itself is valid.
  zorvane::test::writeParticleFile(shorter, ParticleList(in.population.local[1].begin() + 1,
                                                         in.population.local[1].end()));
  // The list is taken by value, so swapping its second entry leaves the shared inputs as they are
  // for the other cases. The same holds for fewer below.
  auto withShorter = [&](std::vector<std::string> files) {
    files[1] = shorter;
    return files;
  };
  auto fewer = [](std::vector<std::string> files) {
    files.pop_back();
    return files;
  };
  const std::string invalid = "Invalid input for reconstruction!";

  struct Case {
    std::string name;
    // Runs after the common setup in the loop, so a particle count set in a case replaces
    // kParticles.
    std::function<void(ReconstructSurface<TPS>&)> run;
    std::string text;
    // Chooses the expected exception: true for a setting out of range, false for
    // std::runtime_error, which covers unusable lists and a mean that is not there.
    bool invalidArgument;
  } cases[] = {
      {"particles -1", [&](auto& r) { r.setNumOfParticles(-1), r.meanSurface(in.dts, in.local, in.world); },
       "numOfParticles must lie between 0 and 64 (-1 given)", true},
      {"particles 65", [&](auto& r) { r.setNumOfParticles(65), r.meanSurface(in.dts, in.local, in.world); },
       "numOfParticles must lie between 0 and 64 (65 given)", true},
      {"short local set", [&](auto& r) { r.meanSurface(in.dts, withShorter(in.local), {}); }, invalid, false},
      {"short world set", [&](auto& r) { r.meanSurface(in.dts, in.local, withShorter(in.world)); }, invalid, false},
      {"fewer world sets", [&](auto& r) { r.meanSurface(in.dts, in.local, fewer(in.world)); }, invalid, false},
      {"fewer transforms", [&](auto& r) { r.meanSurface(fewer(in.dts), in.local, in.world); }, invalid, false},
      {"no local sets", [&](auto& r) { r.meanSurface({}, {}, {}); }, invalid, false},
      {"samples -1", [&](auto& r) { r.setNumOfSamplesPerMode(-1), r.samplesAlongPCAModes(in.world); },
       "numOfSamplesPerMode must be at least 0", true},
      {"samples, particles -1",
       [&](auto& r) { r.setNumOfParticles(-1), r.setNumOfSamplesPerMode(2), r.samplesAlongPCAModes(in.world); },
       "numOfParticles must lie between 0 and 64 (-1 given)", true},
      {"samples, short set",
       [&](auto& r) { r.setNumOfSamplesPerMode(2), r.samplesAlongPCAModes(withShorter(in.world)); }, invalid, false},
      {"samples, no dense mean", [&](auto& r) { r.setNumOfSamplesPerMode(2), r.samplesAlongPCAModes(in.world); },
       "No dense mean: run meanSurface or load a mean first", false},
  };
  for (const auto& c : cases) {
    // The loop variable is a reference into the array, so the pointer difference is the index of
    // the case. A folder of its own for each case keeps the check for an empty folder meaningful.
    const std::string out = dir.file("out-" + std::to_string(&c - cases));
    fs::create_directory(out);
    // A new object for each case has no dense mean yet, which the last case depends on.
    ReconstructSurface<TPS> r;
    r.setOutPath(out);
    r.setOutPrefix(out);
    r.setNumOfParticles(kParticles);
    testing::internal::CaptureStdout();
    const std::string text = c.invalidArgument ? zorvane::test::invalidArgument([&] { c.run(r); })
                                               : exceptionText<std::runtime_error>([&] { c.run(r); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, c.text) << c.name;
    // The checks have to come before the first folder or file is made, so even an empty subfolder
    // would fail here.
    EXPECT_TRUE(folderEntries(out).empty()) << c.name;
  }
}

TEST(MeanSurfaceRefusals, FailuresOnTheWay) {
  TempDir dir;
  const Inputs in = writeInputs(dir.file("in"));

  // No particle inside its distance transform: no normal, no good particle, no warp.
  auto outside = in.population.local;
  // The transforms are 40 voxels wide with spacing 1, so a move by 100 along x takes each particle
  // out of its grid. The world lists stay as they were.
  for (auto& shape : outside)
    for (auto& p : shape) p[0] += 100.0;
  ReconstructSurface<TPS> r;
  r.setMaxAngleDegrees(90.0f);
  testing::internal::CaptureStdout();
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { r.getDenseMean(outside, in.population.world, in.dts); }),
            "Reconstruction failed: no good particles");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("There are 0 / 64 good points.\n"), std::string::npos);
  EXPECT_FALSE(r.denseMeanReady);

  // A distance transform that cannot be read: the reader's text, no dense mean.
  const std::string missing = dir.file("in/missing.nrrd");
  // The expected text comes from reading the same path directly, so the test does not depend on
  // the reader's wording, just on its reaching the caller unchanged.
  const std::string readerText = exceptionText([&] { zorvane::Image image(missing); });
  // If the reader did not fail, both texts could be empty and the comparison below would prove
  // nothing.
  ASSERT_NE(readerText, "");
  auto dts = in.dts;
  dts[2] = missing;
  const std::string out = dir.file("out");
  fs::create_directory(out);
  ReconstructSurface<TPS> failing;
  failing.setOutPath(out);
  failing.setOutPrefix(out);
  failing.setNumOfParticles(kParticles);
  testing::internal::CaptureStdout();
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { failing.meanSurface(dts, in.local, in.world); }), readerText);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(failing.denseMeanReady);
  // The folder itself is not required to be empty after this failure; what must not appear is a
  // dense mean.
  EXPECT_FALSE(fs::exists(out + "/_dense_rcout.vtk"));

  // A good/bad particle file that cannot be written is an error, not a silent loss.
  const std::string blocked = out + "/local_good_bad/a.v1_local-good.particles";
  // A folder that has the name of the output file makes opening it for writing fail, whatever
  // rights the user has. The call also creates local_good_bad above it, so the run has to cope
  // with a folder that is already there.
  fs::create_directories(blocked);
  ReconstructSurface<TPS> blockedRun;
  blockedRun.setOutPath(out);
  blockedRun.setOutPrefix(out);
  blockedRun.setNumOfParticles(kParticles);
  testing::internal::CaptureStdout();
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { blockedRun.meanSurface(in.dts, in.local, in.world); }),
            "Could not open file for output: " + blocked);
  testing::internal::GetCapturedStdout();
}

// Five shapes on disk whose radii vary in more than one way, and an object holding the
// mean ellipsoid as its dense mean with the mean particles as its sparse mean.
struct ModeInputs {
  std::vector<std::string> files;
  std::vector<ParticleList> shapes;
};

ModeInputs writeModeInputs(const std::string& folder) {
  ModeInputs in;
  for (int s = 0; s < kShapes; s++) {
    // The three radii follow a straight line, an alternation and a square, so they do not rise and
    // fall together. Shape 0 has (12, 9, 7), shape 1 has (13, 10.5, 7.3) and shape 4 has (16, 9,
    // 11.8).
    const std::array<double, 3> radii = {12.0 + s, 9.0 + 1.5 * (s % 2), 7.0 + 0.3 * s * s};
    in.shapes.push_back(zorvane::test::ellipsoidParticles(48, radii, {0.0, 0.0, 0.0}));
    in.files.push_back(folder + "/shape" + std::to_string(s) + ".particles");
    zorvane::test::writeParticleFile(in.files.back(), in.shapes.back());
  }
  return in;
}

// Fills the members directly, which spares these tests the costly averaging of distance
// transforms. samplesAlongPCAModes runs on this although denseMeanReady is not touched.
void holdMean(ReconstructSurface<TPS>& r, const ModeInputs& in) {
  r.denseMean = zorvane::test::makeEllipsoidMesh(14.0, 9.6, 8.2, 3);
  auto sparse = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default, which would round the mean before it is used.
  sparse->SetDataTypeToDouble();
  for (const auto& p : meanOf(in.shapes)) sparse->InsertNextPoint(p[0], p[1], p[2]);
  r.sparseMean = sparse;
  // One flag per particle: the length has to match the 48 points of the sparse mean and the
  // particle count set below.
  r.goodPoints.assign(48, true);
  r.setNumOfParticles(48);
}

TEST(SamplesAlongModes, ModeChoiceAndNames) {
  TempDir dir;
  const ModeInputs in = writeModeInputs(dir.path());
  struct Case {
    std::string name;
    // An index from 0 up to below the number of modes picks that single mode. With -1, or with 5
    // when there are 2 modes, the leading modes are taken instead: as many as asked for, but at
    // most 5 for the five shapes. A mode count of -1 leaves the choice to the captured variance.
    int modeIndex, modes;
    float variance;
    // May contain a path, of which just the last part reaches the file names.
    std::string prefix;
    int samples;
    std::vector<std::string> folders;
    std::string message;
  } cases[] = {
      {"index 1", 1, 3, 0.0f, "run/shape", 3, {"mode-01"}, "Mode #1 is requested to be generated  ...\n"},
      {"index 0", 0, 3, 0.0f, "shape", 1, {"mode-00"}, "Mode #0 is requested to be generated  ...\n"},
      {"index M falls back", 5, 2, 0.0f, "", 1, {"mode-00", "mode-01"},
       "2 dominant modes are requested to be generated  ...\n"
       "2 dominant modes is found to capture 0% of total variation ...\n"},
      {"more modes than shapes", -1, 9, 0.0f, "", 2, {"mode-00", "mode-01", "mode-02", "mode-03", "mode-04"},
       "5 dominant modes are requested to be generated  ...\n"},
      {"variance rule", -1, -1, 0.9f, "", 1, {"mode-00", "mode-01", "mode-02", "mode-03"},
       "4 dominant modes is found to capture 90% of total variation ...\n"},
  };
  for (const auto& c : cases) {
    const std::string out = dir.file("res-" + std::to_string(&c - cases));
    fs::create_directory(out);
    ReconstructSurface<TPS> r;
    holdMean(r, in);
    r.setOutPath(out);
    r.setOutPrefix(c.prefix);
    r.setModeIndex(c.modeIndex);
    r.setNumOfModes(c.modes);
    r.setMaxVarianceCaptured(c.variance);
    r.setMaxStdDev(1.5f);
    r.setNumOfSamplesPerMode(c.samples);
    testing::internal::CaptureStdout();
    r.samplesAlongPCAModes(in.files);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.worldPointsFiles, in.files);
    // The whole list is compared, so one mode too many fails as well as one too few.
    EXPECT_EQ(folderEntries(out), c.folders) << c.name;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << log;

    // Every sample is complete and finite, also along modes without variance.
    const std::string names = c.prefix.empty() ? "" : zorvane::StringUtils::getFilename(c.prefix) + "_";
    for (const auto& folder : c.folders) {
      for (int k = 0; k < c.samples; k++) {
        // The fixed "00" fits sample numbers below 10; the cases here use at most 3.
        const std::string base = out + "/" + folder + "/" + names + folder + "_sample-00" + std::to_string(k);
        EXPECT_TRUE(fs::exists(base + "_dense.vtk")) << base;
        EXPECT_EQ(lineCount(base + "_sparse.particles"), 48) << base;
        const std::string dense = readFile(base + "_dense.particles");
        EXPECT_EQ(dense.find("nan"), std::string::npos) << base;
        EXPECT_EQ(std::count(dense.begin(), dense.end(), '\n'), r.denseMean->GetNumberOfPoints()) << base;
      }
      EXPECT_EQ(lineCount(out + "/" + folder + "/" + names + folder + "_stds.txt"), c.samples);
    }
  }
  // The names of the example: prefix "run/shape" keeps only "shape".
  EXPECT_EQ(folderEntries(dir.file("res-0/mode-01")),
            (std::vector<std::string>{"shape_mode-01_sample-000_dense.particles", "shape_mode-01_sample-000_dense.vtk",
                                      "shape_mode-01_sample-000_sparse.particles",
                                      "shape_mode-01_sample-001_dense.particles", "shape_mode-01_sample-001_dense.vtk",
                                      "shape_mode-01_sample-001_sparse.particles",
                                      "shape_mode-01_sample-002_dense.particles", "shape_mode-01_sample-002_dense.vtk",
                                      "shape_mode-01_sample-002_sparse.particles", "shape_mode-01_stds.txt"}));
}

// The files of every mode are one set: a run puts them in place in one commit, and one
// that fails at its last file (a folder at that name) leaves the files of the earlier
// modes as they were.
TEST(SamplesAlongModes, TheFilesOfEveryModeAreOneSet) {
  TempDir dir;
  const ModeInputs in = writeModeInputs(dir.path());
  const std::string out = dir.file("out");
  fs::create_directory(out);
  ReconstructSurface<TPS> r;
  holdMean(r, in);
  r.setOutPath(out);
  r.setNumOfModes(2);
  r.setMaxStdDev(1.5f);
  r.setNumOfSamplesPerMode(2);
  size_t commits = 0, last = 0;
  // The hook belongs to the class, not to one object, and the lambda refers to local variables. It
  // therefore has to be removed before the test ends, or a later commit would write to variables
  // that are gone.
  zorvane::StagedFiles::set_stop_hook([&](size_t point) {
    // Point 0 is passed once in each commit, so counting it counts the commits. A commit for each
    // mode would give 2.
    commits += point == 0 ? 1 : 0;
    last = std::max(last, point);
  });
  testing::internal::CaptureStdout();
  r.samplesAlongPCAModes(in.files);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(commits, 1u);
  // The set has 2 * (1 + 2 * 3) = 14 files, so a commit that covers them all passes points well
  // beyond those of a single mode with its 7 files.
  EXPECT_GE(last, 15u);  // two modes of a positions file and two samples of three files

  const std::string first = out + "/mode-00/mode-00_sample-000_dense.vtk";
  // The marker replaces a file of the first mode; it survives just if the failing run leaves that
  // mode alone or puts it back.
  zorvane::test::writeFile(first, "earlier");
  const std::string blocked = out + "/mode-01/mode-01_sample-001_sparse.particles";
  // The first run left a file at this name, which has to go before a folder can take its place.
  fs::remove(blocked);
  fs::create_directory(blocked);
  testing::internal::CaptureStdout();
  // A non-fatal check, so that the capture and the hook are still ended below if nothing is
  // thrown.
  EXPECT_THROW(r.samplesAlongPCAModes(in.files), std::runtime_error);
  testing::internal::GetCapturedStdout();
  zorvane::StagedFiles::set_stop_hook(nullptr);
  EXPECT_EQ(readFile(first), "earlier");
  // Files staged for the failed commit must be cleaned up too, not just kept from taking their
  // final names.
  EXPECT_TRUE(zorvane::test::hiddenEntriesBelow(out).empty());
}

TEST(SamplesAlongModes, NoSamplesAndEmptyOutputFolder) {
  TempDir dir;
  // Declared after dir and so destroyed before it: the working folder is restored before the
  // temporary folder goes.
  zorvane::test::CurrentDirGuard guard;
  fs::current_path(dir.path());
  const ModeInputs in = writeModeInputs(dir.path());
  ReconstructSurface<TPS> r;
  // No output path is set after this, which is the empty folder name the test is about.
  holdMean(r, in);
  r.setModeIndex(0);
  // Zero is the lowest count accepted, while -1 is refused in the cases further up. The mode is
  // still handled, but without any sample files.
  r.setNumOfSamplesPerMode(0);
  testing::internal::CaptureStdout();
  r.samplesAlongPCAModes(in.files);
  testing::internal::GetCapturedStdout();
  // The mode folder lands in the current folder; its positions file is empty.
  EXPECT_EQ(folderEntries("mode-00"), std::vector<std::string>{"mode-00_stds.txt"});
  EXPECT_EQ(readFile("mode-00/mode-00_stds.txt"), "");
}

}  // namespace
