// The optimize command on projects whose run cannot give a sound model: a non-zero
// exit with the reason, the project and the particle files of the last good run kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <map>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

//! study.zvproj over three groomed ellipsoid meshes, two of them named knee.vtk (in
//! a/ and b/), with `optimize` as its optimize group.
std::string writeKneeStudy(const std::string& folder, const std::string& optimize) {
  fs::create_directories(folder + "/a");
  fs::create_directories(folder + "/b");
  Mesh(makeEllipsoidMesh(10.0, 8.0, 6.0, 2)).write(folder + "/a/knee.vtk");
  Mesh(makeEllipsoidMesh(12.0, 8.0, 6.0, 2)).write(folder + "/b/knee.vtk");
  Mesh(makeEllipsoidMesh(11.0, 8.0, 6.0, 2)).write(folder + "/hip.vtk");
  const std::string text = R"({
  "data": [
    {"name": "s0", "groomed_k": "a/knee.vtk"},
    {"name": "s1", "groomed_k": "b/knee.vtk"},
    {"name": "s2", "groomed_k": "hip.vtk"}
  ],
  "optimize": {)" + optimize + R"(},
  "project": {"version": "2"}
}
)";
  writeFile(folder + "/study.zvproj", text);
  return text;
}

const std::string kQuick = R"("number_of_particles": "16", "iterations_per_split": "5", "optimization_iterations": "5")";

}  // namespace

