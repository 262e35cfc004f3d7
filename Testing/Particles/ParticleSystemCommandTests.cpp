// The particle-system commands, run through the real program.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Particles/ParticleFile.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Particles/ShapeEvaluation.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::ParticleSystemEvaluation;
using zorvane::ShapeEvaluation;
using zorvane::test::RunResult;

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and
// freshly written particle files, and files that a test adds there cannot reach another test.
class ParticleSystemCommands : public testing::Test {
 protected:
  void SetUp() override {
    // Three shapes of 12 particles: a base shape, stretched and bent a little.
    for (int j = 0; j < 3; j++) {
      Eigen::VectorXd shape(36);
      // The term in j is linear and the one in j * j is not, so the three shapes do not lie on one
      // line and both modes that three shapes allow carry variance. At i = 5 the values are 5, 5.6
      // and 6.2; at i = 4 they are 4, 4.5 and 5.4.
      for (int i = 0; i < 36; i++) shape(i) = i % 7 + 0.3 * j * (i % 3) + 0.05 * j * j * (i % 5);
      zorvane::particles::write_particles(dir.file(names[j]), shape);
    }
  }

  RunResult run(const std::vector<std::string>& args) { return zorvane::test::runZorvane(args, dir.path()); }

  //! What the commands print for the three measures of the first `count` shapes.
  std::string expectedOutput(int nModes, int count = 3) {
    std::vector<std::string> paths;
    for (int j = 0; j < count; j++) paths.push_back(dir.file(names[j]));
    // Reading the same files as the program gives both sides the same rounding from the text
    // format, so the results can be compared as printed text.
    const ParticleSystemEvaluation system(paths);
    std::ostringstream out;
    out << "Particle system compactness: " << ShapeEvaluation::ComputeCompactness(system, nModes, "") << "\n"
        << "Particle system generalization: " << ShapeEvaluation::ComputeGeneralization(system, nModes, "") << "\n"
        << "Particle system specificity: " << ShapeEvaluation::ComputeSpecificity(system, nModes, "") << "\n";
    return out.str();
  }

  zorvane::test::TempDir dir;
  const std::vector<std::string> names = {"p1.particles", "p2.particles", "p3.particles"};
};

TEST_F(ParticleSystemCommands, MeasuresOfALoadedSystem) {
  for (int m : {1, 2}) {
    const std::string modes = std::to_string(m);
    // The "--" ends the list of names; without it the command words that follow would be taken as
    // more file names.
    RunResult r = run({"read-particle-system", "--names", "p1.particles", "p2.particles", "p3.particles", "--",
                       "compactness", "--nmodes", modes, "generalization", "--nmodes", modes, "specificity",
                       "--nmodes", modes});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expectedOutput(m));
    EXPECT_EQ(r.err, "");
  }
  // The dash-free names and the default of one mode.
  RunResult r = run({"readparticlesystem", "--names", "p1.particles", "p2.particles", "p3.particles", "--",
                     "compactness", "generalization", "specificity"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expectedOutput(1));
}

