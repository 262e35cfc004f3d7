// A save never replaces unasked a project file that something else (a run of the
// command-line program, an editor, a second window) rewrote since the application read
// or wrote it: it asks, as editors do, whether to overwrite it, reload it or cancel.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Mesh/Mesh.h"
#include "Model/DiskFileStamp.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ShapeMakers.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/StudioHarness.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::boxes;
using test::dialogs;

//! What happens to the files meanwhile, and whether the stamp then tells a change.
struct StampCase {
  std::string name;
  std::function<void()> meanwhile;
  bool changed;
};

TEST(DiskFileStamp, TellsAChangedContentFromAFileThatWasOnlyRewritten) {
  test::TempDir dir;
  const QString file = QString::fromStdString(dir.file("study.zvproj"));
  const QString other = QString::fromStdString(dir.file("other.zvproj"));
  // A new file renamed over the project, as a program that writes a copy first does.
  const auto replace_with = [&](const char* content) {
    test::writeFile(dir.file("copy"), content);
    std::rename(dir.file("copy").c_str(), file.toStdString().c_str());
  };
  const std::vector<StampCase> cases = {
      {"left alone", [] {}, false},
      {"replaced by the same content (a run that changed nothing)", [&] { replace_with("the project"); }, false},
      {"rewritten in place with other content of the same size",
       [&] { test::writeFile(file.toStdString(), "the PROJECT"); }, true},
      {"replaced by other content", [&] { replace_with("1,024 particles"); }, true},
      {"removed", [&] { std::remove(file.toStdString().c_str()); }, false},
      // No one's work: the save cannot replace it, and says why.
      {"replaced by a folder",
       [&] {
         std::remove(file.toStdString().c_str());
         std::filesystem::create_directory(file.toStdString());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(file.toStdString(), "the project");
    DiskFileStamp stamp;
    EXPECT_FALSE(stamp.changed_since(file));  // nothing taken yet
    stamp.take(file);
    c.meanwhile();
    EXPECT_EQ(stamp.changed_since(file), c.changed);
    // Another file (a Save As) is never the one that was read.
    test::writeFile(other.toStdString(), "another");
    EXPECT_FALSE(stamp.changed_since(other));
    std::filesystem::remove(file.toStdString());
    stamp.take(file);
    EXPECT_FALSE(stamp.changed_since(file));
  }
}

// The files a save rewrites count as the project file does: a run that wrote new
// particles beside an identical project file changed the project.
TEST(DiskFileStamp, TellsAChangeOfTheFilesASaveRewrites) {
  test::TempDir dir;
  const QString file = QString::fromStdString(dir.file("study.zvproj"));
  const QString particles = QString::fromStdString(dir.file("s0_local.particles"));
  const QString landmarks = QString::fromStdString(dir.file("s0_landmarks.particles"));
  const std::vector<StampCase> cases = {
      {"left alone", [] {}, false},
      {"particles rewritten", [&] { test::writeFile(particles.toStdString(), "9 9 9\n"); }, true},
      {"particles removed", [&] { std::remove(particles.toStdString().c_str()); }, false},
      {"landmarks written where there were none", [&] { test::writeFile(landmarks.toStdString(), "1 1 1\n"); },
       true},
      {"particles replaced by a folder",
       [&] {
         std::remove(particles.toStdString().c_str());
         std::filesystem::create_directory(particles.toStdString());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(file.toStdString(), "the project");
    std::filesystem::remove(particles.toStdString());
    test::writeFile(particles.toStdString(), "1 2 3\n");
    std::remove(landmarks.toStdString().c_str());
    DiskFileStamp stamp;
    stamp.take(file, {particles, landmarks});
    c.meanwhile();
    EXPECT_EQ(stamp.changed_since(file), c.changed);
  }

  // The names a project's subjects give, resolved against the project's folder.
  auto subject = std::make_shared<Subject>();
  subject->set_local_particle_filenames({"p/s0_local.particles"});
  subject->set_world_particle_filenames({"/elsewhere/s0_world.particles"});
  subject->set_landmarks_filenames({"s0_landmarks.particles", ""});
  subject->set_constraints_filenames({"s0_constraints.json"});
  EXPECT_EQ(DiskFileStamp::files_a_save_writes({subject, nullptr}, "/data/study"),
            (QStringList{"/data/study/p/s0_local.particles", "/elsewhere/s0_world.particles",
                         "/data/study/s0_landmarks.particles", "/data/study/s0_constraints.json"}));
}

class SaveConflict : public test::ProjectWindowTest {
 protected:
  //! What the optimize group of the project file on disk asks for.
  std::string particles_on_disk() {
    Project project;
    project.load(dir_.file("study.zvproj"));
    return static_cast<std::string>(project.get_parameters("optimize", "").get("number_of_particles", Variant("")));
  }

  //! Another program rewrites the open project, asking for 1,024 particles.
  void rewrite_elsewhere() {
    Project project;
    project.load(dir_.file("study.zvproj"));
    Parameters optimize = project.get_parameters("optimize", "");
    optimize.set("number_of_particles", Variant("1024"));
    project.set_parameters("optimize", optimize, "");
    ASSERT_TRUE(project.save(dir_.file("study.zvproj")));
  }

  int changed_file_questions() {
    int count = 0;
    for (const auto& shown : boxes()) {
      if (shown.kind == "changed file question") {
        EXPECT_EQ(shown.text, path("study.zvproj"));
        count++;
      }
    }
    return count;
  }
};

TEST_F(SaveConflict, SaveAsksBeforeReplacingAProjectThatChangedOnDisk) {
  using Answer = StudioDialogs::ChangedFileAnswer;
  struct Case {
    Answer answer;
    //! The optimize panel's particle count and the file's, once the save has returned.
    std::string shown;
    std::string on_disk;
  };
  const std::vector<Case> cases = {
      {Answer::cancel, "128", "1024"},
      {Answer::overwrite, "128", "128"},
      {Answer::reload, "1024", "1024"},
  };
  save_study(two_subjects(), "study.zvproj");
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    window_.reset();
    open_by_menu(path("study.zvproj"));
    auto* count = child<QLineEdit>("number_of_particles");
    ASSERT_EQ(count->text().toStdString(), "128");
    // A save with nothing changed on disk asks nothing.
    dialogs().reset();
    ASSERT_TRUE(window().save_project(path("study.zvproj")));
    EXPECT_EQ(changed_file_questions(), 0);

    rewrite_elsewhere();
    dialogs().reset();
    dialogs().changed_file_answers = {c.answer};
    action("action_save_project")->trigger();
    // The reload waits for the save to return.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed_file_questions(), 1);
    EXPECT_EQ(child<QLineEdit>("number_of_particles")->text().toStdString(), c.shown);
    EXPECT_EQ(particles_on_disk(), c.on_disk);

    // After an overwrite or a reload the window and the file agree again: the next save
    // asks nothing. A cancelled save asks again.
    dialogs().reset();
    dialogs().changed_file_answers = {Answer::cancel};
    action("action_save_project")->trigger();
    EXPECT_EQ(changed_file_questions(), c.answer == Answer::cancel ? 1 : 0);
    // Reset for the next case: the file as the study wrote it.
    save_study(two_subjects(), "study.zvproj");
  }
}

//! The particle files a project names, with the number of particles each holds.
std::map<std::string, size_t> named_particle_counts(const std::string& project_file) {
  Project project;
  EXPECT_TRUE(project.load(project_file));
  std::map<std::string, size_t> counts;
  const std::filesystem::path folder = std::filesystem::path(project_file).parent_path();
  for (const auto& subject : project.get_subjects()) {
    for (const auto& names : {subject->get_local_particle_filenames(), subject->get_world_particle_filenames()}) {
      for (const auto& name : names) {
        const std::string text = test::readFile((folder / name).string());
        counts[name] = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
      }
    }
  }
  return counts;
}

//! The project file's number of particles as its optimize group asks for it.
std::string asked_particles(const std::string& project_file) {
  Project project;
  EXPECT_TRUE(project.load(project_file));
  return static_cast<std::string>(project.get_parameters("optimize", "").get("number_of_particles", Variant("")));
}

//! The world particles of every shape, one vector per shape.
std::vector<Eigen::VectorXd> world_particles(const std::vector<std::shared_ptr<Shape>>& shapes) {
  std::vector<Eigen::VectorXd> particles;
  for (const auto& shape : shapes) {
    particles.push_back(shape->get_particles().get_raw_world_particles(0));
  }
  return particles;
}

//! The same particles, as far as the particle files' text keeps them.
void expect_same_particles(const std::vector<Eigen::VectorXd>& read, const std::vector<Eigen::VectorXd>& shown) {
  ASSERT_EQ(read.size(), shown.size());
  for (size_t i = 0; i < shown.size(); i++) {
    ASSERT_EQ(read[i].size(), shown[i].size()) << "shape " << i;
    EXPECT_LT((read[i] - shown[i]).cwiseAbs().maxCoeff(), 1e-3) << "shape " << i;
  }
}

//! Names of the hidden entries of a folder (staged files, commit records), but for the
//! lock files that a killed run leaves (its locks went with it; the next writer takes
//! the files over).
std::vector<std::string> hidden_entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& name : test::folderEntries(folder)) {
    if (name[0] == '.' && name.rfind(".zvlock.", 0) != 0) names.push_back(name);
  }
  return names;
}

// A file the save writes that was replaced on disk by a folder of that name is no one's
// work: the save asks nothing and shows at once why it cannot write, whether the project
// file itself changed or not; nothing is written, and the work stays unsaved.
TEST_F(SaveConflict, AFolderInPlaceOfAFileItWritesIsReportedAtOnceWithoutAQuestion) {
  struct Case {
    std::string name;
    std::string replaced;
  };
  const std::vector<Case> cases = {
      {"a landmark file, the project file unchanged", "s0_d0_landmarks.particles"},
      {"the project file", "study.zvproj"},
  };
  auto study = two_subjects();
  study.landmarks = 4;
  study.landmark_definitions = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.reset();
    for (const auto& other : cases) {
      std::filesystem::remove_all(dir_.file(other.replaced));
    }
    save_study(study, "study.zvproj");
    open_by_menu(path("study.zvproj"));
    window().session()->mark_unsaved();
    const std::string landmarks = test::readFile(dir_.file("s1_d0_landmarks.particles"));
    std::filesystem::remove(dir_.file(c.replaced));
    std::filesystem::create_directory(dir_.file(c.replaced));

    dialogs().reset();
    dialogs().changed_file_answers = {StudioDialogs::ChangedFileAnswer::overwrite};
    action("action_save_project")->trigger();
    EXPECT_EQ(changed_file_questions(), 0);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Error saving project");
    EXPECT_EQ(shown[0].text.toStdString(),
              "Error saving project: Unable to write file: " + dir_.file(c.replaced) + " (a folder has that name)");
    EXPECT_FALSE(shown[0].over_progress);
    EXPECT_TRUE(window().prefs().not_saved());
    EXPECT_EQ(test::readFile(dir_.file("s1_d0_landmarks.particles")), landmarks);
    EXPECT_TRUE(hidden_entries(dir_.path()).empty());
  }
}

