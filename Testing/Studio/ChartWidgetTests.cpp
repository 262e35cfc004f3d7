/*
 * Checks the chart widget first through its getters and then through the text it really draws.
 * Columns go in with add_column, and the index that returns is what the graph calls take. Two
 * tests instead hand an Eigen vector to AnalysisTool::create_plot and look at the finished chart.
 * Only the last test shows a window, so it alone requires an X server and has to wait for the
 * layout before it reads the scene.
 */
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QVBoxLayout>
#include <QWidget>
#include <QtCharts/QChart>
#include <QtTest/QtTest>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analysis/ChartWidget.h"
#include "Support/XServer.h"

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
    // C++ leaves the order of the two add_column calls open, so the columns may be stored either
    // way round. The graph is still right because each returned index lands in its own argument.
    chart.add_line_graph(chart.add_column("x", c.x), chart.add_column("y", c.y), "g", Qt::blue);
    chart.zoom_to_fit(1.05);
    EXPECT_NEAR(chart.x_range().first, c.x_range.first, 1e-12);
    EXPECT_NEAR(chart.x_range().second, c.x_range.second, 1e-12);
    EXPECT_NEAR(chart.y_range().first, c.y_range.first, 1e-12);
    EXPECT_NEAR(chart.y_range().second, c.y_range.second, 1e-12);
  }
}

// The two graphs swap the columns, so the shorter one (3 of 5 values) is y in the first and x in
// the second. Both must end after three points.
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

// Plotting twice with the same arguments must look like plotting once: if the second call added to
// the first, there would be two graphs.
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

//! The texts the chart draws, with where they stand in the scene.
struct DrawnText {
  QString text;
  QRectF rect;
};
// Reads the scene instead of the widget's getters, so a label that was set but is not displayed
// does not count. Hidden items are skipped, and the rectangles are in scene coordinates.
std::vector<DrawnText> drawn_texts(ChartWidget& chart) {
  std::vector<DrawnText> texts;
  for (QGraphicsItem* item : chart.chart()->scene()->items()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (text && text->isVisible()) {
      texts.push_back({text->toPlainText(), text->sceneBoundingRect()});
    }
  }
  return texts;
}

TEST(ChartWidget, EvaluationChartsShowWholeTitlesAndCountModesInWholeNumbers) {
  REQUIRE_X_SERVER();
  struct Case {
    const char* title;
    const char* y_label;
    int modes;
  };
  for (const Case c : {Case{"Compactness", "Explained Variance", 3}, Case{"Generalization", "Generalization", 5},
                       Case{"Specificity", "Specificity", 24}}) {
    SCOPED_TRACE(c.title);
    // As in the panel's Metrics section: a narrow column that gives the chart its minimum.
    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    // Created without a parent; adding it to the layout hands it to the panel, which deletes it
    // when the case ends.
    auto* chart = new ChartWidget();
    layout->addWidget(chart);
    layout->addStretch();
    Eigen::VectorXd curve(c.modes);
    for (int k = 0; k < c.modes; k++) {
      curve[k] = 1.0 - std::pow(0.5, k + 1);
    }
    AnalysisTool::create_plot(chart, curve, c.title, "Number of Modes", c.y_label);
    panel.resize(300, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    std::vector<DrawnText> texts;
    const auto shown = [&](const QString& text) {
      return std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
    };
    // The chart lays itself out again after it grew.
    QTest::qWaitFor(
        [&] {
          // The list is read afresh at each poll, and the checks after the wait use the last
          // reading.
          texts = drawn_texts(*chart);
          return shown(c.y_label) && shown("Number of Modes");
        },
        2000);
    QStringList all;
    for (const DrawnText& t : texts) {
      all << t.text;
    }
    // The comparison is for the whole string, so a shortened label fails; the message then lists
    // what was drawn instead.
    EXPECT_TRUE(shown(c.y_label)) << all.join(" | ").toStdString();
    EXPECT_TRUE(shown("Number of Modes")) << all.join(" | ").toStdString();

    // The tick labels under the plot: whole numbers, in steps of at least one mode.
    const QRectF plot = chart->chart()->plotArea();
    std::vector<double> ticks;
    for (const DrawnText& t : texts) {
      bool number = false;
      const double value = t.text.toDouble(&number);
      // Numbers on the y axis are kept out by position: only texts that start at or below the
      // plot's lower edge count, with one unit of slack.
      if (number && t.rect.top() >= plot.bottom() - 1.0) {
        ticks.push_back(value);
      }
    }
    ASSERT_GE(ticks.size(), 2u);
    for (const double tick : ticks) {
      EXPECT_EQ(tick, std::round(tick)) << tick;
      EXPECT_GE(tick, 1.0);
      EXPECT_LE(tick, c.modes);
    }
  }
}

}  // namespace
}  // namespace zorvane