TEST(OptimizeOutcome, SubjectsSharingAFileNameGetParticleFilesOfTheirOwn) {
  TempDir dir;
  writeKneeStudy(dir.path(), kQuick);
  auto result = runZorvane({"optimize", "--name", "study.zvproj"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  const std::string saved = readFile(dir.file("study.zvproj"));
  for (const std::string name : {"knee", "knee2", "hip"}) {
    EXPECT_NE(saved.find("\"./study_particles/" + name + "_local.particles\""), std::string::npos) << saved;
  }
  EXPECT_NE(readFile(dir.file("study_particles/knee_world.particles")),
            readFile(dir.file("study_particles/knee2_world.particles")));
}

TEST(OptimizeOutcome, RefusedRunsExitNonZeroAndKeepTheLastGoodResult) {
  TempDir dir;
  writeKneeStudy(dir.path(), kQuick);
  ASSERT_EQ(runZorvane({"optimize", "--name", "study.zvproj"}, dir.path()).status, 0);
  const std::string particles = readFile(dir.file("study_particles/knee_local.particles"));

  struct Case {
    std::string optimize;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"("number_of_particles": "0")", "Invalid number_of_particles for domain 0: 0 (at least 1 is needed)"},
      {R"("number_of_particles": "-8")", "Invalid number_of_particles for domain 0: -8 (at least 1 is needed)"},
      {kQuick + R"(, "starting_regularization": "0")",
       "Invalid starting_regularization: 0 (a finite number above 0 is needed)"},
  };
  for (const auto& c : cases) {
    const std::string text = writeKneeStudy(dir.path(), c.optimize);
    auto result = runZorvane({"optimize", "--name", "study.zvproj", "--xmlconsole"}, dir.path());
    EXPECT_EQ(result.status, 1) << c.optimize;
    EXPECT_NE(result.out.find("<xml><error>" + c.error + "</error></xml>\n"), std::string::npos) << result.out;
    EXPECT_EQ(readFile(dir.file("study.zvproj")), text);
    EXPECT_EQ(readFile(dir.file("study_particles/knee_local.particles")), particles) << c.optimize;
  }
}

namespace {

//! The particle counts of every particle file below `folder`, by file name.
std::map<std::string, size_t> particleCounts(const std::string& folder) {
  std::map<std::string, size_t> counts;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    if (fs::is_regular_file(it->path()) && name.size() > 10 && name.substr(name.size() - 10) == ".particles") {
      const std::string text = readFile(it->path().string());
      counts[fs::relative(it->path(), folder).string()] = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
  }
  return counts;
}


}  // namespace

TEST(OptimizeOutcome, ARunKilledInItsCommitLeavesTheWholeEarlierOrTheWholeNewResult) {
  // Three subjects hold a result of 16 particles; the next run asks for 32. Its commit
  // replaces 6 particle files and the project file: point 0 is before the commit point,
  // 1..7 before each rename, 8 after the last.
  TempDir good;
  // With Procrustes on, the project file holds each subject's transform of the result.
  writeKneeStudy(good.path(), kQuick + R"(, "procrustes": "true", "procrustes_interval": "1")");
  ASSERT_EQ(runZorvane({"optimize", "--name", "study.zvproj"}, good.path()).status, 0);
  const std::string earlier_project = readFile(good.file("study.zvproj"));

  for (int point = 0; point <= 8; ++point) {
    SCOPED_TRACE("killed at point " + std::to_string(point));
    TempDir dir;
    copyFolder(good.path(), dir.path());
    // The project asks for more particles, as a user's edit would.
    std::string asked = earlier_project;
    ASSERT_NE(asked.find("\"16\""), std::string::npos) << asked;
    asked.replace(asked.find("\"16\""), 4, "\"32\"");
    writeFile(dir.file("study.zvproj"), asked);

    const auto killed = runZorvaneKilledWhenStopped({"optimize", "--name", "study.zvproj"}, dir.path(),
                                                    zorvane::test::stopInCommit(point));
    ASSERT_TRUE(killed.killed) << killed.out << killed.err;

    // The next open says what it did and finds one whole result.
    const auto analyze = runZorvane({"analyze", "--name", "study.zvproj", "--output", "analysis.json"}, dir.path());
    EXPECT_EQ(analyze.status, 0) << analyze.out << analyze.err;
    EXPECT_NE(analyze.out.find(point == 0 ? ": it was undone, the earlier files are all kept"
                                          : ": its new files are all in place"),
              std::string::npos)
        << analyze.out;
    const auto counts = particleCounts(dir.path());
    EXPECT_EQ(counts.size(), 6u);
    for (const auto& [name, count] : counts) {
      EXPECT_EQ(count, point == 0 ? 16u : 32u) << name;
    }
    EXPECT_EQ(readFile(dir.file("study.zvproj")) == asked, point == 0);
    EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
  }
}

TEST(OptimizeOutcome, ShapesWhoseParticleFileNamesTakeTheWholeLimitOptimize) {
  // 243-byte mesh names: the particle files' names take all of the file system's 255
  // bytes, which the hidden names written first must not pass.
  TempDir dir;
  const std::string stem(238, 'k');
  std::string data;
  for (int i = 0; i < 3; i++) {
    const std::string name = stem + std::to_string(i) + ".vtk";
    Mesh(makeEllipsoidMesh(10.0 + i, 8.0, 6.0, 2)).write(dir.file(name));
    data += std::string(i ? ", " : "") + R"({"name": "s)" + std::to_string(i) + R"(", "groomed_k": ")" + name + "\"}";
  }
  writeFile(dir.file("study.zvproj"),
            R"({"data": [)" + data + R"(], "optimize": {)" + kQuick + R"(}, "project": {"version": "2"}})");
  const auto result = runZorvane({"optimize", "--name", "study.zvproj"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string particles = stem + "0_local.particles";
  ASSERT_EQ(particles.size(), 255u);
  EXPECT_TRUE(fs::is_regular_file(dir.file("study_particles/" + particles)));
  EXPECT_EQ(particleCounts(dir.path()).size(), 6u);
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}

TEST(OptimizeOutcome, TwoRunsOfOneProjectNeverMixTheirResults) {
  // Run A (32 particles) stops in the middle of its renames, alive. Run B of the same
  // project is refused at once instead of writing files that A would put in place; A
  // then ends with its whole result.
  TempDir dir;
  writeKneeStudy(dir.path(), kQuick);
  ASSERT_EQ(runZorvane({"optimize", "--name", "study.zvproj"}, dir.path()).status, 0);
  std::string asked = readFile(dir.file("study.zvproj"));
  asked.replace(asked.find("\"16\""), 4, "\"32\"");
  writeFile(dir.file("study.zvproj"), asked);

  auto a = startZorvane({"optimize", "--name", "study.zvproj"}, dir.path(), stopInCommit(3));
  ASSERT_TRUE(a->waitUntilStopped());
  const auto b = runZorvane({"optimize", "--name", "study.zvproj"}, dir.path());
  EXPECT_EQ(b.status, 1);
  EXPECT_NE(b.out.find("Another run or save of study.zvproj is going (zorvane optimize, process " +
                       std::to_string(a->pid()) + " on " + hostName() + "); try again when it ends"),
            std::string::npos)
      << b.out << b.err;
  const auto finished = a->resume();
  EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
  for (const auto& [name, count] : particleCounts(dir.path())) EXPECT_EQ(count, 32u) << name;
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
  const auto analyze = runZorvane({"analyze", "--name", "study.zvproj", "--output", "analysis.json"}, dir.path());
  EXPECT_EQ(analyze.status, 0) << analyze.out << analyze.err;
}

TEST(OptimizeOutcome, AnAnalysisRefusesAResultThatRecoveryCouldNotComplete) {
  // A run of the same particle count ends after its second rename; the project's file
  // system is then read-only: the next open cannot finish the commit, and the files are
  // one run's first subject and the other's others.
  TinyFilesystem disk(8192);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a file system is not allowed here";
  writeKneeStudy(disk.path(), kQuick);
  ASSERT_EQ(runZorvane({"optimize", "--name", "study.zvproj"}, disk.path()).status, 0);
  writeKneeStudy(disk.path(), kQuick + R"(, "optimization_iterations": "6")");
  const auto killed = runZorvaneKilledWhenStopped({"optimize", "--name", "study.zvproj"}, disk.path(), stopInCommit(3));
  ASSERT_TRUE(killed.killed) << killed.out << killed.err;
  ASSERT_TRUE(disk.set_read_only(true));
  TempDir elsewhere;
  // Neither a model nor a converted project is made of the mix.
  for (const auto& [args, output] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"analyze", "--name", disk.file("study.zvproj"), "--output", elsewhere.file("analysis.json")},
            elsewhere.file("analysis.json")},
           {{"convert-project", "--name", disk.file("study.zvproj"), "--output", elsewhere.file("study.xlsx")},
            elsewhere.file("study.xlsx")}}) {
    SCOPED_TRACE(args[0]);
    const auto refused = runZorvane(args, disk.path());
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("Error: An interrupted save of " + disk.file("study.zvproj") +
                               " could not be completed: "),
              std::string::npos)
        << refused.out << refused.err;
    EXPECT_NE(refused.err.find(": Read-only file system"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(output));
  }
  ASSERT_TRUE(disk.set_read_only(false));
}