// Another writer rewrote the project file and the particle files it names (32 particles
// where the window shows 64): Overwrite saves the model shown whole, not its project file
// over the other writer's particles.
TEST_F(SaveConflict, OverwriteSavesTheWholeModelShown) {
  auto study = two_subjects();
  study.particles = 64;
  study.resolution = 12;
  save_study(study, "study.zvproj");
  open_by_menu(path("study.zvproj"));
  const auto shown = named_particle_counts(dir_.file("study.zvproj"));
  ASSERT_EQ(shown.size(), 4u);

  // The other writer: 32 particles in every file the project names, and a project file
  // that asks for them.
  study.particles = 32;
  auto other = test::makeAnalysisProject(dir_.path(), study);
  Parameters optimize;
  optimize.set("number_of_particles", Variant("32"));
  other->set_parameters("optimize", optimize, "");
  ASSERT_TRUE(other->save(dir_.file("study.zvproj")));
  for (const auto& [name, count] : named_particle_counts(dir_.file("study.zvproj"))) {
    ASSERT_EQ(count, 32u) << name;
  }

  dialogs().reset();
  dialogs().changed_file_answers = {StudioDialogs::ChangedFileAnswer::overwrite};
  action("action_save_project")->trigger();
  EXPECT_EQ(changed_file_questions(), 1);
  EXPECT_EQ(named_particle_counts(dir_.file("study.zvproj")), shown);
  EXPECT_EQ(asked_particles(dir_.file("study.zvproj")), "128");
  EXPECT_TRUE(hidden_entries(dir_.path()).empty());

  // Reopened, it is the model the window showed.
  Preferences prefs;
  Session reopened(prefs);
  ASSERT_TRUE(reopened.load_project(path("study.zvproj")));
  expect_same_particles(world_particles(reopened.get_shapes()), world_particles(window().session()->get_shapes()));
}

