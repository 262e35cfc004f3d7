/*
 * Checks path tests, the seeding of the shared random generator, the split of a VTK 4x4 matrix
 * into linear part and offset, and the text and value of a timing.
 */
#include <gtest/gtest.h>
#include <itkMatrix.h>
#include <itkVector.h>
#include <vtkMatrix4x4.h>

#include "Support/TestSupport.h"
#include "Common/ZorvaneUtils.h"

using namespace zorvane;

TEST(ZorvaneUtils, FileSystemTests) {
  test::TempDir dir;
  test::writeFile(dir.file("a.txt"), "x");
  EXPECT_TRUE(ZorvaneUtils::exists(dir.file("a.txt")));
  EXPECT_FALSE(ZorvaneUtils::is_directory(dir.file("a.txt")));
  // A folder that is there still gives false: exists answers for files, is_directory for folders.
  EXPECT_FALSE(ZorvaneUtils::exists(dir.path()));
  EXPECT_TRUE(ZorvaneUtils::is_directory(dir.path()));
  EXPECT_FALSE(ZorvaneUtils::exists(dir.file("missing")));
  EXPECT_FALSE(ZorvaneUtils::is_directory(dir.file("missing")));
}

TEST(ZorvaneUtils, GeneratorStartsAtDefaultSeedAndReseeds) {
  std::mt19937 reference;  // default seed 5489
  // Seeding restarts the sequence, so the first draw matches a fresh generator whatever was drawn
  // earlier.
  ZorvaneUtils::setRngSeed(5489);
  EXPECT_EQ(ZorvaneUtils::rng()(), reference());
  ZorvaneUtils::setRngSeed(42);
  EXPECT_EQ(ZorvaneUtils::getRngSeed(), 42u);
  std::mt19937 seeded(42);
  EXPECT_EQ(ZorvaneUtils::rng()(), seeded());
}

TEST(ZorvaneUtils, MatrixParts) {
  auto m = vtkSmartPointer<vtkMatrix4x4>::New();
  // Each element encodes its place: row 1, column 2 holds 1 * 4 + 2 = 6, and the offset, column 3,
  // holds 3, 7, 11.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) m->SetElement(r, c, r * 4 + c);
  auto lin = ZorvaneUtils::getMatrix(m);
  EXPECT_EQ(lin[1][2], 6);
  auto off = ZorvaneUtils::getOffset(m);
  EXPECT_EQ(off[0], 3);
  EXPECT_EQ(off[2], 11);
}

TEST(ZorvaneUtils, ElapsedPrintsNineDecimals) {
  auto start = ZorvaneUtils::now();
  testing::internal::CaptureStdout();
  double s = ZorvaneUtils::elapsed(start, start + std::chrono::milliseconds(1500), true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Elapsed: 1.500000000 sec\n");
  EXPECT_DOUBLE_EQ(s, 1.5);
}
