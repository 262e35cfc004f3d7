#pragma once

#include <itkPoint.h>
#include <itkSmartPointer.h>
#include <itkVector.h>
#include <vtkSmartPointer.h>

#include <Eigen/Core>

#include <memory>
#include <string>
#include <vector>

class vtkPoints;
class vtkPolyData;

namespace itk {
template <typename TScalarType, unsigned int NDimensions>
class ThinPlateSplineKernelTransform2;
template <typename TParametersValueType, unsigned int NDimensions>
class CompactlySupportedRBFSparseKernelTransform;
}  // namespace itk

namespace zorvane {

class Image;
class Mesh;

//! Number of dominant modes by the variance rule: the largest index k whose cumulative
//! variance fraction c_k reaches `fraction` (so every mode but the last for a fraction
//! up to 1, as c ends at 1), or the number of modes when none reaches it.
int dominantModeCount(const std::vector<double>& cumulative, double fraction);

/// Dense surfaces from the particles of a correspondence model (every shape has the
/// same particle count P, particle i of one shape corresponding to particle i of every
/// other). `meanSurface` builds the sparse mean (mean position of every particle), a
/// good flag per particle (its surface normal agrees across the shapes, and no shape
/// holds it turned over against a neighbour, `reconstruction::markFoldedPairs`) and the dense
/// mean: the zero level set of the average of the shapes' distance transforms, each
/// warped into the sparse mean's space and sampled on the first one's lattice over the
/// sparse mean (`reconstruction::meanCoveringGrid`). `surface` and `samplesAlongPCAModes`
/// then warp the dense mean onto particle files and onto samples along the principal
/// modes: a kernel transform moves the good sparse-mean particles onto the given ones,
/// and every vertex of the dense mean follows it.
///
/// `TransformType` is `itk::ThinPlateSplineKernelTransform2<double, 3>` or
/// `itk::CompactlySupportedRBFSparseKernelTransform<double, 3>`; the latter's support
/// (sigma) is the particles' mean distance to their six nearest neighbours.
///
/// Output names join a folder and a file name with "/"; an empty folder is the current
/// folder. Progress goes to standard output. An object is used by one thread at a time.
template <typename TransformType>
class ReconstructSurface {
 public:
  using PointType = itk::Point<double, 3>;
  using PointList = std::vector<PointType>;
  using PointArray = std::vector<PointList>;
  using TransformPointer = itk::SmartPointer<TransformType>;

  //! Every member at its default.
  ReconstructSurface();
  //! The defaults, then the dense mean read from a mesh file (the mesh reader's errors
  //! pass), the sparse mean (`setSparseMean`) and the good flags (`setGoodPoints`).
  ReconstructSurface(const std::string& denseFile, const std::string& sparseFile, const std::string& goodPointsFile);
  ~ReconstructSurface();
  ReconstructSurface(const ReconstructSurface&) = delete;
  ReconstructSurface& operator=(const ReconstructSurface&) = delete;

  // ---- settings: each stores its argument unchanged --------------------------------

  void setOutPrefix(const std::string& prefix) { outPrefix = prefix; }
  void setOutPath(const std::string& path) { outPath = path; }
  void setDoProcrustes(bool value) { doProcrustes = value; }
  void setDoProcrustesScaling(bool value) { doProcrustesScaling = value; }
  void setPairwiseNormalsDiffForGoodBad(bool value) { pairwiseNormalsDiffForGoodBad = value; }
  void setMeanBeforeWarp(bool value) { meanBeforeWarp = value; }
  void setEnableOutput(bool value) { enableOutput = value; }
  void setModeIndex(int value) { modeIndex = value; }
  void setNumOfModes(int value) { numOfModes = value; }
  void setNumOfSamplesPerMode(int value) { numOfSamplesPerMode = value; }
  void setNumOfParticles(int value) { numOfParticles = value; }
  void setNumOfClusters(int value) { numOfClusters = value; }
  void setMaxStdDev(float value) { maxStdDev = value; }
  void setMaxVarianceCaptured(float value) { maxVarianceCaptured = value; }
  void setMaxAngleDegrees(float value) { maxAngleDegrees = value; }

  // ---- readers -----------------------------------------------------------------------

  //! x y z triples read while the stream stays readable; an incomplete last triple is
  //! dropped, a file that cannot be opened gives no points. Not stored. Both readers
  //! read only a regular file of at most maxParticleFileBytes (Utils/ParticleCoordinates.h)
  //! and throw std::runtime_error "Unable to read file: <name> (<reason>)" for anything
  //! else, such as a named pipe, a folder or a device.
  vtkSmartPointer<vtkPoints> setSparseMean(const std::string& fileName);
  //! One flag per integer of the file (true unless 0), read until a read fails; a file
  //! that cannot be opened gives one true flag per sparse-mean point. Not stored.
  std::vector<bool> setGoodPoints(const std::string& fileName);
  //! Stores the list, then reads every file (the particle reader's errors pass).
  PointArray setLocalPointsFiles(const std::vector<std::string>& files);
  PointArray setWorldPointsFiles(const std::vector<std::string>& files);

  //! Writes outPath/"_dense_rcout.vtk" (text), outPath/" _sparse.particles",
  //! outPath/"_goodPoints.txt" and the good and bad sparse points
  //! ("_good-sparse.particles", "_bad-sparse.particles"), one point per good flag.
  //! Throws std::invalid_argument "null meshPtr" without a dense mean and "Sparse mean has
  //! fewer points than good flags", before any file; std::runtime_error "Could not open
  //! file for output: " + path when a particle or flag file cannot be written.
  void writeMeanInfo();

  // ---- sparse and dense mean ---------------------------------------------------------