//! Two subjects over groomed ellipsoids, optimized by the command line to 16 particles;
//! the project file then asks for 32, as a user's edit of it would, and is opened in the
//! window, whose user moves the particles shown.
class SaveBesideARun : public SaveConflict {
 protected:
  void prepare() {
    window_.reset();
    Mesh(test::makeEllipsoidMesh(10.0, 8.0, 6.0, 2)).write(dir_.file("e0.vtk"));
    Mesh(test::makeEllipsoidMesh(12.0, 8.0, 6.0, 2)).write(dir_.file("e1.vtk"));
    write_study("16");
    const auto first = test::runZorvane({"optimize", "--name", "study.zvproj"}, dir_.path());
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // The next run asks for 32 particles: the user's edit, which the window then opens.
    std::string text = test::readFile(dir_.file("study.zvproj"));
    ASSERT_NE(text.find("\"16\""), std::string::npos) << text;
    text.replace(text.find("\"16\""), 4, "\"32\"");
    test::writeFile(dir_.file("study.zvproj"), text);

    open_by_menu(path("study.zvproj"));
    ASSERT_EQ(window().session()->get_num_particles(), 16);
    // The user moves the particles shown: work the window must not lose.
    std::vector<Particles> moved;
    for (const auto& shape : window().session()->get_shapes()) {
      Particles particles = shape->get_particles();
      particles.set_local_particles(0, particles.get_local_particles(0).array() + 0.5);
      particles.set_world_particles(0, particles.get_raw_world_particles(0).array() + 0.5);
      moved.push_back(particles);
    }
    window().session()->update_particles(moved);
    window().prefs().set_saved(false);
  }

