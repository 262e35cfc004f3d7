#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <regex>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

//! folder/data/study.zvproj over three groomed ellipsoid meshes in folder/data/groomed,
//! optimized to 32 particles in a few iterations. `third` names the third groomed file
//! (a name that does not exist makes the run fail). Returns the project file's text.
std::string writeStudy(const std::string& folder, const std::string& third = "groomed/e2.vtk") {
  fs::create_directories(folder + "/data/groomed");
  for (int i = 0; i < 3; i++) {
    Mesh(makeEllipsoidMesh(10.0 + i, 8.0, 6.0, 2)).write(folder + "/data/groomed/e" + std::to_string(i) + ".vtk");
  }
  const std::string text = R"({
  "data": [
    {"name": "e0", "groomed_e": "groomed/e0.vtk"},
    {"name": "e1", "groomed_e": "groomed/e1.vtk"},
    {"name": "e2", "groomed_e": ")" + third + R"("}
  ],
  "optimize": {"number_of_particles": "32", "iterations_per_split": "5", "optimization_iterations": "5"},
  "project": {"version": "2"}
}
)";
  writeFile(folder + "/data/study.zvproj", text);
  return text;
}

//! The pieces of the output that end with a line feed or a carriage return.
std::vector<std::string> reports(const std::string& text) {
  std::vector<std::string> result;
  std::string current;
  for (char c : text) {
    current += c;
    if (c == '\n' || c == '\r') {
      result.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) result.push_back(current);
  return result;
}

}  // namespace

