// The analysis panel's two native jobs, real ones on real worker threads: the three
// model evaluations behind the Metrics charts and the good/bad particle evaluation.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QProgressBar>
#include <QSignalSpy>

#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Analysis/ChartWidget.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Job/ParticleNormalEvaluationJob.h"
#include "Job/Worker.h"
#include "Particles/ParticleNormalEvaluation.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Studio/AnalysisPanelFixture.h"
#include "Studio/GridHarness.h"
#include "Studio/WindowHarness.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"
#include "Support/AnalysisProjects.h"
#include "Support/LogCapture.h"
#include "Support/ShapeMakers.h"
#include "Support/ShapePopulations.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::AnalysisSessionSpec;
using JobType = ShapeEvaluationJob::JobType;

// Searching backwards from position 0 can only match at the very start, so this is a prefix test
// that does not scan the rest of the line.
bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

//! Pixels that are plainly blue (the curves' colour, antialiased edges left out).
int blue_pixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      const QColor c = image.pixelColor(x, y);
      // A half blend of pure blue with a white background is about (128, 128, 255): its red and
      // green exceed 90, so it is not counted.
      if (c.blue() > 200 && c.red() < 90 && c.green() < 90) {
        count++;
      }
    }
  }
  return count;
}

//! The application's evaluation jobs, each one's signals recorded on the GUI thread.
class ShapeEvaluations : public test::AnalysisPanel {
 protected:
  ShapeEvaluations() {
    auto factory = AnalysisJobFactory::standard();
    // The standard maker is copied out before the member is replaced. The new lambda calls that
    // copy; going through the factory's member instead would make it call itself.
    const auto make = factory.make_shape_evaluation;
    factory.make_shape_evaluation = [this, make](JobType type, const ParticleShapeStatistics& stats) {
      auto job = make(type, stats);
      made_.push_back(type);
      // The tool is the context object of both connections, so the lambdas run on its thread even
      // when the job emits from a worker. The maps therefore need no lock, but they fill only
      // while the test lets events be processed.
      QObject::connect(job.data(), &ShapeEvaluationJob::result_ready, tool_.get(),
                       [this](JobType type, Eigen::VectorXd curve) { results_[type] = curve; });
      QObject::connect(job.data(), &ShapeEvaluationJob::report_progress, tool_.get(),
                       [this, type](JobType reported, float) {
                         // Progress is counted under the type that was requested, and a signal
                         // that names another type is tallied apart, so a job that mislabels
                         // itself shows up in wrong_type_.
                         progress_[type]++;
                         wrong_type_ += reported != type ? 1 : 0;
                       });
      return job;
    };
    tool_->set_job_factory(factory);
  }

  // Filled when a job is requested, not when it finishes, so it can be checked right after the
  // click while results_ is still empty.
  std::vector<JobType> made_;
  std::map<JobType, Eigen::VectorXd> results_;
  std::map<JobType, int> progress_;
  int wrong_type_ = 0;
};

// Prefixes of the panel's object names: each has a "_progress_widget" and a "_graph" child.
const char* const kCharts[] = {"compactness", "specificity", "generalization"};

