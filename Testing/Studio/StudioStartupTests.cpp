#include <gtest/gtest.h>

#include <itkMacro.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileOpenEvent>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Interface/DisplaySupport.h"
#include "Interface/OpenGLSupport.h"
#include "Interface/OverrideQApplication.h"
#include "Interface/SoftwareRenderThreads.h"
#include "Interface/StartupDecision.h"
#include "Interface/StudioLogFolder.h"
#include "Interface/StudioStartup.h"
#include "Support/AnalysisProjects.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

TEST(StartupDecision, OnlyTheFirstArgumentDecides) {
  const QString start = "/work/start";
  struct Case {
    QStringList arguments;
    StartupDecision::Kind kind;
    QString project;
    QStringList files;
  };
  const std::vector<Case> cases = {
      {{}, StartupDecision::Kind::splash, "", {}},
      {{"X.ZVPROJ", "mesh.vtk"}, StartupDecision::Kind::open, "X.ZVPROJ", {}},
      {{"a.XML"}, StartupDecision::Kind::open, "a.XML", {}},
      {{"../b.xlsx"}, StartupDecision::Kind::open, "../b.xlsx", {}},
      {{"mesh.vtk", "p.zvproj"}, StartupDecision::Kind::import, "", {"/work/start/mesh.vtk", "/work/start/p.zvproj"}},
      {{"/abs/seg.nrrd", "sub/../m.ply"}, StartupDecision::Kind::import, "", {"/abs/seg.nrrd", "/work/start/m.ply"}},
  };
  for (const auto& c : cases) {
    const StartupDecision decision = decide_startup(c.arguments, start);
    EXPECT_EQ(decision.kind, c.kind) << c.arguments.join(" ").toStdString();
    EXPECT_EQ(decision.project, c.project);
    EXPECT_EQ(decision.files, c.files);
  }
}

// Records what the start-up asked of the main window.
struct Recorder {
  QStringList calls;
  StartupActions actions(FileOpenEvents* events = nullptr, QString event_file = "") {
    StartupActions a;
    a.show_splash_screen = [this]() { calls << "splash"; };
    a.hide_splash_screen = [this]() { calls << "hide splash"; };
    a.open_project = [this](QString file) { calls << "open " + file; };
    a.import_files = [this](QStringList files) { calls << "import " + files.join(","); };
    a.process_events = [this, events, event_file]() {
      // A file-open event delivered while pending events are processed.
      if (events && !event_file.isEmpty() && !delivered) {
        delivered = true;
        QFileOpenEvent event(event_file);
        events->handle(&event);
      }
    };
    return a;
  }
  bool delivered = false;
};

TEST(StudioStartup, FollowsTheCommandLineAndTheDesktopsFileOpenEvents) {
  {  // No argument: the splash screen.
    FileOpenEvents events;
    Recorder recorder;
    begin_studio_session(events, {}, "/start", recorder.actions());
    EXPECT_EQ(recorder.calls, QStringList({"splash"}));
  }
  {  // A project argument opens once the event loop runs; no splash screen.
    FileOpenEvents events;
    Recorder recorder;
    begin_studio_session(events, {"X.ZVPROJ", "mesh.vtk"}, "/start", recorder.actions());
    EXPECT_TRUE(recorder.calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, QStringList({"open X.ZVPROJ"}));
  }
  {  // Shape files are imported as absolute paths.
    FileOpenEvents events;
    Recorder recorder;
    begin_studio_session(events, {"mesh.vtk", "p.zvproj"}, "/start", recorder.actions());
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.calls, QStringList({"import /start/mesh.vtk,/start/p.zvproj"}));
  }
  {  // A file-open event while pending events run: opened, no splash screen.
    FileOpenEvents events;
    Recorder recorder;
    begin_studio_session(events, {}, "/start", recorder.actions(&events, "/p/a.zvproj"));
    EXPECT_EQ(recorder.calls, QStringList({"hide splash", "open /p/a.zvproj"}));
  }
  {  // One that came before the callback existed is replayed, exactly once.
    FileOpenEvents events;
    QFileOpenEvent early("/p/early.zvproj");
    events.handle(&early);
    Recorder recorder;
    begin_studio_session(events, {}, "/start", recorder.actions());
    EXPECT_EQ(recorder.calls, QStringList({"splash", "hide splash", "open /p/early.zvproj"}));
    // A later one hides the splash screen and opens.
    recorder.calls.clear();
    QFileOpenEvent later("/p/later.zvproj");
    EXPECT_TRUE(events.handle(&later));
    EXPECT_EQ(recorder.calls, QStringList({"hide splash", "open /p/later.zvproj"}));
    EXPECT_EQ(events.last_file(), "/p/later.zvproj");
  }
}

