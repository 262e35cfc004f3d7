#include "Job/StatsGroupLDAJob.h"

#include "Particles/ParticleShapeStatistics.h"

namespace zorvane {

StatsGroupLDAJob::StatsGroupLDAJob() : stats_(std::make_unique<ParticleShapeStatistics>()) {}

StatsGroupLDAJob::~StatsGroupLDAJob() = default;

QString StatsGroupLDAJob::name() { return "Group LDA"; }

void StatsGroupLDAJob::set_stats(const ParticleShapeStatistics& stats) {
  stats_ = std::make_unique<ParticleShapeStatistics>(stats);
}

}  // namespace zorvane
