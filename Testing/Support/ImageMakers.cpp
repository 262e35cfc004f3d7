/*
 * Builds synthetic float volumes from formulas and writes a volume out as a DICOM series. The
 * makers share one path: makeImage allocates the grid, then fill evaluates a function of the voxel
 * index at each voxel, or FillBuffer sets one value. Some formulas work in physical coordinates
 * and some in voxel indices, which decides whether spacing and origin change the shape or just
 * place it. The signs differ too: sphere distances are negative inside, ellipsoid distances
 * positive inside.
 */
#include "Support/ImageMakers.h"

#include <itkGDCMImageIO.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkImageSeriesWriter.h>
#include <itkMetaDataObject.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace zorvane {
namespace test {

namespace {

// The index region starts at 0 and the direction stays ITK's default identity. Allocate leaves the
// pixels uninitialized, so a caller must write every voxel before the image is read.
FloatImage::Pointer makeImage(const std::array<size_t, 3>& dims, const std::array<double, 3>& spacing,
                              const std::array<double, 3>& origin) {
  auto image = FloatImage::New();
  FloatImage::IndexType start;
  start.Fill(0);
  FloatImage::SizeType size;
  FloatImage::SpacingType sp;
  FloatImage::PointType org;
  for (unsigned i = 0; i < 3; i++) {
    size[i] = dims[i];
    sp[i] = spacing[i];
    org[i] = origin[i];
  }
  image->SetRegions(FloatImage::RegionType(start, size));
  image->SetSpacing(sp);
  image->SetOrigin(org);
  image->Allocate();
  return image;
}

// Passes the index rather than the physical point, so a formula in physical units has to apply
// origin and spacing itself. It ignores direction unless valueAt accounts for it.
template <typename F>
void fill(const FloatImage::Pointer& image, F valueAt) {
  itk::ImageRegionIteratorWithIndex<FloatImage> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    it.Set(valueAt(it.GetIndex()));
  }
}

}  // namespace

FloatImage::Pointer makeSphereDistance(std::array<size_t, 3> dims, std::array<double, 3> spacing, double radius,
                                       std::array<double, 3> center, std::array<double, 3> origin) {
  auto image = makeImage(dims, spacing, origin);
  fill(image, [&](const FloatImage::IndexType& idx) {
    double r = 0.0;
    for (unsigned i = 0; i < 3; i++) {
      const double d = origin[i] + static_cast<double>(idx[i]) * spacing[i] - center[i];
      r += d * d;
    }
    return static_cast<float>(std::sqrt(r) - radius);
  });
  return image;
}

// Scales the normalized radius by the shortest semi-axis, which gives a smooth field that is zero
// on the surface but is not the Euclidean distance in general. With semi-axes 14, 11 and 9 the
// centre gets 9, the surface 0, and a point at twice the surface radius -9.
FloatImage::Pointer makeEllipsoidDistance(std::array<size_t, 3> dims, std::array<double, 3> spacing,
                                          std::array<double, 3> semiAxes, std::array<double, 3> center,
                                          std::array<double, 3> origin) {
  auto image = makeImage(dims, spacing, origin);
  const double smallest = std::min({semiAxes[0], semiAxes[1], semiAxes[2]});
  fill(image, [&](const FloatImage::IndexType& idx) {
    double r = 0.0;
    for (unsigned i = 0; i < 3; i++) {
      const double d = (origin[i] + static_cast<double>(idx[i]) * spacing[i] - center[i]) / semiAxes[i];
      r += d * d;
    }
    return static_cast<float>((1.0 - std::sqrt(r)) * smallest);
  });
  return image;
}

FloatImage::Pointer makeConstantImage(std::array<size_t, 3> dims, float value, std::array<double, 3> spacing,
                                      std::array<double, 3> origin) {
  auto image = makeImage(dims, spacing, origin);
  image->FillBuffer(value);
  return image;
}

