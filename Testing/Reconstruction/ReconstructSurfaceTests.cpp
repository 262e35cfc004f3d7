// ReconstructSurface without distance transforms: settings, mean files, warps of a
// given dense mean, the dense-mean state machine and the choice of shapes.

#include <gtest/gtest.h>

#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Alignment/Transforms/itkKernelTransform2.h"  // complete types for the typed tests
#include "Alignment/Transforms/itkSparseKernelTransform.h"
#include "Mesh/Mesh.h"
#include "Reconstruction/ReconstructSurface.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/ExceptionText.h"
#include "Support/PointSets.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"
#include "Utils/ParticleCoordinates.h"

namespace {

using zorvane::ReconstructSurface;
using zorvane::test::exceptionText;
using zorvane::test::folderEntries;
using zorvane::test::ParticleList;
using zorvane::test::readFile;
using zorvane::test::TempDir;
using zorvane::test::writeFile;
using TPS = zorvane::ThinPlateSplineTransform;

// The dense mesh and the sparse particles are both built from these radii, so the particles lie on
// the meshed surface. The three values differ, so an exchange of axes would show in the distances.
const std::array<double, 3> kRadii = {12.0, 9.0, 7.0};
const std::array<double, 3> kOrigin = {0.0, 0.0, 0.0};

// An empty list gives an empty points object, not a null one, and the mean file test relies on
// that. Double storage is asked for because vtkPoints holds floats by default, which would round
// coordinates to about seven digits.
vtkSmartPointer<vtkPoints> toPoints(const ParticleList& list) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  for (const auto& p : list) points->InsertNextPoint(p[0], p[1], p[2]);
  return points;
}

// The order is kept, so entry i of the list is still the particle that goodPoints[i] refers to.
// GetPoint writes straight into the storage of the ITK point. The pointer must not be null.
ParticleList toList(vtkPoints* points) {
  ParticleList list(static_cast<size_t>(points->GetNumberOfPoints()));
  for (size_t i = 0; i < list.size(); i++) points->GetPoint(static_cast<vtkIdType>(i), list[i].GetDataPointer());
  return list;
}

// A bent copy of the particles: not affine, so the warp has work to do.
ParticleList bent(ParticleList points) {
  // The list came in by value, so the caller's particles stay as they are. A particle at (12, 0,
  // 0) goes to x = 12.6, and the sine shifts y by at most 0.6.
  for (auto& p : points) {
    p[0] *= 1.05;
    p[1] += 0.6 * std::sin(0.2 * p[2]);
  }
  return points;
}

// Dense mean: an ellipsoid mesh; sparse mean: `count` spiral particles on it, all good.
template <typename T>
void holdEllipsoidMean(ReconstructSurface<T>& r, int count = 96) {
  // The three members belong together: one flag per sparse particle, and both means on the same
  // ellipsoid. denseMeanReady is not touched here, since it is already true on a new object.
  r.denseMean = zorvane::test::makeEllipsoidMesh(kRadii[0], kRadii[1], kRadii[2], 3);
  r.sparseMean = toPoints(zorvane::test::ellipsoidParticles(count, kRadii, kOrigin));
  r.goodPoints.assign(static_cast<size_t>(count), true);
}

// Vertices are paired by index, not by nearest position, which fits a warp that moves the vertices
// of one mesh. Two empty meshes give 0, so an upper bound alone does not prove that there is a
// surface.
double largestVertexDistance(vtkPolyData* a, vtkPolyData* b) {
  EXPECT_EQ(a->GetNumberOfPoints(), b->GetNumberOfPoints());
  double largest = 0.0;
  // The count check above does not stop the function, so the loop runs to the smaller count and
  // never reads past the end of either mesh.
  for (vtkIdType i = 0; i < std::min(a->GetNumberOfPoints(), b->GetNumberOfPoints()); i++) {
    double p[3], q[3];
    a->GetPoint(i, p);
    b->GetPoint(i, q);
    largest = std::max(largest, std::sqrt(vtkMath::Distance2BetweenPoints(p, q)));
  }
  return largest;
}

