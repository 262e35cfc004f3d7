// The analysis panel's Python jobs on the real Python worker: against a stand-in package
// (Testing/data/python/jobs) whose functions return what the test chooses, and against
// the application's own statistics package as its installer sets it up. Each case starts
// the interpreter, so each is its own CTest entry.
#include <gtest/gtest.h>

// Qt's "slots" keyword is a macro, and Python's headers use the word as a name.
#pragma push_macro("slots")
#undef slots
#include <pybind11/embed.h>
#include <pybind11/stl.h>
#pragma pop_macro("slots")

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSharedPointer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <QCheckBox>
#include <QComboBox>

#include "EventLoopWait.h"
#include "Analysis/AnalysisJobFactory.h"
#include "Analysis/AnalysisTool.h"
#include "Analysis/ChartWidget.h"
#include "Analyze/Shape.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Studio/AnalysisSessions.h"
#include "Job/GroupPvalueJob.h"
#include "Job/Job.h"
#include "Job/NetworkAnalysisJob.h"
#include "Job/StatsGroupLDAJob.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Python/PythonWorker.h"
#include "Studio/PythonTestSupport.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

namespace py = pybind11;
using test::LogCapture;

//! Runs a piece of Python in the interpreter; `after` then reads what it needs from the
//! scope (still on the interpreter thread).
class ScriptJob : public Job {
 public:
  explicit ScriptJob(std::string code, std::function<void(py::dict&)> after = {})
      : code_(std::move(code)), after_(std::move(after)) {}
  void run() override {
    py::dict scope;
    py::exec(code_, scope);
    if (after_) {
      after_(scope);
    }
  }
  QString name() override { return "Script"; }

 private:
  std::string code_;
  std::function<void(py::dict&)> after_;
};

using zorvane::test::waitFor;

//! What the GUI thread heard of one job, through queued connections as a panel would.
struct Heard {
  QObject context;
  std::vector<double> progress;
  int finished = 0;
};

//! Runs the job on the worker and waits for its `finished`; what was heard of it.
std::shared_ptr<Heard> runAndWait(PythonWorker& worker, QSharedPointer<Job> job) {
  auto heard = std::make_shared<Heard>();
  QObject::connect(job.data(), &Job::progress, &heard->context,
                   [h = heard.get()](double value) { h->progress.push_back(value); });
  QObject::connect(job.data(), &Job::finished, &heard->context, [h = heard.get()] { h->finished++; });
  worker.run_job(job);
  EXPECT_TRUE(waitFor([&] { return heard->finished > 0; })) << "no finished() for " << job->name().toStdString();
  return heard;
}

void runScript(PythonWorker& worker, const std::string& code, std::function<void(py::dict&)> after = {}) {
  runAndWait(worker, QSharedPointer<ScriptJob>::create(code, std::move(after)));
}

std::string dataFolder() {
  const char* data = std::getenv("ZORVANE_TEST_DATA");
  return data ? data : "Testing/data";
}

//! Debian's standard library and packages, as the installer lists them.
std::vector<std::string> systemPath() {
  return {"/usr/lib/python3.11", "/usr/lib/python3.11/lib-dynload", "/usr/lib/python3/dist-packages"};
}

//! A temporary HOME whose set-up files put `folders` and the system's folders on the path.
class PythonHome {
 public:
  explicit PythonHome(const std::vector<std::string>& folders) {
    const std::string setup = dir_.path() + "/.zorvane";
    std::filesystem::create_directories(setup);
    std::ofstream(setup + "/python_home_6.5.txt") << "/usr\n";
    std::ofstream path(setup + "/python_path_6.5.txt");
    for (const auto& folder : folders) {
      path << folder << "\n";
    }
    for (const auto& folder : systemPath()) {
      path << folder << "\n";
    }
  }
  const std::string& path() const { return dir_.path(); }

 private:
  test::TempDir dir_;
  test::ScopedEnv env_{"HOME", dir_.path().c_str()};
};

//! The stand-in package and zorvane_py (whose import registers Project).
std::vector<std::string> fakePackage() { return {dataFolder() + "/python/jobs", ZORVANE_BUILD_DIR "/lib"}; }

