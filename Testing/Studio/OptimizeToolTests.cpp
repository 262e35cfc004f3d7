// The optimize panel in a shown window: its form and parameters typed and clicked with
// Qt Test, and real runs started, watched, aborted and shut down from it.

#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkGenericOpenGLRenderWindow.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EventLoopWait.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Interface/Style.h"
#include "Interface/Telemetry.h"
#include "Job/WorkerThreads.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Optimize/OptimizeParameters.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/SessionTestAccess.h"
#include "Studio/StudioHarness.h"
#include "Studio/RecordingNetwork.h"
#include "Studio/WhileSaving.h"
#include "Studio/WindowHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace {

// Tests compare a field's whole style sheet with this text, so a change of spacing or colour in
// the panel's rule must be made here too. A valid field has an empty style sheet instead.
const QString red_style = "QLineEdit {background-color: rgb(255,204,203);}";

//! Telemetry posting to a recording network on the loopback address.
TelemetryConfig loopbackConfig() {
  TelemetryConfig config;
  config.host = "127.0.0.1";
  config.measurement_id = "G-TEST000001";
  config.api_secret = "test-secret";
  return config;
}

//! The events posted so far: (name, params) from each request's JSON document.
std::vector<std::pair<QString, QJsonObject>> postedEvents(const test::RecordingNetwork& network) {
  std::vector<std::pair<QString, QJsonObject>> events;
  for (const auto& request : network.requests) {
    // Only the first entry of a request's "events" array is read. A body that is not JSON, or has
    // no events, adds a pair with an empty name and empty params instead of failing here, because
    // Qt's JSON accessors fall back to empty values.
    const QJsonObject event = QJsonDocument::fromJson(request.body).object()["events"].toArray().at(0).toObject();
    events.emplace_back(event["name"].toString(), event["params"].toObject());
  }
  return events;
}

//! The widget Tab moves to from `widget`.
QWidget* nextTab(QWidget* widget) {
  // The focus chain is a ring, so the walk ends back at `widget` when nothing else in it takes Tab
  // focus, and `widget` itself is returned. The walk ignores whether a widget is hidden or
  // disabled: it checks the order of the chain, not where a key press would land.
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  return next;
}

// Matches a whole line exactly; for lines that end in a varying duration the tests use
// startingWith instead.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

//! The first line starting with `prefix`, or "".
std::string startingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& line : lines) {
    // rfind with position 0 can match only at the start of the line, so a line that has the prefix
    // further on is passed over.
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

// Fixture that holds a real session, preferences and panel. SetUp shows the panel over a session
// without a project; a test that needs data calls open(), which swaps in a new session and has the
// panel read it.
class OptimizeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_X_SERVER();
    session_ = QSharedPointer<Session>::create(prefs_);
    tool_ = std::make_unique<OptimizeTool>(prefs_, *telemetry_);
    tool_->set_session(session_);
    tool_->load_params();
    tool_->resize(320, 800);
    tool_->show();
    // The tests click child widgets and ask isVisible(), which is true only when the widget's
    // ancestors are shown, so the panel has to be on screen before a test body starts.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tool_.get()));
  }

  void TearDown() override {
    // A run still going must end before its panel goes.
    if (tool_) tool_->shutdown_threads();
    // The order matters: the run is told to stop, its thread is waited for, and then the events it
    // queued are delivered while the panel and session still exist. The null check on the panel
    // covers a SetUp that was skipped before creating it.
    WorkerThreads::wait_all(60000);
    QCoreApplication::processEvents();
  }

  //! Writes the study (groomed meshes, no particles) into `folder`, saves it as
  //! "study.zvproj" there and opens it in a new session given to the panel.
  void open(test::AnalysisStudy study, const std::string& folder,
            const std::vector<int>& stored_counts = {}) {
    // Set here whatever the caller asked for, so a study opened by this fixture starts without
    // particles. The study is taken by value, so the caller's copy keeps its setting.
    study.particle_files = false;
    auto project = test::makeAnalysisProject(folder, study);
    if (!stored_counts.empty()) {
      // The counts go into the project before it is saved, so the panel gets them by way of the
      // file, as with a stored project. With no counts given nothing is written to the optimize
      // group, and the panel falls back to its defaults.
      OptimizeParameters params(project);
      params.set_number_of_particles(stored_counts);
      params.save_to_project();
    }
    // A fatal assertion leaves only this helper, not the test that called it; the test then goes
    // on with whatever session is current.
    ASSERT_TRUE(project->save(folder + "/study.zvproj"));
    session_ = QSharedPointer<Session>::create(prefs_);
    test::useWindowDialogs(*session_);
    ASSERT_TRUE(session_->load_project(QString::fromStdString(folder + "/study.zvproj")));
    tool_->set_session(session_);
    tool_->load_params();
  }
  void open(test::AnalysisStudy study = {}, const std::vector<int>& stored_counts = {}) {
    open(study, dir_.path(), stored_counts);
  }

  QLineEdit* field(const char* name) { return tool_->findChild<QLineEdit*>(name); }
  QCheckBox* box(const char* name) { return tool_->findChild<QCheckBox*>(name); }
  QPushButton* runButton() { return tool_->findChild<QPushButton*>("run_optimize_button"); }
  QPushButton* restoreButton() { return tool_->findChild<QPushButton*>("restoreDefaults"); }
  // The boxes are created by the panel for the project at hand, so the pointers hold only until
  // the next open(). The tests read the list in domain order: index 1 is the box for "domain1".
  std::vector<QLineEdit*> domainBoxes() {
    return tool_->findChild<QWidget*>("domain_widget")->findChildren<QLineEdit*>().toVector().toStdVector();
  }
  // Fetched from the current session's project at every call, so a store or a restore made in
  // between is seen.
  Parameters optimizeGroup() { return session_->get_project()->get_parameters("optimize"); }
  void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
  // clear() changes the text from code, whereas the key clicks pass through the field's validator
  // one character at a time. A refused character therefore leaves the field empty, and an empty
  // `text` is the way to test an empty field.
  void retype(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }

  test::TempDir dir_;
  test::CurrentDirGuard guard_;
  Preferences prefs_;
  test::RecordingNetwork network_;
  // Declared after the preferences and the network it is given, and before the panel that refers
  // to it: members are destroyed in reverse order, so the panel goes first and the network
  // outlives the telemetry.
  std::unique_ptr<Telemetry> telemetry_ = std::make_unique<Telemetry>(prefs_, loopbackConfig(), &network_);
  QSharedPointer<Session> session_;
  std::unique_ptr<OptimizeTool> tool_;
};