namespace {

//! A knee study in `folder` with a result of 16 particles, and a run of the same particle
//! count that runs longer killed in the middle of its renames: the project keeps naming
//! the first run's files, so a mix of both runs' files would pass for a result.
void killALongerRunInItsRenames(const std::string& folder) {
  writeKneeStudy(folder, kQuick);
  ASSERT_EQ(runZorvane({"optimize", "--name", "study.zvproj"}, folder).status, 0);
  std::string asked = readFile(folder + "/study.zvproj");
  const std::string iterations = "\"optimization_iterations\": \"5\"";
  ASSERT_NE(asked.find(iterations), std::string::npos) << asked;
  asked.replace(asked.find(iterations), iterations.size(), "\"optimization_iterations\": \"6\"");
  writeFile(folder + "/study.zvproj", asked);
  const auto killed = runZorvaneKilledWhenStopped({"optimize", "--name", "study.zvproj"}, folder, stopInCommit(3));
  ASSERT_TRUE(killed.killed) << killed.out << killed.err;
}

}  // namespace

TEST(OptimizeOutcome, AnAnalysisRefusesAResultWhoseCommitRecordItCannotRead) {
  // A run killed in the middle of its renames under umask 077 leaves records that other
  // users cannot read: another user's analysis cannot tell whether the set is to be
  // completed, so it refuses, naming the record and who can complete it.
  TempDir dir;
  killALongerRunInItsRenames(dir.path());
  if (HasFatalFailure()) return;
  std::vector<std::string> records;
  for (fs::recursive_directory_iterator it(dir.path()), end; it != end; ++it) {
    if (it->path().filename().string().rfind(".zvcommit-", 0) == 0) records.push_back(it->path().string());
  }
  ASSERT_FALSE(records.empty());
  for (const auto& record : records) fs::permissions(record, fs::owner_read | fs::owner_write);
  TempDir elsewhere;
  fs::permissions(elsewhere.path(), fs::all_all);
  const auto analyze =
      runZorvaneAs("nobody", {"analyze", "--name", "study.zvproj", "--output", elsewhere.file("analysis.json")},
                   dir.path(), {"HOME=" + elsewhere.path()});
  if (analyze.status == kUserNotTaken) GTEST_SKIP() << "the test cannot act as another user here: " << analyze.err;
  EXPECT_EQ(analyze.status, 1) << analyze.out << analyze.err;
  const std::string said = "Error: An interrupted save could not be completed: ";
  const size_t at = analyze.err.find(said);
  ASSERT_NE(at, std::string::npos) << analyze.out << analyze.err;
  const std::string record = analyze.err.substr(at + said.size(), analyze.err.find(' ', at + said.size()) - at - said.size());
  EXPECT_NE(std::find(records.begin(), records.end(), record), records.end()) << record;
  EXPECT_NE(analyze.err.find(record + " cannot be read (Permission denied); root, who owns it, can complete it by "
                                      "opening the project\n"),
            std::string::npos)
      << analyze.err;
  EXPECT_FALSE(fs::exists(elsewhere.file("analysis.json")));
  // Its owner can.
  const auto completed = runZorvane({"analyze", "--name", "study.zvproj", "--output", "analysis.json"}, dir.path());
  EXPECT_EQ(completed.status, 0) << completed.out << completed.err;
}

