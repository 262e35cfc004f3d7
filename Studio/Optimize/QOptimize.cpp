#include "Optimize/QOptimize.h"

#include <itkCommand.h>
#include <itkEventObject.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "Analyze/Particles.h"
#include "Optimize/GradientDescentOptimizer.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"

namespace zorvane {

namespace {
// Snapshots closer together than this are skipped: the views need no more than about
// ten refreshes a second, and each snapshot holds the lock for a pass over all particles.
constexpr std::chrono::milliseconds snapshot_interval(100);
}  // namespace

QOptimize::QOptimize(QObject* parent) : QObject(parent), Optimize() {}

QOptimize::~QOptimize() = default;

std::vector<Optimize::PointList> QOptimize::GetLocalPoints() {
  std::lock_guard<std::mutex> locker(mutex_);
  return m_local_points;
}

std::vector<Optimize::PointList> QOptimize::GetGlobalPoints() {
  std::lock_guard<std::mutex> locker(mutex_);
  return m_global_points;
}

std::vector<std::vector<std::vector<double>>> QOptimize::GetProcrustesTransforms() {
  std::lock_guard<std::mutex> locker(mutex_);
  return Optimize::GetProcrustesTransforms();
}

void QOptimize::UpdateExportablePoints() {
  std::lock_guard<std::mutex> locker(mutex_);
  take_snapshot();
}

void QOptimize::SetIterationCallback() {
  auto* optimizer = m_sampler->GetOptimizer();
  // One observer per run object, as the base class keeps it: a second run must not see
  // every iteration twice.
  if (m_iteration_observer_owner) {
    optimizer->RemoveObserver(m_iteration_observer_tag);
  }
  auto command = itk::MemberCommand<QOptimize>::New();
  command->SetCallbackFunction(this, &QOptimize::IterateCallback);
  iterate_command_ = command;
  m_iteration_observer_tag = optimizer->AddObserver(itk::IterationEvent(), iterate_command_);
  m_iteration_observer_owner = this;
}

void QOptimize::IterateCallback(itk::Object* caller, const itk::EventObject& event) {
  if (GetAborted()) {
    return;
  }
  Optimize::IterateCallback(caller, event);

  auto* system = m_sampler->GetParticleSystem();
  if (system->GetNumberOfDomains() > 0 && std::isnan(system->GetTransform(0)(0, 0))) {
    throw std::runtime_error("Optimize failed! Please try changing parameters.");
  }

  const TimePoint time = now();
  if (snapshot_timer_valid_ && time - snapshot_time_ <= snapshot_interval) {
    return;
  }
  snapshot_timer_valid_ = true;
  snapshot_time_ = time;

  {
    std::lock_guard<std::mutex> locker(mutex_);
    take_snapshot();
  }
  Q_EMIT progress(0, QString(""));
}

void QOptimize::take_snapshot() {
  auto* system = m_sampler->GetParticleSystem();
  const unsigned int domains = system->GetNumberOfDomains();
  // The lists are resized, not rebuilt: their storage is reused from one snapshot to the next.
  m_local_points.resize(domains);
  m_global_points.resize(domains);
  for (unsigned int d = 0; d < domains; d++) {
    auto& local = m_local_points[d];
    auto& world = m_global_points[d];
    // T(d) x P(d), applied as ParticleSystem::TransformPoint does (same operations in the
    // same order, so the world positions are the same numbers), written out here so the
    // pass over the particles makes no call per particle.
    const ParticleSystem::TransformType transform = system->GetTransform(d) * system->GetPrefixTransform(d);
    const double* m = transform.begin();
    auto* positions = system->GetPositions(d);
    const size_t count = positions->GetSize();
    local.resize(count);
    world.resize(count);
    for (size_t k = 0; k < count; k++) {
      const PointType& p = (*positions)[k];
      local[k] = p;
      PointType& w = world[k];
      for (unsigned int r = 0; r < 3; r++) {
        const double* row = m + 4 * r;
        w[r] = row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3];
      }
    }
  }
}

std::vector<Particles> QOptimize::GetParticles() {
  std::lock_guard<std::mutex> locker(mutex_);
  const int domains_per_shape = GetDomainsPerShape();
  const int shapes = domains_per_shape > 0 ? GetNumShapes() / domains_per_shape : 0;
  std::vector<Particles> particles(static_cast<size_t>(std::max(0, shapes)));
  size_t shape = 0;
  int domain = 0;
  for (size_t i = 0; i < m_local_points.size(); i++) {
    // A snapshot with more domains than the loaded shapes account for is never made by
    // a run; should it happen, the extra domains are left out rather than overrun.
    if (shape >= particles.size()) {
      break;
    }
    particles[shape].set_local_particles(domain, m_local_points[i]);
    particles[shape].set_world_particles(domain, m_global_points[i]);
    if (++domain == domains_per_shape) {
      domain = 0;
      shape++;
    }
  }
  return particles;
}

}  // namespace zorvane
