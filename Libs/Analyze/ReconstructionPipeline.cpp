/*
 * Warps a mean particle set onto individual shapes and uses those warps to average distance images
 * or to move a surface mesh. World positions give the mean, and normals read from the distance
 * images, then the folded-pair check, clear flags; goodIndices turns the remaining flags into the
 * landmark list. That list selects both the sources given to newKernelWarp and the targets given
 * to setWarpTargets, so landmark k is the same particle on both sides. Sources must be set before
 * targets. Nothing is kept between calls, but a warp passed in is changed by each new set of
 * targets.
 */
#include "Analyze/ReconstructionPipeline.h"

#include <itkContinuousIndex.h>
#include <itkIdentityTransform.h>
#include <itkImage.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborExtrapolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkPointSet.h>
#include <itkResampleImageFilter.h>
#include <tbb/blocked_range.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkMath.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <limits>
#include <random>
#include <stdexcept>
#include <type_traits>

#include "Alignment/Transforms/itkKernelTransform2.h"
#include "Alignment/Transforms/itkSparseKernelTransform.h"
#include "Common/Logging.h"
#include "Common/ParallelFor.h"
#include "Image/DistanceTransformNormals.h"
#include "Mesh/FoldedPairs.h"
#include "Particles/ShapeClustering.h"
#include "Utils/Utils.h"

