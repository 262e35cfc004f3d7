// The particle-area job on sessions of sphere meshes, and its section of the analysis
// panel.
#include <gtest/gtest.h>

#include <vtkLookupTable.h>
#include <vtkMassProperties.h>
#include <vtkPointData.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Analysis/ChartWidget.h"
#include "Analysis/ParticleAreaPanel.h"
#include "Analyze/DisplayMode.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Job/ParticleAreaJob.h"
#include "Job/Worker.h"
#include "Job/WorkerThreads.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Studio/ColourChecks.h"
#include "Studio/WindowHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace {

// Points where the axes meet the sphere of radius 10, so by symmetry each should own about a sixth
// of the surface. The order matters: the two poles on the z axis come last, and tests pick their
// tolerance by index.
const std::vector<std::array<double, 3>> kAxes = {{10, 0, 0}, {-10, 0, 0}, {0, 10, 0},
                                                  {0, -10, 0}, {0, 0, 10}, {0, 0, -10}};

//! Sessions of groomed spheres (radius 10, resolution 32) loaded from a project on disk,
//! with particles as the test gives them; the job paints with the session's colour table.
class ParticleAreas : public ::testing::Test {
 protected:
  //! `shapes` shapes; domain d holds the particles `particles[d]` (the same on every shape).
  QSharedPointer<Session> spheres(int shapes, const std::vector<std::vector<std::array<double, 3>>>& particles) {
    // The counter gives each call its own folder, so a test that builds two sessions does not
    // overwrite the first one's files.
    const std::string folder = dir_.path() + "/study" + std::to_string(made_++);
    std::filesystem::create_directories(folder);
    test::AnalysisStudy study;
    study.subjects = shapes;
    study.domains = static_cast<int>(particles.size());
    study.plain_spheres = true;
    study.resolution = 32;
    study.particles = 4;
    auto project = test::makeAnalysisProject(folder, study);
    for (int s = 0; s < shapes; s++) {
      for (size_t d = 0; d < particles.size(); d++) {
        // The particle files are written after the project is made and before it is loaded, so the
        // session reads the test's positions instead of the four particles set above. With kAxes
        // the job then reports six areas. Both streams close at the end of each pass of the inner
        // loop, so their text is on disk before load_project.
        const std::string stem = folder + "/s" + std::to_string(s) + "_d" + std::to_string(d);
        std::ofstream local(stem + "_local.particles");
        std::ofstream world(stem + "_world.particles");
        for (const auto& p : particles[d]) {
          // Local and world positions are the same, so no alignment transform takes part in the
          // expected areas.
          local << p[0] << " " << p[1] << " " << p[2] << "\n";
          world << p[0] << " " << p[1] << " " << p[2] << "\n";
        }
      }
    }
    const std::string path = folder + "/study.zvproj";
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a session cannot do.
    EXPECT_TRUE(project->save(path));
    auto session = QSharedPointer<Session>::create(prefs_);
    EXPECT_TRUE(session->load_project(QString::fromStdString(path)));
    session->set_display_mode(DisplayMode::Groomed);
    return session;
  }

  static vtkPolyData* poly_data(const QSharedPointer<Session>& session, int shape, int domain = 0) {
    // The pointer is borrowed. Callers keep their session alive for as long as they use the mesh.
    return session->get_shapes()[shape]->get_meshes(DisplayMode::Groomed, true).meshes()[domain]->get_poly_data();
  }

  // True only when all three arrays are there, so a false result shows that at least one is
  // missing, not that the mesh has none of them.
  static bool has_area_arrays(vtkPolyData* mesh) {
    return mesh->GetPointData()->GetArray("closest_particle") && mesh->GetPointData()->GetArray("colors") &&
           mesh->GetPointData()->GetArray("particle_area");
  }

  Preferences prefs_;
  test::TempDir dir_;
  int made_ = 0;
  // Declared last: the folder is left before it is removed.
  test::CurrentDirGuard back_;
};

// Takes the first argument of each recorded signal, in order of emission. The spy has to exist
// before the job starts, or the early values are lost.
std::vector<double> progress_values(const QSignalSpy& spy) {
  std::vector<double> values;
  for (const auto& call : spy) {
    values.push_back(call.at(0).toDouble());
  }
  return values;
}

