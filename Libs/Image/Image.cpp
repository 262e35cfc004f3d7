/*
 * Holds a float volume as a shared ITK image and loads, saves, resamples, pads, crops and clips
 * it. Methods check for pixel data first, then either write to the held ITK image directly
 * (origin, spacing, direction, clip) or run an ITK filter and hand its output to replacePixelData,
 * which also discards the interpolator built on the old voxels. The transforms all end in the full
 * resample, whose transform maps output points back to input points, so they pass it the inverse
 * of the wanted motion. Scaling, rotating and reflecting move the origin so that center() is at
 * zero, resample there, then restore the origin. A static object registers ITK's file formats at
 * load, before an image can be read.
 */
#include "Image/Image.h"

#include <itkAffineTransform.h>
#include <itkBMPImageIOFactory.h>
#include <itkBioRadImageIOFactory.h>
#include <itkBruker2dseqImageIOFactory.h>
#include <itkConstantPadImageFilter.h>
#include <itkDataObject.h>
#include <itkFloatingPointExceptions.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMImageIOFactory.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkGE4ImageIOFactory.h>
#include <itkGE5ImageIOFactory.h>
#include <itkGiplImageIOFactory.h>
#include <itkHDF5ImageIOFactory.h>
#include <itkIdentityTransform.h>
#include <itkImageDuplicator.h>
#include <itkImage.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkImageSeriesReader.h>
#include <itkImageSourceCommon.h>
#include <itkJPEG2000ImageIOFactory.h>
#include <itkJPEGImageIOFactory.h>
#include <itkLSMImageIOFactory.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMINCImageIOFactory.h>
#include <itkMRCImageIOFactory.h>
#include <itkMultiThreaderBase.h>
#include <itkMetaImageIOFactory.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkNiftiImageIOFactory.h>
#include <itkObjectFactoryBase.h>
#include <itkOrientImageFilter.h>
#include <itkOutputWindow.h>
#include <itkPNGImageIOFactory.h>
#include <itkRegionOfInterestImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkScalableAffineTransform.h>
#include <itkSpatialOrientationAdapter.h>
#include <itkStimulateImageIOFactory.h>
#include <itkTIFFImageIOFactory.h>
#include <itkThreadPool.h>
#include <itkVTKImageIOFactory.h>
#include <vnl/algo/vnl_determinant.h>
#include <vtkImageData.h>
#include <vtkPlane.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Common/Exception.h"
#include "Image/GridSize.h"
#include "Image/CheckedImageReader.h"
#include "Image/ImageSave.h"
#include "Image/ImageVTKBridge.h"
#include "Image/SerialNrrdImageIO.h"
#include "Common/ZorvaneUtils.h"