TEST(OptimizeOutcome, AConversionAfterARunEndedPastItsCommitPointIsKept) {
  // A run ends after its commit point, before its renames: its record says that its new
  // files are the project's. A conversion of an edited copy (one subject renamed) then
  // writes the project file: it completes that commit first, so that the next open
  // keeps the conversion instead of rolling the run's project file over it.
  TempDir dir;
  writeKneeStudy(dir.path(), kQuick);
  ASSERT_EQ(runZorvane({"optimize", "--name", "study.zvproj"}, dir.path()).status, 0);
  std::string edited = readFile(dir.file("study.zvproj"));
  ASSERT_NE(edited.find("\"s0\""), std::string::npos) << edited;
  edited.replace(edited.find("\"s0\""), 4, "\"renamed\"");
  fs::create_directories(dir.file("copy"));
  writeFile(dir.file("copy/study.zvproj"), edited);
  std::string asked = readFile(dir.file("study.zvproj"));
  asked.replace(asked.find("\"16\""), 4, "\"32\"");
  writeFile(dir.file("study.zvproj"), asked);
  const auto killed =
      runZorvaneKilledWhenStopped({"optimize", "--name", "study.zvproj"}, dir.path(), stopInCommit(1));
  ASSERT_TRUE(killed.killed) << killed.out << killed.err;

  const auto converted =
      runZorvane({"convert-project", "--name", "copy/study.zvproj", "--output", "study.zvproj"}, dir.path());
  ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
  EXPECT_NE(converted.out.find(": its new files are all in place"), std::string::npos) << converted.out;
  Project project;
  ASSERT_TRUE(project.load(dir.file("study.zvproj")));
  EXPECT_EQ(project.get_subjects().at(0)->get_display_name(), "renamed");
  for (const auto& [name, count] : particleCounts(dir.path())) EXPECT_EQ(count, 32u) << name;
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}

