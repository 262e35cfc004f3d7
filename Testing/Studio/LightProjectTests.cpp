/*
 * Loads small XML project files of the old kind through Session and checks what comes out: the
 * return value, the shapes and domains, the logged errors and the message boxes. The fixture makes
 * a temporary folder current and fills it with particle files, so the XML can name them by
 * relative path. A test writes light.xml, builds a Session on the fixture's preferences and calls
 * load_project or load_light_project. Cases in a loop reuse the file name, so each rewrites the
 * file and starts a new Session. Tests that count message boxes first reset the shared dialog
 * record.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <chrono>

#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/StudioHarness.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::boxes;
using test::dialogs;

//! A folder made current holding particle files p0..p5 (local) and knee_0<i>_world.particles.
class LightProject : public ::testing::Test {
 protected:
  // The members exist before this body runs, so guard_ is in place before the current folder
  // changes. They go in reverse order, guard_ before dir_.
  LightProject() {
    QDir::setCurrent(QString::fromStdString(dir_.path()));
    QDir().mkpath("sub");
    for (int i = 0; i < 6; i++) {
      // File i holds the two points (i, 0, 0) and (i, 1, 0). The first coordinate a shape reports
      // therefore tells which file it was read from.
      const std::string line = std::to_string(i) + " 0 0\n" + std::to_string(i) + " 1 0\n";
      test::writeFile("p" + std::to_string(i) + ".particles", line);
      test::writeFile("sub/knee_0" + std::to_string(i) + "_world.particles", line);
    }
    // One letter is no valid image or mesh. Loads that succeed with these names show that opening
    // the project needs the files to exist, not to be readable as images.
    test::writeFile("dt0.nrrd", "x");
    test::writeFile("dt1.nrrd", "x");
    test::writeFile("m2.vtk", "x");
  }

  test::TempDir dir_;
  test::CurrentDirGuard guard_;
  Preferences prefs_;
};

// Runs each XML text through a new Session and compares the result, the logged error and the
// counts. A refused file leaves no subjects and one domain per shape.
TEST_F(LightProject, ReadsTheFileListsOrRefusesInconsistentOnes) {
  struct Case {
    std::string name;
    std::string xml;
    bool result;
    std::string error;  // logged error; empty: none
    int subjects;
    int domains;
  };
  const std::string six = "p0.particles p1.particles p2.particles p3.particles p4.particles p5.particles";
  const std::string worlds = "sub/knee_00_world.particles sub/knee_01_world.particles sub/knee_02_world.particles";
  // Subjects are the listed particle files divided by the domains: four files with two domains
  // make 2 subjects. Distance transforms and meshes count together as groomed files, so two
  // transforms and one mesh fit three particle files, while one mesh for two particle files is
  // refused. The last case differs from the refusals: a particle file that cannot be read logs an
  // error, but the load still returns true with both subjects.
  const std::vector<Case> cases = {
      {"point files only", "<point_files>" + six + "</point_files>", true, "", 6, 1},
      {"two domains",
       "<domains_per_shape>2</domains_per_shape><local_point_files>p0.particles p1.particles p2.particles "
       "p3.particles</local_point_files><world_point_files>p0.particles p1.particles p2.particles "
       "p3.particles</world_point_files>",
       true, "", 2, 2},
      {"meshes without local files", "<point_files>p0.particles</point_files><mesh_files>m2.vtk</mesh_files>", false,
       "Error, mesh_files specified, but not local_particle_files", 0, 1},
      {"distance transforms without local files",
       "<point_files>p0.particles</point_files><distance_transform_files>dt0.nrrd</distance_transform_files>", false,
       "Error, distance_transform_files specified, but not local_particle_files", 0, 1},
      {"three local, two world",
       "<local_point_files>p0.particles p1.particles p2.particles</local_point_files>"
       "<world_point_files>p0.particles p1.particles</world_point_files>",
       false, "Error, mismatch in number of local and world particle files", 0, 1},
      {"groomed count differs",
       "<local_point_files>p0.particles p1.particles</local_point_files><world_point_files>p0.particles "
       "p1.particles</world_point_files><mesh_files>m2.vtk</mesh_files>",
       false, "Error, mismatch in number of distance_transforms and particle files", 0, 1},
      {"distance transforms and a mesh",
       "<local_point_files>p0.particles p1.particles p2.particles</local_point_files><world_point_files>" + worlds +
           "</world_point_files><distance_transform_files>dt0.nrrd dt1.nrrd</distance_transform_files>"
           "<mesh_files>m2.vtk</mesh_files>",
       true, "", 3, 1},
      {"missing distance transform",
       "<local_point_files>p0.particles</local_point_files><world_point_files>p0.particles</world_point_files>"
       "<distance_transform_files>gone.nrrd</distance_transform_files>",
       false, "File does not exist: gone.nrrd", 0, 1},
      {"unknown elements only", "<group_ids>1 2</group_ids><colour>red</colour>", true, "", 0, 1},
      {"failing point import",
       "<local_point_files>p0.particles missing.particles</local_point_files><world_point_files>p0.particles "
       "p1.particles</world_point_files>",
       true, "Unable to load point files: missing.particles (Unable to read file: missing.particles)", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile("light.xml", c.xml);
    // A new capture for each case keeps the errors of one case out of the exact comparison of the
    // next.
    test::LogCapture log;
    Session session(prefs_);
    test::useWindowDialogs(session);
    // Marks the window as loading, which is what keeps the display mode at Original in the check
    // at the end of the loop.
    session.set_loading(true);
    // Nothing may leave the loop body between this call and GetCapturedStderr, as googletest
    // allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(session.load_project("light.xml"), c.result);
    const std::string err = testing::internal::GetCapturedStderr();
    // Position 0 means that the message opens the output, before anything else is written. The
    // closing message appears just for loads that succeed.
    EXPECT_EQ(err.find("Loading old XML parameter file...\n"), 0u);
    EXPECT_EQ(err.find("Old XML parameter file loaded\n") != std::string::npos, c.result);
    // The session counts as a light project even when the file was refused.
    EXPECT_TRUE(session.is_light_project());
    EXPECT_EQ(session.get_num_shapes(), c.subjects);
    EXPECT_EQ(session.get_project()->get_number_of_subjects(), c.subjects);
    EXPECT_EQ(session.get_domains_per_shape(), c.domains);
    if (c.error.empty()) {
      EXPECT_TRUE(log.errors().empty());
    } else {
      // Comparing the whole list also fails on a second error, so a refusal must stop at its first
      // reason.
      EXPECT_EQ(log.errors(), std::vector<std::string>{c.error});
    }
    if (c.result) {
      EXPECT_EQ(session.get_tool_state(), Session::ANALYSIS_C);
      // The display mode is left alone while the window is loading.
      EXPECT_EQ(session.get_display_mode(), DisplayMode::Original);
    }
  }
}

// Files are listed subject by subject, with a subject's domains side by side: file = subject * 2 +
// domain. The four files give two subjects, and the same order holds for the particle lists and
// the groomed files.
TEST_F(LightProject, GivesSubjectsTheirFilesAndNames) {
  test::writeFile("light.xml",
                  "<domains_per_shape>2</domains_per_shape>\n"
                  "<local_point_files>p0.particles p1.particles p2.particles p3.particles</local_point_files>\n"
                  "<world_point_files>sub/knee_00_world.particles p1.particles sub/knee_02_world.particles "
                  "p3.particles</world_point_files>\n"
                  "<mesh_files>m2.vtk m2.vtk dt0.nrrd dt1.nrrd</mesh_files>\n");
  Session session(prefs_);
  test::useWindowDialogs(session);
  ASSERT_TRUE(session.load_project("light.xml"));
  // Domains without names in the file are numbered from "0".
  EXPECT_EQ(session.get_project()->get_domain_names(), (std::vector<std::string>{"0", "1"}));
  ASSERT_EQ(session.get_num_shapes(), 2);
  const auto shapes = session.get_shapes();
  // A subject is named after its first world file, without the folder and the "_world.particles"
  // ending: sub/knee_02_world.particles gives knee_02. The p1 and p3 files belong to second
  // domains and give no name.
  EXPECT_EQ(shapes[0]->get_annotations()[0], "knee_00");
  EXPECT_EQ(shapes[1]->get_annotations()[0], "knee_02");
  // Subject 1 holds files 2 and 3: its domain 0 local particles are p2's.
  EXPECT_DOUBLE_EQ(shapes[1]->get_particles().get_local_particles(0)[0], 2.0);
  // Domain 1 of subject 1 is file 1 * 2 + 1 = 3, whose first coordinate is 3.
  EXPECT_DOUBLE_EQ(shapes[1]->get_particles().get_local_particles(1)[0], 3.0);
  // Entries 2 and 3 of mesh_files, found by the same subject * 2 + domain rule.
  EXPECT_EQ(shapes[1]->get_subject()->get_groomed_filenames(), (std::vector<std::string>{"dt0.nrrd", "dt1.nrrd"}));
  // set_loading was not called here, so a finished load switches the display mode, unlike in the
  // test above.
  EXPECT_EQ(session.get_display_mode(), DisplayMode::Reconstructed);
}

// The count divides the list of files, so zero, negative and unreadable values must be refused
// before it is used. "2x" shows that a number followed by other text is refused as a whole.
TEST_F(LightProject, RefusesDomainCountsBelowOneOrNotANumber) {
  for (const std::string value : {"0", "-2", "abc", "2x"}) {
    SCOPED_TRACE(value);
    // The record of message boxes outlives a Session; without the reset the second value would
    // find two boxes.
    dialogs().reset();
    test::writeFile("light.xml", "<domains_per_shape>" + value + "</domains_per_shape><point_files>p0.particles "
                                 "p1.particles</point_files>");
    Session session(prefs_);
    test::useWindowDialogs(session);
    EXPECT_FALSE(session.load_light_project("light.xml"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Error: Invalid parameter filelight.xml");
    EXPECT_EQ(session.get_num_shapes(), 0);
    EXPECT_TRUE(session.is_light_project());
  }
}

// Files the parser would read only in part (elements after a document type declaration
// or stray text, file names after a zero character) loaded as empty or short projects;
// a tag of 300,000 attributes kept the parser busy for hours. Each is refused, saying why.
TEST_F(LightProject, RefusesFilesThatWouldLoseElementsOrFileNames) {
  const std::string two = "<point_files>p0.particles p1.particles</point_files>";
  // The long tag comes before a valid list, so the file is refused for its attributes and not for
  // lacking particle files.
  std::string many_attributes = "<x";
  for (int i = 0; i < 300000; i++) many_attributes += " a" + std::to_string(i) + "=\"1\"";
  many_attributes += "/>" + two;
  const std::string dtd =
      "it holds document type declarations (<!DOCTYPE ... [...]>), which a light project file does not use";
  const std::string zero = "it holds the character U+0000 (a zero byte or &#0;), which XML does not allow";
  const std::string attributes_reason = "an element holds more than 1024 attributes";
  struct Case {
    std::string name;
    std::string xml;
    std::string reason;
  };
  // Each reason is compared word for word. The zero byte is added through std::string(1, '\0'),
  // because a zero inside a plain literal would end the text there. In the stray text case the two
  // elements are group_ids and point_files, and reading ends after the first.
  const std::vector<Case> cases = {
      {"internal declarations", "<!DOCTYPE light [\n<!ELEMENT point_files (#PCDATA)>\n]>\n" + two, dtd},
      {"zero reference", "<point_files>p0.particles&#0;p1.particles</point_files>", zero},
      {"zero reference first", "<point_files>&#x0000;p0.particles p1.particles</point_files>", zero},
      {"zero byte", "<point_files>p0.particles" + std::string(1, '\0') + " p1.particles</point_files>", zero},
      {"stray text", "<group_ids>1 2</group_ids> stray " + two,
       "the parser stopped at text or markup between its elements: only 1 of its 2 elements could be read"},
      {"many attributes", many_attributes, attributes_reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs().reset();
    test::writeFile("light.xml", c.xml);
    Session session(prefs_);
    test::useWindowDialogs(session);
    // The clock starts after the file is written, so the bound of 10 seconds covers the load and
    // its message box alone.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(session.load_project("light.xml"));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text.toStdString(), "Error: Invalid parameter file: light.xml\n" + c.reason);
    EXPECT_EQ(session.get_num_shapes(), 0);
  }
  // A device is read only as a regular file would be.
  dialogs().reset();
  Session session(prefs_);
  test::useWindowDialogs(session);
  // Reading /dev/zero never reaches an end, so the file type has to be checked before the contents
  // are read.
  EXPECT_FALSE(session.load_project("/dev/zero"));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text.toStdString(), "Error: Invalid parameter file: /dev/zero\nit is not a regular file");
  // A comment, a declaration, a processing instruction and an outside document type lose
  // nothing.
  test::writeFile("light.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE light SYSTEM \"light.dtd\">\n<!-- list -->"
                               "<?tool x?>\n" + two + "\n");
  // An outside document type is accepted here, while the internal declarations in the cases above
  // are refused. Both particle files must still arrive as shapes.
  Session kept(prefs_);
  EXPECT_TRUE(kept.load_project("light.xml"));
  EXPECT_EQ(kept.get_num_shapes(), 2);
}

// One domain name was made per domain of the count before anything was checked: 1e9
// domains took gigabytes and ended in an allocation failure.
TEST_F(LightProject, RefusesMoreDomainsThanFilesListed) {
  const std::string files = "<point_files>p0.particles p1.particles</point_files>";
  // With two files listed, 3 is the smallest count to refuse and 2147483647 the largest a signed
  // 32-bit integer holds.
  for (const std::string value : {"3", "1000000000", "2147483647"}) {
    SCOPED_TRACE(value);
    test::writeFile("light.xml", "<domains_per_shape>" + value + "</domains_per_shape>" + files);
    test::LogCapture log;
    Session session(prefs_);
    test::useWindowDialogs(session);
    EXPECT_FALSE(session.load_light_project("light.xml"));
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Error, domains_per_shape is " + value +
                                                      " but 2 local particle files are listed"});
    EXPECT_EQ(session.get_num_shapes(), 0);
    // The names stay at a single "1": the refusal comes before names are made for the requested
    // domains.
    EXPECT_EQ(session.get_project()->get_domain_names(), std::vector<std::string>{"1"});
  }
  // The limit itself is allowed: two domains and two files make one subject.
  test::writeFile("light.xml", "<domains_per_shape>2</domains_per_shape>" + files);
  Session session(prefs_);
  test::useWindowDialogs(session);
  EXPECT_TRUE(session.load_light_project("light.xml"));
  EXPECT_EQ(session.get_num_shapes(), 1);
  EXPECT_EQ(session.get_domains_per_shape(), 2);
}

}  // namespace
}  // namespace zorvane
