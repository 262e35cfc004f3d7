#pragma once

#include <QColor>
#include <QString>
#include <QtCharts/QChartView>

#include <utility>
#include <vector>

QT_CHARTS_BEGIN_NAMESPACE
class QAbstractSeries;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

namespace zorvane {

//! A small chart for the panels: a store of named data columns, line graphs (without
//! point symbols) and scatter graphs drawn from pairs of those columns, a bold plot
//! label, axis labels and a legend that can be switched off. Each graph uses as many
//! points as its shorter column holds.
//!
//! The view only displays: the mouse wheel is left to the enclosing scroll area and no
//! mouse position is shown. GUI thread only.
class ChartWidget : public QtCharts::QChartView {
  Q_OBJECT

 public:
  explicit ChartWidget(QWidget* parent = nullptr);
  ~ChartWidget() override;

  // ---- data columns ----
  //! Removes every column (graphs keep their column numbers until they are cleared).
  void clear_data();
  //! Stores a copy of the values under the name; returns the column's number.
  int add_column(const QString& name, const std::vector<double>& values);
  int column_count() const { return static_cast<int>(columns_.size()); }
  QString column_name(int column) const;
  std::vector<double> column(int column) const;

  // ---- graphs ----
  //! Removes and deletes every graph.
  void clear_graphs();
  //! A line through the points (x[i], y[i]), no symbols; returns the graph's number.
  int add_line_graph(int x_column, int y_column, const QString& title, const QColor& color);
  //! The points (x[i], y[i]) as markers of the given size; returns the graph's number.
  int add_scatter_graph(int x_column, int y_column, const QString& title, const QColor& color,
                        double marker_size = 8.0);
  //! A vertical box plot with outliers over a column, at x = 0: the box from the 0.25 to
  //! the 0.75 quantile with the median, whiskers at the 0.03 and 0.97 quantiles, and the
  //! values beyond the whiskers as a separate scatter graph "outliers", all in one
  //! colour. Two graphs (the box, then the outliers); returns the box's number.
  int add_box_plot(int column, const QString& title, const QColor& color);
  //! The p quantile of the values, interpolated linearly at position (n - 1) p of the
  //! sorted values; NaN without values.
  static double quantile(std::vector<double> values, double p);
  //! A box plot's lower whisker, lower quartile, median, upper quartile and upper
  //! whisker; empty for any other graph.
  std::vector<double> graph_box(int graph) const;
  int graph_count() const;
  QString graph_title(int graph) const;
  //! The points a graph draws.
  std::vector<QPointF> graph_points(int graph) const;

  // ---- texts ----
  //! The chart's title in bold at the given point size.
  void set_plot_label(const QString& text, double size);
  QString plot_label() const;
  double plot_label_size() const;
  //! The point size of the axes' tick labels and the legend.
  void set_default_text_size(double size);
  double default_text_size() const { return default_text_size_; }
  void set_legend_visible(bool visible);
  bool legend_visible() const;
  void set_x_axis_label(const QString& text, double size);
  void set_y_axis_label(const QString& text, double size);
  QString y_axis_label() const;

  // ---- ranges ----
  //! Both axes to the data of all graphs, zero not forced into a range: each range is
  //! widened about its centre to `factor` times its width (1.05: 2.5 % on each side, 5 %
  //! of the range in all); a range of zero width becomes value ± 0.5. Without points the
  //! axes show 0 to 1. An axis whose values are all whole numbers (counts, such as a
  //! number of modes) gets ticks at whole numbers only.
  void zoom_to_fit(double factor = 1.05);
  std::pair<double, double> x_range() const;
  std::pair<double, double> y_range() const;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Column {
    QString name;
    std::vector<double> values;
  };
  std::vector<QPointF> points_of(int x_column, int y_column) const;
  void attach(QtCharts::QAbstractSeries* series);
  //! Grows the minimum size when the plot area is too short for an axis title: the chart
  //! would otherwise cut the title off ("Expla...").
  void fit_axis_titles();

  std::vector<Column> columns_;
  double default_text_size_ = 10.0;
  QtCharts::QValueAxis* x_axis_ = nullptr;
  QtCharts::QValueAxis* y_axis_ = nullptr;
  QString default_label_format_;
};

}  // namespace zorvane
