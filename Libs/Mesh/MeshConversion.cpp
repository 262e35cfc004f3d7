// Comparison of two meshes with fixed tolerances, and conversion of a surface into a
// binary image or a signed distance image.

#include <itkImage.h>
#include <tbb/blocked_range.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkImageStencil.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataToImageStencil.h>
#include <vtkSelectEnclosedPoints.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <stdexcept>
#include <vector>

#include "Image/GridSize.h"
#include "Common/ParallelFor.h"
#include "Geometry/PointMeshDistance.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace zorvane {

//---------------------------------------------------------------------------
// Comparison. Summary lines go to standard error, the differing elements with their
// values to standard output.

bool Mesh::compare(const Mesh& other, const double eps) const {
  // The stages run in a fixed order and the first one that fails ends the comparison, so a false
  // result reports one kind of difference even when several exist. The later stages compare
  // element by element.
  requireMesh();
  const PointType c1 = center(), c2 = other.center();
  for (unsigned i = 0; i < 3; i++) {
    // The test is written as a negated "less than" so that a NaN coordinate counts as a
    // difference: every comparison with NaN is false, and a plain ">= 0.01" would let it through.
    if (!(std::abs(c1[i] - c2[i]) < 0.01)) {
      std::cerr << "centers differ!\n";
      return false;
    }
  }
  const PointType m1 = centerOfMass(), m2 = other.centerOfMass();
  for (unsigned i = 0; i < 3; i++) {
    // This tolerance is ten times tighter than the one for the centers: a shift of 0.005 along one
    // axis passes the loop above but fails here.
    if (!(std::abs(m1[i] - m2[i]) < 0.001)) {
      std::cerr << "coms differ!\n";
      return false;
    }
  }
  if (numPoints() != other.numPoints()) {
    std::cerr << "num pts differ\n";
    return false;
  }
  if (numFaces() != other.numFaces()) {
    std::cerr << "num faces differ\n";
    return false;
  }
  if (!compareAllPoints(other)) {
    std::cerr << "points differ\n";
    return false;
  }
  if (!compareAllFaces(other)) {
    std::cerr << "faces differ\n";
    return false;
  }
  // The caller's eps reaches the field values and nothing else; the geometry stages above keep
  // their fixed tolerances whatever eps is.
  if (!compareAllFields(other, eps)) {
    std::cerr << "fields differ\n";
    return false;
  }
  return true;
}

// Points are paired by index, so the same surface with its points numbered differently compares as
// different. A mesh without data is an error here and throws, rather than counting as a
// difference.
bool Mesh::compareAllPoints(const Mesh& other) const {
  if (!poly_data_ || !other.poly_data_) {
    throw std::invalid_argument("invalid meshes");
  }
  // The loop below reads both meshes with this mesh's point count, so the counts must agree first.
  // compare() has checked this already, but a direct call has not.
  if (numPoints() != other.numPoints()) {
    std::cerr << "meshes differ in number of points";
    return false;
  }
  for (int i = 0; i < numPoints(); i++) {
    double p1[3], p2[3];
    poly_data_->GetPoint(i, p1);
    other.poly_data_->GetPoint(i, p2);
    for (unsigned j = 0; j < 3; j++) {
      // The tolerance applies to each axis separately, not to the distance: a point moved by 0.01
      // along all three axes passes although it lies about 0.017 away.
      if (!(std::abs(p1[j] - p2[j]) < 0.011)) {
        // The report goes through printf while other output may sit in the buffer of std::cout.
        // Flushing that first, and stdout afterwards, keeps the text in order.
        std::cout << std::flush;
        printf("%ith points not equal ([%0.8f, %0.8f, %0.8f], [%0.8f, %0.8f, %0.8f])\n", i, p1[0], p1[1], p1[2],
               p2[0], p2[1], p2[2]);
        fflush(stdout);
        return false;
      }
    }
  }
  return true;
}