// The fixture holds no state; it exists so that each TYPED_TEST body runs once per transform, with
// TypeParam as the template argument. Checks written for the thin plate spline alone use plain
// TEST instead.
template <typename T>
class ReconstructSurfaceTest : public ::testing::Test {};
using Transforms = ::testing::Types<zorvane::ThinPlateSplineTransform, zorvane::RBFSSparseTransform>;
TYPED_TEST_SUITE(ReconstructSurfaceTest, Transforms);

TYPED_TEST(ReconstructSurfaceTest, NewObjectAndSettings) {
  ReconstructSurface<TypeParam> r;
  // The flag starts true although no mean is held, so it must not be read as "denseMean is not
  // null". A new object can therefore be asked for its mean without an error.
  EXPECT_TRUE(r.denseMeanReady);
  EXPECT_FALSE(r.denseMean);
  EXPECT_FALSE(r.sparseMean);
  EXPECT_TRUE(r.goodPoints.empty());
  EXPECT_EQ(r.normalAngle, 1.5707964f);
  for (int count : {r.modeIndex, r.numOfModes, r.numOfSamplesPerMode, r.numOfParticles, r.numOfClusters}) {
    EXPECT_EQ(count, -1);
  }
  EXPECT_TRUE(r.meanBeforeWarp && r.enableOutput);
  EXPECT_FALSE(r.doProcrustes || r.doProcrustesScaling || r.pairwiseNormalsDiffForGoodBad);
  EXPECT_EQ(r.maxStdDev + r.maxVarianceCaptured + r.maxAngleDegrees, 0.0f);

  r.setMaxStdDev(0.1);
  // The setter is given the double 0.1, but the stored value equals 0.1f. A comparison with the
  // double 0.1 would fail, because the two roundings differ.
  EXPECT_EQ(r.maxStdDev, 0.1f);
  // The alignment switches store what a script asks for.
  r.setDoProcrustes(true);
  r.setDoProcrustesScaling(true);
  EXPECT_TRUE(r.doProcrustes && r.doProcrustesScaling);
}

TYPED_TEST(ReconstructSurfaceTest, ReadsSparseMeanAndGoodFlags) {
  TempDir dir;
  ReconstructSurface<TypeParam> r;
  // A flag is false for 0 and true for the other numbers here, so 2 and -1 both count as good.
  writeFile(dir.file("flags.txt"), "1\n0\n2\n-1\n");
  EXPECT_EQ(r.setGoodPoints(dir.file("flags.txt")), (std::vector<bool>{true, false, true, true}));

  // No sparse mean yet: a missing flag file gives no flags.
  EXPECT_TRUE(r.setGoodPoints(dir.file("missing.txt")).empty());
  // A missing particle file is not an error: the result is a points object with no points, which
  // can be used without a null check.
  EXPECT_EQ(r.setSparseMean(dir.file("missing.particles"))->GetNumberOfPoints(), 0);

  std::string lines;
  for (int i = 0; i < 128; i++) lines += std::to_string(i) + " 0.5 -1e-07\n";
  writeFile(dir.file("sparse.particles"), lines);
  // setSparseMean hands back the points and leaves the member alone, so the caller has to store
  // them. The flag check below needs the stored mean.
  r.sparseMean = r.setSparseMean(dir.file("sparse.particles"));
  ASSERT_EQ(r.sparseMean->GetNumberOfPoints(), 128);
  // The same missing flag file gave an empty list above. With a sparse mean held, its 128 points
  // set the length and each one counts as good.
  EXPECT_EQ(r.setGoodPoints(dir.file("missing.txt")), std::vector<bool>(128, true));

  // An incomplete last triple is dropped; a complete one without a final line end is not.
  writeFile(dir.file("short.particles"), "1 2 3\n4 5 6\n7 8\n");
  // Eight numbers make two whole triples, and the 7 and 8 left over do not become a point.
  EXPECT_EQ(r.setSparseMean(dir.file("short.particles"))->GetNumberOfPoints(), 2);
  writeFile(dir.file("noend.particles"), "1 2 3\n4 5 6");
  EXPECT_EQ(r.setSparseMean(dir.file("noend.particles"))->GetNumberOfPoints(), 2);

  // A named pipe blocked the read for ever and /dev/zero read until the memory ran out.
  const auto files = zorvane::test::unreadableFiles(dir, ".particles", zorvane::maxParticleFileBytes);
  // It is created before the loop so that it covers the reads in it, and it is asked at the end
  // whether it had to step in.
  zorvane::test::PipeWatchdog watchdog({files[0].path});
  for (const auto& file : files) {
    SCOPED_TRACE(file.label);
    // Both readers must refuse the file with the same text, naming path and reason. This differs
    // from a missing file, which both accept.
    const std::string message = "Unable to read file: " + file.path + " (" + file.reason + ")";
    EXPECT_EQ(exceptionText([&] { r.setSparseMean(file.path); }), message);
    EXPECT_EQ(exceptionText([&] { r.setGoodPoints(file.path); }), message);
  }
  EXPECT_FALSE(watchdog.fired());

  // The dense mean file is required.
  EXPECT_NE(exceptionText([&] { ReconstructSurface<TypeParam>(dir.file("none.vtk"), "", ""); }), "");
}

