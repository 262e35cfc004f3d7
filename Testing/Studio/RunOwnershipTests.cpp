// A groom or optimize run belongs to the project that started it. Through the real main
// window: whatever the user does while a run is going (open another project, save,
// import, close), the run reads its own project's files, its result reaches that project
// only, and no other project's file changes; an unfinished run is shown, never saved.

#include <gtest/gtest.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkPoints.h>
#include <vtkRenderWindow.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVTKOpenGLNativeWidget.h>
#include <QtTest/QtTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EventLoopWait.h"
#include "Analysis/AnalysisTool.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Data/DataTool.h"
#include "Groom/GroomTool.h"
#include "Image/Image.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Job/WorkerThreads.h"
#include "Model/ProjectRun.h"
#include "Model/Session.h"
#include "Optimize/OptimizeParameters.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/StudioHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/ImageMakers.h"
#include "Support/LogCapture.h"
#include "Support/FolderContents.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::dialogs;

const char* const kRunRefusal =
    "A groom or optimize run is going: let it finish or abort it before changing the project";
const char* const kRunNote =
    "A groom or optimize run is going: closing stops it, and what it has done so far is not saved.";

using test::changedFiles;
using test::folderContents;
const std::vector<std::string> kNone;

using zorvane::test::waitFor;

//! The warnings and errors shown in the window's popup since the last reset.
QStringList popups() {
  QStringList texts;
  for (const auto& shown : dialogs().shown) {
    if (shown.kind == "error popup") texts << shown.text;
  }
  return texts;
}

bool shown(const std::string& kind) {
  for (const auto& box : dialogs().shown) {
    if (box.kind == kind) return true;
  }
  return false;
}

//! Writes a study of three subjects (original and groomed sphere meshes) into `folder` as
//! `name`, set for a short optimization of 32 particles; with `particles` it carries the
//! particle files of an earlier, finished run of 16 particles.
QString write_study(const std::string& folder, const std::string& name, bool particles = false,
                    int iterations = 100) {
  test::AnalysisStudy study;
  study.subjects = 3;
  study.resolution = 12;
  study.particles = 16;
  study.particle_files = particles;
  study.original_files = true;
  auto project = test::makeAnalysisProject(folder, study);
  OptimizeParameters params(project);
  params.set_number_of_particles({32});
  params.set_iterations_per_split(50);
  params.set_optimization_iterations(iterations);
  params.save_to_project();
  EXPECT_TRUE(project->save(folder + "/" + name));
  return QString::fromStdString(folder + "/" + name);
}

//! The real main window over project A, with project B in another folder.
class RunOwnership : public ::testing::Test {
 public:
  void SetUp() override {
    REQUIRE_X_SERVER();
    // The window's telemetry posts to a closed port of this machine: its events wait in
    // the settings, and no once-per-process note about missing telemetry settings is
    // used up here.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, system_scope_.path());
    QSettings system(QSettings::SystemScope, "Vellmark", "ZorvaneStudio");
    system.setValue("Telemetry/host", "127.0.0.1");
    system.setValue("Telemetry/measurement_id", "G-TEST");
    system.setValue("Telemetry/api_secret", "not-a-secret");
    system.sync();
    fresh_folders();
  }

  //! New folders for A and B, without a window; A is the working folder.
  void fresh_folders() {
    window_.reset();
    // The old folders go, and with them the working folder.
    QDir::setCurrent(QDir::tempPath());
    a_ = std::make_unique<test::TempDir>();
    b_ = std::make_unique<test::TempDir>();
    QDir::setCurrent(QString::fromStdString(a_->path()));
  }
  std::string a(const std::string& name) const { return a_->file(name); }
  std::string b(const std::string& name) const { return b_->file(name); }

  void TearDown() override {
    if (window_) {
      // A run still going ends before its window goes.
      groom()->shutdown_threads();
      optimize()->shutdown_threads();
    }
    WorkerThreads::wait_all(120000);
    for (int i = 0; i < 3; i++) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    window_.reset();
  }