// Faces must match by index and by the order of their point ids. The triangles (0, 1, 2) and (1,
// 2, 0) have the same corners and orientation but are reported as different.
bool Mesh::compareAllFaces(const Mesh& other) const {
  if (!poly_data_ || !other.poly_data_) {
    throw std::invalid_argument("invalid meshes");
  }
  if (numFaces() != other.numFaces()) {
    std::cerr << "meshes differ in number of faces";
    return false;
  }
  auto ids1 = vtkSmartPointer<vtkIdList>::New();
  auto ids2 = vtkSmartPointer<vtkIdList>::New();
  for (int i = 0; i < numFaces(); i++) {
    poly_data_->GetCellPoints(i, ids1);
    other.poly_data_->GetCellPoints(i, ids2);
    // The lengths are compared first and the loop stops once same is false, so ids2 is not read
    // past its end when the two faces have different numbers of corners.
    bool same = ids1->GetNumberOfIds() == ids2->GetNumberOfIds();
    for (vtkIdType k = 0; same && k < ids1->GetNumberOfIds(); k++) {
      same = ids1->GetId(k) == ids2->GetId(k);
    }
    if (!same) {
      std::cout << std::flush;
      printf("%ith face not equal (", i);
      printf("[ ");
      for (vtkIdType k = 0; k < ids1->GetNumberOfIds(); k++) {
        printf("%lld ", static_cast<long long>(ids1->GetId(k)));
      }
      printf("], [ ");
      for (vtkIdType k = 0; k < ids2->GetNumberOfIds(); k++) {
        printf("%lld ", static_cast<long long>(ids2->GetId(k)));
      }
      printf("]");
      printf(")\n");
      fflush(stdout);
      return false;
    }
  }
  return true;
}

bool Mesh::compareAllFields(const Mesh& other, const double eps) const {
  if (!poly_data_ || !other.poly_data_) {
    throw std::invalid_argument("Invalid meshes");
  }
  const std::vector<std::string> names1 = getFieldNames();
  const std::vector<std::string> names2 = other.getFieldNames();
  // With equal counts, finding each name of this mesh in the other is enough when names are
  // unique. For example, {a, b} against {a, c} passes this test and fails below on b.
  if (names1.size() != names2.size()) {
    std::cerr << "Mesh have different number of fields\n";
    return false;
  }
  for (const auto& name : names1) {
    if (std::find(names2.begin(), names2.end(), name) == names2.end()) {
      std::cerr << "Both meshes don't have " << name << " field\n";
      return false;
    }
  }
  for (const auto& name : names1) {
    // The empty second name makes compareField() look up the same name in both meshes.
    if (!compareField(other, name, "", eps)) {
      std::cerr << name << " fields are not the same\n";
      return false;
    }
  }
  return true;
}

bool Mesh::compareField(const Mesh& other_mesh, const std::string& name1, const std::string& name2,
                        const double eps) const {
  requireMesh();
  // Both lookups are for point fields, so face fields are not compared. getField() throws
  // std::invalid_argument for a missing field instead of returning null, so a name that one mesh
  // lacks ends in an exception, not in false.
  auto field1 = getField(name1, Point);
  auto field2 = other_mesh.getField(name2.empty() ? name1 : name2, Point);

  if (field1->GetNumberOfTuples() != field2->GetNumberOfTuples() ||
      field1->GetNumberOfComponents() != field2->GetNumberOfComponents()) {
    std::cerr << "Fields are not the same size\n";
    return false;
  }

  for (vtkIdType i = 0; i < field1->GetNumberOfTuples(); i++) {
    for (int j = 0; j < field1->GetNumberOfComponents(); j++) {
      const double a = field1->GetComponent(i, j);
      const double b = field2->GetComponent(i, j);
      // A positive eps is a strict absolute tolerance; zero or a negative eps selects epsEqual()
      // with 1e-5 instead. With a positive eps, two NaN values at the same place count as
      // different, because their difference is NaN.
      const bool equal = eps > 0 ? std::abs(a - b) < eps : epsEqual(a, b, 1e-5);
      if (!equal) {
        std::cout << std::flush;
        printf("%ith values not equal (%0.8f != %0.8f)\n", static_cast<int>(i), a, b);
        fflush(stdout);
        return false;
      }
    }
  }
  return true;
}

