/*
 * Runs SurfaceReconstructor on made-up ellipsoid populations whose true surfaces are known.
 * initializeReconstruction turns particles and distance transform files into a dense mean surface,
 * and build_mesh warps that mean to a given set of local particles. Two states are followed
 * separately throughout: whether a dense mean exists, which decides if build_mesh gives a surface,
 * and whether reconstruction is reported as available. The fixture's tests share one initialised
 * reconstructor and its mean files, so a test that changes state makes its own object. The
 * remaining tests cover centred shapes, input without a surface, temporary folders and the
 * setters.
 */
#include <gtest/gtest.h>

#include <itkImageFileWriter.h>
#include <vtkCellLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkPolyDataReader.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Analyze/SurfaceReconstructor.h"
#include "Mesh/MeshFileChecks.h"
#include "Utils/ParticleCoordinates.h"
#include "Support/EllipsoidDistance.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Support/MeshChecks.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"
#include "Support/VtkOutputCapture.h"

namespace {

using zorvane::test::EllipsoidPopulation;
using zorvane::test::exceptionText;
using zorvane::test::ParticleList;
using zorvane::test::TempDir;

// Point i fills entries 3i to 3i + 2, the flat layout that build_mesh reads; point 2, for example,
// lands in entries 6, 7 and 8.
Eigen::VectorXd flatten(const ParticleList& points) {
  Eigen::VectorXd v(3 * points.size());
  for (size_t i = 0; i < points.size(); i++) {
    for (int d = 0; d < 3; d++) v[3 * i + d] = points[i][d];
  }
  return v;
}

std::string readFile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A newline at the end of the file adds no empty entry, so the size of the result is the number of
// rows.
std::vector<std::string> lines(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The unnamed stream closes at the end of the statement, so the file is complete when the function
// returns.
void writeFileForTest(const std::string& name) { std::ofstream(name) << "not a folder"; }

// The returned smart pointer takes its own reference to the output, which keeps the mesh alive
// after the reader is destroyed.
vtkSmartPointer<vtkPolyData> readPolyData(const std::string& name) {
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName(name.c_str());
  reader->Update();
  return reader->GetOutput();
}

// Length of the bounding box diagonal, used to scale a tolerance to the size of the shape.
double diagonal(vtkPolyData* mesh) {
  double b[6];
  mesh->GetBounds(b);
  return std::sqrt((b[1] - b[0]) * (b[1] - b[0]) + (b[3] - b[2]) * (b[3] - b[2]) + (b[5] - b[4]) * (b[5] - b[4]));
}

// GoogleTest allows one stdout capture at a time for the whole process, so this must not be called
// inside another capture or from several threads at once.
vtkSmartPointer<vtkPolyData> quietBuild(SurfaceReconstructor& r, const Eigen::VectorXd& v) {
  testing::internal::CaptureStdout();  // each warp's solver prints its error estimate
  auto mesh = r.build_mesh(v);
  testing::internal::GetCapturedStdout();
  return mesh;
}

// The folders named by the "Isosurface: <folder>/_dense-noQC.vtk" lines of a report, in
// order; each must lie in the temporary folder, and be gone once its run has ended.
std::vector<std::string> runFolders(const std::string& report) {
  // The dot does not match a line end, so each match stays within one report line and group 1
  // holds just the folder.
  const std::regex line("Isosurface: (.*)/_dense-noQC\\.vtk");
  std::vector<std::string> folders;
  for (auto it = std::sregex_iterator(report.begin(), report.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string folder = (*it)[1];
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), std::filesystem::temp_directory_path()) << folder;
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(std::filesystem::path(folder).filename().string().rfind("zorvane-reconstruction-", 0), 0u) << folder;
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    folders.push_back(folder);
  }
  return folders;
}

// Four ellipsoids (48^3 distance transforms, radii up to 10 % apart, 256 particles,
// local = world) and one reconstructor initialised from them, with its mean
// information written to files. Tests only read them.
class SurfaceReconstructorTest : public testing::Test {
 protected:
  // Runs once before the first test of the suite, because averaging the shapes is too slow to
  // repeat for every test. The printed report is kept for the test that checks it, and the mean
  // files are written here for those that read them.
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    population_ = new EllipsoidPopulation(zorvane::test::makeEllipsoidPopulation(folder_->path(), 4, 256));
    reconstructor_ = new SurfaceReconstructor();
    testing::internal::CaptureStdout();
    reconstructor_->initializeReconstruction(population_->local, population_->world, population_->files, 45.0, 0.3f,
                                             5);
    output_ = new std::string(testing::internal::GetCapturedStdout());
    reconstructor_->writeMeanInfo(base());
  }
  // Deletes in reverse order of creation. The folder goes last because the population's files and
  // the mean files were written in it.
  static void TearDownTestSuite() {
    delete output_;
    delete reconstructor_;
    delete population_;
    delete folder_;
  }
  // A path prefix, not a file: writeMeanInfo appends endings such as _dense.vtk and
  // _goodPoints.txt to it.
  static std::string base() { return folder_->file("mean"); }