TEST(ReconstructSurfaceMeanFiles, WritesAndReadsBackTheMeanInformation) {
  TempDir dir;
  // Locals are destroyed in reverse order, so the guard goes before the temporary folder does.
  // Declared the other way round, the folder would be removed while it could still be the current
  // one.
  zorvane::test::CurrentDirGuard guard;
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directory("out");

  ReconstructSurface<TPS> r;
  r.setOutPath("out");
  EXPECT_EQ(zorvane::test::invalidArgument([&] { r.writeMeanInfo(); }), "null meshPtr");
  r.denseMean = zorvane::test::makeEllipsoidMesh(3, 2, 1, 1);
  // Zero points against one flag: the writer would have to read point 0, which does not exist, so
  // it must refuse.
  r.sparseMean = toPoints({});
  r.goodPoints = {true};
  EXPECT_EQ(zorvane::test::invalidArgument([&] { r.writeMeanInfo(); }), "Sparse mean has fewer points than good flags");
  // Both failures above must come before the first file is opened, so that a refused call leaves
  // no partial set of files behind.
  EXPECT_TRUE(folderEntries("out").empty());

  ParticleList sparse(3);
  // The values probe text output with six significant digits: 12.3456789 is cut to 12.3457, 100000
  // still fits in plain form, and 1234567 turns into 1.23457e+06.
  const double values[3][3] = {{0.5, 12.3456789, 1e-7}, {-3.0, 4.25, 100000}, {1234567.0, -0.001, 2.0}};
  for (int i = 0; i < 3; i++)
    for (int d = 0; d < 3; d++) sparse[i][d] = values[i][d];
  r.sparseMean = toPoints(sparse);
  r.goodPoints = {true, false, true};
  r.writeMeanInfo();

  // The first name really begins with a space, and loading must use it unchanged. The list is in
  // byte order: the space sorts before the underscore, and the hyphen in "_good-" before the P in
  // "_goodPoints".
  EXPECT_EQ(folderEntries("out"), (std::vector<std::string>{" _sparse.particles", "_bad-sparse.particles",
                                                            "_dense_rcout.vtk", "_good-sparse.particles",
                                                            "_goodPoints.txt"}));
  const std::string line0 = "0.5 12.3457 1e-07\n", line1 = "-3 4.25 100000\n", line2 = "1.23457e+06 -0.001 2\n";
  EXPECT_EQ(readFile("out/ _sparse.particles"), line0 + line1 + line2);
  EXPECT_EQ(readFile("out/_goodPoints.txt"), "1\n0\n1\n");
  EXPECT_EQ(readFile("out/_good-sparse.particles"), line0 + line2);
  EXPECT_EQ(readFile("out/_bad-sparse.particles"), line1);
  EXPECT_NE(readFile("out/_dense_rcout.vtk").find("ASCII"), std::string::npos);

  ReconstructSurface<TPS> loaded("out/_dense_rcout.vtk", "out/ _sparse.particles", "out/_goodPoints.txt");
  EXPECT_EQ(loaded.goodPoints, r.goodPoints);
  EXPECT_TRUE(loaded.denseMeanReady);
  EXPECT_EQ(loaded.denseMean->GetNumberOfPoints(), r.denseMean->GetNumberOfPoints());
  ASSERT_EQ(loaded.sparseMean->GetNumberOfPoints(), 3);
  for (int i = 0; i < 3; i++) {
    for (int d = 0; d < 3; d++) {
      // Rounding to six significant digits changes a value by at most 5e-6 of its size. For
      // 1234567 the file holds 1234570, an error of 3 where about 6.2 is allowed.
      EXPECT_NEAR(loaded.sparseMean->GetPoint(i)[d], values[i][d], 5e-6 * std::abs(values[i][d])) << i << d;
    }
  }

  // No flags: the particle and flag files exist and are empty. An empty output folder
  // is the current folder, not the root.
  r.goodPoints.clear();
  r.setOutPath("");
  r.writeMeanInfo();
  // The sparse mean still holds three points here, so the empty particle files show that the
  // number of lines written follows the flags, not the points.
  for (const char* name : {" _sparse.particles", "_goodPoints.txt", "_good-sparse.particles", "_bad-sparse.particles"}) {
    EXPECT_EQ(readFile(name), "") << name;
  }
  EXPECT_TRUE(std::filesystem::exists("_dense_rcout.vtk"));
}