namespace zorvane {
namespace reconstruction {

namespace {

constexpr double kPi = 3.141592653589793;

using RBFTransform = itk::CompactlySupportedRBFSparseKernelTransform<double, 3>;
using TPSTransform = itk::ThinPlateSplineKernelTransform2<double, 3>;

// Point ids run from 0 in list order. Source and target landmarks are paired by that id, so two
// lists built from the same index list correspond without any further matching.
template <typename TransformType>
typename TransformType::PointSetType::Pointer makePointSet(const PointList& points) {
  using PointSetType = typename TransformType::PointSetType;
  auto set = PointSetType::New();
  auto container = PointSetType::PointsContainer::New();
  // Reserve on an ITK vector container creates the elements as well as the memory, which is what
  // lets SetElement write to index i directly.
  container->Reserve(points.size());
  for (size_t i = 0; i < points.size(); i++) {
    container->SetElement(i, points[i]);
  }
  set->SetPoints(container);
  return set;
}

// The image resampled through the transform: the voxel at p takes the image's value at
// T(p). Onto the reference grid with linear interpolation and -100 outside; onto its own
// grid with the nearest voxel, also outside (a constant 0 there would lie on the zero
// level set and put sheets of surface along the grid wherever the warp reaches outside).
Image warpDistanceTransform(const Image& image, const itk::Transform<double, 3, 3>* transform,
                            const Image* referenceGrid) {
  using ImageType = Image::ImageType;
  auto resampler = itk::ResampleImageFilter<ImageType, ImageType, double, double>::New();
  resampler->SetInput(image.getITKImage());
  resampler->SetTransform(transform);
  // The two branches differ in where the output lies. With a reference, every geometric property
  // is copied from it, so results from differently sized images share one lattice; without one,
  // the output keeps the geometry of its own input.
  if (referenceGrid) {
    const ImageType::Pointer reference = referenceGrid->getITKImage();
    resampler->SetInterpolator(itk::LinearInterpolateImageFunction<ImageType, double>::New());
    resampler->SetOutputSpacing(reference->GetSpacing());
    resampler->SetOutputDirection(reference->GetDirection());
    resampler->SetOutputOrigin(reference->GetOrigin());
    resampler->SetSize(reference->GetLargestPossibleRegion().GetSize());
    resampler->SetOutputStartIndex(reference->GetBufferedRegion().GetIndex());
    resampler->SetDefaultPixelValue(-100);
  } else {
    resampler->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<ImageType, double>::New());
    resampler->SetExtrapolator(itk::NearestNeighborExtrapolateImageFunction<ImageType, double>::New());
    resampler->SetOutputParametersFromImage(image.getITKImage());
  }
  resampler->Update();
  ImageType::Pointer output = resampler->GetOutput();
  // Detaches the result from the resampler, which goes out of scope on return, so later pipeline
  // updates have no hold on the returned image.
  output->DisconnectPipeline();
  return Image(output);
}

// A k-d tree over the points (the seven nearest of a point, itself among them, are what
// the neighbour distances and the folded pairs look at).
vtkSmartPointer<vtkKdTreePointLocator> pointLocator(vtkPoints* points) {
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
  locator->SetDataSet(data);
  // The tree is built here, once, over the points as they are now; the searches that follow reuse
  // it.
  locator->BuildLocator();
  return locator;
}

}  // namespace

bool heldDenseMeanRequested(bool& ready, size_t local, size_t world, size_t files) {
  // Taken before ready is cleared below, since the final check still needs the old value. With
  // ready set, sizes (0, 0, 0) return true and leave ready set; sizes (0, 2, 2) clear it and
  // throw.
  const bool held = ready && local == 0;
  if (held && world == 0 && files == 0) {
    return true;
  }
  ready = false;
  // The world list only has to be non-empty, while the files must match the local sets one to one:
  // local 3, world 5, files 3 passes, local 3, world 3, files 2 throws. Because ready was cleared
  // first, a caller that catches the exception no longer sees a held mean.
  if (held || local == 0 || world == 0 || files == 0 || local != files) {
    throw std::runtime_error("Invalid input for reconstruction!");
  }
  return false;
}

vtkSmartPointer<vtkPoints> toVtkPoints(const PointList& points, PointPrecision precision) {
  auto result = vtkSmartPointer<vtkPoints>::New();
  if (precision == PointPrecision::Double) {
    // VTK points store floats unless told otherwise, so the type has to be chosen before the
    // coordinates go in; otherwise they would already be rounded.
    result->SetDataTypeToDouble();
  }
  result->SetNumberOfPoints(static_cast<vtkIdType>(points.size()));
  for (size_t i = 0; i < points.size(); i++) {
    result->SetPoint(static_cast<vtkIdType>(i), points[i][0], points[i][1], points[i][2]);
  }
  return result;
}

// The first set fixes the particle count: extra particles in later sets are ignored, and no sets
// at all give an empty point list. Two sets with x values 1 and 4 give the mean 2.5.
vtkSmartPointer<vtkPoints> sparseMean(const PointArray& world, PointPrecision precision) {
  const bool single = precision == PointPrecision::Single;
  const size_t count = world.empty() ? 0 : world[0].size();
  const double divisor =
      single ? static_cast<double>(static_cast<float>(world.size())) : static_cast<double>(world.size());
  auto mean = vtkSmartPointer<vtkPoints>::New();
  if (!single) {
    mean->SetDataTypeToDouble();
  }
  mean->SetNumberOfPoints(static_cast<vtkIdType>(count));
  for (size_t i = 0; i < count; i++) {
    double sum[3] = {0.0, 0.0, 0.0};
    for (const PointList& set : world) {
      const auto& p = set.at(i);
      for (int d = 0; d < 3; d++) {
        // The accumulator is a double in both modes. Only the inputs are rounded in single
        // precision, so the running sum itself does not pick up float rounding at each addition.
        sum[d] += single ? static_cast<double>(static_cast<float>(p[d])) : p[d];
      }
    }
    double m[3];
    for (int d = 0; d < 3; d++) {
      m[d] = single ? static_cast<double>(static_cast<float>(sum[d] / divisor)) : sum[d] / divisor;
    }
    mean->SetPoint(static_cast<vtkIdType>(i), m);
  }
  return mean;
}

std::vector<Eigen::MatrixXd> particleNormals(const PointArray& local, const std::function<Image(size_t)>& load,
                                             PointPrecision precision) {
  std::vector<Eigen::MatrixXd> normals;
  for (size_t s = 0; s < local.size(); s++) {
    // The image lives for one pass of the loop, so a loader that reads from disk has one image at
    // a time held here rather than one per shape.
    const Image image = load(s);
    normals.push_back(particleNormalsFromDistanceTransform(toVtkPoints(local[s], precision), image));
  }
  return normals;
}

// The two modes treat incoming flags differently. Pairwise can only clear a flag, whereas the
// spherical mode overwrites the first sphericalCount flags, so a false one may become true, and
// leaves the rest untouched.
void decideGoodParticles(std::vector<bool>& flags, const std::vector<Eigen::MatrixXd>& normals,
                         size_t sphericalCount, double maxAngleDegrees, bool pairwise) {
  const size_t shapes = normals.size();
  for (const auto& normal : normals) {
    // Checked for every shape before any flag changes, because the row accesses below rely on it
    // and a throw here leaves the flags as they came in.
    if (static_cast<size_t>(normal.rows()) < flags.size()) {
      throw std::out_of_range("a shape has fewer particles than the first");
    }
  }
  // Comparing cosines avoids an arc cosine per particle, and a larger dot product means a smaller
  // angle. For 60 degrees the limit is 0.5, so in pairwise mode unit normals with dot product 0.6
  // (about 53 degrees) pass and 0.4 fails.
  const double limit = std::cos(maxAngleDegrees * kPi / 180.0);
  if (pairwise) {
    for (size_t i = 0; i < flags.size(); i++) {
      // Stops at the first shape that fails. Shapes are compared with shape 0 and not with each
      // other: at a 60 degree limit, two normals tilted 50 degrees to opposite sides of the first
      // both pass although they are 100 degrees apart. With a single shape the flags stay as they
      // were.
      for (size_t s = 1; s < shapes && flags[i]; s++) {
        flags[i] = normals[s].row(static_cast<Eigen::Index>(i)).dot(normals[0].row(static_cast<Eigen::Index>(i))) > limit;
      }
    }
    return;
  }
  // A count larger than the flag list is cut to its length, which keeps both the flag and the
  // normal accesses in range.
  const size_t count = std::min(sphericalCount, flags.size());
  std::vector<double> thetas(shapes), phis(shapes);
  for (size_t i = 0; i < count; i++) {
    const auto row = static_cast<Eigen::Index>(i);
    bool finite = true;
    for (size_t s = 0; s < shapes; s++) {
      const double normal[3] = {normals[s](row, 0), normals[s](row, 1), normals[s](row, 2)};
      finite = finite && std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]);
      double spherical[3];
      Utils::cartesian2spherical(normal, spherical);
      thetas[s] = spherical[1];
      phis[s] = spherical[2];
    }
    if (!finite) {
      // The mean dot product is not a number, so the strict comparison says bad; the
      // angle averages are not asked to sort values that are not numbers.
      flags[i] = false;
      continue;
    }
    // The averaged angles are combined with radius 1, so the direction they convert to has unit
    // length and its dot products with unit normals are cosines.
    const double average[3] = {1.0, Utils::averageThetaArc(thetas), Utils::averageThetaArc(phis)};
    double a[3];
    Utils::spherical2cartesian(average, a);
    double sum = 0.0;
    for (size_t s = 0; s < shapes; s++) {
      sum += normals[s](row, 0) * a[0] + normals[s](row, 1) * a[1] + normals[s](row, 2) * a[2];
    }
    flags[i] = 2.0 * sum / static_cast<double>(shapes) > limit;
  }
}

