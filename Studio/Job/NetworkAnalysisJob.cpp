#include "Job/NetworkAnalysisJob.h"

#include "Project/Project.h"

namespace zorvane {

NetworkAnalysisJob::NetworkAnalysisJob(std::shared_ptr<Project> project, std::string target_group,
                                       std::string target_feature)
    : project_(std::move(project)),
      target_group_(std::move(target_group)),
      target_feature_(std::move(target_feature)) {}

NetworkAnalysisJob::~NetworkAnalysisJob() = default;

QString NetworkAnalysisJob::name() { return "Network Analysis"; }

}  // namespace zorvane
