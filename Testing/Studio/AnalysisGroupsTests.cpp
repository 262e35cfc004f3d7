/*
 * Exercises the group side of the analysis panel: choosing a group set and two of its values, the
 * views of the group means, the p-value, network and LDA jobs, and the one shape model that the
 * session shares with the panel. Tests load a synthetic population with group labels into the
 * session, drive the widgets by object name, and check what the session, the model and the log
 * then hold. Jobs come from a factory whose makers are replaced by fakes before a run starts, some
 * held at a gate so that the running state can be observed. Changing the groups discards earlier
 * results, and the model is computed again when it is next read.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>

#include <algorithm>
#include <fstream>
#include <string>

#include "Analysis/ChartWidget.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Export/StatisticsExports.h"
#include "Model/Session.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Studio/AnalysisPanelFixture.h"
#include "Support/LogCapture.h"
#include "Support/ShapePopulations.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using test::AnalysisSessionSpec;

class AnalysisGroups : public test::AnalysisPanel {
 protected:
  //! Groups A and B of `count_a` and `count_b` shapes, B offset by (1, 2, 3).
  void load_groups(int count_a, int count_b, std::vector<std::string> features = {}) {
    // 16 particles of three coordinates give vectors of 48 values, the size of the two mean
    // vectors below.
    const auto population = test::twoModePopulation(count_a + count_b, 16);
    AnalysisSessionSpec spec;
    spec.shapes = population.shapes;
    spec.features = std::move(features);
    for (int s = 0; s < count_a + count_b; s++) {
      // The first count_a shapes are A and the rest are B: with (2, 3), shapes 0 and 1 are A and
      // shapes 2 to 4 are B.
      const bool b = s >= count_a;
      spec.groups.push_back(b ? "B" : "A");
      if (b) {
        for (int p = 0; p < 16; p++) {
          spec.shapes[s].segment<3>(3 * p) += Eigen::Vector3d(1, 2, 3);
        }
      }
      (b ? mean_b_ : mean_a_) += spec.shapes[s] / (b ? count_b : count_a);
    }
    load(spec);
  }

  void choose_group_set(const QString& text) {
    auto* box = child<QComboBox>("group_box");
    // Qt signals a change only when the index really changes. Tests that load again pass through
    // "-None-" first, so that choosing "group" is sure to reach the panel.
    box->setCurrentIndex(box->findText(text));
  }

  Eigen::VectorXd mean_a_ = Eigen::VectorXd::Zero(48);
  Eigen::VectorXd mean_b_ = Eigen::VectorXd::Zero(48);
};

TEST_F(AnalysisGroups, GroupSetsAndTheSliderBetweenTheMeans) {
  REQUIRE_X_SERVER();
  load_groups(3, 3);
  ASSERT_TRUE(show());
  auto* group_box = child<QComboBox>("group_box");
  EXPECT_EQ(group_box->count(), 2);
  EXPECT_EQ(group_box->currentText(), "-None-");
  EXPECT_TRUE(child<QWidget>("group_widget")->isEnabled());

  choose_group_set("group");
  EXPECT_EQ(child<QComboBox>("group_left")->currentText(), "A");
  EXPECT_EQ(child<QComboBox>("group_right")->currentText(), "B");
  EXPECT_TRUE(child<QWidget>("group1_button")->isEnabled());

  // The slider mixes the means once no button is checked.
  auto* slider = child<QSlider>("group_slider");
  // The slider runs from 0 to 20 and the right mean's share is value / 20, so 10 is the halfway
  // shape.
  const std::vector<std::pair<int, Eigen::VectorXd>> cases = {
      {0, mean_a_}, {10, (mean_a_ + mean_b_) / 2}, {20, mean_b_}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    slider->setValue(value);
    EXPECT_FALSE(child<QPushButton>("mean_button")->isChecked());
    EXPECT_TRUE(test::combined(tool_->get_mean_shape_points()).isApprox(expected, 1e-12));
  }
  click("group1_button");
  // The last case left the slider at 20, so 0 shows that the button moved it back to the left end.
  EXPECT_EQ(slider->value(), 0);
  EXPECT_TRUE(test::combined(tool_->get_mean_shape_points()).isApprox(mean_a_, 1e-12));
  click("mean_button");
  EXPECT_FALSE(child<QPushButton>("group1_button")->isChecked());

  // The difference shows the left mean with vectors towards the right one.
  click("difference_button");
  EXPECT_TRUE(test::combined(tool_->get_mean_shape_points()).isApprox(mean_a_, 1e-12));
  EXPECT_TRUE(session_->get_show_difference_vectors());
  EXPECT_TRUE(test::combined(session_->get_difference_particles()).isApprox(mean_b_, 1e-12));
  const auto vectors = session_->get_shape_model().get_group_difference_vectors();
  ASSERT_EQ(vectors.size(), 16u);
  // Particle 5 starts at coordinate 3 * 5 = 15. The vector points from the left mean to the right
  // one, so the sign matters.
  EXPECT_TRUE(vectors[5].isApprox((mean_b_ - mean_a_).segment<3>(15), 1e-9));
  click("mean_button");
  EXPECT_FALSE(session_->get_show_difference_vectors());

  // "-None-" switches the group controls off.
  child<QComboBox>("group_analysis_combo")->setCurrentIndex(1);
  EXPECT_TRUE(child<QWidget>("group_analysis_stacked_widget")->isVisible());
  // Checked first, so that finding it unchecked after "-None-" shows it was cleared.
  click("group_p_values_checkbox");
  choose_group_set("-None-");
  for (const char* name : {"group1_button", "group2_button", "difference_button", "group_slider", "group_left",
                           "group_right", "group_animate_checkbox", "group_analysis_combo"}) {
    EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(child<QCheckBox>("group_p_values_checkbox")->isChecked());
  EXPECT_FALSE(child<QWidget>("group_analysis_stacked_widget")->isVisible());
}

// The session holds the analysis view: the panel's controls write it, and the panel reads it
// from the session (the mode, the principal mode and value, which mean the group tab shows).
TEST_F(AnalysisGroups, TheSessionHoldsTheAnalysisView) {
  load_groups(2, 2);
  choose_group_set("group");
  // The group buttons choose the session's group view; the panel's group test follows it.
  child<QPushButton>("group1_button")->click();
  EXPECT_EQ(session_->get_analysis_group_button(), AnalysisGroupButton::first_group);
  // The argument is a shape index: with two shapes per group, 0 belongs to A and 3 to B.
  EXPECT_TRUE(tool_->is_group_active(0));
  EXPECT_FALSE(tool_->is_group_active(3));
  // From here the session is written directly, and the panel has to answer from it without any of
  // its buttons being clicked.
  session_->set_analysis_group_button(AnalysisGroupButton::second_group);
  EXPECT_FALSE(tool_->is_group_active(0));
  EXPECT_TRUE(tool_->is_group_active(3));
  EXPECT_TRUE(test::combined(tool_->get_mean_shape_points()).isApprox(mean_b_, 1e-12));
  child<QPushButton>("difference_button")->click();
  EXPECT_TRUE(tool_->get_group_difference_mode());
  EXPECT_TRUE(session_->get_show_difference_vectors());

  // The mode and the principal-mode view.
  tool_->set_analysis_mode(AnalysisTool::MODE_PCA_C);
  EXPECT_EQ(session_->get_analysis_mode(), AnalysisTool::MODE_PCA_C);
  session_->set_analysis_mode(AnalysisTool::MODE_MEAN_C);
  EXPECT_EQ(tool_->get_analysis_mode(), AnalysisTool::MODE_MEAN_C);
  child<QSpinBox>("pcaModeSpinBox")->setValue(2);
  // The spin box counts modes from 1 and the session from 0, so 2 in the box is mode 1 in the
  // session.
  EXPECT_EQ(session_->get_pca_mode(), 1);
  session_->set_pca_view(0, 1.5);
  EXPECT_EQ(tool_->get_pca_mode(), 0);
  EXPECT_EQ(tool_->get_pca_value(), 1.5);
}

TEST_F(AnalysisGroups, OneValueFillsBothBoxesAndOtherValuesAreLeftOut) {
  AnalysisSessionSpec spec;
  spec.shapes = test::randomShapes(5, 12, 3);
  spec.groups = {"A", "A", "A", "A", "A"};
  load(spec);
  choose_group_set("group");
  EXPECT_EQ(child<QComboBox>("group_left")->currentText(), "A");
  EXPECT_EQ(child<QComboBox>("group_right")->currentText(), "A");

  spec.groups = {"A", "C", "B", "A", "B"};
  load(spec);
  choose_group_set("-None-");
  choose_group_set("group");
  // C comes before B among the shapes, yet the right box offers B. Shape 1, the only C, then
  // belongs to neither side and is left out of the statistics.
  EXPECT_EQ(child<QComboBox>("group_right")->currentText(), "B");
  // Computed when read.
  ASSERT_EQ(session_->get_shape_model().compute_stats(), ShapeModel::Result::Ready);
  EXPECT_EQ(session_->get_shape_model().get_stats().SampleSize(), 4u);
  // The model's columns are not session indices: column 1 is shape 2 here, and this list
  // translates between them.
  EXPECT_EQ(session_->get_shape_model().get_shape_indices(), (std::vector<int>{0, 2, 3, 4}));
}

TEST_F(AnalysisGroups, AnimationSweepsTheSlider) {
  REQUIRE_X_SERVER();
  load_groups(3, 3);
  ASSERT_TRUE(show());
  choose_group_set("group");
  auto* slider = child<QSlider>("group_slider");
  // The spy is attached after the group set is chosen, so it records only the animation's moves.
  QSignalSpy moves(slider, &QSlider::valueChanged);
  click("group_animate_checkbox");
  ASSERT_TRUE(QTest::qWaitFor([&] { return moves.count() >= 15; }, 5000));
  click("group_animate_checkbox");
  std::vector<int> values;
  for (int i = 0; i < 15; i++) {
    values.push_back(moves.at(i).at(0).toInt());
  }
  // The sweep goes one step at a time from the middle position 10, and turns round at 20 without
  // repeating it. The timer may fire more often before the second click, so only the first 15
  // moves are compared.
  EXPECT_EQ(values, (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 19, 18, 17, 16, 15}));
}

TEST_F(AnalysisGroups, GroupPvalues) {
  test::LogCapture log;
  int made = 0;
  auto factory = threaded_factory();
  factory.make_group_pvalue = [&made](const ParticleShapeStatistics& stats) {
    made++;
    return QSharedPointer<GroupPvalueJob>(new test::FakePvalueJob(stats));
  };
  tool_->set_job_factory(factory);

  // Two shapes in a group: the error, no job.
  load_groups(2, 3);
  choose_group_set("group");
  child<QCheckBox>("group_p_values_checkbox")->setChecked(true);
  // setChecked() does not emit clicked(), so the slot is called by hand.
  tool_->group_p_values_clicked();
  EXPECT_EQ(made, 0);
  EXPECT_EQ(log.errors(), std::vector<std::string>{"Unable to compute p-values with less than 3 shapes per group"});

  load_groups(3, 3);
  // Passing through "-None-" also clears the checkbox, which is why it is checked again below.
  choose_group_set("-None-");
  choose_group_set("group");
  QSignalSpy progress(tool_.get(), &AnalysisTool::progress);
  child<QCheckBox>("group_p_values_checkbox")->setChecked(true);
  tool_->group_p_values_clicked();
  EXPECT_EQ(made, 1);
  // Valid results and the 100 % signal are separate events, so the wait needs both before the spy
  // is cleared; a late signal would otherwise be counted in the next step.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tool_->group_pvalues_valid() && !progress.isEmpty() &&
                                           progress.last().at(0).toInt() == 100; }, 10000));
  // Finished results are reused: 100 % at once, no new job.
  progress.clear();
  tool_->group_p_values_clicked();
  EXPECT_EQ(made, 1);
  ASSERT_EQ(progress.count(), 1);
  EXPECT_EQ(progress.at(0).at(0).toInt(), 100);
  // New groups drop them.
  child<QComboBox>("group_right")->setCurrentIndex(0);
  EXPECT_FALSE(tool_->group_pvalues_valid());
}

TEST_F(AnalysisGroups, NetworkAnalysisProgressAndCompletion) {
  REQUIRE_X_SERVER();
  test::LogCapture log;
  test::JobGate gate;
  gate.wait = true;
  // The test keeps its own reference to the job, so that it can read the settings the panel gave
  // it.
  QSharedPointer<NetworkAnalysisJob> job;
  auto factory = threaded_factory();
  factory.make_network_analysis = [&](std::shared_ptr<Project> project, std::string group, std::string feature) {
    job.reset(new test::FakeNetworkJob(std::move(project), std::move(group), std::move(feature), &gate));
    return job;
  };
  tool_->set_job_factory(factory);
  load_groups(3, 3, {"thickness"});
  tool_->load_settings();
  tool_->set_active(true);  // fills the feature list, as opening the panel does
  ASSERT_TRUE(show());
  choose_group_set("group");
  child<QComboBox>("group_analysis_combo")->setCurrentIndex(2);
  EXPECT_EQ(child<QComboBox>("network_feature")->currentText(), "thickness");

  QTest::keyClicks(child<QLineEdit>("network_iterations"), "x");  // "10000x" does not parse
  click("network_analysis_button");
  ASSERT_FALSE(job.isNull());
  // Text that does not parse as a number reaches the job as 0 iterations, not as the 10000 it
  // starts with.
  EXPECT_EQ(job->get_num_iterations(), 0);
  EXPECT_EQ(job->get_target_group(), "group");
  EXPECT_EQ(job->get_target_feature(), "thickness");
  EXPECT_DOUBLE_EQ(job->get_pvalue_threshold(), 0.05);
  auto* bar = child<QProgressBar>("network_progress");
  // The job is held at the gate, so the bar rests at 40 and the running state below can be checked
  // without a race.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == 40; }, 10000));
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_FALSE(child<QWidget>("network_analysis_button")->isEnabled());
  EXPECT_TRUE(child<QWidget>("network_progress_widget")->isVisible());
  gate.open.release();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::count(log.messages().begin(), log.messages().end(), "Network analysis complete") == 1; },
      10000));
  EXPECT_TRUE(child<QWidget>("network_analysis_button")->isEnabled());
  EXPECT_FALSE(child<QWidget>("network_progress_widget")->isVisible());
  EXPECT_TRUE(child<QWidget>("network_analysis_display")->isEnabled());
  EXPECT_TRUE(child<QWidget>("network_spm1d_option")->isEnabled());

  // Progress 0 (the Python worker's start) is a busy bar.
  tool_->handle_network_analysis_progress(0);
  // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator. The run button is
  // disabled again as well, as in a running analysis.
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_FALSE(child<QWidget>("network_analysis_button")->isEnabled());
}

// Without a feature the run is refused before it starts; a run that fails is not
// reported as complete.
TEST_F(AnalysisGroups, NetworkAnalysisWithoutAFeatureOrThatFailsIsNotComplete) {
  REQUIRE_X_SERVER();
  test::JobGate gate;
  QSharedPointer<test::FakeNetworkJob> job;
  bool fail = false;
  int made = 0;
  auto factory = threaded_factory();
  factory.make_network_analysis = [&](std::shared_ptr<Project> project, std::string group, std::string feature) {
    made++;
    job.reset(new test::FakeNetworkJob(std::move(project), std::move(group), std::move(feature), &gate));
    // The flag is read when a job is made, so it has to be set before the click that starts the
    // run.
    job->fail = fail;
    return job;
  };
  tool_->set_job_factory(factory);
  const auto complete = [](const test::LogCapture& log) {
    return std::count(log.messages().begin(), log.messages().end(), "Network analysis complete");
  };
  {
    SCOPED_TRACE("no feature");
    // Each block has its own capture, so the errors of the first do not count in the second.
    test::LogCapture log;
    load_groups(3, 3);
    tool_->set_active(true);
    ASSERT_TRUE(show());
    choose_group_set("group");
    child<QComboBox>("group_analysis_combo")->setCurrentIndex(2);
    EXPECT_EQ(child<QComboBox>("network_feature")->count(), 0);
    click("network_analysis_button");
    // The check happens before the factory is asked: no job exists, and the button stays ready for
    // another try.
    EXPECT_EQ(made, 0);
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"Network analysis needs a feature map: give the shapes a "
                                                      "feature and choose it under \"Feature Map\""}));
    EXPECT_EQ(complete(log), 0);
    EXPECT_TRUE(child<QWidget>("network_analysis_button")->isEnabled());
  }
  {
    SCOPED_TRACE("a failing run");
    test::LogCapture log;
    fail = true;
    load_groups(3, 3, {"thickness"});
    tool_->set_active(true);
    choose_group_set("group");
    child<QComboBox>("group_analysis_combo")->setCurrentIndex(2);
    click("network_analysis_button");
    ASSERT_EQ(made, 1);
    // The error and the end of the run reach the panel asynchronously. Waiting for both makes sure
    // the absence of the completion message is judged after the run, not during it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.errors().empty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QWidget>("network_analysis_button")->isEnabled(); }, 10000));
    EXPECT_EQ(complete(log), 0);
    EXPECT_FALSE(child<QWidget>("network_analysis_display")->isEnabled());
  }
}

TEST_F(AnalysisGroups, LdaChartAfterItsJob) {
  REQUIRE_X_SERVER();
  test::JobGate gate;
  gate.wait = true;
  test::FakeLdaJob* lda = nullptr;
  int made = 0;
  auto factory = threaded_factory();
  factory.make_group_lda = [&]() {
    made++;
    // The shared pointer given to the panel owns the job, and the test keeps only a plain pointer.
    // Reading it further down relies on the panel still holding the job.
    lda = new test::FakeLdaJob(&gate);
    return QSharedPointer<StatsGroupLDAJob>(lda);
  };
  tool_->set_job_factory(factory);
  load_groups(3, 3);
  ASSERT_TRUE(show());
  choose_group_set("group");
  child<QComboBox>("group_analysis_combo")->setCurrentIndex(3);
  auto* bar = child<QProgressBar>("lda_progress");
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == 50; }, 10000));
  EXPECT_TRUE(child<QWidget>("lda_progress_widget")->isVisible());
  // While the gate is closed the progress row stands in for the chart; they change places when the
  // job finishes.
  EXPECT_FALSE(child<QWidget>("lda_graph")->isVisible());
  gate.open.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return child<QWidget>("lda_graph")->isVisible(); }, 10000));
  EXPECT_TRUE(child<QWidget>("lda_hint_label")->isVisible());
  EXPECT_FALSE(child<QWidget>("lda_progress_widget")->isVisible());
  // The left and right group names arrive in that order, and the chart is drawn once.
  EXPECT_EQ(lda->plotted, std::vector<QString>{"A|B"});
  EXPECT_EQ(child<ChartWidget>("lda_graph")->graph_count(), 1);
  // The chart stays until the groups change.
  child<QComboBox>("group_analysis_combo")->setCurrentIndex(1);
  child<QComboBox>("group_analysis_combo")->setCurrentIndex(3);
  EXPECT_EQ(lda->plotted.size(), 1u);
  EXPECT_EQ(made, 1);
}

TEST_F(AnalysisGroups, DifferenceTargetNeedsAFirstShapeThatHoldsTheMean) {
  load_groups(3, 3);
  choose_group_set("group");
  ASSERT_EQ(session_->get_shape_model().compute_stats(), ShapeModel::Result::Ready);
  // The first shape loses its particles while the statistics are still those of before.
  std::vector<Particles> particles(1);
  session_->update_particles(particles);
  tool_->on_difference_button_clicked();
  // The target cannot be built on a first shape without particles, so it comes back empty, while
  // the difference view is still switched on.
  EXPECT_TRUE(session_->get_difference_particles().get_world_particles().empty());
  EXPECT_TRUE(session_->get_show_difference_vectors());
}

TEST_F(AnalysisGroups, MedianPicksTheSessionIndex) {
  // Shape 1 has no particles and takes no column: the median column 1 is shape 2.
  AnalysisSessionSpec spec;
  for (const double value : {0.0, -1.0, 1.0, 2.0, 10.0}) {
    // A negative value marks the shape that gets an empty vector; the others have all six
    // coordinates equal to their value.
    spec.shapes.push_back(value < 0 ? Eigen::VectorXd() : Eigen::VectorXd::Constant(6, value));
  }
  load(spec);
  tool_->handle_median();
  // Columns 0 to 3 are shapes 0, 2, 3 and 4. Showing the column number itself would give 1, which
  // is the shape without particles.
  EXPECT_EQ(child<QSpinBox>("sampleSpinBox")->value(), 2);
}

// The panel, the exports and anyone else ask the session's one model: it holds the groups
// the session holds and the panel shows, is computed once for them when first read, and its
// changes reach the panel whoever made them.
TEST_F(AnalysisGroups, TheSessionsModelHoldsTheGroupsThePanelShows) {
  AnalysisSessionSpec spec;
  spec.shapes = test::twoModePopulation(6, 16).shapes;
  spec.groups = {"A", "A", "B", "B", "C", "C"};
  load(spec);
  // Held by reference, so the checks below see the session's own model as it changes, not a copy.
  ShapeModel& model = session_->get_shape_model();
  QSignalSpy changed(session_.data(), &Session::shape_model_changed);
  choose_group_set("group");
  ASSERT_EQ(child<QComboBox>("group_right")->currentText(), "B");
  EXPECT_EQ(session_->get_group_selection(), (GroupSelection{"group", "A", "B"}));
  EXPECT_FALSE(model.is_ready()) << "computed when read";
  // The result is not needed: asking for the mean is what makes the model compute itself.
  tool_->get_mean_shape_points();
  ASSERT_TRUE(model.is_ready());
  EXPECT_EQ(model.get_shape_indices(), (std::vector<int>{0, 1, 2, 3}));
  // Later checks compare with this count, since the number of announcements up to here is not
  // fixed.
  const int computed = changed.count();
  EXPECT_GE(computed, 1);

  // The export reads the same model: four shapes, three eigenvalues, nothing recomputed.
  test::TempDir dir;
  const std::string file = dir.file("values.eval");
  const auto eigenvalue_lines = [&] {
    // The file is opened anew on each call, so the count belongs to the latest export.
    std::ifstream in(file);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      count++;
    }
    return count;
  };
  export_eigenvalues(file, model);
  // Four shapes vary in at most three independent directions, hence three lines.
  EXPECT_EQ(eigenvalue_lines(), 3);
  EXPECT_EQ(changed.count(), computed);
  EXPECT_TRUE(test::combined(tool_->get_mean_shape_points()).isApprox(model.get_stats().Mean(), 1e-12));

  // Another right group: one new model.
  child<QComboBox>("group_right")->setCurrentIndex(child<QComboBox>("group_right")->findText("C"));
  EXPECT_EQ(changed.count(), computed + 1);
  EXPECT_EQ(session_->get_group_selection(), (GroupSelection{"group", "A", "C"}));
  ASSERT_EQ(model.compute_stats(), ShapeModel::Result::Ready);
  // With C on the right, shapes 4 and 5 replace 2 and 3, while those of A stay.
  EXPECT_EQ(model.get_shape_indices(), (std::vector<int>{0, 1, 4, 5}));

  // New particles reset the model, which is announced: the panel follows, the model keeps the
  // session's groups, and the export reads that model: reading it announces nothing.
  child<QSpinBox>("pcaModeSpinBox")->setMaximum(1);
  std::vector<Particles> particles;
  for (const auto& shape : session_->get_shapes()) {
    particles.push_back(shape->get_particles());
  }
  // The same particles are written back, one entry per shape in session order. The model is reset
  // even though no coordinate changed.
  session_->update_particles(particles);
  EXPECT_EQ(changed.count(), computed + 2);
  export_eigenvalues(file, model);
  EXPECT_EQ(changed.count(), computed + 2);
  EXPECT_EQ(model.get_shape_indices(), (std::vector<int>{0, 1, 4, 5}));
  // Equals the six loaded shapes less one, although the model covers only the four shapes of A and
  // C.
  EXPECT_EQ(child<QSpinBox>("pcaModeSpinBox")->maximum(), 5);
}

}  // namespace
}  // namespace zorvane