// Opens a study with no stored optimize parameters, so the values seen are the panel's own
// defaults. The check boxes are then clicked on one after the other and stay on.
TEST_F(OptimizeToolTest, FormOfAOneDomainProjectShowsTheDefaults) {
  open();
  const std::vector<std::pair<const char*, QString>> texts = {
      {"number_of_particles", "128"},        {"initial_relative_weighting", "0.05"},
      {"relative_weighting", "1"},           {"starting_regularization", "1000"},
      {"ending_regularization", "10"},       {"iterations_per_split", "1000"},
      {"optimization_iterations", "1000"},   {"normals_strength", "10"},
      {"geodesics_to_landmarks_weight", "1"}, {"procrustes_interval", "10"},
      {"multiscale_particles", "32"},        {"narrow_band", "4"},
  };
  for (const auto& [name, text] : texts) {
    ASSERT_NE(field(name), nullptr) << name;
    EXPECT_EQ(field(name)->text(), text) << name;
    EXPECT_TRUE(field(name)->styleSheet().isEmpty()) << name;
  }
  EXPECT_EQ(tool_->findChild<QStackedWidget*>("particle_stack")->currentIndex(), 0);
  EXPECT_TRUE(field("number_of_particles")->isVisible());
  EXPECT_TRUE(domainBoxes().empty());
  EXPECT_EQ(field("number_of_particles")->toolTip(), "Number of correspondence points to generate");
  EXPECT_EQ(tool_->findChild<QLabel*>("label_24")->text(), "Narrow Band");

  for (const char* name : {"use_geodesic_distance", "use_normals", "use_geodesics_from_landmarks", "procrustes",
                           "procrustes_scaling", "multiscale", "use_landmarks", "use_disentangled_ssm"}) {
    EXPECT_FALSE(box(name)->isChecked()) << name;
  }
  EXPECT_TRUE(box("procrustes_rotation_translation")->isChecked());

  // Dependent fields wait for their check box.
  struct Rule {
    const char* check;
    std::vector<QWidget*> dependents;
  };
  const std::vector<Rule> rules = {
      {"use_normals", {field("normals_strength")}},
      {"procrustes", {box("procrustes_scaling"), box("procrustes_rotation_translation"), field("procrustes_interval")}},
      {"multiscale", {field("multiscale_particles")}},
      {"use_geodesics_from_landmarks", {field("geodesics_to_landmarks_weight")}},
  };
  for (const auto& rule : rules) {
    for (QWidget* w : rule.dependents) EXPECT_FALSE(w->isEnabled()) << rule.check;
    click(box(rule.check));
    for (QWidget* w : rule.dependents) EXPECT_TRUE(w->isEnabled()) << rule.check;
  }
  // At this point the four clicked check boxes are all on, so this also shows that the defaults of
  // the newly enabled fields are valid.
  EXPECT_TRUE(runButton()->isEnabled());
  EXPECT_EQ(runButton()->text(), "Run Optimize");
  EXPECT_EQ(runButton()->styleSheet(), normal_button_ss);
  EXPECT_EQ(restoreButton()->styleSheet(), normal_button_ss);

  // Tab order from the particle field down to the buttons.
  std::vector<QWidget*> order = {field("number_of_particles"), field("initial_relative_weighting"),
                                 field("relative_weighting"), field("starting_regularization")};
  // Checks neighbouring pairs: each field must lead straight to the next one in the list, with no
  // other Tab stop between them.
  for (size_t i = 1; i < order.size(); i++) EXPECT_EQ(nextTab(order[i - 1]), order[i]);
  EXPECT_EQ(nextTab(field("narrow_band")), runButton());
  EXPECT_EQ(nextTab(runButton()), restoreButton());
}