  // Pointers, so that nothing is built when the program loads; they stay null until SetUpTestSuite
  // fills them.
  static TempDir* folder_;
  static EllipsoidPopulation* population_;
  static SurfaceReconstructor* reconstructor_;
  static std::string* output_;
};

TempDir* SurfaceReconstructorTest::folder_ = nullptr;
EllipsoidPopulation* SurfaceReconstructorTest::population_ = nullptr;
SurfaceReconstructor* SurfaceReconstructorTest::reconstructor_ = nullptr;
std::string* SurfaceReconstructorTest::output_ = nullptr;

TEST_F(SurfaceReconstructorTest, InitializationReportsAndMakesReconstructionAvailable) {
  EXPECT_TRUE(reconstructor_->get_surface_reconstruction_available());
  EXPECT_TRUE(reconstructor_->hasDenseMean());
  EXPECT_NE(output_->find("maxAngleDegrees_ = 45\nThere are "), std::string::npos) << *output_;
  EXPECT_NE(output_->find(" / 256 good points.\n"), std::string::npos) << *output_;
  // The facade's settings: no debug files, and the run's own folder shows in the report.
  const std::string folder = runFolders(*output_).at(0);
  EXPECT_NE(output_->find("Isosurface: " + folder + "/_dense-noQC.vtk\n"), std::string::npos) << *output_;

  // Three empty lists return the stored mean: nothing is computed, nothing changes.
  testing::internal::CaptureStdout();
  // Only three empty lists together are harmless. One empty list beside filled ones throws, as
  // InvalidInputIsRefused shows.
  reconstructor_->initializeReconstruction({}, {}, {}, 45.0, 0.3f, 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(reconstructor_->hasDenseMean());
  EXPECT_TRUE(reconstructor_->get_surface_reconstruction_available());
}

TEST_F(SurfaceReconstructorTest, SparseMeanGivesBackTheDenseMean) {
  auto dense = readPolyData(base() + "_dense.vtk");
  ASSERT_GT(dense->GetNumberOfPoints(), 100);
  Eigen::VectorXd sparse(3 * 256);
  std::ifstream in(base() + "_sparse.particles");
  for (Eigen::Index i = 0; i < sparse.size(); i++) in >> sparse[i];
  // The stream fails as soon as one of the 768 numbers is missing, so a short file stops the test
  // here.
  ASSERT_TRUE(in);

  auto mesh = quietBuild(*reconstructor_, sparse);
  // Warping moves the vertices of the dense mean and keeps its cells, so both counts must match
  // and vertex i can be compared with vertex i.
  ASSERT_EQ(mesh->GetNumberOfPoints(), dense->GetNumberOfPoints());
  ASSERT_EQ(mesh->GetNumberOfCells(), dense->GetNumberOfCells());
  double worst = 0.0;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    double a[3], b[3];
    mesh->GetPoint(i, a);
    dense->GetPoint(i, b);
    worst = std::max(worst, std::sqrt(vtkMath::Distance2BetweenPoints(a, b)));
  }
  // The particles were read back from text with six significant digits, so the warp is close to
  // the identity but not exact. The limit is a thousandth of the mean's diagonal.
  EXPECT_LT(worst, 1e-3 * diagonal(dense));

  // Values short of a full triple are ignored.
  Eigen::VectorXd longer(sparse.size() + 2);
  // 770 numbers make 256 triples with 2 left over. The extra values are far outside the shape, so
  // using them would visibly bend the surface.
  longer << sparse, 1000.0, -1000.0;
  auto same = quietBuild(*reconstructor_, longer);
  ASSERT_EQ(same->GetNumberOfPoints(), mesh->GetNumberOfPoints());
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    double a[3], b[3];
    mesh->GetPoint(i, a);
    same->GetPoint(i, b);
    ASSERT_EQ(vtkMath::Distance2BetweenPoints(a, b), 0.0);
  }
}

