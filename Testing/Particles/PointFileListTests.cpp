// Point-file lists, reloading their particle files and the PCA score table.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Particles/ParticleFile.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Particles/ShapeEvaluation.h"
#include "Support/LogCapture.h"
#include "Support/ShapePopulations.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"

namespace {

using zorvane::ParticleShapeStatistics;
using zorvane::test::readFile;
using zorvane::test::TempDir;
using zorvane::test::writeFile;
using Eigen::VectorXd;

//! Writes `count` particle files of `particles` spiral points each (radius 1 + i),
//! named a.particles, b.particles, ... in `dir`; returns their paths.
std::vector<std::string> particleFiles(const TempDir& dir, int count, int particles = 5) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; i++) {
    paths.push_back(dir.file(std::string(1, static_cast<char>('a' + i)) + ".particles"));
    // Each file gets its own radius, 1, 2, 3 and so on, so files read in the wrong order change
    // the result.
    zorvane::particles::write_particles(paths.back(), zorvane::test::sphereParticles(particles, 1.0 + i));
  }
  return paths;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + "\n";
  return text;
}

// The break at the end of the last line starts no further entry, so a text of four terminated
// lines gives four strings.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(PointFileListTest, ShapesAndGroupsFromTheList) {
  TempDir dir;
  const auto files = particleFiles(dir, 5);
  const std::vector<std::string> four(files.begin(), files.begin() + 4);
  struct Case {
    std::string elements;
    uint32_t shapes, domains;
    std::vector<int> ids;
  };
  // Shapes are files divided by domains, so four files with two domains make two shapes. Without
  // group ids the two shapes get 1 and 2, and without a domain count each file is its own shape.
  const std::vector<Case> cases = {
      {"<domains_per_shape>2</domains_per_shape>", 2, 2, {1, 2}},
      {"<domains_per_shape>1</domains_per_shape><group_ids>1 1 2 2</group_ids>", 4, 1, {1, 1, 2, 2}},
      {"<group_ids>2 1 1 2 1</group_ids>", 4, 1, {2, 1, 1, 2}},  // the fifth id is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    const std::string list = dir.file("list.xml");
    writeFile(list, "<point_files>" + joined(four) + "</point_files>\n" + c.elements);
    ParticleShapeStatistics stats;
    ASSERT_EQ(stats.ReadPointFiles(list), 0);
    EXPECT_EQ(stats.SampleSize(), c.shapes);
    EXPECT_EQ(stats.DomainsPerShape(), c.domains);
    // One domain is 5 particles of 3 coordinates, 15 values; two domains stack to 30.
    EXPECT_EQ(stats.NumberOfDimensions(), 15u * c.domains);
    EXPECT_EQ(stats.GroupIds(), c.ids);
    EXPECT_EQ(stats.ParticleFiles(), four);
    EXPECT_EQ(stats.Group1Count() + stats.Group2Count(), c.shapes);
  }

  // Two domains: shape 0 is a then b, shape 1 is c then d.
  const std::string list = dir.file("list.xml");
  writeFile(list, "<point_files>" + joined(four) + "</point_files><domains_per_shape>2</domains_per_shape>");
  ParticleShapeStatistics stats;
  stats.ReadPointFiles(list);
  for (int j = 0; j < 2; j++) {
    VectorXd shape(30);
    shape << zorvane::particles::read_particles(four[2 * j]), zorvane::particles::read_particles(four[2 * j + 1]);
    EXPECT_EQ(stats.ShapeMatrix().col(j), shape);
    // The shapes as read are compared exactly, but centring may round differently here and in the
    // reader, so this allows a small relative error.
    EXPECT_TRUE(stats.CentredShapes().col(j).isApprox(shape - stats.Mean()));
  }
  // With the default ids 1 and 2 each group holds a single shape, so its mean is that column
  // unchanged. The difference is group 2 minus group 1.
  EXPECT_EQ(stats.Group1Mean(), stats.ShapeMatrix().col(0));
  EXPECT_EQ(stats.Group2Mean(), stats.ShapeMatrix().col(1));
  EXPECT_EQ(stats.GroupDifference(), stats.Group2Mean() - stats.Group1Mean());
  EXPECT_EQ(stats.EvaluationShapes().size(), 0);  // only ImportPoints sets these
}

