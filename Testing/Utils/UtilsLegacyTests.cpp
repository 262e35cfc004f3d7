/*
 * Checks the Utils helpers for particle and id files, angle averages, numbers and lists, and
 * geometry. The file tests work in a temporary folder and capture stdout, because the count line
 * printed on success is part of the behaviour and must be missing after a failure. The other tests
 * compare with values worked out by hand, including what each helper gives for empty input where
 * that is defined.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vtkPoints.h>

#include <cmath>

#include "Support/TestSupport.h"
#include "Utils/Utils.h"

namespace {

using zorvane::test::TempDir;
using zorvane::test::writeFile;

constexpr double kPi = 3.141592653589793;

Utils::PointType point(double x, double y, double z) {
  Utils::PointType p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

TEST(UtilsParticleFiles, RoundTripKeepsSixDigitsAndPrintsCounts) {
  TempDir dir;
  const std::string name = dir.file("shape.particles");
  // The values are chosen to show six significant digits: 1.23456789 is written as 1.23457 and
  // 123456.789 as 123457.
  Utils::PointListType points = {point(1.23456789, -2.5, 1e-7), point(123456.789, 0.0, -3.0)};

  // Only one capture of stdout can be active, and GetCapturedStdout ends it, so the two calls must
  // stay paired.
  testing::internal::CaptureStdout();
  Utils::writeSparseShape(name.c_str(), points);
  Utils::PointListType read;
  Utils::readSparseShape(read, name.c_str(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "total number of correspondences saved: 2\ntotal number of correspondences read: 2\n");
  EXPECT_EQ(zorvane::test::readFile(name), "1.23457 -2.5 1e-07\n123457 0 -3\n");
  ASSERT_EQ(read.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    for (int k = 0; k < 3; k++) {
      // The tolerance is absolute up to 1 and relative above it: 123456.789 may be off by about
      // 1.23, and 123457 is off by 0.211.
      EXPECT_NEAR(read[i][k], points[i][k], 1e-5 * std::max(1.0, std::fabs(points[i][k])));
    }
  }

  // vtkPoints form; a fixed count reads triples across line breaks.
  writeFile(name, "1 2\n3 4 5 6\n7 8 9\n");
  // Passed in null; the reader has to supply the vtkPoints object.
  vtkSmartPointer<vtkPoints> vtk_points;
  testing::internal::CaptureStdout();
  Utils::readSparseShape(vtk_points, name.c_str(), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "total number of correspondences read: 2\n");
  ASSERT_EQ(vtk_points->GetNumberOfPoints(), 2);
  EXPECT_EQ(vtk_points->GetPoint(1)[2], 6.0);

  std::vector<int> ids = {4, -1, 17};
  Utils::writeParticleIds(name.c_str(), ids);
  EXPECT_EQ(zorvane::test::readFile(name), "4\n-1\n17\n");
  EXPECT_EQ(Utils::readParticleIds(name.c_str()), ids);
}

// What the readers make of imperfect files: a table over particle and id files.
TEST(UtilsParticleFiles, ReadingTable) {
  // With a count of -1 each line that is not blank must give a point, so "4 5" is refused. With a
  // count the numbers are taken in threes and line ends mean nothing. For the size of a
  // coordinate, 1e30 still passes and 1e31 is refused.
  struct Case {
    const char* text;
    bool ids;
    int count;  // particle count asked for (-1: whole file)
    int expected;  // entries read, or -1 for "throws Invalid particle file"
  };
  const Case cases[] = {
      {"1 2 3\n4 5 6\n", false, -1, 2},
      {"1 2 3\n4 5 6", false, -1, 2},           // no final newline keeps the last point
      {"1 2 3\n\n  \t\n4 5 6\n", false, -1, 2},  // blank lines skipped
      {"1 2 3 99\n", false, -1, 1},              // extra numbers ignored
      {"1 2 3\n4 5\n", false, -1, -1},           // two-number line
      {"1 2 3\n4 x 6\n", false, -1, -1},         // non-numeric token
      {"1 2 3\n4 5 6abc\n", false, -1, -1},
      {"1 2 3\n4 5", false, 2, -1},              // fewer triples than asked for
      {"1 2 3 4 5 6 7", false, 2, 2},
      // Coordinates the statistics could not square and sum.
      {"1 2 3\n4 5 1e154\n", false, -1, -1},
      {"1e31 0 0 4 5 6", false, 2, -1},
      {"1 2 3\n4 5 1e30\n", false, -1, 2},
      {"", false, -1, 0},
      {"3\n5\n", true, -1, 2},
      {"3\n5", true, -1, 2},
      {"3\n\n   \n5\n", true, -1, 2},
      {"3\nabc\n", true, -1, -1},
  };
  TempDir dir;
  const std::string name = dir.file("f.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(name, c.text);
    testing::internal::CaptureStdout();
    try {
      size_t read = 0;
      if (c.ids) {
        read = Utils::readParticleIds(name.c_str()).size();
      } else {
        Utils::PointListType points;
        Utils::readSparseShape(points, name.c_str(), c.count);
        read = points.size();
      }
      // A size is never -1, so a case that should throw also fails here if the reader returns.
      EXPECT_EQ(static_cast<int>(read), c.expected);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.expected, -1);
      // Only the start of the message is compared; the reason in the brackets differs from case to
      // case.
      EXPECT_EQ(std::string(e.what()).rfind("Invalid particle file: " + name + " (", 0), 0u) << e.what();
    }
    // Fetched after the handler so that the capture ends on both paths; otherwise the next round
    // could not start its own.
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.expected == -1) {
      EXPECT_EQ(out, "");
    }
  }
}

TEST(UtilsParticleFiles, OpenFailuresThrowWithoutCountLine) {
  TempDir dir;
  const std::string missing = dir.file("missing.particles");
  const std::string unwritable = dir.file("no_such_dir/out.particles");
  // The readers report a missing file in the same words as the writers, "for output" included.
  const std::string expected_read = "Could not open file for output: " + missing;
  const std::string expected_write = "Could not open file for output: " + unwritable;

  Utils::PointListType points = {point(1, 2, 3)};
  auto vtk_points = vtkSmartPointer<vtkPoints>::New();
  vtk_points->InsertNextPoint(1, 2, 3);

  testing::internal::CaptureStdout();
  try {
    Utils::readSparseShape(points, missing.c_str(), -1);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), expected_read);
  }
  try {
    Utils::readParticleIds(missing.c_str());
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), expected_read);
  }
  // Each form has its own try, so a failure in one does not hide the others: 0 writes a point
  // list, 1 vtkPoints, 2 ids.
  for (int form = 0; form < 3; form++) {
    try {
      if (form == 0) Utils::writeSparseShape(unwritable.c_str(), points);
      if (form == 1) Utils::writeSparseShape(unwritable.c_str(), vtk_points);
      if (form == 2) Utils::writeParticleIds(unwritable.c_str(), {1, 2});
      ADD_FAILURE() << form;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), expected_write);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A named pipe would block the open for ever and /dev/zero would fill the memory.
TEST(UtilsParticleFiles, OnlyRegularFilesAreRead) {
  TempDir dir;
  const std::string pipe = dir.file("pipe.particles");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& name : {pipe, std::string("/dev/zero")}) {
    for (int form = 0; form < 3; form++) {
      try {
        Utils::PointListType points;
        if (form == 0) Utils::readSparseShape(points, name.c_str(), -1);
        if (form == 1) Utils::readSparseShape(points, name.c_str(), 5);
        if (form == 2) Utils::readParticleIds(name.c_str());
        ADD_FAILURE() << name << " " << form;
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid particle file: " + name + " (not a regular file)");
      }
    }
  }
}

TEST(UtilsParticleFiles, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string name = dir.file("shape.particles");
  const std::string old = "1 2 3\n4 5 6\n";
  writeFile(name, old);
  // Each point takes 13 bytes as a line, "1.5 -2.5 3.5" and its newline, so the whole shape needs
  // 13000 bytes, far over the limit.
  Utils::PointListType points(1000, point(1.5, -2.5, 3.5));
  // The limit is destroyed on leaving this block, before the handler and the checks below run.
  try {
    // The disk fills up after 64 bytes of the new file.
    zorvane::test::FileSizeLimit limit(64);
    Utils::writeSparseShape(name.c_str(), points);
    ADD_FAILURE() << "the save succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Could not open file for output: " + name);
  }
  EXPECT_EQ(zorvane::test::readFile(name), old);
  // A failed save must not leave a partial file beside the old one either.
  EXPECT_EQ(zorvane::test::folderEntries(dir.path()), std::vector<std::string>{"shape.particles"});
}

TEST(UtilsAngles, Averages) {
  // 3.0 and -3.0 lie only 0.28 apart across the seam at pi, so their average is there and not at
  // the plain mean of 0. The arc and brute force forms give -pi and the chord form pi: one
  // direction, but numbers 2 pi apart.
  EXPECT_NEAR(Utils::averageThetaArc({3.0, -3.0}), -kPi, 1e-12);
  EXPECT_NEAR(Utils::averageThetaChord({3.0, -3.0}), kPi, 1e-12);
  EXPECT_NEAR(Utils::averageThetaArc({0.1, 0.3}), 0.2, 1e-12);
  EXPECT_NEAR(Utils::averageThetaArc({-0.2, 0.1, 0.4}), 0.1, 1e-12);
  EXPECT_NEAR(Utils::averageThetaBruteForce({3.0, -3.0}, 0.001), -kPi, 2e-3);
  // For an empty list the arc form gives -1 and the other two 0. Both are also real angles, so the
  // result does not show that the list was empty.
  EXPECT_EQ(Utils::averageThetaArc({}), -1.0);
  EXPECT_EQ(Utils::averageThetaChord({}), 0.0);
  EXPECT_EQ(Utils::averageThetaBruteForce({}, 0.1), 0.0);

  EXPECT_NEAR(Utils::mod2pi(1.5 * kPi), -0.5 * kPi, 1e-12);
  EXPECT_NEAR(Utils::mod2pi(-1.5 * kPi), 0.5 * kPi, 1e-12);
  // With two arguments it is the second that gets wrapped, to a value near the first: 2 pi + 0.1
  // becomes 0.1 beside 0.
  EXPECT_NEAR(Utils::mod2pi(0.0, 2 * kPi + 0.1), 0.1, 1e-12);
  EXPECT_NEAR(Utils::computeMSE({0.1, -0.1}, 0.0), 0.01, 1e-12);
}

TEST(UtilsNumbers, FormattingAndLists) {
  EXPECT_EQ(Utils::int2str(7, 3), "007");
  // The zeros go in front of the sign, and a number longer than the width is not cut.
  EXPECT_EQ(Utils::int2str(-5, 4), "00-5");
  EXPECT_EQ(Utils::int2str(12345, 3), "12345");
  EXPECT_EQ(Utils::num2str(3.14159265f), "3.14159");
  EXPECT_EQ(Utils::num2str(-42), "-42");

  // Both ends are included, so five values have a step of 1 / (5 - 1) = 0.25. A count of 1, where
  // that division would fail, gives the start alone.
  EXPECT_EQ(Utils::linspace(0, 1, 5), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_TRUE(Utils::linspace(0, 1, 0).empty());
  EXPECT_EQ(Utils::linspace(2, 5, 1), std::vector<double>{2});

  // The order is random, so only the contents are checked: once sorted, they must be 0 to 9
  // without a gap or repeat.
  auto perm = Utils::randperm(10);
  std::sort(perm.begin(), perm.end());
  for (int i = 0; i < 10; i++) EXPECT_EQ(perm[i], i);
  EXPECT_TRUE(Utils::randperm(0).empty());

  vnl_matrix<double> a(2, 3), b(3, 2);
  for (unsigned i = 0; i < 6; i++) {
    a.data_block()[i] = i + 1;
    b.data_block()[i] = 2.0 * i - 3;
  }
  // Starts at 5 x 5 so that multiply_into has to resize it. By rows a holds 1 to 6 and b holds -3,
  // -1, 1, 3, 5, 7, so out(0, 0) is -3 + 2 + 15 = 14.
  Eigen::MatrixXd out(5, 5);
  Utils::multiply_into(out, a, b);
  ASSERT_EQ(out.rows(), 2);
  ASSERT_EQ(out.cols(), 2);
  for (unsigned r = 0; r < 2; r++) {
    for (unsigned c = 0; c < 2; c++) EXPECT_EQ(out(r, c), (a * b)(r, c));
  }
}

TEST(UtilsGeometry, CentresBoxesAndCoordinates) {
  Utils::PointListType shape = {point(0, 0, 0), point(2, 4, -6)};
  Utils::PointType c;
  Utils::computeCenterOfMassForShape(shape, c);
  EXPECT_EQ(c, point(1, 2, -3));
  // The ensemble centre is the mean of the shape centres, not of pooled points.
  Utils::computeCenterOfMassForShapeEnsemble({shape, {point(3, 2, 1)}}, c);
  // The centres (1, 2, -3) and (3, 2, 1) weigh the same although the first shape has two points;
  // pooling all three points would give x = 5/3.
  EXPECT_EQ(c, point(2, 2, -1));
  Utils::computeCenterOfMassForShape({}, c);
  // No points give not-a-number instead of an exception.
  EXPECT_TRUE(std::isnan(c[0]));

  double box[6];
  // The three minima come first, then the three maxima.
  Utils::getBoundingBoxForShapeEnsemble({shape, {point(-1, 9, 0)}}, box[0], box[1], box[2], box[3], box[4], box[5]);
  EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{-1, 0, -6, 2, 9, 0}));
  // With no points the starting values remain, a box whose minimum lies above its maximum.
  Utils::getBoundingBoxForShape({}, box[0], box[1], box[2], box[3], box[4], box[5]);
  EXPECT_EQ(box[0], 1e10);
  EXPECT_EQ(box[5], -1e10);

  struct Case {
    double in[3];
    double out[3];
  };
  // The order is radius, angle from the z axis, angle around it: (-1, 0, 0) gives 1, pi / 2, pi.
  // The origin, where the radius cannot be divided by, gives three zeros.
  for (const Case& k : {Case{{0, 0, 0}, {0, 0, 0}}, Case{{0, 0, 2}, {2, 0, 0}}, Case{{-1, 0, 0}, {1, kPi / 2, kPi}}}) {
    double s[3];
    Utils::cartesian2spherical(k.in, s);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(s[i], k.out[i], 1e-12);
  }
  // The last angle is above pi on purpose: it must come back as 4.0, not as 4 - 2 pi.
  const double sph[3] = {2.0, 0.7, 4.0};
  double xyz[3], back[3];
  Utils::spherical2cartesian(sph, xyz);
  Utils::cartesian2spherical(xyz, back);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], sph[i], 1e-12);

  auto pts = vtkSmartPointer<vtkPoints>::New();
  pts->InsertNextPoint(1, 2, 3);
  pts->InsertNextPoint(4, 5, 6);
  itk::Vector<double, 3u> spacing;
  spacing[0] = 0.5;
  spacing[1] = 2.0;
  spacing[2] = 1.0;
  const auto origin = point(10, -10, 0);
  auto physical = Utils::convertToPhysicalCoordinates(pts, 2, spacing, origin);
  // Index times spacing plus origin: 4 * 0.5 + 10 = 12 for x and 5 * 2 - 10 = 0 for y.
  EXPECT_EQ(physical->GetPoint(1)[0], 12.0);
  EXPECT_EQ(physical->GetPoint(1)[1], 0.0);
  // The count may be smaller than the number of points, and then only the first ones are
  // converted. Asking for 3 of the 2 points below must throw.
  auto image = Utils::convertToImageCoordinates(physical, 1, spacing, origin);
  ASSERT_EQ(image->GetNumberOfPoints(), 1);
  EXPECT_EQ(image->GetPoint(0)[2], 3.0);
  EXPECT_THROW(Utils::convertToImageCoordinates(pts, 3, spacing, origin), std::invalid_argument);
}

}  // namespace
