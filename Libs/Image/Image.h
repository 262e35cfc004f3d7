#pragma once

#include <itkMatrix.h>
#include <itkSmartPointer.h>
#include <vtkSmartPointer.h>

#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Common/Region.h"
#include "Common/Zorvane.h"

class vtkImageData;

// ITK's image and transform templates are only named here; the files that work on
// voxels or build transforms include the ITK headers they use.
namespace itk {
template <typename TPixel, unsigned int VImageDimension>
class Image;
template <typename TImage>
class ImageRegionIterator;
template <typename TParametersValueType, unsigned int NInputDimensions, unsigned int NOutputDimensions>
class Transform;
template <typename TInputImage, typename TCoordRep>
class LinearInterpolateImageFunction;
template <typename TInputImage>
class StatisticsImageFilter;
}  // namespace itk

namespace zorvane {

class Mesh;

//! ITK transform over double, 3-D to 3-D; a null pointer stands for the identity.
using TransformPtr = itk::SmartPointer<itk::Transform<double, 3u, 3u>>;

//! A 3-D volume of float voxels with a physical geometry (origin, spacing,
//! direction), held as a reference-counted ITK image. Copies are deep; moves and
//! construction from an ITK pointer share. Operations that change the image do so
//! in place and return *this so that calls chain.
//!
//! A const method, and evaluate, is safe to call from many threads at once while no
//! thread changes the image; compare is the exception (ITK filters set the requested
//! region of their input).
class Image {
 public:
  enum InterpolationType { Linear, NearestNeighbor };

  using PixelType = float;
  using ImageType = itk::Image<PixelType, 3u>;
  using ImagePtr = itk::SmartPointer<ImageType>;
  using DirectionType = itk::Matrix<double, 3u, 3u>;
  using ImageIterator = itk::ImageRegionIterator<ImageType>;
  using InterpolatorType = itk::LinearInterpolateImageFunction<ImageType, double>;

  //--------------------------------------------------------------------------
  // Construction and value semantics

  //! Holds no image (as a moved-from image): every operation on it but assignment,
  //! getITKImage (null) and the destructor throws std::invalid_argument "Image invalid".
  Image();
  //! New image at the origin with unit spacing and identity direction; voxels unset.
  explicit Image(const Dims dims);
  explicit Image(const std::string& pathname);
  //! Shares the given ITK image (no copy).
  explicit Image(ImagePtr imagePtr);
  //! Copies the VTK image data (cast to float) into a new buffer.
  explicit Image(const vtkSmartPointer<vtkImageData> vtkImage);
  Image(const Image& img);
  Image(Image&& img);
  Image& operator=(const Image& img);
  Image& operator=(Image&& img);
  ~Image();

  //! Deep copy of an ITK image (geometry and voxels).
  static ImagePtr cloneData(const ImagePtr image);

  //--------------------------------------------------------------------------
  // Geometry

  Dims dims() const;
  //! Physical extent: spacing times dims, per axis.
  Point3 size() const;
  Vector spacing() const;
  Point3 origin() const;
  //! origin + size / 2 per axis (direction not applied): half a voxel beyond the
  //! middle of the voxel centres.
  Point3 center() const;
  DirectionType coordsys() const;

  //! The pixel data itself (shared), for callers running ITK code of their own;
  //! null for an image that holds none.
  ImagePtr getITKImage() const;

  //--------------------------------------------------------------------------
  // VTK view and files

  //! Zero-copy VTK view of the voxels: valid and sharing the buffer for as long
  //! as the returned object lives (it keeps the current ITK image alive).
  vtkSmartPointer<vtkImageData> getVTKImage() const;

  //! Reads any registered image format, or a folder as a DICOM series; files are
  //! reoriented to RAI.
  static ImagePtr read(const std::string& pathname);
  static ImagePtr readDICOMImage(const std::string& pathname);
  //! Writes by the file name's extension.
  Image& write(const std::string& filename, bool compressed = true);

  //! Extensions offered by file dialogs and imports.
  static std::vector<std::string> getSupportedTypes() {
    return {"nrrd", "nii", "nii.gz", "mhd", "tiff", "jpeg", "jpg", "png", "dcm", "ima"};
  }

  //--------------------------------------------------------------------------
  // Resampling and transforms (content moves by the inverse of the transform)

  //! Resamples through transform (identity when null) onto exactly this grid.
  Image& resample(const TransformPtr transform, const Point3 origin, const Dims dims, const Vector spacing,
                  const DirectionType direction, InterpolationType interp = Linear);
  //! Keeps the physical extent with the new spacing (the first voxel's outer corner stays).
  Image& resample(const Vector& spacing, InterpolationType interp = Linear);
  Image& resample(double isoSpacing = 1.0, InterpolationType interp = Linear);
  //! Keeps the physical extent with new dims (0 keeps an axis); origin unchanged.
  Image& resize(Dims logicalDims, InterpolationType interp = Linear);

  Image& applyTransform(const TransformPtr transform, InterpolationType interp = Linear);
  Image& applyTransform(const TransformPtr transform, const Point3 origin, const Dims dims, const Vector spacing,
                        const DirectionType direction, InterpolationType interp = Linear);

