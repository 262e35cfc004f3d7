/*
 * Copies stored number columns into Qt Charts series drawn on two shared value axes, then fits
 * those axes to what is drawn. A caller adds columns, makes graphs from their numbers, sets the
 * texts and calls zoom_to_fit, which reads the points back from the series and not from the
 * columns. Column numbers are positions in columns_ and graph numbers are positions in the chart's
 * series list, so numbers handed out before a clear no longer hold after it. Separately, a change
 * of the plot area queues a check that enlarges the widget when an axis title would not fit.
 */
#include "Analysis/ChartWidget.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QWheelEvent>
#include <QtCharts/QBoxPlotSeries>
#include <QtCharts/QBoxSet>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvane {

using QtCharts::QAbstractSeries;
using QtCharts::QBoxPlotSeries;
using QtCharts::QBoxSet;
using QtCharts::QChart;
using QtCharts::QLineSeries;
using QtCharts::QScatterSeries;
using QtCharts::QValueAxis;
using QtCharts::QXYSeries;

ChartWidget::ChartWidget(QWidget* parent) : QChartView(parent) {
  auto* chart = new QChart();
  chart->setBackgroundRoundness(0);
  x_axis_ = new QValueAxis(chart);
  y_axis_ = new QValueAxis(chart);
  chart->addAxis(x_axis_, Qt::AlignBottom);
  chart->addAxis(y_axis_, Qt::AlignLeft);
  x_axis_->setRange(0.0, 1.0);
  y_axis_->setRange(0.0, 1.0);
  setChart(chart);
  setRenderHint(QPainter::Antialiasing, true);
  setRenderHint(QPainter::TextAntialiasing, true);
  setRubberBand(QChartView::NoRubberBand);
  setMouseTracking(false);
  // Has to follow setChart, because it reaches the legend through chart().
  set_default_text_size(default_text_size_);
  // Saved before set_whole_ticks can replace it, so that an axis can return from whole-number
  // labels to its first format. One copy serves both axes, which start out alike.
  default_label_format_ = x_axis_->labelFormat();
  // The plot area is known only once the chart has laid itself out at its new size. Queued:
  // growing the view in the middle of the chart's layout would resize the chart while the
  // layout runs, and that resize would be lost.
  connect(chart, &QChart::plotAreaChanged, this, &ChartWidget::fit_axis_titles, Qt::QueuedConnection);
}

ChartWidget::~ChartWidget() = default;

// Series hold their own copies of the points, so graphs already drawn stay as they are; the next
// column added gets number 0 again.
void ChartWidget::clear_data() { columns_.clear(); }

int ChartWidget::add_column(const QString& name, const std::vector<double>& values) {
  columns_.push_back({name, values});
  return static_cast<int>(columns_.size()) - 1;
}

QString ChartWidget::column_name(int column) const {
  if (column < 0 || column >= column_count()) {
    return QString();
  }
  return columns_[static_cast<size_t>(column)].name;
}

// Returns a copy. An unknown number gives an empty column, so a graph made from it has no points
// but still takes a graph number.
std::vector<double> ChartWidget::column(int column) const {
  if (column < 0 || column >= column_count()) {
    return {};
  }
  return columns_[static_cast<size_t>(column)].values;
}

void ChartWidget::clear_graphs() { chart()->removeAllSeries(); }

std::vector<QPointF> ChartWidget::points_of(int x_column, int y_column) const {
  const std::vector<double> x = column(x_column);
  const std::vector<double> y = column(y_column);
  std::vector<QPointF> points;
  // The shorter column decides: 3 x values and 5 y values give 3 points, and the last two y values
  // are not drawn.
  const size_t count = std::min(x.size(), y.size());
  points.reserve(count);
  for (size_t i = 0; i < count; i++) {
    points.emplace_back(x[i], y[i]);
  }
  return points;
}

// The series must belong to the chart before it can be attached to the chart's axes, so addSeries
// comes first. The chart then owns the series, and removeAllSeries deletes it.
void ChartWidget::attach(QAbstractSeries* series) {
  chart()->addSeries(series);
  series->attachAxis(x_axis_);
  series->attachAxis(y_axis_);
}