TYPED_TEST(ReconstructSurfaceTest, GetMeshWarpsTheDenseMeanOntoParticles) {
  ReconstructSurface<TypeParam> r;
  // Five particles are already more than the zero flags of a new object, yet no exception comes:
  // the missing dense mean is noticed before the sizes are compared.
  EXPECT_EQ(r.getMesh(ParticleList(5)).numPoints(), 0);  // no dense mean: an empty mesh
  holdEllipsoidMean(r);
  const ParticleList sparse = toList(r.sparseMean);

  // With the sparse mean itself as target the warp is the identity, so each vertex must come back
  // to its place.
  EXPECT_LT(largestVertexDistance(r.getMesh(sparse).polyData(), r.denseMean), 1e-6);
  // A different target set really moves the surface.
  EXPECT_GT(largestVertexDistance(r.getMesh(bent(sparse)).polyData(), r.denseMean), 0.3);
  // A shorter list warps with the good particles it holds.
  EXPECT_LT(largestVertexDistance(r.getMesh(ParticleList(sparse.begin(), sparse.end() - 10)).polyData(), r.denseMean),
            1e-6);

  // 97 particles against 96 flags. Extra particles have no partner in the sparse mean, so this
  // fails, whereas a shorter list is accepted.
  ParticleList longer = sparse;
  longer.push_back(sparse[0]);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { r.getMesh(longer); }), "Invalid input for reconstruction!");
  r.goodPoints.assign(r.goodPoints.size(), false);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { r.getMesh(sparse); }), "Reconstruction failed: no good particles");
  // A flag that claims a dense mean that is not held gives an empty mesh, never a copy of none.
  r.denseMean = nullptr;
  // The flags are still all false from the step before. An empty mesh instead of the "no good
  // particles" error shows that the dense mean is checked first.
  EXPECT_EQ(r.getMesh(sparse).numPoints(), 0);
}

