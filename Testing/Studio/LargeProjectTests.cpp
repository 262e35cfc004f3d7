// Opening projects that are large in one direction (many landmarks, subjects or columns)
// through the window: the time grows in proportion to the size, a shape's many landmarks
// cost little memory, and the status bar shows how far the load has come.
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <QEvent>
#include <QProgressBar>
#include <QtTest/QtTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/LargeProjects.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

using test::LargeProject;

//! The process's resident memory now and at its peak, in kB; the peak is restarted by
//! `restart_peak` where the kernel allows it.
struct Memory {
  long resident = -1;
  long peak = -1;
};

Memory memory() {
  Memory result;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> result.resident;
    } else if (key == "VmHWM:") {
      status >> result.peak;
    }
  }
  return result;
}

bool restart_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear);
}

//! Records the values the progress bar showed while it was painted.
class PaintedValues : public QObject {
 public:
  explicit PaintedValues(QProgressBar* bar) : bar_(bar) { bar_->installEventFilter(this); }
  ~PaintedValues() override { bar_->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && bar_->maximum() > 0) {
      values.push_back(bar_->value());
    }
    return false;
  }
  std::vector<int> values;

 private:
  QProgressBar* bar_;
};

class LargeProjectOpening : public test::ProjectWindowTest {
 protected:
  void SetUp() override {
    if (!test::xServerReachable()) {
      GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
    }
    fresh_window();
  }

  //! A new shown main window with its render window, so that the grid lays its tiles out
  //! (and nothing is known yet from an earlier open).
  void fresh_window() {
    window_.reset();
    window().initialize_vtk();
    window().resize(1100, 800);
    window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  }

  //! Writes the project into a folder of its own (which stays while the test runs: the
  //! tiles' meshes are read after the open) and returns its file name.
  QString write(LargeProject kind, int count) {
    const std::string folder = dir_.file("project" + std::to_string(projects_++));
    std::filesystem::create_directory(folder);
    return QString::fromStdString(test::writeLargeProject(folder, kind, count));
  }

  //! Opens the file through the File menu and waits until the tiles show their surfaces
  //! (with the landmarks on them); the seconds it took.
  double open_seconds(const QString& file) {
    const auto start = std::chrono::steady_clock::now();
    open_by_menu(file);
    EXPECT_EQ(window().session()->get_filename(), file);
    EXPECT_TRUE(test::waitForTiles(window()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  //! The shorter of two opens, each in a fresh window: a busy machine slows one now and then.
  double best_open_seconds(const QString& file) {
    double best = 0.0;
    for (int i = 0; i < 2; i++) {
      fresh_window();
      const double seconds = open_seconds(file);
      best = i == 0 ? seconds : std::min(best, seconds);
    }
    return best;
  }

  int projects_ = 0;
};

// Each case opens a project and one twice its size: a cost per item times the number of
// items makes the larger one four times slower. The bounds only catch the worst; drawing
// the tiles in software takes its time.
TEST_F(LargeProjectOpening, OpeningTimeGrowsInProportionToTheSize) {
  struct Case {
    const char* name;
    LargeProject kind;
    int count;
    double seconds;  // bound for the larger project
  };
  const std::vector<Case> cases = {
      {"landmarks", LargeProject::landmarks, 20000, 6.0},
      {"subjects", LargeProject::subjects, 20000, 8.0},
      {"columns", LargeProject::columns, 10000, 8.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double t1 = best_open_seconds(write(c.kind, c.count));
    const double t2 = best_open_seconds(write(c.kind, 2 * c.count));
    std::cout << c.name << ": " << c.count << " in " << t1 << " s, " << 2 * c.count << " in " << t2 << " s\n";
    EXPECT_LT(t2, c.seconds);
    // Twice the size takes about twice the time (less, for the fixed part of an open).
    EXPECT_LT(t2, 3.0 * t1);
  }
  ASSERT_EQ(window().session()->get_num_shapes(), 2);
  const auto headers = window().session()->get_project()->get_headers();
  EXPECT_NE(std::find(headers.begin(), headers.end(), "x19999"), headers.end());
}

// Every landmark was drawn as a tessellated sphere: some 24 kB per landmark at the peak.
TEST_F(LargeProjectOpening, ManyLandmarksCostLittleMemory) {
  constexpr int count = 40000;
  const QString file = write(LargeProject::landmarks, count);
  // The first open of a window pays for what every later one reuses.
  open_seconds(write(LargeProject::landmarks, 10));
  const Memory before = memory();
  if (!restart_peak()) {
    GTEST_SKIP() << "the kernel does not restart the peak of resident memory";
  }
  open_seconds(file);
  const Memory after = memory();
  test::save_screenshot(DisplayTestAccess::lightbox(window()).get_render_window(), "many_landmarks");
  ASSERT_EQ(window().session()->get_shapes()[0]->landmarks().rows(), count);
  const double per_landmark = static_cast<double>(after.peak - before.resident) * 1024.0 / count;
  std::cout << "peak " << after.peak - before.resident << " kB more, " << per_landmark << " bytes per landmark\n";
  EXPECT_LT(per_landmark, 2000.0);
}

TEST_F(LargeProjectOpening, StatusBarShowsTheProgressWhileAProjectLoads) {
  const QString file = write(LargeProject::subjects, 5000);
  auto* bar = child<QProgressBar>("progress_bar");
  PaintedValues painted(bar);
  QSignalSpy values(bar, &QProgressBar::valueChanged);
  open_seconds(file);

  std::vector<int> shown;
  for (const auto& arguments : values) {
    shown.push_back(arguments.at(0).toInt());
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(shown.front(), 0);
  EXPECT_EQ(shown.back(), 100);
  // Drawn while the load went on, not only once it was over.
  EXPECT_TRUE(std::any_of(painted.values.begin(), painted.values.end(), [](int v) { return v > 0 && v < 100; }))
      << painted.values.size() << " paints";
  EXPECT_TRUE(bar->isHidden());
}

}  // namespace
}  // namespace zorvane