// A project with several domains shows the second page of the particle stack, with one box per
// domain, in place of the single field.
TEST_F(OptimizeToolTest, OneParticleCountPerDomain) {
  test::AnalysisStudy three;
  three.subjects = 2;
  three.domains = 3;
  // Two counts are stored for three domains: the third box has no stored value and shows the
  // default, which gives 200, 300, 128.
  open(three, std::vector<int>{200, 300});
  EXPECT_EQ(tool_->findChild<QStackedWidget*>("particle_stack")->currentIndex(), 1);
  const auto boxes = domainBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  std::vector<QString> texts, labels;
  for (auto* b : boxes) texts.push_back(b->text());
  for (auto* label : tool_->findChild<QWidget*>("domain_widget")->findChildren<QLabel*>()) labels.push_back(label->text());
  EXPECT_EQ(texts, (std::vector<QString>{"200", "300", "128"}));
  EXPECT_EQ(labels, (std::vector<QString>{"domain0", "domain1", "domain2"}));
  EXPECT_EQ(nextTab(boxes[2]), field("initial_relative_weighting"));

  retype(boxes[1], "64");
  tool_->store_params();
  // One box was retyped, yet all three counts are stored, including the 128 that had come from the
  // default: 200, 300, 128 becomes 200, 64, 128.
  EXPECT_EQ(OptimizeParameters(session_->get_project()).get_number_of_particles(), (std::vector<int>{200, 64, 128}));

  // A "0" in a domain box is invalid like the single field.
  retype(boxes[0], "0");
  EXPECT_EQ(boxes[0]->styleSheet(), red_style);
  EXPECT_FALSE(runButton()->isEnabled());

  // Back to one domain: the boxes go, the single field is shown and stored.
  test::TempDir other;
  test::AnalysisStudy one;
  one.subjects = 2;
  // The second study goes into a folder of its own, since open() uses the same project file name
  // every time.
  open(one, other.path());
  EXPECT_TRUE(domainBoxes().empty());
  // findChildren also returns hidden widgets and those merely waiting for a deferred delete, so an
  // empty result means the labels have really left the widget tree.
  EXPECT_EQ(tool_->findChild<QWidget*>("domain_widget")->findChildren<QLabel*>().size(), 0);
  EXPECT_EQ(tool_->findChild<QStackedWidget*>("particle_stack")->currentIndex(), 0);
  EXPECT_TRUE(field("number_of_particles")->isVisible());
  tool_->store_params();
  // A vector of one: the counts of the three-domain project opened before do not carry over.
  EXPECT_EQ(OptimizeParameters(session_->get_project()).get_number_of_particles(), (std::vector<int>{128}));
}

TEST_F(OptimizeToolTest, TypedValuesAreValidated) {
  open();
  // A disabled widget ignores key events, so the check boxes that govern two of the fields below
  // are switched on first.
  click(box("procrustes"));
  click(box("multiscale"));
  struct Case {
    const char* field;
    QString typed;
    QString shown;  // the text after typing
    bool valid;
  };
  // Zero is refused for particle counts and for iterations per split, but allowed for the
  // optimization iterations and the Procrustes interval. A minus sign is rejected as it is typed,
  // so that field ends up empty and is invalid for being empty.
  const std::vector<Case> cases = {
      {"number_of_particles", "0", "0", false},
      {"iterations_per_split", "0", "0", false},
      {"multiscale_particles", "0", "0", false},
      {"optimization_iterations", "0", "0", true},
      {"procrustes_interval", "0", "0", true},
      {"relative_weighting", "", "", false},
      {"number_of_particles", "-", "", false},
      {"initial_relative_weighting", "-", "", false},
      {"narrow_band", "2.5", "2.5", true},
      {"starting_regularization", "1e3", "1e3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- '" + c.typed.toStdString() + "'");
    QLineEdit* edit = field(c.field);
    const QString original = edit->text();
    retype(edit, c.typed);
    EXPECT_EQ(edit->text(), c.shown);
    EXPECT_EQ(edit->styleSheet(), c.valid ? QString() : red_style);
    EXPECT_EQ(runButton()->isEnabled(), c.valid);
    // Puts back a valid text before the next case; with one field left invalid the run button
    // would stay disabled and hide the next result.
    edit->setText(original);
    EXPECT_TRUE(edit->styleSheet().isEmpty());
    EXPECT_TRUE(runButton()->isEnabled());
  }

  // A minus typed into a filled field changes nothing.
  QTest::keyClicks(field("number_of_particles"), "-");
  EXPECT_EQ(field("number_of_particles")->text(), "128");

  // The light red a person sees.
  retype(field("iterations_per_split"), "0");
  QCoreApplication::processEvents();
  const QImage image = test::save_screenshot(field("iterations_per_split"), "invalid_field");
  // Samples a point 8 pixels in from the right edge at mid height, clear of the border and of the
  // single digit at the left, so the pixel is plain background.
  EXPECT_EQ(QColor(image.pixel(image.width() - 8, image.height() / 2)), QColor(255, 204, 203));
}