TEST(OptimizeCommand, OptimizesTheProjectInItsFolderAndSavesIt) {
  TempDir dir;
  writeStudy(dir.path());
  auto result = runZorvane({"optimize", "--name", "data/study.zvproj", "--progress"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");

  const auto lines = reports(result.out);
  ASSERT_GE(lines.size(), 2u);
  const std::regex progress(".+ \\([0-9]+\\.[0-9]%\\)        \r");
  for (size_t i = 0; i + 1 < lines.size(); i++) {
    EXPECT_TRUE(std::regex_match(lines[i], progress)) << lines[i];
  }
  EXPECT_EQ(lines.back(), "\n");
  EXPECT_EQ(lines[lines.size() - 2].find("(100.0%)"), lines[lines.size() - 2].size() - 17) << lines[lines.size() - 2];

  const std::string saved = readFile(dir.file("data/study.zvproj"));
  for (const std::string name : {"e0", "e1", "e2"}) {
    for (const std::string kind : {"_local", "_world"}) {
      const std::string file = "./study_particles/" + name + kind + ".particles";
      EXPECT_NE(saved.find("\"" + file + "\""), std::string::npos) << saved;
      EXPECT_TRUE(fs::exists(dir.file("data/" + file))) << file;
    }
  }
  EXPECT_FALSE(fs::exists(dir.file("study_particles")));
}

// The particle files of a run are one set written in place: the particle folder is
// scanned (for what killed writers left) and flushed as often however many subjects the
// project has, and each particle file is flushed once. A scan and flushes per file made
// the run grow with the square of the subjects.
TEST(OptimizeCommand, EachSubjectMoreCostsTheParticleFolderOneFlushPerFileAndNoScan) {
  std::vector<FolderCalls> calls;
  for (const int subjects : {8, 16}) {
    TempDir dir;
    std::string data;
    for (int s = 0; s < subjects; s++) {
      const std::string name = "e" + std::to_string(s);
      Mesh(makeEllipsoidMesh(10.0 + 0.25 * s, 8.0, 6.0, 2)).write(dir.file(name + ".vtk"));
      data += std::string(s > 0 ? ", " : "") + R"({"name": ")" + name + R"(", "groomed_e": ")" + name + R"(.vtk"})";
    }
    writeFile(dir.file("study.zvproj"),
              R"({"data": [)" + data +
                  R"(], "optimize": {"number_of_particles": "16", "iterations_per_split": "5", )"
                  R"("optimization_iterations": "5"}, "project": {"version": "2"}})");
    const auto result = runZorvane({"optimize", "--name", "study.zvproj"}, dir.path(),
                                   countFolderCalls(dir.file("study_particles"), dir.file("calls.txt")));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    ASSERT_TRUE(fs::exists(dir.file("study_particles/e" + std::to_string(subjects - 1) + "_world.particles")));
    calls.push_back(readFolderCalls(dir.file("calls.txt")));
    ASSERT_GT(calls.back().scans, 0);
  }
  // Eight subjects more: sixteen particle files more.
  EXPECT_EQ(calls[1].scans, calls[0].scans);
  EXPECT_EQ(calls[1].folder_flushes, calls[0].folder_flushes);
  EXPECT_EQ(calls[1].file_flushes - calls[0].file_flushes, 16);
}

TEST(OptimizeCommand, XmlConsoleAndEscapedErrors) {
  TempDir dir;
  writeStudy(dir.path());
  auto result = runZorvane({"optimize", "--name", "data/study.zvproj", "--xmlconsole", "--progress"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const auto lines = reports(result.out);
  ASSERT_GE(lines.size(), 2u);
  const std::regex xml("<xml><status>[^<>]+</status><progress>[0-9]+\\.[0-9]</progress></xml>\n");
  for (size_t i = 0; i + 1 < lines.size(); i++) {
    EXPECT_TRUE(std::regex_match(lines[i], xml)) << lines[i];
  }
  // Only XML elements, then the closing line feed of --progress.
  EXPECT_EQ(lines.back(), "\n");

  // A failing run reports its error as an escaped element and leaves the project alone.
  TempDir failing;
  const std::string text = writeStudy(failing.path(), "groomed/a&<b>.vtk");
  auto failed = runZorvane({"optimize", "--name", "data/study.zvproj", "--xmlconsole"}, failing.path());
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.out.find("<xml><error>groomed/a&amp;&lt;b&gt;.vtk does not exist</error></xml>\n"),
            std::string::npos)
      << failed.out;
  EXPECT_EQ(readFile(failing.file("data/study.zvproj")), text);
  EXPECT_FALSE(fs::exists(failing.file("data/study_particles/e0_local.particles")));
}

TEST(OptimizeCommand, NameSelectsTheFormAndRefusals) {
  TempDir dir;
  // A spreadsheet name in any case is a project.
  auto xlsx = runZorvane({"optimize", "--name", "study.XLSX", "--xmlconsole"}, dir.path());
  EXPECT_EQ(xlsx.status, 1);
  EXPECT_NE(xlsx.out.find("<xml><error>Project failed to load: "), std::string::npos) << xlsx.out;

  // Any other name is a parameter file, read from the current folder.
  for (const char* name : {"a.vtk", "b.vtk", "c.vtk"}) {
    Mesh(makeEllipsoidMesh(10.0, 8.0, 6.0, 2)).write(dir.file(name));
  }
  writeFile(dir.file("params.xml"),
            "<domain_type>mesh</domain_type><domains_per_shape>2</domains_per_shape>"
            "<number_of_particles>8 8</number_of_particles><inputs>a.vtk b.vtk c.vtk</inputs>");
  auto xml = runZorvane({"optimize", "--name", "params.xml"}, dir.path());
  EXPECT_EQ(xml.status, 1);
  EXPECT_EQ(xml.out, "'optimize' Error: Error, number of inputs must be a multiple of domains_per_shape\n");

  writeFile(dir.file("params.xml"),
            "<verbosity>0</verbosity><domain_type>mesh</domain_type><number_of_particles>8</number_of_particles>"
            "<inputs>a.vtk b.vtk c.vtk</inputs><iterations_per_split>3</iterations_per_split>"
            "<optimization_iterations>3</optimization_iterations><output_dir>out</output_dir>");
  fs::create_directories(dir.file("out"));
  auto run = runZorvane({"optimize", "--name", "params.xml", "--progress"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(fs::exists(dir.file("out/a_local.particles")));
  // No closing line feed in this form.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\r');

  auto unnamed = runZorvane({"optimize"}, dir.path());
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_EQ(unnamed.err, "Must specify project name with --name <project.xlsx|.zvproj>\n");

  writeFile(dir.file("empty.zvproj"), R"({"data": [], "project": {"version": "2"}})");
  auto empty = runZorvane({"optimize", "--name", "empty.zvproj", "--xmlconsole"}, dir.path());
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.out.find("<xml><error>No subjects to optimize</error></xml>\n"), std::string::npos) << empty.out;
}

// The program links no rendering library (it runs on compute nodes), yet a parameter file's
// visualizer still draws: the program loads the window's library when the run starts. With
// no display the run goes on without it and says why.
TEST(OptimizeCommand, ParameterFileVisualizerDrawsWhereThereIsADisplay) {
  TempDir dir;
  for (const char* name : {"a.vtk", "b.vtk"}) {
    Mesh(makeEllipsoidMesh(10.0, 8.0, 6.0, 2)).write(dir.file(name));
  }
  writeFile(dir.file("params.xml"),
            "<verbosity>0</verbosity><domain_type>mesh</domain_type><number_of_particles>4</number_of_particles>"
            "<inputs>a.vtk b.vtk</inputs><iterations_per_split>2</iterations_per_split>"
            "<optimization_iterations>2</optimization_iterations><output_dir>out</output_dir>"
            "<visualizer_enable>1</visualizer_enable><visualizer_screenshot_directory>shots</visualizer_screenshot_directory>");
  fs::create_directories(dir.file("out"));

  auto headless = runZorvane({"optimize", "--name", "params.xml"}, dir.path(), {"DISPLAY="});
  EXPECT_EQ(headless.status, 0) << headless.out << headless.err;
  EXPECT_NE((headless.out + headless.err).find("No display is available: the optimization runs without the visualizer"),
            std::string::npos)
      << headless.out << headless.err;
  EXPECT_TRUE(fs::exists(dir.file("out/a_local.particles")));
  EXPECT_FALSE(fs::exists(dir.file("shots")));

  REQUIRE_X_SERVER();
  auto shown = runZorvane({"optimize", "--name", "params.xml"}, dir.path());
  EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
  EXPECT_EQ((shown.out + shown.err).find("without the visualizer"), std::string::npos) << shown.out << shown.err;
  // One screenshot per iteration, numbered from 0.
  EXPECT_TRUE(fs::exists(dir.file("shots/screenshot_00000000.png")));
  EXPECT_TRUE(fs::exists(dir.file("shots/screenshot_00000001.png")));
}