  ZorvaneStudioApp& window() {
    if (!window_) {
      window_ = std::make_unique<ZorvaneStudioApp>();
      // No consent question in the middle of a run.
      window_->prefs().set_telemetry_asked(true);
      window_->prefs().set_telemetry_enabled(true);
      window_->resize(1000, 700);
      window_->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    return *window_;
  }
  QAction* action(const char* name) { return window().findChild<QAction*>(name); }
  GroomTool* groom() { return window().findChild<GroomTool*>(); }
  OptimizeTool* optimize() { return window().findChild<OptimizeTool*>(); }
  QPushButton* button(QWidget* panel, const char* name) { return panel->findChild<QPushButton*>(name); }

  //! Opens A (or `file`) in the window and shows the groom or optimize panel.
  void open(const QString& file, const char* mode) {
    window().open_project(file);
    ASSERT_EQ(window().session()->get_filename(), file);
    action(mode)->trigger();
    dialogs().reset();
  }

  void start_groom() { button(groom(), "run_groom_button")->click(); }
  void start_optimize() { button(optimize(), "run_optimize_button")->click(); }

  //! Presses the optimize panel's button once it reads "Abort Optimize".
  void abort_optimize() {
    QPushButton* run = button(optimize(), "run_optimize_button");
    ASSERT_TRUE(waitFor([run] { return run->text() == "Abort Optimize" && run->isEnabled(); }, 10000));
    run->click();
  }

  //! Waits until the runs have ended and what they sent was delivered.
  void finish_runs() {
    ASSERT_TRUE(waitFor([this] { return !groom()->is_running() && !optimize()->is_running(); }));
    ASSERT_TRUE(WorkerThreads::wait_all(120000));
    for (int i = 0; i < 3; i++) {
      QCoreApplication::processEvents();
    }
  }

  //! Waits until the shapes of the window's session show a run's particles.
  void wait_for_live_particles() {
    Session* session = window().session().data();
    ASSERT_TRUE(waitFor([session] { return session->get_num_particles() > 0; }, 60000));
  }

  QTemporaryDir system_scope_;
  test::CurrentDirGuard guard_;
  std::unique_ptr<test::TempDir> a_;
  std::unique_ptr<test::TempDir> b_;
  std::unique_ptr<ZorvaneStudioApp> window_;
};

//! What the project file in `folder` names for each subject: its particle files (with
//! their particle count) and its groomed files, all checked to lie in `folder`.
struct Recorded {
  int subjects = 0;
  int particle_files = 0;
  std::vector<int> particles;
};
Recorded recorded_in(const std::string& project_file) {
  Recorded recorded;
  Project project;
  EXPECT_TRUE(project.load(project_file));
  const fs::path folder = fs::path(project_file).parent_path();
  for (const auto& subject : project.get_subjects()) {
    recorded.subjects++;
    for (const auto& names : {subject->get_local_particle_filenames(), subject->get_world_particle_filenames()}) {
      for (const auto& name : names) {
        EXPECT_FALSE(fs::path(name).is_absolute()) << name;
        Eigen::VectorXd values;
        EXPECT_TRUE(Shape::import_point_file((folder / name).string(), values)) << name;
        recorded.particle_files++;
        recorded.particles.push_back(static_cast<int>(values.size() / 3));
      }
    }
  }
  return recorded;
}

// The faults that a run swapped to another project met: each case starts a run on A and
// tries to open or save meanwhile. The run's result lands in A, and B is never touched.
TEST_F(RunOwnership, ARunsResultReachesItsOwnProjectWhateverHappensMeanwhile) {
  struct Case {
    std::string name;
    const char* mode;
    bool groom;
    //! Before the run button is pressed (for what is to happen inside the run's first save).
    std::function<void(RunOwnership&)> before;
    //! Right after it was pressed.
    std::function<void(RunOwnership&)> meanwhile;
  };
  const auto nothing = [](RunOwnership&) {};
  const std::vector<Case> cases = {
      {"File > Open Project B while the optimization iterates", "action_optimize_mode", false, nothing,
       [](RunOwnership& t) {
         t.wait_for_live_particles();
         EXPECT_FALSE(t.action("action_open_project")->isEnabled());
         dialogs().open_name = QString::fromStdString(t.b("b.zvproj"));
         t.action("action_open_project")->trigger();
         EXPECT_FALSE(shown("open file"));
       }},
      {"Open B right after Run Optimize", "action_optimize_mode", false, nothing,
       [](RunOwnership& t) {
         t.window().open_project(QString::fromStdString(t.b("b.zvproj")));
         EXPECT_EQ(popups(), QStringList{QString("Warning:\n") + kRunRefusal});
       }},
      {"the working folder moves to B right after Run Optimize", "action_optimize_mode", false, nothing,
       [](RunOwnership& t) { QDir::setCurrent(QString::fromStdString(t.b_->path())); }},
      {"Open B right after Run Groom", "action_groom_mode", true, nothing,
       [](RunOwnership& t) {
         t.window().open_project(QString::fromStdString(t.b("b.zvproj")));
         EXPECT_EQ(popups(), QStringList{QString("Warning:\n") + kRunRefusal});
       }},
      {"Ctrl+O while the save that starts the optimization runs", "action_optimize_mode", false,
       [](RunOwnership& t) {
         // The save lets the event loop run: the shortcut's action fires inside it.
         dialogs().open_name = QString::fromStdString(t.b("b.zvproj"));
         QTimer::singleShot(0, [&t] { t.action("action_open_project")->trigger(); });
       },
       [](RunOwnership&) {
         EXPECT_FALSE(shown("open file"));
         EXPECT_EQ(popups(), QStringList{"Warning:\nThe project is being saved: try again once the save has finished"});
       }},
      {"Save pressed while the optimization iterates", "action_optimize_mode", false, nothing,
       [](RunOwnership& t) {
         t.wait_for_live_particles();
         const std::string saved = test::readFile(t.a("a.zvproj"));
         EXPECT_FALSE(t.action("action_save_project")->isEnabled());
         EXPECT_FALSE(t.window().findChild<QMenu*>("menu_save_project_as")->isEnabled());
         // A disabled action still reaches its slot through trigger(): the slot refuses too.
         t.action("action_save_project")->trigger();
         EXPECT_EQ(test::readFile(t.a("a.zvproj")), saved);
         EXPECT_EQ(popups(), QStringList{QString("Warning:\n") + kRunRefusal});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_folders();
    const QString a_file = write_study(a_->path(), "a.zvproj");
    write_study(b_->path(), "b.zvproj", true);
    const auto b_before = folderContents(b_->path());
    open(a_file, c.mode);
    QSignalSpy groomed(groom(), &GroomTool::groom_complete);
    QSignalSpy optimized(optimize(), &OptimizeTool::optimize_complete);
    test::LogCapture log;
    c.before(*this);
    if (c.groom) {
      start_groom();
    } else {
      start_optimize();
    }
    c.meanwhile(*this);
    finish_runs();

    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
    EXPECT_EQ(window().session()->get_filename(), a_file);
    EXPECT_EQ(changedFiles(b_before, folderContents(b_->path())), kNone);
    if (c.groom) {
      EXPECT_EQ(groomed.count(), 1);
      // Every subject of A is groomed into A's folder.
      for (const auto& subject : window().session()->get_project()->get_subjects()) {
        const auto files = subject->get_groomed_filenames();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_FALSE(fs::path(files[0]).is_absolute()) << files[0];
        EXPECT_EQ(files[0].rfind("groomed/", 0), 0u) << files[0];
        EXPECT_TRUE(fs::exists(fs::path(a_->path()) / files[0])) << files[0];
      }
    } else {
      EXPECT_EQ(optimized.count(), 1);
      const Recorded recorded = recorded_in(a_file.toStdString());
      EXPECT_EQ(recorded.subjects, 3);
      EXPECT_EQ(recorded.particle_files, 6);
      EXPECT_EQ(recorded.particles, std::vector<int>(6, 32));
    }
    // The run has ended: the project's actions are back.
    for (const char* name : {"action_new_project", "action_open_project", "action_import", "action_save_project"}) {
      EXPECT_TRUE(action(name)->isEnabled()) << name;
    }
    window_.reset();
  }
}

// While a run is going, every other way to replace or rewrite the project is refused,
// and the project actions come back once the run was aborted.
TEST_F(RunOwnership, EveryWayToReplaceTheProjectWaitsForTheRun) {
  const QString a_file = write_study(a_->path(), "a.zvproj", false, 100000);
  write_study(b_->path(), "b.zvproj", true);
  window().prefs().add_recent_file(QString::fromStdString(b("b.zvproj")), QString::fromStdString(b_->path()));
  window().update_recent_files();
  open(a_file, "action_optimize_mode");
  QAction* recent = window().findChild<QAction*>("action_recent1");
  const auto b_before = folderContents(b_->path());
  const Session* session = window().session().data();
  auto mesh = QString::fromStdString(b("s0_d0.vtk"));

  start_optimize();
  wait_for_live_particles();
  // What the run's first save wrote.
  const auto a_before = folderContents(a_->path());
  struct Way {
    std::string name;
    std::function<void()> act;
  };
  const std::vector<Way> ways = {
      {"New Project", [&] { action("action_new_project")->trigger(); }},
      {"New Project slot", [&] { window().on_action_new_project_triggered(); }},
      {"a recent project", [&] { recent->trigger(); }},
      {"the recent-project slot", [&] { QMetaObject::invokeMethod(recent, "triggered", Q_ARG(bool, false)); }},
      {"Import Shapes", [&] { action("action_import")->trigger(); }},
      {"the import slot", [&] { window().import_files({mesh}); }},
      {"a drop",
       [&] {
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile(mesh)});
         QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         static_cast<QObject&>(window()).event(&drop);
         EXPECT_FALSE(drop.isAccepted());
       }},
      {"Save As", [&] { window().save_as_zvproj_clicked(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    dialogs().open_names = QStringList{mesh};
    dialogs().save_name = QString::fromStdString(b("b.zvproj"));
    way.act();
    EXPECT_EQ(window().session().data(), session);
    EXPECT_EQ(window().session()->get_num_shapes(), 3);
    EXPECT_FALSE(shown("save file"));
    EXPECT_FALSE(shown("open files"));
  }
  for (QAction* disabled : {action("action_new_project"), action("action_open_project"), action("action_import"),
                            action("action_save_project"), recent}) {
    EXPECT_FALSE(disabled->isEnabled()) << disabled->objectName().toStdString();
  }
  // A drag is not even taken.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(mesh)});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject&>(window()).event(&enter);
  EXPECT_FALSE(enter.isAccepted());

  abort_optimize();
  finish_runs();
  EXPECT_EQ(changedFiles(b_before, folderContents(b_->path())), kNone);
  EXPECT_EQ(changedFiles(a_before, folderContents(a_->path())), kNone);
  for (QAction* enabled : {action("action_new_project"), action("action_open_project"), action("action_import"),
                           action("action_save_project"), recent}) {
    EXPECT_TRUE(enabled->isEnabled()) << enabled->objectName().toStdString();
  }
  EXPECT_TRUE(window().findChild<QMenu*>("menu_save_project_as")->isEnabled());
}

// A run's particles are shown while it goes and never saved unless it completed: a save
// during the run or after an abort keeps the finished result, and after an abort the
// shapes show the particles the project names (or none), which Analyze follows.
TEST_F(RunOwnership, AnUnfinishedRunIsShownButNeverSaved) {
  struct Case {
    std::string name;
    bool finished_result;  // the project carries the particles of an earlier run
    bool close_during_run;  // else: abort, then save
  };
  const std::vector<Case> cases = {
      {"Save in the close question during the run", true, true},
      {"Save after Abort", true, false},
      {"Save after Abort, never optimized before", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_folders();
    const QString a_file = write_study(a_->path(), "a.zvproj", c.finished_result, 100000);
    open(a_file, "action_optimize_mode");
    const auto saved = folderContents(a_->path());
    std::vector<Eigen::VectorXd> shown_before;
    for (const auto& shape : window().session()->get_shapes()) {
      shown_before.push_back(shape->get_particles().get_combined_local_particles());
    }

    start_optimize();
    wait_for_live_particles();
    // Changes beside the run leave the work unsaved.
    window().prefs().set_saved(false);
    if (c.close_during_run) {
      dialogs().save_answers = {StudioDialogs::SaveAnswer::save};
      EXPECT_TRUE(window().close());
      ASSERT_TRUE(shown("save question"));
      for (const auto& box : dialogs().shown) {
        if (box.kind == "save question") EXPECT_EQ(box.title, kRunNote);
      }
      window_.reset();
    } else {
      abort_optimize();
      finish_runs();
      const auto shapes = window().session()->get_shapes();
      ASSERT_EQ(shapes.size(), shown_before.size());
      for (size_t i = 0; i < shapes.size(); i++) {
        EXPECT_EQ(shapes[i]->get_particles().get_combined_local_particles(), shown_before[i]) << i;
      }
      EXPECT_EQ(action("action_analysis_mode")->isEnabled(), c.finished_result);
      ASSERT_TRUE(action("action_save_project")->isEnabled());
      action("action_save_project")->trigger();
      EXPECT_FALSE(window().session()->get_unsaved_particles() && c.finished_result);
    }

    // The particle files and the project's names for them are those of the finished run.
    auto after = folderContents(a_->path());
    for (const auto& [name, content] : saved) {
      if (name.find(".particles") != std::string::npos) {
        EXPECT_EQ(after[name], content) << name;
      }
    }
    for (const auto& [name, content] : after) {
      if (name.find(".particles") != std::string::npos) {
        EXPECT_EQ(saved.count(name), 1u) << name << " was written";
      }
    }
    const Recorded recorded = recorded_in(a_file.toStdString());
    EXPECT_EQ(recorded.particles, c.finished_result ? std::vector<int>(6, 16) : std::vector<int>{});
    window_.reset();
  }
}

// After Abort Optimize the status bar said "Optimize Failed.  Duration: ..." as after a run
// that broke. It says "Optimization Aborted!", also once a status that came later (the mesh
// warper's) has ended; the log keeps the abort's three lines in their order.
TEST_F(RunOwnership, AnAbortedRunIsReportedAsAbortedInTheStatusBar) {
  open(write_study(a_->path(), "a.zvproj", false, 100000), "action_optimize_mode");
  auto* status = window().findChild<QLabel*>("message");
  ASSERT_NE(status, nullptr);
  start_optimize();
  wait_for_live_particles();
  abort_optimize();
  finish_runs();
  test::save_screenshot(&window(), "aborted_run_status");
  EXPECT_EQ(status->text(), "Optimization Aborted!");
  window().handle_status("Generating Mesh Warp");
  window().handle_status("");
  EXPECT_EQ(status->text(), "Optimization Aborted!");

  QStringList history;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* list = widget->objectName() == "LogWindow" ? widget->findChild<QListWidget*>("history_list_") : nullptr) {
      for (int i = 0; i < list->count(); i++) history << list->item(i)->text();
    }
  }
  const int aborted = static_cast<int>(history.indexOf("Aborted Optimize"));
  ASSERT_GE(aborted, 0) << history.join(" | ").toStdString();
  ASSERT_GE(history.size(), aborted + 3) << history.join(" | ").toStdString();
  EXPECT_EQ(history[aborted + 1], "Optimization Aborted!");
  EXPECT_TRUE(history[aborted + 2].startsWith("Optimize Failed.  Duration: ")) << history[aborted + 2].toStdString();

  // A run that fails still says so.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(a("s1_d0_groomed.vtk"))));
  dialogs().reset();
  start_optimize();
  finish_runs();
  EXPECT_TRUE(status->text().startsWith("Optimize Failed.  Duration: ")) << status->text().toStdString();
}

// A run whose session went away meanwhile (its last subject removed) writes its result
// nowhere: it is dropped with a line in the log.
TEST_F(RunOwnership, AResultWhoseProjectIsGoneIsDropped) {
  const QString a_file = write_study(a_->path(), "a.zvproj");
  open(a_file, "action_optimize_mode");
  test::LogCapture log;
  start_optimize();
  const auto saved = folderContents(a_->path());
  window().session()->remove_shapes({0, 1, 2});
  EXPECT_EQ(window().session()->get_filename(), "");
  finish_runs();
  const std::string dropped = "The optimized project is no longer open: the result of the optimization was dropped";
  EXPECT_EQ(log.warnings(), std::vector<std::string>{dropped});
  EXPECT_EQ(changedFiles(saved, folderContents(a_->path())), kNone);
  EXPECT_EQ(window().session()->get_num_shapes(), 0);
  EXPECT_TRUE(action("action_open_project")->isEnabled());
}

// A groom or optimize run whose first save failed does not start.
TEST_F(RunOwnership, ARunWhoseFirstSaveFailedDoesNotStart) {
  const QString a_file = write_study(a_->path(), "a.zvproj");
  for (const bool is_groom : {true, false}) {
    SCOPED_TRACE(is_groom ? "groom" : "optimize");
    open(a_file, is_groom ? "action_groom_mode" : "action_optimize_mode");
    // A value the project file cannot hold: the save fails, as on a read-only folder.
    window().session()->parameters().set("image_name", std::string("\xff\xfe"));
    QSignalSpy groom_started(groom(), &GroomTool::groom_start);
    QSignalSpy optimize_started(optimize(), &OptimizeTool::optimize_start);
    test::LogCapture log;
    const int threads = WorkerThreads::count();
    if (is_groom) {
      start_groom();
    } else {
      start_optimize();
    }
    EXPECT_TRUE(shown("warning"));
    EXPECT_EQ(log.errors(), std::vector<std::string>{std::string(is_groom ? "Groom" : "Optimize") +
                                                     " was not started: the project could not be saved"});
    EXPECT_EQ(groom_started.count() + optimize_started.count(), 0);
    EXPECT_EQ(WorkerThreads::count(), threads);
    EXPECT_FALSE(groom()->is_running() || optimize()->is_running());
    QPushButton* run = button(is_groom ? static_cast<QWidget*>(groom()) : optimize(),
                              is_groom ? "run_groom_button" : "run_optimize_button");
    EXPECT_TRUE(run->isEnabled());
    EXPECT_EQ(run->text(), is_groom ? "Run Groom" : "Run Optimize");
    EXPECT_TRUE(action("action_open_project")->isEnabled());
    window().session()->parameters().set("image_name", std::string(""));
  }
}

// Closing the window while a groom runs stops the groom and waits for it.
TEST_F(RunOwnership, ClosingTheWindowStopsARunningGroom) {
  auto project = test::makeAnalysisProject(a_->path(), [] {
    test::AnalysisStudy study;
    study.subjects = 4;
    study.resolution = 8;
    study.particle_files = false;
    return study;
  }());
  for (size_t s = 0; s < project->get_subjects().size(); s++) {
    const std::string name = "in" + std::to_string(s) + ".nrrd";
    Image(test::makeEllipsoidSegmentation({64, 64, 48}, {0.5, 0.5, 0.5}, {12, 10, 8})).write(a(name));
    project->get_subjects()[s]->set_original_filenames({name});
  }
  ASSERT_TRUE(project->save(a("a.zvproj")));
  open(QString::fromStdString(a("a.zvproj")), "action_groom_mode");
  window().prefs().set_saved(true);
  test::LogCapture log;
  start_groom();
  ASSERT_TRUE(groom()->is_running());

  // The groom's start cleared the shapes' particles: the close asks, and is told Discard.
  dialogs().save_answers = {StudioDialogs::SaveAnswer::discard};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(window().close());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Shut Down Groom Threads\n"), std::string::npos) << err;
  window_.reset();
  EXPECT_EQ(WorkerThreads::count(), 0);
  EXPECT_NE(std::find(log.messages().begin(), log.messages().end(), "Groom Aborted!"), log.messages().end());
}

// Closing the window (its close button or File > Quit) while an optimization runs, with
// nothing unsaved, asks before the run is stopped: Cancel keeps the window and the run,
// "Stop and quit" stops the run and closes.
TEST_F(RunOwnership, ClosingDuringARunAsksEvenWithNothingUnsaved) {
  for (const bool quit_action : {false, true}) {
    SCOPED_TRACE(quit_action ? "File > Quit" : "close button");
    fresh_folders();
    const QString a_file = write_study(a_->path(), "a.zvproj", false, 100000);
    open(a_file, "action_optimize_mode");
    start_optimize();
    wait_for_live_particles();
    window().prefs().set_saved(true);
    auto close = [&] {
      if (quit_action) {
        action("action_quit")->trigger();
      } else {
        window().close();
      }
      QCoreApplication::processEvents();
    };

    dialogs().reset();
    close();
    ASSERT_EQ(test::boxes().size(), 1u);
    EXPECT_EQ(test::boxes()[0].kind, "stop run question");
    EXPECT_EQ(test::boxes()[0].text, kRunNote);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(optimize()->is_running());

    dialogs().reset();
    dialogs().stop_answers = {true};
    testing::internal::CaptureStderr();
    close();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shown("stop run question"));
    EXPECT_FALSE(shown("save question"));
    EXPECT_FALSE(window().isVisible());
    EXPECT_NE(err.find("Shut Down Optimization Threads\n"), std::string::npos) << err;
    finish_runs();
    window_.reset();
  }
}

// The run's own copy: absolute names that the working folder does not change, results
// that go back relative to the project's folder, to the subjects still there.
TEST_F(RunOwnership, ARunReadsItsOwnCopyAndAnswersToItsSessionOnly) {
  const QString a_file = write_study(a_->path(), "a.zvproj");
  Preferences prefs;
  auto session = QSharedPointer<Session>::create(prefs);
  ASSERT_TRUE(session->load_project(a_file));
  ProjectRun run(session);
  QDir::setCurrent(QString::fromStdString(b_->path()));

  auto copies = run.project()->get_subjects();
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(run.project()->get_filename(), a("a.zvproj"));
  for (const auto& copy : copies) {
    for (const auto& name : {copy->get_original_filenames()[0], copy->get_groomed_filenames()[0]}) {
      EXPECT_TRUE(fs::path(name).is_absolute()) << name;
      EXPECT_TRUE(fs::exists(name)) << name;
    }
  }
  // The run writes into its copy only.
  copies[2]->set_groomed_filenames({a("groomed/s2_d0_groomed.vtk")});
  copies[2]->set_groomed_transforms({{2.0}});
  EXPECT_EQ(session->get_project()->get_subjects()[2]->get_groomed_filenames()[0], "s2_d0_groomed.vtk");

  // The first subject is removed meanwhile: results follow the subjects that are left.
  session->remove_shapes({0});
  EXPECT_EQ(run.run_subjects_of_shapes(*session), (std::vector<int>{1, 2}));
  EXPECT_EQ(run.per_shape(*session, std::vector<int>{10, 11, 12}), (std::vector<int>{11, 12}));
  run.apply_groom_results(*session);
  const auto subject = session->get_project()->get_subjects()[1];
  EXPECT_EQ(subject->get_groomed_filenames(), std::vector<std::string>{"groomed/s2_d0_groomed.vtk"});
  EXPECT_EQ(subject->get_groomed_transforms(), (std::vector<std::vector<double>>{{2.0}}));

  session.reset();
  EXPECT_TRUE(run.session().isNull());
}

// The frames of a run are drawn without multisampling; the frames after it are drawn as
// always, and the tiles show the run's result.
TEST_F(RunOwnership, TheViewAfterARunShowsItsResultDrawnAsAlways) {
  const QString a_file = write_study(a_->path(), "a.zvproj", false, 300);
  window().initialize_vtk();
  open(a_file, "action_optimize_mode");
  vtkRenderWindow* render_window = window().findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
  render_window->SetMultiSamples(4);
  std::vector<int> live_samples;
  QObject::connect(window().session().data(), &Session::points_changed, &window(), [&] {
    if (optimize()->is_running()) {
      live_samples.push_back(render_window->GetMultiSamples());
    }
  });

  // The renders of the run's end (the result taken in, the views brought up to date, up
  // to the window's handling of the end's announcement, which comes before this
  // connection's): one.
  struct Count {
    OptimizeTool* tool;
    bool started = false;
    bool ended = false;
    int renders = 0;
  } counted{optimize()};
  auto count = vtkSmartPointer<vtkCallbackCommand>::New();
  count->SetClientData(&counted);
  count->SetCallback([](vtkObject*, unsigned long, void* client, void*) {
    auto* c = static_cast<Count*>(client);
    c->renders += c->started && !c->ended && !c->tool->is_running();
  });
  const unsigned long observer = render_window->AddObserver(vtkCommand::EndEvent, count);
  // The end is announced once the panel has handled it (the window draws it first).
  QObject::connect(window().session().data(), &Session::changed, &window(), [&](SessionChanges changes) {
    if (changes.contains(SessionChange::run_state) && !optimize()->is_running()) {
      counted.ended = true;
    }
  });

  start_optimize();
  counted.started = true;
  wait_for_live_particles();
  finish_runs();
  render_window->RemoveObserver(observer);
  EXPECT_TRUE(counted.ended);
  EXPECT_EQ(counted.renders, 1);
  ASSERT_FALSE(live_samples.empty());
  EXPECT_EQ(std::count(live_samples.begin(), live_samples.end(), 0), static_cast<long>(live_samples.size()));
  EXPECT_EQ(render_window->GetMultiSamples(), 4);

  // What the tiles show is the result the run handed the session, which it saved.
  const auto shapes = window().session()->get_shapes();
  const auto viewers = DisplayTestAccess::lightbox(window()).get_viewers();
  ASSERT_EQ(shapes.size(), 3u);
  ASSERT_GE(viewers.size(), shapes.size());
  const Recorded recorded = recorded_in(a_file.toStdString());
  EXPECT_EQ(recorded.particles, std::vector<int>(6, 32));
  for (size_t i = 0; i < shapes.size(); i++) {
    const Eigen::VectorXd result = shapes[i]->get_particles().get_combined_local_particles();
    ASSERT_EQ(result.size(), 3 * 32) << i;
    vtkPoints* shown = viewers[i]->get_glyph_points();
    ASSERT_EQ(shown->GetNumberOfPoints(), 32) << i;
    for (vtkIdType k = 0; k < shown->GetNumberOfPoints(); k++) {
      for (int c = 0; c < 3; c++) {
        ASSERT_NEAR(shown->GetPoint(k)[c], result[3 * k + c], 1e-6) << i << " " << k;
      }
    }
  }
}

// The save at a run's end comes after its result is shown: a question the save asks (here
// that something else rewrote the project file meanwhile) opens over the run's particles, with
// the window's actions those of the result, and holds nothing back.
TEST_F(RunOwnership, TheSaveAtARunsEndAsksOverItsResult) {
  const QString a_file = write_study(a_->path(), "a.zvproj", false, 300);
  window().initialize_vtk();
  open(a_file, "action_optimize_mode");
  struct Seen {
    bool asked = false;
    bool analysis_enabled = false;
    bool run_button_idle = false;
    long drawn_particles = -1;
  } seen;
  dialogs().on_shown = [&](const test::TestDialogs::Shown& shown) {
    if (shown.kind != "changed file question") {
      return;
    }
    seen.asked = true;
    seen.analysis_enabled = action("action_analysis_mode")->isEnabled();
    seen.run_button_idle = button(optimize(), "run_optimize_button")->text() == "Run Optimize";
    const auto viewers = DisplayTestAccess::lightbox(window()).get_viewers();
    seen.drawn_particles = viewers.empty() ? -1 : viewers[0]->get_glyph_points()->GetNumberOfPoints();
  };
  dialogs().changed_file_answers = {StudioDialogs::ChangedFileAnswer::cancel};

  start_optimize();
  wait_for_live_particles();
  {
    // Another program rewrites the project file while the run goes.
    Project other;
    ASSERT_TRUE(other.load(a_file.toStdString()));
    Parameters notes;
    notes.set("notes", "rewritten elsewhere");
    other.set_parameters("studio", notes);
    ASSERT_TRUE(other.save(a_file.toStdString()));
  }
  finish_runs();
  ASSERT_TRUE(seen.asked);
  EXPECT_TRUE(seen.analysis_enabled) << "the run's particles were held back";
  EXPECT_TRUE(seen.run_button_idle);
  EXPECT_EQ(seen.drawn_particles, 32);
}

// A whole session as a user runs it (open, groom, optimize, analyze, a step along a principal
// mode, a landmark, save): every announcement is shown in one pass, nothing that shows the
// session writes to it.
TEST_F(RunOwnership, AWholeSessionNeedsNoSecondPass) {
  const QString a_file = write_study(a_->path(), "a.zvproj", false, 100);
  window().initialize_vtk();
  open(a_file, "action_groom_mode");
  start_groom();
  finish_runs();
  action("action_optimize_mode")->trigger();
  start_optimize();
  finish_runs();
  ASSERT_TRUE(window().session()->particles_present());
  action("action_analysis_mode")->trigger();
  AnalysisTool& tool = DisplayTestAccess::analysis_tool(window());
  tool.set_analysis_mode(AnalysisTool::MODE_PCA_C);
  auto* slider = tool.findChild<QSlider*>("pcaSlider");
  ASSERT_TRUE(slider->isEnabled());
  slider->setValue(slider->value() + slider->singleStep());
  tool.set_analysis_mode(AnalysisTool::MODE_MEAN_C);
  action("action_import_mode")->trigger();
  auto session = window().session();
  session->set_landmarks_active(true);
  PickResult pick;
  pick.shape_index_ = 0;
  pick.domain_ = 0;
  session->handle_ctrl_click(pick);
  ASSERT_EQ(session->get_project()->get_landmarks(0).size(), 1u);
  dialogs().changed_file_answers = {StudioDialogs::ChangedFileAnswer::overwrite};
  EXPECT_TRUE(window().on_action_save_project_triggered());
  const QStringList history = DisplayTestAccess::history(window());
  EXPECT_TRUE(history.filter("Project Saved").size() >= 1) << history.join("\n").toStdString();
  for (const QString& line : history) {
    EXPECT_FALSE(line.contains("pass was needed")) << line.toStdString();
  }
}

//! The texts of the data table's column whose header starts with `prefix`, one per row; empty
//! when no header does.
std::string tableColumn(DataTool* data, const QString& prefix) {
  auto* table = data->findChild<QTableWidget*>("table");
  QStringList texts;
  for (int k = 0; table && k < table->columnCount(); k++) {
    const QTableWidgetItem* header = table->horizontalHeaderItem(k);
    if (header && header->text().startsWith(prefix)) {
      for (int j = 0; j < table->rowCount(); j++) {
        texts << (table->item(j, k) ? table->item(j, k)->text() : QString());
      }
      break;
    }
  }
  return texts.join(" ").toStdString();
}

// A groom, then an optimize, in the window of a project of original meshes: the data table
// lacked the groomed and the particle columns until Ctrl+S, though the runs had already named
// their files in the project.
TEST_F(RunOwnership, TheDataTableListsTheFilesARunNamedOnceItEnds) {
  const QString a_file = write_study(a_->path(), "a.zvproj");
  {
    Project originals_only;
    ASSERT_TRUE(originals_only.load(a_file.toStdString()));
    for (const auto& subject : originals_only.get_subjects()) {
      subject->set_groomed_filenames({});
    }
    ASSERT_TRUE(originals_only.save(a_file.toStdString()));
  }
  open(a_file, "action_groom_mode");
  auto* data = window().findChild<DataTool*>();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(tableColumn(data, "groomed"), "");
  auto names = [&](auto files_of) {
    QStringList list;
    for (const auto& shape : window().session()->get_shapes()) {
      list << QString::fromStdString(files_of(*shape->get_subject()).at(0));
    }
    return list.join(" ").toStdString();
  };

  start_groom();
  finish_runs();
  ASSERT_FALSE(window().session()->get_shapes()[0]->get_subject()->get_groomed_filenames().empty());
  EXPECT_EQ(tableColumn(data, "groomed"), names([](const Subject& s) { return s.get_groomed_filenames(); }));

  action("action_optimize_mode")->trigger();
  start_optimize();
  finish_runs();
  ASSERT_FALSE(window().session()->get_shapes()[0]->get_subject()->get_world_particle_filenames().empty());
  EXPECT_EQ(tableColumn(data, "local_particles"),
            names([](const Subject& s) { return s.get_local_particle_filenames(); }));
  EXPECT_EQ(tableColumn(data, "world_particles"),
            names([](const Subject& s) { return s.get_world_particle_filenames(); }));
}

}  // namespace
}  // namespace zorvane