  void write_study(const std::string& particles) {
    test::writeFile(dir_.file("study.zvproj"), R"({
  "data": [{"name": "s0", "groomed_k": "e0.vtk"}, {"name": "s1", "groomed_k": "e1.vtk"}],
  "optimize": {"number_of_particles": ")" + particles +
                                                  R"(", "iterations_per_split": "5", "optimization_iterations": "5"},
  "project": {"version": "2"}
}
)");
  }

  //! Every particle file the project on disk names holds `count` particles.
  void expect_particles_on_disk(size_t count) {
    const auto counts = named_particle_counts(dir_.file("study.zvproj"));
    EXPECT_EQ(counts.size(), 4u);
    for (const auto& [name, held] : counts) {
      EXPECT_EQ(held, count) << name;
    }
  }

  //! Saves with Overwrite after the question and checks that the model shown is on disk.
  void overwrite_and_check() {
    const auto shown = world_particles(window().session()->get_shapes());
    dialogs().reset();
    dialogs().changed_file_answers = {StudioDialogs::ChangedFileAnswer::overwrite};
    action("action_save_project")->trigger();
    EXPECT_EQ(changed_file_questions(), 1);
    expect_saved(shown);
  }

  //! The window has nothing left to save, and the project on disk, opened again, is the
  //! model of `shown` (16 particles).
  void expect_saved(const std::vector<Eigen::VectorXd>& shown) {
    EXPECT_FALSE(window().prefs().not_saved());
    expect_particles_on_disk(16);
    Preferences prefs;
    Session reopened(prefs);
    ASSERT_TRUE(reopened.load_project(path("study.zvproj")));
    expect_same_particles(world_particles(reopened.get_shapes()), shown);
  }
};