//! Shapes of `particles` particles: the group ids say how many and where each goes.
ParticleShapeStatistics statistics(const std::vector<int>& ids, int particles = 5) {
  std::vector<Eigen::VectorXd> shapes;
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (size_t s = 0; s < ids.size(); s++) {
    Eigen::VectorXd shape(3 * particles);
    for (Eigen::Index i = 0; i < shape.size(); i++) {
      shape[i] = static_cast<double>(i) + noise(random);
    }
    shapes.push_back(shape);
  }
  ParticleShapeStatistics stats;
  stats.ImportPoints(shapes, ids);
  stats.ComputeModes();
  return stats;
}

//! Debug messages reach the log while it lives.
class DebugLevel {
 public:
  DebugLevel() : level_(spdlog::get_level()) { spdlog::set_level(spdlog::level::debug); }
  ~DebugLevel() { spdlog::set_level(level_); }

 private:
  spdlog::level::level_enum level_;
};

//! The debug messages without the "[file|line] " the log puts before them.
std::vector<std::string> debugTexts(const LogCapture& log) {
  std::vector<std::string> texts;
  for (const auto& line : log.debugs()) {
    const size_t end = line.rfind("] ");
    texts.push_back(line[0] == '[' && end != std::string::npos ? line.substr(end + 2) : line);
  }
  return texts;
}

std::vector<float> values(const Eigen::VectorXf& vector) { return {vector.data(), vector.data() + vector.size()}; }

bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(PythonJobs, GroupPvaluesKeepTheFirstColumnOfWhatThePackageReturns) {
  REQUIRE_FRESH_INTERPRETER();
  PythonHome home(fakePackage());
  DebugLevel debug;
  PythonWorker worker;
  const auto stats = statistics({1, 1, 1, 2, 2, 2, 2});

  struct Case {
    const char* mode;
    std::vector<float> pvalues;
    const char* error;
  };
  // The stand-in returns (row * columns + column) / 8 for P rows and 3 columns.
  const std::vector<float> first_column = {0.0f, 0.375f, 0.75f, 1.125f, 1.5f};
  const std::vector<Case> cases = {
      {"columns", first_column, nullptr},
      {"vector", first_column, nullptr},
      {"raise", {}, "ValueError: the package failed"},
      // Text is no matrix: the conversion fails and ends the job like a Python error.
      {"string", {}, "TypeError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    runScript(worker, std::string("import zorvane.stats as s\ns.mode = '") + c.mode + "'\n");
    LogCapture log;
    auto job = QSharedPointer<GroupPvalueJob>::create(stats);
    const auto heard = runAndWait(worker, job);
    EXPECT_EQ(heard->finished, 1);
    EXPECT_EQ(values(job->get_group_pvalues()), c.pvalues);
    EXPECT_EQ(anyContains(log.messages(), "Group p-values complete"), c.error == nullptr);
    std::vector<std::string> debugs = {"Running group pvalue job", "End group pvalue job"};
    if (c.error) {
      debugs.pop_back();
    }
    EXPECT_EQ(debugTexts(log), debugs);
    if (c.error) {
      ASSERT_EQ(log.errors().size(), 1u);
      EXPECT_NE(log.errors()[0].find(c.error), std::string::npos) << log.errors()[0];
    } else {
      EXPECT_TRUE(log.errors().empty());
    }
  }

  // Groups of 3 and 4 shapes arrive as 3P x 3 and 3P x 4 matrices of doubles, with 100.
  std::tuple<std::vector<ssize_t>, std::vector<ssize_t>, int, std::string, std::string> received;
  runScript(worker, "import zorvane.stats as s\nr = s.received\n", [&](py::dict& scope) {
    py::dict r = scope["r"].cast<py::dict>();
    received = {r["group1"].cast<std::vector<ssize_t>>(), r["group2"].cast<std::vector<ssize_t>>(),
                r["n_perm"].cast<int>(), r["n_perm_type"].cast<std::string>(), r["dtype"].cast<std::string>()};
  });
  EXPECT_EQ(received, std::make_tuple(std::vector<ssize_t>{15, 3}, std::vector<ssize_t>{15, 4}, 100,
                                      std::string("int"), std::string("float64")));
}

TEST(PythonJobs, NetworkAnalysisDrivesThePackageOnTheSharedProject) {
  REQUIRE_FRESH_INTERPRETER();
  PythonHome home(fakePackage());
  PythonWorker worker;
  auto project = std::make_shared<Project>();
  project->set_filename("study.zvproj");
  runScript(worker, "x = 1\n");  // the interpreter's start logs lines of its own

  DebugLevel debug;
  LogCapture log;
  auto job = QSharedPointer<NetworkAnalysisJob>::create(project, "side", "thickness");
  EXPECT_EQ(runAndWait(worker, job)->finished, 1);
  ASSERT_TRUE(log.errors().empty()) << log.errors()[0];
  EXPECT_EQ(debugTexts(log), (std::vector<std::string>{"Running network analysis job", "End network analysis job"}));
  // Multi-column attributes give their first columns, each at its own length.
  std::vector<float> tvalues, spm;
  for (int i = 0; i < 12; i++) {
    if (i < 10) {
      tvalues.push_back(static_cast<float>(i));
    }
    spm.push_back(2.0f * static_cast<float>(i));
  }
  EXPECT_EQ(values(job->get_tvalues()), tvalues);
  EXPECT_EQ(values(job->get_spm_values()), spm);

  // Without setters the package receives 0.0, 0.0 and 0, each as its Python type, and
  // the project itself (not a copy) as zorvane_py's Project.
  std::vector<std::string> calls;
  bool is_project = false;
  std::string filename;
  runScript(worker,
            "import zorvane, zorvane_py\na = zorvane.NetworkAnalysis.last\n"
            "calls = [' '.join(str(v) for v in c) for c in a.calls]\n"
            "is_project = isinstance(a.project, zorvane_py.Project)\nfilename = a.project.get_filename()\n",
            [&](py::dict& scope) {
              calls = scope["calls"].cast<std::vector<std::string>>();
              is_project = scope["is_project"].cast<bool>();
              filename = scope["filename"].cast<std::string>();
            });
  EXPECT_EQ(calls, (std::vector<std::string>{"set_target_group side str", "set_target_feature thickness str",
                                             "set_pvalue_of_interest 0.0 float", "set_pvalue_threshold 0.0 float",
                                             "set_num_iterations 0 int", "run"}));
  EXPECT_TRUE(is_project);
  EXPECT_EQ(filename, "study.zvproj");

  // The settings as given.
  auto set = QSharedPointer<NetworkAnalysisJob>::create(project, "side", "thickness");
  set->set_pvalue_of_interest(0.05);
  set->set_pvalue_threshold(0.01);
  set->set_num_iterations(250);
  runAndWait(worker, set);
  runScript(worker, "import zorvane\ncalls = [' '.join(str(v) for v in c) for c in zorvane.NetworkAnalysis.last.calls]\n",
            [&](py::dict& scope) { calls = scope["calls"].cast<std::vector<std::string>>(); });
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[2], "set_pvalue_of_interest 0.05 float");
  EXPECT_EQ(calls[3], "set_pvalue_threshold 0.01 float");
  EXPECT_EQ(calls[4], "set_num_iterations 250 int");

  // A raising analysis and an attribute that is no matrix: both vectors empty, finished() still comes.
  for (const char* mode : {"raise", "string"}) {
    SCOPED_TRACE(mode);
    runScript(worker, std::string("import zorvane\nzorvane.NetworkAnalysis.mode = '") + mode + "'\n");
    LogCapture failed;
    auto failing = QSharedPointer<NetworkAnalysisJob>::create(project, "side", "thickness");
    EXPECT_EQ(runAndWait(worker, failing)->finished, 1);
    EXPECT_EQ(failing->get_tvalues().size(), 0);
    EXPECT_EQ(failing->get_spm_values().size(), 0);
    ASSERT_EQ(failed.errors().size(), 1u);
    EXPECT_NE(failed.errors()[0].find(mode == std::string("raise") ? "RuntimeError: network failed" : "TypeError"),
              std::string::npos)
        << failed.errors()[0];
  }
}

