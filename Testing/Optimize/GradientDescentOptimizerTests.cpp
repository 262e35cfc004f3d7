/*
 * Runs the gradient descent optimizer on particles in free space with a scripted gradient, energy
 * and largest step, so that each move and time step can be computed by hand. Descent puts together
 * the particle system, the domains and the function. The optimizer works on clones of that
 * function, and all of them report to one shared Script, from which the tests read their counts.
 * The tests cover the time step schedule, the choice of threads, the progress output, stopping and
 * aborting, and the limit on constraint corrections.
 */
#include <gtest/gtest.h>
#include <itkCommand.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <vnl/vnl_vector.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Optimize/Constraints/Constraints.h"
#include "Optimize/GradientDescentOptimizer.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace {

using test::pt;
using Point = ParticleSystem::PointType;
using Vector = VectorFunction::VectorType;

// Free space inside a box [-102, 102]^3: no projection, the tangent projection keeps
// the vector, a move subtracts the update (clamped into the box).
class FreeSpaceDomain : public test::AnalyticSphereDomain {
 public:
  FreeSpaceDomain() : AnalyticSphereDomain(100.0) {}
  // Names the region's version explicitly, which passes over the sphere's own handling and leaves
  // only the box.
  bool ApplyConstraints(PointType& p, int, bool) const override { return ParticleRegionDomain::ApplyConstraints(p); }
  PointType UpdateParticlePosition(const PointType& p, int idx, VectorDoubleType& update) const override {
    PointType q;
    for (unsigned int k = 0; k < 3; ++k) {
      q[k] = p[k] - update[k];
    }
    ApplyConstraints(q, idx, false);
    return q;
  }
  VectorDoubleType ProjectVectorToSurfaceTangent(VectorDoubleType& v, const PointType&, int) const override {
    return v;
  }
};

// A gradient that is the same for every particle, a largest step, and an energy: at
// Evaluate it is the particle's x coordinate; after a move the new x (falling energy
// for a positive x gradient) or, when `rising`, always one more than at Evaluate.
struct Script {
  Vector gradient{1.0, 0.0, 0.0};
  double maxStep = 1e9;
  bool rising = false;
  // The counters are atomic because clones for different domains may run on several threads at
  // once.
  std::atomic<int> clones{0};
  std::atomic<int> energyCalls{0};
  std::atomic<int> beforeIteration{0};
  std::atomic<int> afterIteration{0};
  //! The number of threads of the arena the last evaluation ran in, and the fewest any ran in.
  std::atomic<int> concurrency{0};
  // Starts far above any real thread count, so the first evaluation always lowers it.
  std::atomic<int> fewest{1 << 30};
  //! How long each evaluation takes.
  std::chrono::microseconds delay{0};
};

class ScriptedFunction : public VectorFunction {
 public:
  using Self = ScriptedFunction;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  // Held by shared pointer so that clones count into the same script and see changes that a test
  // makes to it.
  std::shared_ptr<Script> script = std::make_shared<Script>();

  Vector Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep) override {
    double energy;
    return Evaluate(idx, d, system, maxStep, energy);
  }
  Vector Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep, double& energy) override {
    maxStep = script->maxStep;
    const int concurrency = tbb::this_task_arena::max_concurrency();
    script->concurrency = concurrency;
    // Keeps a minimum without a lock. When the exchange fails it loads the current value into
    // `fewest`, and the loop ends once this thread's number is stored or another thread has stored
    // one at least as small.
    for (int fewest = script->fewest; concurrency < fewest && !script->fewest.compare_exchange_weak(fewest, concurrency);) {
    }
    if (script->delay.count() > 0) {
      std::this_thread::sleep_for(script->delay);
    }
    energy = system->GetPosition(idx, d)[0];
    return script->gradient;
  }
  double Energy(unsigned int idx, unsigned int d, ParticleSystem* system) override {
    ++script->energyCalls;
    const double x = system->GetPosition(idx, d)[0];
    // The addition outweighs any coordinate inside the box, so with `rising` set every trial move
    // looks worse than the energy from Evaluate.
    return script->rising ? x + 1e9 : x;
  }
  void BeforeIteration() override { ++script->beforeIteration; }
  void AfterIteration() override { ++script->afterIteration; }
  VectorFunction::Pointer Clone() override {
    ++script->clones;
    Pointer copy = New();
    copy->script = script;
    // The returned smart pointer takes its own reference before `copy` gives up the first one, so
    // the new object survives the return.
    return copy.GetPointer();
  }
};