TEST_F(ShapeEvaluations, MetricsDrawsTheCurvesOfTheStatistics) {
  REQUIRE_X_SERVER();
  test::LogCapture log;
  AnalysisSessionSpec spec;
  spec.shapes = test::twoModePopulation(5).shapes;
  load(spec);
  ASSERT_TRUE(show());
  tool_->resize(438, 2193);

  click("metrics_header");
  ASSERT_EQ(made_.size(), 3u);
  // The curves arrive as events on this thread, so the wait has to run the event loop. Joining the
  // workers and processing events once more then delivers whatever they posted last, before the
  // log and the widgets are read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return results_.size() == 3; }, 60000));
  ASSERT_TRUE(WorkerThreads::wait_all(30000));
  QCoreApplication::processEvents();

  const ParticleShapeStatistics stats = session_->get_shape_model().get_stats();
  const auto none = [](float) {};
  // The reference curves come from the same statistics functions, called here on the test's
  // thread. That is why the curves are compared for exact equality below, without a tolerance.
  const std::map<JobType, Eigen::VectorXd> expected = {{ShapeEvaluationJob::CompactnessType, stats.get_compactness(none)},
                                                       {ShapeEvaluationJob::SpecificityType, stats.get_specificity(none)},
                                                       {ShapeEvaluationJob::GeneralizationType, stats.get_generalization(none)}};
  for (const auto& [type, curve] : expected) {
    SCOPED_TRACE(type);
    // Five shapes have at most four modes of variation, and each curve holds one value per mode.
    ASSERT_EQ(curve.size(), 4);
    EXPECT_EQ(results_[type], curve);
    EXPECT_GT(progress_[type], 0);
  }
  EXPECT_EQ(wrong_type_, 0);

  const auto& messages = log.messages();
  // The line ends in a duration that differs from run to run, so only its fixed start is matched,
  // once per job.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& line) { return starts_with(line, "Shape Evaluation complete.  Duration: "); }),
            3);
  EXPECT_TRUE(log.errors().empty());

  test::save_screenshot(child<QWidget>("metrics_content"), "metrics");
  for (const char* name : kCharts) {
    SCOPED_TRACE(name);
    const std::string prefix(name);
    EXPECT_FALSE(child<QWidget>((prefix + "_progress_widget").c_str())->isVisible());
    auto* chart = child<ChartWidget>((prefix + "_graph").c_str());
    ASSERT_TRUE(chart->isVisible());
    EXPECT_GT(blue_pixels(chart->grab().toImage()), 50);
  }
}

TEST_F(ShapeEvaluations, AFailedCurveLeavesItsChartHidden) {
  REQUIRE_X_SERVER();
  test::LogCapture log;
  // Shapes that do not vary have no compactness; the other two curves are defined.
  AnalysisSessionSpec spec;
  spec.shapes.assign(3, test::sphereParticles(8, 5.0));
  load(spec);
  ASSERT_TRUE(show());
  click("metrics_header");
  ASSERT_EQ(made_.size(), 3u);
  // Only two results will come, so waiting for three would run into the timeout. The test waits
  // for the worker threads instead and then delivers their queued signals.
  ASSERT_TRUE(WorkerThreads::wait_all(60000));
  QCoreApplication::processEvents();

  // count() looks the type up without inserting it, whereas operator[] would create an empty curve
  // for the missing entry.
  EXPECT_EQ(results_.count(ShapeEvaluationJob::CompactnessType), 0u);
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0], "The shapes do not vary: compactness is undefined when the total variance is zero");
  EXPECT_FALSE(child<QWidget>("compactness_graph")->isVisible());
  // The progress row stays in place of the chart, with its bar still at 0, because no curve
  // arrived to swap them.
  EXPECT_TRUE(child<QWidget>("compactness_progress_widget")->isVisible());
  EXPECT_EQ(child<QProgressBar>("compactness_progress")->value(), 0);
}

TEST(ShapeEvaluationJob, ATypeWithoutACurveEmitsNothing) {
  const ParticleShapeStatistics stats;
  // The cast forces a value that is none of the three curve types used above. run() is called
  // directly, so it has finished by the time the spies are read.
  ShapeEvaluationJob job(static_cast<JobType>(3), stats);
  QSignalSpy results(&job, &ShapeEvaluationJob::result_ready);
  QSignalSpy progress(&job, &ShapeEvaluationJob::report_progress);
  job.run();
  EXPECT_EQ(results.count(), 0);
  EXPECT_EQ(progress.count(), 0);
  EXPECT_EQ(job.name(), "Shape Evaluation");
}

// ---- particle normals ------------------------------------------------------------------

