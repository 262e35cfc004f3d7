#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Durable/StagedFiles.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/StudioHarness.h"
#include "Studio/WhileSaving.h"
#include "Support/AnalysisProjects.h"
#include "Support/FolderContents.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::boxes;
using test::changedFiles;
using test::dialogs;
using test::folderContents;

bool exists(const std::string& name) { return QFile::exists(QString::fromStdString(name)); }

//! A saved 2-subject, 2-domain study with particle files, opened in a session.
class ProjectSaving : public ::testing::Test {
 protected:
  ProjectSaving() { test::useWindowDialogs(session_); }

  void open(test::AnalysisStudy study = {}) {
    study.subjects = 2;
    study.domains = 2;
    study.particles = 8;
    auto project = test::makeAnalysisProject(dir_.path(), study);
    ASSERT_TRUE(project->save(path("study.zvproj")));
    ASSERT_TRUE(session_.load_project(QString::fromStdString(path("study.zvproj"))));
    dialogs().reset();
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  //! The particle files the subjects name.
  std::vector<std::string> particleFiles() {
    std::vector<std::string> names;
    for (const auto& subject : session_.get_project()->get_subjects()) {
      for (const auto& list : {subject->get_local_particle_filenames(), subject->get_world_particle_filenames()}) {
        names.insert(names.end(), list.begin(), list.end());
      }
    }
    return names;
  }

  //! Gives every shape its own particles moved by `shift`.
  void moveParticles(double shift) {
    std::vector<Particles> all;
    for (const auto& shape : session_.get_shapes()) {
      Particles particles = shape->get_particles();
      for (int d = 0; d < 2; d++) {
        particles.set_local_particles(d, particles.get_local_particles(d).array() + shift);
        particles.set_world_particles(d, particles.get_raw_world_particles(d).array() + shift);
      }
      all.push_back(particles);
    }
    session_.update_particles(all);
  }

  test::TempDir dir_;
  test::CurrentDirGuard guard_;
  Preferences prefs_;
  Session session_{prefs_};
};

TEST_F(ProjectSaving, WritesChangedParticlesOnceAndTheStudioState) {
  open();
  moveParticles(100.0);
  session_.set_tool_state(Session::ANALYSIS_C);
  for (const auto& name : particleFiles()) {
    ASSERT_TRUE(QFile::remove(QString::fromStdString(name))) << name;
  }
  ASSERT_EQ(particleFiles().size(), 8u);  // 2 subjects x 2 domains x local and world

  EXPECT_TRUE(session_.save_project(""));
  EXPECT_TRUE(boxes().empty());
  ASSERT_FALSE(dialogs().shown.empty());
  EXPECT_EQ(dialogs().shown[0].text, "Saving Project...");
  EXPECT_FALSE(session_.get_unsaved_particles());
  EXPECT_FALSE(prefs_.not_saved());
  for (const auto& name : particleFiles()) {
    EXPECT_TRUE(exists(name)) << name;
  }
  Eigen::VectorXd points;
  ASSERT_TRUE(Shape::import_point_file(particleFiles()[0], points));
  EXPECT_GT(points[0], 50.0);

  // A new file in a writable folder; reopening it restores the studio group.
  QDir().mkpath(QString::fromStdString(path("other")));
  EXPECT_TRUE(session_.save_project(QString::fromStdString(path("other/copy.zvproj"))));
  EXPECT_EQ(session_.get_filename(), QString::fromStdString(path("other/copy.zvproj")));
  {
    Session reopened(prefs_);
    ASSERT_TRUE(reopened.load_project(QString::fromStdString(path("other/copy.zvproj"))));
    EXPECT_EQ(reopened.get_tool_state(), Session::ANALYSIS_C);
  }

  // Nothing changed since: a further save leaves the particle files alone.
  for (const auto& name : particleFiles()) {
    QFile::remove(QString::fromStdString(name));
  }
  EXPECT_TRUE(session_.save_project(""));
  for (const auto& name : particleFiles()) {
    EXPECT_FALSE(exists(name)) << name;
  }
}

TEST_F(ProjectSaving, WritesNoParticlesWhenNonePresent) {
  test::AnalysisStudy study;
  study.particle_files = false;
  open(study);
  std::vector<Particles> particles(2);
  for (auto& p : particles) {
    p.set_local_particles(0, Eigen::VectorXd::Ones(3));
    p.set_world_particles(0, Eigen::VectorXd::Ones(3));
  }
  session_.update_particles(particles);
  const auto before = test::folderEntries(dir_.path());
  EXPECT_TRUE(session_.save_project(""));
  EXPECT_EQ(test::folderEntries(dir_.path()), before);
  EXPECT_TRUE(session_.get_unsaved_particles());
}

// A particle file the shape could not read completely is never written over: the shape
// does not hold what the file holds.
TEST_F(ProjectSaving, LeavesAParticleFileThatWasNotReadCompletely) {
  open();
  const std::string bad = "s1_d1_world.particles";
  const std::string text = "1 2 3\n7,5 8,5 9,5\n";
  test::writeFile(path(bad), text);
  EXPECT_THROW(session_.get_shapes()[1]->import_global_point_files({"s1_d0_world.particles", bad}),
               std::runtime_error);
  moveParticles(100.0);
  std::map<std::string, std::string> before;
  for (const auto& name : particleFiles()) before[name] = test::readFile(name);
  test::LogCapture log;
  // The file was rewritten after the project was opened: the save asks, and even an
  // Overwrite, which writes every particle file, leaves that one.
  dialogs().changed_file_answers = {StudioDialogs::ChangedFileAnswer::overwrite};
  EXPECT_TRUE(session_.save_project(""));
  EXPECT_EQ(test::readFile(path(bad)), text);
  EXPECT_EQ(log.warnings(),
            std::vector<std::string>{"Particle file left unchanged, it could not be read completely: " + bad});
  // Every other particle file now holds the moved particles.
  for (const auto& [name, content] : before) {
    if (name != bad) {
      EXPECT_NE(test::readFile(name), content) << name;
    }
  }
}

TEST_F(ProjectSaving, ReportsEveryFailedWriteAndKeepsTheWorkUnsaved) {
  struct Case {
    std::string name;
    std::function<void(Session&)> spoil;
    QString title;
    QString text;
  };
  // The files are named as the save writes them: resolved in the project's folder.
  const QString folder = QString::fromStdString(dir_.path());
  const std::vector<Case> cases = {
      {"non-UTF-8 studio value",
       [](Session& s) { s.parameters().set("image_name", std::string("\xff\xfe")); }, "Error saving project", ""},
      {"landmark file in a missing folder",
       [](Session& s) {
         auto shape = s.get_shapes()[0];
         shape->landmarks().resize(1, 5);
         shape->landmarks() << 0, 0, 1, 2, 3;
         shape->get_subject()->set_landmarks_filenames({"gone/lm.particles", ""});
       },
       "Error saving project", "Error saving project: Unable to open " + folder + "/gone/lm.particles for writing"},
      {"particle file in a missing folder",
       [this](Session& s) {
         moveParticles(1.0);
         s.get_shapes()[1]->get_subject()->set_world_particle_filenames({"gone/w.particles", "gone/w1.particles"});
       },
       "Error saving project", "Error saving project: Unable to write particle file " + folder + "/gone/w.particles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CurrentDirGuard back;
    open();
    c.spoil(session_);
    prefs_.set_saved(false);
    EXPECT_FALSE(session_.save_project(""));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "warning");
    EXPECT_EQ(boxes()[0].title, c.title);
    if (c.text.isEmpty()) {
      EXPECT_TRUE(boxes()[0].text.startsWith("Error saving project: ")) << boxes()[0].text.toStdString();
    } else {
      EXPECT_EQ(boxes()[0].text, c.text) << boxes()[0].text.toStdString();
    }
    EXPECT_TRUE(prefs_.not_saved());
    if (c.name == "particle file in a missing folder") {
      EXPECT_TRUE(session_.get_unsaved_particles());
    }
    session_.~Session();
    new (&session_) Session(prefs_);
    test::useWindowDialogs(session_);
  }
}

TEST_F(ProjectSaving, RefusesAReadOnlyTarget) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root writes read-only files";
  }
  open();
  ASSERT_EQ(chmod(path("study.zvproj").c_str(), 0444), 0);
  EXPECT_FALSE(session_.save_project(""));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "Read only");
  EXPECT_EQ(boxes()[0].text, "The file is in read only mode");
}