TEST(ParticleAreaSummary, MeanAndPopulationStddevPerParticle) {
  Eigen::MatrixXd areas(2, 3);
  // Rows are particles and columns are shapes. The first row deviates from its mean by -10, 0 and
  // 10, so the squares add up to 200. Dividing by the 3 shapes gives a deviation of about 8.16;
  // dividing by 2, as for a sample, would give 10.
  areas << 90, 100, 110,  //
      50, 50, 50;
  const auto [mean, stddev] = ParticleAreaJob::summarize(areas);
  ASSERT_EQ(mean.size(), 2);
  EXPECT_FLOAT_EQ(mean[0], 100.0f);
  EXPECT_FLOAT_EQ(stddev[0], static_cast<float>(std::sqrt(200.0 / 3.0)));
  EXPECT_FLOAT_EQ(stddev[1], 0.0f);

  // One shape: the means are its areas, every deviation 0.
  const Eigen::MatrixXd one = Eigen::Vector3d(80, 120, 100);
  // The vector becomes a matrix of 3 rows and 1 column: three particles on one shape.
  const auto [one_mean, one_stddev] = ParticleAreaJob::summarize(one);
  EXPECT_EQ(one_mean, Eigen::Vector3f(80, 120, 100));
  EXPECT_EQ(one_stddev, Eigen::Vector3f::Zero());
  // Four particles but no shapes: the result is empty, not four means divided by zero.
  EXPECT_EQ(ParticleAreaJob::summarize(Eigen::MatrixXd(4, 0)).first.size(), 0);
}

TEST_F(ParticleAreas, SixAxisParticlesShareTheSphereEvenly) {
  const auto session = spheres(2, {kAxes});
  ParticleAreaJob job(session);
  EXPECT_EQ(job.name(), "Particle Area Analysis");
  QSignalSpy progress(&job, &Job::progress);
  // Called directly, run() works on the test's own thread, so the results and signals are complete
  // when it returns.
  job.run();
  // 2 shapes x 1 domain: 3 steps, the last one the worker's.
  EXPECT_EQ(progress_values(progress), (std::vector<double>{0.0, 1.0f / 3.0f, 2.0f / 3.0f}));
  ASSERT_EQ(job.get_mean_areas().size(), 6);
  // The sphere's rows of vertices lie closer together at its poles (the z axis): the
  // pole particles' regions end on a row a few degrees short of 45, which costs them
  // about 6 %.
  for (int p = 0; p < 6; p++) {
    EXPECT_NEAR(job.get_mean_areas()[p], 100.0f, p < 4 ? 5.0f : 7.0f) << p;
    // Both shapes are the same sphere with the same particles, so the areas do not vary from shape
    // to shape.
    EXPECT_NEAR(job.get_stddev_areas()[p], 0.0f, 1e-3f) << p;
  }
  // The viewers' meshes get the arrays only when the GUI thread attaches them.
  EXPECT_FALSE(has_area_arrays(poly_data(session, 0)));
  job.attach_arrays();
  EXPECT_TRUE(has_area_arrays(poly_data(session, 0)));
  EXPECT_TRUE(has_area_arrays(poly_data(session, 1)));
  EXPECT_EQ(poly_data(session, 1)->GetPointData()->GetArray("colors")->GetNumberOfComponents(), 3);
}

