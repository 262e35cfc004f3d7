// Every input the shape statistics refuse, with its message, and whether the object
// is left as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Particles/ParticleFile.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Support/ItkPoints.h"
#include "Support/ShapePopulations.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::ParticleShapeStatistics;
using zorvane::test::CurrentDirGuard;
using zorvane::test::TempDir;
using zorvane::test::writeFile;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using PointList = ParticleShapeStatistics::PointList;

//! Same size and same values, NaN matching NaN.
template <typename T>
bool same(const T& a, const T& b) {
  // The sizes are compared first because Eigen cannot compare arrays of different shape element by
  // element. Two empty matrices of equal shape count as the same, since all() of nothing is true.
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         ((a.array() == b.array()) || (a.array().isNaN() && b.array().isNaN())).all();
}

// Views both vectors as Eigen columns without copying and hands them to the template above, so NaN
// matches NaN here too. The views last only for this one expression.
bool same(const std::vector<double>& a, const std::vector<double>& b) {
  return same(Eigen::Map<const VectorXd>(a.data(), static_cast<Eigen::Index>(a.size())),
              Eigen::Map<const VectorXd>(b.data(), static_cast<Eigen::Index>(b.size())));
}

// Compares two objects through their public accessors only. A result added to the class goes
// unchecked by the refusal cases until its accessor is listed here.
bool sameState(const ParticleShapeStatistics& a, const ParticleShapeStatistics& b) {
  bool shapesSame = a.ImportedShapes().size() == b.ImportedShapes().size();
  // Testing shapesSame in the loop condition ends the loop at the first difference, and skips it
  // when the counts differ, so b is never indexed past its end.
  for (size_t i = 0; shapesSame && i < a.ImportedShapes().size(); i++) {
    shapesSame = same(a.ImportedShapes()[i], b.ImportedShapes()[i]);
  }
  // Equality is exact, with no tolerance. That fits a copy taken just before the call: a refusal
  // that recomputed a value and got slightly different digits would count as a change.
  return shapesSame && a.Group1Count() == b.Group1Count() && a.Group2Count() == b.Group2Count() &&
         a.SampleSize() == b.SampleSize() && a.DomainsPerShape() == b.DomainsPerShape() &&
         a.NumberOfDimensions() == b.NumberOfDimensions() && a.GroupIds() == b.GroupIds() &&
         same(a.Eigenvectors(), b.Eigenvectors()) && same(a.Eigenvalues(), b.Eigenvalues()) &&
         same(a.Mean(), b.Mean()) && same(a.Group1Mean(), b.Group1Mean()) && same(a.Group2Mean(), b.Group2Mean()) &&
         same(a.CentredShapes(), b.CentredShapes()) && same(a.ShapeMatrix(), b.ShapeMatrix()) &&
         same(a.Group1Scores(), b.Group1Scores()) && same(a.Group2Scores(), b.Group2Scores()) &&
         same(a.Group1ScoreMean(), b.Group1ScoreMean()) && same(a.Group2ScoreMean(), b.Group2ScoreMean()) &&
         same(a.DiscriminantScores(), b.DiscriminantScores()) && same(a.PercentVarianceByMode(), b.PercentVarianceByMode()) &&
         same(a.DiscriminantDirection(), b.DiscriminantDirection()) && same(a.PCALoadings(), b.PCALoadings()) &&
         same(a.GroupDifference(), b.GroupDifference()) && a.MultiLevelDomains() == b.MultiLevelDomains() &&
         a.MultiLevelShapes() == b.MultiLevelShapes() && a.DomainParticleCounts() == b.DomainParticleCounts() &&
         same(a.RelativePoseEigenvectors(), b.RelativePoseEigenvectors()) &&
         same(a.ShapeDeviationEigenvectors(), b.ShapeDeviationEigenvectors()) &&
         same(a.RelativePoseEigenvalues(), b.RelativePoseEigenvalues()) &&
         same(a.ShapeDeviationEigenvalues(), b.ShapeDeviationEigenvalues()) &&
         same(a.RelativePoseCentred(), b.RelativePoseCentred()) &&
         same(a.ShapeDeviationCentred(), b.ShapeDeviationCentred()) &&
         same(a.ShapeDeviationMean(), b.ShapeDeviationMean()) && same(a.RelativePoseMean(), b.RelativePoseMean()) &&
         same(a.ParticleRows(), b.ParticleRows()) && a.ParticleFiles() == b.ParticleFiles() &&
         same(a.EvaluationShapes(), b.EvaluationShapes()) &&
         same(a.get_group1_matrix(), b.get_group1_matrix()) && same(a.get_group2_matrix(), b.get_group2_matrix());
}