// `shapes` shapes of `dps` free-space domains, each holding one particle at (1, 0, 0)
// (plus `extra` more along y), and an optimizer on them.
struct Descent {
  ParticleSystem::Pointer system = ParticleSystem::New();
  ScriptedFunction::Pointer function = ScriptedFunction::New();
  GradientDescentOptimizer::Pointer optimizer = GradientDescentOptimizer::New();
  std::vector<std::shared_ptr<FreeSpaceDomain>> domains;

  explicit Descent(unsigned int shapes = 1, unsigned int dps = 1, unsigned int extra = 0,
               const std::vector<unsigned int>& fixedDomains = {}) {
    system->SetDomainsPerShape(dps);
    for (unsigned int d : fixedDomains) {
      system->SetDomainFlag(d);
    }
    for (unsigned int d = 0; d < shapes * dps; ++d) {
      domains.push_back(std::make_shared<FreeSpaceDomain>());
      system->AddDomain(domains.back());
      system->SetNeighborhood(d, ParticleSurfaceNeighborhood::New());
      // The bound is inclusive: `extra` = 1 gives two particles, at y = 0 and y = 2, both with x =
      // 1.
      for (unsigned int k = 0; k <= extra; ++k) {
        system->AddPosition(pt(1.0, 2.0 * k, 0.0), d);
      }
    }
    optimizer->SetParticleSystem(system);
    optimizer->SetGradientFunction(function);
  }
  Script& script() { return *function->script; }
  // A `done` above zero makes the run begin as if that many iterations were over, which reaches
  // the late part of the schedule at once.
  void start(unsigned int maximum, unsigned int done = 0) {
    optimizer->SetMaximumNumberOfIterations(maximum);
    optimizer->SetNumberOfIterations(done);
    optimizer->StartAdaptiveGaussSeidelOptimization();
  }
  // Takes the domain first and the particle second, the reverse of GetPosition.
  double x(unsigned int d = 0, unsigned int k = 0) { return system->GetPosition(k, d)[0]; }
};

TEST(GradientDescentOptimizer, MinimumTimeStepFallsOverTheSecondHalf) {
  struct Case {
    unsigned int it, maximum;
    double expected;
  };
  // Up to half the maximum the result is 1; after that the exponent falls evenly to -5. Iteration
  // 51 of 100 is 1/50 into the second half, so its exponent is -5/50 = -0.1. A maximum of 1 is
  // already at its end after one iteration, and a maximum of 0 has to give 1.
  const Case cases[] = {{0, 100, 1.0},          {50, 100, 1.0},          {51, 100, std::exp(-0.1)},
                        {99, 100, std::exp(-4.9)}, {100, 100, std::exp(-5.0)}, {1, 1, std::exp(-5.0)},
                        {0, 0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.it << " of " << c.maximum);
    EXPECT_DOUBLE_EQ(GradientDescentOptimizer::MinimumTimeStep(c.it, c.maximum), c.expected);
  }
  EXPECT_EQ(GradientDescentOptimizer::New()->GetNameOfClass(), std::string("ParticleGradientDescentPositionOptimizer"));
}

TEST(GradientDescentOptimizer, LongStepsAreCutToTheFunctionsLargestStep) {
  Descent run;
  run.script().gradient = Vector(10.0, 0.0, 0.0);
  run.script().maxStep = 0.25;
  // With a time step of 1 the move would be 10 long, but it is cut to 0.25. Two iterations take x
  // from 1 to 0.5.
  run.start(2);
  EXPECT_DOUBLE_EQ(run.x(), 0.5);
  // Two successful steps: the time step grew twice.
  EXPECT_DOUBLE_EQ(run.optimizer->GetTimeSteps()[0][0], 1.1 * 1.1);
  EXPECT_EQ(run.optimizer->GetNumberOfIterations(), 2u);
  EXPECT_EQ(run.script().beforeIteration, 2);
  EXPECT_EQ(run.script().afterIteration, 2);
  // One clone per domain and iteration.
  EXPECT_EQ(run.script().clones, 2);
}