TEST(ReconstructSurfaceWarp, ThinPlateSplineFollowsTranslationsAndIgnoresBadParticles) {
  ReconstructSurface<TPS> r;
  holdEllipsoidMean(r);
  const ParticleList sparse = toList(r.sparseMean);

  // A thin plate spline contains an affine part, so a shift shared by all particles must move each
  // vertex by the same vector, also between particles.
  ParticleList moved = sparse;
  const double v[3] = {2.5, -1.0, 0.75};
  for (auto& p : moved)
    for (int d = 0; d < 3; d++) p[d] += v[d];
  auto translated = r.getMesh(moved).polyData();
  double largest = 0.0;
  for (vtkIdType i = 0; i < translated->GetNumberOfPoints(); i++) {
    for (int d = 0; d < 3; d++) {
      largest = std::max(largest, std::abs(translated->GetPoint(i)[d] - r.denseMean->GetPoint(i)[d] - v[d]));
    }
  }
  EXPECT_LT(largest, 1e-5);

  // Particle 5 is marked bad before the first warp, so moving its target by 7 afterwards must
  // change nothing. The expected distance is exactly zero, because neither result may depend on
  // that target.
  r.goodPoints[5] = false;
  ParticleList target = bent(sparse);
  auto before = r.getMesh(target).polyData();
  target[5][0] += 7.0;
  EXPECT_EQ(largestVertexDistance(r.getMesh(target).polyData(), before), 0.0);

  // The warp kept between calls gives what a new object gives, also after the flags change.
  for (int bad : {5, 40}) {
    // Particle 5 is already bad in the first round, so the flags do not change and the kept warp
    // still fits. In the second round 40 joins it, and a warp kept from before would no longer
    // match the new object.
    r.goodPoints[static_cast<size_t>(bad)] = false;
    ReconstructSurface<TPS> fresh;
    holdEllipsoidMean(fresh);
    fresh.goodPoints = r.goodPoints;
    const ParticleList other = bent(moved);
    EXPECT_LT(largestVertexDistance(r.getMesh(other).polyData(), fresh.getMesh(other).polyData()), 1e-9) << bad;
  }
}

TEST(ReconstructSurfaceWarp, NeighbourDistanceAndImageCoordinates) {
  ReconstructSurface<TPS> r;
  ParticleList corners;
  for (int i = 0; i < 8; i++) {
    itk::Point<double, 3> p;
    // Bit d of i becomes coordinate d, which gives the corners of the unit cube: i = 5 is binary
    // 101 and yields (1, 0, 1).
    for (int d = 0; d < 3; d++) p[d] = (i >> d) & 1;
    corners.push_back(p);
  }
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7};
  // Each corner has three others at distance 1, three at sqrt(2) and one at sqrt(3). The expected
  // value is (3 + 3 sqrt(2)) / 6, so six neighbours count and the corner itself does not.
  EXPECT_NEAR(r.computeAverageDistanceToNeighbors(toPoints(corners), all), (1.0 + std::sqrt(2.0)) / 2.0, 1e-12);
  // With no indices there is nothing to average, and the result is NaN rather than zero or an
  // exception.
  EXPECT_TRUE(std::isnan(r.computeAverageDistanceToNeighbors(toPoints(corners), {})));

  itk::Vector<double, 3> spacing;
  itk::Point<double, 3> origin, step;
  for (int d = 0; d < 3; d++) {
    // Spacing and origin differ per axis, so a mixed-up axis would show. For x the spacing is 0.5
    // and the origin -3, so step lies at -2.5 and (-2.5 + 3) / 0.5 gives 1.
    spacing[d] = 0.5 + d;
    origin[d] = -3.0 + 2 * d;
    step[d] = origin[d] + spacing[d];
  }
  auto image = r.convertToImageCoordinates(toPoints({origin, step}), spacing, origin);
  for (int d = 0; d < 3; d++) {
    EXPECT_EQ(image->GetPoint(0)[d], 0.0);
    EXPECT_DOUBLE_EQ(image->GetPoint(1)[d], 1.0);
  }
}