//! Sessions of groomed sphere meshes with particles on their vertices, loaded from a
//! project on disk.
class ParticleNormals : public test::AnalysisPanel {
 protected:
  QSharedPointer<Session> study(test::AnalysisStudy study, const std::string& name = "study") {
    const std::string folder = dir_.path() + "/" + name;
    std::filesystem::create_directories(folder);
    auto project = test::makeAnalysisProject(folder, study);
    const std::string path = folder + "/" + name + ".zvproj";
    // These are EXPECT checks because the ASSERT macros return without a value and so cannot be
    // used in a function that returns a session.
    EXPECT_TRUE(project->save(path));
    auto session = QSharedPointer<Session>::create(prefs_);
    EXPECT_TRUE(session->load_project(QString::fromStdString(path)));
    return session;
  }

  //! Runs the job on this thread: its flags (empty when it emitted none).
  static std::vector<bool> run(ParticleNormalEvaluationJob& job) {
    QSignalSpy result(&job, &ParticleNormalEvaluationJob::result_ready);
    job.run();
    // A job that emitted nothing and a job that emitted an empty list both come back as an empty
    // vector. A test that must tell them apart needs its own spy, as NoDomainsFindNothing has.
    return result.isEmpty() ? std::vector<bool>() : result.at(0).at(0).value<std::vector<bool>>();
  }

  test::TempDir dir_;
  // Declared last: the folder is left before it is removed.
  test::CurrentDirGuard back_;
};

TEST_F(ParticleNormals, IdenticalShapesAreGoodUnlessTheMaximumIsZero) {
  test::AnalysisStudy spheres;
  spheres.subjects = 3;
  spheres.particles = 6;
  spheres.plain_spheres = true;
  auto session = study(spheres);
  struct Case {
    double max_angle;
    bool good;
  };
  // Identical spheres give each particle a spread of 0, and the limit is exclusive: 0 < 45 is
  // good, 0 < 0 is not. There is one flag per particle, so six flags for three shapes.
  for (const auto& c : {Case{45.0, true}, Case{0.0, false}}) {
    SCOPED_TRACE(c.max_angle);
    test::LogCapture log;
    ParticleNormalEvaluationJob job(session, c.max_angle);
    EXPECT_EQ(run(job), std::vector<bool>(6, c.good));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"ParticleNormalEvaluationJob: found " +
                                                       std::string(c.good ? "6" : "0") + "/6 good particles"});
  }
}

TEST_F(ParticleNormals, ASpreadOfExactlyTheMaximumIsBad) {
  test::AnalysisStudy varied;
  varied.subjects = 3;
  varied.particles = 16;
  auto session = study(varied);
  std::vector<std::shared_ptr<VtkMeshWrapper>> meshes;
  for (const auto& shape : session->get_shapes()) {
    meshes.push_back(shape->get_groomed_mesh_wrappers()[0]);
  }
  const Eigen::MatrixXd particles = session->get_local_particle_system(0).Particles();
  // The spreads are worked out here with the evaluation's own functions, so the limit handed to
  // the job below can equal one of them to the last bit.
  const auto angles = ParticleNormalEvaluation::evaluate_particle_normals(
      particles, ParticleNormalEvaluation::compute_particle_normals(particles, meshes));
  const auto widest = std::max_element(angles.begin(), angles.end()) - angles.begin();
  const double spread = angles[static_cast<size_t>(widest)];
  // Guards the setup: without real variation between the shapes the widest spread would be little
  // more than rounding noise.
  ASSERT_GT(spread, 0.5);

  ParticleNormalEvaluationJob at(session, spread);
  EXPECT_FALSE(run(at)[static_cast<size_t>(widest)]);
  // nextafter gives the smallest double above the spread, so the two jobs differ by a single
  // representable step, and that step alone turns the particle from bad to good.
  ParticleNormalEvaluationJob above(session, std::nextafter(spread, std::numeric_limits<double>::infinity()));
  const auto flags = run(above);
  EXPECT_TRUE(flags[static_cast<size_t>(widest)]);
  // Every other spread is below the widest one.
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 16);
}

