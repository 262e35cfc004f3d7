// Particle files in their text and VTK forms, and the particle system read from them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Particles/ParticleFile.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Utils/ParticleCoordinates.h"
#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"

namespace {

namespace particles = zorvane::particles;
using zorvane::ParticleSystemEvaluation;
using zorvane::test::readFile;
using zorvane::test::TempDir;
using zorvane::test::writeFile;

// Fixes the expected exception type, so that the tests can compare the whole message and not just
// the fact that something was thrown.
template <typename F>
std::string runtimeError(F&& f) {
  return zorvane::test::exceptionText<std::runtime_error>(std::forward<F>(f));
}

// Copies into a std::vector, whose comparison copes with different lengths and whose contents
// gtest prints. Eigen's own == asserts equal sizes.
std::vector<double> asStd(const Eigen::VectorXd& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

TEST(ParticleFiles, TextReadingTable) {
  struct Case {
    const char* text;
    std::vector<double> expected;
  };
  // Spaces, tabs and line ends all separate numbers alike, so how the numbers are spread over
  // lines does not matter. An empty or blank file is a valid shape without particles.
  const std::vector<Case> cases = {
      {"1 2 3 4 5 6\n", {1, 2, 3, 4, 5, 6}},
      {"1\n2\n3\n4\n5\n6\n", {1, 2, 3, 4, 5, 6}},
      {"1\t2   3\r\n  4\t\t5 6", {1, 2, 3, 4, 5, 6}},
      {"", {}},
      {" \n\t\n", {}},
      // The last triple counts even without white space after it.
      {"1 2 3", {1, 2, 3}},
      {"-1.5e-3 +2 .5 7. 8E1 -9e+0", {-1.5e-3, 2, 0.5, 7, 80, -9}},
      // The largest coordinates accepted; a number too small for a double reads as 0.
      {"1e30 -1e30 1e-400\n", {1e30, -1e30, 0}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Each case overwrites the same file, so a result cannot depend on the name.
    const std::string name = dir.file("shape.particles");
    writeFile(name, c.text);
    EXPECT_EQ(asStd(particles::read_particles(name)), c.expected) << c.text;
  }
}

// A file that cannot be read completely is an error naming the file and the line, never
// fewer particles: a save would otherwise write the rest away.
TEST(ParticleFiles, TextThatCannotBeReadCompletelyIsRefused) {
  struct Case {
    const char* text;
    // Only the text within the parentheses; the test adds the part with the file name.
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"1 2 3\n7,5 8,5 9,5\n4 5 6\n", "line 2: \"7,5\" is not a number"},
      {"1 2 3\nfoo 4 5 6\n", "line 2: \"foo\" is not a number"},
      {"1 2 3 nan 4 5\n", "line 1: \"nan\" is not a number"},
      {"1 2 inf\n", "line 1: \"inf\" is not a number"},
      {"1 2 3\n\n4 5 6x\n", "line 3: \"6x\" is not a number"},
      {"1-2 3 4\n", "line 1: \"1-2\" is not a number"},
      {"1 2 1e\n", "line 1: \"1e\" is not a number"},
      {"1 2 3\n4 5\n", "line 2: the file ends within a particle (5 numbers do not make whole x y z triples)"},
      {"0 0 1e154\n", "line 1: \"1e154\" is too large: particle coordinates must lie between -1e+30 and 1e+30"},
      {"0 0 0\n0 0 -1.5e31\n", "line 2: \"-1.5e31\" is too large: particle coordinates must lie between -1e+30 and 1e+30"},
      {"0 0 1e400\n", "line 1: \"1e400\" is too large: particle coordinates must lie between -1e+30 and 1e+30"},
  };
  TempDir dir;
  const std::string name = dir.file("shape_landmarks.particles");
  for (const Case& c : cases) {
    writeFile(name, c.text);
    EXPECT_EQ(runtimeError([&] { particles::read_particles(name); }),
              "Unable to read file: " + name + " (" + c.reason + ")")
        << c.text;
  }
}

TEST(ParticleFiles, TextWritingFormat) {
  TempDir dir;
  const std::string name = dir.file("out.particles");
  Eigen::VectorXd v(3);
  // Text keeps six significant digits, so a save can lose precision: 123.456789 becomes 123.457.
  v << 1.5, 123.456789, 0.000012345;
  particles::write_particles(name, v);
  EXPECT_EQ(readFile(name), "1.5 123.457 1.2345e-05\n");

  Eigen::VectorXd seven(7);
  // Seven values make two whole particles; the writer drops the seventh without an error, so the
  // file stays readable.
  seven << 1, 2, 3, 4, 5, 6, 123456789;
  particles::write_particles(name, seven);
  EXPECT_EQ(readFile(name), "1 2 3\n4 5 6\n");

  std::vector<itk::Point<double, 3>> points(2);
  points[0][0] = -0.25, points[0][1] = 1e10, points[0][2] = 0;
  points[1][0] = 7, points[1][1] = 8, points[1][2] = 9;
  particles::write_particles_from_vector(name, points);
  EXPECT_EQ(readFile(name), "-0.25 1e+10 0\n7 8 9\n");
  // Equality can be exact here because six digits are enough for every one of these coordinates.
  const auto back = particles::read_particles_as_vector(name);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], points[0]);
  EXPECT_EQ(back[1], points[1]);
}

