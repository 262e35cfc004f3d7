/*
 * Builds a mean shape from a population's particle sets and distance transforms, then warps that
 * mean's surface onto other particle sets. meanSurface reads the sets, aligns them when no world
 * files are given, and has computeDenseMean flag the good particles, average the warped distance
 * transforms and extract the dense mean. surface and samplesAlongPCAModes then pass particle sets,
 * read from files or sampled along principal modes, to getMesh, and throw unless a dense mean is
 * ready. All of them share sparseMean, goodPoints and denseMean, which must belong together: index
 * i means the same particle in the flags, the sparse mean and every set.
 */
#include "Reconstruction/ReconstructSurface.h"

#include <sys/stat.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "Alignment/Procrustes3D.h"
#include "Alignment/Transforms/itkKernelTransform2.h"
#include "Alignment/Transforms/itkSparseKernelTransform.h"
#include "Analyze/ReconstructionPipeline.h"
#include "Image/DistanceTransformNormals.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Particles/ShapeClustering.h"
#include "Durable/AtomicSave.h"
#include "Durable/StagedFiles.h"
#include "Utils/ParticleCoordinates.h"
#include "Durable/PathJoin.h"
#include "Durable/RegularFile.h"
#include "Utils/StringUtils.h"
#include "Utils/Utils.h"