TYPED_TEST(ReconstructSurfaceTest, SurfaceWritesMeshAndParticlesPerFile) {
  TempDir dir;
  zorvane::test::CurrentDirGuard guard;
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directories("dir");
  std::filesystem::create_directories("out");
  ReconstructSurface<TypeParam> r;
  holdEllipsoidMean(r);
  // The extra dot in the name matters: only the last extension may go, so the outputs below start
  // with "shape.v2" and not with "shape".
  zorvane::test::writeParticleFile("dir/shape.v2.particles", bent(toList(r.sparseMean)));

  // Without a dense mean nothing is written.
  ReconstructSurface<TypeParam> empty;
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { empty.surface({"dir/shape.v2.particles"}); }),
            "No dense mean: run meanSurface or load a mean first");

  r.setOutPrefix("out");
  // GoogleTest allows one capture of stdout at a time, so each one must be ended with
  // GetCapturedStdout before the next begins.
  testing::internal::CaptureStdout();
  r.surface({"dir/shape.v2.particles"});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.localPointsFiles, std::vector<std::string>{"dir/shape.v2.particles"});
  EXPECT_EQ(folderEntries("out"),
            (std::vector<std::string>{"shape.v2_dense.particles", "shape.v2_dense.vtk", "shape.v2_sparse.particles"}));
  EXPECT_NE(out.find("Processing: dir/shape.v2.particles\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Writing: out/shape.v2_dense.vtk\n"), std::string::npos) << out;

  zorvane::Mesh mesh("out/shape.v2_dense.vtk");
  EXPECT_EQ(mesh.numPoints(), r.denseMean->GetNumberOfPoints());
  const std::string dense = readFile("out/shape.v2_dense.particles");
  // The particle file has one line per vertex of the warped mesh, the last one ended as well, so
  // counting line ends counts the vertices.
  EXPECT_EQ(std::count(dense.begin(), dense.end(), '\n'), mesh.numPoints());
  // setSparseMean serves as a plain reader here. The held mean must stay unchanged, because the
  // next line bends it again to get the expected particles.
  const ParticleList sparse = toList(r.setSparseMean("out/shape.v2_sparse.particles"));
  const ParticleList given = bent(toList(r.sparseMean));
  ASSERT_EQ(sparse.size(), given.size());
  // The tolerance leaves room for rounding in the text file: with six significant digits, a value
  // near 12 can be off by 5e-5.
  for (size_t i = 0; i < sparse.size(); i++) EXPECT_LT(sparse[i].EuclideanDistanceTo(given[i]), 1e-4) << i;

  // An empty prefix writes into the current folder.
  r.setOutPrefix("");
  testing::internal::CaptureStdout();
  r.surface({"dir/shape.v2.particles"});
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::exists("shape.v2_dense.vtk"));
}

TEST(ReconstructSurfaceDenseMean, StateOfTheHeldMean) {
  using Array = ReconstructSurface<TPS>::PointArray;
  const Array one = {ParticleList(4)};
  ReconstructSurface<TPS> r;
  // Three empty arguments ask for the mean already held. A new object has none, so the result is
  // null, and the ready flag stays true.
  EXPECT_FALSE(r.getDenseMean({}, {}, {}));
  EXPECT_TRUE(r.denseMeanReady);

  // World sets without local ones fail, and leave no dense mean to hand out.
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { r.getDenseMean({}, one, {}); }),
            "Invalid input for reconstruction!");
  EXPECT_FALSE(r.denseMeanReady);
  // The same call returned null on the new object. After the failure the flag is false, so it now
  // throws instead of handing out a mean that was never built.
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { r.getDenseMean({}, {}, {}); }),
            "Invalid input for reconstruction!");

  // Each row breaks one rule about matching counts. No files are created for the names "a" and
  // "b", so the expected message has to come from the count checks, before a distance transform is
  // read.
  struct Case {
    Array local, world;
    std::vector<std::string> files;
  } cases[] = {
      {{ParticleList(4), ParticleList(4), ParticleList(4)}, {ParticleList(4), ParticleList(4), ParticleList(4)},
       {"a", "b"}},                                                          // 3 local sets, 2 transforms
      {one, {}, {"a"}},                                                      // no world sets
      {{ParticleList(4), ParticleList(4)}, one, {"a", "b"}},                 // fewer world than local sets
      {{ParticleList(4), ParticleList(3)}, {ParticleList(4), ParticleList(4)}, {"a", "b"}},  // particle counts
  };
  for (const auto& c : cases) {
    // A new object per case, since a failure leaves the flag false and a shared object would pass
    // the last check without doing anything.
    ReconstructSurface<TPS> fresh;
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { fresh.getDenseMean(c.local, c.world, c.files); }),
              "Invalid input for reconstruction!");
    EXPECT_FALSE(fresh.denseMeanReady);
  }

  TempDir dir;
  ReconstructSurface<TPS> writer;
  holdEllipsoidMean(writer, 8);
  writer.setOutPath(dir.path());
  writer.writeMeanInfo();
  ReconstructSurface<TPS> loaded(dir.file("_dense_rcout.vtk"), dir.file(" _sparse.particles"),
                                 dir.file("_goodPoints.txt"));
  // The held mesh itself is returned, not a copy, so a caller that changes it changes the object's
  // mean.
  EXPECT_EQ(loaded.getDenseMean({}, {}, {}).GetPointer(), loaded.denseMean.GetPointer());
  // The pointer comparison above would also hold for two null pointers; this line rules that out.
  EXPECT_TRUE(loaded.denseMean);
}

