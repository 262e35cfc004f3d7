#pragma once

#include <Eigen/Core>

#include <QColor>
#include <QString>

#include <memory>

#include "Job/Job.h"

namespace zorvane {

class ChartWidget;
class ParticleShapeStatistics;

//! A linear discriminant analysis of the two groups of a shape model, computed by the
//! statistics package in the embedded Python interpreter, and the chart of its result.
//! The panel keeps one job and runs it again with new statistics: `set_stats` and `plot`
//! on the GUI thread while the job is idle, `run` on the Python worker's thread.
class StatsGroupLDAJob : public Job {
  Q_OBJECT

 public:
  StatsGroupLDAJob();
  ~StatsGroupLDAJob() override;

  void run() override;
  QString name() override;
  //! The statistics of the next run (a copy).
  void set_stats(const ParticleShapeStatistics& stats);

  //! Redraws `chart` from the current results: per group a density curve and a strip
  //! of the shapes mapped onto the discriminant (GUI thread).
  virtual void plot(ChartWidget* chart, QString group_1_name, QString group_2_name);

 protected:
  const ParticleShapeStatistics& stats() const { return *stats_; }

 private:
  static void add_density_curve(ChartWidget* chart, const Eigen::MatrixXd& x, const Eigen::MatrixXd& y,
                                const QString& name, const QColor& color);
  static void add_mapped_shapes(ChartWidget* chart, const Eigen::MatrixXd& values, const QString& name,
                                const QColor& color);

  std::unique_ptr<ParticleShapeStatistics> stats_;
  //! Density abscissae and values of each group, then the shapes of each group mapped
  //! onto the discriminant; replaced together by a run that reaches the Python call.
  Eigen::MatrixXd group1_x_;
  Eigen::MatrixXd group2_x_;
  Eigen::MatrixXd group1_pdf_;
  Eigen::MatrixXd group2_pdf_;
  Eigen::MatrixXd group1_map_;
  Eigen::MatrixXd group2_map_;
};

}  // namespace zorvane
