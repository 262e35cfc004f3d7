// The facts the session owns, as the real window shows them: the groups the analysis
// compares, the statistics and what a change of the subjects drops.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTableWidget>
#include <QToolButton>

#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Data/DataTool.h"
#include "Model/Session.h"
#include "Optimize/OptimizeTool.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/ViewerWindow.h"

namespace zorvane {
namespace {

class SessionFactsWindow : public test::ProjectWindowTest {
 protected:
  //! Four subjects in groups A, A, B, B; the first one also in the column "site".
  QString save_grouped(const std::string& name) {
    test::AnalysisStudy study = two_subjects();
    study.subjects = 4;
    study.groups = {"A", "A", "B", "B"};
    auto project = test::makeAnalysisProject(dir_.path(), study);
    project->get_subjects()[0]->set_group_values({{"group", "A"}, {"site", "north"}});
    EXPECT_TRUE(project->save(dir_.file(name)));
    return path(name);
  }

  AnalysisTool& analysis() { return *window().findChild<AnalysisTool*>(); }
  QComboBox* analysis_box(const char* name) { return analysis().findChild<QComboBox*>(name); }

  //! Removes the data table's rows, as the user does with the delete button.
  void remove_rows(const std::vector<int>& rows) {
    auto* data = window().findChild<DataTool*>();
    data->update_table();
    auto* table = data->findChild<QTableWidget*>("table");
    table->clearSelection();
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const int row : rows) {
      table->selectRow(row);
    }
    data->findChild<QToolButton*>("delete_button")->click();
  }

  //! Counts the statistics the session's model computes from now on: its population is the
  //! session's, as the session gives it. The model asks for it to compute (while it is not
  //! ready) and to split a computed vector into domains (while it is).
  void count_computations(int& computed) {
    auto session = window().session();
    Session* s = session.data();
    s->get_shape_model().set_population_source([s, &computed] {
      if (!s->get_shape_model().is_ready()) {
        computed++;
      }
      ShapeModel::Population population;
      if (s->particles_present()) {
        population.shapes = s->get_shapes();
      }
      population.domains = s->get_project()->get_number_of_domains_per_subject();
      return population;
    });
  }

  void expect_no_second_pass() {
    for (const QString& line : DisplayTestAccess::history(window())) {
      EXPECT_FALSE(line.contains("pass was needed")) << line.toStdString();
    }
  }
};

// The session holds the groups compared; the boxes show them. When the project's group
// columns change (the first subject, the only one in "site", is removed), the session keeps
// the groups to what the project offers in the same announcement: the window shows it in one
// pass, and no refresh step writes a selection back.
TEST_F(SessionFactsWindow, TheGroupsComparedStayTheSessionsWhenTheGroupColumnsChange) {
  window().open_project(save_grouped("groups.zvproj"));
  action("action_analysis_mode")->trigger();
  QComboBox* box = analysis_box("group_box");
  ASSERT_EQ(box->count(), 3);
  box->setCurrentIndex(box->findText("group"));
  ASSERT_EQ(analysis_box("group_right")->currentText(), "B");

  const int before = DisplayTestAccess::refresh_passes(window());
  remove_rows({0});
  ASSERT_EQ(window().session()->get_num_shapes(), 3);
  EXPECT_EQ(DisplayTestAccess::refresh_passes(window()) - before, 1);
  expect_no_second_pass();
  EXPECT_EQ(box->count(), 2) << "the column \"site\" went with the first subject";
  EXPECT_EQ(box->currentText(), "group");
  EXPECT_EQ(analysis_box("group_left")->currentText(), "A");
  EXPECT_EQ(analysis_box("group_right")->currentText(), "B");
  ShapeModel& model = window().session()->get_shape_model();
  ASSERT_EQ(model.compute_stats(), ShapeModel::Result::Ready);
  EXPECT_EQ(model.get_group1_shapes().size(), 1u);
  EXPECT_EQ(model.get_group2_shapes().size(), 2u);
}

// A run's result is modelled once: the session drops the old model when it takes the
// particles, and the statistics are computed when first read (the mesh warper's median
// among the readers), not again by the window's handler or a follower of the model.
TEST_F(SessionFactsWindow, ARunsResultIsModelledOnce) {
  window().open_project(save_study(two_subjects(), "run.zvproj"));
  action("action_optimize_mode")->trigger();
  auto session = window().session();
  int computed = 0;
  count_computations(computed);
  end_optimize_run();
  EXPECT_EQ(computed, 1);
  // Shown in the analysis tool, its mean and a mode: read, not computed again.
  action("action_analysis_mode")->trigger();
  analysis().set_analysis_mode(AnalysisTool::MODE_PCA_C);
  EXPECT_TRUE(session->get_shape_model().is_ready());
  EXPECT_EQ(computed, 1);
  expect_no_second_pass();
}

// Removing subjects drops the model that counted them (and the cached surfaces): the
// statistics read next are those of the subjects left.
TEST_F(SessionFactsWindow, RemovingASubjectDropsTheModelThatCountedIt) {
  auto study = two_subjects();
  study.subjects = 4;
  window().open_project(save_study(study, "removed.zvproj"));
  action("action_analysis_mode")->trigger();
  ShapeModel& model = window().session()->get_shape_model();
  ASSERT_EQ(model.compute_stats(), ShapeModel::Result::Ready);
  ASSERT_EQ(model.get_stats().SampleSize(), 4u);
  remove_rows({1});
  ASSERT_EQ(window().session()->get_num_shapes(), 3);
  ASSERT_EQ(model.compute_stats(), ShapeModel::Result::Ready);
  EXPECT_EQ(model.get_stats().SampleSize(), 3u);
  EXPECT_EQ(model.get_shape_indices(), (std::vector<int>{0, 1, 2}));
  expect_no_second_pass();
}

}  // namespace
}  // namespace zorvane