TEST(FileOpenEvents, LogsTheNameAsText) {
  FileOpenEvents events;
  test::LogCapture log;
  QFileOpenEvent event("/p/{0}.zvproj");
  EXPECT_TRUE(events.handle(&event));
  QEvent other(QEvent::Enter);
  EXPECT_FALSE(events.handle(&other));
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0], "Open file /p/{0}.zvproj");
}

TEST(StudioStartup, AnEscapingExceptionFailsTheStart) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_guarded([]() -> int { throw std::runtime_error("no display"); }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception caught!\nno display\n");

  testing::internal::CaptureStderr();
  EXPECT_EQ(run_guarded([]() -> int { throw itk::ExceptionObject("file.cxx", 12, "image trouble"); }), 1);
  const std::string itk_text = testing::internal::GetCapturedStderr();
  EXPECT_NE(itk_text.find("image trouble"), std::string::npos) << itk_text;
  EXPECT_EQ(itk_text.find("Exception caught!"), std::string::npos);

  EXPECT_EQ(run_guarded([]() { return 0; }), 0);
}

TEST(StudioLogFolder, KeepsTheHundredNewestFiles) {
  test::TempDir dir;
  const QString folder = QString::fromStdString(dir.path()) + "/zorvane/logs";
  QDir().mkpath(folder + "/sub");
  const QDateTime base = QDateTime::currentDateTime().addDays(-1);
  for (int i = 0; i < 150; i++) {
    QFile file(folder + QString("/old-%1.txt").arg(i, 3, 10, QChar('0')));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime);
  }
  const QDateTime start(QDate(2023, 4, 1), QTime(9, 5, 30));
  const QString log = prepare_studio_log_file(folder, start);
  EXPECT_EQ(log, folder + "/studio-2023-04-01_09_05_30.txt");
  const QStringList kept = QDir(folder).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(kept.size(), 100);
  EXPECT_EQ(kept.front(), "old-050.txt");
  EXPECT_EQ(kept.back(), "old-149.txt");
  EXPECT_TRUE(QDir(folder + "/sub").exists());
}

//! Whether the process shows a top-level window of that title on the display.
bool shows_window(qint64 pid, const QString& title) {
  QProcess tree;
  tree.start("xwininfo", {"-root", "-tree"});
  tree.waitForFinished(10000);
  for (const QString& line : QString::fromUtf8(tree.readAllStandardOutput()).split('\n')) {
    if (!line.contains("\"" + title + "\"")) {
      continue;
    }
    QProcess property;
    property.start("xprop", {"-id", line.trimmed().section(' ', 0, 0), "_NET_WM_PID"});
    property.waitForFinished(10000);
    if (QString::fromUtf8(property.readAllStandardOutput()).trimmed().endsWith(" = " + QString::number(pid))) {
      return true;
    }
  }
  return false;
}

//! Runs the program with its own settings and data folders until `done` holds for the
//! log file it wrote (or 30 s), then ends it.
struct ProgramRun {
  test::TempDir home;
  //! Set for the program besides the folders; an empty value removes the variable.
  std::vector<std::pair<QString, QString>> environment;
  QString log_text;
  QString output;
  QString errors;
  //! The program ended before `done` held: how.
  bool ended = false;
  QProcess::ExitStatus exit_status = QProcess::NormalExit;
  int exit_code = 0;