TEST(PythonJobs, AProjectPythonCannotTakeEndsLikeAPythonError) {
  REQUIRE_FRESH_INTERPRETER();
  // Without zorvane_py on the path no Project class is registered.
  PythonHome home({dataFolder() + "/python/jobs"});
  PythonWorker worker;
  LogCapture log;
  auto job = QSharedPointer<NetworkAnalysisJob>::create(std::make_shared<Project>(), "side", "thickness");
  EXPECT_EQ(runAndWait(worker, job)->finished, 1);
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0].rfind("TypeError", 0), 0u) << log.errors()[0];
  EXPECT_EQ(job->get_tvalues().size(), 0);
  // The worker goes on with the next job.
  bool ran = false;
  runScript(worker, "x = 1\n", [&](py::dict&) { ran = true; });
  EXPECT_TRUE(ran);
}

//! Orange (the first group's colour) and blue pixels of an image.
std::pair<int, int> groupPixels(const QImage& image) {
  int orange = 0;
  int blue = 0;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      const QColor c = image.pixelColor(x, y);
      orange += std::abs(c.red() - 239) < 20 && std::abs(c.green() - 133) < 20 && std::abs(c.blue() - 54) < 20;
      blue += c.blue() > 200 && c.red() < 90 && c.green() < 90;
    }
  }
  return {orange, blue};
}

TEST(PythonJobs, GroupLdaSplitsTheShapesByGroupAndDrawsBothGroups) {
  REQUIRE_FRESH_INTERPRETER();
  PythonHome home(fakePackage());
  PythonWorker worker;
  auto job = QSharedPointer<StatsGroupLDAJob>::create();
  int calls_before = 0;
  const auto calls = [&] {
    int count = 0;
    runScript(worker, "import zorvane.stats as s\nn = s.calls\n", [&](py::dict& scope) { count = scope["n"].cast<int>(); });
    return count;
  };

  // Ids 1, 2, 1: rows 0 and 2 against row 1, one row per mode.
  auto stats = statistics({1, 2, 1});
  auto projected = stats;
  projected.PrincipalComponentProjections();
  const Eigen::MatrixXd scores = projected.PCALoadings();
  job->set_stats(stats);
  auto heard = runAndWait(worker, job);
  EXPECT_EQ(heard->progress, (std::vector<double>{0.0, 0.1, 0.2, 0.5, 1.0}));
  std::vector<std::vector<double>> first, second;
  std::vector<ssize_t> shape1, shape2;
  runScript(worker, "import zorvane.stats as s\nr = s.received\n", [&](py::dict& scope) {
    py::dict r = scope["r"].cast<py::dict>();
    shape1 = r["group1"].cast<std::vector<ssize_t>>();
    shape2 = r["group2"].cast<std::vector<ssize_t>>();
    first = r["first"].cast<std::vector<std::vector<double>>>();
    second = r["second"].cast<std::vector<std::vector<double>>>();
  });
  const auto modes = static_cast<ssize_t>(scores.cols());
  ASSERT_GT(modes, 0);
  EXPECT_EQ(shape1, (std::vector<ssize_t>{modes, 2}));
  EXPECT_EQ(shape2, (std::vector<ssize_t>{modes, 1}));
  EXPECT_DOUBLE_EQ(first[0][1], scores(2, 0));
  EXPECT_DOUBLE_EQ(second[0][0], scores(1, 0));

  // All shapes in group 1, none, or ids other than 1: no call and no progress after 0.2.
  calls_before = calls();
  for (const auto& ids : {std::vector<int>{1, 1, 1}, std::vector<int>{2, 2, 2}, std::vector<int>{2, 3, 3}}) {
    job->set_stats(statistics(ids));
    EXPECT_EQ(runAndWait(worker, job)->progress, (std::vector<double>{0.0, 0.1, 0.2}));
  }
  EXPECT_EQ(calls(), calls_before);

  // Plotting twice leaves four graphs and the eight columns of the last plot.
  ChartWidget chart;
  job->plot(&chart, "Left", "Right");
  job->plot(&chart, "A", "B");
  ASSERT_EQ(chart.graph_count(), 4);
  std::vector<QString> columns;
  for (int c = 0; c < chart.column_count(); c++) {
    columns.push_back(chart.column_name(c));
  }
  EXPECT_EQ(columns, (std::vector<QString>{"A PDF", "A y", "B PDF", "B y", "Ascatter x", "Ascatter y", "Bscatter x",
                                           "Bscatter y"}));
  EXPECT_EQ(chart.graph_title(0), "A PDF");
  EXPECT_EQ(chart.graph_title(3), "B Shape Mappings");
  EXPECT_EQ(chart.graph_points(1).size(), 5u);
  // The strips: every mapped shape at y = 0.01.
  EXPECT_EQ(chart.graph_points(2), (std::vector<QPointF>{{-0.5, 0.01}, {0.0, 0.01}}));
  EXPECT_EQ(chart.graph_points(3), (std::vector<QPointF>{{0.5, 0.01}, {0.75, 0.01}, {1.0, 0.01}}));
  EXPECT_EQ(chart.plot_label(), "LDA");
  EXPECT_TRUE(chart.legend_visible());
  EXPECT_EQ(chart.y_axis_label(), "Probability Density");

  if (test::xServerReachable()) {
    chart.resize(500, 400);
    chart.show();
    const auto [orange, blue] = groupPixels(test::save_screenshot(&chart, "lda"));
    EXPECT_GT(orange, 20);
    EXPECT_GT(blue, 20);
    chart.hide();
  }

  // A density with fewer values than abscissae stops at the shorter.
  runScript(worker, "import zorvane.stats as s\ns.mode = 'short'\n");
  job->set_stats(stats);
  runAndWait(worker, job);
  job->plot(&chart, "A", "B");
  EXPECT_EQ(chart.graph_points(1).size(), 3u);
  EXPECT_EQ(chart.column(3).size(), 3u);  // "B y"

  // A raising package or a result that is not six matrices keeps the previous results.
  for (const char* mode : {"raise", "string"}) {
    SCOPED_TRACE(mode);
    runScript(worker, std::string("import zorvane.stats as s\ns.mode = '") + mode + "'\n");
    LogCapture log;
    EXPECT_EQ(runAndWait(worker, job)->finished, 1);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find(mode == std::string("raise") ? "ValueError" : "TypeError"), std::string::npos);
    job->plot(&chart, "A", "B");
    EXPECT_EQ(chart.graph_points(1).size(), 3u);
    EXPECT_EQ(chart.graph_points(3).size(), 3u);
  }
}