// A Save As into a folder that already holds files of the names its landmark and
// particle files would get (another project's, a link) writes none of them: its own files
// get free names beside them, and the project saved from keeps its files as they were.
TEST_F(ProjectSaving, ASaveAsIntoAFolderWithFilesOfItsNamesLeavesThemAsTheyAre) {
  test::AnalysisStudy study;
  study.landmarks = 4;
  study.landmark_definitions = 4;
  open(study);
  namespace fs = std::filesystem;
  std::map<std::string, std::string> own_before;
  for (const auto& name : test::folderEntries(dir_.path())) {
    own_before[name] = test::readFile(path(name));
  }
  const std::string other = path("other");
  fs::create_directory(other);
  test::writeFile(other + "/s0_d0_landmarks.particles", "another project's landmarks\n");
  test::writeFile(other + "/s1_d1_local.particles", "another project's particles\n");
  fs::create_symlink(path("nowhere"), other + "/s1_d0_landmarks.particles");

  ASSERT_TRUE(session_.save_project(QString::fromStdString(other + "/study.zvproj")));
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(test::readFile(other + "/s0_d0_landmarks.particles"), "another project's landmarks\n");
  EXPECT_EQ(test::readFile(other + "/s1_d1_local.particles"), "another project's particles\n");
  EXPECT_EQ(fs::read_symlink(other + "/s1_d0_landmarks.particles"), fs::path(path("nowhere")));
  EXPECT_FALSE(fs::exists(path("nowhere")));

  Project saved;
  ASSERT_TRUE(saved.load(other + "/study.zvproj"));
  const auto& first = *saved.get_subjects()[0];
  const auto& second = *saved.get_subjects()[1];
  EXPECT_EQ(first.get_landmarks_filenames()[0], "s0_d0_landmarks_2.particles");
  EXPECT_EQ(second.get_landmarks_filenames()[0], "s1_d0_landmarks_2.particles");
  EXPECT_EQ(second.get_local_particle_filenames(),
            (std::vector<std::string>{"s1_d0_local.particles", "s1_d1_local_2.particles"}));
  EXPECT_EQ(test::readFile(other + "/s0_d0_landmarks_2.particles"), own_before.at("s0_d0_landmarks.particles"));
  Eigen::VectorXd copied, own;
  ASSERT_TRUE(Shape::import_point_file(other + "/s1_d1_local_2.particles", copied));
  ASSERT_TRUE(Shape::import_point_file(path("s1_d1_local.particles"), own));
  EXPECT_TRUE(copied.isApprox(own, 1e-6));
  std::map<std::string, std::string> own_after;
  for (const auto& name : test::folderEntries(dir_.path())) {
    if (name != "other") {
      own_after[name] = test::readFile(path(name));
    }
  }
  EXPECT_EQ(own_after, own_before);
}