  //! `done` sees the log file's text so far and the program's process id.
  void run(const std::function<bool(const QString&, qint64)>& done, const QString& data_home = "",
           const QStringList& arguments = {}, const QString& working_folder = "") {
    QProcess studio;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString path = QString::fromStdString(home.path());
    environment.insert("HOME", path);
    environment.insert("XDG_CONFIG_HOME", path + "/config");
    environment.insert("XDG_DATA_HOME", data_home.isEmpty() ? path + "/data" : data_home);
    for (const auto& [name, value] : this->environment) {
      if (value.isEmpty()) {
        environment.remove(name);
      } else {
        environment.insert(name, value);
      }
    }
    studio.setProcessEnvironment(environment);
    if (!working_folder.isEmpty()) {
      studio.setWorkingDirectory(working_folder);
    }
    studio.start(QString(ZORVANE_STUDIO_EXE), arguments);
    ASSERT_TRUE(studio.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && studio.state() == QProcess::Running) {
      log_text = read_log(path + "/data");
      if (done(log_text, studio.processId())) {
        break;
      }
      // Waiting for the end (not sleeping) is what notices that the program ended.
      studio.waitForFinished(250);
    }
    if (studio.state() == QProcess::NotRunning) {
      ended = true;
      exit_status = studio.exitStatus();
      exit_code = studio.exitCode();
    }
    studio.kill();
    studio.waitForFinished(10000);
    output += QString::fromUtf8(studio.readAllStandardOutput());
    errors = QString::fromUtf8(studio.readAllStandardError());
    studio.waitForFinished(10000);
  }

  static QString read_log(const QString& data) {
    QDirIterator it(data, {"studio-*.txt"}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext()) {
      return "";
    }
    QFile file(it.next());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
  }
};

TEST(ZorvaneStudioProgram, WritesItsRunLog) {
  REQUIRE_X_SERVER();
  ProgramRun run;
  run.run([](const QString& log, qint64) { return log.contains("Zorvane Studio Initialized"); });
  ASSERT_FALSE(run.log_text.isEmpty()) << run.errors.toStdString();
  const QString first = run.log_text.section('\n', 0, 0);
  EXPECT_TRUE(first.endsWith("] Zorvane Studio 6.5.0-dev initializing...")) << first.toStdString();
  EXPECT_TRUE(run.log_text.contains("Zorvane Studio Initialized")) << run.log_text.toStdString();
  QDirIterator it(QString::fromStdString(run.home.path()) + "/data", {"studio-*.txt"}, QDir::Files,
                  QDirIterator::Subdirectories);
  ASSERT_TRUE(it.hasNext());
  const QString file = it.next();
  EXPECT_TRUE(file.contains("/zorvane/logs/studio-")) << file.toStdString();
  const QString name = QFileInfo(file).fileName();
  EXPECT_TRUE(name.startsWith("studio-") && name.endsWith(".txt") && name.size() == 30) << name.toStdString();
  EXPECT_TRUE(QDateTime::fromString(name.mid(7, 19), "yyyy-MM-dd_HH_mm_ss").isValid()) << name.toStdString();
}

// A data folder that cannot hold the log folder does not stop the start.
TEST(ZorvaneStudioProgram, StartsWithoutALogFolder) {
  REQUIRE_X_SERVER();
  ProgramRun run;
  const std::string blocker = run.home.file("plain-file");
  std::ofstream(blocker) << "x";
  run.run([](const QString&, qint64 pid) { return shows_window(pid, "New Project"); }, QString::fromStdString(blocker));
  EXPECT_TRUE(run.output.contains("Zorvane Studio Initialized")) << run.errors.toStdString();
  EXPECT_TRUE(run.output.contains("Log file init failed")) << run.output.toStdString();
}