// A named pipe as the list blocked the load for ever and /dev/zero read until the memory
// ran out; group ids after stray text were dropped without a word, and the shapes
// loaded in the default groups.
TEST(PointFileListTest, ListsThatCannotBeReadWholeAndSafelyLoadNothing) {
  TempDir dir;
  const auto files = particleFiles(dir, 4);
  // All four files exist and the first element is whole, so a parser that simply stopped at the
  // stray text would load four shapes and lose the ids 2 2 1 1.
  writeFile(dir.file("stray.xml"), "<point_files>" + joined(files) + "</point_files> stray <group_ids>2 2 1 1</group_ids>");
  struct Case {
    std::string label, list, reason;
  };
  std::vector<Case> cases = {{"stray text", dir.file("stray.xml"),
                              "the parser stopped at text or markup between its elements: only 1 of its 2 elements "
                              "could be read"}};
  const auto unreadable = zorvane::test::unreadableFiles(dir, ".xml", ParticleShapeStatistics::maxListFileBytes);
  for (const auto& file : unreadable) {
    cases.push_back({file.label, file.path, file.reason});
  }
  // Opening a named pipe for reading waits until a writer appears, so the watchdog has to be
  // running before the loop. The first entry of the list must stay the pipe.
  zorvane::test::PipeWatchdog watchdog({unreadable[0].path});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ParticleShapeStatistics stats;
    // A new capture for each case keeps the errors of earlier cases out, since the check below
    // expects exactly one.
    zorvane::test::LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(stats.ReadPointFiles(c.list), 1);
    // The reason goes through the logging, which a front end shows; the refusal itself
    // is the reader's line on standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid parameter file...\n");
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"Unable to read file: " + c.list + " (" + c.reason + ")"}));
    EXPECT_EQ(stats.SampleSize(), 0u);
  }
  EXPECT_FALSE(watchdog.fired());
}

TEST(PointFileListTest, PairingFileOfTheEvaluationLoadsAsTwoGroups) {
  TempDir dir;
  const auto files = particleFiles(dir, 1, 7);
  std::vector<zorvane::Reconstruction> records(1);
  records[0].shapeIndex = 0;
  records[0].particles = Eigen::MatrixXd::Constant(7, 3, 0.25);
  // A single record is also the last one and is saved as percentile 100, hence the name read
  // below. Its pairing file lists the training file and then the reconstruction, with ids 1 and 2,
  // so it loads as two shapes of 21 values.
  zorvane::SaveReconstructions(records, files, dir.path());

  ParticleShapeStatistics stats;
  ASSERT_EQ(stats.ReadPointFiles(dir.file("100perc.xml")), 0);
  EXPECT_EQ(stats.SampleSize(), 2u);
  EXPECT_EQ(stats.GroupIds(), (std::vector<int>{1, 2}));
  EXPECT_EQ(stats.ShapeMatrix().col(0), zorvane::particles::read_particles(files[0]));
  EXPECT_EQ(stats.ShapeMatrix().col(1), VectorXd::Constant(21, 0.25));
}

TEST(PointFileListTest, ReloadRereadsTheFilesButKeepsTheModes) {
  TempDir dir;
  const auto files = particleFiles(dir, 3);
  const std::string list = dir.file("list.xml");
  writeFile(list, "<point_files>" + joined(files) + "</point_files><group_ids>1 2 2</group_ids>");
  ParticleShapeStatistics stats;
  ASSERT_EQ(stats.ReadPointFiles(list), 0);
  stats.ComputeModes();
  const Eigen::MatrixXd modes = stats.Eigenvectors();
  const VectorXd mean = stats.Mean();
  const VectorXd group2 = stats.Group2Mean();

  // The third file moves from radius 3 to 9. It belongs to group 2, so the overall mean and the
  // mean of group 2 must both change.
  const VectorXd moved = zorvane::test::sphereParticles(5, 9.0);
  zorvane::particles::write_particles(files[2], moved);
  ASSERT_EQ(stats.ReloadPointFiles(), 0);
  EXPECT_TRUE(stats.ShapeMatrix().col(2).isApprox(moved, 1e-5));
  EXPECT_FALSE(stats.Mean().isApprox(mean));
  EXPECT_TRUE(stats.Group2Mean().isApprox((stats.ShapeMatrix().col(1) + stats.ShapeMatrix().col(2)) / 2));
  EXPECT_FALSE(stats.Group2Mean().isApprox(group2));
  EXPECT_TRUE(stats.CentredShapes().col(2).isApprox(stats.ShapeMatrix().col(2) - stats.Mean()));
  // A reload leaves the modes of the earlier shapes in place, while the mean and the centred
  // shapes follow the new files.
  EXPECT_EQ(stats.Eigenvectors(), modes);
}

TEST(PointFileListTest, ScoreTable) {
  // The table is built from the projections, and these need the modes of the imported shapes, so
  // the three calls below must come in this order before writing.
  ParticleShapeStatistics stats;
  stats.ImportPoints(zorvane::test::randomShapes(3, 9, 21), {1, 1, 2});
  stats.ComputeModes();
  stats.PrincipalComponentProjections();
  TempDir dir;
  ASSERT_EQ(stats.WriteCSVFile2(dir.file("scores.csv")), 0);

  const std::string text = readFile(dir.file("scores.csv"));
  EXPECT_EQ(text.back(), '\n');
  const auto rows = lines(text);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Group,P0,P1,P2");
  for (int j = 0; j < 3; j++) {
    std::ostringstream expected;
    expected << (j < 2 ? 1 : 2);
    // Both sides use the stream's own number format, so the rows must match as text, digit for
    // digit.
    for (int i = 0; i < 3; i++) expected << "," << stats.PCALoadings()(j, i);
    EXPECT_EQ(rows[static_cast<size_t>(j + 1)], expected.str());
  }
}

}  // namespace