// Both kinds of refusal end with status 1 but on different streams: a missing or unreadable system
// is reported on standard error, a mode count out of range on standard output. Commands after a
// failed read print nothing.
TEST_F(ParticleSystemCommands, RefusalsStopTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::vector<std::string> read = {"read-particle-system", "--names", "p1.particles", "p2.particles",
                                         "p3.particles", "--"};
  // Copies the good read command before adding the tail, so each case built with it starts from
  // the three loaded shapes, for which only 1 and 2 modes are valid.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = read;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  // 1e154 squared is 1e308, still a finite double, but the sum of two such squares passes the
  // largest double, about 1.8e308. The good first line makes the message prove that lines are
  // counted.
  zorvane::test::writeFile(dir.file("huge.particles"), "0 0 0\n1e154 0 0\n");
  zorvane::test::writeFile(dir.file("largest.particles"), "1e308 1e308 1e308\n");
  // A reader that stops at the comma would take "7,5" as 7, so the whole token has to be a number.
  zorvane::test::writeFile(dir.file("commas.particles"), "7,5 8,5 9,5\n");
  const std::vector<Case> cases = {
      {{"compactness"}, "", "No valid particle system to operate on\n"},
      {{"specificity", "--nmodes", "1"}, "", "No valid particle system to operate on\n"},
      {{"read-particle-system", "compactness"},
       "",
       "exception while reading particle system\nNo filenames passed to readParticleSystemEvaluation\n"},
      {{"read-particle-system", "--names", "p1.particles", "missing.particles", "--", "compactness"},
       "",
       "exception while reading particle system\nUnable to read file: missing.particles\n"},
      // Values the measures cannot square and sum: no "inf" (or a claim that the shapes do
      // not vary) is printed as a result.
      {{"read-particle-system", "--names", "p1.particles", "huge.particles", "p3.particles", "--", "generalization",
        "specificity"},
       "",
       "exception while reading particle system\nUnable to read file: huge.particles (line 2: \"1e154\" is too large: "
       "particle coordinates must lie between -1e+30 and 1e+30)\n"},
      {{"read-particle-system", "--names", "p1.particles", "largest.particles", "--", "compactness"},
       "",
       "exception while reading particle system\nUnable to read file: largest.particles (line 1: \"1e308\" is too "
       "large: particle coordinates must lie between -1e+30 and 1e+30)\n"},
      {{"read-particle-system", "--names", "p1.particles", "commas.particles", "--", "compactness"},
       "",
       "exception while reading particle system\nUnable to read file: commas.particles (line 1: \"7,5\" is not a "
       "number)\n"},
      {with({"compactness", "--nmodes", "3"}), "'compactness' Error: Invalid mode of variation specified\n", ""},
      {with({"generalization", "--nmodes", "3"}), "'generalization' Error: Invalid mode of variation specified\n",
       ""},
      {with({"specificity", "--nmodes", "4"}), "'specificity' Error: Invalid mode of variation specified\n", ""},
      {with({"compactness", "--nmodes", "0"}), "'compactness' Error: Invalid mode of variation specified\n", ""},
      {with({"generalization", "--nmodes", "0"}), "'generalization' Error: Invalid mode of variation specified\n",
       ""},
      {with({"specificity", "--nmodes", "0"}), "'specificity' Error: Invalid mode of variation specified\n", ""},
      // A second read replaces the first: two shapes allow one mode only.
      {with({"read-particle-system", "--names", "p1.particles", "p2.particles", "--", "compactness", "--nmodes",
             "2"}),
       "'compactness' Error: Invalid mode of variation specified\n", ""},
  };
  for (const Case& c : cases) {
    // Each case is a new run of the program, so no system is left from the case before and the
    // first two find none to work on.
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
}

TEST_F(ParticleSystemCommands, SaveToWritesTheReconstructions) {
  // The folder has to exist first, as saving reconstructions does not create it.
  boost::filesystem::create_directories(dir.file("out"));
  RunResult r = run({"read-particle-system", "--names", "p1.particles", "p2.particles", "p3.particles", "--",
                     "generalization", "--nmodes", "1", "--saveto", "out", "compactness", "--saveto", "scree.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three records: percentiles 0, 33 and 100.
  for (const char* name : {"0perc.particles", "0perc.xml", "33perc.particles", "33perc.xml", "100perc.particles",
                           "100perc.xml"}) {
    EXPECT_TRUE(boost::filesystem::exists(dir.file("out/") + name)) << name;
  }
  // rfind with position 0 is a starts-with test. The pairing file repeats the training shape's
  // name as given on the command line, which here begins with p and not with a folder.
  EXPECT_EQ(zorvane::test::readFile(dir.file("out/0perc.xml")).rfind("<point_files>p", 0), 0u);
  // Two modes: two values, one line break between them.
  const std::string scree = zorvane::test::readFile(dir.file("scree.txt"));
  // The mode count is left at its default of one, yet the file holds the whole curve.
  EXPECT_EQ(std::count(scree.begin(), scree.end(), '\n'), 1) << scree;
}

}  // namespace