// Works on plain matrices with one row per particle, so row i of the mean, row i of each set and
// flag i must all mean the same particle.
void markFoldedPairs(std::vector<bool>& flags, const PointArray& world, vtkPoints* mean) {
  Eigen::MatrixXd reference(mean->GetNumberOfPoints(), 3);
  for (vtkIdType i = 0; i < mean->GetNumberOfPoints(); i++) {
    double p[3];
    mean->GetPoint(i, p);
    reference.row(i) << p[0], p[1], p[2];
  }
  std::vector<Eigen::MatrixXd> sets;
  sets.reserve(world.size());
  for (const PointList& set : world) {
    Eigen::MatrixXd rows(static_cast<Eigen::Index>(set.size()), 3);
    for (size_t i = 0; i < set.size(); i++) {
      rows.row(static_cast<Eigen::Index>(i)) << set[i][0], set[i][1], set[i][2];
    }
    sets.push_back(std::move(rows));
  }
  // The first ring of neighbours: the reconstruction's warps carry a dense mean surface,
  // which no pair of the second ring folds.
  const FoldedPairs folded = zorvane::markFoldedPairs(flags, reference, sets, kFoldedPairNeighbours);
  if (folded.kept > 0) {
    ZV_LOG_WARNING("{} pairs of particles that a shape turns over stay good particles: at most half the particles are "
                   "left out",
                   folded.kept);
  }
}

