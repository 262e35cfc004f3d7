#include "Optimize/GradientDescentOptimizer.h"

#include <itkEventObject.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "Common/ParallelFor.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Domain/ParticleDomain.h"

namespace zorvane {

namespace {

using VectorType = GradientDescentOptimizer::VectorType;

// Element access through begin(): the numerics library's operators are not inlined.
double length(const VectorType& v) {
  const double* a = v.begin();
  return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

void scale(VectorType& v, double factor) {
  double* a = v.begin();
  a[0] *= factor;
  a[1] *= factor;
  a[2] *= factor;
}

// The share of an iteration's work that is worth a thread: far more than waking a sleeping
// worker and handing it its task costs (microseconds), so that an iteration of little work
// (the first splits hold one to a few particles per shape) runs on fewer threads, and one
// of more work on as many as it can keep busy. The work is what the shapes took in the
// last iteration.
constexpr double kSecondsPerThread = 100e-6;

}  // namespace

int GradientDescentOptimizer::ThreadsForWork(double seconds, int available) {
  if (available <= 1 || !(seconds > 0.0)) {
    return std::max(1, available);
  }
  const double wanted = std::ceil(seconds / kSecondsPerThread);
  return wanted >= available ? available : std::max(1, static_cast<int>(wanted));
}

struct GradientDescentOptimizer::SmallArenas {
  //! By thread count.
  std::vector<std::unique_ptr<tbb::task_arena>> arenas;