TEST(GradientDescentOptimizer, RisingEnergyShrinksTheStepToTheMinimumThenKeepsTheMove) {
  Descent run;
  run.script().rising = true;
  run.script().gradient = Vector(0.01, 0.0, 0.0);
  // The last iteration of 100: the minimum time step is exp(-4.9).
  run.start(100, 99);
  const double minimum = std::exp(-4.9);
  double expected = 1.0;
  int trials = 1;
  // Repeats the shrinking by hand: each rejected trial divides the time step by 1.1 until it is no
  // longer above the minimum of about 0.00745. That takes 52 divisions and, with the first trial
  // at 1.0, 53 energy calls.
  while (expected > minimum) {
    expected /= 1.1;
    ++trials;
  }
  EXPECT_EQ(run.script().energyCalls, trials);
  // Compared exactly, because `expected` comes from the same series of divisions. It also shows
  // that the time step does not grow after a move that was kept only because the minimum was
  // reached.
  EXPECT_EQ(run.optimizer->GetTimeSteps()[0][0], expected);
  EXPECT_DOUBLE_EQ(run.x(), 1.0 - 0.01 * expected);
}

TEST(GradientDescentOptimizer, FixedDomainIsSkippedAndTheRestOfTheTaskMoves) {
  // Everything in one task, so the shapes after the fixed domain share it.
  tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
  // Three shapes of two domains with two particles each. Domain 0 is fixed, while domain 1 of the
  // same shape is not.
  Descent run(3, 2, 1, {0});
  run.script().maxStep = 0.5;
  run.start(1);
  for (unsigned int d = 0; d < 6; ++d) {
    SCOPED_TRACE(d);
    for (unsigned int k = 0; k < 2; ++k) {
      // The gradient of 1 is cut to 0.5, so each free particle goes from 1 to 0.5.
      EXPECT_EQ(run.x(d, k), d == 0 ? 1.0 : 0.5);
    }
  }
  // One clone for each of the five free domains and none for the fixed one.
  EXPECT_EQ(run.script().clones, 5);
}

TEST(GradientDescentOptimizer, ThreadsFollowTheLastIterationsWork) {
  struct Case {
    double seconds;
    int available, threads;
  };
  // One thread for each started 100 microseconds of work, at least one and at most those
  // available: 101 microseconds give 2, 350 give 4 and a full second gives all 8. A time of zero
  // gives all available threads, and zero available threads still give one.
  const Case cases[] = {{0.0, 8, 8},     {50e-6, 8, 1},  {100e-6, 8, 1}, {101e-6, 8, 2}, {350e-6, 8, 4},
                        {799e-6, 8, 8},  {1.0, 8, 8},    {1.0, 1, 1},    {1e-9, 15, 1},  {0.0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s on " << c.available);
    EXPECT_EQ(GradientDescentOptimizer::ThreadsForWork(c.seconds, c.available), c.threads);
  }
}

TEST(GradientDescentOptimizer, IterationsOfLittleWorkRunOnFewerThreads) {
  tbb::global_control four(tbb::global_control::max_allowed_parallelism, 4);
  // The machine may have fewer than four threads, and with a single one there is nothing to tell
  // apart.
  const int available = std::min(4, tbb::this_task_arena::max_concurrency());
  if (available < 2) {
    GTEST_SKIP() << "one thread only";
  }
  {
    SCOPED_TRACE("shapes of a microsecond: one thread after the first iteration");
    Descent run(2, 1, 0);
    run.script().gradient = Vector(0.001, 0.0, 0.0);
    run.start(20);
    // The minimum is read rather than the last value, since a single slow iteration could raise
    // the thread count again.
    EXPECT_EQ(run.script().fewest, 1);
  }
  {
    SCOPED_TRACE("shapes of milliseconds: every thread");
    Descent run(8, 1, 1);
    run.script().gradient = Vector(0.001, 0.0, 0.0);
    // Sixteen evaluations of 500 microseconds make 8 ms of work in an iteration, far more than the
    // 100 microseconds per thread at which threads would be saved.
    run.script().delay = std::chrono::microseconds(500);
    run.start(3);
    // All of them: the process's own arena, which reports every thread of the machine.
    EXPECT_GE(run.script().fewest, available);
    // Every particle moved all the same: three growing steps.
    for (unsigned int d = 0; d < 8; ++d) {
      EXPECT_DOUBLE_EQ(run.x(d, 1), 1.0 - 0.001 * (1.0 + 1.1 + 1.1 * 1.1));
    }
  }
}

TEST(GradientDescentOptimizer, ProgressLinesFollowTheVerbosity) {
  {
    SCOPED_TRACE("verbosity 2, maximum 1000: every hundredth iteration");
    Descent run;
    // Without movement each largest change prints as 0, which makes the lines predictable.
    run.script().gradient = Vector(0.0, 0.0, 0.0);
    run.optimizer->SetVerbosity(2);
    testing::internal::CaptureStderr();
    run.start(1000);
    const std::string err = testing::internal::GetCapturedStderr();
    std::istringstream lines(err);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) {
      all.push_back(line);
    }
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[0], "Iteration 100, maxchange = 0, minimumTimeStep = 1");
    // Searching backwards from position 0 tests for a prefix. Only the leading digits of the
    // minimum are fixed, as it is down to about exp(-5) = 0.0067 by then.
    EXPECT_EQ(all[9].rfind("Iteration 1000, maxchange = 0, minimumTimeStep = 0.00", 0), 0u);
  }
  {
    SCOPED_TRACE("verbosity 2, maximum below 10: every iteration");
    Descent run;
    run.optimizer->SetVerbosity(2);
    testing::internal::CaptureStderr();
    run.start(4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4);
    // The first move is the gradient of 1 times the starting time step of 1.
    EXPECT_EQ(err.rfind("Iteration 1, maxchange = 1, minimumTimeStep = 1\n", 0), 0u);
  }
  {
    SCOPED_TRACE("verbosity 3: iteration times on standard output");
    Descent run;
    run.optimizer->SetVerbosity(3);
    testing::internal::CaptureStdout();
    run.start(3);
    // The durations differ from run to run, so only the form of the lines is compared.
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(), std::regex("1\\. \\d+ms\n2\\. \\d+ms\n3\\. \\d+ms\n")));
  }
  {
    SCOPED_TRACE("tolerance above the largest step: stop with a line at any verbosity");
    Descent run;
    run.script().gradient = Vector(0.0, 0.0, 0.0);
    // The first block ran all its 1000 iterations with the same zero gradient, so here it is the
    // tolerance that ends the run after one.
    run.optimizer->SetTolerance(0.001);
    testing::internal::CaptureStderr();
    run.start(50);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Iteration 1, maxchange = 0\n");
    EXPECT_EQ(run.optimizer->GetNumberOfIterations(), 1u);
  }
}

