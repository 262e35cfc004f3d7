#pragma once

#include <QSharedPointer>

#include <functional>
#include <memory>
#include <string>

#include "Job/ShapeEvaluationJob.h"

namespace zorvane {

class GroupPvalueJob;
class Job;
class NetworkAnalysisJob;
class ParticleNormalEvaluationJob;
class ParticleShapeStatistics;
class Project;
class PythonWorker;
class Session;
class StatsGroupLDAJob;

//! How the analysis panel makes and starts its jobs: one maker per kind of job and two
//! ways to run a job (a thread of its own, or the main window's Python worker). A kind
//! without a maker cannot be started: the panel keeps its starting control disabled.
//! Tests replace the makers with jobs that script their progress and results.
struct AnalysisJobFactory {
  using ShapeEvaluationMaker =
      std::function<QSharedPointer<ShapeEvaluationJob>(ShapeEvaluationJob::JobType, const ParticleShapeStatistics&)>;
  using GroupPvalueMaker = std::function<QSharedPointer<GroupPvalueJob>(const ParticleShapeStatistics&)>;
  using NetworkAnalysisMaker = std::function<QSharedPointer<NetworkAnalysisJob>(
      std::shared_ptr<Project> project, std::string group, std::string feature)>;
  using GroupLdaMaker = std::function<QSharedPointer<StatsGroupLDAJob>()>;
  using ParticleNormalsMaker =
      std::function<QSharedPointer<ParticleNormalEvaluationJob>(QSharedPointer<Session>, double max_angle)>;
  using Runner = std::function<void(QSharedPointer<Job>)>;

  ShapeEvaluationMaker make_shape_evaluation;
  GroupPvalueMaker make_group_pvalue;
  NetworkAnalysisMaker make_network_analysis;
  GroupLdaMaker make_group_lda;
  ParticleNormalsMaker make_particle_normals;
  //! Starts a job on a new thread of its own (Worker).
  Runner run_native;
  //! Queues a job on the Python worker (python_runner of the main window's worker).
  Runner run_python;

  //! The application's jobs and the native runner; the Python runner needs the main
  //! window's worker.
  static AnalysisJobFactory standard();
  //! Queues every job on `worker`, one after another on its interpreter thread.
  static Runner python_runner(QSharedPointer<PythonWorker> worker);
};

}  // namespace zorvane