// Where Qt cannot make an OpenGL context (the offscreen platform, or an X display without
// OpenGL) the application crashed in its first draw, once a project was shown. It says that it
// needs OpenGL, which version, and how to get a software one, and ends with status 1; where it
// can show windows it says so in a box as well. Where the software OpenGL is asked for already it
// is not advised again (it was), but a display that offers OpenGL.
TEST(ZorvaneStudioProgram, SaysItNeedsOpenGLWhereNoContextCanBeMade) {
  struct Case {
    const char* name;
    std::vector<std::pair<QString, QString>> environment;
    bool box;
    bool software_asked;
  };
  // The offscreen platform makes its contexts on an X display when it has one.
  std::vector<Case> cases = {
      {"offscreen platform", {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}, {"LIBGL_ALWAYS_SOFTWARE", ""}}, false,
       false},
      {"offscreen platform, software OpenGL asked for",
       {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
       false,
       true}};
  if (test::xServerReachable()) {
    cases.push_back({"X display without OpenGL", {{"QT_XCB_GL_INTEGRATION", "none"}, {"LIBGL_ALWAYS_SOFTWARE", ""}},
                     true, false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.environment = c.environment;
    test::AnalysisStudy study;
    study.subjects = 2;
    study.particles = 8;
    study.resolution = 8;
    const std::string file = run.home.file("shown.zvproj");
    ASSERT_TRUE(test::makeAnalysisProject(run.home.path(), study)->save(file));
    bool box_shown = false;
    run.run(
        [&](const QString&, qint64 pid) {
          box_shown = box_shown || (c.box && shows_window(pid, kOpenGLMissingTitle));
          return box_shown;
        },
        "", {QString::fromStdString(file)}, QString::fromStdString(run.home.path()));
    EXPECT_TRUE(run.errors.contains("ZorvaneStudio draws its views with OpenGL 3.2 or later")) << run.errors.toStdString();
    if (c.software_asked) {
      EXPECT_FALSE(run.errors.contains("LIBGL_ALWAYS_SOFTWARE=1")) << run.errors.toStdString();
      EXPECT_TRUE(run.errors.contains("the software OpenGL is asked for already")) << run.errors.toStdString();
      EXPECT_TRUE(run.errors.contains("xvfb-run ZorvaneStudio")) << run.errors.toStdString();
    } else {
      EXPECT_TRUE(run.errors.contains("LIBGL_ALWAYS_SOFTWARE=1")) << run.errors.toStdString();
    }
    EXPECT_FALSE(run.errors.contains("Segmentation fault")) << run.errors.toStdString();
    if (c.box) {
      EXPECT_TRUE(box_shown);
    } else {
      EXPECT_TRUE(run.ended) << "the program went on without OpenGL";
      EXPECT_EQ(run.exit_status, QProcess::NormalExit);
      EXPECT_EQ(run.exit_code, 1);
    }
  }
}

// Qt's default platform needs an X display: without one named anywhere the application says what
// it needs before Qt is asked, also when the platform named is the X display's own ("xcb", which a
// login profile may set); another platform or a display named on the command line or in the
// environment is left to Qt.
TEST(DisplaySupport, ADisplayOrPlatformNamedAnywhereIsLeftToQt) {
  struct Case {
    const char* name;
    QStringList arguments;
    std::map<std::string, QString> environment;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"nothing named", {}, {}, true},
      {"a project only", {"study.zvproj"}, {}, true},
      {"an empty DISPLAY", {}, {{"DISPLAY", ""}}, true},
      {"-platform without its name", {"-platform"}, {}, true},
      {"DISPLAY", {}, {{"DISPLAY", ":0"}}, false},
      {"QT_QPA_PLATFORM", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
      {"-platform", {"-platform", "offscreen", "study.zvproj"}, {}, false},
      {"--platform", {"--platform", "vnc"}, {}, false},
      {"-display", {"-display", ":1"}, {}, false},
      {"QT_QPA_PLATFORM=xcb", {}, {{"QT_QPA_PLATFORM", "xcb"}}, true},
      {"-platform xcb with options", {"-platform", "xcb:nograb"}, {}, true},
      {"QT_QPA_PLATFORM=xcb with DISPLAY", {}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":0"}}, false},
      {"-platform offscreen before QT_QPA_PLATFORM=xcb", {"-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "xcb"}},
       false},
      {"xcb, then another platform", {}, {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, false},
  };
  for (const auto& c : cases) {
    const QString message = missing_display_message(c.arguments, [&](const char* name) {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? QString() : found->second;
    });
    EXPECT_EQ(!message.isEmpty(), c.refused) << c.name;
  }
}

// A display named that Qt cannot open ended the program as the missing one did: the text names the
// display the user gave (the command line's before the environment's), also where the platform
// named is the X display's own; another platform named has a text of its own, and without any
// display the missing display's text speaks.
TEST(DisplaySupport, TheDisplayThatCannotBeOpenedIsNamed) {
  struct Case {
    const char* name;
    QStringList arguments;
    std::map<std::string, QString> environment;
    QString named;  // empty: no text
  };
  const std::vector<Case> cases = {
      {"DISPLAY", {}, {{"DISPLAY", ":55"}}, ":55"},
      {"-display before DISPLAY", {"-display", "far:3"}, {{"DISPLAY", ":55"}}, "far:3"},
      {"--display", {"--display", ":7"}, {}, ":7"},
      {"no display", {}, {}, ""},
      {"QT_QPA_PLATFORM=xcb", {}, {{"DISPLAY", ":55"}, {"QT_QPA_PLATFORM", "xcb"}}, ":55"},
      {"-platform xcb", {"-platform", "xcb"}, {{"DISPLAY", ":55"}}, ":55"},
      {"QT_QPA_PLATFORM=offscreen", {}, {{"DISPLAY", ":55"}, {"QT_QPA_PLATFORM", "offscreen"}}, ""},
  };
  for (const auto& c : cases) {
    const QString message = unusable_display_message(c.arguments, [&](const char* name) {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? QString() : found->second;
    });
    if (c.named.isEmpty()) {
      EXPECT_TRUE(message.isEmpty()) << c.name << ": " << message.toStdString();
    } else {
      EXPECT_TRUE(message.contains("\"" + c.named + "\", cannot be opened")) << c.name << ": " << message.toStdString();
    }
  }
}

// Without a display and without a platform Qt ended the program with an abort (status 134) and
// "Reinstalling the application may fix this problem". It says that it needs a display and how
// to give it one, and ends with status 1.
TEST(ZorvaneStudioProgram, SaysItNeedsADisplayWhereNoneIsGiven) {
  ProgramRun run;
  run.environment = {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", ""}};
  run.run([](const QString&, qint64) { return false; });
  EXPECT_TRUE(run.ended) << "the program went on without a display";
  EXPECT_EQ(run.exit_status, QProcess::NormalExit);
  EXPECT_EQ(run.exit_code, 1);
  for (const char* named : {"ZorvaneStudio shows its window on a display", "DISPLAY", "xvfb-run", "QT_QPA_PLATFORM"}) {
    EXPECT_TRUE(run.errors.contains(named)) << named << " in " << run.errors.toStdString();
  }
  EXPECT_FALSE(run.errors.contains("Reinstalling")) << run.errors.toStdString();
}

// With DISPLAY naming no X server Qt ended the program with an abort (status 134) and a hint to
// reinstall it. It names the display that cannot be opened, says how to give it one, and ends with
// status 1. (A name that cannot be parsed is a display that no machine has.)
TEST(ZorvaneStudioProgram, SaysWhenTheDisplayNamedCannotBeOpened) {
  ProgramRun run;
  run.environment = {{"DISPLAY", "not-a-display"}, {"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", ""}};
  run.run([](const QString&, qint64) { return false; });
  EXPECT_TRUE(run.ended) << "the program went on without a display";
  EXPECT_EQ(run.exit_status, QProcess::NormalExit);
  EXPECT_EQ(run.exit_code, 1);
  for (const char* named : {"the X display named, \"not-a-display\", cannot be opened", "xvfb-run", "QT_QPA_PLATFORM"}) {
    EXPECT_TRUE(run.errors.contains(named)) << named << " in " << run.errors.toStdString();
  }
  EXPECT_FALSE(run.errors.contains("Reinstalling")) << run.errors.toStdString();
  EXPECT_FALSE(run.errors.contains("Could not load the Qt platform plugin")) << run.errors.toStdString();
}

// The platform-independent texts: the platforms named (the command line's before the
// environment's, options and fallbacks read as Qt reads them) and what the user is told when the
// one named cannot start, with this build's platforms.
TEST(DisplaySupport, APlatformThatCannotStartIsNamedWithThisBuildsPlatforms) {
  const QStringList platforms = {"minimal", "offscreen", "xcb"};
  struct Case {
    const char* name;
    QStringList arguments;
    std::map<std::string, QString> environment;
    QStringList named;
    QString says;  // empty: no text
  };
  const std::vector<Case> cases = {
      {"nothing named", {}, {}, {}, ""},
      {"a platform this build lacks", {}, {{"QT_QPA_PLATFORM", "foo"}}, {"foo"},
       "(QT_QPA_PLATFORM=foo): this build has no platform \"foo\""},
      {"wayland with options", {}, {{"QT_QPA_PLATFORM", "wayland:nograb"}}, {"wayland"},
       "this build has no platform \"wayland\""},
      {"the command line's first", {"-platform", "vnc"}, {{"QT_QPA_PLATFORM", "offscreen"}}, {"vnc"},
       "(-platform vnc): this build has no platform \"vnc\""},
      {"fallbacks, none of them here", {}, {{"QT_QPA_PLATFORM", "wayland;eglfs"}}, {"wayland", "eglfs"},
       "this build has no platform \"wayland\", \"eglfs\""},
      {"one of this build's that did not start", {}, {{"QT_QPA_PLATFORM", "minimal"}}, {"minimal"},
       "(QT_QPA_PLATFORM=minimal): it did not start here"},
      {"the X display's own", {}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":55"}}, {"xcb"},
       "the X display named, \":55\", cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto variable = [&](const char* name) {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? QString() : found->second;
    };
    EXPECT_EQ(named_platforms(c.arguments, variable), c.named);
    const QString message = platform_start_message(c.arguments, variable, platforms);
    if (c.says.isEmpty()) {
      EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    } else {
      EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
      EXPECT_TRUE(message.endsWith(" This build's Qt platforms: minimal, offscreen, xcb.")) << message.toStdString();
    }
  }
  // This build's own: read from the plugins' descriptions.
  const QStringList found = available_platforms({}, [](const char*) { return QString(); });
  EXPECT_TRUE(found.contains("offscreen")) << found.join(", ").toStdString();
  EXPECT_TRUE(found.contains("xcb")) << found.join(", ").toStdString();
}

// A Qt platform named that cannot start ended the program with Qt's abort (status 134) and
// "Reinstalling the application may fix this problem": the X display's own without a display (a
// login profile may set it), and platforms this build lacks. It says what is wrong and which
// platforms there are, and ends with status 1.
TEST(ZorvaneStudioProgram, SaysWhatIsWrongWithTheQtPlatformNamed) {
  struct Case {
    const char* name;
    QString platform;
    QString says;
  };
  const std::vector<Case> cases = {
      {"xcb without DISPLAY", "xcb", "the Qt platform named (QT_QPA_PLATFORM=xcb) is the X display's"},
      {"a platform that does not exist", "foo", "this build has no platform \"foo\""},
      {"a platform this build lacks", "wayland", "this build has no platform \"wayland\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.environment = {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", c.platform}, {"WAYLAND_DISPLAY", ""}};
    run.run([](const QString&, qint64) { return false; });
    EXPECT_TRUE(run.ended) << "the program went on";
    EXPECT_EQ(run.exit_status, QProcess::NormalExit);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.errors.contains(c.says)) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("This build's Qt platforms: ")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("offscreen")) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("Reinstalling")) << run.errors.toStdString();
  }
}

