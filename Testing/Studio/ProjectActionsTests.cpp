/*
 * Runs the main window's project actions, from opening and saving to the splash screen and
 * quitting, on real files in a temporary folder. It then checks the session, the files on disk,
 * the preferences and what the user was shown. No dialog waits for a person: dialogs() hands out
 * answers prepared beforehand, such as save_name, open_name or save_answers, and records what was
 * shown. Answers must therefore be set before the action is triggered, and reset() separates the
 * record of one step from the next.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QErrorMessage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>
#include <QWindow>
#include <QtTest/QtTest>
#include <sys/stat.h>

#include <Eigen/Core>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Common/Logging.h"
#include "Data/DataTool.h"
#include "Interface/LogWindow.h"
#include "Interface/SplashScreen.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Analyze/Shape.h"
#include "Model/PickResult.h"
#include "Optimize/Constraints/Constraints.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/EventLoopWait.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/StudioHarness.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

using test::boxes;
using test::dialogs;

// Matches whole lines only, so a message with a wrong path or extra text around it does not count
// as found.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

//! The error popups shown since the last reset.
QStringList popups() {
  QStringList texts;
  // Other recorded kinds, such as save questions and file dialogs, are left out. Each entry reads
  // as title, colon and text, which is why the expected strings begin with \"error: Error:\" or
  // \"warning: Warning:\".
  for (const auto& shown : dialogs().shown) {
    if (shown.kind == "error popup") {
      texts << shown.title + ": " + shown.text;
    }
  }
  return texts;
}

// Helpers that read results from outside the session: from the widgets, found by type or object
// name, and from the saved file.
class ProjectActions : public test::ProjectWindowTest {
 protected:
  //! The "studio" parameters of a saved project file.
  StringMap saved_studio(const QString& file) {
    // Loads the file into a Project of its own, so the map shows what is on disk and not what the
    // window still holds in memory.
    Project project;
    EXPECT_TRUE(project.load(file.toStdString()));
    return project.get_parameters("studio").get_map();
  }
  DataTool* data_tool() { return window().findChild<DataTool*>(); }
  AnalysisTool* analysis_tool() { return window().findChild<AnalysisTool*>(); }
  QProgressBar* progress_bar() { return child<QProgressBar>("progress_bar"); }
  //! The entries of the window's message history.
  QStringList history() {
    QStringList texts;
    // The log window is looked for among the application's top-level widgets, so it is found
    // whether or not it is a child of the main window.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* log = qobject_cast<LogWindow*>(widget)) {
        auto* list = log->findChild<QListWidget*>("history_list_");
        for (int i = 0; i < list->count(); i++) {
          texts << list->item(i)->text();
        }
      }
    }
    return texts;
  }
};

TEST_F(ProjectActions, OpenRestoresTheWindowFromTheProject) {
  // A case gives the stored studio parameters and what the window must show for them. An empty map
  // stands for a project that stores none, where zoom 4 and mode \"mean\" are expected.
  struct Case {
    const char* name;
    StringMap studio;
    int zoom;
    std::string analysis_mode;
    QString notes;
  };
  const std::vector<Case> cases = {
      {"keys.zvproj", {{"zoom_state", "2"}, {"notes", "kept notes"}, {"analysis_mode", "pca"}}, 2, "pca", "kept notes"},
      {"bare.zvproj", {}, 4, "mean", ""},
      // Braces in the name are plain text, never a format.
      {"a{}{0}b.zvproj", {}, 4, "mean", ""},
  };
  // Taken before the first open. The recent entry of each project is to hold this working folder,
  // while the last directory is to be the project's own.
  const QString started_in = QDir::currentPath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs().reset();
    const QString file = save_study(two_subjects(), c.name, c.studio);
    auto* slider = child<QSlider>("zoom_slider");
    // 1 is none of the expected zooms, so applying 2 or 4 is a real change that the slider
    // signals. The spy is made afterwards and does not record this step.
    slider->setValue(1);
    QSignalSpy zoom(slider, &QSlider::valueChanged);
    test::LogCapture log;

    open_by_menu(file);

    EXPECT_TRUE(contains(log.messages(), "Loading Project: " + file.toStdString()));
    EXPECT_TRUE(contains(log.messages(), "Project loaded: " + file.toStdString()));
    EXPECT_TRUE(log.errors().empty());
    // The title is the name up to its first dot, so \"a{}{0}b.zvproj\" must appear as \"a{}{0}b\"
    // with its braces intact.
    EXPECT_EQ(window().windowTitle(), QString(c.name).section('.', 0, 0));
    EXPECT_EQ(window().session()->get_num_shapes(), 2);
    // The stored zoom is applied; the refills around it lay the grid out for the shapes.
    ASSERT_FALSE(zoom.isEmpty());
    // The stored zoom counts as applied if the slider holds it now or passed through it. With a
    // stored 2, a record of 1 to 2 and then on to another value passes.
    bool stored_zoom = slider->value() == c.zoom;
    for (const auto& change : zoom) {
      stored_zoom = stored_zoom || change[0].toInt() == c.zoom;
    }
    EXPECT_TRUE(stored_zoom);
    EXPECT_EQ(analysis_tool()->get_analysis_mode(), c.analysis_mode);
    EXPECT_EQ(child<QTextEdit>("notes")->toPlainText(), c.notes);
    // value(0) gives an empty string for an empty list, so a missing entry fails the comparison
    // instead of stopping the program. The newest entry comes first.
    EXPECT_EQ(window().prefs().get_recent_files().value(0), file);
    EXPECT_EQ(window().prefs().get_recent_paths().value(0), started_in);
    EXPECT_EQ(window().prefs().get_last_directory(), QString::fromStdString(dir_.path()));
    EXPECT_TRUE(progress_bar()->isHidden());
    // Filling the notes and the zoom slider changes widgets just as a user would, yet opening must
    // not leave the project marked as changed.
    EXPECT_FALSE(window().prefs().not_saved());
    EXPECT_TRUE(popups().isEmpty()) << popups().join("\n").toStdString();
  }
}

// A project without subjects yet (its settings saved before any file was imported) opens as
// itself: its name in the title, its notes shown, and Save writes it, not a new project.
TEST_F(ProjectActions, AProjectWithoutSubjectsOpensAsItself) {
  test::AnalysisStudy study;
  study.subjects = 0;
  const QString file = save_study(study, "settings.zvproj", {{"notes", "groom settings only"}});
  open_by_menu(file);
  ASSERT_EQ(window().session()->get_num_shapes(), 0);
  EXPECT_EQ(window().windowTitle(), "settings");
  // The session keeps the file name even with no shapes, and that gives the later Save a target
  // without asking.
  EXPECT_EQ(window().session()->get_filename(), file);
  EXPECT_EQ(child<QTextEdit>("notes")->toPlainText(), "groom settings only");
  child<QTextEdit>("notes")->setPlainText("edited notes");
  dialogs().reset();
  action("action_save_project")->trigger();
  for (const auto& shown : dialogs().shown) {
    EXPECT_NE(shown.kind, "save file") << "Save asked for a name";
  }
  // Reads the file again from disk. The stored text is searched and not compared whole, so it may
  // hold more than the typed words.
  EXPECT_NE(saved_studio(file)["notes"].find("edited notes"), std::string::npos) << "the project was not saved";
}

TEST_F(ProjectActions, NewerProjectOpensWithAWarning) {
  const QString file = save_study(two_subjects(), "newer.zvproj");
  std::string text = test::readFile(file.toStdString());
  const auto at = text.find("\"version\": \"2\"");
  // Checked with ASSERT because replace() throws when the position is npos.
  ASSERT_NE(at, std::string::npos) << text;
  // 14 is the length of the text being replaced: 9 characters for the quoted key, 2 for colon and
  // space, 3 for the quoted digit.
  text.replace(at, 14, "\"version\": \"3\"");
  test::writeFile(file.toStdString(), text);

  window().open_project(file);
  // The warning does not stop the open: both shapes are there.
  EXPECT_EQ(window().session()->get_num_shapes(), 2);
  EXPECT_EQ(popups(), QStringList{"warning: Warning:\nWarning: The project you have opened was created in a newer "
                                  "version of Zorvane\n\nSome features may not work and some settings may be "
                                  "incorrect or missing"});
}

// A version too large for an int was read as 2: no warning that the file is newer.
TEST_F(ProjectActions, ProjectOfAVersionBeyondAnIntOpensWithTheNewerWarning) {
  const QString file = save_study(two_subjects(), "far.zvproj");
  std::string text = test::readFile(file.toStdString());
  const auto at = text.find("\"version\": \"2\"");
  ASSERT_NE(at, std::string::npos) << text;
  // Twenty nines exceed even an unsigned 64-bit integer, which ends near 1.8e19, so a wider
  // integer type alone would not read this version either.
  text.replace(at, 14, "\"version\": \"99999999999999999999\"");
  test::writeFile(file.toStdString(), text);
  window().open_project(file);
  EXPECT_EQ(window().session()->get_num_shapes(), 2);
  ASSERT_EQ(popups().size(), 1);
  EXPECT_TRUE(popups()[0].startsWith("warning: Warning:\nWarning: The project you have opened was created in a newer"));
}

// A stored alignment that is no transform (text that does not parse, or a matrix that
// flattens the shape) was shown as a blank tile or taken as the identity: the open fails
// and says which subject and column.
TEST_F(ProjectActions, StoredTransformsThatAreNoTransformsFailTheOpen) {
  const QString file = save_study(two_subjects(), "aligned.zvproj");
  Project project;
  ASSERT_TRUE(project.load(file.toStdString()));
  // The second subject is damaged, not the first, so the message has to name the right one.
  const std::string name = project.get_subjects()[1]->get_display_name();
  const std::string column = "alignment_" + project.get_domain_names()[0];
  // Two different failures: \"nan 1 2\" has three entries, one of them no finite number, while the
  // sixteen zeros parse but form a matrix that cannot be inverted.
  for (const std::string value : {"nan 1 2", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}) {
    SCOPED_TRACE(value);
    // Saving from the project in memory rewrites the file without the column inserted in the
    // previous round. The transforms are cleared so that the inserted column does not meet one
    // written by the save.
    project.get_subjects()[1]->set_groomed_transforms({});
    ASSERT_TRUE(project.save(file.toStdString()));
    std::string text = test::readFile(file.toStdString());
    const std::string second = "\"name\": \"" + name + "\"";
    const auto at = text.find(second);
    ASSERT_NE(at, std::string::npos) << text;
    // Inserts the column right behind the subject's name, still inside its JSON object: the name
    // entry is followed by a comma and the alignment entry.
    text.insert(at + second.size(), ", \"" + column + "\": \"" + value + "\"");
    test::writeFile(file.toStdString(), text);
    dialogs().reset();
    window().open_project(file);
    EXPECT_EQ(window().session()->get_num_shapes(), 0);
    const std::string problem = value == "nan 1 2" ? "is not 12 or 16 finite numbers" : "is singular or not finite";
    EXPECT_EQ(popups(), QStringList{QString::fromStdString("error: Error:\nProject failed to load: Subject " + name +
                                                           ": the transform in column " + column + " " + problem)});
  }
}

TEST_F(ProjectActions, FailedOpenEndsOnAnEmptySession) {
  save_study(two_subjects(), "good.zvproj");
  test::writeFile(dir_.file("broken.zvproj"), "{ this is not json");
  test::writeFile(dir_.file("empty_sheet.xlsx"), "not a workbook");
  // A named pipe blocked the open for ever, with the window frozen.
  ASSERT_EQ(::mkfifo(dir_.file("pipe.zvproj").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir_.file("pipe.xlsx").c_str(), 0600), 0);
  // Knows both pipes. The check of fired() at the end demands that each open returned without the
  // watchdog stepping in.
  test::PipeWatchdog watchdog({dir_.file("pipe.zvproj"), dir_.file("pipe.xlsx")});
  // Errors that end in \": \" are prefixes, with the exception's text expected behind them. The
  // missing file is the one case with a critical box of its own.
  struct Case {
    const char* file;
    QString box;    // the session's own critical box, empty: none
    QString error;  // the window's error, a prefix for thrown errors
  };
  const std::vector<Case> cases = {
      {"missing.zvproj", "File does not exist: ", "Project failed to load"},
      {"broken.zvproj", "", "Project failed to load: "},
      {"empty_sheet.xlsx", "", "Project failed to load: "},
      {"pipe.zvproj", "", "Project failed to load: Unable to read project file: pipe.zvproj (not a regular file)"},
      {"pipe.xlsx", "", "Project failed to load: Unable to open workbook: pipe.xlsx (not a regular file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A project is open before, so "empty" means the failed open replaced it.
    window().open_project(path("good.zvproj"));
    ASSERT_EQ(window().session()->get_num_shapes(), 2);
    dialogs().reset();

    window().open_project(path(c.file));

    const auto shown = boxes();
    // Only critical boxes are compared, so other kinds recorded during the open do not disturb the
    // count.
    std::vector<test::TestDialogs::Shown> criticals;
    std::copy_if(shown.begin(), shown.end(), std::back_inserter(criticals),
                 [](const auto& s) { return s.kind == "critical"; });
    if (c.box.isEmpty()) {
      EXPECT_TRUE(criticals.empty());
    } else {
      ASSERT_EQ(criticals.size(), 1u);
      EXPECT_EQ(criticals[0].text, c.box + path(c.file));
    }
    const QStringList errors = popups();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("error: Error:\n" + c.error)) << errors[0].toStdString();
    // A matching prefix alone would also accept an error without a reason, so the text must be
    // longer than the prefix.
    if (c.error.endsWith(": ")) {
      EXPECT_GT(errors[0].size(), QString("error: Error:\n" + c.error).size()) << "the exception's text follows";
    }
    EXPECT_TRUE(progress_bar()->isHidden());
    EXPECT_EQ(window().session()->get_num_shapes(), 0);
    EXPECT_TRUE(window().session()->get_filename().isEmpty());
    EXPECT_FALSE(window().session()->is_loading());
    EXPECT_EQ(window().windowTitle(), "New Project");
    // A project that did not open is not a recent one.
    EXPECT_EQ(window().prefs().get_recent_files(), QStringList{path("good.zvproj")});
  }
  EXPECT_FALSE(watchdog.fired());
}

// A world particle of 1e154 aborted the eigen-solver while the project opened; a landmark
// line with decimal commas ended the landmarks there, and a later save wrote the rest
// away. Both now fail the open with the file and the line, and the window stays up.
TEST_F(ProjectActions, ParticleOrLandmarkFileThatCannotBeReadFailsTheOpenWithItsReason) {
  test::AnalysisStudy study = two_subjects();
  study.landmarks = 3;
  study.landmark_definitions = 3;
  const QString file = save_study(study, "p.zvproj");
  const std::string landmarks = dir_.file("s1_d0_landmarks.particles");
  const std::string world = dir_.file("s1_d0_world.particles");
  const std::string kept_landmarks = test::readFile(landmarks);
  const std::string kept_world = test::readFile(world);
  const std::string range = "particle coordinates must lie between -1e+30 and 1e+30";
  struct Case {
    std::string file, text, error;
  };
  const std::vector<Case> cases = {
      {world, "1 2 3\n1e154 0 0\n",
       "Project failed to load: Unable to read file: s1_d0_world.particles (line 2: \"1e154\" is too large: " + range +
           ")"},
      {world, "nan 0 0\n", "Project failed to load: Unable to read file: s1_d0_world.particles (line 1: \"nan\" is not a number)"},
      {landmarks, "1 2 3\n7,5 8,5 9,5\n4 5 6\n",
       "Project failed to load: Unable to read file: s1_d0_landmarks.particles (line 2: \"7,5\" is not a number)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both files are put back before one is damaged, so each case has exactly one bad file and its
    // message cannot come from an earlier round.
    test::writeFile(landmarks, kept_landmarks);
    test::writeFile(world, kept_world);
    test::writeFile(c.file, c.text);
    dialogs().reset();
    window().open_project(file);
    EXPECT_EQ(popups(), QStringList{QString::fromStdString("error: Error:\n" + c.error)});
    // The window starts afresh: nothing of the project is left for a save to write.
    EXPECT_EQ(window().session()->get_num_shapes(), 0);
    EXPECT_TRUE(window().session()->get_filename().isEmpty());
    // The refused file is left as it was, still holding the text that could not be read.
    EXPECT_EQ(test::readFile(c.file), c.text);
  }
}

// A particle file that holds no particles greys the analysis out: the window says why.
TEST_F(ProjectActions, EmptyParticleFileIsNamedWhenTheProjectOpens) {
  const QString file = save_study(two_subjects(), "p.zvproj");
  test::writeFile(dir_.file("s1_d0_world.particles"), "");
  window().open_project(file);
  // Unlike an unreadable file, an empty one does not fail the open: the shapes load and the popup
  // comes in addition.
  EXPECT_EQ(window().session()->get_num_shapes(), 2);
  EXPECT_TRUE(popups().contains("error: Error:\nParticle file holds no particles: s1_d0_world.particles"))
      << popups().join("\n").toStdString();
}

TEST_F(ProjectActions, AFailedOpenIsLoggedAndItsPopupStaysAboveTheWindow) {
  // The stacking check below asks the window system which window is on top at a point, and that
  // needs a real server.
  REQUIRE_X_SERVER();
  // The real popup, recorded as well.
  struct ShownPopups : test::TestDialogs {
    void show_error_message(QErrorMessage& dialog, const QString& text, const QString& type) override {
      // Records first, then runs the real implementation, which shows the popup. The dialog's
      // address is kept so that the test can examine the window; the object belongs to the caller.
      test::TestDialogs::show_error_message(dialog, text, type);
      StudioDialogs::show_error_message(dialog, text, type);
      popup = &dialog;
    }
    QErrorMessage* popup = nullptr;
  };
  auto popups = std::make_shared<ShownPopups>();
  // The instance in place before is kept, to be put back once the popup has been examined.
  const auto previous = StudioDialogs::set_instance(popups);
  test::TempDir logs;
  Logging::Instance().open_file_log(logs.file("studio.log"));
  test::writeFile(dir_.file("broken.zvproj"), "{ this is not json");
  window().resize(900, 700);
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));

  window().open_project(path("broken.zvproj"));
  // Closed before the file is read further down, so that the failure message is sure to be on
  // disk.
  Logging::Instance().close_log();
  ASSERT_NE(popups->popup, nullptr);
  QErrorMessage& popup = *popups->popup;
  // The X server maps and stacks the popup in its own time, which on a loaded machine
  // can take seconds: wait for each step rather than for a fixed time.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&popup, 20000));
  // Owned by the main window, so that a window manager keeps it above; raised now.
  ASSERT_NE(popup.windowHandle(), nullptr);
  EXPECT_EQ(popup.windowHandle()->transientParent(), window().windowHandle());
  // topLevelAt() returns the uppermost window at the popup's center. If the main window covered
  // it, that window would be returned instead.
  test::waitFor([&] { return QApplication::topLevelAt(popup.geometry().center()) == &popup; }, 20000);
  EXPECT_EQ(QApplication::topLevelAt(popup.geometry().center()), &popup);
  popup.close();
  StudioDialogs::set_instance(previous);

  const std::string logged = test::readFile(logs.file("studio.log"));
  EXPECT_NE(logged.find("Project failed to load: "), std::string::npos) << logged;
  EXPECT_TRUE(window().prefs().get_recent_files().isEmpty());
}

TEST_F(ProjectActions, SaveWritesTheWindowStateAndReportsEachSave) {
  const QString file = save_study(two_subjects(), "saved.zvproj");
  window().open_project(file);
  child<QSlider>("zoom_slider")->setValue(3);
  child<QTextEdit>("notes")->setPlainText("my notes");

  // Saving twice without a change in between also shows that a save with nothing new to write
  // still succeeds.
  for (int i = 0; i < 2; i++) {
    // The same last message twice: each save is listed again.
    EXPECT_TRUE(window().on_action_save_project_triggered());
  }
  // Two entries are expected, so a history that dropped a message equal to its last one would fail
  // here.
  EXPECT_EQ(history().count("Project Saved"), 2) << history().join("|").toStdString();

  const StringMap studio = saved_studio(file);
  EXPECT_EQ(studio.at("zoom_state"), "3");
  EXPECT_NE(studio.at("notes").find("my notes"), std::string::npos);
  EXPECT_EQ(studio.at("analysis_mode"), analysis_tool()->get_analysis_mode());
  Project saved;
  ASSERT_TRUE(saved.load(file.toStdString()));
  // These groups were never touched in the test, so their content shows that a save also writes
  // the settings of the tools nobody opened.
  for (const char* group : {"groom", "optimize", "analysis"}) {
    EXPECT_FALSE(saved.get_parameters(group).get_map().empty()) << group;
  }
  // The grooming settings are written under the empty name and the project's one domain name.
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QStringList groom_keys = QJsonDocument::fromJson(written.readAll()).object()["groom"].toObject().keys();
  ASSERT_EQ(saved.get_domain_names().size(), 1u);
  EXPECT_EQ(groom_keys, (QStringList{QString(), QString::fromStdString(saved.get_domain_names()[0])}));
  EXPECT_EQ(window().windowTitle(), "saved");
}

//! Every file of the folder with its content.
std::map<std::string, std::string> files_in(const std::string& folder) {
  // Keyed by file name, so comparing two of these maps reveals a changed, an added and a removed
  // file alike.
  std::map<std::string, std::string> content;
  for (const auto& name : test::folderEntries(folder)) {
    content[name] = test::readFile(folder + "/" + name);
  }
  return content;
}

//! The rows of a landmark or particle file.
size_t rows_of(const std::string& file) {
  // Counts line ends, so a last row without one would not be counted.
  const std::string text = test::readFile(file);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// After Save As into an empty sibling folder the files a save writes (landmarks,
// constraints, particles) are the new project's own: written in its folder and named
// from there, while the input shapes stay referenced where they are. Landmarks placed
// then, on a shape with a file and on one without, go with Ctrl+S into the new folder;
// the project saved from never changes, and the copy opens again whole.
TEST_F(ProjectActions, AfterSaveAsIntoASiblingFolderItsFilesAreItsOwnAndTheOldProjectNeverChanges) {
  const std::string original = dir_.file("study");
  const std::string sibling = dir_.file("copy");
  QDir().mkpath(QString::fromStdString(original));
  QDir().mkpath(QString::fromStdString(sibling));
  auto study = two_subjects();
  study.landmarks = 4;
  study.landmark_definitions = 4;
  auto project = test::makeAnalysisProject(original, study);
  // The second shape has no landmark file.
  project->get_subjects()[1]->set_landmarks_filenames({});
  ASSERT_TRUE(project->save(original + "/study.zvproj"));
  // Taking the name out of the project leaves the file itself in the folder. It is deleted so that
  // the second shape has no landmarks by either route.
  std::remove((original + "/s1_d0_landmarks.particles").c_str());
  open_by_menu(QString::fromStdString(original + "/study.zvproj"));
  auto session = window().session();
  ASSERT_EQ(session->get_shapes()[0]->landmarks().rows(), 4);
  ASSERT_EQ(session->get_shapes()[1]->landmarks().rows(), 0);
  // A cutting plane on the first shape, saved with the original.
  for (int i = 0; i < 3; i++) {
    PickResult pick;
    pick.pos_ = {{1.0 * i, 2.0 * (i == 1), 3.0}};
    pick.domain_ = 0;
    pick.shape_index_ = 0;
    session->new_plane_point(pick);
  }
  dialogs().reset();
  // This save writes the constraints file into the original folder, so it has to come before the
  // snapshot that the later comparisons rely on.
  action("action_save_project")->trigger();
  ASSERT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
  ASSERT_TRUE(QFile::exists(QString::fromStdString(original + "/s0_d0_constraints.json")));
  const auto before = files_in(original);

  dialogs().reset();
  dialogs().save_name = QString::fromStdString(sibling + "/study.zvproj");
  action("save_as_zvproj")->trigger();
  // The file dialog itself is the single box, so a second one would be a complaint from the save.
  ASSERT_EQ(boxes().size(), 1u) << boxes().back().text.toStdString();  // the save dialog
  Project saved_as;
  ASSERT_TRUE(saved_as.load(sibling + "/study.zvproj"));
  const auto& first = *saved_as.get_subjects().at(0);
  // Bare names mean the file lies next to the new project file. Paths of the input shapes lead
  // back with \"../study/\", since they are referenced and not copied.
  EXPECT_EQ(first.get_landmarks_filenames(), std::vector<std::string>{"s0_d0_landmarks.particles"});
  EXPECT_EQ(first.get_constraints_filenames(), std::vector<std::string>{"s0_d0_constraints.json"});
  EXPECT_EQ(first.get_local_particle_filenames(), std::vector<std::string>{"s0_d0_local.particles"});
  EXPECT_EQ(first.get_original_filenames(), std::vector<std::string>{"../study/s0_d0.vtk"});
  EXPECT_EQ(first.get_groomed_filenames(), std::vector<std::string>{"../study/s0_d0_groomed.vtk"});
  const auto copied = files_in(sibling);
  for (const char* name : {"s0_d0_landmarks.particles", "s0_d0_constraints.json"}) {
    ASSERT_TRUE(copied.count(name)) << name;
    // Landmarks and constraints were not changed since the first save, so the copies must match
    // the originals byte for byte. Particles are checked by their number of rows.
    EXPECT_EQ(copied.at(name), before.at(name)) << name;
  }
  for (const char* name : {"s0_d0_local.particles", "s1_d0_world.particles"}) {
    EXPECT_EQ(rows_of(sibling + "/" + name), 8u) << name;
  }

  // One landmark on each shape: the first goes from 4 rows to 5, and the second, which had no
  // file, from 0 to 1.
  for (int s = 0; s < 2; s++) {
    PickResult pick;
    pick.pos_ = {{1.0, 2.0, 3.0}};
    pick.domain_ = 0;
    pick.shape_index_ = s;
    session->new_landmark(pick);
  }
  ASSERT_TRUE(window().prefs().not_saved());
  dialogs().reset();
  action("action_save_project")->trigger();
  EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
  EXPECT_FALSE(window().prefs().not_saved());
  EXPECT_EQ(rows_of(sibling + "/s0_d0_landmarks.particles"), 5u);
  EXPECT_EQ(rows_of(sibling + "/s1_d0_landmarks.particles"), 1u);
  // Covers both Save As and the later plain save, since the snapshot was taken before either.
  EXPECT_EQ(files_in(original), before) << "the project saved from changed";

  // Drops the window with its session, so that what follows is read back from disk and not from
  // memory.
  window_.reset();
  open_by_menu(QString::fromStdString(sibling + "/study.zvproj"));
  ASSERT_EQ(window().session()->get_num_shapes(), 2);
  // The fifth landmark was placed beyond the four definitions of the study, so the definitions
  // must have grown with it and been saved.
  EXPECT_EQ(window().session()->get_project()->get_landmarks(0).size(), 5u);
  EXPECT_EQ(window().session()->get_shapes()[0]->landmarks().rows(), 5);
  EXPECT_EQ(window().session()->get_shapes()[1]->landmarks().rows(), 1);
  EXPECT_TRUE(window().session()->get_shapes()[0]->get_constraints(0).hasConstraints());
}

TEST_F(ProjectActions, SaveWithoutANameRunsSaveAs) {
  struct Case {
    const char* how;
    QString chosen_filter;
    QString typed;
    QString written;
    bool spreadsheet;
  };
  // The typed names have no extension. The filter chosen in the dialog adds it and also decides
  // the format, even against the action: \"other\" from Save As project becomes other.xlsx when
  // the spreadsheet filter is chosen.
  const std::vector<Case> cases = {
      {"Save on a new project", "Zorvane Project (*.zvproj)", "first", "first.zvproj", false},
      {"Save As spreadsheet", "XLSX files (*.xlsx)", "sheet", "sheet.xlsx", true},
      {"Save As project, spreadsheet chosen in the dialog", "XLSX files (*.xlsx)", "other", "other.xlsx", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // A new session has no file name, which is what makes Save ask for one.
    window().new_session();
    dialogs().reset();
    dialogs().save_name = path(c.typed.toStdString());
    dialogs().save_filter = c.chosen_filter;
    const std::string how = c.how;
    if (how == "Save on a new project") {
      // Save returns false here although the file exists afterwards: without a name it hands over
      // to Save As and does not report a save of its own.
      EXPECT_FALSE(window().on_action_save_project_triggered());
      ASSERT_EQ(dialogs().save_filters.size(), 1u);
      // The first part is the list of filters offered, the second the one selected at the start.
      // Their order depends on the action used.
      EXPECT_EQ(dialogs().save_filters[0].first, "Zorvane Project (*.zvproj);;XLSX files (*.xlsx)");
      EXPECT_EQ(dialogs().save_filters[0].second, "Zorvane Project (*.zvproj)");
    } else if (how == "Save As spreadsheet") {
      action("save_as_xlsx")->trigger();
      ASSERT_EQ(dialogs().save_filters.size(), 1u);
      EXPECT_EQ(dialogs().save_filters[0].first, "XLSX files (*.xlsx);;Zorvane Project (*.zvproj)");
      EXPECT_EQ(dialogs().save_filters[0].second, "XLSX files (*.xlsx)");
    } else {
      action("save_as_zvproj")->trigger();
      ASSERT_EQ(dialogs().save_filters.size(), 1u);
      EXPECT_EQ(dialogs().save_filters[0].second, "Zorvane Project (*.zvproj)");
    }
    ASSERT_EQ(boxes()[0].title, "Save Project As...");

    const QString written = path(c.written.toStdString());
    ASSERT_TRUE(QFile::exists(written));
    QFile data(written);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.read(2) == "PK", c.spreadsheet) << "a spreadsheet is a zip archive";
    Project project;
    EXPECT_TRUE(project.load(written.toStdString()));
    EXPECT_EQ(window().session()->get_filename(), written);
    EXPECT_EQ(window().windowTitle(), c.typed);
    EXPECT_EQ(window().prefs().get_recent_files().value(0), written);
    EXPECT_TRUE(action("action_save_project")->isEnabled());
  }
}

// A save that fails is not a save: the Save action says so, and a New Project or a close
// answered with Save stops instead of dropping the changes.
TEST_F(ProjectActions, FailedSaveStopsNewProjectAndClose) {
  const QString file = save_study(two_subjects(), "kept.zvproj");
  window().open_project(file);
  // The window has to be visible, or the later check that it stays open after a refused close
  // would mean nothing.
  window().show();
  // The project file becomes a folder: no write can replace it (not even as root).
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QDir().mkdir(file));
  dialogs().reset();
  test::LogCapture log;

  EXPECT_FALSE(window().on_action_save_project_triggered());
  EXPECT_FALSE(boxes().empty()) << "the session reports the failed write";

  // Marks the project as changed, so that New Project has a reason to ask. The prepared answer
  // then leads into the save that cannot succeed.
  window().prefs().set_saved(false);
  dialogs().save_answers = {StudioDialogs::SaveAnswer::save};
  action("action_new_project")->trigger();
  EXPECT_EQ(window().session()->get_num_shapes(), 2);
  EXPECT_EQ(window().windowTitle(), "kept");

  dialogs().save_answers = {StudioDialogs::SaveAnswer::save};
  // close() returns false when the close event was refused, which is how a failed save keeps the
  // window open.
  EXPECT_FALSE(window().close());
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(window().session()->get_num_shapes(), 2);
  // Leaves nothing unsaved for the closing of the window when the test ends.
  window().prefs().set_saved(true);
}

TEST_F(ProjectActions, NewProjectAsksOnlyAboutUnsavedChanges) {
  const QString file = save_study(two_subjects(), "asked.zvproj", {{"notes", "old notes"}});
  for (const auto answer : {StudioDialogs::SaveAnswer::cancel, StudioDialogs::SaveAnswer::discard}) {
    window().open_project(file);
    ASSERT_EQ(child<QTextEdit>("notes")->toPlainText(), "old notes");
    dialogs().reset();
    // An import leaves the project with unsaved changes.
    std::vector<std::string> more = {"s0_d0.vtk"};
    window().session()->load_original_files(more);
    ASSERT_TRUE(window().prefs().not_saved());
    // Leaves the import mode, so that the return to it after New Project is a visible effect.
    action("action_analysis_mode")->trigger();

    dialogs().save_answers = {answer};
    action("action_new_project")->trigger();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "save question");
    if (answer == StudioDialogs::SaveAnswer::cancel) {
      // Cancel keeps everything: the two shapes of the project and the imported third.
      EXPECT_EQ(window().session()->get_num_shapes(), 3);
      EXPECT_EQ(window().windowTitle(), "asked");
      continue;
    }
    EXPECT_EQ(window().windowTitle(), "New Project");
    EXPECT_EQ(window().session()->get_num_shapes(), 0);
    EXPECT_TRUE(child<QTextEdit>("notes")->toPlainText().isEmpty());
    for (const char* mode : {"action_import_mode", "action_groom_mode", "action_optimize_mode",
                             "action_analysis_mode", "action_quillnet_mode"}) {
      // Exactly one mode may be checked after the reset, so the others are tested as off and not
      // only the import mode as on.
      EXPECT_EQ(action(mode)->isChecked(), std::string(mode) == "action_import_mode") << mode;
    }
  }

  // Saved: no question at all.
  dialogs().reset();
  window().prefs().set_saved(true);
  action("action_new_project")->trigger();
  EXPECT_TRUE(boxes().empty());
}

//! A folder of stand-ins for the desktop's programs, the only one on the search path
//! while it lives. Each stand-in writes its arguments, one a line, to "<name>.args".
class FakePrograms {
 public:
  FakePrograms() = default;
  //! A program that records its arguments and ends with `status` after printing `say`.
  void add(const std::string& name, int status = 0, const std::string& say = "") {
    // \"$@\" in quotes passes each argument whole, even with spaces in it, and printf puts it on
    // its own line. The shell is given by its full path, and printf and echo are built into the
    // usual shells, so the script runs although the search path holds only this folder.
    const std::string file = dir_.file(name);
    test::writeFile(file, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir_.file(name) +
                              ".args\"\necho '" + say + "'\nexit " + std::to_string(status) + "\n");
    // Writing the file does not make it executable, and a program that is not executable would be
    // passed over in the search.
    QFile::setPermissions(QString::fromStdString(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  //! The arguments the program got, once it ran.
  QStringList arguments(const std::string& name) const {
    const std::string file = dir_.file(name + ".args");
    // The program runs as a separate process, so its record may appear late. After 5 seconds the
    // result is \"not run\", which matches no expected list and reads clearly in a failure.
    if (!QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(file)); }, 5000)) {
      return {"not run"};
    }
    // The shell creates the record file before the loop writes into it, so existence alone does
    // not mean that the arguments are complete.
    QTest::qWait(50);
    return QString::fromStdString(test::readFile(file)).split('\n', Qt::SkipEmptyParts);
  }
  // Looks once without waiting, so it is meaningful only after arguments() has waited for the
  // program expected to run.
  bool ran(const std::string& name) const { return QFile::exists(QString::fromStdString(dir_.file(name + ".args"))); }

 private:
  // dir_ must stay before path_, whose initializer reads it. On destruction the old search path
  // comes back first, and then the folder goes.
  test::TempDir dir_;
  test::ScopedEnv path_{"PATH", dir_.path().c_str()};
};

TEST_F(ProjectActions, ShowProjectFolderHandsTheFolderToTheDesktopsOpener) {
  // A folder whose name a shell would take apart.
  const std::string odd = "my study; $(touch pwned) 'x'";
  const QString folder = path(odd);
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString project = folder + "/p.zvproj";
  ASSERT_TRUE(test::makeAnalysisProject(folder.toStdString(), two_subjects())->save(project.toStdString()));

  struct Case {
    const char* name;
    std::vector<std::string> programs;
    std::string opener;
    QStringList arguments;
  };
  // With both programs present xdg-open must win. gio takes the word \"open\" before the folder,
  // so its list has one more entry.
  const std::vector<Case> cases = {
      {"xdg-open", {"xdg-open", "gio"}, "xdg-open", {folder}},
      {"gio only", {"gio"}, "gio", {"open", folder}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew in each round, so the search path holds only this case's programs and no record
    // is left from the round before.
    FakePrograms programs;
    for (const auto& program : c.programs) {
      programs.add(program);
    }
    window().open_project(project);
    ASSERT_EQ(window().session()->get_num_shapes(), 2);
    dialogs().reset();
    action("action_show_project_folder")->trigger();
    EXPECT_EQ(programs.arguments(c.opener), c.arguments);
    for (const auto& program : c.programs) {
      EXPECT_EQ(programs.ran(program), program == c.opener) << program;
    }
    // A failure would be reported only after the program has ended, so the absence of a popup
    // means something only after a pause.
    QTest::qWait(200);
    EXPECT_TRUE(popups().isEmpty()) << popups().join("\n").toStdString();
  }
  EXPECT_FALSE(QFile::exists(path("pwned"))) << "nothing went through a shell";

  {
    SCOPED_TRACE("an opener that fails");
    FakePrograms programs;
    // Ends with status 4 after printing a reason. The popup must carry both the folder and that
    // printed text.
    programs.add("xdg-open", 4, "no application for inode/directory");
    dialogs().reset();
    action("action_show_project_folder")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([] { return !popups().isEmpty(); }, 5000));
    EXPECT_TRUE(popups()[0].startsWith("error: Error:\nCould not open project: " + folder + ". "))
        << popups()[0].toStdString();
    EXPECT_TRUE(popups()[0].endsWith("no application for inode/directory")) << popups()[0].toStdString();
  }
  {
    SCOPED_TRACE("no opener at all");
    FakePrograms programs;
    dialogs().reset();
    action("action_show_project_folder")->trigger();
    // Checked at once, without waiting: no process was started whose end would have to be awaited.
    EXPECT_EQ(popups(), QStringList{"error: Error:\nCould not open project: " + folder +
                                    ". This desktop has no program that opens folders (xdg-open, from the package "
                                    "xdg-utils, or gio)."});
  }

  // Without a project there is no folder to show, which is reported as a message in the history
  // and not as a popup.
  window().new_session();
  dialogs().reset();
  action("action_show_project_folder")->trigger();
  EXPECT_EQ(history().value(history().size() - 1), "No project");
  EXPECT_TRUE(popups().isEmpty());
}

TEST_F(ProjectActions, QuitClosesTheWindowThroughItsCloseHandling) {
  window().show();
  QAction* quit = action("action_quit");
  EXPECT_EQ(quit->shortcut(), QKeySequence("Ctrl+Q"));
  // With unsaved changes quitting must ask, and the cancel answer must keep the window. This shows
  // that the action goes through the close handling and does not end the application directly.
  window().prefs().set_saved(false);
  dialogs().save_answers = {StudioDialogs::SaveAnswer::cancel};
  quit->trigger();
  ASSERT_EQ(boxes().size(), 1u) << "the close question";
  EXPECT_TRUE(window().isVisible());

  window().prefs().set_saved(true);
  // Keeps what is written to stderr during the close out of the test's output; the captured text
  // is dropped.
  testing::internal::CaptureStderr();
  quit->trigger();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(window().isVisible());
}

TEST_F(ProjectActions, ShowToolWindowBringsTheDockBack) {
  auto* dock = child<QDockWidget>("controlsDock");
  dock->hide();
  action("actionShow_Tool_Window")->trigger();
  // isHidden() looks at the dock's own state. isVisible() would also be false while the main
  // window has not been shown.
  EXPECT_FALSE(dock->isHidden());
}

TEST_F(ProjectActions, SplashChoicesReachTheWindow) {
  const QString file = save_study(two_subjects(), "from_splash.zvproj");
  window().show_splash_screen();
  auto* splash = window().findChild<SplashScreen*>();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->isVisible());

  // The name must be prepared before the click, because the click opens the file dialog and loads
  // the project before it returns.
  dialogs().open_name = file;
  splash->findChild<QPushButton*>("existing_project_button_")->click();
  EXPECT_FALSE(splash->isVisible());
  EXPECT_EQ(window().windowTitle(), "from_splash");
  EXPECT_EQ(window().session()->get_num_shapes(), 2);
}

TEST_F(ProjectActions, WithoutATelemetryServiceTheStartAsksNothing) {
  window().show_splash_screen();
  auto* splash = window().findChild<SplashScreen*>();
  ASSERT_NE(splash, nullptr);
  splash->findChild<QPushButton*>("new_project_button_")->click();
  // Longer than the second after which the next test expects the startup event, so a question
  // triggered by that event would have appeared by now.
  QTest::qWait(1500);
  EXPECT_TRUE(boxes().empty()) << boxes()[0].title.toStdString();
  EXPECT_FALSE(window().prefs().get_telemetry_asked());
}

TEST_F(ProjectActions, StartNewProjectRecordsTheStartupEventASecondLater) {
  // Set up before the splash screen and kept until the end of the test, so it is in place when the
  // delayed event is recorded.
  test::ConfiguredTelemetryService telemetry_service;
  window().show_splash_screen();
  auto* splash = window().findChild<SplashScreen*>();
  ASSERT_NE(splash, nullptr);
  // The first usage event asks for consent: that question marks the "startup" event.
  const auto consent_asked = [] {
    return std::any_of(dialogs().shown.begin(), dialogs().shown.end(),
                       [](const auto& s) { return s.title == "Data Collection"; });
  };
  QElapsedTimer clock;
  clock.start();
  splash->findChild<QPushButton*>("new_project_button_")->click();
  EXPECT_EQ(splash->result(), QDialog::Accepted);
  // The delay is bounded from both sides: nothing may be asked after 700 ms, and the question must
  // come within the following 5 seconds, but not before 1000 ms on the clock started ahead of the
  // click.
  QTest::qWait(700);
  EXPECT_FALSE(consent_asked());
  ASSERT_TRUE(QTest::qWaitFor(consent_asked, 5000));
  EXPECT_GE(clock.elapsed(), 1000);
  EXPECT_EQ(window().windowTitle(), "New Project");
}

}  // namespace
}  // namespace zorvane