TEST(ParticleFiles, VtkByNameInAnyCase) {
  TempDir dir;
  Eigen::VectorXd v(9);
  v << 0.1, -2.25, 3.0, 1e-3, 5.5, -6.0, 123.456789012, 8.0, 9.0;
  // The three spellings differ only in case; each must select the VTK form.
  for (const std::string name : {"p.vtk", "p.VTK", "p.Vtk"}) {
    const std::string path = dir.file(name);
    particles::write_particles(path, v);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(readFile(path).rfind("# vtk DataFile", 0), 0u) << name;
    const Eigen::VectorXd back = particles::read_particles(path);
    ASSERT_EQ(back.size(), 9) << name;
    // The VTK form keeps more digits than the text form, which would turn 123.456789012 into
    // 123.457, an error of about 2e-4.
    EXPECT_LT((back - v).cwiseAbs().maxCoeff(), 1e-8) << name;
  }
  // Points only: no vertex (or any other) cells.
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName(dir.file("p.vtk").c_str());
  reader->Update();
  EXPECT_EQ(reader->GetOutput()->GetNumberOfPoints(), 3);
  EXPECT_EQ(reader->GetOutput()->GetNumberOfCells(), 0);

  // "vtk" inside the name does not make it VTK.
  particles::write_particles(dir.file("shape.vtk.particles"), v);
  // The first 13 characters are the whole first line, its newline and the 0 that begins 0.001.
  EXPECT_EQ(readFile(dir.file("shape.vtk.particles")).substr(0, 13), "0.1 -2.25 3\n0");
}