TEST(OptimizeOutcome, AnAnalysisRefusesAResultInFoldersItCannotList) {
  // A run killed in the middle of its renames, in folders that other users may enter and
  // read by name but not list. Another user's analysis finds the run's records by the
  // names root's writer keeps there (".zvcommit.open.0"); where those cannot be read
  // either, it cannot tell whether the files are a mix of two runs. It refuses, saying
  // what to do, until it may complete the run itself (folders it may write).
  TempDir dir;
  killALongerRunInItsRenames(dir.path());
  if (HasFatalFailure()) return;
  TempDir elsewhere;
  fs::permissions(elsewhere.path(), fs::all_all);
  struct Row {
    fs::perms mode;
    fs::perms open_sets;
    std::string said;  // "" where the analysis completes the run and goes on
  };
  const std::vector<Row> rows = {
      {fs::perms(0711), fs::perms(0600),
       "Error: Whether a save was interrupted in " + dir.path() + " cannot be checked: " + dir.path() +
           " cannot be listed (Permission denied); open the project as a user who may list it (root owns it)\n"},
      {fs::perms(0711), fs::perms(0644),
       "Error: An interrupted save of " + dir.file("study.zvproj") + " could not be completed: " + dir.file("study_particles/") },
      {fs::perms(0733), fs::perms(0644), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("folders of mode " + std::to_string(static_cast<int>(row.mode)) + ", open sets of mode " +
                 std::to_string(static_cast<int>(row.open_sets)));
    for (const std::string folder : {"", "/study_particles"}) {
      fs::permissions(dir.path() + folder + "/.zvcommit.open.0", row.open_sets);
      fs::permissions(dir.path() + folder, row.mode);
    }
    const auto analyze =
        runZorvaneAs("nobody", {"analyze", "--name", "study.zvproj", "--output", elsewhere.file("analysis.json")},
                     dir.path(), {"HOME=" + elsewhere.path()});
    // The program is placed where the user can start it (see StartedProgram):
    // kUserNotTaken only where the test cannot act as that user at all.
    if (analyze.status == kUserNotTaken) GTEST_SKIP() << "the test cannot act as another user here: " << analyze.err;
    if (row.said.empty()) {
      EXPECT_EQ(analyze.status, 0) << analyze.out << analyze.err;
      EXPECT_NE(analyze.out.find(": its new files are all in place"), std::string::npos) << analyze.out;
      EXPECT_TRUE(fs::exists(elsewhere.file("analysis.json")));
      continue;
    }
    EXPECT_EQ(analyze.status, 1) << analyze.out << analyze.err;
    EXPECT_NE(analyze.err.find(row.said), std::string::npos) << analyze.out << analyze.err;
    if (row.open_sets == fs::perms(0644)) {
      EXPECT_NE(analyze.err.find(": Permission denied; the save is root's: root can complete it by opening the "
                                 "project\n"),
                std::string::npos)
          << analyze.err;
    }
    EXPECT_FALSE(fs::exists(elsewhere.file("analysis.json")));
  }
  // Its owner lists them: nothing is left to finish.
  const auto completed = runZorvane({"analyze", "--name", "study.zvproj", "--output", "analysis.json"}, dir.path());
  EXPECT_EQ(completed.status, 0) << completed.out << completed.err;
  EXPECT_EQ(hiddenEntriesBelow(dir.path()), std::vector<std::string>{});
}