namespace zorvane {

namespace {

// Debian's ITK is used without its generated factory registration, so the image
// library registers the image formats it reads and writes when it is loaded.
//
// It also makes ITK's process-wide state then. ITK makes it on first use without a
// lock (the factory list, the entries of its singleton index, the threader settings,
// the thread pool's globals, the global flags, the default region splitter), and
// threads that use ITK for the first time at once, as grooming's subjects do, corrupt
// the heap or the factory list: made here, before any thread of ours runs, it is only
// read later.
struct ItkProcessState {
  ItkProcessState() {
    itk::BMPImageIOFactory::RegisterOneFactory();
    itk::BioRadImageIOFactory::RegisterOneFactory();
    itk::Bruker2dseqImageIOFactory::RegisterOneFactory();
    itk::GDCMImageIOFactory::RegisterOneFactory();
    itk::GE4ImageIOFactory::RegisterOneFactory();
    itk::GE5ImageIOFactory::RegisterOneFactory();
    itk::GiplImageIOFactory::RegisterOneFactory();
    itk::HDF5ImageIOFactory::RegisterOneFactory();
    itk::JPEGImageIOFactory::RegisterOneFactory();
    itk::JPEG2000ImageIOFactory::RegisterOneFactory();
    itk::LSMImageIOFactory::RegisterOneFactory();
    itk::MINCImageIOFactory::RegisterOneFactory();
    itk::MRCImageIOFactory::RegisterOneFactory();
    itk::MetaImageIOFactory::RegisterOneFactory();
    itk::NiftiImageIOFactory::RegisterOneFactory();
    // ITK's NRRD IO held under a process-wide lock, in the place of ITK's own.
    SerialNrrdImageIOFactory::RegisterOneFactory();
    itk::PNGImageIOFactory::RegisterOneFactory();
    itk::StimulateImageIOFactory::RegisterOneFactory();
    itk::TIFFImageIOFactory::RegisterOneFactory();
    itk::VTKImageIOFactory::RegisterOneFactory();

    itk::ObjectFactoryBase::GetRegisteredFactories();  // moves the factories above into the list
    // The results of these calls are dropped; they are made only so that ITK creates the state
    // behind them now, on a single thread.
    itk::MultiThreaderBase::GetGlobalDefaultThreader();
    itk::MultiThreaderBase::GetGlobalMaximumNumberOfThreads();
    itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    itk::ThreadPool::GetDoNotWaitForThreads();  // its globals; the pool starts on first use
    itk::FloatingPointExceptions::GetEnabled();
    itk::OutputWindow::GetInstance();
    itk::DataObject::GetGlobalReleaseDataFlag();
    itk::Object::GetGlobalWarningDisplay();
    itk::ImageSourceCommon::GetGlobalDefaultSplitter();
  }
};
// Nothing reads this object: its constructor, run during static initialisation, is its whole
// effect. Without it the formats above would not be registered from here.
const ItkProcessState itkProcessState;

using ImageType = Image::ImageType;

// Copies the region into a new image; ITK's filter numbers the result from index 0 and moves the
// origin to the region's first voxel. crop and the shrinking part of pad rely on both.
ImageType::Pointer regionOfInterest(const ImageType::Pointer& image, const ImageType::RegionType& region) {
  using ROIFilter = itk::RegionOfInterestImageFilter<ImageType, ImageType>;
  auto roi = ROIFilter::New();
  roi->SetInput(image);
  roi->SetRegionOfInterest(region);
  roi->Update();
  return roi->GetOutput();
}

}  // namespace

//----------------------------------------------------------------------------
// Construction and value semantics

//! The interpolator of evaluate: built by the first evaluate under `build`, published
//! through `ready` so that later calls read it without a lock. Operations that replace
//! the pixel data (and own the image exclusively) drop it.
struct Image::Interpolation {
  // Held while the interpolator is being built, so that two first callers cannot both build one.
  std::mutex build;
  // Null until the interpolator is complete. It does not own the object; the smart pointer below
  // does.
  std::atomic<InterpolatorType*> ready{nullptr};
  itk::SmartPointer<InterpolatorType> interpolator;
};

Image::Image() : interpolation_(std::make_unique<Interpolation>()) {}

Image::Image(const Dims dims) : itkImage_(ImageType::New()), interpolation_(std::make_unique<Interpolation>()) {
  // Comes before the regions and the allocation, so an empty or oversized grid ends in
  // GridSizeError instead of reaching the allocator.
  checkGridSize(dims);
  ImageType::IndexType start;
  start.Fill(0);
  itkImage_->SetRegions(ImageType::RegionType(start, dims));
  itkImage_->Allocate();
}

Image::Image(const std::string& pathname)
    : itkImage_(read(pathname)), interpolation_(std::make_unique<Interpolation>()) {}

// Because the pointer is shared, setOrigin, setSpacing, setCoordsys and clip also change the
// caller's ITK image. Operations that end in replacePixelData switch to a new image and leave the
// caller's as it was.
Image::Image(ImageType::Pointer imagePtr) : itkImage_(imagePtr), interpolation_(std::make_unique<Interpolation>()) {
  if (!itkImage_) {
    throw std::invalid_argument("null imagePtr");
  }
}

Image::Image(const vtkSmartPointer<vtkImageData> vtkImage)
    : itkImage_(copyVTKImageToITK(vtkImage)), interpolation_(std::make_unique<Interpolation>()) {}

// The copy starts with an empty interpolator cache of its own, since the source's interpolator
// reads the source's voxels. Copying an image without pixel data gives another one, as cloneData
// passes null through.
Image::Image(const Image& img) : itkImage_(cloneData(img.itkImage_)), interpolation_(std::make_unique<Interpolation>()) {}

// The interpolator moves with the pixel data it reads.
Image::Image(Image&& img) : itkImage_(std::move(img.itkImage_)), interpolation_(std::move(img.interpolation_)) {
  // requireImage tests this pointer, so null is what makes later calls on the moved-from image
  // throw instead of touching its missing cache.
  img.itkImage_ = nullptr;
}

Image& Image::operator=(const Image& img) {
  if (this != &img) {
    // The clone is finished before anything is replaced, so if it throws, this image keeps its old
    // pixel data. This also gives a moved-from image a cache again.
    replacePixelData(cloneData(img.itkImage_));
  }
  return *this;
}

Image& Image::operator=(Image&& img) {
  // Without this test a self-move would set its own pixel pointer to null and lose the image.
  if (this != &img) {
    itkImage_ = std::move(img.itkImage_);
    img.itkImage_ = nullptr;
    interpolation_ = std::move(img.interpolation_);
  }
  return *this;
}

// Defined here rather than in the header because unique_ptr needs the complete Interpolation type
// to destroy it.
Image::~Image() = default;

void Image::requireImage() const {
  if (!itkImage_) {
    throw std::invalid_argument("Image invalid");
  }
}

// A fresh cache is needed as well as the new image: the old interpolator still points to the
// previous voxels and would go on answering from them. Pointers returned earlier by interpolator()
// die with the old cache, which is why the caller must own the image exclusively.
void Image::replacePixelData(ImageType::Pointer image) {
  itkImage_ = std::move(image);
  interpolation_ = std::make_unique<Interpolation>();
}

// Double-checked creation: the usual call costs one atomic load, and only callers that find
// nothing ready take the lock. The returned pointer stays valid until the pixel data is replaced
// or the image is assigned or destroyed.
Image::InterpolatorType* Image::interpolator() const {
  // Must come before the cache is dereferenced, since a moved-from image has no cache at all.
  requireImage();
  Interpolation& cache = *interpolation_;
  // The acquire pairs with the release store below: a thread that sees the pointer also sees the
  // interpolator fully set up with its input image.
  if (auto* ready = cache.ready.load(std::memory_order_acquire)) {
    return ready;
  }
  std::lock_guard<std::mutex> lock(cache.build);
  // Tested again under the lock, because another thread may have built it while this one was
  // waiting.
  if (!cache.interpolator) {
    cache.interpolator = InterpolatorType::New();
    cache.interpolator->SetInputImage(itkImage_);
  }
  cache.ready.store(cache.interpolator, std::memory_order_release);
  return cache.interpolator;
}

ImageType::Pointer Image::cloneData(const ImageType::Pointer image) {
  if (!image) {
    return nullptr;
  }
  using DuplicatorType = itk::ImageDuplicator<ImageType>;
  auto duplicator = DuplicatorType::New();
  duplicator->SetInputImage(image);
  duplicator->Update();
  // The returned smart pointer takes a reference to the output, which keeps it alive after the
  // duplicator is gone.
  return duplicator->GetOutput();
}

//----------------------------------------------------------------------------
// Geometry

Dims Image::dims() const {
  requireImage();
  return itkImage_->GetLargestPossibleRegion().GetSize();
}

Point3 Image::size() const {
  requireImage();
  const Dims d = dims();
  const Vector s = spacing();
  Point3 extent;
  // Counts whole voxels, not the distance between centres: 10 voxels at spacing 0.5 give 5.0,
  // while physicalBoundingBox() spans 4.5.
  for (unsigned i = 0; i < 3; i++) extent[i] = s[i] * static_cast<double>(d[i]);
  return extent;
}

Vector Image::spacing() const {
  requireImage();
  return itkImage_->GetSpacing();
}

Point3 Image::origin() const {
  requireImage();
  return itkImage_->GetOrigin();
}

Point3 Image::center() const {
  requireImage();
  Point3 c = origin();
  const Point3 s = size();
  for (unsigned i = 0; i < 3; i++) c[i] += s[i] / 2.0;
  return c;
}

Image::DirectionType Image::coordsys() const {
  requireImage();
  return itkImage_->GetDirection();
}

Image::ImagePtr Image::getITKImage() const { return itkImage_; }

//----------------------------------------------------------------------------
// VTK view and files

vtkSmartPointer<vtkImageData> Image::getVTKImage() const {
  requireImage();
  return makeVTKImageView(itkImage_);
}

// Loads in a fixed order: read the file, refuse geometry that later code cannot use, then turn the
// axes to RAI. A folder is handed to readDICOMImage instead.
ImageType::Pointer Image::read(const std::string& pathname) {
  if (pathname.empty()) {
    throw std::invalid_argument("Empty pathname");
  }
  if (ZorvaneUtils::is_directory(pathname)) {
    return readDICOMImage(pathname);
  }

  // Headers ITK's readers cannot survive are refused first (CheckedImageReader.h).
  ImageType::Pointer image;
  // Only ITK's own exceptions are turned into zorvane_exception; others from the reader pass
  // through unchanged.
  try {
    image = readCheckedImage(pathname);
  } catch (itk::ExceptionObject& exp) {
    throw zorvane_exception(exp.what());
  }
  // Later operations divide by the voxel counts and the spacing, and orient by the
  // direction: refuse what they cannot take, whatever the format.
  if (image->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    throw std::invalid_argument("the file holds an empty image");
  }
  const auto& direction = image->GetDirection();
  for (unsigned i = 0; i < 3; i++) {
    if (!std::isfinite(image->GetSpacing()[i]) || image->GetSpacing()[i] == 0.0 ||
        !std::isfinite(image->GetOrigin()[i])) {
      throw std::invalid_argument("the file holds a zero or non-finite spacing or origin");
    }
    for (unsigned j = 0; j < 3; j++) {
      if (!std::isfinite(direction[i][j])) {
        throw std::invalid_argument("the file holds a non-finite orientation");
      }
    }
  }
  // A direction matrix with perpendicular unit axes has a determinant of 1 or -1, so a value this
  // near 0 means that axes coincide or vanish. The finite checks must come first: with a NaN entry
  // this comparison would be false and the matrix would pass.
  if (std::abs(vnl_determinant(direction.GetVnlMatrix().as_ref())) < 1e-6) {
    throw std::invalid_argument("the file holds a singular orientation");
  }

  // Everything downstream assumes RAI: index axes along x, y and z of patient space.
  const auto orientation = itk::SpatialOrientationAdapter().FromDirectionCosines(image->GetDirection());
  // A file that is already RAI skips the filter and the second copy of the volume it would make.
  if (orientation != itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI) {
    using OrientFilter = itk::OrientImageFilter<ImageType, ImageType>;
    auto orienter = OrientFilter::New();
    // Makes the filter take the starting orientation from the image's direction matrix; otherwise
    // it would use one set by hand.
    orienter->UseImageDirectionOn();
    orienter->SetDesiredCoordinateOrientation(itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI);
    orienter->SetInput(image);
    orienter->Update();
    image = orienter->GetOutput();
  }
  return image;
}

// The GDCM name generator supplies the slice files of the folder in order, and the series reader
// stacks them into one volume. ITK failures come out as std::invalid_argument with the folder's
// name, unlike the zorvane_exception that read throws for a file.
ImageType::Pointer Image::readDICOMImage(const std::string& pathname) {
  if (pathname.empty()) {
    throw std::invalid_argument("Empty pathname");
  }
  using ReaderType = itk::ImageSeriesReader<ImageType>;
  try {
    auto nameGenerator = itk::GDCMSeriesFileNames::New();
    nameGenerator->SetInputDirectory(pathname);
    auto reader = ReaderType::New();
    // Set explicitly, so the slices are read as DICOM without asking the registered factories to
    // pick a reader.
    reader->SetImageIO(itk::GDCMImageIO::New());
    reader->SetFileNames(nameGenerator->GetInputFileNames());
    reader->Update();
    return reader->GetOutput();
  } catch (itk::ExceptionObject& exp) {
    throw std::invalid_argument("Failed to read DICOM from " + pathname + "(" + std::string(exp.what()) + ")");
  }
}

Image& Image::write(const std::string& filename, bool compressed) {
  requireImage();
  if (filename.empty()) {
    throw std::invalid_argument("Empty pathname");
  }
  // Through a temporary file, verified before it replaces the old one (ImageSave.h).
  saveImageFile(itkImage_, filename, compressed);
  return *this;
}

//----------------------------------------------------------------------------
// Resampling and transforms

Image& Image::resample(const TransformPtr transform, const Point3 origin, const Dims dims, const Vector spacing,
                       const ImageType::DirectionType direction, InterpolationType interp) {
  requireImage();
  // All arguments are checked before the filter is built, so a refused call leaves the image
  // untouched.
  if (interp != Linear && interp != NearestNeighbor) {
    throw std::invalid_argument("Unknown Image::InterpolationType");
  }
  for (unsigned i = 0; i < 3; i++) {
    // Written as a negation so that NaN is refused too; spacing <= 0 would be false for NaN and
    // let it through.
    if (!(spacing[i] > 0)) {
      throw std::invalid_argument("Spacing cannot b <= 0");
    }
  }
  checkGridSize(dims);

  using FilterType = itk::ResampleImageFilter<ImageType, ImageType, double, double>;
  auto resampler = FilterType::New();
  // Linear needs no branch because it is the resample filter's default interpolator.
  if (interp == NearestNeighbor) {
    resampler->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<ImageType, double>::New());
  }
  resampler->SetInput(itkImage_);
  if (transform) {
    resampler->SetTransform(transform);
  } else {
    resampler->SetTransform(itk::IdentityTransform<double, 3u>::New());
  }
  resampler->SetOutputOrigin(origin);
  resampler->SetOutputSpacing(spacing);
  resampler->SetOutputDirection(direction);
  resampler->SetSize(dims);
  ImageType::IndexType start;
  start.Fill(0);
  resampler->SetOutputStartIndex(start);
  // For each output voxel the filter sends its physical point through the transform and samples
  // the input there. Points that fall outside the input get the filter's default value, 0.
  resampler->Update();
  // Reached only when Update has succeeded; if it throws, the old voxels and geometry remain.
  replacePixelData(resampler->GetOutput());
  return *this;
}