TEST_F(SurfaceReconstructorTest, ShapeParticlesGiveThatShape) {
  for (size_t k = 0; k < population_->world.size(); k++) {
    // The input is the local particles, so the result lies where the segmentation was and not in
    // the aligned world space.
    auto mesh = quietBuild(*reconstructor_, flatten(population_->local[k]));
    ASSERT_GT(mesh->GetNumberOfPoints(), 100);
    // Distance of every vertex to a fine tessellation of the true ellipsoid.
    const auto& r = population_->radii[k];
    auto truth = zorvane::test::makeEllipsoidMesh(r[0], r[1], r[2], 5);
    for (vtkIdType i = 0; i < truth->GetNumberOfPoints(); i++) {
      double p[3];
      truth->GetPoint(i, p);
      // The tessellation is made around the origin, while the shapes lie around the population's
      // centre.
      for (int d = 0; d < 3; d++) p[d] += population_->center[d];
      truth->GetPoints()->SetPoint(i, p);
    }
    // Built only after the points have moved, since the locator sorts the cells by the positions
    // they have at that time.
    auto locator = vtkSmartPointer<vtkCellLocator>::New();
    locator->SetDataSet(truth);
    locator->BuildLocator();
    double sum = 0.0;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
      double p[3], closest[3], d2;
      vtkIdType cell;
      int sub;
      mesh->GetPoint(i, p);
      locator->FindClosestPoint(p, closest, cell, sub, d2);
      sum += std::sqrt(d2);
    }
    // Bounds the average distance, so a few worse vertices are tolerated; the test with centred
    // world particles limits the worst one.
    EXPECT_LT(sum / mesh->GetNumberOfPoints(), 0.5) << "shape " << k;
  }
}

TEST_F(SurfaceReconstructorTest, MeshesMayBeBuiltFromSeveralThreadsAtOnce) {
  // The parallel results have their four slots from the start, so each thread writes its own
  // element and the vector never grows while threads run.
  std::vector<vtkSmartPointer<vtkPolyData>> serial, parallel(4);
  for (size_t k = 0; k < 4; k++) serial.push_back(quietBuild(*reconstructor_, flatten(population_->local[k])));
  // One capture spans all the threads; quietBuild would start a capture in each of them, which
  // GoogleTest does not allow.
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (size_t k = 0; k < 4; k++) {
    // The index is captured by value because the loop changes k while the thread may still be
    // starting.
    threads.emplace_back([&, k] { parallel[k] = reconstructor_->build_mesh(flatten(population_->local[k])); });
  }
  // Every thread must have ended before the capture is closed and the results are read.
  for (auto& t : threads) t.join();
  testing::internal::GetCapturedStdout();
  for (size_t k = 0; k < 4; k++) {
    ASSERT_EQ(parallel[k]->GetNumberOfPoints(), serial[k]->GetNumberOfPoints());
    for (vtkIdType i = 0; i < serial[k]->GetNumberOfPoints(); i++) {
      double a[3], b[3];
      serial[k]->GetPoint(i, a);
      parallel[k]->GetPoint(i, b);
      // Exactly zero, not a tolerance: builds that disturbed each other's working data would show
      // up as vertices that differ from the serial run.
      ASSERT_EQ(vtkMath::Distance2BetweenPoints(a, b), 0.0) << k << " " << i;
    }
  }
}

