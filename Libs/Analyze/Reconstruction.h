#pragma once

#include <itkImage.h>
#include <itkPoint.h>
#include <itkSmartPointer.h>
#include <itkVector.h>
#include <vnl/vnl_matrix.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class vtkImageData;
class vtkPoints;
class vtkPolyData;

namespace itk {
template <typename TParametersValueType, unsigned int NDimensions>
class CompactlySupportedRBFSparseKernelTransform;
template <typename TInputImage, typename TCoordRep>
class LinearInterpolateImageFunction;
}  // namespace itk

//! Dense-mean surface reconstruction for one domain. From the particles of every shape
//! and each shape's distance transform it builds the sparse mean (the mean world
//! position of every particle), a good/bad flag per particle (whether the surface
//! normals there agree across shapes, and no shape holds it turned over against a
//! neighbour, `reconstruction::markFoldedPairs`) and the dense mean: the zero level set of the
//! average of a few representative distance transforms, each warped into the sparse
//! mean's space. Any particle set of the domain then becomes a surface by warping the
//! dense mean so that the good sparse-mean particles land on the set's particles.
//!
//! Progress goes to the standard output and error streams. The members are public: the
//! facade and the application set them between runs. A computation (`getDenseMean`,
//! `readMeanInfo`) must not overlap any other use of the same engine; `getMesh` only
//! reads and may run from several threads at once.
template <template <typename, unsigned int> class TTransformType = itk::CompactlySupportedRBFSparseKernelTransform,
          template <typename, typename> class TInterpolatorType = itk::LinearInterpolateImageFunction,
          typename TCoordRep = double, typename PixelType = float, typename ImageType = itk::Image<PixelType, 3>>
class Reconstruction {
 public:
  using TransformType = TTransformType<TCoordRep, 3>;
  using InterpolatorType = TInterpolatorType<ImageType, TCoordRep>;
  using ImagePointer = itk::SmartPointer<ImageType>;
  using TransformPointer = itk::SmartPointer<TransformType>;
  using PointType = itk::Point<TCoordRep, 3>;
  using PointList = std::vector<PointType>;
  using PointArray = std::vector<PointList>;

  Reconstruction();
  ~Reconstruction();
  Reconstruction(const Reconstruction&) = delete;
  Reconstruction& operator=(const Reconstruction&) = delete;

  // ---- entry and mean information -------------------------------------------------

  //! Computes the dense mean and returns it. With the dense mean ready and all three
  //! lists empty, returns the stored one. Throws std::runtime_error "Invalid input for
  //! reconstruction!" for empty lists or fewer files than local shapes, and the errors
  //! of `computeDenseMean`.
  vtkSmartPointer<vtkPolyData> getDenseMean(PointArray localPoints, PointArray worldPoints,
                                            std::vector<std::string> distanceTransforms);

  //! Writes base + "_dense.vtk", "_sparse.particles", "_goodPoints.txt",
  //! "_good-sparse.particles" and "_bad-sparse.particles". A file that cannot be
  //! written is skipped (an existing one is kept as it was).
  void writeMeanInfo(const std::string& base) const;

  //! Replaces the dense mean, sparse mean and good flags by those of the files; a
  //! missing good-points file marks every point good. Throws std::runtime_error
  //! "Unable to read mean information from " + file and changes nothing when the dense
  //! or sparse file yields no points or the flag count differs from the point count.
  //! The sparse and good-points files are read only when they are regular files of at
  //! most maxParticleFileBytes (Utils/ParticleCoordinates.h), the dense one only when it
  //! passes the surface file check; else the message ends in the reason, for example
  //! " (not a regular file)" (the dense file's gives none).
  void readMeanInfo(const std::string& denseFile, const std::string& sparseFile, const std::string& goodPointsFile);

  // ---- dense mean ---------------------------------------------------------------

  //! Sparse mean, good/bad flags, warped average of the representative distance
  //! transforms and its zero level set. Failures as std::runtime_error: an image
  //! library error with its description; "Warning! ZadoVE failed, but a dense mean was
  //! computed by VTK." when the quality step fails after the extracted surface was
  //! stored (the dense mean is then ready); "Reconstruction failed!" for anything else.
  void computeDenseMean(PointArray localPoints, PointArray worldPoints, std::vector<std::string> distanceTransforms);

