#pragma once

#include <QMetaType>
#include <QSharedPointer>

#include <vector>

#include "Job/Job.h"

namespace zorvane {

class Session;

//! Flags every particle good or bad by how far the surface normals at its positions
//! over the shapes spread (more than the maximum angle: bad); runs on a worker thread
//! and reports its progress as a fraction. `run` belongs to the subclass.
class ParticleNormalEvaluationJob : public Job {
  Q_OBJECT

 public:
  //! Registers the result's type for queued delivery.
  ParticleNormalEvaluationJob(QSharedPointer<Session> session, double max_angle);
  ~ParticleNormalEvaluationJob() override;

  QString name() override;
  double get_max_angle() const { return max_angle_; }

 Q_SIGNALS:
  //! One flag per particle, true for good.
  void result_ready(std::vector<bool> good_bad);

 protected:
  QSharedPointer<Session> session() const { return session_; }

 private:
  QSharedPointer<Session> session_;
  double max_angle_;
};

}  // namespace zorvane

Q_DECLARE_METATYPE(std::vector<bool>)