// The application's Save while a command-line optimize of the same project is inside its
// commit: refused at once, naming the project, and nothing is lost on either side: the
// run's result arrives whole, the window's work stays unsaved and can be saved later.
TEST_F(SaveBesideARun, ASaveDuringARunIsRefusedAndLosesNothing) {
  // Stopped before its commit point (its new files written under names of its own) and
  // after it, before the first of its renames: alive, holding the project either way.
  for (const int point : {0, 1}) {
    SCOPED_TRACE("stopped at point " + std::to_string(point));
    prepare();
    if (HasFatalFailure()) return;
    std::map<std::string, std::string> before;
    for (const auto& name : test::folderEntries(dir_.path())) {
      before[name] = std::filesystem::is_regular_file(dir_.file(name)) ? test::readFile(dir_.file(name)) : "";
    }
    auto run = test::startZorvane({"optimize", "--name", "study.zvproj"}, dir_.path(), test::stopInCommit(point));
    ASSERT_TRUE(run->waitUntilStopped()) << "the run ended without stopping in its commit";

    dialogs().reset();
    action("action_save_project")->trigger();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "critical");
    EXPECT_EQ(shown[0].title, "Error saving project");
    EXPECT_TRUE(shown[0].text.startsWith("Another run or save of " + path("study.zvproj") + " is going"))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.endsWith("; try again when it ends")) << shown[0].text.toStdString();
    EXPECT_FALSE(shown[0].over_progress);
    EXPECT_TRUE(window().prefs().not_saved());
    EXPECT_TRUE(window().session()->get_unsaved_particles());
    // Nothing of the run's was touched (its staged files and its record are its own).
    for (const auto& [name, content] : before) {
      if (name[0] != '.') {
        EXPECT_EQ(test::readFile(dir_.file(name)), content) << name;
      }
    }

    const auto result = run->resume();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    expect_particles_on_disk(32);
    EXPECT_EQ(asked_particles(dir_.file("study.zvproj")), "32");
    EXPECT_TRUE(hidden_entries(dir_.path()).empty());

    // Saved later, the window's work is all there.
    overwrite_and_check();
  }
}

// A run ended during its renames, its project file not renamed yet: the save completes
// that commit first and then finds the project changed, and asks; it never writes over
// the run's result unasked.
TEST_F(SaveBesideARun, ASaveAfterARunEndedInItsCommitAsksFirst) {
  // The run's commit replaces 4 particle files and then the project file: ended before
  // its first rename (nothing of its result in place yet) and before its third.
  for (const int point : {1, 3}) {
    SCOPED_TRACE("ended before rename " + std::to_string(point));
    prepare();
    if (HasFatalFailure()) return;
    const auto killed = test::runZorvaneKilledWhenStopped({"optimize", "--name", "study.zvproj"}, dir_.path(),
                                                          test::stopInCommit(point));
    ASSERT_TRUE(killed.killed) << killed.out << killed.err;

    dialogs().reset();
    dialogs().changed_file_answers = {StudioDialogs::ChangedFileAnswer::cancel};
    action("action_save_project")->trigger();
    EXPECT_EQ(changed_file_questions(), 1);
    // Cancelled: the run's result, whole.
    expect_particles_on_disk(32);
    EXPECT_EQ(asked_particles(dir_.file("study.zvproj")), "32");
    EXPECT_TRUE(hidden_entries(dir_.path()).empty());
    EXPECT_TRUE(window().prefs().not_saved());

    overwrite_and_check();
  }
}

// The changed-on-disk question holds no lock while it is open: a command-line run of the
// project started meanwhile is not refused. Once the answer is given the save takes the
// lock back and compares again, and asks about what the run changed in the meantime;
// overwritten, the model shown is on disk.
TEST_F(SaveBesideARun, ARunWhileTheChangedFileQuestionIsOpenIsNotRefused) {
  prepare();
  if (HasFatalFailure()) return;
  // Another program rewrites the project file (the same content, laid out anew).
  test::writeFile(dir_.file("study.zvproj"), test::readFile(dir_.file("study.zvproj")) + "\n");
  const auto shown = world_particles(window().session()->get_shapes());

  test::RunResult run;
  int questions_open = 0;
  dialogs().reset();
  dialogs().changed_file_answers = {StudioDialogs::ChangedFileAnswer::overwrite,
                                    StudioDialogs::ChangedFileAnswer::overwrite};
  dialogs().while_changed_file_question = [&] {
    if (questions_open++ == 0) {
      run = test::runZorvane({"optimize", "--name", "study.zvproj"}, dir_.path());
    }
  };
  action("action_save_project")->trigger();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Asked again about the run's result, which came while the first question was open.
  EXPECT_EQ(changed_file_questions(), 2);
  EXPECT_TRUE(boxes().size() == 2u) << boxes().back().text.toStdString();
  expect_saved(shown);
  EXPECT_TRUE(hidden_entries(dir_.path()).empty());
}

}  // namespace
}  // namespace zorvane