// A German locale writes 0,05, and a validator working in it would not take "0.05" as that number.
// The panel has to accept the point whatever the default locale is.
TEST_F(OptimizeToolTest, DecimalPointIsAcceptedUnderACommaLocale) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  OptimizeTool german(prefs_, *telemetry_);
  german.set_session(session_);
  german.show();
  // The default locale is global to the process, so it is put back as soon as the panel is built
  // and shown; `previous` was taken before the change and keeps the old value.
  QLocale::setDefault(previous);
  auto* edit = german.findChild<QLineEdit*>("initial_relative_weighting");
  edit->clear();
  QTest::keyClicks(edit, "0.05");
  EXPECT_EQ(edit->text(), "0.05");
  EXPECT_TRUE(edit->styleSheet().isEmpty());
}

// Covers both directions: a store writes a full set of parameters even when nothing was stored
// before, and a restore empties the group again and does not write the defaults into it.
TEST_F(OptimizeToolTest, StoringAndRestoringDefaults) {
  open();
  ASSERT_TRUE(optimizeGroup().get_map().empty());
  // This value has no field in the expected form: it comes from the preferences and is written
  // with the rest at a store.
  prefs_.set_geodesic_cache_multiplier(3);
  retype(field("relative_weighting"), "");
  tool_->store_params();
  std::vector<std::string> keys;
  for (const auto& entry : optimizeGroup().get_map()) keys.push_back(entry.first);
  const std::vector<std::string> expected = {
      "number_of_particles",   "initial_relative_weighting", "relative_weighting",
      "starting_regularization", "ending_regularization",    "iterations_per_split",
      "optimization_iterations", "use_geodesic_distance",    "use_normals",
      "normals_strength",      "use_geodesics_to_landmarks", "geodesics_to_landmarks_weight",
      "use_disentangled_ssm",  "procrustes",                 "procrustes_scaling",
      "procrustes_rotation_translation", "procrustes_interval", "multiscale",
      "multiscale_particles",  "use_landmarks",              "geodesic_cache_multiplier",
      "optimize_output_prefix", "narrow_band"};
  // The comparison includes the order, which is the order the parameter map yields, so a key
  // added, dropped or moved fails here. The check box named use_geodesics_from_landmarks is stored
  // under use_geodesics_to_landmarks.
  EXPECT_EQ(keys, expected);
  const OptimizeParameters stored(session_->get_project());
  // Storing does not refuse an invalid form: the emptied field is written as 0, not as its default
  // of 1.
  EXPECT_EQ(stored.get_relative_weighting(), 0.0);
  EXPECT_EQ(stored.get_geodesic_cache_multiplier(), 3);
  // The folder is stored as a template with its placeholder; the names of the files a run writes
  // carry the project's name instead, as in study_particles/.
  EXPECT_EQ(stored.get_optimize_output_prefix(), "<project>_particles");

  retype(field("initial_relative_weighting"), "0.5");
  retype(field("narrow_band"), "7");
  click(restoreButton());
  EXPECT_TRUE(optimizeGroup().get_map().empty());
  EXPECT_EQ(field("initial_relative_weighting")->text(), "0.05");
  EXPECT_EQ(field("narrow_band")->text(), "4");
  EXPECT_EQ(field("relative_weighting")->text(), "1");
}

// The user's template names the particle folder at every store, but a project that names
// a folder outside itself keeps it, as the command line writes there too.
TEST_F(OptimizeToolTest, AProjectsParticleFolderOutsideItIsKept) {
  for (const auto& [in_project, stored_after] : std::vector<std::pair<std::string, std::string>>{
           {"../particles", "../particles"}, {"../<project>_particles", "../<project>_particles"},
           {"mine", "<project>_particles"}}) {
    SCOPED_TRACE(in_project);
    // Opening again writes a new project, so the folder stored by the previous case is gone.
    open();
    OptimizeParameters params(session_->get_project());
    params.set_optimize_output_prefix(in_project);
    params.save_to_project();
    tool_->store_params();
    EXPECT_EQ(OptimizeParameters(session_->get_project()).get_optimize_output_prefix(), stored_after);
  }
}

// No project is opened, so the panel still has the empty session from SetUp. The fields are valid,
// which leaves the missing groomed data as the reason for the disabled button.
TEST_F(OptimizeToolTest, NoGroomedDataKeepsTheRunButtonDisabled) {
  EXPECT_FALSE(session_->get_groomed_present());
  tool_->update_run_button();
  EXPECT_FALSE(runButton()->isEnabled());
  EXPECT_TRUE(field("number_of_particles")->styleSheet().isEmpty());
}