TEST_F(ParticleNormals, ProgressCountsDomainsTimesShapesPlusOne) {
  test::AnalysisStudy two;
  two.subjects = 3;
  two.domains = 2;
  two.particles = 8;
  auto session = study(two);
  ParticleNormalEvaluationJob job(session, 45.0);
  QSignalSpy progress(&job, &Job::progress);
  // Flags of all domains are joined in one list: 2 domains of 8 particles give 16.
  EXPECT_EQ(run(job).size(), 16u);
  std::vector<double> values;
  for (const auto& call : progress) {
    values.push_back(call.at(0).toDouble());
  }
  // Two domains times three shapes is six steps, and one more at the end makes seven. The values
  // are compared exactly, so each must be a quotient k / 7; adding up sevenths could round
  // differently.
  EXPECT_EQ(values, (std::vector<double>{1.0 / 7, 2.0 / 7, 3.0 / 7, 4.0 / 7, 5.0 / 7, 6.0 / 7, 1.0}));
}

TEST_F(ParticleNormals, NoDomainsFindNothing) {
  test::LogCapture log;
  ParticleNormalEvaluationJob job(QSharedPointer<Session>::create(prefs_), 45.0);
  QSignalSpy result(&job, &ParticleNormalEvaluationJob::result_ready);
  job.run();
  // The signal must come once even with nothing to evaluate, so that a listener waiting for the
  // result is not left hanging.
  ASSERT_EQ(result.count(), 1);
  EXPECT_TRUE(result.at(0).at(0).value<std::vector<bool>>().empty());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"ParticleNormalEvaluationJob: found 0/0 good particles"});
}

TEST_F(ParticleNormals, TheJobKeepsTheParticlesItWasGiven) {
  test::AnalysisStudy spheres;
  spheres.subjects = 3;
  spheres.particles = 6;
  spheres.plain_spheres = true;
  auto session = study(spheres);
  ParticleNormalEvaluationJob job(session, 45.0);
  // The session changes on the GUI thread while the job waits for (or runs on) its own.
  session->clear_particles();
  // The job has to take the particles in its constructor. If run() read them from the session it
  // would find none and could not return six flags.
  EXPECT_EQ(run(job), std::vector<bool>(6, true));
}

TEST_F(ParticleNormals, RunFromThePanelOnAWorkerThread) {
  REQUIRE_X_SERVER();
  test::AnalysisStudy spheres;
  spheres.subjects = 3;
  spheres.particles = 6;
  spheres.plain_spheres = true;
  // The fixture's session is replaced by the one read from disk, so the panel's statistics are
  // reset and the new session is set before the panel is shown.
  session_ = study(spheres);
  tool_->reset_stats();
  tool_->set_session(session_);
  tool_->enable_actions(true);
  ASSERT_TRUE(show());
  click("particles_header");
  test::LogCapture log;
  QSignalSpy views(tool_.get(), &AnalysisTool::update_view);

  click("run_good_bad");
  auto* show_good_bad = child<QCheckBox>("show_good_bad");
  // The checkbox turns on when the panel has taken the result. The worker may still be finishing
  // then, so the thread is joined and the remaining events are delivered before the end state is
  // checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return show_good_bad->isChecked(); }, 30000));
  ASSERT_TRUE(WorkerThreads::wait_all(30000));
  QCoreApplication::processEvents();
  EXPECT_EQ(session_->get_good_bad_particles(), std::vector<bool>(6, true));
  EXPECT_TRUE(session_->get_show_good_bad_particles());
  EXPECT_TRUE(show_good_bad->isEnabled());
  EXPECT_FALSE(child<QWidget>("particles_progress")->isVisible());
  EXPECT_TRUE(child<QWidget>("run_good_bad")->isEnabled());
  EXPECT_GE(views.count(), 1);
  const auto& messages = log.messages();
  // Exactly one match shows that a single click started a single run.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "ParticleNormalEvaluationJob: found 6/6 good particles"), 1);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& line) {
                            return starts_with(line, "Particle Normal Evaluation complete.  Duration: ");
                          }),
            1);
}

//! The evaluation's flags as the viewers show them: green and red glyphs.
class GoodBadGlyphs : public test::GridTest {};