// Derives a grid that covers the old extent and passes it to the full resample. With 10 voxels at
// spacing 1 and a new spacing of 2, the count is 5 and the origin moves by +0.5: the first voxel's
// outer corner was at origin - 0.5 and still is, since 0.5 - 1 = -0.5.
Image& Image::resample(const Vector& spacing, InterpolationType interp) {
  requireImage();
  Dims newDims;
  Point3 newOrigin = origin();
  for (unsigned i = 0; i < 3; i++) {
    if (!(spacing[i] > 0)) {
      throw std::invalid_argument("Spacing cannot b <= 0");
    }
    // Rounds down, so the new grid does not reach past the old extent: 10 voxels at spacing 1
    // resampled to 3 give 3 voxels, covering 9 of the 10 units.
    const double count = std::floor(static_cast<double>(dims()[i]) * this->spacing()[i] / spacing[i]);
    if (count < 1) {
      throw std::invalid_argument("Resampled image would have 0 voxels along an axis");
    }
    newDims[i] = gridCounts({count, 1.0, 1.0})[0];  // no cast of a count beyond the integers
    // keeps the outer corner of the first voxel in place
    newOrigin[i] += (spacing[i] - this->spacing()[i]) / 2.0;
  }
  return resample(nullptr, newOrigin, newDims, spacing, coordsys(), interp);
}