TEST(GradientDescentOptimizer, IterationEventsStopAndAbort) {
  Descent run;
  int events = 0;
  auto command = itk::CStyleCommand::New();
  // The C-style callback gets a single untyped pointer, so this bundles what it needs. It is a
  // local that has to live as long as events can arrive.
  struct Hook {
    Descent* run;
    int* events;
  } hook{&run, &events};
  command->SetClientData(&hook);
  command->SetCallback([](itk::Object*, const itk::EventObject& e, void* data) {
    auto* h = static_cast<Hook*>(data);
    EXPECT_TRUE(itk::IterationEvent().CheckEvent(&e));
    // The count runs on across both starts and equals 3 only once, so the second run is not
    // stopped and ends at 3 + 10 = 13.
    if (++*h->events == 3) {
      h->run->optimizer->StopOptimization();
    }
  });
  run.optimizer->AddObserver(itk::IterationEvent(), command);

  run.start(10);
  EXPECT_EQ(events, 3);
  EXPECT_EQ(run.optimizer->GetNumberOfIterations(), 3u);

  // A start resets the time steps; after AbortProcessing a start changes nothing.
  run.start(10);
  EXPECT_EQ(events, 13);
  const double x = run.x();
  const double step = run.optimizer->GetTimeSteps()[0][0];
  // Makes sure the time step differs from its starting value; otherwise a reset after the abort
  // would go unnoticed.
  EXPECT_GT(step, 1.0);
  run.optimizer->AbortProcessing();
  run.optimizer->SetMaximumNumberOfIterations(20);
  // Called directly, since start() would also set the iteration number back. With 10 of 20
  // iterations done there is work left, so the unchanged values are due to the abort alone.
  run.optimizer->StartAdaptiveGaussSeidelOptimization();
  EXPECT_EQ(events, 13);
  EXPECT_EQ(run.x(), x);
  EXPECT_EQ(run.optimizer->GetTimeSteps()[0][0], step);
  EXPECT_EQ(run.optimizer->GetNumberOfIterations(), 10u);
}