TEST_F(ParticleAreas, TheDisplayControllersColourTableGivesTheRealAreas) {
  // The job paints with the table the display controller gives the tiles: the session's.
  const auto session = spheres(3, {kAxes});
  Visualizer visualizer(prefs_);
  visualizer.set_session(session);
  const ColorTable table = session->get_glyph_lut();
  // One entry more than the six particles.
  ASSERT_EQ(table.size(), 7);
  const vtkSmartPointer<vtkLookupTable> drawn = visualizer.get_glyph_lut();
  ASSERT_NE(drawn, nullptr);
  for (int i = 0; i < 7; i++) test::expect_colour(test::entry(drawn, i), test::entry(table, i), "entry " + std::to_string(i));

  ParticleAreaJob job(session);
  job.run();
  job.attach_arrays();
  const Eigen::VectorXf mean = job.get_mean_areas();
  ASSERT_EQ(mean.size(), 6);

  // In surface units (a value of 100 is the average particle's share of the surface),
  // the particles' areas add up to the mean surface's area.
  auto measure = vtkSmartPointer<vtkMassProperties>::New();
  // All shapes are equal spheres, so the first one's surface serves as the mean surface.
  measure->SetInputData(poly_data(session, 0));
  measure->Update();
  const double surface = measure->GetSurfaceArea();
  ASSERT_GT(surface, 0.0);
  // Surface area for one unit of the job's values. An ideal sphere of radius 10 has about 1256.6,
  // so with 6 particles a unit is 1256.6 / 600, about 2.09, and a mean of 100 stands for about
  // 209.4.
  const double share = surface / (100.0 * static_cast<double>(mean.size()));
  double sum = 0.0;
  for (Eigen::Index p = 0; p < mean.size(); p++) {
    // The sum below would also hold if one particle took nearly everything, so each must have a
    // fair part of its own.
    EXPECT_GT(mean[p], 50.0f) << p;
    sum += mean[p] * share;
  }
  EXPECT_NEAR(sum, surface, 0.01 * surface);

  // Every vertex shows its particle's colour from the displayed table.
  vtkPolyData* mesh = poly_data(session, 2);
  auto* closest = mesh->GetPointData()->GetArray("closest_particle");
  auto* colors = mesh->GetPointData()->GetArray("colors");
  ASSERT_TRUE(closest && colors);
  // A stride of 37 samples vertices across the whole mesh without checking each one.
  for (vtkIdType v = 0; v < mesh->GetNumberOfPoints(); v += 37) {
    double expected[4];
    drawn->GetTableValue(static_cast<vtkIdType>(closest->GetTuple1(v)), expected);
    for (int c = 0; c < 3; c++) {
      // The cast cuts off the fraction and does not round: a component of 0.5 gives 127.5 and is
      // stored as 127. Rounding on either side alone would make this exact comparison fail.
      EXPECT_EQ(colors->GetComponent(v, c), static_cast<int>(expected[c] * 255)) << v;
    }
  }
}

TEST_F(ParticleAreas, OnTheWorkerTheLastProgressIsOne) {
  const auto session = spheres(2, {kAxes});
  auto job = QSharedPointer<ParticleAreaJob>::create(session);
  QSignalSpy progress(job.data(), &Job::progress);
  QSignalSpy finished(job.data(), &Job::finished);
  Worker::create_worker()->run_job(job);
  ASSERT_TRUE(finished.wait(60000));
  // The final 1.0 is not among the values of a direct run() on the same kind of session; it
  // appears only when the worker runs the job.
  EXPECT_EQ(progress_values(progress), (std::vector<double>{0.0, 1.0f / 3.0f, 2.0f / 3.0f, 1.0}));
  EXPECT_EQ(job->get_mean_areas().size(), 6);
}

TEST_F(ParticleAreas, AnAbortInTheFirstShapeLeavesNothing) {
  const auto session = spheres(2, {kAxes});
  ParticleAreaJob job(session);
  QSignalSpy progress(&job, &Job::progress);
  // The request is made before run() and must survive its start. Two progress values follow
  // instead of the three of a full run, so the work stops before the second shape's step.
  job.abort();
  job.run();
  EXPECT_EQ(progress.count(), 2);
  EXPECT_EQ(job.get_mean_areas().size(), 0);
  EXPECT_EQ(job.get_stddev_areas().size(), 0);
  // Attaching after an abort is allowed and leaves the meshes as they were.
  job.attach_arrays();
  EXPECT_FALSE(has_area_arrays(poly_data(session, 0)));
}