TEST_F(SurfaceReconstructorTest, MeanInformationFilesAndReadingThemBack) {
  const auto flags = lines(base() + "_goodPoints.txt");
  const auto sparse = lines(base() + "_sparse.particles");
  const auto good = lines(base() + "_good-sparse.particles");
  const auto bad = lines(base() + "_bad-sparse.particles");
  ASSERT_EQ(flags.size(), 256u);
  ASSERT_EQ(sparse.size(), 256u);
  std::vector<std::string> expectGood, expectBad;
  for (size_t i = 0; i < 256; i++) {
    // Line i of the flags belongs to line i of the sparse particles, which is what lets the loop
    // sort the particles into the two expected lists.
    ASSERT_TRUE(flags[i] == "1" || flags[i] == "0") << flags[i];
    std::istringstream line(sparse[i]);
    double x, y, z;
    std::string rest;
    ASSERT_TRUE(line >> x >> y >> z) << sparse[i];
    // A fourth word on the line would be read here, so the failed read proves that there are just
    // three numbers.
    ASSERT_FALSE(line >> rest) << sparse[i];
    // One blank between the numbers, six significant digits.
    std::ostringstream expected;
    // A string stream prints six significant digits by default, so printing the parsed numbers
    // must give back the same text.
    expected << x << " " << y << " " << z;
    EXPECT_EQ(sparse[i], expected.str());
    (flags[i] == "1" ? expectGood : expectBad).push_back(sparse[i]);
  }
  // Comparing whole vectors also checks that both files keep the order of the sparse particles.
  EXPECT_EQ(good, expectGood);
  EXPECT_EQ(bad, expectBad);
  EXPECT_EQ(readPolyData(base() + "_dense.vtk")->GetNumberOfPoints() > 0, true);

  // Reading the three files back restores the same information: written again, the
  // files are the same. Reconstruction itself stays unavailable.
  SurfaceReconstructor restored;
  EXPECT_FALSE(restored.hasDenseMean());
  restored.readMeanInfo(base() + "_dense.vtk", base() + "_sparse.particles", base() + "_goodPoints.txt");
  EXPECT_TRUE(restored.hasDenseMean());
  EXPECT_FALSE(restored.get_surface_reconstruction_available());
  const std::string again = folder_->file("again");
  restored.writeMeanInfo(again);
  // The dense surface is not compared as text; the build below checks its point count instead.
  for (const char* suffix : {"_sparse.particles", "_goodPoints.txt", "_good-sparse.particles", "_bad-sparse.particles"}) {
    EXPECT_EQ(readFile(again + suffix), readFile(base() + suffix)) << suffix;
  }
  // A mean read from files is enough for build_mesh, although reconstruction is still reported as
  // unavailable.
  EXPECT_EQ(quietBuild(restored, flatten(population_->local[0]))->GetNumberOfPoints(),
            readPolyData(base() + "_dense.vtk")->GetNumberOfPoints());

  // Files that do not fit together are refused and change nothing.
  const std::string empty = folder_->file("empty.particles");
  std::ofstream(empty) << "";
  const std::string shortFlags = folder_->file("short.txt");
  // Three flags cannot cover 256 particles, so this file has to be refused even though each of its
  // lines is valid.
  std::ofstream(shortFlags) << "1\n0\n1\n";
  struct Case {
    std::string dense, sparse, goodPoints, named;
    // The default lets the cases below that expect no parentheses leave the reason out.
    std::string reason = "";  // after the name, in parentheses
  };
  std::vector<Case> cases = {
      {folder_->file("missing.vtk"), base() + "_sparse.particles", base() + "_goodPoints.txt", folder_->file("missing.vtk")},
      {base() + "_dense.vtk", empty, base() + "_goodPoints.txt", empty},
      {base() + "_dense.vtk", base() + "_sparse.particles", shortFlags, shortFlags},
  };
  // A named pipe blocked the read for ever and /dev/zero read until the memory ran out.
  TempDir unreadable;
  const auto files = zorvane::test::unreadableFiles(unreadable, ".particles", zorvane::maxParticleFileBytes);
  const auto dense = zorvane::test::unreadableFiles(unreadable, ".vtk", zorvane::maxMeshFileBytes);
  // Each unreadable file is tried once as the particles and once as the flags, and must be named
  // in the error either way.
  for (const auto& file : files) {
    cases.push_back({base() + "_dense.vtk", file.path, base() + "_goodPoints.txt", file.path, file.reason});
    cases.push_back({base() + "_dense.vtk", base() + "_sparse.particles", file.path, file.path, file.reason});
  }
  // Unlike the particle files, a refused dense mesh is expected to be named without a reason.
  cases.push_back({dense[0].path, base() + "_sparse.particles", base() + "_goodPoints.txt", dense[0].path});
  // Set up before the first read, because a read that blocks would never return to start it.
  zorvane::test::PipeWatchdog watchdog({files[0].path, dense[0].path});
  // All cases go through the same restored object, one after the other, so the files written
  // afterwards show whether any refusal left something changed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    testing::internal::CaptureStderr();  // VTK's reader reports a missing file itself
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { restored.readMeanInfo(c.dense, c.sparse, c.goodPoints); }),
              "Unable to read mean information from " + c.named + (c.reason.empty() ? "" : " (" + c.reason + ")"));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(restored.hasDenseMean());
  }
  EXPECT_FALSE(watchdog.fired());
  restored.writeMeanInfo(again);
  EXPECT_EQ(readFile(again + "_goodPoints.txt"), readFile(base() + "_goodPoints.txt"));
  EXPECT_EQ(readFile(again + "_sparse.particles"), readFile(base() + "_sparse.particles"));

  // Without a good-points file every point is good.
  SurfaceReconstructor allGood;
  // A flags file that does not exist is accepted, while one that is too short is refused above.
  // All 256 particles then count as good and the file of bad ones is empty.
  allGood.readMeanInfo(base() + "_dense.vtk", base() + "_sparse.particles", folder_->file("none.txt"));
  allGood.writeMeanInfo(again);
  EXPECT_EQ(lines(again + "_goodPoints.txt"), std::vector<std::string>(256, "1"));
  EXPECT_EQ(readFile(again + "_bad-sparse.particles"), "");
}

