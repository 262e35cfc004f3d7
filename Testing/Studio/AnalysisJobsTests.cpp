/*
 * Drives the analysis panel through its own widgets and checks what its background jobs leave
 * behind in charts, the session, the log and the project's parameters. Evaluations and particle
 * normals are replaced by fakes handed to the panel through a job factory, while the
 * reconstruction run works on real files in a temporary folder. Tests that use a factory set it
 * before the session is loaded, then click or toggle a control and wait for the worker's result to
 * arrive through the event loop. Waits are bounded, so a job that never reports fails its test
 * instead of hanging it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <itkImageFileWriter.h>
#include <spdlog/spdlog.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "Analysis/ChartWidget.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Project/Project.h"
#include "Studio/AnalysisPanelFixture.h"
#include "Studio/StudioHarness.h"
#include "Studio/WindowHarness.h"
#include "Support/ImageMakers.h"
#include "Support/LogCapture.h"
#include "Support/MeshChecks.h"
#include "Support/ShapePopulations.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::AnalysisSessionSpec;

//! The panel's jobs on real threads: evaluations, particle normals, reconstruction.
class AnalysisJobs : public test::AnalysisPanel {
 protected:
  //! Evaluation jobs reporting `progress` and a curve of `points` values; records their types.
  void use_evaluations(std::vector<float> progress, int points) {
    // Starts from the fixture's factory and replaces one maker, so the other jobs are made as
    // before. The lambda outlives this call inside the panel, which is why `progress` and `points`
    // are captured by value.
    auto factory = threaded_factory();
    factory.make_shape_evaluation = [this, progress, points](ShapeEvaluationJob::JobType type,
                                                             const ParticleShapeStatistics& stats) {
      made_.push_back(type);
      // The first value depends on the type (a type of value 1 starts at 20) and the last is 100
      // for all types, so a test can check the end of a curve without knowing whose it is. With
      // one point, LinSpaced gives just the upper bound, 100.
      const Eigen::VectorXd curve = Eigen::VectorXd::LinSpaced(points, 10.0 * (type + 1), 100.0);
      return QSharedPointer<ShapeEvaluationJob>(new test::FakeEvaluationJob(type, stats, progress, curve));
    };
    tool_->set_job_factory(factory);
  }

  // Types in the order the jobs were made, not the order they finish. It grows until a test clears
  // it, so a test that counts per step clears it first.
  std::vector<ShapeEvaluationJob::JobType> made_;
};

bool ends_with(const std::string& text, const std::string& end) {
  // The length is compared first because the subtraction is unsigned: a text shorter than `end`
  // would wrap round to a huge position and make compare throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(AnalysisJobs, OpeningMetricsStartsTheEvaluationsOnce) {
  REQUIRE_X_SERVER();
  // The level is global to the process, so it is kept here and put back once the debug lines have
  // been read.
  const auto level = spdlog::get_level();
  spdlog::set_level(spdlog::level::debug);
  test::LogCapture log;
  use_evaluations({0.5f, 0.999f}, 4);
  AnalysisSessionSpec spec;
  spec.shapes = test::twoModePopulation(5).shapes;
  load(spec);
  ASSERT_TRUE(show());

  click("metrics_header");
  using T = ShapeEvaluationJob;
  // Checked straight after the click with no wait: the jobs are made while the click is handled,
  // and only their work runs later.
  EXPECT_EQ(made_, (std::vector<T::JobType>{T::CompactnessType, T::GeneralizationType, T::SpecificityType}));
  std::vector<std::string> kinds;
  for (const auto& line : log.debugs()) {
    // Matches are gathered in log order, so the comparison below fails on a changed order and on a
    // job logged twice, not just on a missing one.
    for (const char* kind : {"job type: compactness", "job type: gen job", "job type: spec job"}) {
      if (ends_with(line, kind)) {
        kinds.push_back(kind);
      }
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"job type: compactness", "job type: gen job", "job type: spec job"}));
  spdlog::set_level(level);

  const char* charts[] = {"compactness_graph", "specificity_graph", "generalization_graph"};
  // The charts become visible when results are delivered to this thread, and qWaitFor keeps
  // processing events meanwhile. The checks in the next loop rely on all three having arrived.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::all_of(std::begin(charts), std::end(charts),
                               [&](const char* name) { return child<QWidget>(name)->isVisible(); }); },
      10000));
  for (const char* name : {"compactness", "specificity", "generalization"}) {
    SCOPED_TRACE(name);
    const std::string prefix(name);
    EXPECT_FALSE(child<QWidget>((prefix + "_progress_widget").c_str())->isVisible());
    // 0.999 shows 99, not a rounded 100.
    EXPECT_EQ(child<QProgressBar>((prefix + "_progress").c_str())->value(), 99);
    auto* chart = child<ChartWidget>((prefix + "_graph").c_str());
    ASSERT_EQ(chart->graph_count(), 1);
    const auto points = chart->graph_points(0);
    ASSERT_EQ(points.size(), 4u);
    // The x values count from 1, so four values end at x = 4. The first y is left out because it
    // differs by type.
    EXPECT_EQ(points.front().x(), 1.0);
    EXPECT_EQ(points.back(), QPointF(4.0, 100.0));
  }
  EXPECT_EQ(child<ChartWidget>("compactness_graph")->y_axis_label(), "Explained Variance");
  // The form's own height, as in the application's scrolling panel.
  tool_->resize(438, 2193);
  // Lets the pending layout work for the new size take place before the picture is taken.
  QCoreApplication::processEvents();
  test::save_screenshot(child<QWidget>("metrics_content"), "three_curves");

  // Closing and opening again with the same statistics starts nothing.
  click("metrics_header");
  click("metrics_header");
  EXPECT_EQ(made_.size(), 3u);
}

TEST_F(AnalysisJobs, LargeModelsAskOnce) {
  use_evaluations({}, 1);
  struct Case {
    int particles;
    bool asked;
    size_t jobs;
  };
  // 3334 particles are 10002 rows, above the 10000 that are evaluated without asking.
  for (const auto& c : {Case{3333, false, 3}, Case{3334, true, 1}, Case{3334, false, 1}}) {
    SCOPED_TRACE(c.particles);
    test::dialogs().reset();
    made_.clear();
    AnalysisSessionSpec spec;
    spec.shapes = test::randomShapes(2, 3 * c.particles, 5);
    load(spec);
    auto* open = child<QAbstractButton>("metrics_open_button");
    // The button is still checked from the previous case, and checking it again would emit no
    // signal. Unchecking first makes the next line a real opening.
    open->setChecked(false);
    open->setChecked(true);
    const auto& shown = test::dialogs().shown;
    ASSERT_EQ(shown.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(shown[0].kind, "question");
      EXPECT_EQ(shown[0].title, "Are you sure?");
      EXPECT_TRUE(shown[0].text.startsWith("Shape evaluation on large numbers of particles"));
    }
    // No (the script is empty) leaves compactness only, for the rest of the panel's life.
    ASSERT_EQ(made_.size(), c.jobs);
    EXPECT_EQ(made_.front(), ShapeEvaluationJob::CompactnessType);
    // Finishes this case's jobs and delivers their queued results before the next case loads
    // another model, so nothing late reaches the new one.
    WorkerThreads::wait_all(10000);
    QCoreApplication::processEvents();
  }
}

TEST_F(AnalysisJobs, GoodBadParticles) {
  REQUIRE_X_SERVER();
  test::JobGate gate;
  gate.wait = true;
  bool fail = false;
  const std::vector<bool> flags = {true, false, true, true};
  auto factory = threaded_factory();
  // Captured by reference so that setting `fail` later changes what the next job is given.
  // `flags`, `fail` and `gate` must therefore live as long as jobs can be made or run.
  factory.make_particle_normals = [&](QSharedPointer<Session> session, double angle) {
    return QSharedPointer<ParticleNormalEvaluationJob>(new test::FakeNormalsJob(session, angle, flags, fail, &gate));
  };
  tool_->set_job_factory(factory);
  AnalysisSessionSpec spec;
  spec.shapes = test::randomShapes(3, 12, 6);
  load(spec);
  ASSERT_TRUE(show());
  click("particles_header");

  click("run_good_bad");
  auto* bar = child<QProgressBar>("particles_progress");
  EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(child<QWidget>("run_good_bad")->isEnabled());
  // The gate is opened only after 50 was seen; opened earlier, the job could pass that value
  // before the test looks at it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == 50; }, 10000));
  gate.open.release();
  auto* show_good_bad = child<QCheckBox>("show_good_bad");
  ASSERT_TRUE(QTest::qWaitFor([&] { return show_good_bad->isChecked(); }, 10000));
  EXPECT_EQ(session_->get_good_bad_particles(), flags);
  EXPECT_TRUE(session_->get_show_good_bad_particles());
  ASSERT_TRUE(QTest::qWaitFor([&] { return child<QWidget>("run_good_bad")->isEnabled(); }, 10000));

  // A job that throws ends the run too: Run is offered again.
  test::LogCapture log;
  // The gate still waits for this second run, so it needs a release of its own.
  fail = true;
  click("run_good_bad");
  gate.open.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return child<QWidget>("run_good_bad")->isEnabled(); }, 10000));
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(log.errors(), std::vector<std::string>{"normals failed"});
}

TEST_F(AnalysisJobs, AlignmentChoices) {
  use_evaluations({}, 2);
  AnalysisSessionSpec spec;
  spec.shapes = test::twoDomainSpheres(3, 4, 4);
  spec.domains = 2;
  for (int s = 0; s < 3; s++) {
    // One transform for each of the two domains, then the global one. Each moves along a different
    // axis, so the offset found below tells which transform was applied.
    spec.groomed_transforms.push_back(
        {test::translation(10, 0, 0), test::translation(0, 20, 0), test::translation(0, 0, 30)});
  }
  load(spec);
  child<QAbstractButton>("metrics_open_button")->setChecked(true);
  auto* box = child<QComboBox>("reference_domain");
  ASSERT_EQ(box->count(), 4);
  EXPECT_EQ(box->itemText(0), "Global Alignment");
  EXPECT_EQ(box->itemText(3), "domain1");
  const auto shape = session_->get_shapes()[1];
  // Taken before any choice is made, as the fixed base from which the offsets are measured.
  const Eigen::VectorXd local = shape->get_particles().get_combined_local_particles();
  QSignalSpy views(tool_.get(), &AnalysisTool::update_view);

  struct Case {
    int item;
    Eigen::Vector3d offset;
  };
  // Global (the entry after the domains), local (no transform), then each domain's own.
  for (const auto& c : {Case{0, {0, 0, 30}}, Case{1, {0, 0, 0}}, Case{2, {10, 0, 0}}, Case{3, {0, 20, 0}}}) {
    SCOPED_TRACE(c.item);
    made_.clear();
    const int before = views.count();
    box->setCurrentIndex(c.item);
    // The open Metrics section evaluates the new model once the announcement is over.
    QCoreApplication::processEvents();
    const Eigen::VectorXd world = shape->get_global_correspondence_points();
    // Eight particles are the four of both domains together. All must move by the same offset:
    // with item 2, the second domain's particles also move by (10, 0, 0), the first domain's
    // transform.
    for (int p = 0; p < 8; p++) {
      EXPECT_LT((world.segment<3>(3 * p) - local.segment<3>(3 * p) - c.offset).norm(), 1e-9) << p;
    }
    // A combo box emits no change for the item it already shows, so the counts are checked just
    // for items 1 to 3, each of which differs from the one before.
    if (c.item > 0) {
      // Both flags cleared: new statistics, new evaluations.
      EXPECT_EQ(made_.size(), 3u);
      EXPECT_EQ(views.count(), before + 1);
    }
  }
  // The same item again changes nothing.
  made_.clear();
  const int before = views.count();
  // Calls the handler directly, since setting the box to its current index would not reach it. The
  // handler itself has to notice that nothing changed.
  tool_->handle_alignment_changed(3);
  EXPECT_TRUE(made_.empty());
  EXPECT_EQ(views.count(), before);
}

TEST_F(AnalysisJobs, ReconstructionMethods) {
  AnalysisSessionSpec spec;
  spec.shapes = test::randomShapes(3, 12, 7);
  spec.groomed_extension = "nrrd";
  load(spec);
  auto generator = session_->get_mesh_manager()->get_mesh_generator();
  QSignalSpy complete(tool_.get(), &AnalysisTool::reconstruction_complete);
  auto* warping = child<QRadioButton>("mesh_warping_radio_button");
  ASSERT_TRUE(warping->isChecked());
  // Clicking the method already in use must not announce a reconstruction.
  warping->click();
  EXPECT_EQ(complete.count(), 0);

  child<QRadioButton>("legacy_radio_button")->click();
  EXPECT_EQ(generator->get_reconstruction_method(), "legacy");
  EXPECT_EQ(complete.count(), 1);
  // The panel is not shown in this test, so isVisible would be false either way; isHidden tells
  // whether the widget itself was hidden.
  EXPECT_TRUE(child<QWidget>("reconstruction_options")->isHidden());
  child<QRadioButton>("distance_transform_radio_button")->click();
  EXPECT_EQ(generator->get_reconstruction_method(), "distance_transform");
  EXPECT_FALSE(child<QWidget>("reconstruction_options")->isHidden());
  EXPECT_EQ(complete.count(), 2);
}

// Writes over each distance transform of the session's shapes a ramp that is outside
// everywhere: the shapes' normals agree, but the average holds no surface.
void replaceWithSurfacelessRamps(const std::string& folder) {
  for (int s = 0; s < 3; s++) {
    auto ramp = test::makeRampImage({32, 32, 32});
    // A voxel of 5 becomes -15. Values stay below zero wherever the ramp is above -10, so no zero
    // crossing is left, and the three files get identical contents.
    for (float* v = ramp->GetBufferPointer(); v != ramp->GetBufferPointer() + 32 * 32 * 32; v++) *v = -10.0f - *v;
    auto writer = itk::ImageFileWriter<test::FloatImage>::New();
    writer->SetInput(ramp);
    writer->SetFileName(folder + "/shape" + std::to_string(s) + "_DT.nrrd");
    writer->Update();
  }
}

TEST_F(AnalysisJobs, ReconstructionRun) {
  test::CurrentDirGuard back;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    std::string error;  // empty: the run succeeds
  };
  const std::vector<Case> cases = {
      {"centred ellipsoids", nullptr, ""},
      {"missing distance transforms",
       [](const std::string& folder) {
         for (int s = 0; s < 3; s++) std::remove((folder + "/shape" + std::to_string(s) + "_DT.nrrd").c_str());
       },
       "shape0_DT.nrrd"},
      {"distance transforms without a surface", replaceWithSurfacelessRamps,
       "Reconstruction failed: the averaged distance transforms hold no surface"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::LogCapture log;
    session_ = test::ellipsoidSession(prefs_, dir.path(), 64, true);
    ASSERT_FALSE(session_.isNull());
    if (c.damage) {
      // Done after the session's files exist and before the panel receives the session, so the
      // panel meets the damaged folder from the start.
      c.damage(dir.path());
    }
    tool_->reset_stats();
    tool_->set_session(session_);
    // Without groomed files the panel switches to "Legacy" here, not during the run.
    tool_->enable_actions(true);
    child<QRadioButton>("distance_transform_radio_button")->click();
    child<QSpinBox>("numClusters")->setValue(5);
    // The spies are attached after the method was chosen, because choosing one emits
    // reconstruction_complete too and would spoil the count for the run.
    QSignalSpy progress(tool_.get(), &AnalysisTool::progress);
    QSignalSpy complete(tool_.get(), &AnalysisTool::reconstruction_complete);
    child<QPushButton>("reconstructionButton")->click();
    // A failed run also ends at 100, so this wait serves all cases. Success is told apart below by
    // the log and the completion signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty() && progress.last().at(0).toInt() == 100; }, 120000));
    ASSERT_TRUE(WorkerThreads::wait_all(30000));
    std::vector<int> values;
    for (const auto& call : progress) {
      values.push_back(call.at(0).toInt());
    }
    EXPECT_EQ(values, (std::vector<int>{5, 15, 100}));
    const auto& messages = log.messages();
    // Exactly one occurrence counts, so a message logged twice fails like a missing one.
    const auto has = [&](const char* text) { return std::count(messages.begin(), messages.end(), text) == 1; };
    EXPECT_TRUE(has("Please wait: running reconstruction step..."));
    const bool succeeds = c.error.empty();
    EXPECT_EQ(has("Reconstruction Complete"), succeeds);
    EXPECT_EQ(complete.count(), succeeds ? 1 : 0);
    if (succeeds) {
      EXPECT_TRUE(log.errors().empty());
      // Every shape's reconstructed surface is whole: closed and in one piece.
      for (const auto& shape : session_->get_shapes()) {
        auto meshes = shape->get_reconstructed_meshes(true);
        ASSERT_EQ(meshes.meshes().size(), 2u);
        for (const auto& mesh : meshes.meshes()) {
          ASSERT_TRUE(mesh);
          vtkPolyData* surface = mesh->get_poly_data();
          // Rules out an empty surface, which would have no border edges and pass the next check.
          EXPECT_GT(surface->GetNumberOfCells(), 100);
          EXPECT_EQ(test::countEdges(surface).border, 0);
          auto connectivity = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
          connectivity->SetInputData(surface);
          connectivity->SetExtractionModeToAllRegions();
          connectivity->Update();
          EXPECT_EQ(connectivity->GetNumberOfExtractedRegions(), 1);
        }
      }
    } else {
      ASSERT_EQ(log.errors().size(), 1u);
      // Searched as a part of the message, because the missing file's name may stand within a
      // longer text.
      EXPECT_NE(log.errors()[0].find(c.error), std::string::npos) << log.errors()[0];
    }
    // The settings are stored whether or not the run succeeded, so this is checked for all cases.
    // An absent entry would read as an empty string and fail the comparison with "5".
    const Parameters stored = session_->get_project()->get_parameters("analysis");
    EXPECT_EQ(static_cast<std::string>(stored.get("reconstruction_clusters", "")), "5");
    EXPECT_EQ(stored.get_map().size(), 6u);
  }
}

}  // namespace
}  // namespace zorvane
