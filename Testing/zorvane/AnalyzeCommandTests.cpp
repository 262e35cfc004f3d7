#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "Project/Project.h"
#include "Support/AnalysisProjects.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

//! Writes the study into folder/data and saves it as folder/data/p.zvproj.
void writeStudy(const std::string& folder, const AnalysisStudy& study) {
  fs::create_directories(folder + "/data");
  makeAnalysisProject(folder + "/data", study)->save(folder + "/data/p.zvproj");
}

}  // namespace

TEST(AnalyzeCommand, WritesTheAnalysisBesideItsOutputFile) {
  TempDir dir;
  AnalysisStudy study;
  study.groups = {"a", "b", "a", "b"};
  writeStudy(dir.path(), study);
  fs::create_directories(dir.file("out"));
  const std::string project = readFile(dir.file("data/p.zvproj"));
  const auto data = folderEntries(dir.file("data"));

  auto result = runZorvane({"analyze", "--name", "data/p.zvproj", "--output", "out/analysis.json"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Setting path to data\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Loading project: p.zvproj\n"), std::string::npos) << result.out;
  for (const std::string name :
       {"analysis.json", "mean_shape_0.vtk", "mean_shape_0.pts", "pca_mode_1_domain_0_minus_0.3.vtk",
        "pca_mode_1_domain_0_minus_0.3.pts", "pca_mode_3_domain_0_plus_3.vtk", "pca_mode_3_domain_0_plus_3.pts",
        "sample_3_0.vtk", "group_group_a_b_0_0.vtk", "group_group_a_b_10_0.pts"}) {
    EXPECT_TRUE(fs::exists(dir.file("out/" + name))) << name;
  }
  // The project's folder and file stay as they were.
  EXPECT_EQ(folderEntries(dir.file("data")), data);
  EXPECT_EQ(readFile(dir.file("data/p.zvproj")), project);

  // An absolute output path stands on its own, wherever the command starts.
  TempDir elsewhere;
  auto absolute = runZorvane({"analyze", "--name", dir.file("data/p.zvproj"), "--output",
                              elsewhere.file("a.json"), "--steps", "1"},
                             dir.file("out"));
  ASSERT_EQ(absolute.status, 0) << absolute.out << absolute.err;
  EXPECT_TRUE(fs::exists(elsewhere.file("a.json")));
  EXPECT_TRUE(fs::exists(elsewhere.file("mean_shape_0.vtk")));
}

// The analysis's files are one set written in place: the output folder is scanned (for
// what killed writers left) and flushed as often however many subjects the project has,
// and each file is flushed once. A scan and two flushes per file made the run grow with
// the square of the subjects.
TEST(AnalyzeCommand, EachSubjectMoreCostsTheOutputFolderOneFlushPerFileAndNoScan) {
  std::vector<FolderCalls> calls;
  for (const int subjects : {4, 6}) {
    TempDir dir;
    AnalysisStudy study;
    study.subjects = subjects;
    writeStudy(dir.path(), study);
    fs::create_directories(dir.file("out"));
    const auto result =
        runZorvane({"analyze", "--name", "data/p.zvproj", "--output", "out/analysis.json", "--steps", "3"}, dir.path(),
                   countFolderCalls(dir.file("out"), dir.file("calls.txt")));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    ASSERT_TRUE(fs::exists(dir.file("out/sample_" + std::to_string(subjects - 1) + "_0.vtk")));
    calls.push_back(readFolderCalls(dir.file("calls.txt")));
    ASSERT_GT(calls.back().scans, 0);
  }
  // Two subjects more: two modes of two shapes of a mesh and a particle file each, and
  // two subjects' meshes, ten files more.
  EXPECT_EQ(calls[1].scans, calls[0].scans);
  EXPECT_EQ(calls[1].folder_flushes, calls[0].folder_flushes);
  EXPECT_EQ(calls[1].file_flushes - calls[0].file_flushes, 10);
}

TEST(AnalyzeCommand, RefusesWithItsMessage) {
  TempDir dir;
  writeStudy(dir.file("good"), AnalysisStudy());
  AnalysisStudy raw;
  raw.particle_files = false;
  writeStudy(dir.file("raw"), raw);
  AnalysisStudy one;
  one.subjects = 1;
  writeStudy(dir.file("one"), one);
  AnalysisStudy bad;
  bad.bad_constraints_subject = 2;
  writeStudy(dir.file("bad"), bad);
  // A world particle of 1e154 aborted the eigen-solver (exit 134); a landmark line with
  // decimal commas ended the subject's landmarks there.
  writeStudy(dir.file("huge"), AnalysisStudy());
  writeFile(dir.file("huge/data/s2_d0_world.particles"), "1 2 3\n1e154 0 0\n");
  AnalysisStudy marked;
  marked.landmarks = 3;
  writeStudy(dir.file("commas"), marked);
  writeFile(dir.file("commas/data/s1_d0_landmarks.particles"), "1 2 3\n7,5 8,5 9,5\n4 5 6\n");
  fs::create_directories(dir.file("out"));

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"analyze"}, "Must specify project name with --name <project.xlsx|.zvproj>\n"},
      {{"analyze", "--name", "good/data/p.zvproj"}, "No output file specified, must pass `--output <filename>`\n"},
      {{"analyze", "--name", "raw/data/p.zvproj", "--output", "out/a.json"},
       "Error: Project has not been optimized, please run optimize first\n"},
      {{"analyze", "--name", "good/data/p.zvproj", "--output", "missing/a.json"},
       "Error: Unable to open " + dir.file("missing/a.json") + " for writing\n"},
      {{"analyze", "--name", "one/data/p.zvproj", "--output", "out/a.json"},
       "Error: At least two shapes are needed to compute modes\n"},
      {{"analyze", "--name", "bad/data/p.zvproj", "--output", "out/a.json"},
       "Error: only 2 of 4 subjects could be loaded\n"},
      {{"analyze", "--name", "huge/data/p.zvproj", "--output", "out/a.json"},
       "Error: Unable to read file: s2_d0_world.particles (line 2: \"1e154\" is too large: particle coordinates "
       "must lie between -1e+30 and 1e+30)\n"},
      {{"analyze", "--name", "commas/data/p.zvproj", "--output", "out/a.json"},
       "Error: Unable to read file: s1_d0_landmarks.particles (line 2: \"7,5\" is not a number)\n"},
      // Bounds of the options, refused before the project is loaded.
      {{"analyze", "--name", "good/data/p.zvproj", "--output", "out/a.json", "--steps", "0"},
       "Error: The number of steps must be from 1 to 1000, not 0\n"},
      {{"analyze", "--name", "good/data/p.zvproj", "--output", "out/a.json", "--steps", "100000"},
       "Error: The number of steps must be from 1 to 1000, not 100000\n"},
      {{"analyze", "--name", "good/data/p.zvproj", "--output", "out/a.json", "--range", "1e30"},
       "Error: The range must be above 0 and at most 100 standard deviations, not 1e+30\n"},
      {{"analyze", "--name", "good/data/p.zvproj", "--output", "out/a.json", "--range", "-3"},
       "Error: The range must be above 0 and at most 100 standard deviations, not -3\n"},
      // The project file as the output.
      {{"analyze", "--name", "good/data/p.zvproj", "--output", "good/data/p.zvproj"},
       "Error: The output file " + dir.file("good/data/p.zvproj") + " is the project file\n"},
      // A folder as the output: refused before the mode meshes fill it.
      {{"analyze", "--name", "good/data/p.zvproj", "--output", "."}, "Error: The output file . is a folder\n"},
      {{"analyze", "--name", "good/data/p.zvproj", "--output", "out/"}, "Error: The output file out/ is a folder\n"},
  };
  const std::string project = readFile(dir.file("good/data/p.zvproj"));
  const auto before = folderEntries(dir.path());
  for (const auto& c : cases) {
    auto result = runZorvane(c.args, dir.path());
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_EQ(result.err, c.err);
    if (c.args.size() != 5) {
      EXPECT_EQ(result.out.find("Loading project"), std::string::npos) << "refused before loading";
    }
  }
  EXPECT_EQ(readFile(dir.file("good/data/p.zvproj")), project);
  EXPECT_EQ(folderEntries(dir.path()), before);
  EXPECT_TRUE(folderEntries(dir.file("out")).empty());
}