  tbb::task_arena& WithThreads(int threads) {
    const auto n = static_cast<size_t>(threads);
    if (arenas.size() <= n) {
      arenas.resize(n + 1);
    }
    if (!arenas[n]) {
      arenas[n] = std::make_unique<tbb::task_arena>(threads);
    }
    return *arenas[n];
  }
};

GradientDescentOptimizer::GradientDescentOptimizer() = default;

GradientDescentOptimizer::~GradientDescentOptimizer() = default;

void GradientDescentOptimizer::PrintSelf(std::ostream& os, itk::Indent indent) const {
  Superclass::PrintSelf(os, indent);
}

double GradientDescentOptimizer::MinimumTimeStep(unsigned int it, unsigned int maximum) {
  const unsigned int half = maximum / 2;
  if (it <= half) {
    return 1.0;
  }
  return std::exp(-5.0 * static_cast<double>(it - half) / static_cast<double>(maximum - half));
}

void GradientDescentOptimizer::ResetTimeStepVectors() {
  const unsigned int domains = m_ParticleSystem->GetNumberOfDomains();
  if (m_TimeSteps.size() < domains) {
    m_TimeSteps.resize(domains);
  }
  for (unsigned int i = 0; i < domains; ++i) {
    m_TimeSteps[i].assign(m_ParticleSystem->GetNumberOfParticles(i), 1.0);
  }
}

void GradientDescentOptimizer::AugmentedLagrangianConstraints(VectorType& step, const PointType& pt, unsigned int d,
                                                              double maxStep, unsigned int k) {
  double m = length(step);
  if (m > maxStep) {
    scale(step, maxStep / m);
    m = length(step);
  }
  PointType q;
  const double* s = step.begin();
  for (unsigned int i = 0; i < 3; ++i) {
    q[i] = pt[i] - s[i];
  }
  Constraints& constraints = *m_ParticleSystem->GetDomain(d)->GetConstraints();
  VectorType correction = constraints.constraintsLagrangianGradient(q, pt, 1.0, k);
  const double c = length(correction);
  if (c > 2.0 * m) {
    scale(correction, 2.0 * m / c);
  }
  double* out = step.begin();
  const double* add = correction.begin();
  for (unsigned int i = 0; i < 3; ++i) {
    out[i] += add[i];
  }
  constraints.UpdateMus(q, 1.0, k);
}

double GradientDescentOptimizer::UpdateShape(unsigned int s, unsigned int dps, double minimumTimeStep) {
  ParticleSystem* system = m_ParticleSystem.GetPointer();
  double maxchange = 0.0;
  for (unsigned int j = 0; j < dps; ++j) {
    const unsigned int d = s * dps + j;
    if (system->GetDomainFlag(d)) {
      continue;
    }
    // This task's own evaluator for domain d.
    VectorFunction::Pointer function = m_GradientFunction->Clone();
    function->SetDomainNumber(d);
    const ParticleDomain& domain = *system->GetDomain(d);
    const bool constrained = domain.GetConstraints()->isActive();
    std::vector<double>& timeSteps = m_TimeSteps[d];
    const uint64_t count = system->GetNumberOfParticles(d);

    for (uint64_t n = 0; n < count; ++n) {
      const unsigned int k = static_cast<unsigned int>(n);
      double& timeStep = timeSteps[k];
      if (timeStep < minimumTimeStep) {
        timeStep = minimumTimeStep;
      }
      double energy = 0.0;
      double maxStep = 0.0;
      function->BeforeEvaluate(k, d, system);
      VectorType gradient = function->Evaluate(k, d, system, maxStep, energy);

      PointType pt = system->GetPosition(k, d);
      const VectorType tangent = domain.ProjectVectorToSurfaceTangent(gradient, pt, static_cast<int>(k));

      double stepLength = 0.0;
      while (true) {
        VectorType step = tangent;
        scale(step, timeStep);
        if (constrained) {
          AugmentedLagrangianConstraints(step, pt, d, maxStep, k);
        }
        stepLength = length(step);
        if (stepLength > maxStep) {
          scale(step, maxStep / stepLength);
          stepLength = length(step);
        }
        const PointType moved = domain.UpdateParticlePosition(pt, static_cast<int>(k), step);
        system->SetPosition(moved, k, d);
        const double newEnergy = function->Energy(k, d, system);
        if (newEnergy < energy) {
          timeStep *= 1.1;
          break;
        }
        if (timeStep > minimumTimeStep) {
          // Back to where the particle was, and try again with a shorter step.
          domain.ApplyConstraints(pt, static_cast<int>(k), false);
          system->SetPosition(pt, k, d);
          domain.InvalidateParticlePosition(static_cast<int>(k));
          timeStep /= 1.1;
          continue;
        }
        // At the minimum time step the move is kept even though the energy rose.
        break;
      }
      maxchange = std::max(maxchange, stepLength);
    }
  }
  return maxchange;
}

void GradientDescentOptimizer::UpdateShapes(unsigned int shapes, unsigned int dps, double minimumTimeStep,
                                            std::vector<double>& shapeMaxima) {
  // Each thread takes first the shapes it moved last time, whose particles, neighbour
  // lists and image blocks are still in its caches (a shape moved on another core runs
  // slower while it fetches them), then any shape left. Both go longest first (by their
  // last iteration): the iteration ends with its last shape, and a long shape started
  // last would keep the others waiting. A run's first iteration (or one after the shapes
  // changed) takes them in order, on every thread.
  if (m_ShapeSeconds.size() != shapes) {
    m_ShapeSeconds.assign(shapes, 0.0);
  }
  m_ShapeOrder.resize(shapes);
  for (unsigned int s = 0; s < shapes; ++s) {
    m_ShapeOrder[s] = s;
  }
  std::stable_sort(m_ShapeOrder.begin(), m_ShapeOrder.end(),
                   [this](unsigned int a, unsigned int b) { return m_ShapeSeconds[a] > m_ShapeSeconds[b]; });
  double work = 0.0;
  for (double seconds : m_ShapeSeconds) {
    work += seconds;
  }
  const auto available = static_cast<int>(
      std::min<size_t>(static_cast<size_t>(tbb::this_task_arena::max_concurrency()),
                       tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
  const int threads = std::min(ThreadsForWork(work, available), static_cast<int>(std::max(1u, shapes)));

  // Which thread moved each shape last time is read during the loop, which notes the
  // threads of this time aside.
  if (m_ShapeThreads.size() != shapes) {
    m_ShapeThreads.assign(shapes, std::thread::id());
  }
  m_NextShapeThreads.resize(shapes);
  // One flag per shape, set by the thread that takes it.
  std::unique_ptr<std::atomic<bool>[]> taken(new std::atomic<bool>[shapes]);
  for (unsigned int s = 0; s < shapes; ++s) {
    taken[s].store(false, std::memory_order_relaxed);
  }
  const auto run = [&](unsigned int s, std::thread::id self) {
    const auto start = std::chrono::steady_clock::now();
    shapeMaxima[s] = UpdateShape(s, dps, minimumTimeStep);
    m_ShapeSeconds[s] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_NextShapeThreads[s] = self;
  };
  auto loop = [&] {
    zorvane::parallelFor(
        tbb::blocked_range<int>(0, threads, 1),
        [&](const tbb::blocked_range<int>& range) {
          const std::thread::id self = std::this_thread::get_id();
          for (int t = range.begin(); t != range.end(); ++t) {
            for (unsigned int i = 0; i < shapes; ++i) {
              const unsigned int s = m_ShapeOrder[i];
              if (m_ShapeThreads[s] == self && !taken[s].exchange(true)) {
                run(s, self);
              }
            }
            for (unsigned int i = 0; i < shapes; ++i) {
              const unsigned int s = m_ShapeOrder[i];
              if (!taken[s].load(std::memory_order_relaxed) && !taken[s].exchange(true)) {
                run(s, self);
              }
            }
          }
        },
        tbb::simple_partitioner());
  };
  if (threads >= available) {
    loop();
  } else {
    if (!m_SmallArenas) {
      m_SmallArenas = std::make_unique<SmallArenas>();
    }
    m_SmallArenas->WithThreads(threads).execute(loop);
  }
  m_ShapeThreads.swap(m_NextShapeThreads);
}

void GradientDescentOptimizer::StartAdaptiveGaussSeidelOptimization() {
  if (m_AbortProcessing) {
    return;
  }
  m_StopOptimization = m_NumberOfIterations >= m_MaximumNumberOfIterations;
  ResetTimeStepVectors();
  if (m_StopOptimization) {
    return;
  }
  const unsigned int domains = m_ParticleSystem->GetNumberOfDomains();
  const unsigned int verbosity = static_cast<unsigned int>(m_Verbosity);
  std::vector<double> shapeMaxima;

  do {
    const double minimumTimeStep = MinimumTimeStep(m_NumberOfIterations, m_MaximumNumberOfIterations);
    double maxchange = 0.0;
    const auto start = std::chrono::steady_clock::now();

    m_GradientFunction->SetParticleSystem(m_ParticleSystem);
    m_GradientFunction->BeforeIteration();

    const unsigned int dps = m_ParticleSystem->GetDomainsPerShape();
    const unsigned int shapes = dps == 0 ? 0 : domains / dps;
    if (shapes > 0) {
      // Each shape records its own largest step; the maximum is taken after the loop.
      shapeMaxima.assign(shapes, 0.0);
      UpdateShapes(shapes, dps, minimumTimeStep, shapeMaxima);
      maxchange = *std::max_element(shapeMaxima.begin(), shapeMaxima.end());
    }

    ++m_NumberOfIterations;
    m_GradientFunction->AfterIteration();

    if (verbosity >= 3) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      std::cout << m_NumberOfIterations << ". " << elapsed << "ms" << std::endl;
    } else if (verbosity == 2) {
      // A maximum below 10 has no tenth to report at: report every iteration.
      const unsigned int every = m_MaximumNumberOfIterations / 10;
      if (every == 0 || m_NumberOfIterations % every == 0) {
        std::cerr << "Iteration " << m_NumberOfIterations << ", maxchange = " << maxchange
                  << ", minimumTimeStep = " << minimumTimeStep << std::endl;
      }
    }

    InvokeEvent(itk::IterationEvent());

    if (m_Tolerance > maxchange) {
      std::cerr << "Iteration " << m_NumberOfIterations << ", maxchange = " << maxchange << std::endl;
      m_StopOptimization = true;
    }
    if (m_NumberOfIterations >= m_MaximumNumberOfIterations) {
      m_StopOptimization = true;
      break;
    }
  } while (!m_StopOptimization);
}

}  // namespace zorvane