std::vector<int> goodIndices(const std::vector<bool>& flags, size_t count) {
  std::vector<int> good;
  // The smaller of the two sizes bounds the loop, so a count beyond the flags is harmless. Flags
  // {true, false, true, true} with count 3 give {0, 2}.
  for (size_t i = 0; i < std::min(count, flags.size()); i++) {
    if (flags[i]) {
      good.push_back(static_cast<int>(i));
    }
  }
  return good;
}

// The search covers all points, not just those at the indices, so particles left out as landmarks
// still count as neighbours. The indices only choose whose distances are averaged.
double averageDistanceToNeighbors(vtkPoints* points, const std::vector<int>& indices, NeighbourDivisor divisor) {
  const auto locator = pointLocator(points);
  // Seven nearest points, the point itself among them; all of them in a smaller set.
  const int neighbours = static_cast<int>(std::min<vtkIdType>(7, points->GetNumberOfPoints()));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  double total = 0.0;
  for (int index : indices) {
    double p[3];
    points->GetPoint(index, p);
    locator->FindClosestNPoints(neighbours, p, ids);
    double sum = 0.0;
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++) {
      const vtkIdType id = ids->GetId(k);
      // The point is recognised by its id and not by a zero distance, so another particle at the
      // same position still counts as a neighbour, with distance 0.
      if (id == index) {
        continue;
      }
      double q[3];
      points->GetPoint(id, q);
      sum += std::sqrt(vtkMath::Distance2BetweenPoints(p, q));
    }
    // The two divisors differ only in small sets. With 5 points there are 4 distances:
    // FoundNeighbours divides their sum by 4, Six by 6. From 7 points on both divide by 6.
    total += sum / (divisor == NeighbourDivisor::Six ? 6.0 : static_cast<double>(ids->GetNumberOfIds() - 1));
  }
  return total / static_cast<double>(indices.size());
}

PointList pointsAt(vtkPoints* points, const std::vector<int>& indices) {
  PointList result(indices.size());
  for (size_t k = 0; k < indices.size(); k++) {
    // Writes the three coordinates straight into the ITK point's storage. VTK does not check the
    // index, so the caller must pass indices that exist in the point set.
    points->GetPoint(indices[k], result[k].GetDataPointer());
  }
  return result;
}

PointList pointsAt(const PointList& points, const std::vector<int>& indices) {
  PointList result;
  result.reserve(indices.size());
  for (int index : indices) {
    // Unlike the VTK overload, this one throws std::out_of_range for a bad index; a negative one
    // becomes a huge unsigned value in the cast and is caught the same way.
    result.push_back(points.at(static_cast<size_t>(index)));
  }
  return result;
}