// Two projects in one folder: a Save As beside the project copies the landmark files the
// two would share, and no later save of either writes a file the other names, even where
// the name a shape makes for a new landmark file is the other's (it is named for the
// project then, and numbered when even that is taken).
TEST_F(ProjectSaving, EachProjectOfAFolderWritesOnlyItsOwnLandmarkFiles) {
  test::AnalysisStudy study;
  study.subjects = 3;
  study.particles = 8;
  study.landmarks = 1;
  study.landmark_definitions = 1;
  study.original_files = true;
  auto project = test::makeAnalysisProject(dir_.path(), study);
  // Only the first subject has a landmark file.
  for (int s : {1, 2}) {
    project->get_subjects()[s]->set_landmarks_filenames({});
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path("s" + std::to_string(s) + "_d0_landmarks.particles"))));
  }
  ASSERT_TRUE(project->save(path("first.zvproj")));
  ASSERT_TRUE(session_.load_project(QString::fromStdString(path("first.zvproj"))));
  dialogs().reset();
  auto place = [](Session& session, int subject, double x) {
    auto shape = session.get_shapes()[subject];
    if (shape->landmarks().rows() == 0) {
      shape->landmarks().resize(1, 5);
    }
    shape->landmarks().row(0) << 0, 0, x, 1, 2;
  };

  // Save As "other.zvproj" in the same folder, move the landmark on s0, place one on s1, save.
  const auto first_files = folderContents(dir_.path());
  ASSERT_TRUE(session_.save_project(QString::fromStdString(path("other.zvproj"))));
  place(session_, 0, 40.0);
  place(session_, 1, 41.0);
  ASSERT_TRUE(session_.save_project(""));
  EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
  EXPECT_EQ(changedFiles(first_files, folderContents(dir_.path()), false), std::vector<std::string>{});
  Project other;
  ASSERT_TRUE(other.load(path("other.zvproj")));
  EXPECT_EQ(other.get_subjects()[0]->get_landmarks_filenames(),
            std::vector<std::string>{"s0_d0_landmarks_2.particles"});
  EXPECT_EQ(other.get_subjects()[1]->get_landmarks_filenames(), std::vector<std::string>{"s1_d0_landmarks.particles"});
  EXPECT_EQ(test::readFile(path("s0_d0_landmarks_2.particles")), "40 1 2\n");
  EXPECT_EQ(test::readFile(path("s1_d0_landmarks.particles")), "41 1 2\n");
  // Its particle files are its own too, copies of the first project's.
  for (const auto& name : other.get_subjects()[0]->get_local_particle_filenames()) {
    EXPECT_EQ(name, "s0_d0_local_2.particles");
  }

  // The first project again: the name s1's new landmark file would get is the other
  // project's, and the one named for the project is taken too (by a file of nobody's).
  const auto other_files = folderContents(dir_.path());
  test::writeFile(path("first_s2_d0_landmarks.particles"), "nobody's\n");
  Session first(prefs_);
  test::useWindowDialogs(first);
  ASSERT_TRUE(first.load_project(QString::fromStdString(path("first.zvproj"))));
  place(first, 1, 50.0);
  place(first, 2, 51.0);
  test::writeFile(path("s2_d0_landmarks.particles"), "another program's\n");
  ASSERT_TRUE(first.save_project(""));
  EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
  EXPECT_EQ(changedFiles(other_files, folderContents(dir_.path()), false), std::vector<std::string>{"first.zvproj"});
  EXPECT_EQ(test::readFile(path("s2_d0_landmarks.particles")), "another program's\n");
  EXPECT_EQ(test::readFile(path("first_s2_d0_landmarks.particles")), "nobody's\n");
  Project saved;
  ASSERT_TRUE(saved.load(path("first.zvproj")));
  EXPECT_EQ(saved.get_subjects()[0]->get_landmarks_filenames(), std::vector<std::string>{"s0_d0_landmarks.particles"});
  EXPECT_EQ(saved.get_subjects()[1]->get_landmarks_filenames(),
            std::vector<std::string>{"first_s1_d0_landmarks.particles"});
  EXPECT_EQ(saved.get_subjects()[2]->get_landmarks_filenames(),
            std::vector<std::string>{"first_s2_d0_landmarks_2.particles"});
  EXPECT_EQ(test::readFile(path("first_s1_d0_landmarks.particles")), "50 1 2\n");
  EXPECT_EQ(test::readFile(path("first_s2_d0_landmarks_2.particles")), "51 1 2\n");

  // Saved again, each keeps the names it has: they are its own now.
  place(first, 1, 60.0);
  ASSERT_TRUE(first.save_project(""));
  EXPECT_EQ(test::readFile(path("first_s1_d0_landmarks.particles")), "60 1 2\n");
  EXPECT_EQ(test::readFile(path("s1_d0_landmarks.particles")), "41 1 2\n");
}

