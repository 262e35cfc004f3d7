// The run's output files on five shapes of two ellipsoid domains with eight particles
// each: particle, attribute, transform, energy, mode, cutting-plane and split files,
// their folders, texts and failures.

#include <Eigen/Core>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vnl/vnl_matrix_fixed.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"
#include "Optimize/ObjectReader.h"
#include "Optimize/ObjectWriter.h"
#include "Optimize/Optimize.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Particles/ParticleFile.h"
#include "Support/ExceptionText.h"
#include "Support/OptimizeRuns.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::exceptionText;
using test::readFile;
using test::TempDir;
using Matrix = ParticleSystem::TransformType;

bool exists(const std::string& path) { return fs::exists(path); }

// The line breaks are dropped and a closing one adds no empty entry, so "a\nb\n" gives two strings
// and an empty text gives none. That lets the tests compare the result's size with a number of
// particles or matrix rows.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

//! Domain 3 (shape 1, domain 1) scaled by 2 and moved by (0, 0, 5).
Matrix movedTransform() {
  Matrix m;
  // The identity fills all sixteen entries first, because a fixed-size vnl matrix starts out
  // uninitialised. The translation sits in the last column, so the point (1, 2, 3) goes to (2, 4,
  // 11).
  m.set_identity();
  m(0, 0) = m(1, 1) = m(2, 2) = 2.0;
  m(2, 3) = 5.0;
  return m;
}

// Holds an optimizer that is set up but never run, so a test can call a single writer and look at
// its files. Domains are numbered shape by shape: with two per shape, index 3 is shape 1, domain
// 1, an even index is a shape's first domain and an odd one its second.
class OptimizeOutput : public ::testing::Test {
 protected:
  void setUpRun(int shapes = 5, int dps = 2) {
    out = dir.file("out");
    names = test::addEllipsoidShapes(optimize, {shapes, dps, 8});
    test::setQuickRun(optimize, 8, out);
    // A failed assertion leaves only this helper and keeps system null. Since it is called from
    // SetUp, GoogleTest then skips the test body, so no test meets the null pointer.
    ASSERT_TRUE(optimize.SetParameters());
    system = optimize.GetSampler()->GetParticleSystem();
    // The run's first particle files create the output folder; most writers expect it.
    fs::create_directory(out);
  }
  void SetUp() override { setUpRun(); }

  // A path inside the output folder. dir.file() is one level higher, where tests put files that
  // must not mix with the run's output.
  std::string file(const std::string& name) const { return out + "/" + name; }

  // Declared before the optimizer and therefore destroyed after it, as the optimizer's output
  // folder lies in here.
  TempDir dir;
  test::OptimizeProbe optimize;
  std::string out;
  std::vector<std::string> names;
  // Points into the optimizer's sampler and is not owned here; it is of use only while optimize
  // lives.
  ParticleSystem* system = nullptr;
};

TEST_F(OptimizeOutput, LocalAndWorldParticleFiles) {
  // Just one domain gets a transform that changes anything, so the loop checks both a world file
  // that differs from its local file and nine that must not.
  system->SetTransform(3, movedTransform());
  optimize.WritePointFiles();
  for (unsigned int i = 0; i < 10; i++) {
    const auto local = particles::read_particles_as_vector(file(names[i] + "_local.particles"));
    const auto world = particles::read_particles_as_vector(file(names[i] + "_world.particles"));
    ASSERT_EQ(local.size(), 8u);
    ASSERT_EQ(world.size(), 8u);
    for (uint64_t k = 0; k < 8; k++) {
      const auto expected = ParticleSystem::TransformPoint(system->GetPosition(k, i), system->GetTransform(i));
      for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(local[k][c], system->GetPosition(k, i)[c], 1e-4);
        EXPECT_NEAR(world[k][c], expected[c], 1e-4);
      }
    }
    // Under an identity transform world and local positions are the same numbers, so the two files
    // must match byte for byte. Domain 3 is left out because its points are scaled and moved.
    if (i != 3) {
      EXPECT_EQ(readFile(file(names[i] + "_world.particles")), readFile(file(names[i] + "_local.particles")));
    }
  }
}

TEST_F(OptimizeOutput, ParticleFilesInTheVtkFormat) {
  optimize.m_particle_format = "vtk";
  optimize.WritePointFiles();
  for (unsigned int i = 0; i < 10; i++) {
    const auto local = particles::read_particles_as_vector(file(names[i] + "_local.vtk"));
    ASSERT_EQ(local.size(), 8u);
    // Looking at the last of the eight particles also shows that the order was kept and none was
    // lost on the way.
    for (int c = 0; c < 3; c++) EXPECT_NEAR(local[7][c], system->GetPosition(7, i)[c], 1e-4);
  }
}