  //! Unit normal (one row per particle) from the distance transform's gradient, probed
  //! at the particles; a particle outside the image gets a normal that is not a number.
  vnl_matrix<double> computeParticlesNormals(vtkSmartPointer<vtkPoints> particles, ImagePointer distanceTransform);

  //! Reads an image file (every registered format); prints the file name first.
  ImagePointer loadImage(const std::string& filename);

  //! Mean over `indices` of each point's mean distance to its 6 nearest other points
  //! (all other points when there are fewer than 7); not a number for no index.
  double computeAverageDistanceToNeighbors(vtkSmartPointer<vtkPoints> points, std::vector<int> particleIds) const;

  //! (p - origin) / spacing, and origin + spacing * p, for the first `count` points.
  vtkSmartPointer<vtkPoints> convertToImageCoordinates(vtkSmartPointer<vtkPoints> particles, int count,
                                                       const itk::Vector<double, 3>& spacing,
                                                       const itk::Point<double, 3>& origin) const;
  vtkSmartPointer<vtkPoints> convertToPhysicalCoordinates(vtkSmartPointer<vtkPoints> particles, int count,
                                                          const itk::Vector<double, 3>& spacing,
                                                          const itk::Point<double, 3>& origin) const;

  // ---- surface from particles ---------------------------------------------------

  //! The dense mean warped onto `particles` (same count and order as the dense mean's
  //! run); an empty surface before a dense mean exists or with fewer than 2 good
  //! particles in the set.
  vtkSmartPointer<vtkPolyData> getMesh(PointList particles) const;

  //! Replaces every vertex p of `mesh` by transform->TransformPoint(p).
  void generateWarpedMeshes(TransformPointer transform, vtkSmartPointer<vtkPolyData>& mesh) const;

  // ---- mean surface extraction and quality control --------------------------------

  vtkSmartPointer<vtkPolyData> extractIsosurface(vtkSmartPointer<vtkImageData> volData, float levelsetValue,
                                                 float targetReduction, float featureAngle,
                                                 int lsSmootherIterations, int meshSmootherIterations,
                                                 bool preserveTopology);

  //! Winding repair, smoothing and centroidal-Voronoi decimation by the repair toolkit;
  //! VTK's decimation of the unrepaired input when the toolkit's yields nothing.
  vtkSmartPointer<vtkPolyData> ZadoVE(vtkSmartPointer<vtkPolyData> mesh);

  // ---- representative shapes ------------------------------------------------------

  //! K-means++ seeding over the shapes' first `numberOfParticles` world positions; the
  //! chosen shape indices go to `centers`. Lowers numOfClusters_ to the number of
  //! shapes, or to the centres found when the remaining shapes all coincide with one.
  void performKMeansClustering(PointArray worldPoints, unsigned int numberOfParticles, std::vector<int>& centers);

  //! The shape with the smallest mean L1 distance to the others (first on ties) and
  //! that distance; all bits set and 0 for an empty list.
  std::pair<uint32_t, double> ComputeMedianShape(const std::vector<vnl_matrix<double>>& shapeList);

  // ---- state -----------------------------------------------------------------------

  vtkSmartPointer<vtkPoints> sparseMean_;
  vtkSmartPointer<vtkPolyData> denseMean_;
  std::vector<bool> goodPoints_;
  bool denseMeanReady_ = false;
  float decimationPercent_ = 0.3f;
  double maxAngleDegrees_ = 45.0;
  uint64_t numOfClusters_ = 5;
  bool repairWinding_ = true;
  bool smoothBeforeDecimation_ = true;
  bool smoothAfterDecimation_ = false;
  float smoothingFactor_ = 0.5f;
  int smoothingIterations_ = 1;
  std::string outPrefix_;
  bool enableOutput_ = true;
  bool pairwiseNormalsDiffForGoodBad_ = false;
  bool meanBeforeWarp_ = true;
};

//! The engine of SurfaceReconstructor: the one instantiation the system uses
//! (compactly supported radial-basis warps, linear interpolation, float images).
class SurfaceReconstructorPrivate : public Reconstruction<> {};