// Copy axis i runs along source axis axes[i], backwards where flip[i] is set. The axes must be a
// permutation of 0, 1, 2, otherwise some components of corner and source are never set.
FloatImage::Pointer makeReorientedCopy(const FloatImage::Pointer& image, std::array<unsigned, 3> axes,
                                       std::array<bool, 3> flip) {
  const auto size = image->GetLargestPossibleRegion().GetSize();
  std::array<size_t, 3> dims;
  std::array<double, 3> spacing;
  FloatImage::IndexType corner;
  FloatImage::DirectionType direction;
  direction.Fill(0.0);
  for (unsigned i = 0; i < 3; i++) {
    dims[i] = size[axes[i]];
    spacing[i] = image->GetSpacing()[axes[i]];
    // The source voxel that becomes index (0, 0, 0) of the copy: on a flipped axis of 10 voxels it
    // is index 9, otherwise 0.
    corner[axes[i]] = flip[i] ? static_cast<FloatImage::IndexValueType>(size[axes[i]]) - 1 : 0;
    // Column i of the direction matrix is the physical direction of copy axis i, so the single
    // nonzero entry sits in row axes[i].
    direction(axes[i], i) = flip[i] ? -1.0 : 1.0;
  }
  // The origin has to be the physical position of that corner voxel, so that flipping an axis does
  // not shift the content in space.
  FloatImage::PointType origin;
  image->TransformIndexToPhysicalPoint(corner, origin);
  auto copy = makeImage(dims, spacing, {origin[0], origin[1], origin[2]});
  copy->SetDirection(direction);
  fill(copy, [&](const FloatImage::IndexType& idx) {
    FloatImage::IndexType source;
    for (unsigned i = 0; i < 3; i++) {
      // Must agree with corner above: on a flipped axis of 10 voxels, copy index 0 reads source
      // index 9 and copy index 9 reads source index 0.
      source[axes[i]] = flip[i] ? static_cast<FloatImage::IndexValueType>(dims[i]) - 1 - idx[i] : idx[i];
    }
    return image->GetPixel(source);
  });
  return copy;
}

FloatImage::Pointer makeEllipsoidSegmentation(std::array<size_t, 3> dims, std::array<double, 3> spacing,
                                              std::array<double, 3> semiAxes, std::array<double, 3> origin) {
  auto image = makeImage(dims, spacing, origin);
  fill(image, [&](const FloatImage::IndexType& idx) {
    double r = 0.0;
    for (unsigned i = 0; i < 3; i++) {
      // Offsets are counted in voxels from the middle of the grid, so the semi-axes are in voxels
      // too, and spacing and origin do not change which voxels are set. With 32 voxels the middle
      // is 15.5, and a semi-axis of 8 reaches from index 8 to 23 along the central line.
      const double d = (static_cast<double>(idx[i]) - (static_cast<double>(dims[i]) - 1.0) / 2.0) / semiAxes[i];
      r += d * d;
    }
    return r <= 1.0 ? 1.0f : 0.0f;
  });
  return image;
}

FloatImage::Pointer makeBumpedEllipsoidSegmentation(std::array<size_t, 3> dims, std::array<double, 3> spacing,
                                                    const BumpedEllipsoid& shape, std::array<double, 3> origin) {
  auto image = makeImage(dims, spacing, origin);
  fill(image, [&](const FloatImage::IndexType& idx) {
    std::array<double, 3> x;
    for (unsigned i = 0; i < 3; i++) x[i] = origin[i] + static_cast<double>(idx[i]) * spacing[i];
    // The shape is evaluated at the physical position, so here origin and spacing do decide which
    // voxels fall inside; level 0 counts as inside.
    return shape.level(x) <= 0.0 ? 1.0f : 0.0f;
  });
  return image;
}

FloatImage::Pointer makeRampImage(std::array<size_t, 3> dims, std::array<double, 3> spacing,
                                  std::array<double, 3> origin) {
  auto image = makeImage(dims, spacing, origin);
  fill(image, [](const FloatImage::IndexType& idx) { return static_cast<float>(idx[0]); });
  return image;
}

FloatImage::Pointer makeIndexCodedImage(std::array<size_t, 3> dims, std::array<double, 3> spacing,
                                        std::array<double, 3> origin) {
  auto image = makeImage(dims, spacing, origin);
  fill(image, [](const FloatImage::IndexType& idx) {
    // Index (3, 2, 1) becomes 10203, so a pixel value tells where it came from. Codes are unique
    // while x and y stay below 100, and exact while they stay within 2^24, where float stops
    // holding every integer.
    return static_cast<float>(idx[0] + 100 * idx[1] + 10000 * idx[2]);
  });
  return image;
}

