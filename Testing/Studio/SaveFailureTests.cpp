// A save that cannot write every file (a full disk, a read-only disk) keeps every file of
// the last save, landmark and constraint files included, and shows its error once the
// "Saving Project..." progress box is gone; the work stays unsaved for a later save.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/PickResult.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Studio/EventLoopWait.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/StudioHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::boxes;
using test::dialogs;

//! Every file of the folder with its content, hidden ones included.
std::map<std::string, std::string> folder_content(const std::string& folder) {
  std::map<std::string, std::string> content;
  for (const auto& name : test::folderEntries(folder)) {
    content[name] = test::readFile(folder + "/" + name);
  }
  return content;
}

//! The folder holds the files of `before`, each with the same content, and no other.
void expect_unchanged(const std::string& folder, const std::map<std::string, std::string>& before) {
  const auto after = folder_content(folder);
  for (const auto& [name, content] : after) {
    EXPECT_TRUE(before.count(name) && before.at(name) == content) << name << " changed or came";
  }
  for (const auto& [name, content] : before) {
    EXPECT_TRUE(after.count(name)) << name << " went";
  }
}

size_t lines_of(const std::string& file) {
  const std::string text = test::readFile(file);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class SaveFailure : public test::ProjectWindowTest {
 protected:
  //! Two subjects with four landmarks each in `folder`, opened in the window; then the user
  //! places a fifth landmark on every shape and the shapes get 400 new particles each (as
  //! an optimization gives them), too many for a file the full disk below can take.
  void open_and_edit(const std::string& folder) {
    auto study = two_subjects();
    study.landmarks = 4;
    study.landmark_definitions = 4;
    auto project = test::makeAnalysisProject(folder, study);
    ASSERT_TRUE(project->save(folder + "/study.zvproj"));
    open_by_menu(QString::fromStdString(folder + "/study.zvproj"));
    auto session = window().session();
    ASSERT_EQ(session->get_project()->get_landmarks(0).size(), 4u);
    for (int s = 0; s < session->get_num_shapes(); s++) {
      PickResult pick;
      pick.pos_ = {{1.0, 2.0, 3.0}};
      pick.domain_ = 0;
      pick.shape_index_ = s;
      session->new_landmark(pick);
    }
    std::vector<Particles> next(2);
    for (auto& particles : next) {
      Eigen::VectorXd points(3 * 400);
      for (int i = 0; i < 400; i++) {
        points.segment<3>(3 * i) << 10.0 * std::cos(0.1 * i), 10.0 * std::sin(0.1 * i), 0.01 * i;
      }
      particles.set_local_particles(0, points);
      particles.set_world_particles(0, points);
    }
    session->update_particles(next);
    ASSERT_TRUE(window().prefs().not_saved());
  }
};

TEST_F(SaveFailure, KeepsEveryFileAndShowsItsErrorOnceTheProgressIsClosed) {
  struct Case {
    std::string name;
    //! Makes the disk fail the save, and gives back a function that mends it.
    std::function<std::function<void()>(test::TinyFilesystem&)> fail;
    QString title;
    QString text_start;
  };
  const std::vector<Case> cases = {
      {"full disk: the landmark files fit, the particle files do not",
       [](test::TinyFilesystem&) {
         auto cap = std::make_shared<test::FileSizeLimit>(4096);
         return std::function<void()>([cap]() mutable { cap.reset(); });
       },
       "Error saving project", "Error saving project: Unable to write particle file "},
      {"read-only disk",
       [](test::TinyFilesystem& disk) {
         EXPECT_TRUE(disk.set_read_only(true));
         return std::function<void()>([&disk] { EXPECT_TRUE(disk.set_read_only(false)); });
       },
       "Read only", "The file is in read only mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the right to mount, the folder is an ordinary one: the file size cap still
    // makes it full, but it cannot be made read-only.
    test::TinyFilesystem disk(4096);
    if (!disk.mounted() && c.title == "Read only") {
      continue;
    }
    test::CurrentDirGuard back;
    window_.reset();
    open_and_edit(disk.path());
    const auto before = folder_content(disk.path());

    dialogs().reset();
    auto mend = c.fail(disk);
    action("action_save_project")->trigger();
    mend();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_TRUE(shown[0].text.startsWith(c.text_start)) << shown[0].text.toStdString();
    // The progress box was closed first: the user sees the error, not a frozen save.
    EXPECT_FALSE(shown[0].over_progress);
    // Every file as the last save left it: the project names 4 landmarks, and so many are
    // in the landmark files.
    expect_unchanged(disk.path(), before);
    EXPECT_EQ(lines_of(disk.file("s0_d0_landmarks.particles")), 4u);
    // The work is kept for a later save.
    EXPECT_TRUE(window().prefs().not_saved());
    EXPECT_TRUE(window().session()->get_unsaved_particles());

    dialogs().reset();
    action("action_save_project")->trigger();
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(window().prefs().not_saved());
    Project saved;
    ASSERT_TRUE(saved.load(disk.file("study.zvproj")));
    EXPECT_EQ(saved.get_landmarks(0).size(), 5u);
    EXPECT_EQ(lines_of(disk.file("s0_d0_landmarks.particles")), 5u);
    EXPECT_EQ(lines_of(disk.file("s1_d0_local.particles")), 400u);
    window_.reset();
  }
}

// A landmark file that cannot be written is named with the reason, and the failed save
// leaves no trace of having happened: the status bar does not say "Project Saved", a
// Save As leaves no empty file under the new name and neither renames the window nor
// enters the recent list. A later save writes where the project was.
TEST_F(SaveFailure, ALandmarkFileThatCannotBeWrittenIsNamedWithItsReasonAndNothingSaysSaved) {
  struct Case {
    std::string name;
    //! Where the save goes ("" for the project's own file), in the project's folder.
    std::string save_as;
    bool full_disk;
    std::string reason;
    //! The landmark file named, in the project's folder.
    std::string landmarks;
  };
  const std::vector<Case> cases = {
      {"Save on a full disk", "", true, "No space left on device", "s0_d0_landmarks.particles"},
      // The landmarks go with the new project, beside the first project's under a name of
      // their own; into another folder, the failure names that folder.
      {"Save As beside it, past a file size limit", "copy.zvproj", false, "File too large",
       "s0_d0_landmarks_2.particles"},
      {"Save As into another folder, past a file size limit", "copy/copy.zvproj", false, "File too large",
       "copy/s0_d0_landmarks.particles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TinyFilesystem disk(4096);
    if (c.full_disk && !disk.mounted()) {
      continue;
    }
    test::CurrentDirGuard back;
    window_.reset();
    open_and_edit(disk.path());
    action("action_save_project")->trigger();
    ASSERT_FALSE(window().prefs().not_saved());
    auto* status = child<QLabel>("message");
    ASSERT_EQ(status->text(), "Project Saved");
    // The first shape gets landmarks enough for a landmark file of some 70 kB.
    Eigen::MatrixXd& landmarks = window().session()->get_shapes()[0]->landmarks();
    landmarks.setZero(12000, 5);
    landmarks.col(2).setOnes();
    window().session()->mark_unsaved();
    std::filesystem::create_directories(disk.file("copy"));
    const auto before = folder_content(disk.path());
    const QStringList recent = window().prefs().get_recent_files();

    dialogs().reset();
    std::shared_ptr<test::FileSizeLimit> cap;
    if (c.full_disk) {
      disk.fill(32 * 1024);
    } else {
      cap = std::make_shared<test::FileSizeLimit>(4096);
    }
    if (c.save_as.empty()) {
      action("action_save_project")->trigger();
    } else {
      dialogs().save_name = QString::fromStdString(disk.file(c.save_as));
      action("save_as_zvproj")->trigger();
    }
    cap.reset();
    std::remove(disk.file(".filler").c_str());
    auto shown = boxes();
    shown.erase(std::remove_if(shown.begin(), shown.end(), [](const auto& box) { return box.kind == "save file"; }),
                shown.end());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Error saving project");
    EXPECT_EQ(shown[0].text.toStdString(),
              "Error saving project: Unable to write " + disk.file(c.landmarks) + ": " + c.reason);
    // Once the statuses of work in the background (surfaces being built) have ended.
    EXPECT_TRUE(test::waitFor([&] { return status->text() == "The project was not saved"; }, 20000))
        << status->text().toStdString();
    expect_unchanged(disk.path(), before);
    EXPECT_TRUE(test::folderEntries(disk.file("copy")).empty());
    EXPECT_EQ(window().windowTitle(), "study");
    EXPECT_EQ(window().prefs().get_recent_files(), recent);
    EXPECT_TRUE(window().prefs().not_saved());

    dialogs().reset();
    action("action_save_project")->trigger();
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(status->text(), "Project Saved");
    EXPECT_EQ(lines_of(disk.file("s0_d0_landmarks.particles")), 12000u);
    EXPECT_FALSE(std::filesystem::exists(disk.file("copy.zvproj")));
    EXPECT_FALSE(std::filesystem::exists(disk.file("copy/copy.zvproj")));
    window_.reset();
  }
}

}  // namespace
}  // namespace zorvane