TEST_F(OptimizeOutput, AttributeFilesHoldPositionsAndMappedNormals) {
  system->SetTransform(3, movedTransform());
  optimize.SetUseMeshBasedAttributes(true);
  // One flag per domain of a shape, not per domain of the whole system: the even indices write
  // positions only, the odd ones positions and normals.
  optimize.SetUseNormals({false, true});
  optimize.WritePointFilesWithFeatures();
  // A space follows each value, the last one included, so a line ends in a space. Three values are
  // a position; six are a position and a normal.
  const std::regex three("^(\\S+ ){3}$");
  const std::regex six("^(\\S+ ){6}$");
  for (unsigned int i = 0; i < 10; i++) {
    const auto text = lines(readFile(file(names[i] + "_wptsFeatures.particles")));
    ASSERT_EQ(text.size(), 8u) << names[i];
    for (const auto& line : text) {
      EXPECT_TRUE(std::regex_match(line, i % 2 == 0 ? three : six)) << line;
    }
    if (i % 2 == 1) {
      // The normal goes through the transform's 3x3 block and is not renormalised.
      std::istringstream values(text[0]);
      // Entries 0 to 2 are the position and 3 to 5 the normal. A unit normal in domain 3 is
      // doubled by the scaling and has length 2; the translation does not touch it.
      double v[6];
      for (double& x : v) values >> x;
      const double length = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]);
      EXPECT_NEAR(length, i == 3 ? 2.0 : 1.0, 0.05) << names[i];
    }
  }
}

TEST_F(OptimizeOutput, BinaryTransformFileRoundTrips) {
  system->SetTransform(3, movedTransform());
  optimize.WriteTransformFile();
  // Four bytes of count come first, then 128 bytes for each matrix, sixteen doubles of eight
  // bytes: 4 + 1280 = 1284 bytes for ten domains.
  EXPECT_EQ(fs::file_size(file("transform")), 4u + 128u * 10u);
  ObjectReader<Matrix> reader;
  reader.SetFileName(file("transform"));
  reader.Update();
  ASSERT_EQ(reader.GetOutput().size(), 10u);
  for (unsigned int i = 0; i < 10; i++) {
    // Comparing the raw bytes, not the values within a tolerance, demands that the binary format
    // loses no digits.
    EXPECT_EQ(std::memcmp(reader.GetOutput()[i].data_block(), system->GetTransform(i).data_block(), 128), 0);
  }

  // No input is set, so the file is just the count, four zero bytes. The reader must accept that
  // as an empty list and not as an error.
  ObjectWriter<Matrix> empty;
  empty.SetFileName(dir.file("empty"));
  empty.Update();
  EXPECT_EQ(readFile(dir.file("empty")), std::string(4, '\0'));
  ObjectReader<Matrix> emptyReader;
  emptyReader.SetFileName(dir.file("empty"));
  emptyReader.Update();
  EXPECT_TRUE(emptyReader.GetOutput().empty());
}

TEST_F(OptimizeOutput, TransformFilesAreRegularFilesOnly) {
  // A named pipe given as a transform file blocked the open for ever.
  const auto files = test::unreadableFiles(dir, ".bin", ObjectReader<Matrix>::maxFileBytes);
  // Only the first entry is handed to the watchdog, so this relies on the helper listing the named
  // pipe first.
  test::PipeWatchdog watchdog({files[0].path});
  for (const auto& f : files) {
    ObjectReader<Matrix> reader;
    reader.SetFileName(f.path);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { reader.Update(); }),
              "Could not open filename " + f.path + " (" + f.reason + ")")
        << f.label;
    EXPECT_TRUE(reader.GetOutput().empty());
  }
  EXPECT_FALSE(watchdog.fired());
  // A file that does not exist gives the same message without a reason in brackets.
  ObjectReader<Matrix> missing;
  missing.SetFileName(dir.file("missing.bin"));
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { missing.Update(); }),
            "Could not open filename " + dir.file("missing.bin"));
}