// Builds a shape from literal coordinates, three in a row for each particle: vec({0, 0, 0, 1, 1,
// 1}) holds two particles.
VectorXd vec(std::initializer_list<double> values) {
  VectorXd v(static_cast<Eigen::Index>(values.size()));
  Eigen::Index i = 0;
  for (double x : values) v(i++) = x;
  return v;
}

//! Six shapes in groups 1, 2, 1, 2, 1, 2 with modes and scores computed.
ParticleShapeStatistics analysed() {
  ParticleShapeStatistics stats;
  stats.ImportPoints(zorvane::test::ellipsoidGroups(3, 3, 4, 0.3, 6), {1, 2, 1, 2, 1, 2});
  // The modes must come before the scores, because PrincipalComponentProjections throws when the
  // modes do not belong to the current shapes. The discriminant is left out, so the case "table
  // without discriminant" can start from here.
  stats.ComputeModes();
  stats.PrincipalComponentProjections();
  return stats;
}

// Stops after the import, with neither modes nor scores, for cases that need the refusal of a
// later step. Without ids the shapes are imported with an empty id list.
ParticleShapeStatistics imported(std::vector<VectorXd> shapes, std::vector<int> ids = {}) {
  ParticleShapeStatistics stats;
  stats.ImportPoints(std::move(shapes), std::move(ids));
  return stats;
}

// Sets only the particle count of each domain and holds no shapes.
// ComputeMultiLevelAnalysisStatistics then expects three coordinates per counted particle: counts
// {4, 2} call for shapes of 3 * (4 + 2) = 18 values.
ParticleShapeStatistics multiLevel(const std::vector<int>& counts) {
  ParticleShapeStatistics stats;
  stats.SetNumberOfParticlesArray(counts);
  return stats;
}

// Particle i lies at (i, 2i, 1), so points(3) is (0, 0, 1), (1, 2, 1), (2, 4, 1). Lists of the
// same count are identical, and a case spoils a single coordinate when it needs a bad one.
PointList points(int count) {
  PointList list;
  for (int i = 0; i < count; i++) list.push_back(zorvane::test::pt(i, 2.0 * i, 1.0));
  return list;
}

// The ways a call may refuse: one of three exception types, or a return value of 1 with a message
// on standard error, which the cases expect of ReadPointFiles for a faulty list.
enum class Reaction { InvalidArgument, RuntimeError, OutOfRange, ReturnsOne };

// One row of the table. start builds a fresh object for each case, so no case depends on the state
// another left. call must yield an int, which is why the lambdas around methods without a result
// end in return 0.
struct Refusal {
  std::string name;
  std::function<ParticleShapeStatistics()> start;
  std::function<int(ParticleShapeStatistics&)> call;
  Reaction reaction;
  std::string text;  // the exception's text, or what a result of 1 writes to standard error
  // False means only that the state is not compared. It does not demand that the call changed
  // something.
  bool unchanged;
};

//! Runs the call and returns the text of the expected reaction ("" when it did not come).
std::string react(const Refusal& r, ParticleShapeStatistics& stats) {
  try {
    // The result is stored before the captured text is fetched, so the capture ends whatever the
    // call returned. A result other than 1 gives "", even if the right message was written.
    if (r.reaction == Reaction::ReturnsOne) {
      testing::internal::CaptureStderr();
      const int result = r.call(stats);
      const std::string err = testing::internal::GetCapturedStderr();
      return result == 1 ? err : "";
    }
    // The returned value is ignored here: a call that comes back without throwing falls through to
    // the final return.
    r.call(stats);
  } catch (const std::invalid_argument& e) {
    // An exception of another listed kind than the expected one is swallowed and also ends in "".
    // The three types do not derive from each other, so the order of the handlers does not matter.
    // Other exception types pass through to the test framework.
    if (r.reaction == Reaction::InvalidArgument) return e.what();
  } catch (const std::out_of_range& e) {
    if (r.reaction == Reaction::OutOfRange) return e.what();
  } catch (const std::runtime_error& e) {
    if (r.reaction == Reaction::RuntimeError) return e.what();
  }
  // Every text in the table is non-empty, so "" can never match and the case fails in the
  // comparison.
  return "";
}