// Converts the volume to short, prepares one file name and one tag dictionary per slice along the
// third axis, and lets the series writer pair them by position.
void writeDICOMSeries(const FloatImage::Pointer& image, const std::string& folder) {
  using ShortImage = itk::Image<short, 3u>;
  using SliceImage = itk::Image<short, 2u>;

  auto shorts = ShortImage::New();
  shorts->CopyInformation(image);
  shorts->SetRegions(image->GetLargestPossibleRegion());
  shorts->Allocate();
  itk::ImageRegionIteratorWithIndex<ShortImage> out(shorts, shorts->GetLargestPossibleRegion());
  for (; !out.IsAtEnd(); ++out) {
    // Rounds to the nearest integer, halves away from zero (2.5 becomes 3), so fractions are lost;
    // values must fit in a short.
    out.Set(static_cast<short>(std::lround(image->GetPixel(out.GetIndex()))));
  }

  auto io = itk::GDCMImageIO::New();
  // Keeps the UIDs set in the dictionaries below; otherwise GDCM generates its own.
  io->KeepOriginalUIDOn();
  const auto direction = image->GetDirection();
  const auto spacing = image->GetSpacing();
  const size_t slices = image->GetLargestPossibleRegion().GetSize()[2];

  std::vector<std::string> names;
  std::vector<itk::MetaDataDictionary*> dictionaries;
  // Sized up front because dictionaries holds pointers into it, which growth of the vector would
  // invalidate.
  std::vector<itk::MetaDataDictionary> storage(slices);
  for (size_t k = 0; k < slices; k++) {
    char name[32];
    std::snprintf(name, sizeof(name), "/slice%03zu.dcm", k);
    names.push_back(folder + name);

    FloatImage::IndexType index;
    index[0] = 0;
    index[1] = 0;
    index[2] = static_cast<itk::IndexValueType>(k);
    FloatImage::PointType position;
    image->TransformIndexToPhysicalPoint(index, position);

    std::ostringstream pos, orient, pixelSpacing, instance;
    // Each slice carries the physical position of its own first voxel, which lets a reader order
    // the slices and recover their distance.
    pos << position[0] << "\\" << position[1] << "\\" << position[2];
    // The direction matrix holds the axes in its columns, so the row direction is column 0 and the
    // column direction column 1.
    orient << direction[0][0] << "\\" << direction[1][0] << "\\" << direction[2][0] << "\\" << direction[0][1]
           << "\\" << direction[1][1] << "\\" << direction[2][1];
    // DICOM puts the distance between rows first, hence y before x.
    pixelSpacing << spacing[1] << "\\" << spacing[0];
    instance << k + 1;

    itk::MetaDataDictionary& dict = storage[k];
    itk::EncapsulateMetaData<std::string>(dict, "0008|0060", "CT");
    itk::EncapsulateMetaData<std::string>(dict, "0028|0004", "MONOCHROME2");
    itk::EncapsulateMetaData<std::string>(dict, "0008|0016", "1.2.840.10008.5.1.4.1.1.2");
    itk::EncapsulateMetaData<std::string>(dict, "0020|000d", "1.2.826.0.1.3680043.2.1125.1");
    itk::EncapsulateMetaData<std::string>(dict, "0020|000e", "1.2.826.0.1.3680043.2.1125.1.1");
    // The study and series UIDs are the same for all slices, which groups them into one volume,
    // while this one must differ per slice.
    itk::EncapsulateMetaData<std::string>(dict, "0008|0018",
                                          "1.2.826.0.1.3680043.2.1125.1.1." + std::to_string(k + 1));
    itk::EncapsulateMetaData<std::string>(dict, "0020|0013", instance.str());
    itk::EncapsulateMetaData<std::string>(dict, "0020|0032", pos.str());
    itk::EncapsulateMetaData<std::string>(dict, "0020|0037", orient.str());
    itk::EncapsulateMetaData<std::string>(dict, "0028|0030", pixelSpacing.str());
    itk::EncapsulateMetaData<std::string>(dict, "0018|0050", std::to_string(spacing[2]));
    dictionaries.push_back(&dict);
  }

  auto writer = itk::ImageSeriesWriter<ShortImage, SliceImage>::New();
  writer->SetInput(shorts);
  writer->SetImageIO(io);
  writer->SetFileNames(names);
  writer->SetMetaDataDictionaryArray(&dictionaries);
  writer->Update();
}

FloatImage::Pointer makeShellCT(double innerRadius, double outerRadius, double value, double spacing,
                                double halfExtent) {
  // Rounds up, so the grid covers at least the cube from -halfExtent to halfExtent: a half extent
  // of 10 with spacing 3 gives 7 voxels, reaching from -10 to 11.
  const size_t n = static_cast<size_t>(std::ceil(2.0 * halfExtent / spacing));
  // Voxel centres start half a voxel inside the lower face: -9.75 for a half extent of 10 and
  // spacing 0.5.
  const double first = -halfExtent + 0.5 * spacing;
  auto image = makeImage({n, n, n}, {spacing, spacing, spacing}, {first, first, first});
  fill(image, [&](const FloatImage::IndexType& idx) {
    double r = 0.0;
    for (unsigned i = 0; i < 3; i++) {
      const double d = first + static_cast<double>(idx[i]) * spacing;
      r += d * d;
    }
    r = std::sqrt(r);
    // Both radii belong to the shell; the cavity and the outside are 0.
    return static_cast<float>(r >= innerRadius && r <= outerRadius ? value : 0.0);
  });
  return image;
}

}  // namespace test
}  // namespace zorvane
