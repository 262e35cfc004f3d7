/*
 * Fills the panel's table of makers and runners with the real job classes. `standard` leaves
 * `run_python` empty, so `AnalysisTool::State::run_python` falls back to the main window's worker
 * through `python_runner`.
 */
#include "Analysis/AnalysisJobFactory.h"

#include "Job/GroupPvalueJob.h"
#include "Job/Job.h"
#include "Job/NetworkAnalysisJob.h"
#include "Job/ParticleNormalEvaluationJob.h"
#include "Job/ShapeEvaluationJob.h"
#include "Job/StatsGroupLDAJob.h"
#include "Job/Worker.h"
#include "Python/PythonWorker.h"

namespace zorvane {

AnalysisJobFactory AnalysisJobFactory::standard() {
  AnalysisJobFactory factory;
  factory.run_native = [](QSharedPointer<Job> job) { Worker::create_worker()->run_job(job); };
  factory.make_shape_evaluation = [](ShapeEvaluationJob::JobType type, const ParticleShapeStatistics& stats) {
    return QSharedPointer<ShapeEvaluationJob>::create(type, stats);
  };
  factory.make_group_pvalue = [](const ParticleShapeStatistics& stats) {
    return QSharedPointer<GroupPvalueJob>::create(stats);
  };
  factory.make_network_analysis = [](std::shared_ptr<Project> project, std::string group, std::string feature) {
    return QSharedPointer<NetworkAnalysisJob>::create(std::move(project), std::move(group), std::move(feature));
  };
  // Takes no data because `AnalysisTool::set_job_factory` calls it at once, even before a session
  // is set, and reuses that one job for every run.
  factory.make_group_lda = [] { return QSharedPointer<StatsGroupLDAJob>::create(); };
  factory.make_particle_normals = [](QSharedPointer<Session> session, double max_angle) {
    return QSharedPointer<ParticleNormalEvaluationJob>::create(std::move(session), max_angle);
  };
  return factory;
}

AnalysisJobFactory::Runner AnalysisJobFactory::python_runner(QSharedPointer<PythonWorker> worker) {
  // The by-value capture shares ownership, keeping the worker alive as long as the runner;
  // `worker` must not be null, since it is dereferenced unchecked when a job is run.
  return [worker](QSharedPointer<Job> job) { worker->run_job(job); };
}

}  // namespace zorvane
