#pragma once

#include <Eigen/Core>

#include <QMetaType>
#include <QSharedPointer>

#include <exception>
#include <memory>
#include <vector>

#include "Job/Job.h"

namespace zorvane {

class Session;
class Shape;

//! Flags every particle good or bad by how far the surface normals of the shapes'
//! groomed meshes spread at its positions (at or above the maximum angle: bad); runs on
//! a worker thread and reports its progress as a fraction.
//!
//! The constructor (on the GUI thread) takes the session's shapes and each domain's
//! local particles; `run` reads only those, so the session may change while it runs.
//! The groomed mesh wrappers are built on the job's thread (a shape guards their fill).
class ParticleNormalEvaluationJob : public Job {
  Q_OBJECT

 public:
  //! Registers the result's type for queued delivery.
  ParticleNormalEvaluationJob(QSharedPointer<Session> session, double max_angle);
  ~ParticleNormalEvaluationJob() override;

  //! One flag per particle, domain after domain, then result_ready; errors (particles
  //! that do not match, a missing groomed mesh) pass on to the worker.
  void run() override;
  QString name() override;
  double get_max_angle() const { return max_angle_degrees_; }

 Q_SIGNALS:
  //! One flag per particle, true for good.
  void result_ready(std::vector<bool> good_bad);

 protected:
  QSharedPointer<Session> session() const { return session_; }

 private:
  QSharedPointer<Session> session_;
  double max_angle_degrees_;
  std::vector<std::shared_ptr<Shape>> shapes_;
  //! Per domain: one column per shape, x, y, z of each local particle.
  std::vector<Eigen::MatrixXd> local_particles_;
  //! What went wrong taking the particles, thrown again by run on the job's thread.
  std::exception_ptr snapshot_error_;
};

}  // namespace zorvane

Q_DECLARE_METATYPE(std::vector<bool>)