class ProjectSavingWindow : public test::ProjectWindowTest {};

// The window's save of many subjects' particle files writes them on a thread of its own:
// the window goes on delivering its events (repaints, timers) while the files are written
// and committed, and the progress dialog moves with the files written. Seen from the
// commit, whose stop hook asks the window's thread to deliver an event and waits for it.
TEST_F(ProjectSavingWindow, ManySubjectsAreWrittenOffTheWindowsThreadWithTheProgressShown) {
  auto study = two_subjects();
  study.subjects = 150;
  study.particles = 4;
  study.resolution = 6;
  save_study(study, "study.zvproj");
  open_by_menu(path("study.zvproj"));
  auto session = window().session();
  ASSERT_EQ(session->get_num_shapes(), 150);
  std::vector<Particles> moved;
  for (const auto& shape : session->get_shapes()) {
    Particles particles = shape->get_particles();
    particles.set_local_particles(0, particles.get_local_particles(0).array() + 0.5);
    particles.set_world_particles(0, particles.get_raw_world_particles(0).array() + 0.5);
    moved.push_back(particles);
  }
  session->update_particles(moved);

  const auto gui_thread = std::this_thread::get_id();
  std::atomic<bool> off_the_gui_thread{false};
  std::vector<int> shown_while_committing;
  dialogs().reset();
  const bool delivered = test::deliverWhileSaving(
      [this] { action("action_save_project")->trigger(); },
      [&] { shown_while_committing = dialogs().progress_values; },
      [&] { off_the_gui_thread = std::this_thread::get_id() != gui_thread; });
  QCoreApplication::processEvents();

  EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
  EXPECT_FALSE(window().prefs().not_saved());
  EXPECT_TRUE(off_the_gui_thread);
  ASSERT_TRUE(delivered) << "the window delivered no event while the save committed";
  // 301 files: the dialog showed every step from the start to the last file written.
  ASSERT_FALSE(shown_while_committing.empty());
  EXPECT_EQ(shown_while_committing.front(), 5);
  EXPECT_EQ(shown_while_committing.back(), 95);
  EXPECT_TRUE(std::is_sorted(shown_while_committing.begin(), shown_while_committing.end()));
  EXPECT_GT(shown_while_committing.size(), 50u);
  EXPECT_EQ(dialogs().progress_values.back(), 100);
  Project saved;
  ASSERT_TRUE(saved.load(dir_.file("study.zvproj")));
  EXPECT_FALSE(session->get_unsaved_particles());
}

