#pragma once

#include <QString>

#include <memory>

#include "Job/Job.h"

namespace zorvane {

class ChartWidget;
class ParticleShapeStatistics;

//! A linear discriminant analysis of the two groups of a shape model, run by the
//! embedded Python interpreter, and the chart of its result. The panel keeps one job and
//! runs it again with new statistics; `run` and `plot` belong to the subclass.
class StatsGroupLDAJob : public Job {
  Q_OBJECT

 public:
  StatsGroupLDAJob();
  ~StatsGroupLDAJob() override;

  QString name() override;
  //! The statistics of the next run (a copy).
  void set_stats(const ParticleShapeStatistics& stats);

  //! Draws the two groups' discriminant chart into `chart` (GUI thread).
  virtual void plot(ChartWidget* chart, QString group_1_name, QString group_2_name) = 0;

 protected:
  const ParticleShapeStatistics& stats() const { return *stats_; }

 private:
  std::unique_ptr<ParticleShapeStatistics> stats_;
};

}  // namespace zorvane