TEST_F(OptimizeOutput, TransformFilesAreReadAtSetUp) {
  system->SetTransform(3, movedTransform());
  optimize.WriteTransformFile();
  ObjectWriter<Matrix> shorter;
  shorter.SetFileName(dir.file("shorter"));
  // One matrix fewer than the ten domains that five shapes of two domains have; used below for the
  // mismatch error.
  shorter.SetInput(std::vector<Matrix>(9, movedTransform()));
  shorter.Update();

  // The same file goes through both settings, which must fill different transforms of the particle
  // system. Domain 2 is checked next to domain 3 so that matrices assigned one place off would
  // show.
  for (bool prefix : {false, true}) {
    test::OptimizeProbe reader;
    test::addEllipsoidShapes(reader, {5, 2, 8});
    test::setQuickRun(reader, 8, dir.file("other"));
    if (prefix) {
      reader.SetPrefixTransformFile(file("transform"));
    } else {
      reader.SetTransformFile(file("transform"));
    }
    // The file is read in this call, so its name has to be set before it.
    ASSERT_TRUE(reader.SetParameters());
    auto* read = reader.GetSampler()->GetParticleSystem();
    EXPECT_EQ(prefix ? read->GetPrefixTransform(3) : read->GetTransform(3), movedTransform());
    Matrix identity;
    identity.set_identity();
    EXPECT_EQ(prefix ? read->GetPrefixTransform(2) : read->GetTransform(2), identity);
  }

  test::OptimizeProbe reader;
  test::addEllipsoidShapes(reader, {5, 2, 8});
  test::setQuickRun(reader, 8, dir.file("other"));
  reader.SetTransformFile(dir.file("shorter"));
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { reader.SetParameters(); }),
            "Transform file " + dir.file("shorter") + " holds 9 transforms for 10 domains");
}

TEST_F(OptimizeOutput, TextTransformFiles) {
  system->SetTransform(3, movedTransform());
  optimize.WriteTransformFiles();
  EXPECT_FALSE(exists(file(names[0] + ".transform")));  // off unless asked for
  optimize.SetOutputIndividualTransformFiles(true);
  optimize.WriteTransformFiles();
  EXPECT_EQ(readFile(file(names[0] + ".transform")), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 \n");
  // The matrix is written row by row on one line, so the translation of 5 along z is the twelfth
  // value.
  EXPECT_EQ(readFile(file(names[3] + ".transform")), "2 0 0 0 0 2 0 0 0 0 2 5 0 0 0 1 \n");
}

TEST_F(OptimizeOutput, EnergyFilesAreAppendedAcrossRuns) {
  optimize.SetLogEnergy(true);
  optimize.m_str_energy = "opt";
  // A phase without iterations has no latest value: nothing is appended or printed.
  optimize.SetVerbosity(2);
  // Captured at verbosity 2, since silence at verbosity 0 would prove nothing.
  testing::internal::CaptureStdout();
  optimize.WriteEnergyFiles();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(test::folderEntries(out).empty());
  optimize.SetVerbosity(0);

  // Only the last value of each list is written. The first round appends 1, 2 and 3 to the three
  // files, the second 4, 5 and 9; the leading 0.5 and 1.0 never appear.
  for (double v : {1.0, 4.0}) {
    optimize.m_energy_a = {0.5, v};
    optimize.m_energy_b = {0.5, v + 1};
    optimize.m_total_energy = {1.0, 2 * v + 1};
    optimize.WriteEnergyFiles();
  }
  EXPECT_EQ(readFile(file("opt_samplingEnergy.txt")), "1\n4\n");
  EXPECT_EQ(readFile(file("opt_correspondenceEnergy.txt")), "2\n5\n");
  EXPECT_EQ(readFile(file("opt_totalEnergy.txt")), "3\n9\n");
}

TEST_F(OptimizeOutput, ModeFilesNeedFiveShapes) {
  optimize.WriteModes();
  int count = 0;
  for (const auto& name : test::folderEntries(out)) {
    // Searching backwards from position 0 can match only at the start of the name, which makes
    // this a prefix test. The total covers both domains.
    count += name.rfind("ptsdomain", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(count, 62);
  EXPECT_TRUE(exists(file("ptsdomain0.-3.0.mode")));
  EXPECT_TRUE(exists(file("ptsdomain1.mean")));

  // The folder exists already, so an empty listing means that no file was written, not that a
  // folder was lacking.
  TempDir other;
  test::OptimizeProbe four;
  test::addEllipsoidShapes(four, {4, 2, 8});
  test::setQuickRun(four, 8, other.path());
  ASSERT_TRUE(four.SetParameters());
  four.WriteModes();
  EXPECT_TRUE(test::folderEntries(other.path()).empty());
}

TEST_F(OptimizeOutput, CuttingPlaneFileIsCreatedEmpty) {
  optimize.WriteCuttingPlanePoints();  // no name: nothing, no error
  EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"out"});
  EXPECT_TRUE(test::folderEntries(out).empty());
  // The file starts with content, so the test shows that the writer empties an existing file and
  // does not append to it.
  test::writeFile(dir.file("planes.txt"), "old content");
  optimize.SetOutputCuttingPlaneFile(dir.file("planes.txt"));
  optimize.WriteCuttingPlanePoints();
  EXPECT_EQ(readFile(dir.file("planes.txt")), "");
}

TEST_F(OptimizeOutput, SplitFolderIsNamedAfterTheLevelAndCounts) {
  TempDir other;
  test::OptimizeProbe single;
  const auto singleNames = test::addEllipsoidShapes(single, {5, 1, 8});
  test::setQuickRun(single, 16, other.path());
  ASSERT_TRUE(single.SetParameters());
  // The folder name is put together from this level, the particle count and the given text. The
  // count is the 8 particles the shapes start with, not the 16 the run aims for.
  single.m_split_number = 2;
  single.WriteSplitFiles("pts_w_init");
  const std::string split = other.file("split2_8pts_w_init");
  EXPECT_TRUE(exists(split + "/" + singleNames[4] + "_world.particles"));
  EXPECT_EQ(fs::file_size(split + "/transform"), 4u + 128u * 5u);
  // The folder's path serves as a plain prefix, so the regression files land beside the folder and
  // not in it.
  EXPECT_FALSE(exists(split + "slope"));
  single.SetUseRegression(true);
  testing::internal::CaptureStdout();
  // This second call writes into the folder the first one made, so an existing split folder must
  // not be an error.
  single.WriteSplitFiles("pts_w_init");
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(exists(split + "slope"));
  EXPECT_TRUE(exists(split + "intercept"));
}

TEST_F(OptimizeOutput, RegressionParametersUseTheirPrefixAsGiven) {
  optimize.SetUseRegression(true);
  // One explanatory value for each of the five shapes.
  optimize.GetSampler()->GetLinearRegressionShapeMatrix()->SetExplanatory({0, 1, 2, 3, 4});
  testing::internal::CaptureStdout();
  optimize.WriteParameters();
  // Without an argument the prefix is the output folder with no slash added, so the files are
  // siblings of the folder named "outslope" and "outintercept". The call further down passes the
  // slash itself and gets files inside the folder.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "writing " + out + "slope\nwriting " + out + "intercept\n");
  const size_t rows = optimize.GetSampler()->GetLinearRegressionShapeMatrix()->GetSlope().size();
  EXPECT_EQ(lines(readFile(out + "slope")).size(), rows);
  EXPECT_EQ(lines(readFile(out + "intercept")).size(), rows);

  optimize.SetUseMixedEffects(true);
  testing::internal::CaptureStdout();
  optimize.WriteParameters(out + "/");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "writing " + out + "/slope\nwriting " + out +
                                                        "/intercept\nwriting " + out + "/sloperand\nwriting " + out +
                                                        "/interceptrand\n");
  for (const std::string name : {"slope", "intercept", "sloperand", "interceptrand"}) {
    EXPECT_TRUE(exists(file(name))) << name;
  }
}