// As a user does it: open the project, Save As another project file in the same
// folder, move a landmark and save with Ctrl+S: the first project's files are as they
// were, and so are the second's after the first is opened and saved again.
TEST_F(ProjectSavingWindow, ASaveAsBesideTheProjectLeavesTheFirstProjectsFilesAsTheyWere) {
  auto study = two_subjects();
  study.landmarks = 1;
  study.landmark_definitions = 1;
  save_study(study, "first.zvproj");
  open_by_menu(path("first.zvproj"));
  const auto first_files = folderContents(dir_.path());
  auto move_landmark = [this](double x) {
    auto session = window().session();
    const Session::Edit moved(*session, SessionChange::landmarks);
    session->get_shapes()[0]->landmarks()(0, 2) = x;
  };

  dialogs().save_name = path("other.zvproj");
  action("save_as_zvproj")->trigger();
  ASSERT_EQ(window().session()->get_filename(), path("other.zvproj"));
  dialogs().reset();
  move_landmark(40.0);
  EXPECT_TRUE(window().prefs().not_saved());
  action("action_save_project")->trigger();
  EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
  EXPECT_FALSE(window().prefs().not_saved());
  EXPECT_EQ(changedFiles(first_files, folderContents(dir_.path()), false), std::vector<std::string>{});
  EXPECT_EQ(test::readFile(dir_.file("s0_d0_landmarks_2.particles")).rfind("40 ", 0), 0u);

  const auto other_files = folderContents(dir_.path());
  open_by_menu(path("first.zvproj"));
  dialogs().reset();
  move_landmark(50.0);
  action("action_save_project")->trigger();
  EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
  EXPECT_EQ(changedFiles(other_files, folderContents(dir_.path()), false),
            (std::vector<std::string>{"first.zvproj", "s0_d0_landmarks.particles"}));
  EXPECT_EQ(test::readFile(dir_.file("s0_d0_landmarks.particles")).rfind("50 ", 0), 0u);
}

// While the window saves, its event loop runs: a close asked for then (the window's close
// button, the platform's quit) is refused, saying why, and asks nothing; an edit made
// then is not in the files the save took, and the project stays unsaved until the next
// save.
TEST_F(ProjectSavingWindow, WhileSavingTheWindowStaysOpenAndAnEditMadeMeanwhileStaysUnsaved) {
  save_study(two_subjects(), "study.zvproj");
  open_by_menu(path("study.zvproj"));
  auto session = window().session();
  session->mark_unsaved();
  dialogs().reset();
  // Asked, the unsaved-changes question would be answered Discard: the window would close.
  dialogs().save_answers = {StudioDialogs::SaveAnswer::discard};
  bool closed = true;
  EXPECT_TRUE(test::deliverWhileSaving([this] { action("action_save_project")->trigger(); },
                                       [&] {
                                         closed = window().close();
                                         session->mark_unsaved();
                                       }));
  EXPECT_FALSE(closed);
  std::vector<QString> popups;
  for (const auto& shown : dialogs().shown) {
    EXPECT_NE(shown.kind, "save question");
    if (shown.kind == "error popup") {
      popups.push_back(shown.text);
    }
  }
  EXPECT_EQ(popups,
            std::vector<QString>{"Warning:\nThe project is being saved: try again once the save has finished"});
  EXPECT_TRUE(window().prefs().not_saved());
  action("action_save_project")->trigger();
  EXPECT_FALSE(window().prefs().not_saved());
}

}  // namespace
}  // namespace zorvane