Image meanCoveringGrid(const Image& reference, const PointList& referenceParticles, vtkPoints* mean) {
  using ImageType = Image::ImageType;
  const ImageType::Pointer grid = reference.getITKImage();
  const ImageType::RegionType region = grid->GetLargestPossibleRegion();

  // Bounds in the reference's continuous index space.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The bounds start inverted, so a box that received no finite coordinate reports empty, and the
  // first value added sets both ends. Values that are not finite are skipped, since one of them
  // would otherwise spoil the extent.
  struct Box {
    double low[3] = {kInf, kInf, kInf};
    double high[3] = {-kInf, -kInf, -kInf};
    bool empty() const { return !(low[0] <= high[0]); }
    void add(const itk::ContinuousIndex<double, 3>& index) {
      for (unsigned d = 0; d < 3; d++) {
        if (std::isfinite(index[d])) {
          low[d] = std::min(low[d], index[d]);
          high[d] = std::max(high[d], index[d]);
        }
      }
    }
  };
  // Working in index space makes the margins and the rounding count in voxels along the grid's own
  // axes, whatever its spacing or direction.
  auto indexOf = [&grid](const itk::Point<double, 3>& p) {
    return grid->TransformPhysicalPointToContinuousIndex<double, double>(p);
  };
  Box shape, target;
  for (const auto& p : referenceParticles) {
    shape.add(indexOf(p));
  }
  for (vtkIdType i = 0; i < mean->GetNumberOfPoints(); i++) {
    itk::Point<double, 3> p;
    mean->GetPoint(i, p.GetDataPointer());
    target.add(indexOf(p));
  }
  // Without a usable mean position there is no box to cover, so the reference itself is returned,
  // including its voxel values.
  if (target.empty()) {
    return reference;
  }

  constexpr double minimumMargin = 2.0;
  // The sparse mean is held in single precision: its rounding must not add a voxel.
  constexpr double tolerance = 1e-3;
  ImageType::IndexType start;
  ImageType::SizeType size;
  for (unsigned d = 0; d < 3; d++) {
    const double first = static_cast<double>(region.GetIndex()[d]);
    const double last = first + static_cast<double>(region.GetSize()[d]) - 1.0;
    // Example along one axis: indices 0 to 99 with shape particles from 10 to 85 leave margins 10
    // and 14. A mean spanning 30.4 to 105.2 then needs 20.4 to 119.2, which rounds outward to 20
    // to 120, a size of 101. A particle lying outside the reference gives a negative margin, which
    // the minimum replaces.
    const double below = shape.empty() ? minimumMargin : std::max(minimumMargin, shape.low[d] - first);
    const double above = shape.empty() ? minimumMargin : std::max(minimumMargin, last - shape.high[d]);
    // The tolerance pulls both ends inward before rounding. A lower end of 19.9999996 that should
    // be 20 would otherwise floor to 19 and add a layer of voxels.
    const auto low = static_cast<itk::IndexValueType>(std::floor(target.low[d] - below + tolerance));
    const auto high = static_cast<itk::IndexValueType>(std::ceil(target.high[d] + above - tolerance));
    start[d] = low;
    size[d] = static_cast<itk::SizeValueType>(high - low + 1);
  }
  ImageType::PointType origin;
  // The start index may be negative or past the reference's end; the conversion is pure geometry.
  // Using a whole index as the new origin keeps the voxels on the reference's lattice, and the new
  // region can then count from index 0.
  grid->TransformIndexToPhysicalPoint(start, origin);

  auto covering = ImageType::New();
  covering->SetSpacing(grid->GetSpacing());
  covering->SetDirection(grid->GetDirection());
  covering->SetOrigin(origin);
  covering->SetRegions(ImageType::RegionType(size));
  covering->Allocate(true);
  return Image(covering);
}

template <typename TransformType>
itk::SmartPointer<TransformType> newKernelWarp(const PointList& sources, const std::function<double()>& sigma) {
  auto warp = TransformType::New();
  // Decided at compile time, so the thin-plate instantiation contains no SetSigma call and does
  // not evaluate the callback. Callers can therefore leave a costly neighbour search inside it.
  if constexpr (std::is_same_v<TransformType, RBFTransform>) {
    warp->SetSigma(sigma());
  }
  warp->SetStiffness(1e-10);
  warp->SetSourceLandmarks(makePointSet<TransformType>(sources));
  return warp;
}