TEST_F(ParticleAreas, EachDomainFillsTheRowsAtItsOffset) {
  const std::vector<std::array<double, 3>> four = {{10, 0, 0}, {-10, 0, 0}, {0, 10, 0}, {0, -10, 0}};
  const auto session = spheres(1, {four, kAxes});
  // The first domain has rows 0 to 3 and the second rows 4 to 9, which is how head(4) and tail(6)
  // separate them below.
  ASSERT_EQ(session->get_num_particles(), 10);
  ParticleAreaJob job(session);
  job.run();
  const Eigen::VectorXf mean = job.get_mean_areas();
  ASSERT_EQ(mean.size(), 10);
  // Each domain's areas average 100 over its own particles.
  EXPECT_NEAR(mean.head(4).sum(), 400.0f, 1e-2f);
  // The values are scaled within a domain, so six particles add up to 6 x 100 whatever the other
  // domain holds.
  EXPECT_NEAR(mean.tail(6).sum(), 600.0f, 1e-2f);
  EXPECT_EQ(job.get_stddev_areas(), Eigen::VectorXf::Zero(10));
}

TEST_F(ParticleAreas, WithoutShapesNothingIsCounted) {
  // The session has no project loaded, so the job has neither shapes nor particles to size its
  // results by.
  ParticleAreaJob empty(QSharedPointer<Session>::create(prefs_));
  empty.run();
  EXPECT_EQ(empty.get_mean_areas().size(), 0);
}

TEST(ChartWidgetBoxPlot, QuantilesWhiskersAndOutliers) {
  std::vector<double> values;
  // The values go in descending order, so a quantile that relied on sorted input would fail here.
  for (int i = 100; i >= 1; i--) {
    values.push_back(i);
  }
  // Quantiles interpolate linearly at position q x (n - 1) of the sorted values. For 0.03 and 100
  // values that is 2.97, which lies between 3 and 4 and gives 3.97.
  EXPECT_NEAR(ChartWidget::quantile(values, 0.03), 3.97, 1e-12);
  EXPECT_NEAR(ChartWidget::quantile(values, 0.25), 25.75, 1e-12);
  EXPECT_NEAR(ChartWidget::quantile(values, 0.97), 97.03, 1e-12);
  EXPECT_DOUBLE_EQ(ChartWidget::quantile({7.0}, 0.25), 7.0);
  // No values have no quantile, and the answer is NaN, which has to be tested with isnan because
  // it equals nothing.
  EXPECT_TRUE(std::isnan(ChartWidget::quantile({}, 0.5)));

  ChartWidget chart;
  const int box = chart.add_box_plot(chart.add_column("values", values), "values", Qt::blue);
  ASSERT_EQ(chart.graph_count(), 2);
  // In order: lower whisker at 3 %, lower quartile, median, upper quartile and upper whisker at 97
  // %. The median sits at position 49.5, halfway between 50 and 51.
  const std::vector<double> five = chart.graph_box(box);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_NEAR(five[0], 3.97, 1e-9);
  EXPECT_NEAR(five[1], 25.75, 1e-9);
  EXPECT_NEAR(five[2], 50.5, 1e-9);
  EXPECT_NEAR(five[3], 75.25, 1e-9);
  EXPECT_NEAR(five[4], 97.03, 1e-9);
  // Beyond the whiskers: 1, 2, 3 and 98, 99, 100, all at x = 0.
  EXPECT_EQ(chart.graph_title(1), "outliers");
  std::vector<double> outliers;
  for (const QPointF& point : chart.graph_points(1)) {
    EXPECT_EQ(point.x(), 0.0);
    outliers.push_back(point.y());
  }
  // The order in which the chart stores its outliers is left open, so they are sorted before the
  // comparison.
  std::sort(outliers.begin(), outliers.end());
  EXPECT_EQ(outliers, (std::vector<double>{1, 2, 3, 98, 99, 100}));
  chart.zoom_to_fit(1.05);
  EXPECT_LT(chart.y_range().first, 1.0);
  EXPECT_GT(chart.y_range().second, 100.0);
  EXPECT_LT(chart.x_range().first, -0.5);
}

// ---- the section of the analysis panel ---------------------------------------------------

class ParticleAreaSection : public ParticleAreas {
 protected:
  ParticleAreaSection() : panel_(std::make_unique<ParticleAreaPanel>()) {}
  ~ParticleAreaSection() override {
    // The threads are waited for first, then the events they queued are delivered. This body runs
    // before the members are destroyed, so the panel still exists when the signals of a late job
    // arrive.
    WorkerThreads::wait_all(30000);
    QCoreApplication::processEvents();
  }