int ChartWidget::add_line_graph(int x_column, int y_column, const QString& title, const QColor& color) {
  auto* series = new QLineSeries();
  series->setName(title);
  series->setColor(color);
  series->setPointsVisible(false);
  for (const QPointF& point : points_of(x_column, y_column)) {
    series->append(point);
  }
  attach(series);
  // The new series is the last in the chart's list, so its number is the count less one.
  return graph_count() - 1;
}

int ChartWidget::add_scatter_graph(int x_column, int y_column, const QString& title, const QColor& color,
                                   double marker_size) {
  auto* series = new QScatterSeries();
  series->setName(title);
  series->setColor(color);
  series->setBorderColor(color);
  series->setMarkerSize(marker_size);
  for (const QPointF& point : points_of(x_column, y_column)) {
    series->append(point);
  }
  attach(series);
  return graph_count() - 1;
}

// Takes the values by copy because it sorts them; the caller's order is kept. For 1, 2, 3, 4 and p
// = 0.25 the position is 0.75, so the result lies three quarters of the way from 1 to 2, at 1.75.
double ChartWidget::quantile(std::vector<double> values, double p) {
  // Must come before the position is worked out: size() - 1 is unsigned and would wrap round for
  // an empty vector.
  if (values.empty()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  std::sort(values.begin(), values.end());
  const double position = std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size() - 1);
  const auto below = static_cast<size_t>(std::floor(position));
  // At p = 1 the position is the last index and has no neighbour above; the limit keeps the read
  // inside the vector.
  const size_t above = std::min(below + 1, values.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return values[below] + fraction * (values[above] - values[below]);
}

int ChartWidget::add_box_plot(int column, const QString& title, const QColor& color) {
  const std::vector<double> values = this->column(column);
  auto* series = new QBoxPlotSeries();
  series->setName(title);
  series->setBrush(color);
  // The median line a shade darker, so that it shows on the box.
  series->setPen(QPen(color.darker(200), 1.0));
  std::vector<double> outliers;
  // Without values the series gets no box, yet both graphs are still added, so the numbering stays
  // the same for callers.
  if (!values.empty()) {
    const double low = quantile(values, 0.03);
    const double high = quantile(values, 0.97);
    auto* box = new QBoxSet(low, quantile(values, 0.25), quantile(values, 0.5), quantile(values, 0.75), high);
    series->append(box);
    // The whiskers are interpolated, so even a few values can lie beyond them: 0, 1, 2, 3, 100
    // puts them at 0.12 and 88.36, which makes both 0 and 100 outliers.
    for (const double value : values) {
      if (value < low || value > high) {
        outliers.push_back(value);
      }
    }
  }
  attach(series);
  const int box_graph = graph_count() - 1;

  // The outliers take two more columns in the same store, after the caller's own. Redrawing
  // without clear_data would therefore pile up columns.
  const int x_column = add_column(title + " outliers x", std::vector<double>(outliers.size(), 0.0));
  const int y_column = add_column(title + " outliers y", outliers);
  add_scatter_graph(x_column, y_column, "outliers", color, 6.0);
  return box_graph;
}

std::vector<double> ChartWidget::graph_box(int graph) const {
  if (graph < 0 || graph >= graph_count()) {
    return {};
  }
  const auto* series = qobject_cast<QBoxPlotSeries*>(chart()->series().at(graph));
  // The cast gives null for a line or scatter graph. The count is checked as well because first()
  // needs at least one box.
  if (!series || series->count() == 0) {
    return {};
  }
  const QBoxSet* box = series->boxSets().first();
  return {box->at(QBoxSet::LowerExtreme), box->at(QBoxSet::LowerQuartile), box->at(QBoxSet::Median),
          box->at(QBoxSet::UpperQuartile), box->at(QBoxSet::UpperExtreme)};
}

int ChartWidget::graph_count() const { return chart()->series().size(); }

QString ChartWidget::graph_title(int graph) const {
  if (graph < 0 || graph >= graph_count()) {
    return QString();
  }
  return chart()->series().at(graph)->name();
}

// A box plot is not an QXYSeries and gives no points here; zoom_to_fit takes its extent from
// graph_box instead.
std::vector<QPointF> ChartWidget::graph_points(int graph) const {
  if (graph < 0 || graph >= graph_count()) {
    return {};
  }
  const auto* series = qobject_cast<QXYSeries*>(chart()->series().at(graph));
  if (!series) {
    return {};
  }
  const QVector<QPointF> points = series->pointsVector();
  return std::vector<QPointF>(points.begin(), points.end());
}

void ChartWidget::set_plot_label(const QString& text, double size) {
  QFont font = chart()->titleFont();
  font.setBold(true);
  font.setPointSizeF(size);
  chart()->setTitleFont(font);
  chart()->setTitle(text);
}

QString ChartWidget::plot_label() const { return chart()->title(); }

double ChartWidget::plot_label_size() const { return chart()->titleFont().pointSizeF(); }

// Leaves the plot label and axis titles alone, as those have sizes of their own.
void ChartWidget::set_default_text_size(double size) {
  default_text_size_ = size;
  for (QValueAxis* axis : {x_axis_, y_axis_}) {
    QFont font = axis->labelsFont();
    font.setPointSizeF(size);
    axis->setLabelsFont(font);
  }
  QFont font = chart()->legend()->font();
  font.setPointSizeF(size);
  chart()->legend()->setFont(font);
}

void ChartWidget::set_legend_visible(bool visible) { chart()->legend()->setVisible(visible); }

bool ChartWidget::legend_visible() const { return chart()->legend()->isVisible(); }

void ChartWidget::set_x_axis_label(const QString& text, double size) {
  QFont font = x_axis_->titleFont();
  font.setPointSizeF(size);
  x_axis_->setTitleFont(font);
  x_axis_->setTitleText(text);
  // Does nothing while the chart is hidden or not yet laid out at the view's size; the queued call
  // after a plot area change covers that case.
  fit_axis_titles();
}

void ChartWidget::set_y_axis_label(const QString& text, double size) {
  QFont font = y_axis_->titleFont();
  font.setPointSizeF(size);
  y_axis_->setTitleFont(font);
  y_axis_->setTitleText(text);
  fit_axis_titles();
}

QString ChartWidget::y_axis_label() const { return y_axis_->titleText(); }

namespace {

void fit_axis(QValueAxis* axis, double low, double high, double factor) {
  // With no points, low is still plus infinity and high minus infinity. For data from 1 to 5 and a
  // factor of 1.05, the middle is 3 and the half width 2.1, so the axis runs from 0.9 to 5.1.
  if (low > high) {
    axis->setRange(0.0, 1.0);
    return;
  }
  if (high - low == 0.0) {
    axis->setRange(low - 0.5, high + 0.5);
    return;
  }
  const double middle = 0.5 * (low + high);
  const double half = 0.5 * (high - low) * factor;
  axis->setRange(middle - half, middle + half);
}

//! Ticks at whole numbers only, from the first multiple of the step in the range; else
//! the axis's own evenly spaced ticks in `default_format`.
void set_whole_ticks(QValueAxis* axis, bool whole, const QString& default_format) {
  // The format has to be put back too, since an earlier fit may have left the axis on whole-number
  // labels.
  if (!whole) {
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setLabelFormat(default_format);
    return;
  }
  const double width = axis->max() - axis->min();
  // The smallest step of 1, 2 or 5 times a power of ten that gives at most 8 ticks.
  double step = 1.0;
  // The break leaves only the inner loop; the outer condition then sees that the step is large
  // enough and stops. A width of 30.45 rejects 1 and 2 and settles on 5.
  for (double power = 1.0; width > 8.0 * step; power *= 10.0) {
    for (const double factor : {1.0, 2.0, 5.0}) {
      step = factor * power;
      if (width <= 8.0 * step) {
        break;
      }
    }
  }
  // Rounds the lower end up to a multiple of the step: a range starting at 0.275 with step 5 gets
  // its first tick at 5.
  axis->setTickAnchor(std::ceil(axis->min() / step) * step);
  axis->setTickInterval(step);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setLabelFormat("%.0f");
}

bool whole(double value) { return std::isfinite(value) && value == std::round(value); }

}  // namespace

// NaN coordinates fail the comparisons in min and max, so they do not move the range, but they do
// count as not whole and bring the plain ticks.
void ChartWidget::zoom_to_fit(double factor) {
  double x_low = std::numeric_limits<double>::infinity();
  double x_high = -std::numeric_limits<double>::infinity();
  double y_low = x_low;
  double y_high = x_high;
  bool x_whole = true;
  bool y_whole = true;
  for (int g = 0; g < graph_count(); g++) {
    std::vector<QPointF> points = graph_points(g);
    // A box spans half a unit about x = 0, from one whisker to the other.
    const std::vector<double> box = graph_box(g);
    if (!box.empty()) {
      // Values beyond the whiskers enter the range through the separate outlier graph. The x
      // values of ±0.5 also keep the x axis of a box plot on plain ticks.
      points = {QPointF(-0.5, box.front()), QPointF(0.5, box.back())};
    }
    for (const QPointF& point : points) {
      x_low = std::min(x_low, point.x());
      x_high = std::max(x_high, point.x());
      y_low = std::min(y_low, point.y());
      y_high = std::max(y_high, point.y());
      x_whole = x_whole && whole(point.x());
      y_whole = y_whole && whole(point.y());
    }
  }
  fit_axis(x_axis_, x_low, x_high, factor);
  fit_axis(y_axis_, y_low, y_high, factor);
  // Without points the axes keep their plain ticks.
  const bool any = x_low <= x_high;
  // Runs after fit_axis, because the step is chosen from the range the axis has by then.
  set_whole_ticks(x_axis_, any && x_whole, default_label_format_);
  set_whole_ticks(y_axis_, any && y_whole, default_label_format_);
}

std::pair<double, double> ChartWidget::x_range() const { return {x_axis_->min(), x_axis_->max()}; }

std::pair<double, double> ChartWidget::y_range() const { return {y_axis_->min(), y_axis_->max()}; }

void ChartWidget::fit_axis_titles() {
  const QRectF plot = chart()->plotArea();
  // Only a layout at the view's own size tells what the chart needs around its plot area.
  if (!isVisible() || plot.isEmpty() || chart()->size().toSize() != size()) {
    return;
  }
  // A title runs along its axis, which is as long as the plot area's side; the chart
  // keeps about a line's height free at either end of it.
  const auto needed = [](QValueAxis* axis) {
    const QFontMetricsF metrics(axis->titleFont());
    return axis->titleText().isEmpty() ? 0.0 : metrics.horizontalAdvance(axis->titleText()) + 2.0 * metrics.height();
  };
  // What the chart draws around its plot area (title, tick labels, axis titles) keeps its
  // size as the chart grows, so the size that fits the titles follows from this layout.
  const QSizeF around = chart()->size() - plot.size();
  const int frame = 2 * frameWidth();
  const int height_needed = static_cast<int>(std::ceil(around.height() + needed(y_axis_))) + frame;
  // Grows only when the title really lacks room and never lowers the minimum, so the relayout that
  // follows does not set off endless growth. With 100 pixels around a plot 150 high and a title
  // needing 210, the height becomes 310 plus the frame.
  if (height_needed > minimumHeight() && plot.height() < needed(y_axis_)) {
    setMinimumHeight(height_needed);
  }
  const int width_needed = static_cast<int>(std::ceil(around.width() + needed(x_axis_))) + frame;
  if (width_needed > minimumWidth() && plot.width() < needed(x_axis_)) {
    setMinimumWidth(width_needed);
  }
}

void ChartWidget::wheelEvent(QWheelEvent* event) {
  // No zooming by wheel: the panel around the chart scrolls instead.
  event->ignore();
}

}  // namespace zorvane