  //! Content moves by +v on the same grid.
  Image& translate(const Vector& v);
  //! Content scaled by s about center().
  Image& scale(const Vector& scale_vec);
  //! Content rotated by angle (radians, right-hand rule) about center().
  Image& rotate(const double angle, const Vector& axis);
  Image& rotate(const double angle, Axis axis);
  //! Content mirrored along axis through center().
  Image& reflect(const Axis& axis);

  Image& setOrigin(Point3 origin);
  Image& setSpacing(Vector spacing);
  Image& setCoordsys(DirectionType coordsys);
  //! Origin at -size/2, so that center() is the physical origin.
  Image& recenter();

  //! Mean physical position of the voxels with minVal < value <= maxVal; center() if none.
  Point3 centerOfMass(PixelType minVal = 0.0, PixelType maxVal = 1.0) const;
  //! Translation from center() to centerOfMass(0, 1).
  TransformPtr createCenterOfMassTransform();

  //--------------------------------------------------------------------------
  // Regions, padding, cropping and clipping

  //! (0,0,0) to dims - 1.
  IndexRegion logicalBoundingBox() const;
  //! Box of the voxel centres: origin to origin + (dims - 1) * spacing.
  PhysicalRegion physicalBoundingBox() const;
  //! Box of the physical points of every voxel >= isoValue (empty when none).
  PhysicalRegion physicalBoundingBox(PixelType isoValue) const;

  Point3 logicalToPhysical(const Coord& c) const;
  PhysicalRegion logicalToPhysical(IndexRegion region) const;
  //! Nearest index (halves round up); no bounds check.
  Coord physicalToLogical(const Point3& p) const;
  IndexRegion physicalToLogical(PhysicalRegion region) const;
  bool isInside(const Point3& p) const;

  //! Voxels of the requested region in ITK order (x fastest).
  ImageIterator iterator();

  //! Pads padding voxels on both sides of every axis; a negative count removes
  //! voxels instead (see pad(padx, pady, padz, value)).
  Image& pad(int padding, PixelType value = 0.0);
  //! Pads each count on both sides of its axis, keeping the origin. Negative counts
  //! remove that many voxels from both sides: the result then starts at index 0
  //! with its origin at the first kept voxel.
  Image& pad(int padx, int pady, int padz, PixelType value = 0.0);
  Image& pad(Dims lowerExtendRegion, Dims upperExtendRegion, PixelType value = 0.0);
  //! Pads so that the index region (pre-padding indexing) is covered.
  Image& pad(IndexRegion& region, PixelType value = 0.0);
  //! Crops to region (intersected with physicalBoundingBox()), grown by padding voxels.
  Image& crop(PhysicalRegion region, const int padding = 0);
  //! Sets every voxel strictly behind the plane (against its normal) to value.
  Image& clip(const Plane plane, const PixelType val = 0.0);

  //--------------------------------------------------------------------------
  // Filters: voxel values change, the grid stays (ImageFilters.cpp,
  // ImageLevelSetFilters.cpp, ImageSmoothingFilters.cpp)

  //! Smooth level set of a binary volume; layers 0 keeps the filter's own count.
  Image& antialias(unsigned iterations = 50, double maxRMSErr = 0.01, int layers = 3);
  //! Voxels with minVal + FLT_EPSILON <= v <= maxVal become innerVal, others outerVal
  //! (the sum is taken in float, so a voxel equal to minVal is outside for |minVal| < 2).
  Image& binarize(PixelType minVal = 0.0, PixelType maxVal = std::numeric_limits<PixelType>::max(),
                  PixelType innerVal = 1.0, PixelType outerVal = 0.0);
  //! 1 where the voxel equals label, 0 elsewhere.
  Image& extractLabel(const PixelType label = 1.0);
  //! Fills the holes of the foreground (the voxels above foreground): background
  //! regions that no path of face-adjacent background voxels joins to the image
  //! border take the image's largest value; every other voxel is unchanged.
  Image& closeHoles(const PixelType foreground = 0.0);
  //! 1 on the largest 26-connected object (voxels >= 1 after truncation to 8 bits), 0 elsewhere.
  Image& isolate();
  //! Signed distance to the isoValue level set: negative where the image is below
  //! isoValue, positive above it (so positive inside a 1-inside segmentation), in
  //! physical units (see ImageLevelSetFilters.cpp). Within bandWidth voxel widths (of
  //! the largest spacing) of the level set the values are those of a level-set
  //! reinitialisation over the whole volume; farther out, the Euclidean distance of
  //! the same inside/outside split, never less than the band. Throws
  //! std::invalid_argument "band width must be at least 8 voxels" below 8, and
  //! "Unable to compute the distance transform: the image holds NaN voxels" (a NaN is
  //! neither inside nor outside), "... the image holds infinite voxels" and "... the
  //! isovalue is not a finite number" (neither places a surface), and "... no voxel
  //! crosses the isovalue <isoValue>: there is no surface" when no voxel equals it and
  //! the voxels do not lie on both sides of it.
  Image& computeDT(PixelType isoValue = 0.0, double bandWidth = 8.0);
  //! Curvature-flow denoising, time step 0.0625.
  Image& applyCurvatureFilter(unsigned iterations = 10);
  Image& applyGradientFilter();
  //! Sigmoid of every voxel, in [0, 1].
  Image& applySigmoidFilter(double alpha = 10.0, double beta = 10.0);
  //! Topology-preserving geodesic active contour with this image as the initial
  //! level set; throws std::invalid_argument "Invalid feature image" without pixel data.
  Image& applyTPLevelSetFilter(const Image& featureImage, double scaling = 20.0);
  //! applyTPLevelSetFilter with the sigmoid of the gradient magnitude of a copy of
  //! this image as the feature image.
  Image& topologyPreservingSmooth(float scaling = 20.0, float sigmoidAlpha = 10.0, float sigmoidBeta = 10.0);
  //! Window [minVal, maxVal] mapped linearly to [0, 255], clamped outside. Throws
  //! std::invalid_argument when minVal == maxVal (an empty window).
  Image& applyIntensityFilter(double minVal, double maxVal);
  //! Discrete Gaussian with variance sigma^2 on every axis (physical units). Throws
  //! std::invalid_argument "sigma must be a finite number" for NaN or infinity, and
  //! "sigma <sigma> is too large for this image's spacing (the blurred voxels are not
  //! finite)" when the filter's kernel overflows (a sigma beyond about 26 voxels of an
  //! axis): a finite image then keeps its voxels.
  Image& gaussianBlur(double sigma = 0.0);