Image& Image::resample(double isoSpacing, InterpolationType interp) {
  requireImage();
  Vector spacing;
  spacing.Fill(isoSpacing);
  return resample(spacing, interp);
}

// Computes the spacing that spreads the new count over the old extent: 10 voxels at spacing 1
// resized to 5 get spacing 2. Here the centre of the first voxel stays in place, whereas resample
// by spacing keeps its outer corner.
Image& Image::resize(Dims logicalDims, InterpolationType interp) {
  requireImage();
  Vector newSpacing;
  for (unsigned i = 0; i < 3; i++) {
    if (logicalDims[i] == 0) {
      // With its own count filled in, the axis gets its old spacing back from the formula below,
      // and the division by 0 is avoided.
      logicalDims[i] = dims()[i];
    }
    newSpacing[i] = static_cast<double>(dims()[i]) * spacing()[i] / static_cast<double>(logicalDims[i]);
  }
  return resample(nullptr, origin(), logicalDims, newSpacing, coordsys(), interp);
}

Image& Image::applyTransform(const TransformPtr transform, InterpolationType interp) {
  requireImage();
  // Keeps the present grid, so content moved beyond its edges is lost and the space it leaves is
  // filled with 0.
  return resample(transform, origin(), dims(), spacing(), coordsys(), interp);
}