namespace zorvane {

namespace {

constexpr double kPi = 3.141592653589793;
// Used by the list, size and index checks alike, so the text alone does not tell which of them
// failed.
const char* const kInvalidInput = "Invalid input for reconstruction!";
const char* const kNoGoodParticles = "Reconstruction failed: no good particles";
const char* const kNoDenseMean = "No dense mean: run meanSurface or load a mean first";

std::string cannotWrite(const std::string& path) { return "Could not open file for output: " + path; }

// Owner-only folder; one that exists already (or cannot be made) is left to the
// writes into it to report.
void makeFolder(const std::string& path) { ::mkdir(path.c_str(), 0700); }

// vtkPoints stores floats by default, which would round 123.456789 to about 123.456787; means and
// particles are kept in double instead.
vtkSmartPointer<vtkPoints> newPoints() {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  return points;
}

//! Writes `points` to the particle file `path` as part of the set `written`.
template <typename Points>
void writeStagedShape(StagedFiles& written, const std::string& path, const Points& points) {
  // The lambda writes to the staged name it is handed, not to path; the caller still has to commit
  // the set.
  written.write(path, [&](const std::string& staged) { Utils::writeSparseShape(staged.c_str(), points); });
}

// Points in the particle-file format ("x y z" per line, %g with 6 digits).
void writePointLines(const std::string& path, const std::vector<double>& xyz) {
  // The vector is flat, three numbers per point, hence the division by 3.
  Utils::writeParticleText(path, xyz.data(), xyz.size() / 3, cannotWrite(path));
}

// Only indexing is asked of the point, so raw double[3] arrays and ITK points both work.
template <typename Point>
void appendPoint(std::vector<double>& xyz, const Point& p) {
  xyz.insert(xyz.end(), {p[0], p[1], p[2]});
}

// Every set holds as many particles as the first; world sets, when given, one per local set.
template <typename PointArray>
size_t checkedParticleCount(const PointArray& local, const PointArray& world) {
  // An empty world means there are no world sets to compare, which lets callers check the local
  // sets alone. Three local sets with two world sets throw.
  if (local.empty() || (!world.empty() && world.size() != local.size())) {
    throw std::runtime_error(kInvalidInput);
  }
  // Reading local[0] relies on the empty check above.
  const size_t count = local[0].size();
  for (const auto* sets : {&local, &world}) {
    for (const auto& set : *sets) {
      if (set.size() != count) {
        throw std::runtime_error(kInvalidInput);
      }
    }
  }
  return count;
}

// Every file read whole with the particle-file reader (its errors pass).
std::vector<std::vector<itk::Point<double, 3>>> readParticleFiles(const std::vector<std::string>& files) {
  std::vector<std::vector<itk::Point<double, 3>>> sets;
  for (const auto& file : files) {
    std::vector<itk::Point<double, 3>> points;
    Utils::readSparseShape(points, file.c_str(), -1);
    sets.push_back(std::move(points));
  }
  return sets;
}

// The loops over particles run up to numOfParticles without testing the set sizes, so this bound
// is what keeps them inside. With 128 particles, 0 to 128 pass, while -1 and 129 throw.
void checkParticleSetting(int numOfParticles, size_t count) {
  if (numOfParticles < 0 || static_cast<size_t>(numOfParticles) > count) {
    throw std::invalid_argument("numOfParticles must lie between 0 and " + std::to_string(count) + " (" +
                                std::to_string(numOfParticles) + " given)");
  }
}

}  // namespace

int dominantModeCount(const std::vector<double>& cumulative, double fraction) {
  // The test compares before it decrements, so the body sees size - 1 down to 0 and the unsigned
  // index never wraps inside it; an empty list skips the loop.
  for (size_t k = cumulative.size(); k-- > 0;) {
    if (cumulative[k] >= fraction) {
      return static_cast<int>(k);
    }
  }
  return static_cast<int>(cumulative.size());
}

// A solved warp together with the landmarks it belongs to. The two members must change together
// and under the mutex; a null transform means nothing has been solved yet.
template <typename TransformType>
struct ReconstructSurface<TransformType>::WarpCache {
  std::mutex mutex;
  TransformPointer transform;
  std::vector<double> sources;  // x y z of the source landmarks it was solved for
};

//---------------------------------------------------------------------------
// Construction, settings and mean files

template <typename TransformType>
ReconstructSurface<TransformType>::ReconstructSurface() : warpCache_(std::make_unique<WarpCache>()) {}

// Delegates to the default constructor first, so that the warp cache exists here too.
template <typename TransformType>
ReconstructSurface<TransformType>::ReconstructSurface(const std::string& denseFile, const std::string& sparseFile,
                                                      const std::string& goodPointsFile)
    : ReconstructSurface() {
  denseMean = Mesh(denseFile).polyData();
  sparseMean = setSparseMean(sparseFile);
  // Has to follow the sparse mean: without a flags file, setGoodPoints makes one flag per point of
  // sparseMean.
  goodPoints = setGoodPoints(goodPointsFile);
}

// Defined here because unique_ptr needs the complete WarpCache to delete it, and that type is
// defined in this file.
template <typename TransformType>
ReconstructSurface<TransformType>::~ReconstructSurface() = default;

namespace {

//! The text of a sparse-mean or good-points file into `text`; false when the file does
//! not exist or may not be opened. Only a regular file within the particle file limit
//! is read (a named pipe would block the read, a device such as /dev/zero never end):
//! anything else throws std::runtime_error "Unable to read file: <name> (<reason>)".
bool readMeanFile(const std::string& fileName, std::string& text) {
  try {
    text = readRegularFile(fileName, maxParticleFileBytes);
    return true;
  } catch (const RegularFileError& e) {
    // Only a file that cannot be opened lets the callers fall back, to an empty sparse mean or to
    // flags that are all good. Any other failure stops the load.
    if (e.reason() == RegularFileError::Reason::CannotOpen) {
      return false;
    }
    throw std::runtime_error("Unable to read file: " + fileName + " (" + e.detail() + ")");
  }
}

}  // namespace

template <typename TransformType>
vtkSmartPointer<vtkPoints> ReconstructSurface<TransformType>::setSparseMean(const std::string& fileName) {
  auto points = newPoints();
  std::string text;
  // A missing file gives an empty point set rather than a null pointer.
  if (!readMeanFile(fileName, text)) {
    return points;
  }
  std::istringstream in(text);
  while (in.good()) {
    double x, y, z;
    in >> x >> y >> z;
    // Testing fail rather than good keeps a last point that ends right at the end of the text,
    // while an incomplete one is dropped: "1 2 3 4 5" gives the single point 1, 2, 3. A word that
    // is not a number ends the loop with the points read so far.
    if (!in.fail()) {
      points->InsertNextPoint(x, y, z);
    }
  }
  return points;
}

template <typename TransformType>
std::vector<bool> ReconstructSurface<TransformType>::setGoodPoints(const std::string& fileName) {
  std::string text;
  if (!readMeanFile(fileName, text)) {
    const vtkIdType count = sparseMean ? sparseMean->GetNumberOfPoints() : 0;
    // One good flag per sparse mean point, or an empty list when there is no sparse mean.
    return std::vector<bool>(static_cast<size_t>(count), true);
  }
  std::istringstream in(text);
  std::vector<bool> flags;
  int value;
  while (in >> value) {
    // Nonzero counts as good, so "1 0 2" gives good, bad, good.
    flags.push_back(value != 0);
  }
  return flags;
}

template <typename TransformType>
typename ReconstructSurface<TransformType>::PointArray ReconstructSurface<TransformType>::setLocalPointsFiles(
    const std::vector<std::string>& files) {
  // The names are stored before the files are read, so they stay set even when reading throws.
  localPointsFiles = files;
  return readParticleFiles(files);
}

template <typename TransformType>
typename ReconstructSurface<TransformType>::PointArray ReconstructSurface<TransformType>::setWorldPointsFiles(
    const std::vector<std::string>& files) {
  worldPointsFiles = files;
  return readParticleFiles(files);
}

// Writes the dense mean, the sparse mean, the flags, and the sparse mean split into good and bad
// points. A missing dense mean or too few sparse points throw before the first file is written.
template <typename TransformType>
void ReconstructSurface<TransformType>::writeMeanInfo() {
  Mesh dense(denseMean);  // "null meshPtr" without a dense mean
  const size_t flags = goodPoints.size();
  const size_t available = sparseMean ? static_cast<size_t>(sparseMean->GetNumberOfPoints()) : 0;
  // Each flag needs its point; extra points are allowed but do not reach the files, as the loop
  // below runs over the flags.
  if (available < flags) {
    throw std::invalid_argument("Sparse mean has fewer points than good flags");
  }
  dense.write(joinPath(outPath, "_dense_rcout.vtk"), false);

  std::vector<double> all, good, bad;
  for (size_t i = 0; i < flags; i++) {
    double p[3];
    sparseMean->GetPoint(static_cast<vtkIdType>(i), p);
    appendPoint(all, p);
    // Each point goes into exactly one of the two lists, and both keep the index order.
    appendPoint(goodPoints[i] ? good : bad, p);
  }
  writePointLines(joinPath(outPath, " _sparse.particles"), all);
  const std::string flagFile = joinPath(outPath, "_goodPoints.txt");
  AtomicSave::writeStream(
      flagFile,
      [this](std::ostream& out) {
        // One 1 or 0 per line, which setGoodPoints can read back.
        for (bool flag : goodPoints) out << (flag ? "1\n" : "0\n");
      },
      cannotWrite(flagFile), cannotWrite(flagFile), false);
  writePointLines(joinPath(outPath, "_good-sparse.particles"), good);
  writePointLines(joinPath(outPath, "_bad-sparse.particles"), bad);
}

//---------------------------------------------------------------------------
// Sparse and dense mean

template <typename TransformType>
void ReconstructSurface<TransformType>::meanSurface(std::vector<std::string> dtFiles,
                                                    std::vector<std::string> localFiles,
                                                    std::vector<std::string> worldFiles) {
  // computeDenseMean compares in degrees, so the angle in radians is converted on each run,
  // replacing the earlier maxAngleDegrees: 0.785398 becomes about 45.
  maxAngleDegrees = static_cast<float>(normalAngle * 180.0 / kPi);
  distanceTransformFiles = dtFiles;
  // Everything that would make the run read past a list is refused before any output.
  if (localFiles.empty() || dtFiles.size() != localFiles.size() ||
      (!worldFiles.empty() && worldFiles.size() != localFiles.size())) {
    throw std::runtime_error(kInvalidInput);
  }
  PointArray local = setLocalPointsFiles(localFiles);
  // The empty second argument restricts this check to the local sets, before they are aligned or
  // joined by world sets.
  size_t count = checkedParticleCount(local, PointArray());
  PointArray world;
  if (worldFiles.empty()) {
    std::cout << "Computing mean sparse shape .... \n ";
    world = computeSparseMean(local);
  } else {
    world = setWorldPointsFiles(worldFiles);
    count = checkedParticleCount(local, world);
  }
  // Comes before the first folder is made; the loops at the end of this method depend on it.
  checkParticleSetting(numOfParticles, count);

  const std::string globalFolder = joinPath(outPath, "global_particles");
  const std::string localFolder = joinPath(outPath, "local_particles");
  makeFolder(globalFolder);
  makeFolder(localFolder);
  std::vector<std::string> bases;
  for (size_t i = 0; i < localFiles.size(); i++) {
    // Kept per shape because the good and bad files written after the dense mean use the same base
    // names.
    bases.push_back(StringUtils::removeExtension(StringUtils::getFilename(localFiles[i])));
    Utils::writeSparseShape(joinPath(globalFolder, bases[i] + "_global.particles").c_str(), world[i]);
    Utils::writeSparseShape(joinPath(localFolder, bases[i] + "_local.particles").c_str(), local[i]);
  }

  // Must run before writeMeanInfo and the split below, which read the dense mean, the sparse mean
  // and the flags it provides.
  getDenseMean(local, world, dtFiles);
  writeMeanInfo();

  const std::string localGoodBad = joinPath(outPath, "local_good_bad");
  const std::string globalGoodBad = joinPath(outPath, "global_good_bad");
  makeFolder(localGoodBad);
  makeFolder(globalGoodBad);
  // Only the first numOfParticles particles are split into good and bad, not all of them; with 0
  // the files get no points.
  const size_t particles = static_cast<size_t>(numOfParticles);
  for (size_t i = 0; i < localFiles.size(); i++) {
    // The tuples carry pointers to the sets, so the point data is not copied for each shape.
    for (const auto& [sets, folder, kind] : {std::make_tuple(&local, localGoodBad, std::string("_local")),
                                             std::make_tuple(&world, globalGoodBad, std::string("_global"))}) {
      std::vector<double> good, bad;
      for (size_t j = 0; j < particles; j++) {
        // Flag j applies to particle j of every shape, as particles correspond by index.
        appendPoint(goodPoints[j] ? good : bad, (*sets)[i][j]);
      }
      writePointLines(joinPath(folder, bases[i] + kind + "-good.particles"), good);
      writePointLines(joinPath(folder, bases[i] + kind + "-bad.particles"), bad);
    }
  }
}

template <typename TransformType>
typename ReconstructSurface<TransformType>::PointArray ReconstructSurface<TransformType>::computeSparseMean(
    PointArray particles) {
  if (particles.empty()) {
    throw std::runtime_error(kInvalidInput);  // the mean of no shapes is not defined
  }
  Procrustes3D::ShapeListType shapes;
  for (const auto& set : particles) {
    Procrustes3D::ShapeType shape;
    for (const auto& p : set) {
      shape.push_back(Procrustes3D::PointType(p[0], p[1], p[2]));
    }
    shapes.push_back(std::move(shape));
  }
  Procrustes3D procrustes(doProcrustesScaling, false);
  Procrustes3D::SimilarityTransformListType transforms;
  // Either full Procrustes alignment or the removal of translation alone; the mean and the
  // returned sets are both computed from the shapes as this step leaves them.
  if (doProcrustes) {
    procrustes.AlignShapes(transforms, shapes);
  } else {
    procrustes.RemoveTranslation(transforms, shapes);
  }
  Procrustes3D::PointType center;
  // The same center is taken off the mean and off every shape, so sparseMean and the returned sets
  // share one frame. With center (1, 2, 3), the point (4, 4, 4) becomes (3, 2, 1).
  procrustes.ComputeCommonCenter(transforms, center);
  Procrustes3D::ShapeType mean;
  procrustes.ComputeMeanShape(mean, shapes);

  auto points = newPoints();
  for (const auto& m : mean) {
    points->InsertNextPoint(m[0] - center[0], m[1] - center[1], m[2] - center[2]);
  }
  sparseMean = points;

  PointArray result;
  for (const auto& shape : shapes) {
    PointList set;
    for (const auto& p : shape) {
      PointType q;
      for (unsigned d = 0; d < 3; d++) q[d] = p[d] - center[d];
      set.push_back(q);
    }
    result.push_back(std::move(set));
  }
  return result;
}

template <typename TransformType>
vtkSmartPointer<vtkPolyData> ReconstructSurface<TransformType>::getDenseMean(PointArray local, PointArray world,
                                                                           std::vector<std::string> dtFiles) {
  // A request for the mean already held is answered without computing anything.
  if (reconstruction::heldDenseMeanRequested(denseMeanReady, local.size(), world.size(), dtFiles.size())) {
    return denseMean;
  }
  // Throws before computeDenseMean is entered, so denseMeanReady keeps its value when the sets do
  // not match; the same check inside the try block there would clear it.
  checkedParticleCount(local, world);
  computeDenseMean(std::move(local), std::move(world), std::move(dtFiles));
  return denseMean;
}

template <typename TransformType>
void ReconstructSurface<TransformType>::computeDenseMean(PointArray local, PointArray world,
                                                         std::vector<std::string> dtFiles) {
  namespace steps = reconstruction;
  try {
    if (local.empty() || world.empty() || dtFiles.size() != local.size()) {
      throw std::runtime_error(kInvalidInput);
    }
    const size_t count = checkedParticleCount(local, world);
    const size_t shapes = local.size();
    // Loads a distance transform when a step asks for it, so this method need not keep all the
    // images in memory. A bad index makes at() throw, which the handler below turns into a
    // runtime_error.
    auto load = [&dtFiles](size_t s) { return Image(dtFiles.at(s)); };

    // 1. Sparse mean over the world particles.
    sparseMean = steps::sparseMean(world, steps::PointPrecision::Double);

    // 2-4. Normals of every shape from its distance transform; good and bad particles.
    // Flags of an earlier run that the resize keeps take part in the pairwise rule.
    const std::vector<Eigen::MatrixXd> normals = steps::particleNormals(local, load, steps::PointPrecision::Double);
    // Fits the flags to this run's particles: 100 earlier flags and a count of 128 add 28 good
    // ones, while a smaller count drops the flags at the end.
    goodPoints.resize(count, true);
    steps::decideGoodParticles(goodPoints, normals, count, static_cast<double>(maxAngleDegrees),
                               pairwiseNormalsDiffForGoodBad);
    steps::markFoldedPairs(goodPoints, world, sparseMean);

    // 5. Good indices.
    const std::vector<int> good = steps::goodIndices(goodPoints, goodPoints.size());
    std::cout << "There are " << good.size() << " / " << goodPoints.size() << " good points." << std::endl;
    if (good.empty()) {
      throw std::runtime_error(kNoGoodParticles);
    }

    // 6-7. The warp from the sparse mean.
    TransformPointer transform = steps::newKernelWarp<TransformType>(steps::pointsAt(sparseMean, good), [&] {
      return steps::averageDistanceToNeighbors(sparseMean, good, steps::NeighbourDivisor::Six);
    });

    // 8. Shapes to average.
    std::vector<int> centers;
    // With 10 shapes, 3 clusters average 3 representatives, while 0, 10 or 12 average all 10. The
    // other branch sets numOfClusters to the number of shapes, because the averaging below
    // receives it along with the centers.
    if (numOfClusters > 0 && static_cast<size_t>(numOfClusters) < world.size()) {
      performKMeansClustering(world, static_cast<int>(count), centers);
    } else {
      numOfClusters = static_cast<int>(shapes);
      for (size_t s = 0; s < shapes; s++) centers.push_back(static_cast<int>(s));
    }
    for (int c : centers) {
      if (c < 0 || static_cast<size_t>(c) >= shapes) {
        throw std::runtime_error(kInvalidInput);  // no median among shapes that are not numbers
      }
    }

    // 9-10. Every representative warped into the sparse mean's space, summed and
    // averaged on the first distance transform's lattice laid over the sparse mean: the
    // world frame lies where the alignment put it, which the shapes' own grids may only
    // partly cover, and one grid takes transforms of any size.
    steps::WarpSampling sampling;
    sampling.referenceGrid.emplace(steps::meanCoveringGrid(load(0), local[0], sparseMean));
    steps::AveragedDistanceTransforms average = steps::averageWarpedDistanceTransforms(
        *transform, centers, local, good, load, sampling, meanBeforeWarp, static_cast<size_t>(numOfClusters));

    // 11. The averages, written when asked.
    if (enableOutput) {
      average.warped.write(joinPath(outPrefix, "_meanDT.nrrd"), true);
      // The average before warping is optional, so it is tested before it is written.
      if (average.unwarped) {
        average.unwarped->write(joinPath(outPrefix, "_meanDT_beforeWarp.nrrd"), true);
      }
    }

    // 12-13. The dense mean.
    Mesh dense = average.warped.toMesh(0.0);
    dense.smooth(2, 0.0);
    denseMean = dense.polyData();
    // Set last, so a dense mean counts as ready only when every step above has succeeded.
    denseMeanReady = true;
  } catch (const std::exception& e) {
    // By now the sparse mean and the flags may already belong to the failed run while denseMean is
    // still an older mesh. Clearing the flag keeps getMesh from combining them.
    denseMeanReady = false;
    // Every standard exception becomes a runtime_error with the same text, so callers have a
    // single type to catch.
    throw std::runtime_error(e.what());
  } catch (...) {
    denseMeanReady = false;
    throw std::runtime_error("Reconstruction failed!");
  }
}

template <typename TransformType>
Eigen::MatrixXd ReconstructSurface<TransformType>::computeParticlesNormals(vtkSmartPointer<vtkPoints> points,
                                                                           Image image) {
  return particleNormalsFromDistanceTransform(points, image);
}

template <typename TransformType>
void ReconstructSurface<TransformType>::performKMeansClustering(PointArray shapes, int particleCount,
                                                                std::vector<int>& centers) {
  const size_t count = shapes.size();
  // More clusters than shapes are cut to the number of shapes: 12 for 10 shapes becomes 10. A
  // negative number turns into a huge unsigned one and is cut the same way.
  if (static_cast<unsigned>(numOfClusters) > count) {
    numOfClusters = static_cast<int>(count);
  }
  const size_t clusters = static_cast<size_t>(std::max(numOfClusters, 0));
  centers = reconstruction::representativeShapes(shapes, static_cast<size_t>(std::max(particleCount, 0)), clusters);
  // Fewer representatives can come back than were asked for. The count then follows them, as
  // computeDenseMean hands it to the averaging: 5 asked and 4 found leaves 4. A request for one
  // cluster is left alone.
  if (clusters != 1 && centers.size() < clusters) {
    numOfClusters = static_cast<int>(centers.size());
  }
}

template <typename TransformType>
int ReconstructSurface<TransformType>::computeMedianShape(std::vector<Eigen::MatrixXd>& shapes) {
  return medianShape(shapes).index;
}

//---------------------------------------------------------------------------
// Warping the dense mean

template <typename TransformType>
Mesh ReconstructSurface<TransformType>::getMesh(PointList particles) {
  namespace steps = reconstruction;
  // Gives an empty mesh instead of throwing; surface and samplesAlongPCAModes therefore test the
  // same condition first, so that they do not write empty surfaces.
  if (!denseMeanReady || !denseMean) {
    return Mesh(vtkSmartPointer<vtkPolyData>::New());
  }
  const size_t count = particles.size();
  const size_t available = sparseMean ? static_cast<size_t>(sparseMean->GetNumberOfPoints()) : 0;
  // Particle i is paired with sparse mean point i, so more particles than points cannot be
  // matched. Fewer are accepted.
  if (count > available) {
    throw std::runtime_error(kInvalidInput);
  }
  // Good particles among those given (a shorter list leaves out the flags past its end).
  const std::vector<int> good = steps::goodIndices(goodPoints, count);
  if (good.empty()) {
    throw std::runtime_error(kNoGoodParticles);
  }
  // This transform is built anew on each call, with its landmark spacing, and uses neither the
  // cache nor the lock.
  if constexpr (std::is_same_v<TransformType, RBFSSparseTransform>) {
    return Mesh(steps::warpDenseMean<TransformType>(denseMean, sparseMean, good, particles, steps::NeighbourDivisor::Six));
  } else {
    // The system matrix depends only on the sources: while they stay the same, a new
    // set of targets costs one back-substitution.
    const PointList sources = steps::pointsAt(sparseMean, good);
    std::vector<double> sourceCoordinates;
    for (const PointType& p : sources) appendPoint(sourceCoordinates, p);
    auto warped = vtkSmartPointer<vtkPolyData>::New();
    // The vertices are moved in place, so a copy is warped and the held dense mean stays as it is
    // for the next call.
    warped->DeepCopy(denseMean);
    // Held until the mesh is warped, not just during the lookup: setting the targets changes the
    // shared transform, and two calls at once would otherwise mix their shapes.
    std::lock_guard<std::mutex> lock(warpCache_->mutex);
    // The coordinates are compared exactly, so a new sparse mean, a changed flag or a shorter
    // particle list that drops a good particle leads to a new solve.
    if (!warpCache_->transform || warpCache_->sources != sourceCoordinates) {
      // Cleared first, so that if building the new warp throws, the old one is not left behind and
      // the next call builds again. The sources are recorded only after success.
      warpCache_->transform = nullptr;
      warpCache_->transform = steps::newKernelWarp<TransformType>(sources, nullptr);
      warpCache_->sources = std::move(sourceCoordinates);
    }
    // Sources and targets are both picked through good, so entry k of one belongs to entry k of
    // the other.
    steps::setWarpTargets(*warpCache_->transform, steps::pointsAt(particles, good));
    steps::warpMeshVertices(*warpCache_->transform, warped);
    return Mesh(warped);
  }
}

template <typename TransformType>
void ReconstructSurface<TransformType>::surface(const std::vector<std::string>& files) {
  localPointsFiles = files;
  // An empty list returns quietly, even when there is no dense mean.
  if (files.empty()) {
    return;
  }
  if (!denseMeanReady || !denseMean) {
    throw std::runtime_error(kNoDenseMean);
  }
  // The surfaces of all the files are one set: put in place together once every one was
  // written, the folder scanned and flushed once for them all.
  StagedFiles written;
  for (const auto& file : files) {
    std::cout << "Processing: " << file << std::endl;
    PointList points;
    Utils::readSparseShape(points, file.c_str(), -1);
    Mesh mesh = getMesh(points);
    const std::string base = StringUtils::removeExtension(StringUtils::getFilename(file));
    const std::string densePath = joinPath(outPrefix, base + "_dense.vtk");
    std::cout << "Writing: " << densePath << std::endl;
    // The lambda holds the mesh by reference, so it has to run inside write, before this iteration
    // ends.
    written.write(densePath, [&](const std::string& staged) { mesh.write(staged, false); });
    // These are the vertices of the warped mesh, as many as the dense mean has, not the input
    // particles.
    writeStagedShape(written, joinPath(outPrefix, base + "_dense.particles"), mesh.polyData()->GetPoints());
    // Read a second time as VTK points for the sparse copy; the first read gave the list that
    // getMesh takes.
    vtkSmartPointer<vtkPoints> sparse = newPoints();
    Utils::readSparseShape(sparse, file.c_str(), -1);
    writeStagedShape(written, joinPath(outPrefix, base + "_sparse.particles"), sparse);
  }
  // Reached only when every file was read, warped and written; an exception above skips it.
  written.commit();
}

template <typename TransformType>
double ReconstructSurface<TransformType>::computeAverageDistanceToNeighbors(vtkSmartPointer<vtkPoints> points,
                                                                           const std::vector<int>& indices) {
  // Six neighbours are assumed, also when the point itself is not among the seven
  // closest (duplicates) or there are fewer points.
  return reconstruction::averageDistanceToNeighbors(points, indices, reconstruction::NeighbourDivisor::Six);
}

template <typename TransformType>
void ReconstructSurface<TransformType>::generateWarpedMeshes(TransformPointer transform,
                                                             vtkSmartPointer<vtkPolyData>& mesh) {
  reconstruction::warpMeshVertices(*transform, mesh);
}

template <typename TransformType>
vtkSmartPointer<vtkPoints> ReconstructSurface<TransformType>::convertToImageCoordinates(
    vtkSmartPointer<vtkPoints> points, const itk::Vector<double, 3>& spacing, const itk::Point<double, 3>& origin) {
  return Utils::convertToImageCoordinates(points, static_cast<int>(points->GetNumberOfPoints()), spacing, origin);
}

//---------------------------------------------------------------------------
// Samples along principal modes

template <typename TransformType>
void ReconstructSurface<TransformType>::samplesAlongPCAModes(std::vector<std::string> files) {
  const PointArray shapes = setWorldPointsFiles(files);
  // An empty list is left to the analysis to refuse.
  if (!shapes.empty()) {
    // The sampling loop reads 3 * numOfParticles numbers from a vector with 3 per particle, so the
    // setting may not exceed the particles in the files.
    checkParticleSetting(numOfParticles, checkedParticleCount(shapes, PointArray()));
    // Refused here because the number is later cast to an unsigned size, where -1 would become
    // enormous.
    if (numOfSamplesPerMode < 0) {
      throw std::invalid_argument("numOfSamplesPerMode must be at least 0");
    }
    // Tested before the analysis runs, as getMesh would answer a missing mean with an empty mesh.
    if (!denseMeanReady || !denseMean) {
      throw std::runtime_error(kNoDenseMean);
    }
  }

  ParticleShapeStatistics statistics;
  statistics.DoPCA(shapes, 1);
  // These references point into statistics, so it must outlive them and must not be run again
  // while they are in use.
  const std::vector<double>& cumulative = statistics.PercentVarianceByMode();
  const std::vector<double>& eigenvalues = statistics.Eigenvalues();
  const Eigen::MatrixXd& eigenvectors = statistics.Eigenvectors();
  const Eigen::VectorXd& mean = statistics.Mean();
  const int modes = static_cast<int>(cumulative.size());

  // Three ways to choose, in this order: a valid modeIndex selects that mode alone, else
  // numOfModes of 1 or more selects that many leading modes, else the variance limit decides. With
  // 9 modes, modeIndex 3 gives mode 3 only, and modeIndex -1 with numOfModes 12 gives all 9.
  const bool indexValid = modeIndex >= 0 && modeIndex < modes;
  int dominant = 0;
  if (indexValid) {
    std::cout << "Mode #" << modeIndex << " is requested to be generated  ..." << std::endl;
  } else if (numOfModes >= 1) {
    dominant = std::min(numOfModes, modes);
    std::cout << dominant << " dominant modes are requested to be generated  ..." << std::endl;
    std::cout << dominant << " dominant modes is found to capture " << maxVarianceCaptured * 100
              << "% of total variation ..." << std::endl;
  } else {
    dominant = dominantModeCount(cumulative, maxVarianceCaptured);
    if (dominant == 0) {
      throw std::invalid_argument("No dominant modes detected");
    }
    std::cout << dominant << " dominant modes is found to capture " << maxVarianceCaptured * 100
              << "% of total variation ..." << std::endl;
  }

  // Only the name part of outPrefix is used here, because the files go into mode folders under
  // outPath.
  std::string prefix = StringUtils::getFilename(outPrefix);
  if (!prefix.empty()) prefix += "_";
  const size_t particles = static_cast<size_t>(numOfParticles);
  // The files of every mode are one set (see `surface`).
  StagedFiles written;

  for (int m = 0; m < modes; m++) {
    // A single requested mode may lie further on, so the others are skipped one by one; without
    // one, every mode from dominant on is unwanted and the loop can end.
    if (indexValid ? m != modeIndex : m >= dominant) {
      if (indexValid) continue;
      break;
    }
    const std::string mm = Utils::int2str(m, 2);
    const std::string folder = joinPath(outPath, "mode-" + mm);
    makeFolder(folder);
    // The eigenvalues are stored in ascending order, so modes count from the last column: with 10
    // modes, mode 0 uses column 9 and mode 9 uses column 0.
    const int column = modes - 1 - m;
    // Rounding can leave the smallest eigenvalue slightly below 0.
    const double deviation = std::sqrt(std::max(eigenvalues[static_cast<size_t>(column)], 0.0));
    const Eigen::VectorXd direction = eigenvectors.col(column);

    // Positions are multiples of the standard deviation, while stds holds the distances along the
    // mode. With maxStdDev 2, five samples and a deviation of 3, positions are -2, -1, 0, 1, 2 and
    // stds are -6, -3, 0, 3, 6.
    const std::vector<double> positions =
        Utils::linspace(-maxStdDev, maxStdDev, static_cast<size_t>(numOfSamplesPerMode));
    std::vector<double> stds;
    std::cout << "std_store: ";
    for (double s : positions) {
      stds.push_back(s * deviation);
      std::cout << stds.back() << ", ";
    }
    std::cout << std::endl;

    const std::string stdsFile = joinPath(folder, prefix + "mode-" + mm + "_stds.txt");
    // The text goes to the staged file, but the error messages name the final path, which is the
    // one the user knows.
    written.write(stdsFile, [&](const std::string& staged) {
      AtomicSave::writeStream(
          staged,
          [&positions](std::ostream& out) {
            // The file lists the multiples, not the scaled distances printed to the console.
            for (double s : positions) out << s << "\n";
          },
          cannotWrite(stdsFile), cannotWrite(stdsFile), false);
    });

    for (size_t k = 0; k < positions.size(); k++) {
      const std::string name = prefix + "mode-" + mm + "_sample-" + Utils::int2str(static_cast<int>(k), 3);
      std::cout << "generating mode #" << Utils::num2str(static_cast<float>(m)) << ", sample #"
                << Utils::num2str(static_cast<float>(k)) << std::endl;
      std::cout << "cur_std: " << stds[k] << std::endl;
      const Eigen::VectorXd sample = mean + stds[k] * direction;
      PointList points(particles);
      for (size_t j = 0; j < particles; j++) {
        // The sample is flat, x y z per particle: the y of particle 2 is entry 3 * 2 + 1 = 7.
        for (unsigned d = 0; d < 3; d++) points[j][d] = sample[static_cast<Eigen::Index>(3 * j + d)];
      }
      // The samples all have the same length, so with the thin plate spline the warp is solved
      // once and reused. With numOfParticles at 0 no good particle is left and this throws.
      Mesh mesh = getMesh(points);
      const std::string densePath = joinPath(folder, name + "_dense.vtk");
      std::cout << "Writing: " << densePath << std::endl;
      written.write(densePath, [&](const std::string& staged) { mesh.write(staged, false); });
      writeStagedShape(written, joinPath(folder, name + "_dense.particles"), mesh.polyData()->GetPoints());
      writeStagedShape(written, joinPath(folder, name + "_sparse.particles"), points);
    }
  }
  // A failure in a later sample or mode skips this, so the files of the earlier modes are not
  // committed either; the mode folders made so far remain.
  written.commit();
}

// The member definitions are in this source file, so other files can link only to the types
// instantiated here; a further transform needs its own line.
template class ReconstructSurface<ThinPlateSplineTransform>;
template class ReconstructSurface<RBFSSparseTransform>;

}  // namespace zorvane
