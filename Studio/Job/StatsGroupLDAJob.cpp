/*
 * Splits the shapes' PCA loadings into two groups, passes them to the Python function lda_loadings
 * and charts what comes back. set_stats supplies the input, run fills the six result matrices, and
 * plot reads them without computing anything. The matrices carry no lock, so run and plot must not
 * overlap. Before a first successful run they are empty, and plot then hands the chart empty
 * columns.
 */
#include "Job/StatsGroupLDAJob.h"

// Qt's "slots" keyword is a macro, and Python's headers use the word as a name.
#pragma push_macro("slots")
#undef slots
#include <pybind11/eigen.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#pragma pop_macro("slots")

#include <algorithm>
#include <tuple>
#include <vector>

#include "Analysis/ChartWidget.h"
#include "Job/PythonJobSupport.h"
#include "Particles/ParticleShapeStatistics.h"

namespace py = pybind11;

namespace zorvane {

namespace {

// Each colour is used for both the density curve and the scatter points of its group, which ties
// the two together in the chart.
const QColor kGroup1Color(239, 133, 54);
const QColor kGroup2Color(0, 0, 255);

//! Every value of the matrix in storage order (column after column).
std::vector<double> values_of(const Eigen::MatrixXd& matrix) {
  return std::vector<double>(matrix.data(), matrix.data() + matrix.size());
}

}  // namespace

StatsGroupLDAJob::StatsGroupLDAJob() : stats_(std::make_unique<ParticleShapeStatistics>()) {}

StatsGroupLDAJob::~StatsGroupLDAJob() = default;

QString StatsGroupLDAJob::name() { return "Group LDA"; }

void StatsGroupLDAJob::set_stats(const ParticleShapeStatistics& stats) {
  // The old copy is destroyed here, so a reference obtained earlier through stats() is no longer
  // valid.
  stats_ = std::make_unique<ParticleShapeStatistics>(stats);
}

void StatsGroupLDAJob::run() {
  run_python_job_body([this] {
    Q_EMIT progress(0.1);
    stats_->PrincipalComponentProjections();
    const Eigen::MatrixXd projections = stats_->PCALoadings();
    Q_EMIT progress(0.2);

    const std::vector<int>& ids = stats_->GroupIds();
    std::vector<Eigen::Index> rows1;
    std::vector<Eigen::Index> rows2;
    for (Eigen::Index row = 0; row < projections.rows(); row++) {
      // Only id 1 selects group 1; any other id, and any row beyond the end of the ids, falls into
      // group 2. With ids 1, 2, 1 and four rows, group 1 gets rows 0 and 2, group 2 gets rows 1
      // and 3.
      const bool in_group1 = static_cast<size_t>(row) < ids.size() && ids[static_cast<size_t>(row)] == 1;
      (in_group1 ? rows1 : rows2).push_back(row);
    }
    // One group alone has no discriminant: the previous results stay.
    if (rows1.empty() || rows2.empty()) {
      return;
    }
    const Eigen::MatrixXd group1 = projections(rows1, Eigen::all);
    const Eigen::MatrixXd group2 = projections(rows2, Eigen::all);

    // From here on Python objects are created and released, so the calling thread must hold the
    // interpreter lock until the lambda ends.
    py::object lda_loadings = py::module_::import("zorvane").attr("stats").attr("lda_loadings");
    Q_EMIT progress(0.5);
    // Python receives one column per shape: 3 shapes with 5 loadings each go over as a 5 by 3
    // matrix.
    py::object result = lda_loadings(Eigen::MatrixXd(group1.transpose()), Eigen::MatrixXd(group2.transpose()));
    // The whole result is converted before a member is assigned. If it is not six matrices the
    // cast throws, the earlier results stay intact and run_python_job_body raises the TypeError.
    auto matrices = result.cast<std::tuple<Eigen::MatrixXd, Eigen::MatrixXd, Eigen::MatrixXd, Eigen::MatrixXd,
                                           Eigen::MatrixXd, Eigen::MatrixXd>>();
    std::tie(group1_x_, group2_x_, group1_pdf_, group2_pdf_, group1_map_, group2_map_) = std::move(matrices);
    Q_EMIT progress(1.0);
  });
}

void StatsGroupLDAJob::add_density_curve(ChartWidget* chart, const Eigen::MatrixXd& x, const Eigen::MatrixXd& y,
                                         const QString& name, const QColor& color) {
  // One y value per x value: the curve stops at the shorter of the two.
  std::vector<double> xs = values_of(x);
  std::vector<double> ys = values_of(y);
  const size_t count = std::min(xs.size(), ys.size());
  xs.resize(count);
  ys.resize(count);
  const int x_column = chart->add_column(name + " PDF", xs);
  const int y_column = chart->add_column(name + " y", ys);
  chart->add_line_graph(x_column, y_column, name + " PDF", color);
}

void StatsGroupLDAJob::add_mapped_shapes(ChartWidget* chart, const Eigen::MatrixXd& values, const QString& name,
                                         const QColor& color) {
  const std::vector<double> xs = values_of(values);
  // The mapped values are positions along x only; one constant height lines the points up in a
  // strip near the axis.
  const std::vector<double> ys(xs.size(), 0.01);
  const int x_column = chart->add_column(name + "scatter x", xs);
  const int y_column = chart->add_column(name + "scatter y", ys);
  chart->add_scatter_graph(x_column, y_column, name + " Shape Mappings", color);
}

void StatsGroupLDAJob::plot(ChartWidget* chart, QString group_1_name, QString group_2_name) {
  // Columns and graphs are added anew below, so the earlier ones go first; otherwise a redraw
  // would pile up on the previous chart.
  chart->clear_data();
  chart->clear_graphs();
  add_density_curve(chart, group1_x_, group1_pdf_, group_1_name, kGroup1Color);
  add_density_curve(chart, group2_x_, group2_pdf_, group_2_name, kGroup2Color);
  add_mapped_shapes(chart, group1_map_, group_1_name, kGroup1Color);
  add_mapped_shapes(chart, group2_map_, group_2_name, kGroup2Color);
  // The chart draws graphs, axes and text anti-aliased always.
  chart->set_plot_label("LDA", 18);
  chart->set_default_text_size(14);
  chart->set_legend_visible(true);
  chart->set_x_axis_label("Shape mapping to linear discrimination of variation between population means", 8);
  chart->set_y_axis_label("Probability Density", 14);
  // No wheel actions and no mouse position: the chart widget never has them.
  chart->setMinimumSize(250, 250);
  chart->zoom_to_fit(1.05);
}

}  // namespace zorvane