TEST(ParticleFiles, FailuresNameTheFile) {
  TempDir dir;
  // A missing file gives the message without a reason in parentheses, in both forms.
  for (const std::string name : {"missing.particles", "missing.vtk"}) {
    EXPECT_EQ(runtimeError([&] { particles::read_particles(dir.file(name)); }),
              "Unable to read file: " + dir.file(name));
  }
  // The name selects the VTK reader, so content that is not VTK is an error; it is not tried as
  // text.
  writeFile(dir.file("bad.vtk"), "not a vtk file\n");
  EXPECT_EQ(runtimeError([&] { particles::read_particles(dir.file("bad.vtk")); }),
            "Unable to read file: " + dir.file("bad.vtk"));
  // A folder, a named pipe (whose open would wait for a writer for ever) and a device
  // that never ends are no particle files, whatever their names.
  ASSERT_EQ(::mkfifo(dir.file("pipe.particles").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe.vtk").c_str(), 0600), 0);
  // The same refusal is expected whichever form the name selects, so the file's kind has to be
  // checked before either reader opens it.
  for (const std::string& name : {dir.path(), dir.file("pipe.particles"), dir.file("pipe.vtk"), std::string("/dev/zero")}) {
    EXPECT_EQ(runtimeError([&] { particles::read_particles(name); }),
              "Unable to read file: " + name + " (not a regular file)");
  }

  // Past the size limit (a sparse file: nothing is written or read).
  for (const std::string name : {"big.particles", "big.vtk"}) {
    writeFile(dir.file(name), "");
    // Extends the empty file to one byte past the limit, the smallest size that must be refused.
    ASSERT_EQ(::truncate(dir.file(name).c_str(), static_cast<off_t>(zorvane::maxParticleFileBytes + 1)), 0);
    EXPECT_EQ(runtimeError([&] { particles::read_particles(dir.file(name)); }),
              "Unable to read file: " + dir.file(name) + " (larger than 256 MiB)");
  }

  // A VTK file whose points the statistics could not use.
  Eigen::VectorXd huge = Eigen::VectorXd::Zero(6);
  // Index 4 is the y of point 1. Points in the message count from 0, unlike the lines of a text
  // file.
  huge[4] = 1e154;
  // Writing does not check the range; the value is refused only when it is read back.
  particles::write_particles(dir.file("huge.vtk"), huge);
  EXPECT_EQ(runtimeError([&] { particles::read_particles(dir.file("huge.vtk")); }),
            "Unable to read file: " + dir.file("huge.vtk") +
                " (point 1: 1e+154 is too large: particle coordinates must lie between -1e+30 and 1e+30)");

  Eigen::VectorXd v = Eigen::VectorXd::Ones(3);
  // The writer does not create missing folders, and both forms report this in the same way.
  for (const std::string name : {"no_such_dir/out.particles", "no_such_dir/out.vtk"}) {
    EXPECT_EQ(runtimeError([&] { particles::write_particles(dir.file(name), v); }),
              "Unable to write file: " + dir.file(name));
  }
}

// A save that fails half-way (a full disk) is reported and keeps the previous file.
TEST(ParticleFiles, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  // 1000 particles, far more than 64 bytes in either form, so the write must run into the limit.
  const Eigen::VectorXd v = Eigen::VectorXd::LinSpaced(3000, 0.0, 1.0);
  for (const std::string name : {"shape.particles", "shape.vtk"}) {
    const std::string path = dir.file(name);
    writeFile(path, "old\n");
    {
      // The inner block ends the limit before the file is read back and before the next round
      // writes its own old file.
      zorvane::test::FileSizeLimit limit(64);
      EXPECT_EQ(runtimeError([&] { particles::write_particles(path, v); }), "Unable to write file: " + path);
    }
    EXPECT_EQ(readFile(path), "old\n");
  }
  // Only the two old files remain: a failed save must not leave a partly written file under
  // another name.
  EXPECT_EQ(zorvane::test::folderEntries(dir.path()), (std::vector<std::string>{"shape.particles", "shape.vtk"}));
}

TEST(ParticleSystemEvaluationTest, ReadsOneColumnPerFile) {
  TempDir dir;
  writeFile(dir.file("a.particles"), "1 2 3\n4 5 6\n");
  // Two particles on one line, equal in layout to the two lines of the first file.
  writeFile(dir.file("b.particles"), "7 8 9 10 11 12\n");
  Eigen::VectorXd c(6);
  c << -1, -2, -3, -4, -5, -6;
  particles::write_particles(dir.file("c.vtk"), c);
  const std::vector<std::string> paths = {dir.file("a.particles"), dir.file("b.particles"), dir.file("c.vtk")};

  const ParticleSystemEvaluation system(paths);
  // N counts files and D counts coordinates, not particles: two particles give 6.
  EXPECT_EQ(system.N(), 3);
  EXPECT_EQ(system.D(), 6);
  EXPECT_EQ(system.Paths(), paths);
  // Rows are coordinates and columns are files in the order of the paths: (4, 1) is the fifth
  // number of the second file.
  EXPECT_EQ(system.Particles()(4, 1), 11.0);
  EXPECT_EQ(system.Particles()(5, 2), -6.0);

  const ParticleSystemEvaluation empty;
  EXPECT_EQ(empty.N(), 0);
  EXPECT_EQ(empty.D(), 0);
  EXPECT_TRUE(empty.Paths().empty());

  const ParticleSystemEvaluation fromMatrix(system.Particles());
  EXPECT_TRUE(fromMatrix.Paths().empty());
  EXPECT_EQ(fromMatrix.Particles(), system.Particles());

  // Starts with the wrong size and other values, to show that the reader resizes the vector and
  // replaces its contents.
  Eigen::VectorXd values = Eigen::VectorXd::Constant(2, 99.0);
  EXPECT_TRUE(ParticleSystemEvaluation::ReadParticleFile(dir.file("a.particles"), values));
  EXPECT_EQ(asStd(values), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(ParticleSystemEvaluationTest, RefusesEmptyListsAndDifferentCounts) {
  TempDir dir;
  // An empty list is an error, unlike the default constructor, which makes an empty system.
  EXPECT_EQ(runtimeError([] { ParticleSystemEvaluation(std::vector<std::string>{}); }),
            "No filenames passed to readParticleSystemEvaluation");

  // The third file is one particle short, the smallest possible difference.
  const std::vector<int> counts = {1024, 1024, 1023};
  std::vector<std::string> paths;
  for (size_t i = 0; i < counts.size(); i++) {
    paths.push_back(dir.file("s" + std::to_string(i) + ".particles"));
    particles::write_particles(paths.back(), Eigen::VectorXd::LinSpaced(3 * counts[i], 0.0, 1.0));
  }
  // The fourth file does not exist: reading stops at the third.
  paths.push_back(dir.file("missing.particles"));
  // The complaint is about the counts and not the missing file, so each file is compared before
  // the next one is opened.
  EXPECT_EQ(runtimeError([&] { ParticleSystemEvaluation{paths}; }),
            "ParticleSystemEvaluation files must have the same number of particles");
  // Without the short file the counts agree, so reading goes on to the missing file, now the last
  // path.
  paths.erase(paths.begin() + 2);
  EXPECT_EQ(runtimeError([&] { ParticleSystemEvaluation{paths}; }), "Unable to read file: " + paths.back());
}

TEST(ParticleSystemEvaluationTest, ExactCompareReportsEveryDifference) {
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(3, 2);
  Eigen::MatrixXd b = a;
  b(1, 0) = 0.001;
  // Despite the name, small differences pass: 0.0009 is not reported while 0.001 is, so the
  // threshold lies between them.
  b(2, 1) = 0.0009;
  b(0, 1) = -5;

  testing::internal::CaptureStderr();
  EXPECT_FALSE(ParticleSystemEvaluation(a).ExactCompare(ParticleSystemEvaluation(b)));
  // Differences are listed row by row, not column by column: (0,1) comes before (1,0), although
  // the matrix is stored by columns.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "(0,1): 0 vs -5\n(1,0): 0 vs 0.001\n");

  // One capture spans the three calls, so the single line expected at the end also shows that the
  // two equal comparisons print nothing.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ParticleSystemEvaluation(a).ExactCompare(ParticleSystemEvaluation(a)));
  EXPECT_TRUE(ParticleSystemEvaluation().ExactCompare(ParticleSystemEvaluation()));
  // With different shapes only the mismatch is reported and no entries are compared.
  EXPECT_FALSE(ParticleSystemEvaluation(a).ExactCompare(ParticleSystemEvaluation(Eigen::MatrixXd::Zero(3, 3))));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Rows/Columns mismatch\n");
}

}  // namespace
