/*
 * Checks rigid registration of distance images, both through
 * Image::createRigidRegistrationTransform and through the icp-image command. sphereDT samples
 * spheres of one radius on one grid, so the exact answer is the difference of their centres. The
 * resulting transform takes target points to source points, the direction resampling needs, so the
 * expected translation has the opposite sign to the target's offset. Failures are told apart by
 * stderr text, exception message or exit status.
 */
#include <gtest/gtest.h>
#include <itkImage.h>
#include <itkAffineTransform.h>
#include <vtkPolyData.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::Image;
using zorvane::Mesh;
using Affine = itk::AffineTransform<double, 3u>;

// Signed distance image of a radius-10 sphere centred at c, on the grid [-15, 15]^3.
Image sphereDT(double cx, double cy, double cz) {
  const Mesh sphere(zorvane::test::makeIcosphere(10.0, 3, cx, cy, cz));
  zorvane::PhysicalRegion region;
  region.min.Fill(-15.0);
  region.max.Fill(15.0);
  return sphere.toDistanceTransform(region, Mesh::PointType(1.0), {{0, 0, 0}});
}

TEST(ImageRegistration, RigidTransformPullsTargetSpaceBackToSource) {
  Image source = sphereDT(0, 0, 0);
  const Image target = sphereDT(2.0, -1.0, 1.0);
  testing::internal::CaptureStderr();
  // Isovalue 0 selects the two sphere surfaces. The target centre (2, -1, 1) has to land on the
  // source centre (0, 0, 0), which takes the translation (-2, 1, -1).
  auto transform = source.createRigidRegistrationTransform(target, 0.0, 50);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());

  auto* affine = dynamic_cast<Affine*>(transform.GetPointer());
  ASSERT_NE(nullptr, affine);
  const Affine::OutputVectorType t = affine->GetTranslation();
  EXPECT_NEAR(-2.0, t[0], 0.25);
  EXPECT_NEAR(1.0, t[1], 0.25);
  EXPECT_NEAR(-1.0, t[2], 0.25);
  const Affine::MatrixType m = affine->GetMatrix();
  for (unsigned r = 0; r < 3; r++) {
    for (unsigned c = 0; c < 3; c++) EXPECT_NEAR(r == c ? 1.0 : 0.0, m(r, c), 0.02);
  }
}

TEST(ImageRegistration, EmptySurfacesGiveTheIdentity) {
  Image source = sphereDT(0, 0, 0);
  const Image target = sphereDT(1.0, 0, 0);
  testing::internal::CaptureStderr();
  // The farthest grid corner is about 26 from the origin, so distances stay below 20 and neither
  // image has a surface at 1000. Both empty meshes are reported in one message, and the call still
  // returns a transform instead of throwing.
  auto transform = source.createRigidRegistrationTransform(target, 1000.0f, 10);
  EXPECT_EQ(
      "failed to create ICP transform.\n"
      "\tspecified isoValue (1000) results in an empty mesh for source\n"
      "\tspecified isoValue (1000) results in an empty mesh for target\n",
      testing::internal::GetCapturedStderr());
  auto* affine = dynamic_cast<Affine*>(transform.GetPointer());
  ASSERT_NE(nullptr, affine);
  EXPECT_TRUE(affine->GetMatrix().GetVnlMatrix().is_identity());
  EXPECT_EQ(0.0, affine->GetTranslation().GetNorm());

  // An image without data throws, unlike the empty surfaces above.
  try {
    source.createRigidRegistrationTransform(Image(), 0.0, 10);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("Invalid target. Expected distance transform image", e.what());
  }
}

TEST(ImageRegistration, IcpImageCommandRealignsATranslatedPair) {
  zorvane::test::TempDir dir;
  sphereDT(0, 0, 0).write(dir.file("s_dt.nrrd"));
  const Image target = sphereDT(2.0, -1.0, 1.0);
  Image(target).write(dir.file("t_dt.nrrd"));

  auto r = zorvane::test::runZorvane(
      {"read-image", "--name", "s_dt.nrrd", "icp-image", "--target", "t_dt.nrrd", "write-image", "--name", "out.nrrd"},
      dir.path());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const Image out(dir.file("out.nrrd"));
  ASSERT_EQ(target.dims(), out.dims());
  EXPECT_EQ(target.origin(), out.origin());
  // Distances change by at most one per voxel: within one voxel of the target. Voxels
  // near the border pull from outside the source grid and are left out.
  const auto dims = target.dims();
  // The shift is at most 2 voxels along an axis, so a margin of 3 keeps the sampled points inside
  // the source grid. The casts keep the subtraction signed.
  for (long k = 3; k < static_cast<long>(dims[2]) - 3; k++) {
    for (long j = 3; j < static_cast<long>(dims[1]) - 3; j++) {
      for (long i = 3; i < static_cast<long>(dims[0]) - 3; i++) {
        const Image::ImageType::IndexType index = {{i, j, k}};
        ASSERT_LE(std::abs(out.getITKImage()->GetPixel(index) - target.getITKImage()->GetPixel(index)), 1.0f)
            << i << " " << j << " " << k;
      }
    }
  }

  // A missing target gives status 1, a malformed option value status 2 with a message that names
  // the option.
  r = zorvane::test::runZorvane({"read-image", "--name", "s_dt.nrrd", "icp-image"}, dir.path());
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Must specify a target distance map\n", r.err);
  r = zorvane::test::runZorvane({"read-image", "--name", "s_dt.nrrd", "icp-image", "--target", "t_dt.nrrd",
                                 "--iterations", "-3"},
                                dir.path());
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("icp-image: error: option --iterations: invalid unsigned integer value: '-3'\n"));
}

}  // namespace