//---------------------------------------------------------------------------
// Conversion to images

namespace {

// An inverted box, with each minimum at 1e9 and each maximum at -1e9, stands for "no region
// given", and callers then use the mesh's bounding box. All six values must match exactly;
// changing one of them makes the region explicit.
bool isDefaultRegion(const PhysicalRegion& region) {
  for (unsigned i = 0; i < 3; i++) {
    if (region.min[i] != 1e9 || region.max[i] != -1e9) {
      return false;
    }
  }
  return true;
}

//! Refuses spacings that cannot make a grid, before anything is allocated; the text
//! is the image type's own.
void checkSpacing(const Mesh::PointType& spacing) {
  for (unsigned i = 0; i < 3; i++) {
    // Negating "greater than zero" refuses NaN along with zero and negative spacings. The voxel
    // counts are computed by dividing by these values.
    if (!(spacing[i] > 0)) {
      throw std::invalid_argument("Spacing cannot b <= 0");
    }
  }
}

//! The cells of the surface as triangles for the point-mesh distance: polygons as fans
//! from their first vertex, strips as their triangles, line segments as triangles
//! (i, j, j) and vertices as (i, i, i), so that every cell counts, as it does for a
//! cell locator.
void surfaceTriangles(vtkPolyData* poly, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
  // Row i of V is point i, unused points included, so the point ids of the cells can serve
  // directly as row indices in F.
  const vtkIdType n = poly->GetNumberOfPoints();
  V.resize(n, 3);
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    poly->GetPoint(i, p);
    V.row(i) << p[0], p[1], p[2];
  }
  std::vector<Eigen::Vector3i> triangles;
  triangles.reserve(static_cast<size_t>(poly->GetNumberOfCells()));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < poly->GetNumberOfCells(); c++) {
    const int type = poly->GetCellType(c);
    poly->GetCellPoints(c, ids);
    const vtkIdType m = ids->GetNumberOfIds();
    auto id = [&ids](vtkIdType k) { return static_cast<int>(ids->GetId(k)); };
    if (m == 0) {
      continue;
    }
    switch (type) {
      case VTK_TRIANGLE_STRIP:
        // A strip of m points gives m - 2 triangles: points 0 to 3 make (0, 1, 2) and (1, 2, 3).
        // The winding alternates along the strip, which does not matter for an unsigned distance.
        for (vtkIdType k = 0; k + 2 < m; k++) {
          triangles.emplace_back(id(k), id(k + 1), id(k + 2));
        }
        break;
      case VTK_LINE:
      case VTK_POLY_LINE:
        for (vtkIdType k = 0; k + 1 < m; k++) {
          triangles.emplace_back(id(k), id(k + 1), id(k + 1));
        }
        break;
      case VTK_VERTEX:
      case VTK_POLY_VERTEX:
        for (vtkIdType k = 0; k < m; k++) {
          triangles.emplace_back(id(k), id(k), id(k));
        }
        break;
      default:
        // The fan loop below makes no triangle for fewer than three points, so cells of one or two
        // points are added here as degenerate triangles and are not added twice.
        if (m == 1) {
          triangles.emplace_back(id(0), id(0), id(0));
        } else if (m == 2) {
          triangles.emplace_back(id(0), id(1), id(1));
        }
        // A pentagon becomes (0, 1, 2), (0, 2, 3) and (0, 3, 4).
        for (vtkIdType k = 1; k + 1 < m; k++) {
          triangles.emplace_back(id(0), id(k), id(k + 1));
        }
        break;
    }
  }
  // F gets its size only now, because the number of triangles depends on the cell types and is not
  // known before the walk.
  F.resize(static_cast<Eigen::Index>(triangles.size()), 3);
  for (size_t t = 0; t < triangles.size(); t++) {
    F.row(static_cast<Eigen::Index>(t)) = triangles[t].transpose();
  }
}