TEST_F(SurfaceReconstructorTest, ResetClearsOnlyTheAvailability) {
  // A separate object, because the other tests need the shared one to keep its mean and its
  // availability.
  SurfaceReconstructor other;
  testing::internal::CaptureStdout();
  other.initializeReconstruction(population_->local, population_->world, population_->files, 45.0, 0.3f, -1);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(other.get_surface_reconstruction_available());
  // Only the flag is cleared. The dense mean stays, so build_mesh still gives a full surface
  // below.
  other.resetReconstruct();
  EXPECT_FALSE(other.get_surface_reconstruction_available());
  EXPECT_TRUE(other.hasDenseMean());
  EXPECT_GT(quietBuild(other, flatten(population_->local[1]))->GetNumberOfPoints(), 100);

  // A refused input afterwards keeps the availability as it was and clears the mean.
  testing::internal::CaptureStdout();
  // Makes reconstruction available again first; otherwise the check after the refusal could not
  // tell a kept flag from a cleared one.
  other.initializeReconstruction(population_->local, population_->world, population_->files, 45.0, 0.3f, 5);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] {
              other.initializeReconstruction(population_->local, {}, population_->files, 45.0, 0.3f, 5);
            }),
            "Invalid input for reconstruction!");
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(other.get_surface_reconstruction_available());
  EXPECT_FALSE(other.hasDenseMean());
  // build_mesh depends on the mean and not on the flag: with the mean gone it returns an empty
  // surface, although availability is still true.
  EXPECT_EQ(quietBuild(other, flatten(population_->local[1]))->GetNumberOfPoints(), 0);
}

TEST_F(SurfaceReconstructorTest, InvalidInputIsRefused) {
  const auto& p = *population_;
  // One file fewer than there are shapes, so no list is empty and only the comparison of the
  // counts can refuse it.
  const std::vector<std::string> fewerFiles(p.files.begin(), p.files.end() - 1);
  struct Case {
    const char* name;
    std::vector<ParticleList> local, world;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"no local shapes", {}, p.world, p.files},
      {"no world shapes", p.local, {}, p.files},
      {"no files", p.local, p.world, {}},
      {"fewer files than local shapes", p.local, p.world, fewerFiles},
  };
  for (const auto& c : cases) {
    // A new object for each case, so availability starts false and must stay false;
    // ResetClearsOnlyTheAvailability covers a refusal that finds it true.
    SurfaceReconstructor r;
    EXPECT_EQ(exceptionText<std::runtime_error>(
                  [&] { r.initializeReconstruction(c.local, c.world, c.files, 45.0, 0.3f, 5); }),
              "Invalid input for reconstruction!")
        << c.name;
    EXPECT_FALSE(r.get_surface_reconstruction_available()) << c.name;
    EXPECT_FALSE(r.hasDenseMean()) << c.name;
    // No dense mean yet: an empty surface, no error.
    EXPECT_EQ(r.build_mesh(flatten(p.local[0]))->GetNumberOfPoints(), 0) << c.name;
  }
}