TEST(GradientDescentOptimizer, StopFromAnotherThreadEndsTheRun) {
  Descent run;
  run.script().gradient = Vector(0.0, 0.0, 0.0);
  std::atomic<unsigned int> iterations{0};
  run.optimizer->AddObserver(itk::IterationEvent(), [&](const itk::EventObject&) { ++iterations; });
  std::thread driver([&] {
    // Waits until the run is under way, so that the stop arrives in the middle of it and not
    // before it has begun.
    while (iterations < 5) {
      std::this_thread::yield();
    }
    run.optimizer->StopOptimization();
  });
  // So many iterations that the run could not end by itself in reasonable time.
  run.start(100000000);
  driver.join();
  // Not an exact number, because further iterations may pass between the fifth event and the stop.
  EXPECT_GE(run.optimizer->GetNumberOfIterations(), 5u);
  EXPECT_LT(run.optimizer->GetNumberOfIterations(), 100000000u);
}

TEST(GradientDescentOptimizer, NoDomainsPerShapeMovesNothing) {
  // Zero domains per shape would divide by zero: it counts as no shapes.
  Descent run;
  run.system->SetDomainsPerShape(0);
  run.start(3);
  EXPECT_EQ(run.x(), 1.0);
  // The iterations are still counted although there is nothing to move.
  EXPECT_EQ(run.optimizer->GetNumberOfIterations(), 3u);
}

TEST(GradientDescentOptimizer, MaximumReachedOnlyResetsTheTimeSteps) {
  Descent run;
  run.start(1);
  EXPECT_GT(run.optimizer->GetTimeSteps()[0][0], 1.0);
  const double x = run.x();
  // With a maximum of 0 no iteration begins, so the hook count stays at the 1 left by the first
  // run.
  run.start(0);
  EXPECT_EQ(run.optimizer->GetTimeSteps()[0][0], 1.0);
  EXPECT_EQ(run.x(), x);
  EXPECT_EQ(run.script().beforeIteration, 1);
}

TEST(GradientDescentOptimizer, ConstraintCorrectionIsAtMostTwiceTheStep) {
  Descent run;
  auto constraints = run.domains[0]->GetConstraints();
  // Three points that span the plane: the origin, one on the x axis and one on the y axis.
  vnl_vector<double> a(3, 0.0), b(3, 0.0), c(3, 0.0);
  b[0] = 1.0;
  c[1] = 1.0;
  constraints->addPlane(a, b, c);  // the plane z = 0
  constraints->InitializeLagrangianParameters({0.0});
  // Which side is forbidden depends on the order of the three points, so the constraint itself is
  // asked: a positive value means violated.
  const PlaneConstraint& plane = constraints->getPlaneConstraints()[0];
  // The forbidden side, 50 deep.
  const double side = plane.constraintEval(Eigen::Vector3d(0, 0, 50)) > 0 ? 50.0 : -50.0;
  const Point deep = pt(0, 0, side);

  GradientDescentOptimizer::VectorType step(0.1, 0.0, 0.0);
  run.optimizer->AugmentedLagrangianConstraints(step, deep, 0, 10.0, 0);
  const double correction = std::hypot(step[0] - 0.1, step[1], step[2]);
  // However deep the point is, the correction stops at twice the step: 2 * 0.1 = 0.2 for a depth
  // of 50. The largest step of 10 leaves the step itself alone.
  EXPECT_NEAR(correction, 0.2, 1e-12);
  // The violation also leaves a negative multiplier behind, which is why the parameters are set up
  // anew before each further call.
  EXPECT_LT(constraints->getPlaneConstraints()[0].getMus()[0], 0.0);

  // The step itself is first cut to the largest step.
  GradientDescentOptimizer::VectorType longStep(3.0, 0.0, 0.0);
  constraints->InitializeLagrangianParameters({0.0});
  run.optimizer->AugmentedLagrangianConstraints(longStep, deep, 0, 0.5, 0);
  // The step of 3 becomes 0.5 first, and the limit follows the shortened step: 2 * 0.5 = 1. The
  // plane's normal is the z axis, so the correction leaves x untouched.
  EXPECT_NEAR(longStep[0], 0.5, 1e-12);
  EXPECT_NEAR(std::hypot(longStep[1], longStep[2]), 1.0, 1e-12);

  // On the allowed side nothing is added.
  GradientDescentOptimizer::VectorType free(0.1, 0.0, 0.0);
  constraints->InitializeLagrangianParameters({0.0});
  run.optimizer->AugmentedLagrangianConstraints(free, pt(0, 0, -side), 0, 10.0, 0);
  EXPECT_EQ(free, GradientDescentOptimizer::VectorType(0.1, 0.0, 0.0));
}

}  // namespace
}  // namespace zorvane