TEST_F(GoodBadGlyphs, TheViewsColourTheFlagsOfTheRun) {
  // Two ellipsoids, the second turned by 30 degrees about z under the same particles:
  // near the poles of z the surfaces agree, towards the long axis they do not.
  const auto ellipsoid = test::makeEllipsoidMesh(10, 6, 4);
  auto turn = vtkSmartPointer<vtkTransform>::New();
  turn->RotateZ(30);
  auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  filter->SetInputData(ellipsoid);
  filter->SetTransform(turn);
  filter->Update();
  std::vector<std::string> files;
  // Raw pointers are enough here: the smart pointer holds the first mesh and the filter owns its
  // output, and both outlive the loop.
  for (vtkPolyData* mesh : {ellipsoid.GetPointer(), filter->GetOutput()}) {
    // The number of files so far names the next one, giving ellipsoid0.vtk and ellipsoid1.vtk.
    files.push_back(dir_.file("ellipsoid" + std::to_string(files.size()) + ".vtk"));
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(mesh);
    writer->SetFileName(files.back().c_str());
    writer->Write();
  }
  session_->load_groomed_files(files, 1);
  constexpr int kParticles = 256;
  Eigen::VectorXd local(3 * kParticles);
  // Spreads the particles over the mesh's point list. The integer division keeps the last index,
  // 255 * stride, in range; a mesh with fewer than 256 points would give a stride of 0 and put all
  // particles on one point.
  const vtkIdType stride = ellipsoid->GetNumberOfPoints() / kParticles;
  for (int p = 0; p < kParticles; p++) {
    // VTK returns a pointer to storage that the next GetPoint call may overwrite, so the
    // coordinates are copied out at once.
    const double* x = ellipsoid->GetPoint(p * stride);
    local.segment<3>(3 * p) << x[0], x[1], x[2];
  }
  for (const auto& shape : session_->get_shapes()) {
    Particles particles;
    // Both shapes get the same coordinates, local and world alike, so the flags depend only on how
    // the two surfaces are oriented at each point.
    particles.set_local_particles(0, local);
    particles.set_world_particles(0, local);
    shape->set_particles(particles);
  }

  AnalysisTool tool(prefs_);
  tool.set_session(session_);
  // The limit lies between no turn and the full 30 degrees, so the run should find particles of
  // both kinds.
  tool.findChild<QDoubleSpinBox*>("good_bad_max_angle")->setValue(20.0);
  tool.run_good_bad_particles();
  ASSERT_TRUE(QTest::qWaitFor([&] { return session_->get_show_good_bad_particles(); }, 30000));
  ASSERT_TRUE(WorkerThreads::wait_all(30000));
  QCoreApplication::processEvents();
  const auto flags = session_->get_good_bad_particles();
  ASSERT_EQ(flags.size(), static_cast<size_t>(kParticles));
  const auto good = std::count(flags.begin(), flags.end(), true);
  // Both kinds must be present, or the pixel counts at the end could not show both colours.
  EXPECT_GT(good, 0);
  EXPECT_LT(good, kParticles);

  // A fixed glyph size keeps the coloured areas, and with them the pixel thresholds below,
  // independent of automatic sizing.
  prefs_.set_glyph_auto_size(false);
  prefs_.set_glyph_size(0.8f);
  lightbox_->set_tile_layout(2, 1);
  session_->set_tool_state(Session::ANALYSIS_C);
  visualizer_->display_samples();
  visualizer_->reset_camera();
  window_->Render();
  const QImage image = test::save_screenshot(window_, "good-bad");
  int green = 0;
  int red = 0;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      // Image rows count from the top, so this is the upper right corner: the last fifth of the
      // width and the first fifth of the height.
      if (x > image.width() * 4 / 5 && y < image.height() / 5) {
        continue;  // the orientation marker's corner
      }
      const QColor c = image.pixelColor(x, y);
      green += c.green() > 100 && c.red() < 60 && c.blue() < 60 ? 1 : 0;
      red += c.red() > 100 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
    }
  }
  EXPECT_GT(green, 200);
  EXPECT_GT(red, 20);
}

}  // namespace
}  // namespace zorvane