template <typename TransformType>
void setWarpTargets(TransformType& warp, const PointList& targets) {
  // Target k belongs to source k, so the list must have the same length and order as the one given
  // to newKernelWarp. Calling this again replaces the previous targets, which lets one warp serve
  // many shapes.
  warp.SetTargetLandmarks(makePointSet<TransformType>(targets));
}

std::vector<int> representativeShapes(const PointArray& shapes, size_t particleCount, size_t clusters) {
  std::vector<Eigen::MatrixXd> matrices;
  for (const PointList& shape : shapes) {
    Eigen::MatrixXd m(static_cast<Eigen::Index>(particleCount), 3);
    for (size_t i = 0; i < particleCount; i++) {
      for (unsigned d = 0; d < 3; d++) {
        // The checked access throws std::out_of_range for a shape with fewer than particleCount
        // particles; further particles are ignored.
        m(static_cast<Eigen::Index>(i), d) = shape.at(i)[d];
      }
    }
    matrices.push_back(std::move(m));
  }
  // This path uses no random numbers, so the same shapes give the same answer on every run. The
  // clustering below is seeded from the clock and may choose differently between runs.
  if (clusters == 1) {
    const int median = medianShape(matrices).index;
    std::cout << "One cluster is given ... and the median shape is used ... " << std::endl;
    return {median};
  }
  // A generator per clustering, not the C library's process-wide one: reconstructions
  // run on worker threads.
  std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
  std::vector<int> centers =
      kMeansPlusPlusSeeds(matrices, clusters, [&generator] { return static_cast<unsigned long>(generator()); });
  std::cout << "KMeans++ finished...." << std::endl;
  return centers;
}

template <typename TransformType>
AveragedDistanceTransforms averageWarpedDistanceTransforms(TransformType& warp, const std::vector<int>& centers,
                                                           const PointArray& local, const std::vector<int>& good,
                                                           const std::function<Image(size_t)>& load,
                                                           const WarpSampling& sampling, bool averageUnwarped,
                                                           size_t divisor) {
  std::optional<Image> warpedSum, unwarpedSum;
  for (size_t j = 0; j < centers.size(); j++) {
    const size_t k = static_cast<size_t>(centers[j]);
    Image image = load(k);
    // The sources stay fixed and only the targets change from centre to centre. On return the warp
    // still holds the last centre's targets, so a caller that reuses it must set its own first.
    setWarpTargets(warp, pointsAt(local.at(k), good));
    Image warped = warpDistanceTransform(image, &warp, sampling.referenceGrid ? &*sampling.referenceGrid : nullptr);
    if (j == 0) {
      // The first image starts the sum instead of being added to zeros, which spares the code from
      // knowing the output size beforehand. The unwarped image is moved away only after the warp
      // has read it.
      warpedSum.emplace(std::move(warped));
      if (averageUnwarped) {
        unwarpedSum.emplace(std::move(image));
      }
    } else {
      *warpedSum += warped;
      if (averageUnwarped) {
        if (image.dims() == unwarpedSum->dims()) {
          *unwarpedSum += image;
        } else {
          // A grid of another size cannot be added voxel by voxel: the image is sampled
          // onto the first one's grid where it lies.
          *unwarpedSum += warpDistanceTransform(image, itk::IdentityTransform<double, 3>::New(), &*unwarpedSum);
        }
      }
    }
  }
  // An empty centre list leaves no image to scale or return, so it is reported as an error. The
  // divisor is the caller's own number and is not derived from the list: three centres with
  // divisor 4 give a quarter of their sum.
  if (!warpedSum) {
    throw std::runtime_error("no distance transform to average");
  }
  // The weight is rounded to single precision like the voxels.
  const float weight = static_cast<float>(1.0 / static_cast<double>(divisor));
  *warpedSum *= weight;
  if (unwarpedSum) {
    *unwarpedSum *= weight;
  }
  return {std::move(*warpedSum), std::move(unwarpedSum)};
}