TEST_F(OptimizeToolTest, RunNeedsASavedProject) {
  open();
  // The name is removed after a normal open, so the groomed data is there and the button can be
  // clicked; the missing file name is the one thing left to stop the run.
  SessionTestAccess::set_filename(*session_, "");
  QSignalSpy started(tool_.get(), &OptimizeTool::optimize_start);
  test::LogCapture log;
  const int threads = WorkerThreads::count();
  click(runButton());
  EXPECT_EQ(log.errors(), std::vector<std::string>{"Project must be saved before running Optimize"});
  EXPECT_TRUE(runButton()->isEnabled());
  EXPECT_EQ(started.count(), 0);
  // The refusal comes before any worker thread is started, so the count is the same as before the
  // click.
  EXPECT_EQ(WorkerThreads::count(), threads);
}

using zorvane::test::waitFor;

//! A panel over a saved project of four groomed spheres, set for a short run.
class OptimizeToolRuns : public OptimizeToolTest {
 protected:
  void SetUp() override {
    OptimizeToolTest::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be asked for here;
    // without this the code below would use a panel that was never created.
    if (IsSkipped()) return;
    test::AnalysisStudy study;
    study.subjects = 4;
    study.resolution = 16;
    open(study);
    retype(field("number_of_particles"), "32");
    retype(field("iterations_per_split"), "50");
    retype(field("optimization_iterations"), "100");
    ASSERT_TRUE(runButton()->isEnabled());
    // The telemetry consent question is answered Yes.
    test::dialogs().answers.push_back(true);
    // The receiver is the context object of these connections. It belongs to this class, so it is
    // destroyed before the base's panel and session, and the connections to the members here end
    // with it. The connections must follow open(), since that replaces the session being listened
    // to.
    QObject::connect(tool_.get(), &OptimizeTool::progress, &receiver_, [this](int value) { progress_.push_back(value); });
    QObject::connect(session_.data(), &Session::points_changed, &receiver_, [this] {
      if (running_) points_while_running_++;
    });
    QObject::connect(tool_.get(), &OptimizeTool::optimize_complete, &receiver_, [this] {
      running_ = false;
      completed_++;
    });
  }

  //! Clicks Run and waits until the run has ended.
  bool runToEnd(int ms = 120000) {
    click(runButton());
    return waitForEnd(ms);
  }
  bool waitForEnd(int ms = 120000) {
    // The panel signals optimize_complete for failed and aborted runs too, so this waits for any
    // end, not for success. The counter is not reset, so a second run in the same test would count
    // as ended at once.
    return waitFor([this] { return completed_ > 0; }, ms) && WorkerThreads::wait_all(ms);
  }
  std::string projectFile() { return dir_.path() + "/study.zvproj"; }
  std::string readProject() { return test::readFile(projectFile()); }

  QObject receiver_;
  std::vector<int> progress_;
  // True from the start of the fixture, not from the click, and cleared at the run's end, so
  // particle changes that come after completion are not counted.
  bool running_ = true;
  int points_while_running_ = 0;
  int completed_ = 0;
};

