#pragma once

#include <itkPoint.h>
#include <itkSmartPointer.h>
#include <vtkSmartPointer.h>

#include <Eigen/Core>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "Image/Image.h"

class vtkPoints;
class vtkPolyData;

namespace itk {
template <typename TParametersValueType, unsigned int NInputDimensions, unsigned int NOutputDimensions>
class Transform;
}  // namespace itk

namespace zorvane {

//! The steps of a dense-mean surface reconstruction, shared by the application's
//! `SurfaceReconstructor` and the Python module's `ReconstructSurface`: the sparse mean,
//! the good/bad decision from the particles' normals, the warp from the sparse mean, the
//! representative shapes, the warped and averaged distance transforms, and the dense
//! mean warped onto a particle set. Each front end strings the steps together with its
//! own checks, messages and surface extraction.
//!
//! Every particle set holds one point per particle; particle i corresponds across the
//! sets, the sparse mean and the good flags. Stateless: the functions may run from
//! several threads at once on different data.
namespace reconstruction {

using PointList = std::vector<itk::Point<double, 3>>;
using PointArray = std::vector<PointList>;

//! How particle positions become VTK points: rounded to single precision, as the
//! application's stored particles are, or kept in double precision.
enum class PointPrecision { Single, Double };

//! What the per-particle sum of neighbour distances is divided by: the neighbours the
//! search found (all other points in a set of fewer than 7), or always 6.
enum class NeighbourDivisor { FoundNeighbours, Six };

//! The entry check of a dense-mean request, given the sizes of its three lists (local
//! sets, world sets, distance-transform files). True: the held dense mean is asked for
//! (`ready`, and all three lists empty). Otherwise `ready` is cleared, and
//! std::runtime_error "Invalid input for reconstruction!" is thrown unless all three
//! lists hold something and there are as many files as local sets.
bool heldDenseMeanRequested(bool& ready, size_t local, size_t world, size_t files);

//! The particles as VTK points of the precision's data type, in order.
vtkSmartPointer<vtkPoints> toVtkPoints(const PointList& points, PointPrecision precision);

//! The mean world position of every particle of the first set over all sets. Single
//! precision: each coordinate is rounded to float before it is summed, the sum divided
//! by the set count as a float and the quotient rounded again. Throws std::out_of_range
//! when a set holds fewer particles than the first.
vtkSmartPointer<vtkPoints> sparseMean(const PointArray& world, PointPrecision precision);

//! One P x 3 matrix of unit normals per set, read off the set's distance transform
//! (`load(s)` gives shape s's image) at its particles.
std::vector<Eigen::MatrixXd> particleNormals(const PointArray& local, const std::function<Image(size_t)>& load,
                                             PointPrecision precision);

//! Decides the good flags from the normals, with c = cos(maxAngleDegrees) and strict
//! comparisons (a normal that is not a number makes its particle bad).
//! Pairwise: flag i stays as it is only while normal_s(i) . normal_0(i) > c for every
//! further shape s (a false flag stays false). Spherical average: for the first
//! `sphericalCount` flags, flag i = 2 x (sum over shapes of normal_s(i) . a(i)) / S > c,
//! a(i) the normal of the shapes' averaged polar and azimuth angles. Throws
//! std::out_of_range when a shape holds fewer normals than flags.
void decideGoodParticles(std::vector<bool>& flags, const std::vector<Eigen::MatrixXd>& normals,
                         size_t sphericalCount, double maxAngleDegrees, bool pairwise);

//! The neighbours of a particle whose pairs with it markFoldedPairs checks.
constexpr int kFoldedPairNeighbours = 6;

//! Marks bad the good particles that some shape holds turned over against the sparse
//! mean (the rule of Mesh/FoldedPairs.h, over each particle's 6 nearest neighbours, with
//! `mean` as its reference and the `world` sets, at most half of them): any warp that
//! carries the mean onto that shape has to fold the surface around such a pair, and the
//! warps of a reconstruction use the good particles as landmarks.
void markFoldedPairs(std::vector<bool>& flags, const PointArray& world, vtkPoints* mean);

//! The indices below `count` whose flag is set, ascending.
std::vector<int> goodIndices(const std::vector<bool>& flags, size_t count);

//! Mean over `indices` of each point's summed distance to the others among its 7 nearest
//! points, divided as `divisor` says; not a number for no index.
double averageDistanceToNeighbors(vtkPoints* points, const std::vector<int>& indices, NeighbourDivisor divisor);

//! The points of `points` at `indices`, in that order.
PointList pointsAt(vtkPoints* points, const std::vector<int>& indices);
PointList pointsAt(const PointList& points, const std::vector<int>& indices);

//! A new kernel warp from `sources`: sigma (asked only of a transform that has one),
//! stiffness 1e-10, then the source landmarks, in this order (the compactly supported
//! transform prepares its kernel from the sigma when the sources arrive).
template <typename TransformType>
itk::SmartPointer<TransformType> newKernelWarp(const PointList& sources, const std::function<double()>& sigma);

//! Gives the warp its target landmarks, which solves it.
template <typename TransformType>
void setWarpTargets(TransformType& warp, const PointList& targets);

//! The representative shapes over the first `particleCount` particles of every shape:
//! the median shape for one cluster ("One cluster is given ..." on standard output),
//! else k-means++ seeds from a generator of its own seeded with the time in seconds
//! (fewer come back when the remaining shapes coincide with the chosen ones).
std::vector<int> representativeShapes(const PointArray& shapes, size_t particleCount, size_t clusters);

//! The grid on which the warped distance transforms of a dense mean are averaged: the
//! voxel lattice of `reference` (its spacing, direction and voxel positions) over the
//! box of the `mean` particles, grown on every side by the margin that `reference` leaves
//! around `referenceParticles` (the particles of the shape it belongs to) on that side,
//! and by at least 2 voxels. The mean lives in the world frame, which the groom's
//! centring and alignment move away from where the distance transforms lie; the
//! reference's own grid would only meet part of it. Voxels hold 0: only the geometry
//! is used.
Image meanCoveringGrid(const Image& reference, const PointList& referenceParticles, vtkPoints* mean);

//! Where the warped distance transforms are sampled: onto one reference grid with linear
//! interpolation and -100 where the warp leaves the image, or onto each image's own grid
//! with nearest-neighbour interpolation and the nearest border voxel outside.
struct WarpSampling {
  //! The reference grid; none: each image's own grid.
  std::optional<Image> referenceGrid;
};

//! The warped (and, when asked, unwarped) distance transforms of the centre shapes,
//! summed in centre order and multiplied by 1 / `divisor` rounded to single precision.
struct AveragedDistanceTransforms {
  Image warped;
  std::optional<Image> unwarped;
};

//! For every centre k in order: load(k), the warp's targets become local[k] at the good
//! indices, the image is warped as `sampling` says and added up. The unwarped images are
//! summed on the first one's grid: one of another size is sampled onto it where it lies,
//! as onto a reference grid.
template <typename TransformType>
AveragedDistanceTransforms averageWarpedDistanceTransforms(TransformType& warp, const std::vector<int>& centers,
                                                           const PointArray& local, const std::vector<int>& good,
                                                           const std::function<Image(size_t)>& load,
                                                           const WarpSampling& sampling, bool averageUnwarped,
                                                           size_t divisor);

//! Replaces every vertex of the mesh by its image under the transform (vertices in
//! parallel; the result does not depend on the split).
void warpMeshVertices(const itk::Transform<double, 3, 3>& transform, vtkPolyData* mesh);

//! The dense mean warped so that the sparse mean's particles at `good` land on the same
//! particles of `particles`: a deep copy of the dense mean with its vertices moved. The
//! sigma of a compactly supported warp comes from the given particles.
template <typename TransformType>
vtkSmartPointer<vtkPolyData> warpDenseMean(vtkPolyData* denseMean, vtkPoints* sparseMean, const std::vector<int>& good,
                                           const PointList& particles, NeighbourDivisor divisor);

}  // namespace reconstruction
}  // namespace zorvane
