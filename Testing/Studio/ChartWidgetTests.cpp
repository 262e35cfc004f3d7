#include <gtest/gtest.h>

#include <Eigen/Core>

#include "Analysis/AnalysisTool.h"
#include "Analysis/ChartWidget.h"

namespace zorvane {
namespace {

TEST(ChartWidget, ZoomToFitPadsEachAxisAboutItsData) {
  struct Case {
    std::string name;
    std::vector<double> x, y;
    std::pair<double, double> x_range, y_range;
  };
  const std::vector<Case> cases = {
      // Width 10 grows by 5 % of 10 in all, half on each side; zero stays out of the range.
      {"padded", {10, 15, 20}, {-4, 1, 6}, {9.75, 20.25}, {-4.25, 6.25}},
      {"zero width", {3, 3}, {7, 7}, {2.5, 3.5}, {6.5, 7.5}},
      {"no points", {}, {}, {0, 1}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChartWidget chart;
    chart.add_line_graph(chart.add_column("x", c.x), chart.add_column("y", c.y), "g", Qt::blue);
    chart.zoom_to_fit(1.05);
    EXPECT_NEAR(chart.x_range().first, c.x_range.first, 1e-12);
    EXPECT_NEAR(chart.x_range().second, c.x_range.second, 1e-12);
    EXPECT_NEAR(chart.y_range().first, c.y_range.first, 1e-12);
    EXPECT_NEAR(chart.y_range().second, c.y_range.second, 1e-12);
  }
}

TEST(ChartWidget, GraphsStopAtTheShorterColumn) {
  ChartWidget chart;
  const int x = chart.add_column("x", {1, 2, 3, 4, 5});
  const int y = chart.add_column("y", {7, 8, 9});
  chart.add_line_graph(x, y, "line", Qt::blue);
  chart.add_scatter_graph(y, x, "points", Qt::red);
  ASSERT_EQ(chart.graph_count(), 2);
  EXPECT_EQ(chart.graph_points(0), (std::vector<QPointF>{{1, 7}, {2, 8}, {3, 9}}));
  EXPECT_EQ(chart.graph_points(1).size(), 3u);
  EXPECT_EQ(chart.graph_title(1), "points");
  chart.clear_graphs();
  chart.clear_data();
  EXPECT_EQ(chart.graph_count(), 0);
  EXPECT_EQ(chart.column_count(), 0);
}

TEST(ChartWidget, AnEvaluationPlotReplacesThePreviousOne) {
  ChartWidget chart;
  const Eigen::VectorXd curve = (Eigen::VectorXd(4) << 50, 80, 95, 100).finished();
  AnalysisTool::create_plot(&chart, curve, "Compactness", "Number of Modes", "Explained Variance");
  AnalysisTool::create_plot(&chart, curve, "Compactness", "Number of Modes", "Explained Variance");
  EXPECT_EQ(chart.graph_count(), 1);
  EXPECT_EQ(chart.column_count(), 2);
  EXPECT_EQ(chart.column_name(0), "Number of Modes");
  // The first mode sits at x = 1.
  EXPECT_EQ(chart.graph_points(0).front(), QPointF(1, 50));
  EXPECT_EQ(chart.graph_points(0).back(), QPointF(4, 100));
  EXPECT_EQ(chart.plot_label(), "Compactness");
  EXPECT_DOUBLE_EQ(chart.plot_label_size(), 18.0);
  EXPECT_FALSE(chart.legend_visible());
  EXPECT_EQ(chart.y_axis_label(), "Explained Variance");
  EXPECT_EQ(chart.minimumSize(), QSize(250, 250));
}

}  // namespace
}  // namespace zorvane
