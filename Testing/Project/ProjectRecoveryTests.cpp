// The open of a project finishes the saves that ended processes left in the folders of
// every file it names, before it reads them.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Project/Project.h"
#include "ProjectFixtures.h"
#include "Support/CommitStops.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Durable/StagedFiles.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

//! projA/study.zvproj, saved as projB/study.zvproj, whose subject still names its
//! landmark file in projA (a Save As into a sibling folder keeps the files where they
//! are and names them from the new folder).
struct SavedIntoASibling {
  TempDir dir;
  std::string project = dir.file("projB/study.zvproj");
  std::string landmarks = dir.file("projA/a_landmarks.particles");
  SavedIntoASibling() {
    fs::create_directories(dir.file("projA"));
    fs::create_directories(dir.file("projB"));
    writeFile(landmarks, "1 2 3\n4 5 6\n");
    Project saved;
    auto subject = makeSubject("a", {"../projA/a.vtk"});
    subject->set_landmarks_filenames({"../projA/a_landmarks.particles"});
    saved.set_subjects({subject});
    saved.save(project);
  }
  //! Opens the project, places a third landmark and saves: the landmark file and the
  //! project file are one commit, ended at `point`. False when it has no such point (it
  //! completed).
  bool place_a_landmark_ending_at(size_t point) const {
    Project edited;
    EXPECT_TRUE(edited.load(project));
    edited.get_subjects()[0]->set_notes("placed a third landmark");
    StagedFiles files(project);
    files.write(landmarks, [](const std::string& staged) { writeFile(staged, "1 2 3\n4 5 6\n7 8 9\n"); });
    EXPECT_TRUE(edited.save_staged(project, files));
    StopAt stop(point);
    try {
      files.commit();
    } catch (const ProcessEnded&) {
      return true;
    }
    return false;
  }
};

}  // namespace

TEST(ProjectRecovery, ASaveIntoTheProjectsAndASiblingFolderIsWholeAtTheNextOpenAtEveryPoint) {
  // After the Save As into projB, a landmark is placed and the project saved: the landmark
  // file in projA and the project file in projB are one commit, ended at every point.
  size_t points = 0;
  for (size_t point = 0;; ++point) {
    SCOPED_TRACE("ended at point " + std::to_string(point));
    SavedIntoASibling study;
    const std::string old_landmarks = readFile(study.landmarks);
    const std::string old_project = readFile(study.project);
    if (!study.place_a_landmark_ending_at(point)) {
      points = point;
      break;
    }
    LogCapture log;
    Project opened;
    ASSERT_TRUE(opened.load(study.project));
    EXPECT_EQ(opened.get_incomplete_save(), "");
    const bool completed = point > 0;
    EXPECT_EQ(readFile(study.landmarks) == old_landmarks, !completed);
    EXPECT_EQ(readFile(study.project) == old_project, !completed);
    EXPECT_EQ(opened.get_subjects()[0]->get_notes(), completed ? "placed a third landmark" : "");
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Recovered an interrupted save of " + study.project +
                                                       (completed ? ": its new files are all in place"
                                                                  : ": it was undone, the earlier files are all kept")});
    EXPECT_EQ(hiddenEntriesBelow(study.dir.file("projA")), std::vector<std::string>{});
    EXPECT_EQ(hiddenEntriesBelow(study.dir.file("projB")), std::vector<std::string>{});
  }
  // Before the commit point, before each of the two renames, after the last, after the
  // record of projA goes.
  EXPECT_EQ(points, 5u);
}

TEST(ProjectRecovery, AnOpenFinishesTheSavesLeftInTheFoldersOfEveryFileItNames) {
  // Another set ended after its commit point in the folder of a file the project names
  // (another project's save beside it, a script's run): the open reads that file whole
  // and new, not the earlier content.
  struct Case {
    std::string kind;
    std::function<void(Subject&, const std::string&)> name;
  };
  const std::vector<Case> cases = {
      {"groomed", [](Subject& s, const std::string& file) { s.set_groomed_filenames({file}); }},
      {"local particles", [](Subject& s, const std::string& file) { s.set_local_particle_filenames({file}); }},
      {"world particles", [](Subject& s, const std::string& file) { s.set_world_particle_filenames({file}); }},
      {"landmarks", [](Subject& s, const std::string& file) { s.set_landmarks_filenames({file}); }},
      {"constraints", [](Subject& s, const std::string& file) { s.set_constraints_filenames({file}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    fs::create_directories(dir.file("project"));
    fs::create_directories(dir.file("shared/data"));
    const std::string file = dir.file("shared/data/a.file");
    writeFile(file, "old");
    Project saved;
    auto subject = makeSubject("a", {"../shared/a.vtk"});
    c.name(*subject, "../shared/data/a.file");
    saved.set_subjects({subject});
    saved.save(dir.file("project/study.zvproj"));
    {
      StagedFiles other(dir.file("shared/other.zvproj"));
      other.write(file, [](const std::string& staged) { writeFile(staged, "new"); });
      StopAt stop(1);
      EXPECT_THROW(other.commit(), ProcessEnded);
    }
    LogCapture log;
    Project opened;
    ASSERT_TRUE(opened.load(dir.file("project/study.zvproj")));
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(hiddenEntriesBelow(dir.file("shared/data")), std::vector<std::string>{});
  }
}

TEST(ProjectRecovery, AProjectWhoseInterruptedSaveCannotBeCompletedIsNotReportedAsLoaded) {
  // The save into projA and projB ended past its commit point; projA is then away (a disk
  // not mounted). What the open reads is a mix of two sets: the load says so and gives
  // false; with projA back it completes the save and loads.
  SavedIntoASibling study;
  ASSERT_TRUE(study.place_a_landmark_ending_at(1));
  fs::rename(study.dir.file("projA"), study.dir.file("projA.away"));
  LogCapture log;
  Project away;
  EXPECT_FALSE(away.load(study.project));
  EXPECT_NE(away.get_incomplete_save().find(" could not be completed: " + study.dir.file("projA") + " is not there"),
            std::string::npos)
      << away.get_incomplete_save();
  fs::rename(study.dir.file("projA.away"), study.dir.file("projA"));
  Project back;
  EXPECT_TRUE(back.load(study.project));
  EXPECT_EQ(back.get_incomplete_save(), "");
  EXPECT_EQ(back.get_subjects()[0]->get_notes(), "placed a third landmark");
}
