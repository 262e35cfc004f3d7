#pragma once

#include <itkImage.h>
#include <itkImageRegionIterator.h>
#include <itkTransform.h>
#include <vtkSmartPointer.h>

#include <ostream>
#include <string>
#include <vector>

#include "Region.h"
#include "Zorvane.h"

class vtkImageData;

namespace itk {
template <typename TInputImage, typename TCoordRep>
class LinearInterpolateImageFunction;
}

namespace zorvane {

class Mesh;

//! ITK transform over double, 3-D to 3-D; a null pointer stands for the identity.
using TransformPtr = itk::Transform<double, 3u, 3u>::Pointer;

//! A 3-D volume of float voxels with a physical geometry (origin, spacing,
//! direction), held as a reference-counted ITK image. Copies are deep; moves and
//! construction from an ITK pointer share. Operations that change the image do so
//! in place and return *this so that calls chain.
class Image {
 public:
  enum InterpolationType { Linear, NearestNeighbor };

  using PixelType = float;
  using ImageType = itk::Image<PixelType, 3u>;
  using ImageIterator = itk::ImageRegionIterator<ImageType>;
  using InterpolatorType = itk::LinearInterpolateImageFunction<ImageType, double>;

  //--------------------------------------------------------------------------
  // Construction and value semantics

  //! Holds no image (as a moved-from image).
  Image();
  //! New image at the origin with unit spacing and identity direction; voxels unset.
  explicit Image(const Dims dims);
  explicit Image(const std::string& pathname);
  //! Shares the given ITK image (no copy).
  explicit Image(ImageType::Pointer imagePtr);
  //! Copies the VTK image data (cast to float) into a new buffer.
  explicit Image(const vtkSmartPointer<vtkImageData> vtkImage);
  Image(const Image& img);
  Image(Image&& img);
  Image& operator=(const Image& img);
  Image& operator=(Image&& img);
  ~Image();

  //! Deep copy of an ITK image (geometry and voxels).
  static ImageType::Pointer cloneData(const ImageType::Pointer image);

  //--------------------------------------------------------------------------
  // Geometry

  Dims dims() const { return itkImage_->GetLargestPossibleRegion().GetSize(); }
  //! Physical extent: spacing times dims, per axis.
  Point3 size() const {
    Point3 s;
    for (unsigned i = 0; i < 3; i++) s[i] = spacing()[i] * static_cast<double>(dims()[i]);
    return s;
  }
  Vector spacing() const { return itkImage_->GetSpacing(); }
  Point3 origin() const { return itkImage_->GetOrigin(); }
  //! origin + size / 2 per axis (direction not applied): half a voxel beyond the
  //! middle of the voxel centres.
  Point3 center() const {
    Point3 c = origin();
    const Point3 s = size();
    for (unsigned i = 0; i < 3; i++) c[i] += s[i] / 2.0;
    return c;
  }
  ImageType::DirectionType coordsys() const { return itkImage_->GetDirection(); }

  //! The pixel data itself (shared), for callers running ITK code of their own.
  ImageType::Pointer getITKImage() const { return itkImage_; }

  //--------------------------------------------------------------------------
  // VTK view and files

  //! Zero-copy VTK view of the voxels: valid and sharing the buffer for as long
  //! as the returned object lives (it keeps the current ITK image alive).
  vtkSmartPointer<vtkImageData> getVTKImage() const;

  //! Reads any registered image format, or a folder as a DICOM series; files are
  //! reoriented to RAI.
  static ImageType::Pointer read(const std::string& pathname);
  static ImageType::Pointer readDICOMImage(const std::string& pathname);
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
                  const ImageType::DirectionType direction, InterpolationType interp = Linear);
  //! Keeps the physical extent with the new spacing (the first voxel's outer corner stays).
  Image& resample(const Vector& spacing, InterpolationType interp = Linear);
  Image& resample(double isoSpacing = 1.0, InterpolationType interp = Linear);
  //! Keeps the physical extent with new dims (0 keeps an axis); origin unchanged.
  Image& resize(Dims logicalDims, InterpolationType interp = Linear);

  Image& applyTransform(const TransformPtr transform, InterpolationType interp = Linear);
  Image& applyTransform(const TransformPtr transform, const Point3 origin, const Dims dims, const Vector spacing,
                        const ImageType::DirectionType direction, InterpolationType interp = Linear);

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
  Image& setCoordsys(ImageType::DirectionType coordsys);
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

 private:
  //! Takes the result of a filter as the pixel data; empties the interpolator cache.
  void replacePixelData(ImageType::Pointer image);

  ImageType::Pointer itkImage_;
  itk::SmartPointer<InterpolatorType> interpolator_;
};

//! Six lines: {, dims, origin, size, spacing, } (no newline after the brace).
std::ostream& operator<<(std::ostream& os, const Image& img);

}  // namespace zorvane
