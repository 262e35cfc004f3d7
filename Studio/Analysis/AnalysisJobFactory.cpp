#include "Analysis/AnalysisJobFactory.h"

#include "Data/Worker.h"
#include "Job/Job.h"
#include "Python/PythonWorker.h"

namespace zorvane {

AnalysisJobFactory AnalysisJobFactory::standard() {
  AnalysisJobFactory factory;
  factory.run_native = [](QSharedPointer<Job> job) { Worker::create_worker()->run_job(job); };
  return factory;
}

AnalysisJobFactory::Runner AnalysisJobFactory::python_runner(QSharedPointer<PythonWorker> worker) {
  return [worker](QSharedPointer<Job> job) { worker->run_job(job); };
}

}  // namespace zorvane