//! Voxels along each axis of the region, rounded up (0 for an empty axis); a count too
//! large to convert is refused with GridSizeError.
Dims voxelCounts(const PhysicalRegion& region, const Mesh::PointType& spacing) {
  std::array<double, 3> extent;
  for (unsigned i = 0; i < 3; i++) {
    extent[i] = (region.max[i] - region.min[i]) / spacing[i];
  }
  return gridCounts(extent);
}

}  // namespace

Image Mesh::toImage(PhysicalRegion region, PointType spacing) const {
  requireMesh();
  checkSpacing(spacing);
  // The placeholder must be replaced before counting: its maximum lies below its minimum, which
  // would give negative extents.
  if (isDefaultRegion(region)) {
    region = boundingBox();
  }
  const Dims counts = voxelCounts(region, spacing);
  // The total size is checked before the image is allocated, so an oversized request fails with an
  // exception instead of a huge allocation.
  checkGridSize(counts);
  // VTK image extents are ints.
  for (unsigned i = 0; i < 3; i++) {
    if (counts[i] > static_cast<itk::SizeValueType>(std::numeric_limits<int>::max())) {
      throw GridSizeError("the image would have " + std::to_string(counts[i]) + " voxels along an axis");
    }
  }

  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetOrigin(region.min[0], region.min[1], region.min[2]);
  image->SetSpacing(spacing[0], spacing[1], spacing[2]);
  // VTK extents include both ends, hence the minus one: 34 voxels run from 0 to 33. An axis with
  // no voxels gets the range 0 to -1, which VTK treats as empty.
  image->SetExtent(0, static_cast<int>(counts[0]) - 1, 0, static_cast<int>(counts[1]) - 1, 0,
                   static_cast<int>(counts[2]) - 1);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
  vtkDataArray* scalars = image->GetPointData()->GetScalars();
  if (scalars) {
    // The image starts as all ones; the stencil step then keeps them inside the surface and writes
    // the background value 0 outside, which yields the binary image.
    scalars->Fill(1);
  }

  auto stencilSource = vtkSmartPointer<vtkPolyDataToImageStencil>::New();
  stencilSource->SetInputData(poly_data_);
  // This gives the stencil the origin, spacing and extent of the image, so that its spans line up
  // with the voxels they are applied to.
  stencilSource->SetInformationInput(image);
  stencilSource->Update();

  auto stencil = vtkSmartPointer<vtkImageStencil>::New();
  stencil->SetInputData(image);
  stencil->SetStencilConnection(stencilSource->GetOutputPort());
  stencil->ReverseStencilOff();
  stencil->SetBackgroundColor(0, 0, 0, 0);
  stencil->Update();

  return Image(vtkSmartPointer<vtkImageData>(stencil->GetOutput()));
}