int countComponents(vtkPolyData* mesh) {
  auto connectivity = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
  connectivity->SetInputData(mesh);
  // The filter has to visit all regions to count them; a surface torn into closed pieces has no
  // border edges, so the edge counts alone would miss it.
  connectivity->SetExtractionModeToAllRegions();
  connectivity->Update();
  return connectivity->GetNumberOfExtractedRegions();
}

// The groom centres every shape: its world particles lie around the origin while its
// distance transform (and its local particles) stay where the segmentation was. The
// mean is averaged where the world particles are, so every shape comes back whole.
TEST(SurfaceReconstructorCentredWorld, ShapesComeBackClosedAndOnTheirSurfaces) {
  TempDir folder;
  const EllipsoidPopulation population = zorvane::test::makeEllipsoidPopulation(folder.path(), 4, 128, 48, true);
  SurfaceReconstructor reconstructor;
  // Created before the run so that it also collects VTK errors raised while the mean is built.
  zorvane::test::VtkOutputCapture vtk;
  testing::internal::CaptureStdout();
  reconstructor.initializeReconstruction(population.local, population.world, population.files, 45.0, 0.3f, 5);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reconstructor.get_surface_reconstruction_available());
  for (size_t k = 0; k < population.local.size(); k++) {
    SCOPED_TRACE("shape " + std::to_string(k));
    auto mesh = quietBuild(reconstructor, flatten(population.local[k]));
    ASSERT_GT(mesh->GetNumberOfPoints(), 100);
    const zorvane::test::EdgeCounts edges = zorvane::test::countEdges(mesh);
    // No border edge and no edge shared by more than two faces means that the surface is closed,
    // without holes or extra sheets.
    EXPECT_EQ(edges.border, 0);
    EXPECT_EQ(edges.nonManifold, 0);
    EXPECT_EQ(countComponents(mesh), 1);
    double worst = 0.0;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
      double p[3];
      mesh->GetPoint(i, p);
      // The absolute value makes vertices inside and outside the true ellipsoid count alike, and
      // the largest one is kept.
      worst = std::max(worst, std::abs(zorvane::test::ellipsoidDistance({p[0], p[1], p[2]}, population.radii[k],
                                                                         population.center)));
    }
    EXPECT_LT(worst, 1.0);  // one voxel
  }
  EXPECT_EQ(vtk.errors(), "");
}

// Distance transforms without a surface (every voxel outside) average to an image with
// no zero level set: the reconstruction fails instead of handing out an empty mean,
// and no VTK filter is run on nothing.
TEST(SurfaceReconstructorNoSurface, FailsWithAMessage) {
  TempDir folder;
  // The particles stay valid and only the images are overwritten, so the input passes the checks
  // on the lists and fails later, at the surface.
  EllipsoidPopulation population = zorvane::test::makeEllipsoidPopulation(folder.path(), 3, 128, 32);
  for (const std::string& file : population.files) {
    auto ramp = zorvane::test::makeRampImage({32, 32, 32});
    // For ramp values of 0 or more the result is -10 or less. All voxels then share one sign, and
    // their average cannot cross zero.
    for (float* v = ramp->GetBufferPointer(); v != ramp->GetBufferPointer() + 32 * 32 * 32; v++) *v = -10.0f - *v;
    auto writer = itk::ImageFileWriter<zorvane::test::FloatImage>::New();
    writer->SetInput(ramp);
    writer->SetFileName(file);
    writer->Update();
  }
  SurfaceReconstructor reconstructor;
  zorvane::test::VtkOutputCapture vtk;
  testing::internal::CaptureStdout();
  const std::string error = exceptionText<std::runtime_error>([&] {
    reconstructor.initializeReconstruction(population.local, population.world, population.files, 45.0, 0.3f, 5);
  });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "Reconstruction failed: the averaged distance transforms hold no surface");
  EXPECT_FALSE(reconstructor.get_surface_reconstruction_available());
  // The failure comes before a mean is stored, so a new object is left without one.
  EXPECT_FALSE(reconstructor.hasDenseMean());
  EXPECT_EQ(vtk.errors(), "");
}