// Follows a successful run through all it leaves behind: the log, the progress values, the
// telemetry event, the particle files, the session's particles and the saved project.
TEST_F(OptimizeToolRuns, ASavedProjectIsOptimizedAndSaved) {
  test::LogCapture log;
  QSignalSpy started(tool_.get(), &OptimizeTool::optimize_start);
  click(runButton());
  EXPECT_FALSE(runButton()->isEnabled());
  EXPECT_EQ(started.count(), 1);
  ASSERT_TRUE(waitForEnd());
  QCoreApplication::processEvents();

  const auto& messages = log.messages();
  const auto at = [&messages](const std::string& text) {
    // Gives the position of the first equal message, or the number of messages when there is none.
    // A missing message is thus larger than any real position and fails the comparison in which it
    // stands on the left; the last one is known to be present.
    return std::find(messages.begin(), messages.end(), text) - messages.begin();
  };
  const std::string complete = startingWith(messages, "Optimize Complete.  Duration: ");
  ASSERT_FALSE(complete.empty());
  EXPECT_LT(at("Please wait: running optimize step..."), at("Loading data..."));
  EXPECT_LT(at("Loading data..."), at("Optimizing correspondence..."));
  EXPECT_LT(at("Optimizing correspondence..."), at(complete));
  EXPECT_TRUE(QRegularExpression("^Optimize Complete\\.  Duration: \\d+\\.\\d seconds$")
                  .match(QString::fromStdString(complete))
                  .hasMatch())
      << complete;
  EXPECT_TRUE(log.errors().empty()) << log.errors().front();
  EXPECT_EQ(progress_, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_GE(points_while_running_, 3);  // cleared, the empty first pull, and live snapshots

  // Telemetry, with the duration as logged and the first shape's particle count.
  const auto events = postedEvents(network_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "optimize");
  const QJsonObject params = events[0].second;
  const std::string duration = complete.substr(std::string("Optimize Complete.  Duration: ").size());
  ASSERT_TRUE(params["duration_seconds"].isString());
  // The log line ends in, say, "12.3 seconds" and the event carries "12.3", so the unit is added
  // before comparing.
  EXPECT_EQ(params["duration_seconds"].toString().toStdString() + " seconds", duration);
  // The count goes out as a JSON integer, the duration as text.
  EXPECT_TRUE(QRegularExpression("\"num_particles\": 32\\b").match(QString::fromUtf8(network_.requests[0].body)).hasMatch())
      << network_.requests[0].body.toStdString();
  // toInt() alone would not tell 32 from 32.0, which is why the raw body is matched as well.
  EXPECT_EQ(params["num_particles"].toInt(), 32);
  EXPECT_EQ(session_->get_num_particles(), 32);

  // Every subject's particle files, under the names set up for the run, hold the
  // session's particles.
  const QDir folder(QString::fromStdString(dir_.path()));
  const auto shapes = session_->get_shapes();
  ASSERT_EQ(shapes.size(), 4u);
  for (const auto& shape : shapes) {
    const auto subject = shape->get_subject();
    const auto local = subject->get_local_particle_filenames();
    const auto world = subject->get_world_particle_filenames();
    ASSERT_EQ(local.size(), 1u);
    ASSERT_EQ(world.size(), 1u);
    EXPECT_NE(local[0].find("study_particles/"), std::string::npos) << local[0];
    EXPECT_TRUE(QFile::exists(folder.filePath(QString::fromStdString(local[0])))) << local[0];
    EXPECT_TRUE(QFile::exists(folder.filePath(QString::fromStdString(world[0])))) << world[0];
    // Three coordinates for each of the 32 particles make 96 numbers.
    EXPECT_EQ(shape->get_particles().get_local_particles(0).size(), 96);
    EXPECT_EQ(subject->get_procrustes_transforms().size(), 1u);
  }
  // The test never saves, so the particle names in the file on disk come from the run's own save
  // at its end.
  EXPECT_NE(readProject().find("_local.particles"), std::string::npos);
  EXPECT_EQ(runButton()->text(), "Run Optimize");
  EXPECT_TRUE(runButton()->isEnabled());
}

// The file is changed after the click, so the run starts from an unchanged project and the
// conflict is met when the run saves at its end.
TEST_F(OptimizeToolRuns, TheRunsSaveAsksWhenTheProjectChangedOnDiskMeanwhile) {
  click(runButton());
  // Another program rewrites the project while the run goes.
  const std::string elsewhere = readProject() + "\n";
  test::writeFile(projectFile(), elsewhere);
  test::dialogs().reset();
  ASSERT_TRUE(waitForEnd());
  QCoreApplication::processEvents();
  int asked = 0;
  for (const auto& shown : test::boxes()) {
    asked += shown.kind == "changed file question" ? 1 : 0;
  }
  // Answered Cancel: the other program's file stays.
  EXPECT_EQ(asked, 1);
  // The added newline makes the text differ from anything the session wrote, so equality shows
  // that the run did not overwrite the file.
  EXPECT_EQ(readProject(), elsewhere);
}

TEST_F(OptimizeToolRuns, AbortStopsTheRunWithoutSaving) {
  // Enough iterations that the run is still going when the abort comes.
  retype(field("optimization_iterations"), "20000");
  test::LogCapture log;
  click(runButton());
  // The button turns into the abort button a second after the click, also when the window
  // refreshes the panel meanwhile (as it does when the run's first particles arrive).
  EXPECT_FALSE(runButton()->isEnabled());
  // Stands for the window's refresh of the panel. It must not enable the button early, or a second
  // click could come before the button has become the abort button.
  tool_->enable_actions();
  EXPECT_FALSE(runButton()->isEnabled());
  EXPECT_NE(runButton()->text(), "Abort Optimize");
  ASSERT_TRUE(waitFor([this] { return runButton()->text() == "Abort Optimize"; }, 5000));
  EXPECT_TRUE(runButton()->isEnabled());
  EXPECT_EQ(runButton()->styleSheet(), abort_button_ss);
  // While the run is active, an invalid field disables the abort button too.
  retype(field("narrow_band"), "");
  EXPECT_FALSE(runButton()->isEnabled());
  retype(field("narrow_band"), "4");
  // The first two changes can be the clearing and an empty pull, so the third is the first one
  // sure to bring live particles.
  ASSERT_TRUE(waitFor([this] { return points_while_running_ >= 3; }, 60000));
  const std::string saved = readProject();

  click(runButton());
  EXPECT_EQ(runButton()->text(), "Aborting...");
  EXPECT_FALSE(runButton()->isEnabled());
  // A snapshot that arrives now changes nothing.
  const Eigen::VectorXd shown = session_->get_shapes()[0]->get_particles().get_combined_local_particles();
  // Called directly to imitate a snapshot that was already on its way when the abort was clicked;
  // the particles must stay exactly as they were.
  tool_->handle_progress(0, "");
  EXPECT_EQ(session_->get_shapes()[0]->get_particles().get_combined_local_particles(), shown);
  ASSERT_TRUE(waitForEnd());
  QCoreApplication::processEvents();
  // The aborted run's particles are gone: the shapes show what the project names, none.
  EXPECT_EQ(session_->get_shapes()[0]->get_particles().get_combined_local_particles().size(), 0);

  EXPECT_TRUE(contains(log.messages(), "Aborted Optimize"));
  EXPECT_TRUE(contains(log.messages(), "Optimization Aborted!"));
  EXPECT_FALSE(startingWith(log.messages(), "Optimize Failed.  Duration: ").empty());
  EXPECT_TRUE(startingWith(log.messages(), "Optimize Complete.").empty());
  EXPECT_EQ(readProject(), saved);
  EXPECT_TRUE(network_.requests.empty());
  // The progress ends at 100 for an aborted run too, so a listener waiting for the bar to fill is
  // not left hanging.
  EXPECT_EQ(progress_.back(), 100);
  EXPECT_EQ(runButton()->text(), "Run Optimize");
  EXPECT_EQ(runButton()->styleSheet(), normal_button_ss);
  EXPECT_TRUE(runButton()->isEnabled());
}

TEST_F(OptimizeToolRuns, AFailingRunEndsAsFailed) {
  // Removed after the project was loaded, so the button is still enabled and the failure arises
  // inside the run, on reading the data.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(dir_.path() + "/s2_d0_groomed.vtk")));
  test::LogCapture log;
  ASSERT_TRUE(runToEnd());
  QCoreApplication::processEvents();
  EXPECT_FALSE(log.errors().empty());
  EXPECT_FALSE(startingWith(log.messages(), "Optimize Failed.  Duration: ").empty());
  // A failure ends with the same signal as a success, and sends it once.
  EXPECT_EQ(completed_, 1);
  EXPECT_TRUE(network_.requests.empty());
  EXPECT_EQ(runButton()->text(), "Run Optimize");
  EXPECT_TRUE(runButton()->isEnabled());
}

// A save lets the event loop run while its files are written: a run's failure that it
// delivers then waits for the save's end, as a run's completion does, and only then
// returns the panel to Idle and restores the shapes' particles.
TEST_F(OptimizeToolRuns, AFailureDeliveredWhileTheProjectIsSavedWaitsForTheSave) {
  ASSERT_TRUE(QFile::remove(QString::fromStdString(dir_.path() + "/s2_d0_groomed.vtk")));
  test::LogCapture log;
  click(runButton());
  ASSERT_TRUE(tool_->is_running());
  // Both flags start with the value that fails the checks below, so the test cannot pass if the
  // look during the save never takes place.
  bool running_while_saving = false;
  bool failed_while_saving = true;
  // The run fails on its thread while the save holds its commit; its failure is queued
  // to the window before the look below.
  EXPECT_TRUE(test::deliverWhileSaving([this] { EXPECT_TRUE(session_->save_project("")); },
                                       [&] {
                                         running_while_saving = tool_->is_running();
                                         failed_while_saving =
                                             !startingWith(log.messages(), "Optimize Failed.  Duration: ").empty();
                                       },
                                       [] { WorkerThreads::wait_all(60000); }));
  EXPECT_TRUE(running_while_saving);
  EXPECT_FALSE(failed_while_saving);
  // The save has returned, but the held-back failure is handled only when the event loop runs
  // again, in the wait that follows.
  EXPECT_EQ(completed_, 0);
  ASSERT_TRUE(waitForEnd());
  QCoreApplication::processEvents();
  EXPECT_FALSE(tool_->is_running());
  EXPECT_EQ(completed_, 1);
  EXPECT_FALSE(startingWith(log.messages(), "Optimize Failed.  Duration: ").empty());
  EXPECT_EQ(runButton()->text(), "Run Optimize");
}

TEST_F(OptimizeToolRuns, ShuttingDownAbortsTheRunOnItsThread) {
  retype(field("optimization_iterations"), "20000");
  test::LogCapture log;
  const int threads = WorkerThreads::count();
  click(runButton());
  // A run uses one worker thread, and it is already counted when the click returns.
  EXPECT_EQ(WorkerThreads::count(), threads + 1);
  ASSERT_TRUE(waitFor([this] { return points_while_running_ >= 3; }, 60000));
  // The shutdown message goes to standard error and not to the log, so it has to be captured
  // separately and around this call alone.
  testing::internal::CaptureStderr();
  tool_->shutdown_threads();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Shut Down Optimization Threads\n"), std::string::npos);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(WorkerThreads::count(), threads);
  QCoreApplication::processEvents();
  EXPECT_TRUE(contains(log.messages(), "Optimization Aborted!"));
  EXPECT_FALSE(startingWith(log.messages(), "Optimize Failed.  Duration: ").empty());
  // This message belongs to the abort button. A shutdown stops the run without it, though the run
  // itself ends as aborted and failed in both cases.
  EXPECT_FALSE(contains(log.messages(), "Aborted Optimize"));
}

//! The run watched in a shown viewer grid with its display controller, redrawn on every
//! particle change as the main window does.
class OptimizeToolLiveView : public OptimizeToolRuns {
 protected:
  void SetUp() override {
    OptimizeToolRuns::SetUp();
    // A fatal failure is checked as well as a skip, because the steps below need the opened
    // session and an assertion in the base only left the base's function.
    if (IsSkipped() || HasFatalFailure()) return;
    widget_ = std::make_unique<QVTKOpenGLNativeWidget>();
    window_ = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    widget_->setRenderWindow(window_);
    widget_->resize(600, 600);
    widget_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));
    session_->set_display_mode(DisplayMode::Groomed);
    // With automatic sizing off the glyphs keep one size throughout the run, so differences
    // between the pictures come from the particles' places and number.
    prefs_.set_glyph_auto_size(false);
    prefs_.set_glyph_size(1.5f);
    prefs_.set_glyph_quality(10);
    for (const auto& shape : session_->get_shapes()) {
      // Has the surfaces loaded before the first picture; one that arrived later would change
      // pixels and be taken for glyphs.
      ASSERT_TRUE(shape->get_groomed_meshes(true).valid());
    }
    lightbox_ = QSharedPointer<Lightbox>::create();
    visualizer_ = QSharedPointer<Visualizer>::create(prefs_);
    visualizer_->set_lightbox(lightbox_);
    visualizer_->set_session(session_);
    lightbox_->set_render_window(window_);
    // Two by two tiles, one for each of the study's four subjects.
    lightbox_->set_tile_layout(2, 2);
    QObject::connect(session_.data(), &Session::points_changed, &receiver_, [this] {
      visualizer_->update_lut();
      visualizer_->update_samples();
    });
    visualizer_->display_samples();
    visualizer_->reset_camera();
  }

  void TearDown() override {
    // The base goes first: it ends the run and delivers the remaining events, and a particle
    // change among them still calls the visualizer, which must not have been released yet.
    OptimizeToolRuns::TearDown();
    // The grid goes before the window it draws into.
    visualizer_.reset();
    lightbox_.reset();
  }

  //! Pixels that differ from the picture without particles: the glyphs.
  static std::vector<bool> glyphPixels(const QImage& image, const QImage& bare) {
    std::vector<bool> mask(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); y++) {
      for (int x = 0; x < image.width(); x++) {
        // Row by row: in a picture 600 pixels wide, the pixel at x 5, y 2 has index 1205. Both
        // pictures must have the same size, since the bare one is read at the same coordinates.
        mask[static_cast<size_t>(y) * image.width() + x] = image.pixel(x, y) != bare.pixel(x, y);
      }
    }
    return mask;
  }

  std::unique_ptr<QVTKOpenGLNativeWidget> widget_;
  vtkSmartPointer<vtkGenericOpenGLRenderWindow> window_;
  QSharedPointer<Lightbox> lightbox_;
  QSharedPointer<Visualizer> visualizer_;
};