TEST(ReconstructSurfaceDenseMean, SparseMeanCentresOrAlignsTheShapes) {
  // B is A turned by 30 degrees about z and moved.
  ParticleList a, b;
  // The angle is in radians. B is a rigid copy of A at the same size, so alignment can match the
  // two without scaling.
  const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
  for (const auto& p : zorvane::test::asymmetricPointCloud(40)) {
    itk::Point<double, 3> q, r;
    for (int d = 0; d < 3; d++) q[d] = p[d];
    r[0] = c * p[0] - s * p[1] + 4.0;
    r[1] = s * p[0] + c * p[1] - 2.0;
    r[2] = p[2] + 6.0;
    a.push_back(q);
    b.push_back(r);
  }
  auto centroid = [](const ParticleList& points) {
    itk::Vector<double, 3> sum(0.0);
    // Dividing each term by the size keeps the sum a mean throughout. An empty list skips the loop
    // and gives the zero vector.
    for (const auto& p : points) sum += p.GetVectorFromOrigin() / static_cast<double>(points.size());
    return sum;
  };
  ReconstructSurface<TPS> r;
  // The call does two things: it returns the moved sets and stores their mean in sparseMean, and
  // both are checked below.
  const auto centred = r.computeSparseMean({a, b});
  // Both sets come back about the mean of their centroids, unturned; the sparse mean is
  // their point-wise mean.
  const auto middle = (centroid(a) + centroid(b)) * 0.5;
  for (const auto& set : centred) EXPECT_LT((centroid(set) - middle).GetNorm(), 1e-9);
  // Particle 7 of B may differ from its input by a shift alone. Had the set been turned as well,
  // it would land elsewhere although the centroid still matched.
  EXPECT_LT(centred[1][7].EuclideanDistanceTo(b[7] - centroid(b) + middle), 1e-9);
  ASSERT_EQ(r.sparseMean->GetNumberOfPoints(), 40);
  for (int d = 0; d < 3; d++) {
    EXPECT_NEAR(r.sparseMean->GetPoint(7)[d], 0.5 * (centred[0][7][d] + centred[1][7][d]), 1e-9);
  }

  // With the alignment switched on the two sets come back on top of each other.
  r.setDoProcrustes(true);
  // The sets go in unchanged again, and only the switch differs from the first call. Since B is a
  // turned and moved A, the best fit leaves no more than rounding.
  const auto aligned = r.computeSparseMean({a, b});
  double largest = 0.0;
  for (size_t i = 0; i < a.size(); i++) largest = std::max(largest, aligned[0][i].EuclideanDistanceTo(aligned[1][i]));
  EXPECT_LT(largest, 1e-6);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { r.computeSparseMean({}); }), "Invalid input for reconstruction!");
}

// Each shape is a single point on the x axis, so the distance between two shapes is the difference
// of their numbers and the expected medians can be worked out by hand.
std::vector<Eigen::MatrixXd> pointShapes(const std::vector<double>& xs) {
  std::vector<Eigen::MatrixXd> shapes;
  for (double x : xs) {
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(1, 3);
    m(0, 0) = x;
    shapes.push_back(m);
  }
  return shapes;
}

TEST(ReconstructSurfaceShapes, MedianShape) {
  ReconstructSurface<TPS> r;
  // For 0, 1, 3 the summed distances to the others are 4, 3 and 5, so index 1 wins. For 0 and 2
  // both sums are 2, and the first index is kept. No shapes, or a NaN that spoils the sums, gives
  // -1.
  struct Case {
    std::vector<double> xs;
    int median;
  } cases[] = {{{0.0, 1.0, 3.0}, 1}, {{0.0, 2.0}, 0}, {{5.0}, 0}, {{}, -1}, {{NAN, 1.0}, -1}};
  for (auto& c : cases) {
    auto shapes = pointShapes(c.xs);
    EXPECT_EQ(r.computeMedianShape(shapes), c.median) << c.xs.size();
  }
}