// ---- the application's own package, set up by its installer --------------------------------

//! A temporary HOME whose set-up files the installer's set-up-file step wrote, with
//! zorvane_py from this build.
class InstalledHome {
 public:
  InstalledHome() {
    const std::string root = std::filesystem::weakly_canonical(dataFolder() + "/../..").string();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(dir_.path()));
    environment.insert("ZORVANE_PY_DIR", ZORVANE_BUILD_DIR "/lib");
    process.setProcessEnvironment(environment);
    process.start("/bin/bash", {QString::fromStdString(root + "/install_zorvane.sh"), "--setup-files"});
    installed_ = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                 process.exitCode() == 0;
    output_ = process.readAllStandardError().toStdString();
  }
  bool installed() const { return installed_; }
  const std::string& output() const { return output_; }

 private:
  test::TempDir dir_;
  test::ScopedEnv env_{"HOME", dir_.path().c_str()};
  bool installed_ = false;
  std::string output_;
};

//! Groups of 6 noisy shapes (sigma 0.1) of 10 particles; group 2's particle `shifted`
//! moved by 2 along x.
ParticleShapeStatistics shiftedGroups(int shifted) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(-5.0, 5.0);
  std::normal_distribution<double> noise(0.0, 0.1);
  Eigen::VectorXd base(30);
  for (Eigen::Index i = 0; i < base.size(); i++) {
    base[i] = place(random);
  }
  std::vector<Eigen::VectorXd> shapes;
  std::vector<int> ids;
  for (int s = 0; s < 12; s++) {
    Eigen::VectorXd shape = base;
    for (Eigen::Index i = 0; i < shape.size(); i++) {
      shape[i] += noise(random);
    }
    if (s >= 6) {
      shape[3 * shifted] += 2.0;
    }
    shapes.push_back(shape);
    ids.push_back(s < 6 ? 1 : 2);
  }
  ParticleShapeStatistics stats;
  stats.ImportPoints(shapes, ids);
  return stats;
}

