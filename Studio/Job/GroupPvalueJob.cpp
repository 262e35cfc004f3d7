#include "Job/GroupPvalueJob.h"

#include "Particles/ParticleShapeStatistics.h"

namespace zorvane {

GroupPvalueJob::GroupPvalueJob(const ParticleShapeStatistics& stats)
    : stats_(std::make_unique<ParticleShapeStatistics>(stats)) {}

GroupPvalueJob::~GroupPvalueJob() = default;

QString GroupPvalueJob::name() { return "Group p-values"; }

}  // namespace zorvane