ReconstructSurface<TPS>::PointArray pointSets(const std::vector<double>& xs) {
  ReconstructSurface<TPS>::PointArray sets;
  for (double x : xs) {
    itk::Point<double, 3> p;
    // A default-constructed ITK point holds undefined coordinates, so y and z must be set before
    // the distances can depend on x alone.
    p.Fill(0.0);
    p[0] = x;
    sets.push_back({p});
  }
  return sets;
}

TEST(ReconstructSurfaceShapes, RepresentativeShapesByClustering) {
  ReconstructSurface<TPS> r;
  std::vector<int> centers;

  r.setNumOfClusters(1);
  testing::internal::CaptureStdout();
  r.performKMeansClustering(pointSets({0.0, 1.0, 3.0}), 1, centers);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "One cluster is given ... and the median shape is used ... \n");
  EXPECT_EQ(centers, std::vector<int>{1});

  // Five shapes of which three coincide: the seeding stops at three distinct centres
  // instead of drawing forever. The seed is the time: properties over several runs.
  for (int round = 0; round < 10; round++) {
    // The count has to be set again in each round, because the clustering lowers it to the number
    // of centres it found, as checked below.
    r.setNumOfClusters(4);
    testing::internal::CaptureStdout();
    r.performKMeansClustering(pointSets({2.0, 2.0, 2.0, 0.0, 9.0}), 1, centers);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::set<int>(centers.begin(), centers.end()).size(), 3u) << out;
    // Indices 0, 1 and 2 are the coinciding shapes, so one of them is chosen together with 3 and
    // 4. The vector is reused between rounds, so entries left from an earlier call would raise
    // this count.
    EXPECT_EQ(std::count_if(centers.begin(), centers.end(), [](int c) { return c < 3; }), 1) << out;
    EXPECT_EQ(r.numOfClusters, 3);
    EXPECT_EQ(out.find("Setting center[0] to shape #" + std::to_string(centers[0]) + "\n"), 0u) << out;
    EXPECT_NE(out.find("Setting center[2] to shape #" + std::to_string(centers[2]) + "\n"), std::string::npos);
    // 22 is the length of the closing line with its line end, so this compares the very end of the
    // output.
    EXPECT_EQ(out.substr(out.size() - 22), "KMeans++ finished....\n");
  }

  // More clusters than shapes: every shape, once.
  r.setNumOfClusters(9);
  testing::internal::CaptureStdout();
  r.performKMeansClustering(pointSets({1.0, 2.0, 4.0}), 1, centers);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::set<int>(centers.begin(), centers.end()), (std::set<int>{0, 1, 2}));
  // Nine clusters were asked for but three shapes exist, so the stored count drops to 3 and stays
  // in step with the list of centres.
  EXPECT_EQ(r.numOfClusters, 3);
}

// The result is the zero-based index of the last cumulative value that reaches the fraction, or
// the number of values if none does. In the first row 0.96 at index 2 and 1.0 at index 3 both
// reach 0.9, which gives 3; a fifth value moves the last index to 4.
TEST(ReconstructSurfaceShapes, DominantModesByVariance) {
  struct Case {
    std::vector<double> cumulative;
    double fraction;
    int modes;
  } cases[] = {
      {{0.5, 0.8, 0.96, 1.0}, 0.9, 3},
      {{0.5, 0.8, 0.96, 0.99, 1.0}, 0.9, 4},
      {{0.5, 0.8, 0.96, 1.0}, 0.2, 3},  // the largest index, not the smallest
      {{0.5, 0.8, 0.96, 1.0}, 1.5, 4},  // none reaches it: every mode
      {{1.0}, 0.9, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zorvane::dominantModeCount(c.cumulative, c.fraction), c.modes) << c.cumulative.size() << " " << c.fraction;
  }
}

}  // namespace