TEST(RealPackage, GroupPvaluesMarkTheShiftedParticle) {
  REQUIRE_FRESH_INTERPRETER();
  InstalledHome home;
  ASSERT_TRUE(home.installed()) << home.output();
  LogCapture log;
  PythonWorker worker;
  auto job = QSharedPointer<GroupPvalueJob>::create(shiftedGroups(4));
  const auto heard = runAndWait(worker, job);
  ASSERT_TRUE(log.errors().empty()) << log.errors()[0];

  const auto& messages = log.messages();
  const auto running = std::find(messages.begin(), messages.end(), "Running Task: Group p-values");
  ASSERT_NE(running, messages.end());
  ASSERT_NE(running + 1, messages.end());
  EXPECT_TRUE(QRegularExpression(R"(^Group p-values complete\.  Duration: \d+\.\d seconds$)")
                  .match(QString::fromStdString(*(running + 1)))
                  .hasMatch())
      << *(running + 1);
  // The package reports its permutations as percentages.
  EXPECT_GT(heard->progress.size(), 2u);
  EXPECT_DOUBLE_EQ(heard->progress.back(), 100.0);

  std::vector<float> pvalues = values(job->get_group_pvalues());
  ASSERT_EQ(pvalues.size(), 10u);
  EXPECT_LT(pvalues[4], 0.05f);
  pvalues.erase(pvalues.begin() + 4);
  std::nth_element(pvalues.begin(), pvalues.begin() + 4, pvalues.end());
  EXPECT_GT(pvalues[4], 0.2f) << "the median of the unshifted particles";
}

TEST(RealPackage, ThePanelShowsThePvaluesOnTheMeanShape) {
  REQUIRE_FRESH_INTERPRETER();
  InstalledHome home;
  ASSERT_TRUE(home.installed()) << home.output();
  auto worker = QSharedPointer<PythonWorker>::create();
  Preferences prefs;
  AnalysisTool tool(prefs);
  auto factory = AnalysisJobFactory::standard();
  factory.run_python = AnalysisJobFactory::python_runner(worker);
  tool.set_job_factory(factory);

  const auto stats = shiftedGroups(4);
  test::AnalysisSessionSpec spec;
  for (int s = 0; s < 6; s++) {
    spec.shapes.push_back(stats.get_group1_matrix().col(s));
    spec.groups.push_back("A");
  }
  for (int s = 0; s < 6; s++) {
    spec.shapes.push_back(stats.get_group2_matrix().col(s));
    spec.groups.push_back("B");
  }
  auto session = test::makeAnalysisSession(prefs, spec);
  tool.reset_stats();
  tool.set_session(session);
  tool.enable_actions(true);
  auto* groups = tool.findChild<QComboBox*>("group_box");
  groups->setCurrentIndex(groups->findText("group"));
  tool.findChild<QComboBox*>("group_analysis_combo")->setCurrentIndex(1);
  tool.findChild<QCheckBox*>("group_p_values_checkbox")->setChecked(true);
  tool.group_p_values_clicked();
  ASSERT_TRUE(waitFor([&] { return tool.group_pvalues_valid(); }));

  const auto shape = tool.get_mean_shape();
  EXPECT_EQ(shape->get_override_feature(), "p_values");
  EXPECT_EQ(tool.get_display_feature_map(), "p_values");
  const Eigen::VectorXf pvalues = shape->get_point_features("p_values");
  ASSERT_EQ(pvalues.size(), 10);
  EXPECT_LT(pvalues[4], 0.05f);
  EXPECT_GT(pvalues.maxCoeff(), 0.2f);
}

}  // namespace
}  // namespace zorvane