// Shape files named on the command line are imported in their order, relative names
// against the folder the program starts in: the missing second file is reported by the
// import after the first one was read.
TEST(ZorvaneStudioProgram, ImportsTheShapeFilesOfItsCommandLine) {
  REQUIRE_X_SERVER();
  ProgramRun run;
  const QString folder = QString::fromStdString(run.home.path()) + "/shapes";
  ASSERT_TRUE(QDir().mkpath(folder));
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetFileName((folder + "/sphere.vtk").toStdString().c_str());
  writer->SetInputData(test::makeUVSphere(10.0, 12));
  ASSERT_EQ(writer->Write(), 1);
  run.run([](const QString& log, qint64) { return log.contains("File does not exist: "); }, "",
          {"sphere.vtk", "missing.vtk"}, folder);
  EXPECT_TRUE(run.log_text.contains("File does not exist: missing.vtk")) << run.log_text.toStdString();
  EXPECT_FALSE(run.log_text.contains("File does not exist: sphere.vtk")) << run.log_text.toStdString();
}

// Mesa's software OpenGL is asked for a few rasterizer threads, unless the user named a
// count; what was there before the test is put back.
TEST(SoftwareRenderThreads, AreChosenOnlyWhereTheUserHasNotSetThem) {
  const bool was_set = qEnvironmentVariableIsSet("LP_NUM_THREADS");
  const QByteArray saved = qgetenv("LP_NUM_THREADS");

  qputenv("LP_NUM_THREADS", "7");
  limit_software_render_threads();
  EXPECT_EQ(qgetenv("LP_NUM_THREADS"), QByteArray("7"));
  // Set, even to nothing, is the user's choice.
  qputenv("LP_NUM_THREADS", "");
  limit_software_render_threads();
  EXPECT_EQ(qgetenv("LP_NUM_THREADS"), QByteArray(""));

  qunsetenv("LP_NUM_THREADS");
  limit_software_render_threads();
  const int chosen = qgetenv("LP_NUM_THREADS").toInt();
  EXPECT_GE(chosen, 1);
  EXPECT_LE(chosen, default_software_render_threads);
  EXPECT_LE(chosen, std::max(1, QThread::idealThreadCount()));

  if (was_set) {
    qputenv("LP_NUM_THREADS", saved);
  } else {
    qunsetenv("LP_NUM_THREADS");
  }
}

}  // namespace
}  // namespace zorvane