  template <class T>
  T* child(const char* name) {
    // Widgets are found by object name and type, so renaming one in the panel breaks these tests.
    T* widget = panel_->findChild<T*>(name);
    if (!widget) {
      ADD_FAILURE() << "no widget " << name;
    }
    return widget;
  }

  bool show() {
    panel_->resize(339, 539);
    panel_->show();
    return QTest::qWaitForWindowExposed(panel_.get());
  }

  void click(const char* name) {
    auto* button = child<QAbstractButton>(name);
    // Clicks near the left edge at mid height. Check boxes and radio buttons react only over their
    // indicator and text, and the centre of a widely stretched one can miss both.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
  }

  //! Runs through the Run button and waits for the job's end.
  bool run_and_wait() {
    click("run_button");
    // The hidden progress bar marks the end of the job. A bar inside a closed section also counts
    // as not visible, so the section must be shown and opened first, or the wait would end at
    // once.
    return QTest::qWaitFor([&] { return !child<QProgressBar>("progress")->isVisible(); }, 60000);
  }

  std::unique_ptr<ParticleAreaPanel> panel_;
};

TEST_F(ParticleAreaSection, HeaderOpensAndClosesTheSection) {
  REQUIRE_X_SERVER();
  ASSERT_TRUE(show());
  auto* content = child<QWidget>("content");
  EXPECT_FALSE(content->isVisible());
  EXPECT_FALSE(child<QWidget>("progress")->isVisible());
  EXPECT_FALSE(child<QWidget>("show_particle_area")->isEnabled());
  EXPECT_EQ(child<QPushButton>("run_button")->text(), "Run");
  auto* label = child<QLabel>("header_label");
  // The first click opens the section and the second closes it again.
  for (const bool open : {true, false}) {
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
    EXPECT_EQ(content->isVisible(), open);
  }
}

TEST_F(ParticleAreaSection, ARunShowsTheBoxPlotAndOffersTheAreas) {
  REQUIRE_X_SERVER();
  const auto session = spheres(2, {kAxes});
  panel_->set_session(session);
  ASSERT_TRUE(show());
  click("open_button");
  // Created after set_session, so it counts only what the run and the radio button cause: one
  // signal for the new areas and one more for the switch to deviations.
  QSignalSpy reinserted(session.data(), &Session::reinsert_shapes);

  click("run_button");
  auto* run = child<QPushButton>("run_button");
  EXPECT_FALSE(run->isEnabled());
  EXPECT_TRUE(child<QWidget>("progress")->isVisible());
  // A second click within the second finds the button disabled.
  click("run_button");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !child<QProgressBar>("progress")->isVisible(); }, 60000));
  // The button is waited for separately, as it can stay disabled after a short job has already
  // hidden the bar.
  ASSERT_TRUE(QTest::qWaitFor([&] { return run->isEnabled(); }, 5000));
  EXPECT_EQ(run->text(), "Run");

  EXPECT_TRUE(panel_->get_display_particle_area());
  EXPECT_EQ(reinserted.count(), 1);
  EXPECT_TRUE(has_area_arrays(poly_data(session, 0)));
  EXPECT_EQ(panel_->get_computed_value_name(), "Mean area");
  const Eigen::VectorXf mean = panel_->get_computed_values();
  ASSERT_EQ(mean.size(), 6);
  auto* chart = child<ChartWidget>("boxplot");
  EXPECT_TRUE(chart->isVisible());
  EXPECT_EQ(chart->plot_label(), "Mean particle area percent");
  EXPECT_FALSE(chart->legend_visible());
  EXPECT_EQ(chart->column_name(0), "Mean area");
  const std::vector<double> box = chart->graph_box(0);
  ASSERT_EQ(box.size(), 5u);
  // The third value is the median of the six particle means.
  EXPECT_NEAR(box[2], 100.0, 5.0);
  EXPECT_EQ(chart->graph_title(1), "outliers");

  click("stddev_radio");
  EXPECT_EQ(chart->plot_label(), "Stddev of particle area percent");
  EXPECT_EQ(chart->column_name(0), "Stddev of area percent");
  EXPECT_EQ(panel_->get_computed_value_name(), "Stddev of area");
  // Exact zeros can be expected because the mean of two equal areas is that area itself.
  EXPECT_EQ(panel_->get_computed_values(), Eigen::VectorXf::Zero(6));
  EXPECT_EQ(reinserted.count(), 2);

  panel_->reset();
  EXPECT_FALSE(panel_->get_display_particle_area());
  EXPECT_EQ(panel_->get_computed_values().size(), 0);
}

