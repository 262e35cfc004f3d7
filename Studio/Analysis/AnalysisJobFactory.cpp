#include "Analysis/AnalysisJobFactory.h"

#include "Data/Worker.h"
#include "Job/Job.h"

namespace zorvane {

AnalysisJobFactory AnalysisJobFactory::standard() {
  AnalysisJobFactory factory;
  factory.run_native = [](QSharedPointer<Job> job) { Worker::create_worker()->run_job(job); };
  return factory;
}

}  // namespace zorvane