TEST_F(OptimizeOutput, NothingAtAllWithFileOutputOff) {
  // A folder that does not exist yet, so that a writer creating it would show in the listing at
  // the end.
  optimize.SetOutputDir(dir.file("fresh"));
  optimize.SetFileOutputEnabled(false);
  optimize.SetVerbosity(5);
  optimize.SetLogEnergy(true);
  optimize.SetUseRegression(true);
  optimize.SetUseMeshBasedAttributes(true);
  optimize.SetOutputIndividualTransformFiles(true);
  optimize.SetSaveInitSplits(true);
  optimize.SetKeepCheckpoints(1);
  optimize.SetOutputCuttingPlaneFile(dir.file("planes.txt"));
  // Energy values are present, so the energy writer cannot stay silent merely for having nothing
  // to append.
  optimize.m_energy_a = optimize.m_energy_b = optimize.m_total_energy = {1.0};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  optimize.WritePointFiles();
  optimize.WritePointFilesWithFeatures();
  optimize.WriteTransformFile();
  optimize.WriteTransformFiles();
  optimize.WriteEnergyFiles();
  optimize.WriteModes();
  optimize.WriteParameters();
  optimize.WriteCuttingPlanePoints();
  optimize.WriteSplitFiles("pts_w_init");
  // Asking for this name also creates the checkpoints folder when output is on, which is why it
  // belongs among the writers here.
  optimize.GetCheckpointDir();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"out"});
  EXPECT_TRUE(test::folderEntries(out).empty());
}