void warpMeshVertices(const itk::Transform<double, 3, 3>& transform, vtkPolyData* mesh) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  // The vertices are moved in a copy, so another mesh that shares the original point object keeps
  // its positions.
  points->DeepCopy(mesh->GetPoints());
  const vtkIdType n = points->GetNumberOfPoints();
  // Vertex i owns slots 3i to 3i+2, for example 15 to 17 for vertex 5. The parallel ranges
  // therefore write to separate places without a lock, and the VTK points are written afterwards
  // by one thread.
  std::vector<double> moved(static_cast<size_t>(3 * n));
  // Mapping a point only reads the solved transform and every vertex is independent.
  zorvane::parallelFor(tbb::blocked_range<vtkIdType>(0, n, 256), [&](const tbb::blocked_range<vtkIdType>& range) {
    for (vtkIdType i = range.begin(); i < range.end(); i++) {
      itk::Point<double, 3> p;
      // This overload fills a buffer local to the iteration. The one that returns a pointer uses
      // storage shared by the whole point object and would mix up vertices between threads.
      points->GetPoint(i, p.GetDataPointer());
      const auto q = transform.TransformPoint(p);
      for (int d = 0; d < 3; d++) {
        moved[static_cast<size_t>(3 * i + d)] = q[d];
      }
    }
  });
  for (vtkIdType i = 0; i < n; i++) {
    points->SetPoint(i, &moved[static_cast<size_t>(3 * i)]);
  }
  // Only the positions are replaced. Connectivity and any arrays stored on the mesh, normals
  // included, stay as they were before the warp.
  mesh->SetPoints(points);
  mesh->Modified();
}

template <typename TransformType>
vtkSmartPointer<vtkPolyData> warpDenseMean(vtkPolyData* denseMean, vtkPoints* sparseMean, const std::vector<int>& good,
                                           const PointList& particles, NeighbourDivisor divisor) {
  // The same index list picks the sources here and the targets below, so its indices must exist in
  // both the sparse mean and the particles. The sigma, in contrast, is measured among all given
  // particles, averaged over the good ones.
  auto warp = newKernelWarp<TransformType>(pointsAt(sparseMean, good), [&] {
    return averageDistanceToNeighbors(toVtkPoints(particles, PointPrecision::Double), good, divisor);
  });
  setWarpTargets(*warp, pointsAt(particles, good));
  auto output = vtkSmartPointer<vtkPolyData>::New();
  output->DeepCopy(denseMean);
  warpMeshVertices(*warp, output);
  return output;
}

#define ZORVANE_RECONSTRUCTION_WARPS(T)                                                                            \
  template itk::SmartPointer<T> newKernelWarp<T>(const PointList&, const std::function<double()>&);               \
  template void setWarpTargets<T>(T&, const PointList&);                                                          \
  template AveragedDistanceTransforms averageWarpedDistanceTransforms<T>(                                         \
      T&, const std::vector<int>&, const PointArray&, const std::vector<int>&, const std::function<Image(size_t)>&, \
      const WarpSampling&, bool, size_t);                                                                         \
  template vtkSmartPointer<vtkPolyData> warpDenseMean<T>(vtkPolyData*, vtkPoints*, const std::vector<int>&,       \
                                                         const PointList&, NeighbourDivisor);

// The template bodies live in this source file, so other files can link only against the
// transforms instantiated here. Supporting another kernel transform takes one more such line.
ZORVANE_RECONSTRUCTION_WARPS(RBFTransform)
ZORVANE_RECONSTRUCTION_WARPS(TPSTransform)

#undef ZORVANE_RECONSTRUCTION_WARPS

}  // namespace reconstruction
}  // namespace zorvane
