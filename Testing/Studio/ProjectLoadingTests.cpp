/*
 * Tests how a Session opens projects and imports shape files, and which original file names it
 * accepts as shapes. Most tests write small studies, meshes or text files into a temporary folder
 * that is also the current directory, load them, then compare the return value, the shape count,
 * the recorded dialogs and the logged errors. Relative names inside a project depend on that
 * directory, so it is guarded and sometimes moved on purpose. Dialogs go through the shared test
 * recorder, which a test resets when it needs to count the boxes of one load.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <fstream>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Mesh/Mesh.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/StudioHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::boxes;
using test::dialogs;

// Matches a whole line, not a substring, and tolerates other lines around it. The cutting plane
// test compares the full list instead, so there an extra error fails.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

//! A session over a fresh temporary folder made current (and restored).
class ProjectLoading : public ::testing::Test {
 protected:
  // The body runs after all members are built, so guard_ exists before the directory changes.
  ProjectLoading() : session_(prefs_) {
    QDir::setCurrent(QString::fromStdString(dir_.path()));
    test::useWindowDialogs(session_);
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  //! The study saved as `name` in the folder.
  void saveStudy(const test::AnalysisStudy& study, const std::string& name) {
    // ASSERT_TRUE returns from this helper only. If the save fails, the failure is recorded but
    // the calling test carries on.
    auto project = test::makeAnalysisProject(dir_.path(), study);
    ASSERT_TRUE(project->save(path(name)));
  }

  // Order matters: members are destroyed in reverse, so guard_ goes before dir_, and session_ goes
  // before the prefs_ it was constructed with.
  test::TempDir dir_;
  test::CurrentDirGuard guard_;
  Preferences prefs_;
  Session session_;
};

TEST_F(ProjectLoading, LoadProjectDispatchesByNameAndContent) {
  test::AnalysisStudy study;
  study.subjects = 2;
  study.particles = 8;
  saveStudy(study, "study.zvproj");
  saveStudy(study, "study.xlsx");
  // Copies keep the content and change only the name, so these cases show that an upper-case
  // extension is recognised.
  QFile::copy(QString::fromStdString(path("study.zvproj")), QString::fromStdString(path("UPPER.ZVPROJ")));
  QFile::copy(QString::fromStdString(path("study.xlsx")), QString::fromStdString(path("UPPER.XLSX")));
  // The closing tag lacks its final bracket, which makes the XML malformed.
  test::writeFile(path("broken.xml"), "<point_files>a.particles</point_files");
  test::writeFile(path("full.xml"), "<project><subjects/></project>\n<point_files></point_files>\n");
  test::writeFile(path("light.xml"), "<other>1</other>\n");
  std::string deep;
  // 300 opening tags with no closing one. The expected outcome is the same error box as for
  // broken.xml, not a crash.
  for (int i = 0; i < 300; i++) {
    deep += "<a>";
  }
  test::writeFile(path("deep.xml"), deep);

  struct Case {
    std::string file;
    bool result;
    QString box;  // expected critical text, minus the file name; empty: none
    int shapes;
  };
  const std::vector<Case> cases = {
      {"missing.zvproj", false, "File does not exist: ", 0},
      {"UPPER.ZVPROJ", true, "", 2},
      {"UPPER.XLSX", true, "", 2},
      {"broken.xml", false, "Error: Invalid parameter file: ", 0},
      {"deep.xml", false, "Error: Invalid parameter file: ", 0},
      {"full.xml", false, "Error: This version of ZorvaneStudio only reads XLSX and legacy XML files: ", 0},
      {"light.xml", true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    dialogs().reset();
    // Loading a project can change the current directory, so it is put back after each case.
    test::CurrentDirGuard back;
    // A new session per case keeps shapes and file name from leaking into the next one, which
    // matters for the missing file, where the name must still be unset.
    Session session(prefs_);
    test::useWindowDialogs(session);
    const QString name = QString::fromStdString(path(c.file));
    EXPECT_EQ(session.load_project(name), c.result);
    EXPECT_EQ(session.get_num_shapes(), c.shapes);
    if (c.box.isEmpty()) {
      EXPECT_TRUE(boxes().empty());
    } else {
      // Asserted rather than expected because the lines below index the first box. A failure here
      // ends the whole test, including the remaining cases.
      ASSERT_EQ(boxes().size(), 1u);
      EXPECT_EQ(boxes()[0].kind, "critical");
      EXPECT_EQ(boxes()[0].title, "ZorvaneStudio");
      EXPECT_EQ(boxes()[0].text, c.box + name);
    }
    // A missing file leaves the session as it was; any other file becomes its name.
    EXPECT_EQ(session.get_filename(), c.file == "missing.zvproj" ? QString() : name);
    EXPECT_EQ(session.is_light_project(), c.file == "light.xml");
  }
}

TEST_F(ProjectLoading, LoadsSubjectsLandmarksAndStudioState) {
  test::AnalysisStudy study;
  study.subjects = 2;
  study.domains = 2;
  study.particles = 8;
  auto project = test::makeAnalysisProject(dir_.path(), study);
  // Domain 1 of the first subject holds landmarks 0..4; the project defines two.
  std::ofstream(path("s0_d1_landmarks.particles")) << "0 0 1\n0 1 0\n1 0 0\n1 1 0\n0 1 1\n";
  // One entry per domain: the first domain has no landmark file, the second names one relative to
  // the project folder.
  project->get_subjects()[0]->set_landmarks_filenames({"", "s0_d1_landmarks.particles"});
  project->new_landmark(1);
  project->new_landmark(1);
  Parameters studio;
  studio.set("tool_state", std::string("analysis"));
  project->set_parameters("studio", studio);
  ASSERT_TRUE(project->save(path("study.zvproj")));

  // Moves away from the project folder, so the relative landmark name is found only if loading
  // switches to that folder, which is checked further down.
  QDir::setCurrent(QDir::tempPath());
  ASSERT_TRUE(session_.load_xl_project(QString::fromStdString(path("study.zvproj"))));
  ASSERT_EQ(session_.get_num_shapes(), 2);
  for (const auto& shape : session_.get_shapes()) {
    EXPECT_EQ(shape->get_particles().get_local_particles().size(), 2u);
    // The values are flat coordinates: 8 particles times 3 gives 24. The call without an argument
    // has one entry per domain, hence 2.
    EXPECT_EQ(shape->get_particles().get_local_particles(1).size(), 24);
  }
  // Two landmarks were defined but the file holds five points, so loading is expected to extend
  // the definitions to 5.
  EXPECT_EQ(session_.get_project()->get_landmarks(1).size(), 5u);
  EXPECT_EQ(session_.get_tool_state(), "analysis");
  EXPECT_EQ(session_.get_display_mode(), DisplayMode::Original);  // missing key: default
  // Canonical paths resolve symbolic links, so two spellings of the same folder compare equal.
  EXPECT_EQ(QDir::current().canonicalPath(), QDir(QString::fromStdString(dir_.path())).canonicalPath());
  EXPECT_EQ(session_.get_filename(), QString::fromStdString(path("study.zvproj")));
  EXPECT_FALSE(session_.get_unsaved_particles());
  ASSERT_FALSE(dialogs().shown.empty());
  EXPECT_EQ(dialogs().shown[0].kind, "progress");
  EXPECT_EQ(dialogs().shown[0].text, "Loading Project...");
}

// Each block uses its own session, since a failed load can leave shapes behind.
TEST_F(ProjectLoading, ProjectEdgeCases) {
  {
    SCOPED_TRACE("zero subjects");
    test::AnalysisStudy study;
    study.subjects = 0;
    saveStudy(study, "empty.zvproj");
    Session session(prefs_);
    test::useWindowDialogs(session);
    EXPECT_TRUE(session.load_xl_project(QString::fromStdString(path("empty.zvproj"))));
    EXPECT_EQ(session.get_num_shapes(), 0);
  }
  {
    SCOPED_TRACE("unreadable constraints of the second subject");
    test::AnalysisStudy study;
    study.subjects = 3;
    study.particles = 8;
    study.bad_constraints_subject = 1;
    saveStudy(study, "constraints.zvproj");
    Session session(prefs_);
    test::useWindowDialogs(session);
    EXPECT_FALSE(session.load_xl_project(QString::fromStdString(path("constraints.zvproj"))));
    // The index 1 is the second subject, so the first is already loaded when the failure comes.
    // The project itself still lists all 3.
    EXPECT_EQ(session.get_num_shapes(), 1);
    EXPECT_EQ(session.get_project()->get_number_of_subjects(), 3);
  }
  {
    // Drawing a handle per plane point, 20,000 planes kept the window busy for hours.
    SCOPED_TRACE("a constraints file of 20,000 cutting planes");
    test::AnalysisStudy study;
    study.subjects = 2;
    study.particles = 8;
    auto project = test::makeAnalysisProject(dir_.path(), study);
    std::string planes = R"({"planes": [)";
    for (int i = 0; i < 20000; i++) {
      // The separator is skipped for i = 0, which keeps the JSON list valid.
      planes += std::string(i ? ", " : "") + R"({"points": [[0, 0, 1], [1, 0, 1], [0, 1, 1]]})";
    }
    test::writeFile(path("planes.json"), planes + "]}");
    project->get_subjects()[1]->set_constraints_filenames({"planes.json"});
    ASSERT_TRUE(project->save(path("planes.zvproj")));
    test::LogCapture log;
    Session session(prefs_);
    test::useWindowDialogs(session);
    EXPECT_FALSE(session.load_xl_project(QString::fromStdString(path("planes.zvproj"))));
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"planes.json holds 20000 cutting planes, more than the 100 a domain may have"});
  }
  {
    SCOPED_TRACE("missing particle file");
    test::AnalysisStudy study;
    study.subjects = 2;
    study.particles = 8;
    saveStudy(study, "particles.zvproj");
    // Deleted after saving, so the project still refers to it. Unlike bad constraints, which
    // return false, this makes the load throw.
    QFile::remove(QString::fromStdString(path("s1_d0_local.particles")));
    Session session(prefs_);
    test::useWindowDialogs(session);
    EXPECT_ANY_THROW(session.load_xl_project(QString::fromStdString(path("particles.zvproj"))));
  }
  {
    SCOPED_TRACE("cancelled after one subject");
    test::AnalysisStudy study;
    study.subjects = 3;
    study.particles = 8;
    saveStudy(study, "cancel.zvproj");
    // Set before the load starts. With 0, one subject is still expected to be loaded before the
    // cancel takes effect.
    dialogs().cancel_after = 0;
    Session session(prefs_);
    test::useWindowDialogs(session);
    EXPECT_FALSE(session.load_xl_project(QString::fromStdString(path("cancel.zvproj"))));
    EXPECT_EQ(session.get_num_shapes(), 1);
  }
}

TEST_F(ProjectLoading, ImportsShapeFilesUntilOneIsMissing) {
  // b.vtk is left out on purpose, between two files that exist.
  for (const std::string name : {"a.vtk", "c.vtk"}) {
    Mesh(test::makeUVSphere(5.0, 8)).write(path(name));
  }
  {
    test::LogCapture log;
    QSignalSpy changed(&session_, &Session::data_changed);
    std::vector<std::string> files = {path("a.vtk"), path("b.vtk"), path("c.vtk")};
    prefs_.set_saved(true);
    session_.load_original_files(files);
    // The list is rewritten in place to names relative to the current folder, even for c.vtk,
    // which comes after the missing file.
    EXPECT_EQ(files, (std::vector<std::string>{"a.vtk", "b.vtk", "c.vtk"}));
    // Only a.vtk is imported: the import stops at b.vtk and never adds c.vtk, though it exists.
    EXPECT_EQ(session_.get_num_shapes(), 1);
    EXPECT_TRUE(contains(log.errors(), "File does not exist: b.vtk"));
    EXPECT_EQ(changed.count(), 0);
  }
  Session session(prefs_);
  test::useWindowDialogs(session);
  QSignalSpy changed(&session, &Session::data_changed);
  std::vector<std::string> files = {path("a.vtk"), path("c.vtk")};
  // Marked as saved first, so the not_saved check below can only pass if the import changed the
  // flag.
  prefs_.set_saved(true);
  session.load_original_files(files);
  EXPECT_EQ(session.get_num_shapes(), 2);
  // One signal for the whole import, not one per file.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(prefs_.not_saved());
  EXPECT_TRUE(session.original_present());
  EXPECT_EQ(session.get_project()->get_subjects()[1]->get_original_filenames(), std::vector<std::string>{"c.vtk"});
  // Named after their files, and saved with those names.
  EXPECT_EQ(session.get_shapes()[0]->get_subject()->get_display_name(), "a");
  EXPECT_EQ(session.get_shapes()[1]->get_subject()->get_display_name(), "c");
  ASSERT_TRUE(session.get_project()->save(path("imported.zvproj")));
  const std::string saved = test::readFile(path("imported.zvproj"));
  EXPECT_NE(saved.find("\"name\": \"a\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"name\": \"c\""), std::string::npos) << saved;
}

TEST(SupportedFileFormat, MatchesMeshAndImageTypesInAnyCase) {
  // "meshvtk" has no dot, so the ending of the name decides, not a separate extension. "a.NII.GZ"
  // covers a two-part ending.
  for (const std::string name : {"a.NII.GZ", "b.dcm", "c.Stl", "meshvtk", "d.vtp", "e.nrrd"}) {
    EXPECT_TRUE(Session::is_supported_file_format(name)) << name;
  }
  for (const std::string name : {"a.txt", "b.vtu", ""}) {
    EXPECT_FALSE(Session::is_supported_file_format(name)) << name;
  }
}

}  // namespace
}  // namespace zorvane