Image& Image::applyTransform(const TransformPtr transform, const Point3 origin, const Dims dims,
                             const Vector spacing, const ImageType::DirectionType direction,
                             InterpolationType interp) {
  requireImage();
  return resample(transform, origin, dims, spacing, direction, interp);
}

Image& Image::translate(const Vector& v) {
  requireImage();
  auto transform = itk::AffineTransform<double, 3u>::New();
  // Negated because the transform runs from output to input: for v = 2 along x, the output point
  // at x = 5 reads the input at x = 3, so content moves by +2.
  transform->Translate(-v);
  return applyTransform(transform.GetPointer(), Linear);
}

Image& Image::scale(const Vector& scale_vec) {
  requireImage();
  for (unsigned i = 0; i < 3; i++) {
    // A zero factor has no inverse for the transform below. Negative factors pass and mirror the
    // content as well.
    if (scale_vec[i] == 0) {
      throw std::invalid_argument("Invalid scale point");
    }
  }
  const Point3 oldOrigin = origin();
  // The transform acts about the physical point (0,0,0), so center() has to be moved there first.
  // The old origin is saved before this and put back at the end, leaving the grid where it was.
  recenter();
  // the transform maps output to input, so the content grows by scale_vec about (0,0,0) = center()
  auto transform = itk::AffineTransform<double, 3u>::New();
  transform->Scale(invertValue(scale_vec), false);
  applyTransform(transform.GetPointer(), Linear);
  return setOrigin(oldOrigin);
}

Image& Image::rotate(const double angle, const Vector& axis) {
  requireImage();
  if (!axis_is_valid(axis)) {
    throw std::invalid_argument("Invalid axis");
  }
  const Point3 oldOrigin = origin();
  recenter();
  auto transform = itk::AffineTransform<double, 3u>::New();
  // The angle is negated for the same output-to-input reason as in translate; recentering makes
  // the rotation turn about center().
  transform->Rotate3D(axis, -angle, false);
  applyTransform(transform.GetPointer(), Linear);
  return setOrigin(oldOrigin);
}