TEST_F(OptimizeToolLiveView, TheGridShowsTheParticlesWhileTheRunIterates) {
  const QImage bare = test::save_screenshot(window_, "before_run");
  // The first picture with live particles, taken while the run iterates.
  QImage live;
  QObject::connect(session_.data(), &Session::points_changed, &receiver_, [&] {
    // Takes one picture only. The particle count skips the changes that clear the shapes or bring
    // nothing yet, and the flag skips those after completion. Qt calls slots in the order they
    // were connected, so the fixture's slot has already updated the glyphs when this one runs.
    if (live.isNull() && running_ && session_->get_num_particles() > 0) {
      live = test::save_screenshot(window_, "live_particles");
    }
  });
  ASSERT_TRUE(runToEnd());
  QCoreApplication::processEvents();
  ASSERT_EQ(completed_, 1);
  ASSERT_FALSE(live.isNull()) << "no particles arrived while the run iterated";
  const QImage after = test::save_screenshot(window_, "after_run");
  ASSERT_EQ(after.size(), bare.size());

  const std::vector<bool> during = glyphPixels(live, bare);
  const std::vector<bool> finished = glyphPixels(after, bare);
  const auto count = [](const std::vector<bool>& mask) { return std::count(mask.begin(), mask.end(), true); };
  EXPECT_GT(count(during), 0);
  EXPECT_GT(count(finished), 0);
  // The glyphs moved: some pixels are glyph in one picture and not in the other.
  size_t moved = 0;
  // Counts pixels set in exactly one of the two masks. Glyphs that had stayed where they were
  // would give two equal masks and a count of 0.
  for (size_t i = 0; i < during.size(); i++) moved += during[i] != finished[i] ? 1 : 0;
  EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace zorvane