TEST(ShapeStatisticsRefusalTest, RefusalsAndTheirMessages) {
  // The guard is declared after the directory and therefore destroyed before it, which matters
  // because the test makes this directory its working directory.
  TempDir dir;
  CurrentDirGuard guard;
  // Some output names are relative, such as scores.csv and LinearDiscriminantsVectors.txt, and
  // must land in the temporary directory. ASSERT stops the test at once, since going on would
  // create and remove files wherever the test was started.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // a and b agree in particle count and c has one particle fewer, so any list that pairs a with c
  // must be refused as unequal.
  const std::string a = dir.file("a.particles"), b = dir.file("b.particles"), c = dir.file("c.particles");
  zorvane::particles::write_particles(a, zorvane::test::sphereParticles(4, 1.0));
  zorvane::particles::write_particles(b, zorvane::test::sphereParticles(4, 2.0));
  zorvane::particles::write_particles(c, zorvane::test::sphereParticles(3, 2.0));
  // Writes the content under the given name and returns the full path, so a file can be created
  // and named in one step. It also serves for the particle file huge.particles below.
  const auto list = [&](const std::string& name, const std::string& content) {
    writeFile(dir.file(name), content);
    return dir.file(name);
  };
  // The point_files element is never closed, so the list cannot be parsed although the file it
  // names exists.
  const std::string unloadable = list("broken.xml", "<point_files>" + a);
  const std::string noNames = list("none.xml", "<point_files> </point_files><domains_per_shape>1</domains_per_shape>");
  // Both names are readable files, which leaves the domain count as the only reason to refuse. The
  // same holds for the list with a word in place of the number.
  const std::string noDomains = list("zero.xml", "<point_files>" + a + " " + b + "</point_files>"
                                                 "<domains_per_shape>0</domains_per_shape>");
  const std::string wordDomains = list("word.xml", "<point_files>" + a + " " + b + "</point_files>"
                                                   "<domains_per_shape>two</domains_per_shape>");
  // Three names against two ids. Naming a twice gives the third shape without another file.
  const std::string fewIds = list("ids.xml", "<point_files>" + a + " " + b + " " + a + "</point_files>"
                                             "<group_ids>1 2</group_ids>");
  const std::string otherCount = list("count.xml", "<point_files>" + a + " " + c + "</point_files>");
  // The unreadable file comes first, so the read fails before any particles have been taken from
  // the list.
  const std::string missingFirst = list("missing.xml", "<point_files>" + dir.file("none.particles") + " " + a +
                                                           "</point_files>");
  const std::string good = list("good.xml", "<point_files>" + a + " " + b + "</point_files>");
  // The folder "missing" is never created, so opening this path for writing fails.
  const std::string noFolder = dir.file("missing/out.csv");
  const std::string scoresNeeded = "WriteCSVFile needs the modes, the PCA scores and the discriminant of the current shapes";
  // Expected both when no modes were ever computed and when the modes belong to shapes that have
  // since been replaced.
  const std::string stale = "Modes must be computed for the current shapes";
  const std::string perDomain = "Multi-level analysis needs a particle count for every domain";
  const std::string unusable = "Unable to compute the shape statistics: ";
  const std::string range = "particle coordinates must lie between -1e+30 and 1e+30";
  // 1e308 still fits in a double, so it is refused for its size and not as infinite. The expected
  // message quotes it as written in the file, "1e308", while values refused in memory appear
  // reformatted, as 1e+308.
  const std::string huge = list("huge.particles", "1e308 0 0\n0 0 0\n");
  const std::string hugeList = list("huge.xml", "<point_files>" + huge + " " + a + "</point_files>");

  // Means of both groups equal the overall mean exactly, so the score means agree.
  const std::vector<VectorXd> symmetric = {vec({2, 0, 0}), vec({0, 1, 0}), vec({-2, 0, 0}), vec({0, -1, 0})};

  // Many cases start from analysed() so that a refusal has real results it could damage. Shapes
  // and particles in the messages count from 0: in the import of 1e154 the bad value is at index 4
  // of the second shape, and 4 / 3 = 1 gives "shape 1, particle 1". The lambdas that capture by
  // reference use the paths above, which outlive the table.
  const std::vector<Refusal> refusals = {
      {"import nothing", analysed, [](auto& s) { return s.ImportPoints({}, {}); }, Reaction::InvalidArgument,
       "ImportPoints needs at least one shape", true},
      {"import unequal shapes", analysed, [](auto& s) { return s.ImportPoints({vec({1, 2, 3}), vec({1, 2})}, {}); },
       Reaction::InvalidArgument, "ImportPoints needs shapes of equal length", true},
      // Values the eigen-solver cannot take: it aborted the process on a non-finite
      // matrix and never ended on one close to overflowing.
      {"import a coordinate of 1e154", analysed,
       [](auto& s) { return s.ImportPoints({vec({0, 0, 0, 1, 1, 1}), vec({1, 2, 3, 0, 1e154, 0})}, {}); },
       Reaction::InvalidArgument, unusable + "shape 1, particle 1: 1e+154 is too large: " + range, true},
      {"import a coordinate that is not a number", analysed,
       [](auto& s) { return s.ImportPoints({vec({0, std::nan(""), 0}), vec({1, 2, 3})}, {}); },
       Reaction::InvalidArgument, unusable + "shape 0, particle 0: nan is not a finite number", true},
      {"PCA of a coordinate of 1e150", analysed,
       [](auto& s) {
         // With one domain per shape, list 2 is shape 2. The value is negative to show that the
         // limit applies in both directions.
         PointList huge = points(2);
         huge[1][2] = -1e150;
         return s.DoPCA({points(2), points(2), huge}, 1);
       },
       Reaction::InvalidArgument, unusable + "shape 2, particle 1: -1e+150 is too large: " + range, true},
      {"PCA of two domains with an infinite coordinate", analysed,
       [](auto& s) {
         // Particles are numbered through all domains of a shape. The fourth list is the second
         // domain of shape 1, and its particle 0 follows the two of the first domain, hence
         // "particle 2".
         PointList infinite = points(2);
         infinite[0][0] = std::numeric_limits<double>::infinity();
         return s.DoPCA({points(2), points(2), points(2), infinite}, 2);
       },
       Reaction::InvalidArgument, unusable + "shape 1, particle 2: inf is not a finite number", true},
      {"multi-level analysis of 1e308", [] { return multiLevel({1, 1}); },
       [](auto& s) {
         // Two domains of one particle give six coordinates, and index 4 belongs to particle 4 / 3
         // = 1 of the second shape.
         s.ComputeMultiLevelAnalysisStatistics({VectorXd::Ones(6), vec({1, 1, 1, 1, 1e308, 1})}, 2);
         return 0;
       },
       Reaction::InvalidArgument, unusable + "shape 1, particle 1: 1e+308 is too large: " + range, true},
      {"list whose file holds 1e308", analysed, [&](auto& s) { return s.ReadPointFiles(hugeList); },
       Reaction::RuntimeError,
       "Unable to read file: " + huge + " (line 1: \"1e308\" is too large: " + range + ")", true},
      {"no domains per shape", analysed, [](auto& s) { return s.DoPCA({points(2), points(2)}, 0); },
       Reaction::InvalidArgument, "DoPCA needs at least one shape of domainsPerShape lists", true},
      {"fewer lists than domains", analysed, [](auto& s) { return s.DoPCA({points(2), points(2)}, 3); },
       Reaction::InvalidArgument, "DoPCA needs at least one shape of domainsPerShape lists", true},
      {"unequal point lists", analysed, [](auto& s) { return s.DoPCA({points(2), points(3)}, 1); },
       Reaction::InvalidArgument, "DoPCA needs point lists of equal length", true},
      {"modes of one shape", [] { return imported({vec({1, 2, 3})}); }, [](auto& s) { return s.ComputeModes(); },
       Reaction::InvalidArgument, "At least two shapes are needed to compute modes", true},
      {"scores without modes", [] { return imported({vec({1, 2, 3}), vec({0, 0, 1})}); },
       [](auto& s) { return s.PrincipalComponentProjections(); }, Reaction::RuntimeError, stale, true},
      {"scores of other shapes",
       [] {
         // The second import replaces the six shapes, so the modes from analysed() no longer
         // describe the current ones and must not be used for scores.
         auto s = analysed();
         s.ImportPoints({vec({1, 2, 3}), vec({0, 0, 1})}, {});
         return s;
       },
       [](auto& s) { return s.PrincipalComponentProjections(); }, Reaction::RuntimeError, stale, true},
      {"discriminant without modes", [] { return imported({vec({1, 2, 3}), vec({0, 0, 1})}); },
       [](auto& s) { return s.FisherLinearDiscriminant(1); }, Reaction::RuntimeError, stale, true},
      {"distance to no shape", analysed, [](auto& s) { return static_cast<int>(s.L1Norm(0, 6)); },
       Reaction::OutOfRange, "L1Norm: no shape 6", true},
      {"median of ids without shapes",
       [] {
         // Three ids for two shapes do not make the import throw; it reports on standard error,
         // captured here to keep it out of the test output. The id at index 2 has no shape, and
         // the later L1Norm message names that index.
         auto s = imported({vec({1, 2, 3}), vec({0, 0, 1})});
         testing::internal::CaptureStderr();
         s.ImportPoints({vec({1, 2, 3}), vec({0, 0, 1})}, {1, 1, 2});
         testing::internal::GetCapturedStderr();
         return s;
       },
       [](auto& s) { return s.ComputeMedianShape(-32); }, Reaction::OutOfRange, "L1Norm: no shape 2", true},

      {"list that is no XML", [] { return ParticleShapeStatistics(); }, [&](auto& s) { return s.ReadPointFiles(unloadable); },
       Reaction::ReturnsOne, "invalid parameter file...\n", true},
      {"list that does not exist", analysed, [&](auto& s) { return s.ReadPointFiles(dir.file("absent.xml")); },
       Reaction::ReturnsOne, "invalid parameter file...\n", true},
      {"list without names", analysed, [&](auto& s) { return s.ReadPointFiles(noNames); }, Reaction::ReturnsOne,
       "invalid parameter file...\n", true},
      {"list with zero domains", analysed, [&](auto& s) { return s.ReadPointFiles(noDomains); },
       Reaction::ReturnsOne, "invalid parameter file...\n", true},
      {"list with a word for domains", analysed, [&](auto& s) { return s.ReadPointFiles(wordDomains); },
       Reaction::ReturnsOne, "invalid parameter file...\n", true},
      {"list with too few ids", [] { return ParticleShapeStatistics(); }, [&](auto& s) { return s.ReadPointFiles(fewIds); },
       Reaction::ReturnsOne, "Group ID list does not match shape list in size.\n", false},
      {"list of unequal files", [] { return ParticleShapeStatistics(); }, [&](auto& s) { return s.ReadPointFiles(otherCount); },
       Reaction::RuntimeError, "ParticleSystemEvaluation files must have the same number of particles", false},
      {"list whose first file is missing", analysed, [&](auto& s) { return s.ReadPointFiles(missingFirst); },
       Reaction::RuntimeError, "Unable to read file: " + dir.file("none.particles"), true},
      {"reload of a file that lost particles",
       [&] {
         // The files must be read first, because ReloadPointFiles refuses an object that has no
         // particle file for each shape.
         ParticleShapeStatistics s;
         s.ReadPointFiles(good);
         return s;
       },
       [&](auto& s) {
         // Four particles are 12 coordinates, and keeping the first 9 leaves three particles. File
         // b then no longer matches a, although both agreed when the list was read.
         const VectorXd keep = zorvane::particles::read_particles(b);
         zorvane::particles::write_particles(b, keep.head(9));
         try {
           return s.ReloadPointFiles();
         } catch (...) {
           // b is shared with other lists, so its full content is put back before the exception
           // goes on. The bare throw passes on the same exception, and react still sees its type
           // and text.
           zorvane::particles::write_particles(b, keep);
           throw;
         }
       },
       Reaction::RuntimeError, "ParticleSystemEvaluation files must have the same number of particles", true},
      {"reload without files", analysed, [](auto& s) { return s.ReloadPointFiles(); }, Reaction::RuntimeError,
       "ReloadPointFiles needs a particle file and a group id for every shape", true},
      {"score table without scores", [] { return imported({vec({1, 2, 3}), vec({0, 0, 1})}); },
       [&](auto& s) { return s.WriteCSVFile2("scores.csv"); }, Reaction::RuntimeError,
       "WriteCSVFile2 needs the PCA scores of the current shapes", true},
      {"score table in no folder", analysed, [&](auto& s) { return s.WriteCSVFile2(noFolder); },
       Reaction::RuntimeError, "Unable to open " + noFolder + " for writing", true},

      {"no domains", [] { return multiLevel({4}); },
       [](auto& s) {
         s.ComputeMultiLevelAnalysisStatistics({VectorXd::Zero(12)}, 0);
         return 0;
       },
       Reaction::InvalidArgument, perDomain, true},
      {"fewer counts than domains", [] { return multiLevel({4}); },
       [](auto& s) {
         // The shape is long enough for two domains of four particles, 2 * 4 * 3 = 24, so only the
         // missing second count can be the cause.
         s.ComputeMultiLevelAnalysisStatistics({VectorXd::Zero(24)}, 2);
         return 0;
       },
       Reaction::InvalidArgument, perDomain, true},
      {"a domain without particles", [] { return multiLevel({4, 0}); },
       [](auto& s) {
         // The length fits the counts, 3 * (4 + 0) = 12, which leaves the empty domain as the only
         // fault.
         s.ComputeMultiLevelAnalysisStatistics({VectorXd::Zero(12)}, 2);
         return 0;
       },
       Reaction::InvalidArgument, "Multi-level analysis needs at least one particle in every domain", true},
      {"a shape too short", [] { return multiLevel({4, 2}); },
       [](auto& s) {
         // The first shape has the required 18 values and the second is one short, so checking the
         // first shape alone would not be enough.
         s.ComputeMultiLevelAnalysisStatistics({VectorXd::Zero(18), VectorXd::Zero(17)}, 2);
         return 0;
       },
       Reaction::InvalidArgument, "Multi-level analysis needs every shape to hold the particles of all domains", true},
      {"deviation modes of one shape",
       [] {
         // The statistics accept a single shape; only computing modes needs two. The next case
         // shows the same for an empty list of shapes.
         auto s = multiLevel({1, 1});
         s.ComputeMultiLevelAnalysisStatistics({VectorXd::Ones(6)}, 2);
         return s;
       },
       [](auto& s) { return s.ComputeShapeDevModesForMca(); }, Reaction::InvalidArgument,
       "Multi-level analysis needs at least two shapes", true},
      {"pose modes of no shape",
       [] {
         auto s = multiLevel({1, 1});
         s.ComputeMultiLevelAnalysisStatistics({}, 2);
         return s;
       },
       [](auto& s) { return s.ComputeRelPoseModesForMca(); }, Reaction::InvalidArgument,
       "Multi-level analysis needs at least two shapes", true},

      {"discriminant of no mode", analysed, [](auto& s) { return s.FisherLinearDiscriminant(0); },
       Reaction::InvalidArgument, "Invalid number of modes for the linear discriminant", true},
      {"discriminant of more modes than shapes", analysed, [](auto& s) { return s.FisherLinearDiscriminant(7); },
       Reaction::InvalidArgument, "Invalid number of modes for the linear discriminant", true},
      {"discriminant of a group of one",
       [] {
         // Five shapes are enough for the modes, but group 1 holds a single shape and so has no
         // spread of its own.
         auto s = imported(zorvane::test::randomShapes(5, 9, 3), {1, 2, 2, 2, 2});
         s.ComputeModes();
         return s;
       },
       [](auto& s) { return s.FisherLinearDiscriminant(2); }, Reaction::InvalidArgument,
       "Linear discriminant needs at least two shapes in each group", true},
      {"discriminant without groups",
       [] {
         // DoPCA is given no group ids. The refusal then concerns the groups and not the modes, so
         // DoPCA has already computed those. Its progress output is captured to keep the test log
         // readable.
         ParticleShapeStatistics s;
         testing::internal::CaptureStdout();
         s.DoPCA({points(2), points(2), points(2), points(2)}, 1);
         testing::internal::GetCapturedStdout();
         return s;
       },
       [](auto& s) { return s.FisherLinearDiscriminant(1); }, Reaction::InvalidArgument,
       "Linear discriminant needs at least two shapes in each group", true},
      {"discriminant of a singular scatter", analysed, [](auto& s) { return s.FisherLinearDiscriminant(6); },
       Reaction::RuntimeError, "Linear discriminant is undefined: the within-group scatter is singular", true},
      {"discriminant of equal means",
       [&] {
         // Each group sums to zero, (2, 0, 0) + (-2, 0, 0) and (0, 1, 0) + (0, -1, 0), while both
         // modes vary within a group. The scatter is therefore invertible and the comparison of
         // the means is reached. In the case before, six shapes in two groups give a scatter of
         // rank at most 6 - 2 = 4, too little for six modes.
         auto s = imported(symmetric, {1, 2, 1, 2});
         s.ComputeModes();
         return s;
       },
       [](auto& s) { return s.FisherLinearDiscriminant(2); }, Reaction::RuntimeError,
       "Linear discriminant is undefined: the group means do not differ", true},
      {"discriminant file in a removed folder", analysed,
       [&](auto& s) {
         // Returns to the test directory when the lambda ends, also by an exception. The file
         // checks after the call and the later cases rely on relative names there.
         CurrentDirGuard back;
         const std::string gone = dir.file("gone");
         boost::filesystem::create_directory(gone);
         // A result of -1 makes react return "", so a failed change of directory shows up as a
         // failed case.
         if (chdir(gone.c_str()) != 0) return -1;
         // On Linux a process may stay in a directory that has been removed, but no file can be
         // created in it. This makes the opening of the output file fail whatever the user's
         // permissions.
         boost::filesystem::remove(gone);
         return s.FisherLinearDiscriminant(1);
       },
       Reaction::RuntimeError, "Unable to open LinearDiscriminantsVectors.txt for writing", false},
      {"table without discriminant", analysed, [&](auto& s) { return s.WriteCSVFile("table.csv"); },
       Reaction::RuntimeError, scoresNeeded, true},
      {"table in no folder",
       [] {
         // With the discriminant in place the table has all it needs, so the path is what gets
         // refused.
         auto s = analysed();
         s.FisherLinearDiscriminant(1);
         return s;
       },
       [&](auto& s) { return s.WriteCSVFile(noFolder); }, Reaction::RuntimeError,
       "Unable to open " + noFolder + " for writing", true},
  };

  for (const Refusal& r : refusals) {
    // Adds the case name to every failure in this pass, as all cases share the same checks.
    SCOPED_TRACE(r.name);
    ParticleShapeStatistics stats = r.start();
    // A start that computes the discriminant, as in the last case, may leave this file behind. It
    // is removed after start and before the call, so the check below sees only what the refused
    // call wrote.
    boost::filesystem::remove("LinearDiscriminantsVectors.txt");
    // The copy has to be taken between start and call to serve as the reference state.
    const ParticleShapeStatistics before = stats;
    EXPECT_EQ(react(r, stats), r.text);
    if (r.unchanged) {
      EXPECT_TRUE(sameState(stats, before));
    }
    // Checked for every case, including those whose state may change: a refused call must leave no
    // output file.
    EXPECT_FALSE(boost::filesystem::exists("LinearDiscriminantsVectors.txt"));
    EXPECT_FALSE(boost::filesystem::exists("scores.csv"));
    EXPECT_FALSE(boost::filesystem::exists("table.csv"));
  }
}

TEST(ShapeStatisticsRefusalTest, OneShapePCAPrintsThenRefusesAndLeavesNoScores) {
  ParticleShapeStatistics stats;
  testing::internal::CaptureStdout();
  // EXPECT_THROW absorbs the exception, so the captured output can still be read afterwards. The
  // shape is sound in itself; it is refused because modes need at least two.
  EXPECT_THROW(stats.DoPCA({points(2)}, 1), std::invalid_argument);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "VDimension = 3-------------\n"
            "m_numSamples = 1-------------\n"
            "m_domainsPerShape = 1-------------\n"
            "global_pts.size() = 1-------------\n");
  // An object without shapes returns 0 here, as shown below. The throw therefore tells that DoPCA
  // had already stored its shape before it refused, but left no modes for it.
  EXPECT_THROW(stats.PrincipalComponentProjections(), std::runtime_error);
  EXPECT_EQ(stats.PCALoadings().size(), 0);

  // No shapes at all: the scores are only emptied.
  ParticleShapeStatistics empty;
  EXPECT_EQ(empty.PrincipalComponentProjections(), 0);
  EXPECT_EQ(empty.PCALoadings().size(), 0);
}

}  // namespace