Image& Image::rotate(const double angle, Axis axis) {
  requireImage();
  Vector v;
  // ITK vectors do not start at zero, so the two components not set below must be cleared here.
  v.Fill(0.0);
  switch (axis) {
    case X:
    case Y:
    case Z:
      // Uses the enumerator as an index, so X, Y and Z must keep the values 0, 1 and 2.
      v[static_cast<unsigned>(axis)] = 1.0;
      break;
    default:
      throw std::invalid_argument("Unknown axis.");
  }
  return rotate(angle, v);
}

Image& Image::reflect(const Axis& axis) {
  requireImage();
  if (!axis_is_valid(axis)) {
    throw std::invalid_argument("Invalid axis");
  }
  Vector scale;
  scale.Fill(1.0);
  // A reflection is its own inverse, so unlike scale and rotate nothing has to be inverted: the
  // output at x = 3 reads the input at x = -3, and the reverse.
  scale[static_cast<unsigned>(axis)] = -1.0;
  auto transform = itk::ScalableAffineTransform<double, 3u>::New();
  transform->SetScale(scale);

  const Point3 oldOrigin = origin();
  recenter();
  applyTransform(transform.GetPointer(), Linear);
  return setOrigin(oldOrigin);
}

Image& Image::setOrigin(Point3 origin) {
  requireImage();
  // Only the geometry changes and no voxel is resampled; the interpolator can stay because the
  // voxel buffer is the same.
  itkImage_->SetOrigin(origin);
  return *this;
}

// Relabels the voxel size without resampling, so the physical extent grows or shrinks with it. Use
// resample to keep the extent.
Image& Image::setSpacing(Vector spacing) {
  requireImage();
  for (unsigned i = 0; i < 3; i++) {
    if (!(spacing[i] > 0)) {
      throw std::invalid_argument("Spacing cannot b <= 0");
    }
  }
  itkImage_->SetSpacing(spacing);
  return *this;
}

Image& Image::setCoordsys(ImageType::DirectionType coordsys) {
  requireImage();
  itkImage_->SetDirection(coordsys);
  return *this;
}

// For 10 voxels at spacing 1 the extent is 10 and the origin becomes -5, so center() gives -5 + 5
// = 0.
Image& Image::recenter() {
  requireImage();
  Point3 newOrigin;
  const Point3 extent = size();
  for (unsigned i = 0; i < 3; i++) {
    newOrigin[i] = -extent[i] / 2.0;
  }
  return setOrigin(newOrigin);
}

// An unweighted mean: a voxel in the range counts once, whatever its value. With the default range
// (0, 1], voxels of 0 and 2 are left out while 0.5 and 1 count the same. NaN fails both
// comparisons and is skipped.
Point3 Image::centerOfMass(PixelType minVal, PixelType maxVal) const {
  requireImage();
  double sum[3] = {0.0, 0.0, 0.0};
  size_t count = 0;
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(itkImage_, itkImage_->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const PixelType value = it.Get();
    if (value > minVal && value <= maxVal) {
      Point3 p;
      itkImage_->TransformIndexToPhysicalPoint(it.GetIndex(), p);
      for (unsigned i = 0; i < 3; i++) sum[i] += p[i];
      count++;
    }
  }
  // Avoids dividing by zero when no voxel is in the range.
  if (count == 0) {
    return center();
  }
  Point3 com;
  for (unsigned i = 0; i < 3; i++) com[i] = sum[i] / static_cast<double>(count);
  return com;
}

TransformPtr Image::createCenterOfMassTransform() {
  requireImage();
  auto transform = itk::AffineTransform<double, 3u>::New();
  // Used in a resample, this brings the centre of mass to center(): with the mass at x = 7 and
  // center() at 5 the translation is +2, so the output at 5 reads the input at 7.
  transform->Translate(centerOfMass(0.0, 1.0) - center());
  return transform.GetPointer();
}

//----------------------------------------------------------------------------
// Regions, padding, cropping and clipping

IndexRegion Image::logicalBoundingBox() const {
  requireImage();
  Coord min, max;
  for (unsigned i = 0; i < 3; i++) {
    min[i] = 0;
    // Converted to a signed index before the subtraction, because the voxel counts are unsigned.
    max[i] = static_cast<itk::IndexValueType>(dims()[i]) - 1;
  }
  return IndexRegion(min, max);
}

PhysicalRegion Image::physicalBoundingBox() const {
  requireImage();
  Point3 min = origin();
  Point3 max = origin();
  for (unsigned i = 0; i < 3; i++) {
    max[i] += (static_cast<double>(dims()[i]) - 1.0) * spacing()[i];
  }
  return PhysicalRegion(min, max);
}

