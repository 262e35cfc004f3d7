// A save never replaces unasked a project file that something else (a run of the
// command-line program, an editor, a second window) rewrote since the application read
// or wrote it: it asks, as editors do, whether to overwrite it, reload it or cancel.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Data/DiskFileStamp.h"
#include "Project/Project.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/StudioHarness.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::boxes;
using test::dialogs;

TEST(DiskFileStamp, TellsAChangedContentFromAFileThatWasOnlyRewritten) {
  test::TempDir dir;
  const QString file = QString::fromStdString(dir.file("study.zvproj"));
  const QString other = QString::fromStdString(dir.file("other.zvproj"));
  struct Case {
    std::string name;
    std::function<void()> meanwhile;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"left alone", [] {}, false},
      {"replaced by the same content (a run that changed nothing)",
       [&] {
         test::writeFile(dir.file("copy"), "the project");
         std::rename(dir.file("copy").c_str(), file.toStdString().c_str());
       },
       false},
      {"rewritten in place with other content of the same size",
       [&] { test::writeFile(file.toStdString(), "the PROJECT"); }, true},
      {"replaced by other content", [&] {
         test::writeFile(dir.file("copy"), "1,024 particles");
         std::rename(dir.file("copy").c_str(), file.toStdString().c_str());
       },
       true},
      {"removed", [&] { std::remove(file.toStdString().c_str()); }, false},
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
    stamp.take(file);
    EXPECT_FALSE(stamp.changed_since(file));
  }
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

}  // namespace
}  // namespace zorvane