TEST_F(ParticleAreaSection, AbortKeepsTheBoxPlotAndTheCheckBox) {
  REQUIRE_X_SERVER();
  test::LogCapture log;
  const auto session = spheres(3, {kAxes});
  panel_->set_session(session);
  ASSERT_TRUE(show());
  click("open_button");
  ASSERT_TRUE(run_and_wait());
  auto* chart = child<ChartWidget>("boxplot");
  // A copy, to compare with the chart after the aborted run.
  const std::vector<double> box = chart->graph_box(0);
  ASSERT_EQ(box.size(), 5u);

  // Run, then abort at once (as the Abort button does once it is enabled again).
  click("run_button");
  // Calls the slot directly, because a mouse click on the button would be ignored while it is
  // disabled.
  panel_->run_clicked();
  auto* run = child<QPushButton>("run_button");
  EXPECT_EQ(run->text(), "Aborting...");
  EXPECT_FALSE(run->isEnabled());
  EXPECT_NE(std::find(log.messages().begin(), log.messages().end(), "Aborting Particle Area Analysis"),
            log.messages().end());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !child<QProgressBar>("progress")->isVisible(); }, 60000));
  EXPECT_EQ(run->text(), "Run");
  EXPECT_TRUE(run->isEnabled());
  EXPECT_EQ(chart->graph_box(0), box);
  EXPECT_TRUE(child<QCheckBox>("show_particle_area")->isChecked());
  EXPECT_TRUE(child<QCheckBox>("show_particle_area")->isEnabled());
}

TEST_F(ParticleAreaSection, ProgressAndARunWithoutValues) {
  REQUIRE_X_SERVER();
  // Progress arrives as a fraction and the bar shows percent.
  panel_->handle_job_progress(0.5);
  EXPECT_EQ(child<QProgressBar>("progress")->value(), 50);

  // Without a session Run does nothing.
  ASSERT_TRUE(show());
  click("open_button");
  click("run_button");
  EXPECT_TRUE(child<QPushButton>("run_button")->isEnabled());
  EXPECT_FALSE(child<QWidget>("progress")->isVisible());

  // A session without shapes: the run ends with empty values, "Run" and an empty box plot.
  panel_->set_session(QSharedPointer<Session>::create(prefs_));
  ASSERT_TRUE(run_and_wait());
  ASSERT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>("run_button")->isEnabled(); }, 5000));
  EXPECT_EQ(child<QPushButton>("run_button")->text(), "Run");
  EXPECT_EQ(panel_->get_computed_values().size(), 0);
  // The box plot graph itself still exists; only its five values are missing.
  EXPECT_TRUE(child<ChartWidget>("boxplot")->graph_box(0).empty());
}

TEST_F(ParticleAreaSection, BoxPlotScreenshot) {
  REQUIRE_X_SERVER();
  const auto session = spheres(3, {kAxes});
  panel_->set_session(session);
  ASSERT_TRUE(show());
  click("open_button");
  ASSERT_TRUE(run_and_wait());
  const QImage image = test::save_screenshot(child<ChartWidget>("boxplot"), "box-plot");
  int blue = 0;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      const QColor c = image.pixelColor(x, y);
      // Adds one for each strongly blue pixel. The wide limits and the low count required below
      // leave room for differences in smoothing and fonts between machines.
      blue += c.blue() > 200 && c.red() < 90 && c.green() < 90;
    }
  }
  EXPECT_GT(blue, 100);
}

}  // namespace
}  // namespace zorvane