TEST_F(OptimizeOutput, EmptyOutputFolderMeansTheCurrentFolder) {
  // Constructed before the change of folder, so that it can put the old one back when the test
  // ends, even after a failed assertion.
  test::CurrentDirGuard guard;
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  // Joining an empty folder and a name with a slash would give a path at the file system's root,
  // such as "/transform". The names must stay relative instead.
  optimize.SetOutputDir("");
  optimize.SetOutputIndividualTransformFiles(true);
  optimize.SetLogEnergy(true);
  optimize.SetKeepCheckpoints(1);
  optimize.m_str_energy = "opt";
  optimize.m_energy_a = optimize.m_energy_b = optimize.m_total_energy = {1.0};
  optimize.WritePointFiles();
  optimize.WriteTransformFile();
  optimize.WriteTransformFiles();
  optimize.WriteEnergyFiles();
  optimize.WriteModes();
  const std::string checkpoint = optimize.GetCheckpointDir();
  for (const std::string name : {names[0] + "_local.particles", std::string("transform"), names[9] + ".transform",
                                 std::string("opt_totalEnergy.txt"), std::string("ptsdomain0.mean")}) {
    EXPECT_TRUE(exists(dir.file(name))) << name;
  }
  EXPECT_EQ(checkpoint.rfind("checkpoints/p8_init_iter", 0), 0u) << checkpoint;
  EXPECT_TRUE(fs::is_directory(dir.file("checkpoints")));
}

TEST_F(OptimizeOutput, TooFewNamesThrowBeforeAnyFile) {
  optimize.SetOutputDir(dir.file("fresh"));
  auto fewer = names;
  fewer.pop_back();
  optimize.SetFilenames(fewer);
  // Both options are switched on so that their writers get as far as checking the names and do not
  // return early.
  optimize.SetOutputIndividualTransformFiles(true);
  optimize.SetUseMeshBasedAttributes(true);
  const std::string text = "Number of file names (9) does not match the number of domains (10)";
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.WritePointFiles(); }), text);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.WritePointFilesWithFeatures(); }), text);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.WriteTransformFiles(); }), text);
  EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"out"});
}

TEST_F(OptimizeOutput, WriteFailuresNameTheFile) {
  // The parent folder is absent too, so creating only the last level of the path could not help.
  const std::string missing = dir.file("missing/out");
  optimize.SetOutputDir(missing);
  optimize.SetOutputIndividualTransformFiles(true);
  optimize.SetUseMeshBasedAttributes(true);
  optimize.SetLogEnergy(true);
  optimize.m_str_energy = "opt";
  optimize.m_energy_a = optimize.m_energy_b = optimize.m_total_energy = {1.0};
  struct Case {
    std::function<void()> write;
    std::string error;
    // Whether the writer also prints the error, with a line break, to standard error before it
    // throws; the particle writer only throws.
    bool printed;
  };
  // Each text names the first file its writer tries, as the first failure ends the call. The texts
  // are compared exactly, including the double slash in the path of the individual transform
  // files.
  const std::vector<Case> cases = {
      {[&] { optimize.WritePointFiles(); }, "Unable to write file: " + missing + "/" + names[0] + "_local.particles",
       false},
      {[&] { optimize.WritePointFilesWithFeatures(); },
       "Error opening output file: " + missing + "/" + names[0] + "_wptsFeatures.particles", true},
      {[&] { optimize.WriteTransformFile(); }, "Could not open point file for output: " + missing + "/transform", true},
      {[&] { optimize.WriteTransformFiles(); },
       "Error opening output file: " + missing + "//" + names[0] + ".transform", true},
      {[&] { optimize.WriteEnergyFiles(); },
       "Error opening output energy file: " + missing + "/opt_samplingEnergy.txt", true},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(exceptionText<std::runtime_error>(c.write), c.error);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.printed ? c.error + "\n" : "");
  }
}

TEST_F(OptimizeOutput, ConsoleMessagesFollowTheVerbosity) {
  optimize.SetOutputIndividualTransformFiles(true);
  optimize.SetVerbosity(1);
  testing::internal::CaptureStdout();
  optimize.WriteTransformFile();
  optimize.WriteTransformFiles();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "writing " + out + "/transform ...Done.\nWriting transform files...\nDone.\n");

  TempDir other;
  test::OptimizeProbe single;
  // A single shape with a single domain keeps the expected output to one pair of files.
  test::addEllipsoidShapes(single, {1, 1, 8});
  test::setQuickRun(single, 8, other.path());
  ASSERT_TRUE(single.SetParameters());
  single.SetVerbosity(2);
  testing::internal::CaptureStdout();
  single.WritePointFiles();
  const std::string base = other.path() + "/shape0_d0";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Writing point files...\nWriting " + base +
                                                        "_local.particles and " + base +
                                                        "_world.particles files...with 8points...Done.\nDone.\n");
}

}  // namespace
}  // namespace zorvane