// Two reconstructions, and one that fails, each in a folder of its own under the
// temporary folder, which holds nothing once they have ended.
TEST(SurfaceReconstructorRunFolders, EachRunHasItsOwnFolderRemovedAfterwards) {
  // The inputs have a folder of their own, so that the temporary one can be checked for being
  // empty at the end.
  TempDir data, temporary;
  // Must stay in force until the end of the test: runFolders compares against
  // temp_directory_path(), which reads TMPDIR as well.
  zorvane::test::ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
  const EllipsoidPopulation population = zorvane::test::makeEllipsoidPopulation(data.path(), 3, 64, 32);
  SurfaceReconstructor first, second, failing;
  std::vector<std::string> missing = population.files;
  // The lists still have equal lengths, so this run passes the first checks and fails when it
  // reaches the second file.
  missing[1] = data.file("missing.nrrd");
  const auto run = [&population](SurfaceReconstructor& r) {
    r.initializeReconstruction(population.local, population.world, population.files, 45.0, 0.3f, -1);
  };
  // One capture covers all three runs, so the folders in the report appear in the order of the
  // runs.
  testing::internal::CaptureStdout();
  // One after the other: the toolkit's decimation draws from the process-wide generator,
  // which two runs in one process must not share at once. The names are unique either
  // way (mkdtemp), also between processes.
  run(first);
  run(second);
  const std::string error = exceptionText<std::runtime_error>(
      [&] { failing.initializeReconstruction(population.local, population.world, missing, 45.0, 0.3f, -1); });
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(first.get_surface_reconstruction_available());
  EXPECT_TRUE(second.get_surface_reconstruction_available());
  EXPECT_NE(error.find("missing.nrrd"), std::string::npos) << error;
  const std::vector<std::string> folders = runFolders(report);
  ASSERT_EQ(folders.size(), 2u) << report;  // the failing run ends before its surface
  EXPECT_NE(folders[0], folders[1]);
  EXPECT_EQ(zorvane::test::folderEntries(temporary.path()), std::vector<std::string>());
}

// A TMPDIR that names no folder is named in the failure, with the reason.
TEST(SurfaceReconstructorRunFolders, ATemporaryFolderSettingThatNamesNoFolderIsNamed) {
  TempDir data;
  const EllipsoidPopulation population = zorvane::test::makeEllipsoidPopulation(data.path(), 2, 16, 24);
  // This path exists but is not a folder, which gives a different system error from a path that is
  // missing.
  writeFileForTest(data.file("a-file"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {data.file("missing"), "No such file or directory"},
      {data.file("a-file"), "Not a directory"},
  };
  for (const auto& [tmpdir, reason] : cases) {
    // Set only after the test's own folder and the population exist, since the value is unusable
    // as a temporary folder.
    zorvane::test::ScopedEnv setting("TMPDIR", tmpdir.c_str());
    SurfaceReconstructor r;
    const std::string error = exceptionText<std::runtime_error>(
        [&] { r.initializeReconstruction(population.local, population.world, population.files, 45.0, 0.3f, -1); });
    // The message ends with the system's text for the error, so the two cases differ in their
    // reason as well as in their path.
    EXPECT_EQ(error, "Unable to create a folder for the reconstruction in " + tmpdir + " (set by TMPDIR): " + reason);
    EXPECT_FALSE(r.get_surface_reconstruction_available());
  }
}

TEST(SurfaceReconstructorSetters, ReportOnStandardError) {
  SurfaceReconstructor r;
  // The three messages are compared as one text, so their order and number format count: 22.5 and
  // 0.25 appear without trailing zeros.
  testing::internal::CaptureStderr();
  r.set_number_of_clusters(-1);
  r.set_normal_angle(22.5);
  r.set_decimation_percent(0.25);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Setting number of reconstruction clusters to -1\n"
            "Setting normal angle to 22.5\n"
            "Setting decimation percent to 0.25\n");
}

}  // namespace