Image Mesh::toDistanceTransform(PhysicalRegion region, const PointType spacing, const itk::Size<3u> padding) const {
  requireMesh();
  checkSpacing(spacing);
  if (isDefaultRegion(region)) {
    region = boundingBox();
  }

  const Dims counts = voxelCounts(region, spacing);
  Dims dims;
  Point3 origin;
  Vector imageSpacing;
  for (unsigned i = 0; i < 3; i++) {
    // Rearranged so that the test itself cannot overflow: once it passes, counts[i] + 2 *
    // padding[i] fits the size type.
    if (padding[i] > (std::numeric_limits<itk::SizeValueType>::max() - counts[i]) / 2) {
      throw GridSizeError("the image would have more than " + std::to_string(counts[i]) + " voxels along an axis");
    }
    dims[i] = counts[i] + 2 * padding[i];
    imageSpacing[i] = spacing[i];
    // Padding is added on both sides, so the origin moves back by one side's width and voxel
    // padding[i] lands on region.min[i]. With 34 voxels, padding 2, spacing 0.5 and a minimum of
    // 10, the axis gets 38 voxels starting at 9.
    origin[i] = region.min[i] - spacing[i] * static_cast<double>(padding[i]);
  }
  checkGridSize(dims);
  Image image(dims);
  image.setSpacing(imageSpacing);
  image.setOrigin(origin);

  Image::ImageType::Pointer itkImage = image.getITKImage();
  const Image::ImageType::RegionType imageRegion = itkImage->GetLargestPossibleRegion();
  const size_t numVoxels = imageRegion.GetNumberOfPixels();
  // A region that is flat along an axis without padding has no voxels; returning here skips the
  // surface work and hands back an empty image.
  if (numVoxels == 0) {
    return image;
  }

  // Buffer order: x fastest, then y, then z.
  auto indexOf = [&dims](size_t k) {
    // With dims 4, 3 and 2, k = 17 gives x = 17 % 4 = 1, y = (17 / 4) % 3 = 1 and z = 17 / 12 = 1;
    // back again, 1 + 1 * 4 + 1 * 12 = 17.
    Image::ImageType::IndexType index;
    index[0] = static_cast<itk::IndexValueType>(k % dims[0]);
    index[1] = static_cast<itk::IndexValueType>((k / dims[0]) % dims[1]);
    index[2] = static_cast<itk::IndexValueType>(k / (dims[0] * dims[1]));
    return index;
  };

  // Classify every voxel centre once as inside or outside the surface.
  auto voxelCentres = vtkSmartPointer<vtkPoints>::New();
  // SetPoint() writes into existing storage without growing it, so the full size is set first.
  // Point k is voxel k in buffer order, which lets the loop below ask IsInside() with the buffer
  // index.
  voxelCentres->SetNumberOfPoints(static_cast<vtkIdType>(numVoxels));
  for (size_t k = 0; k < numVoxels; k++) {
    Point3 p;
    itkImage->TransformIndexToPhysicalPoint(indexOf(k), p);
    voxelCentres->SetPoint(static_cast<vtkIdType>(k), p[0], p[1], p[2]);
  }
  auto voxelData = vtkSmartPointer<vtkPolyData>::New();
  voxelData->SetPoints(voxelCentres);
  auto enclosed = vtkSmartPointer<vtkSelectEnclosedPoints>::New();
  enclosed->SetInputData(voxelData);
  enclosed->SetSurfaceData(poly_data_);
  enclosed->Update();

  // Built once before the loop, which only reads it.
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  surfaceTriangles(poly_data_, V, F);
  const geometry::PointMeshDistance surface(V, F);

  Image::PixelType* buffer = itkImage->GetBufferPointer();
  auto voxelsOf = [&](const tbb::blocked_range<size_t>& range) {
    for (size_t k = range.begin(); k != range.end(); ++k) {
      Point3 p;
      itkImage->TransformIndexToPhysicalPoint(indexOf(k), p);
      const double d = std::sqrt(surface.squaredDistance(Eigen::Vector3d(p[0], p[1], p[2])));
      // The distance carries no sign, so the inside test supplies it: positive inside the surface
      // and negative outside. A voxel centre 3 units outside gets -3.
      const double value = enclosed->IsInside(static_cast<vtkIdType>(k)) ? d : -d;
      // Each k belongs to exactly one range, so the tasks write separate elements and need no
      // lock.
      buffer[k] = static_cast<Image::PixelType>(value);
    }
  };
  // Isolated: the cancellation of an enclosing parallel job must not skip voxels
  // silently and leave the image half written.
  parallelForIsolated(tbb::blocked_range<size_t>(0, numVoxels, 1), voxelsOf);

  return image;
}

}  // namespace zorvane