PhysicalRegion Image::physicalBoundingBox(PixelType isoValue) const {
  requireImage();
  PhysicalRegion bbox;
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(itkImage_, itkImage_->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    // The threshold itself is included, unlike the lower bound in centerOfMass.
    if (it.Get() >= isoValue) {
      bbox.expand(logicalToPhysical(it.GetIndex()));
    }
  }
  return bbox;
}

Point3 Image::logicalToPhysical(const Coord& c) const {
  requireImage();
  Point3 p;
  itkImage_->TransformIndexToPhysicalPoint(c, p);
  return p;
}

PhysicalRegion Image::logicalToPhysical(IndexRegion region) const {
  requireImage();
  // Maps only the two corners, so min and max stay in order as long as the index axes run along
  // the positive physical axes.
  return PhysicalRegion(logicalToPhysical(region.min), logicalToPhysical(region.max));
}

Coord Image::physicalToLogical(const Point3& p) const {
  requireImage();
  Coord c;
  // ITK's return value, which tells whether the index lies in the image, is dropped; isInside
  // makes that test on the index itself.
  itkImage_->TransformPhysicalPointToIndex(p, c);
  return c;
}

IndexRegion Image::physicalToLogical(PhysicalRegion region) const {
  requireImage();
  return IndexRegion(physicalToLogical(region.min), physicalToLogical(region.max));
}

bool Image::isInside(const Point3& p) const {
  requireImage();
  // Rounding to the nearest index lets points up to half a voxel outside the outer centres count
  // as inside: for 10 voxels at origin 0 and spacing 1, x = -0.5 gives index 0 and is inside,
  // while 9.5 gives 10 and is not.
  return itkImage_->GetLargestPossibleRegion().IsInside(physicalToLogical(p));
}

Image::ImageIterator Image::iterator() {
  requireImage();
  return ImageIterator(itkImage_, itkImage_->GetRequestedRegion());
}

Image& Image::pad(int padding, PixelType value) { return pad(padding, padding, padding, value); }

// Splits the counts into a growing and a shrinking part and applies them in that order. Counts (2,
// -1, 0) on a 10 x 10 x 10 image give grow (2, 0, 0) and shrink (0, 1, 0), so the result is 14 x 8
// x 10.
Image& Image::pad(int padx, int pady, int padz, PixelType value) {
  requireImage();
  const int counts[3] = {padx, pady, padz};
  Dims grow, shrink;
  bool anyShrink = false;
  for (unsigned i = 0; i < 3; i++) {
    // Computed in 64 bits because doubling a large int could overflow. Ten voxels with a count of
    // -5 leave 0 and are refused; -4 leaves 2.
    if (static_cast<int64_t>(dims()[i]) + 2 * static_cast<int64_t>(counts[i]) <= 0) {
      throw std::invalid_argument("Invalid padding: no voxels would remain along an axis");
    }
    grow[i] = static_cast<itk::SizeValueType>(std::max(0, counts[i]));
    shrink[i] = static_cast<itk::SizeValueType>(std::max(0, -counts[i]));
    anyShrink = anyShrink || counts[i] < 0;
  }
  Dims padded;
  for (unsigned i = 0; i < 3; i++) {
    padded[i] = static_cast<itk::SizeValueType>(static_cast<int64_t>(dims()[i]) + 2 * static_cast<int64_t>(counts[i]));
  }
  // Checks the final size before any voxels are changed; the overload called below checks the
  // grown grid again.
  checkGridSize(padded);

  // Skipped only when nothing grows and something shrinks. With all counts 0 the padding filter
  // still runs and produces an equal image.
  if (grow[0] || grow[1] || grow[2] || !anyShrink) {
    pad(grow, grow, value);
  }
  if (anyShrink) {
    // a negative count removes voxels from both sides; like crop, the result starts
    // at index 0 with its origin at the first kept voxel
    auto region = itkImage_->GetLargestPossibleRegion();
    // The region's own start index is used because, after the padding above, the first voxel need
    // not be at index 0.
    auto start = region.GetIndex();
    auto size = region.GetSize();
    for (unsigned i = 0; i < 3; i++) {
      start[i] += static_cast<itk::IndexValueType>(shrink[i]);
      // Cannot wrap below zero: an axis that shrinks was not grown, and the first loop made sure
      // that at least one voxel remains on it.
      size[i] -= 2 * shrink[i];
    }
    replacePixelData(regionOfInterest(itkImage_, ImageType::RegionType(start, size)));
  }
  return *this;
}