  //--------------------------------------------------------------------------
  // Arithmetic, statistics, comparison and conversion (ImageArithmetic.cpp;
  // toMesh lives in the mesh library, which links this one)

  //! Negates every voxel of this image itself.
  Image& operator-();
  //! Voxel-wise by position in the buffer; throws std::invalid_argument
  //! "images must have same logical dims" when dims differ.
  Image operator+(const Image& other) const;
  Image& operator+=(const Image& other);
  Image operator-(const Image& other) const;
  Image& operator-=(const Image& other);
  //! Voxel-wise product; ITK refuses images that do not occupy the same space.
  Image operator*(const Image& other) const;

  Image operator+(const PixelType x) const;
  Image& operator+=(const PixelType x);
  Image operator-(const PixelType x) const;
  Image& operator-=(const PixelType x);
  Image operator*(const PixelType x) const;
  Image& operator*=(const PixelType x);
  Image operator/(const PixelType x) const;
  Image& operator/=(const PixelType x);

  using StatsFilterType = itk::StatisticsImageFilter<ImageType>;
  //! A statistics filter run over the whole image, for reading several values.
  itk::SmartPointer<StatsFilterType> statsFilter();
  PixelType min();
  PixelType max();
  PixelType mean();
  //! Sample standard deviation (N - 1).
  PixelType std();

  //! True when at most tolerance (a fraction in [0, 1]) of the voxels differ by more
  //! than precision; false when ITK refuses the comparison (different dims, or a
  //! different geometry with verifyall).
  bool compare(const Image& other, bool verifyall = true, double tolerance = 0.0, double precision = 1e-12) const;

  //! Tri-linear value at a physical point. Throws std::invalid_argument "Point is
  //! outside the image" for a point that isInside refuses. The first call builds the
  //! interpolator, once, under a lock.
  PixelType evaluate(Point3 p);

  //! Iso-surface at isoValue in physical coordinates; empty when nothing crosses it.
  //! Throws std::invalid_argument "Unable to convert the image to a mesh: the isovalue
  //! is not a finite number" for a NaN or infinite isoValue.
  Mesh toMesh(PixelType isoValue = 1.0) const;

  //! Rigid transform (an itk::AffineTransform) for resampling this image onto target,
  //! from ICP of the isoValue surfaces of both distance transforms; the identity (with
  //! messages on standard error) when a surface is empty (defined in the mesh library).
  TransformPtr createRigidRegistrationTransform(const Image& target, float isoValue = 0.0,
                                                unsigned iterations = 20);

 private:
  //! Throws std::invalid_argument "Image invalid" when the image holds no pixel data
  //! (default-constructed or moved from); every operation but getITKImage checks it.
  void requireImage() const;

  //! Takes the result of a filter as the pixel data; empties the interpolator cache.
  void replacePixelData(ImagePtr image);

  //! The interpolator of evaluate, built once for the current pixel data.
  InterpolatorType* interpolator() const;

  struct Interpolation;

  ImagePtr itkImage_;
  // Null only in a moved-from image.
  std::unique_ptr<Interpolation> interpolation_;
};

//! Six lines: {, dims, origin, size, spacing, } (no newline after the brace).
std::ostream& operator<<(std::ostream& os, const Image& img);

//! Scalar forms taking a double: the scalar is applied in single precision.
Image operator*(const Image& img, const double x);
Image operator/(const Image& img, const double x);
Image& operator*=(Image& img, const double x);
Image& operator/=(Image& img, const double x);

}  // namespace zorvane