  //! The whole mean computation: reads the particle files (world ones, when given, are
  //! used as they are; otherwise the local ones are centred onto their common centre),
  //! writes the per-shape particle files under outPath, computes the dense mean, writes
  //! the mean information and the per-shape good and bad particle files. Refuses, before
  //! any folder or file is made, inconsistent lists or particle counts
  //! (std::runtime_error "Invalid input for reconstruction!") and a particle count
  //! outside 0 ... P (std::invalid_argument).
  void meanSurface(std::vector<std::string> distanceTransformFiles, std::vector<std::string> localPointsFiles,
                   std::vector<std::string> worldPointsFiles);

  //! Centres every set (or aligns them, with doProcrustes) onto the mean of their
  //! centres; stores their point-wise mean as the sparse mean and returns the sets.
  PointArray computeSparseMean(PointArray particles);

  //! With the dense mean ready and no input, the held dense mean; otherwise computes it.
  //! Throws std::runtime_error "Invalid input for reconstruction!" for missing or
  //! inconsistent input, leaving denseMeanReady false.
  vtkSmartPointer<vtkPolyData> getDenseMean(PointArray local, PointArray world, std::vector<std::string> dtFiles);

  //! Sparse mean, good flags, warped average of the representative distance transforms
  //! and its zero level set as the dense mean. Every failure leaves denseMeanReady false
  //! and is a std::runtime_error with the caught text ("Reconstruction failed!" for
  //! anything that is not a standard exception).
  void computeDenseMean(PointArray local, PointArray world, std::vector<std::string> dtFiles);

  //! Unit normals (P x 3) at the points from the distance transform, against its gradient.
  Eigen::MatrixXd computeParticlesNormals(vtkSmartPointer<vtkPoints> points, Image image);

  //! Representative shapes: the median shape for one cluster, else k-means++ seeding
  //! over the first particleCount particles of every shape. Lowers numOfClusters to the
  //! shape count, and to the centres found when the remaining shapes coincide with them.
  void performKMeansClustering(PointArray shapes, int particleCount, std::vector<int>& centers);

  //! The shape with the smallest mean L1 distance to the others, the first on ties; -1
  //! when there is none (no shapes, or distances that are not numbers).
  int computeMedianShape(std::vector<Eigen::MatrixXd>& shapes);

  // ---- warping the dense mean ----------------------------------------------------------

  //! The dense mean warped so that the good sparse-mean particles land on `particles`;
  //! an empty mesh without a dense mean. Throws std::runtime_error "Invalid input for
  //! reconstruction!" for more particles than the sparse mean holds and "Reconstruction
  //! failed: no good particles" when none of the given particles is good.
  Mesh getMesh(PointList particles);

  //! For every particle file: outPrefix/<name>_dense.vtk, _dense.particles and
  //! _sparse.particles. Throws std::runtime_error "No dense mean: run meanSurface or load
  //! a mean first" for a non-empty list without a dense mean, before writing.
  void surface(const std::vector<std::string>& localPointsFiles);

  //! Mean, over the listed points, of the distance to their six nearest other points.
  double computeAverageDistanceToNeighbors(vtkSmartPointer<vtkPoints> points, const std::vector<int>& indices);

  //! Replaces every vertex of the mesh by its image under the transform (in parallel).
  void generateWarpedMeshes(TransformPointer transform, vtkSmartPointer<vtkPolyData>& mesh);

  //! (p - origin) / spacing for every point, in new points.
  vtkSmartPointer<vtkPoints> convertToImageCoordinates(vtkSmartPointer<vtkPoints> points,
                                                       const itk::Vector<double, 3>& spacing,
                                                       const itk::Point<double, 3>& origin);

  // ---- samples along principal modes ---------------------------------------------------

  //! PCA of the world particle files, then for each chosen mode a folder
  //! outPath/mode-<mm> with the sample positions file and, per sample, the warped dense
  //! mean and its particles. Refuses before any output: inconsistent particle counts,
  //! numOfParticles outside 0 ... P, numOfSamplesPerMode below 0 and, for a non-empty
  //! list, a missing dense mean; std::invalid_argument "No dominant modes detected".
  void samplesAlongPCAModes(std::vector<std::string> worldPointsFiles);

  // ---- state -------------------------------------------------------------------------

  float normalAngle = static_cast<float>(3.141592653589793 / 2.0);
  std::vector<std::string> localPointsFiles;
  std::vector<std::string> worldPointsFiles;
  std::vector<std::string> distanceTransformFiles;
  vtkSmartPointer<vtkPolyData> denseMean;
  vtkSmartPointer<vtkPoints> sparseMean;
  std::vector<bool> goodPoints;
  std::string outPrefix;
  std::string outPath;
  bool denseMeanReady = true;
  bool doProcrustes = false;
  bool doProcrustesScaling = false;
  bool pairwiseNormalsDiffForGoodBad = false;
  bool meanBeforeWarp = true;
  bool enableOutput = true;
  int modeIndex = -1;
  int numOfModes = -1;
  int numOfSamplesPerMode = -1;
  int numOfParticles = -1;
  int numOfClusters = -1;
  float maxStdDev = 0.0f;
  float maxVarianceCaptured = 0.0f;
  float maxAngleDegrees = 0.0f;

 private:
  //! The thin-plate-spline warp of the last `getMesh`, kept while its source landmarks
  //! stay the same, so that a further warp costs one back-substitution.
  struct WarpCache;
  std::unique_ptr<WarpCache> warpCache_;
};

using ThinPlateSplineTransform = itk::ThinPlateSplineKernelTransform2<double, 3>;
using RBFSSparseTransform = itk::CompactlySupportedRBFSparseKernelTransform<double, 3>;

extern template class ReconstructSurface<ThinPlateSplineTransform>;
extern template class ReconstructSurface<RBFSSparseTransform>;

}  // namespace zorvane