Image& Image::pad(Dims lowerExtendRegion, Dims upperExtendRegion, PixelType value) {
  requireImage();
  Dims padded;
  for (unsigned i = 0; i < 3; i++) {
    const auto limit = std::numeric_limits<itk::SizeValueType>::max() - dims()[i];
    // The lower bound is compared first so that limit - lowerExtendRegion cannot wrap around in
    // unsigned arithmetic. Together the two tests guarantee that the sum below fits.
    if (lowerExtendRegion[i] > limit || upperExtendRegion[i] > limit - lowerExtendRegion[i]) {
      throw GridSizeError("the image would have more than " + std::to_string(limit) + " voxels along an axis");
    }
    padded[i] = dims()[i] + lowerExtendRegion[i] + upperExtendRegion[i];
  }
  checkGridSize(padded);
  using PadFilter = itk::ConstantPadImageFilter<ImageType, ImageType>;
  auto padder = PadFilter::New();
  padder->SetInput(itkImage_);
  padder->SetPadLowerBound(lowerExtendRegion);
  padder->SetPadUpperBound(upperExtendRegion);
  padder->SetConstant(value);
  // ITK keeps the origin and lets the region start before the old first index: padding 10 voxels
  // by 2 on both sides gives indices -2 to 11, so old indices still name the same voxels.
  padder->Update();
  replacePixelData(padder->GetOutput());
  return *this;
}

// Turns the region into the amounts missing on each side. With 10 voxels (last index 9), a region
// from -3 to 12 needs 3 below and 3 above. A side already covered gets 0, so this overload does
// not remove voxels.
Image& Image::pad(IndexRegion& region, PixelType value) {
  requireImage();
  Dims lower, upper;
  for (unsigned i = 0; i < 3; i++) {
    const auto last = static_cast<itk::IndexValueType>(dims()[i]) - 1;
    lower[i] = static_cast<itk::SizeValueType>(std::max<itk::IndexValueType>(0, -region.min[i]));
    upper[i] = static_cast<itk::SizeValueType>(std::max<itk::IndexValueType>(0, region.max[i] - last));
  }
  return pad(lower, upper, value);
}

Image& Image::crop(PhysicalRegion region, const int padding) {
  requireImage();
  // Limits the region to the box of voxel centres before the test below, which then rejects a
  // region that has no extent left along some axis.
  region.shrink(physicalBoundingBox());
  if (!(region.max[0] > region.min[0] && region.max[1] > region.min[1] && region.max[2] > region.min[2])) {
    throw std::invalid_argument("Invalid region specified (it may lie outside physical bounds of image).");
  }
  // Converted to indices before padding, because padding is a number of voxels rather than a
  // physical length.
  IndexRegion indexRegion = physicalToLogical(region);
  indexRegion.pad(padding);

  ImageType::IndexType start;
  ImageType::SizeType size;
  for (unsigned i = 0; i < 3; i++) {
    start[i] = indexRegion.min[i];
    // Both bounds are inclusive, hence the + 1: indices 2 to 5 are 4 voxels.
    size[i] = static_cast<itk::SizeValueType>(indexRegion.max[i] - indexRegion.min[i] + 1);
  }
  replacePixelData(regionOfInterest(itkImage_, ImageType::RegionType(start, size)));
  return *this;
}

Image& Image::clip(const Plane plane, const PixelType val) {
  requireImage();
  const Vector normal = getNormal(plane);
  // A zero normal would make every side value 0, so the loop would run and clip nothing without
  // any error.
  if (!axis_is_valid(normal)) {
    throw std::invalid_argument("Invalid clipping plane (zero length normal)");
  }
  const Point3 planeOrigin = getOrigin(plane);

  itk::ImageRegionIteratorWithIndex<ImageType> it(itkImage_, itkImage_->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const Point3 p = logicalToPhysical(it.GetIndex());
    double side = 0.0;
    for (unsigned i = 0; i < 3; i++) side += normal[i] * (p[i] - planeOrigin[i]);
    // Only the sign of the dot product matters, so the normal need not have unit length. With
    // normal (0,0,1) and the plane at z = 5, a voxel at z = 4 gives -1 and is overwritten, while
    // one at z = 5 gives 0 and is kept.
    if (side < 0.0) {
      it.Set(val);
    }
  }
  return *this;
}

//----------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, const Image& img) {
  // All values are fetched before the first output, so an image without pixel data throws from
  // dims() and leaves the stream without a partial record.
  const Dims dims = img.dims();
  const Point3 origin = img.origin();
  const Point3 size = img.size();
  const Vector spacing = img.spacing();
  return os << "{\n\tdims: [" << dims[0] << ", " << dims[1] << ", " << dims[2] << "],\n\torigin: [" << origin[0]
            << ", " << origin[1] << ", " << origin[2] << "],\n\tsize: [" << size[0] << ", " << size[1] << ", "
            << size[2] << "],\n\tspacing: [" << spacing[0] << ", " << spacing[1] << ", " << spacing[2] << "]\n}";
}

}  // namespace zorvane
