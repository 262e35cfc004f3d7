// Whole runs on small ellipsoid meshes: phases by processing mode, correspondence
// modes, multiscale rounds, the thread cap, inconsistent settings, the parameter
// listing, the project update, the script hook and the refusals of impossible inputs.

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "Common/Logging.h"
#include "Optimize/Function/CorrespondenceFunction.h"
#include "Optimize/Function/DisentangledCorrespondenceFunction.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeScriptHook.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Support/OptimizeRuns.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::exceptionText;
using test::OptimizeProbe;
using test::TempDir;

// Asks TBB for the parallelism limit in force at this moment, which is the tightest of the live
// global_control objects. That makes it usable both inside and outside a run.
size_t activeThreads() {
  return oneapi::tbb::global_control::active_value(oneapi::tbb::global_control::max_allowed_parallelism);
}

int countEntries(const std::string& folder, const std::string& prefix) {
  int count = 0;
  // rfind with start position 0 can match only at the front, so this is a prefix test that does
  // not search the rest of the name.
  for (const auto& name : test::folderEntries(folder)) count += name.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// Runs five shapes up to 32 particles and checks the files on disk, the particle counts and the
// transforms handed to the project.
TEST(OptimizeRun, QuickRunWritesItsFilesAndTheProjectTransforms) {
  TempDir dir;
  Optimize optimize;
  const auto names = test::addEllipsoidShapes(optimize, {});
  test::setQuickRun(optimize, 32, dir.path());
  auto project = std::make_shared<Project>();
  // Fewer subjects than shapes on purpose, so the project update must stop at the shorter of the
  // two lists.
  project->set_subjects({std::make_shared<Subject>(), std::make_shared<Subject>(), std::make_shared<Subject>()});
  optimize.SetProject(project);

  testing::internal::CaptureStdout();
  const bool result = optimize.Run();
  // The capture is closed before any assertion can leave the test, so it is not left open for the
  // tests that follow.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // quiet at verbosity 0
  ASSERT_TRUE(result);

  const auto local = optimize.GetLocalPoints();
  ASSERT_EQ(local.size(), 5u);
  for (const auto& points : local) EXPECT_EQ(points.size(), 32u);
  for (const auto& name : names) {
    EXPECT_TRUE(fs::exists(dir.file(name + "_local.particles")));
    EXPECT_TRUE(fs::exists(dir.file(name + "_world.particles")));
  }
  // Four leading bytes, then for each of the five shapes one 4 x 4 matrix of doubles: 16 * 8 = 128
  // bytes, 644 in total.
  EXPECT_EQ(fs::file_size(dir.file("transform")), 4u + 5u * 128u);
  EXPECT_EQ(countEntries(dir.path(), "ptsdomain0."), 31);

  // Three subjects for five shapes: the first three receive their shape's transforms.
  const auto transforms = optimize.GetProcrustesTransforms();
  ASSERT_EQ(transforms.size(), 5u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(project->get_subjects()[i]->get_procrustes_transforms(), transforms[i]);
    ASSERT_EQ(transforms[i].size(), 1u);
    EXPECT_EQ(transforms[i][0].size(), 16u);
  }
}

TEST(OptimizeRun, ProcessingModesSelectThePhases) {
  // Eight particles to start, target 16, adaptivity on: initialization splits once (10
  // iterations), adaptivity runs 10, optimization 20.
  struct Case {
    int mode;
    int callbacks;
    size_t particles;
    bool modeFiles;
  };
  // Initialization gives 10 callbacks, adaptivity 10 and optimization 20. Mode 3 runs all of them
  // for 40, mode 1 leaves out optimization for 20, mode 0 only initializes. Mode -1 is adaptivity
  // alone, -2 optimization alone and -3 none. The particles reach 16 only where initialization
  // ran, and the mean file appears only where optimization ran.
  for (const Case& c : std::vector<Case>{
           {3, 40, 16, true}, {1, 20, 16, false}, {0, 10, 16, false}, {-1, 10, 8, false}, {-2, 20, 8, true},
           {-3, 0, 8, false}}) {
    TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {5, 1, 8});
    test::setQuickRun(optimize, 16, dir.path());
    // Set for each mode, as the counts in the table include the 10 adaptivity iterations where
    // that phase is selected.
    optimize.SetAdaptivityStrength(1.0);
    optimize.SetProcessingMode(c.mode);
    int callbacks = 0;
    optimize.SetIterationCallbackFunction([&] { callbacks++; });
    ASSERT_TRUE(optimize.Run()) << c.mode;
    EXPECT_EQ(callbacks, c.callbacks) << c.mode;
    const auto local = optimize.GetLocalPoints();
    ASSERT_EQ(local.size(), 5u) << c.mode;
    EXPECT_EQ(local[4].size(), c.particles) << c.mode;
    EXPECT_EQ(fs::exists(dir.file("ptsdomain0.mean")), c.modeFiles) << c.mode;
  }
}

// Checks which correspondence mode is chosen for each combination of settings. The choosing
// methods are called directly on the probe, so no optimization has to run.
TEST(OptimizeRun, CorrespondenceModes) {
  struct Case {
    std::string name;
    int shapes;
    std::function<void(OptimizeProbe&)> set;
    int mode;
  };
  // The order of precedence shows in the numbers. One shape gives 0 although its regularization
  // settings are those that give 1 for two shapes. The disentangled switch turns 0 into 8 and 1
  // into 7, attributes give 5, and mixed effects on top of regression turn 3 into 4.
  const std::vector<Case> cases = {
      {"one domain", 1, [](OptimizeProbe&) {}, 0},
      {"equal regularization", 2, [](OptimizeProbe& o) { o.SetEndingRegularization(1000.0); }, 0},
      {"different regularization", 2, [](OptimizeProbe&) {}, 1},
      {"disentangled, equal", 2,
       [](OptimizeProbe& o) {
         o.SetUseDisentangledSpatiotemporalSSM(true);
         o.SetEndingRegularization(1000.0);
       },
       8},
      {"disentangled, different", 2, [](OptimizeProbe& o) { o.SetUseDisentangledSpatiotemporalSSM(true); }, 7},
      {"attributes", 2, [](OptimizeProbe& o) { o.SetAttributesPerDomain({2}); }, 5},
      {"mesh-based attributes", 2,
       [](OptimizeProbe& o) {
         o.SetUseMeshBasedAttributes(true);
         o.SetAttributeScales({1.0, 1.0, 1.0});
       },
       5},
      {"regression", 2, [](OptimizeProbe& o) { o.SetUseRegression(true); }, 3},
      {"mixed effects", 2,
       [](OptimizeProbe& o) {
         o.SetUseRegression(true);
         o.SetUseMixedEffects(true);
       },
       4},
  };
  for (const auto& c : cases) {
    TempDir dir;
    OptimizeProbe optimize;
    test::addEllipsoidShapes(optimize, {c.shapes, 1, 4});
    test::setQuickRun(optimize, 4, dir.path());
    // Applied after the quick run defaults, so the setting of the case is the one that stays.
    c.set(optimize);
    // The settings have to be applied before the mode is chosen, and a failure here would make the
    // mode meaningless.
    ASSERT_TRUE(optimize.SetParameters());
    optimize.SetCorrespondenceModeForOptimization();
    EXPECT_EQ(optimize.GetSampler()->GetCorrespondenceMode(), c.mode) << c.name;
  }

  // Initialization: mean energy unless shape statistics are used there.
  struct InitCase {
    bool statistics;
    bool meshBased;
    int mode;
  };
  // All four combinations: without statistics the mode is 0, or 6 with mesh-based attributes; with
  // statistics it is 1, or 5 with them.
  for (const InitCase& c : std::vector<InitCase>{{false, false, 0}, {false, true, 6}, {true, false, 1}, {true, true, 5}}) {
    TempDir dir;
    OptimizeProbe optimize;
    test::addEllipsoidShapes(optimize, {2, 1, 4});
    test::setQuickRun(optimize, 4, dir.path());
    optimize.SetUseShapeStatisticsInInit(c.statistics);
    optimize.SetUseMeshBasedAttributes(c.meshBased);
    optimize.SetAttributeScales({1.0, 1.0, 1.0});
    ASSERT_TRUE(optimize.SetParameters());
    optimize.SetCorrespondenceModeForInit();
    EXPECT_EQ(optimize.GetSampler()->GetCorrespondenceMode(), c.mode) << c.statistics << c.meshBased;
  }
}

// The regularization settings must reach all five terms and not just the one in use, because the
// mode can change between phases.
TEST(OptimizeRun, RegularizationReachesEveryCorrespondenceTerm) {
  TempDir dir;
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {2, 1, 4});
  test::setQuickRun(optimize, 4, dir.path());
  optimize.SetStartingRegularization(500.0);
  optimize.SetEndingRegularization(5.0);
  optimize.SetRecomputeRegularizationInterval(4);
  optimize.SetOptimizationIterations(8);
  // Four of the eight iterations count as done, which leaves four for the decay below to spread
  // over.
  optimize.SetOptimizationIterationsCompleted(4);
  // Runs the optimization phase alone, so the decay checked at the end is the one that phase has
  // set.
  optimize.SetProcessingMode(-2);
  optimize.SetFileOutputEnabled(false);
  auto sampler = optimize.GetSampler();
  // The five functions have different types, so both the helper and the checks passed to it are
  // generic lambdas that are compiled once for each type.
  auto check = [&](auto&& expect) {
    expect("ensemble", sampler->GetEnsembleEntropyFunction());
    expect("regression", sampler->GetEnsembleRegressionEntropyFunction());
    expect("mixed effects", sampler->GetEnsembleMixedEffectsEntropyFunction());
    expect("disentangled", sampler->GetDisentangledEnsembleEntropyFunction());
    expect("general", sampler->GetGeneralCorrespondenceFunction());
  };
  ASSERT_TRUE(optimize.SetParameters());
  check([](const char* name, auto* f) {
    // Before the run, each term starts from the starting regularization, not the ending one.
    EXPECT_EQ(f->GetMinimumVariance(), 500.0) << name;
    EXPECT_EQ(f->GetRecomputeCovarianceInterval(), 4) << name;
    EXPECT_FALSE(f->GetHoldMinimumVariance()) << name;
  });
  // The optimization decays from start to end over the iterations still to run.
  ASSERT_TRUE(optimize.Run());
  // The factor per iteration is (5 / 500)^(1/4), about 0.316. Four steps take 500 through about
  // 158, 50 and 15.8 to 5.
  const double decay = std::exp(std::log(5.0 / 500.0) / 4);
  check([&](const char* name, auto* f) { EXPECT_DOUBLE_EQ(f->GetMinimumVarianceDecay(), decay) << name; });
}

TEST(OptimizeRun, MultiscaleRoundsDoubleToTheTarget) {
  // Counts grow only by doubling, so a target of 100 is passed and not met: 64 is still too few,
  // and the next split gives 128, the same as for the first target.
  for (int target : {128, 100}) {
    TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {3, 1, 0});
    test::setQuickRun(optimize, target, dir.path());
    optimize.SetIterationsPerSplit(2);
    optimize.SetOptimizationIterations(2);
    // Makes 32 the level where the mode changes, so 32 is the only count that appears with both
    // modes.
    optimize.SetUseShapeStatisticsAfter(32);
    optimize.SetFileOutputEnabled(false);
    auto sampler = optimize.GetSampler();
    // A set, because several iterations at one level report the same pair and only the distinct
    // combinations matter.
    std::set<std::pair<uint64_t, int>> seen;  // particles per domain, correspondence mode
    optimize.SetIterationCallbackFunction([&] {
      seen.insert({sampler->GetParticleSystem()->GetNumberOfParticles(0), sampler->GetCorrespondenceMode()});
    });
    ASSERT_TRUE(optimize.Run());
    // Mean energy up to the first optimization at 32, ensemble entropy from then on.
    const std::set<std::pair<uint64_t, int>> expected = {{2, 0},  {4, 0},  {8, 0},  {16, 0},
                                                         {32, 0}, {32, 1}, {64, 1}, {128, 1}};
    EXPECT_EQ(seen, expected) << target;
    EXPECT_EQ(optimize.GetLocalPoints()[0].size(), 128u) << target;
  }

  // The switch level may not lie above what the domains can reach: with targets 128 and 64, a
  // level of 256 is lowered to 64. No run is needed, as SetParameters() does the lowering.
  Optimize lowered;
  lowered.SetDomainsPerShape(2);
  test::addEllipsoidShapes(lowered, {1, 2, 4});
  lowered.SetNumberOfParticles({128, 64});
  lowered.SetUseShapeStatisticsAfter(256);
  lowered.SetFileOutputEnabled(false);
  ASSERT_TRUE(lowered.SetParameters());
  EXPECT_EQ(lowered.GetUseShapeStatisticsAfter(), 64);
}

TEST(OptimizeRun, SplitLinesOnlyWhenSplitting) {
  // The shapes start with eight particles, so a target of 8 needs no split and 16 needs exactly
  // one.
  for (int target : {8, 16}) {
    TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {2, 1, 8});
    test::setQuickRun(optimize, target, dir.path());
    // Initialization alone, the phase in which the splits happen, so the captured text comes from
    // that phase.
    optimize.SetProcessingMode(0);
    optimize.SetVerbosity(1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(optimize.Run());
    const std::string out = testing::internal::GetCapturedStdout();
    if (target == 8) {
      EXPECT_EQ(out.find("split number"), std::string::npos);
    } else {
      // The count printed after the split is already the doubled one, 16 and not 8.
      EXPECT_NE(out.find("split number = 1\n\nParticle count: 16  \n"), std::string::npos) << out;
    }
  }
}

class DebugCapture {
 public:
  // Remembers the global level before raising it to debug, since without that level the debug
  // texts would not be produced.
  DebugCapture() : level_(spdlog::get_level()) {
    spdlog::set_level(spdlog::level::debug);
    // The callback holds a pointer to this object, so the object must not be moved or copied while
    // it is installed, and the destructor has to remove the callback.
    Logging::Instance().set_debug_callback([this](std::string text) { messages.push_back(text); });
  }
  ~DebugCapture() {
    Logging::Instance().set_debug_callback(nullptr);
    spdlog::set_level(level_);
  }
  // Compares only the end of each message, so a prefix that logging puts in front of the text does
  // not matter.
  bool holds(const std::string& text) const {
    for (const auto& m : messages) {
      if (m.size() >= text.size() && m.compare(m.size() - text.size(), text.size(), text) == 0) return true;
    }
    return false;
  }
  std::vector<std::string> messages;

 private:
  spdlog::level::level_enum level_;
};

TEST(OptimizeRun, ThreadBudgetIsCappedForTheRunOnly) {
  // Taken before any run, so that the checks after each run can show that the cap is gone again.
  const size_t unlimited = activeThreads();
  const int fallback = oneapi::tbb::info::default_concurrency();
  struct Case {
    const char* value;
    int threads;
  };
  // Zero, a negative number and text that is no number all give one thread. A null value stands
  // for an unset variable and gives the default concurrency of the machine.
  for (const Case& c : std::vector<Case>{{"0", 1}, {"-3", 1}, {"abc", 1}, {"2", 2}, {nullptr, fallback}}) {
    test::ScopedEnv env("TBB_NUM_THREADS", c.value);
    TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {2, 1, 4});
    test::setQuickRun(optimize, 4, dir.path());
    optimize.SetProcessingMode(-2);
    optimize.SetFileOutputEnabled(false);
    // Collects the limit seen at each iteration. A set with one element at the end shows that the
    // cap held through the whole run.
    std::set<size_t> during;
    optimize.SetIterationCallbackFunction([&] { during.insert(activeThreads()); });
    DebugCapture debug;
    ASSERT_TRUE(optimize.Run());
    EXPECT_TRUE(debug.holds("TBB using " + std::to_string(c.threads) + " threads")) << (c.value ? c.value : "unset");
    EXPECT_EQ(during, std::set<size_t>{static_cast<size_t>(c.threads)});
    // The limit is global to the process, so a cap that outlived its run would slow down
    // everything that runs afterwards.
    EXPECT_EQ(activeThreads(), unlimited);
  }

  // Released also when the run leaves with an exception.
  test::ScopedEnv env("TBB_NUM_THREADS", "1");
  TempDir dir;
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {2, 1, 4});
  test::setQuickRun(optimize, 4, dir.path());
  // The exception leaves Run() in the middle of an iteration, so the cap can be gone afterwards
  // only if unwinding the stack releases it.
  optimize.SetIterationCallbackFunction([] { throw std::runtime_error("from the callback"); });
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.Run(); }), "from the callback");
  EXPECT_EQ(activeThreads(), unlimited);
}

TEST(OptimizeRun, InconsistentTargetsFailTheRun) {
  // One domain per shape needs one target. Both a list that is too long and an empty one are
  // refused.
  for (const std::vector<int>& targets : {std::vector<int>{32, 32}, std::vector<int>{}}) {
    TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {2, 1, 4});
    test::setQuickRun(optimize, 4, dir.path());
    optimize.SetNumberOfParticles(targets);
    test::LogCapture log;
    EXPECT_FALSE(optimize.Run());
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"Inconsistency in parameters... m_domains_per_shape != m_number_of_particles.size()"});
    // The check comes before any output, so a refused run leaves no files behind.
    EXPECT_TRUE(test::folderEntries(dir.path()).empty());
  }
}

// Numbers a parameter file gives that would index past the inputs' transforms, or leave
// the optimizer without a sampling term, fail the run before it starts.
TEST(OptimizeRun, SettingsOutsideTheInputsFailTheRun) {
  struct Case {
    std::function<void(Optimize&)> set;
    std::string error;
  };
  // Two shapes of one domain give the inputs 0 and 1, so 2 is the first number outside.
  const std::vector<Case> cases = {
      {[](Optimize& o) { o.SetDistributionDomainID(2); }, "Distribution domain 2 is not one of the 2 inputs"},
      {[](Optimize& o) { o.SetAdaptivityMode(7); }, "Adaptivity mode 7 is not supported (0 or 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {2, 1, 4});
    test::setQuickRun(optimize, 4, dir.path());
    // Set after the quick run defaults, so these cannot overwrite the value under test.
    c.set(optimize);
    test::LogCapture log;
    EXPECT_FALSE(optimize.Run());
    EXPECT_EQ(log.errors(), std::vector<std::string>{c.error});
    EXPECT_TRUE(test::folderEntries(dir.path()).empty());
  }
}

TEST(OptimizeRun, ParameterListing) {
  Optimize optimize;
  // The level is set first because how much of the listing is printed depends on it. Nothing is
  // loaded or run in this test, so the listing is made from the settings alone.
  optimize.SetVerbosity(2);
  optimize.SetDomainsPerShape(2);
  optimize.SetFilenames({"a0", "a1", "b0", "b1"});
  // Index 2 is printed with its file name b0. Index 7 has no name among the four, so its number
  // stands alone and the name list is not read past its end.
  optimize.SetFixedDomains({2, 7});
  optimize.SetNumberOfParticles({64, 32});
  // The flags are pairs of domain and particle, (0, 1) and (1, 2), so four numbers are listed as
  // two fixed particles.
  optimize.SetParticleFlags({0, 1, 1, 2});
  optimize.SetUseMeshBasedAttributes(true);
  // The per-domain flags are listed as the indices of the domains that are on: 0 for XYZ here and
  // 1 for the normals below.
  optimize.SetUseXYZ({true, false});
  optimize.SetUseNormals({false, true});
  optimize.SetAttributesPerDomain({1, 2});
  optimize.SetTransformFile("t.bin");
  optimize.SetOutputDir("out");
  optimize.SetOutputTransformFile("transform");
  optimize.SetAdaptivityStrength(0.5);
  optimize.SetOptimizationIterations(100);
  optimize.SetOptimizationIterationsCompleted(10);
  optimize.SetIterationsPerSplit(50);
  optimize.SetProcrustesInterval(5);
  optimize.SetRelativeWeighting(2.0);
  optimize.SetInitialRelativeWeighting(0.1);
  optimize.SetStartingRegularization(100.0);
  optimize.SetEndingRegularization(0.5);
  optimize.SetRecomputeRegularizationInterval(2);
  optimize.SetSaveInitSplits(true);
  optimize.SetCheckpointingInterval(25);
  optimize.SetPerformGoodBad(true);
  optimize.SetLogEnergy(true);
  testing::internal::CaptureStdout();
  optimize.PrintParamInfo();
  // Compared as one text, so the order of the lines, the trailing spaces and the blank lines
  // count. Settings not given above, such as the processing modes and Procrustes scaling, appear
  // with their defaults.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "---------------------\n"
            "   I/O parameters\n"
            "---------------------\n"
            "\n"
            "Domains per shape = 2\n"
            "4 image files provided!!!\n"
            "Following 2 domains have been declared fixed: \n"
            "2\tb0\n"
            "7\n"
            "\n"
            "Target number of particles = domain 0 : 64, domain 1 : 32, \n"
            "Total 2 particles have been declared fixed.\n"
            "\n"
            "\n"
            "*****Using attributes*****\n"
            "Domain(s) using XYZ: 0 \n"
            "Domain(s) using Normals: 1 \n"
            "Other attributes per domain:\n"
            "0:1  1:2  \n"
            "m_transform_file = t.bin\n"
            "Output path = out\n"
            "Output transform filename = transform\n"
            "\n"
            "------------------------------\n"
            "   Optimization parameters\n"
            "------------------------------\n"
            "Processing modes = Initialization, Adaptivity, Optimization\n"
            "adaptivity_strength = 0.5\n"
            "m_optimization_iterations = 100\n"
            "m_optimization_iterations_completed = 10\n"
            "m_iterations_per_split = 50\n"
            "m_use_shape_statistics_in_init = 0\n"
            "m_procrustes_interval = 5\n"
            "m_procrustes_scaling = 1\n"
            "m_relative_weighting = 2\n"
            "m_initial_relative_weighting = 0.1\n"
            "m_starting_regularization = 100\n"
            "m_ending_regularization = 0.5\n"
            "m_recompute_regularization_interval = 2\n"
            "m_save_init_splits = 1\n"
            "m_checkpointing_interval = 25\n"
            "m_keep_checkpoints = 0\n"
            "\n"
            "Debug: Bad particles will be reported during optimization, expect significant delays!!! \n"
            "Debug: Write energy logs, might increase runtime!!! \n");
}

TEST(OptimizeRun, RegressionLinesAreTheOnlyTextAtVerbosityZero) {
  TempDir dir;
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {5, 1, 8});
  test::setQuickRun(optimize, 8, dir.file("out"));
  optimize.SetUseRegression(true);
  // The optimization runs 20 iterations, so an interval of 10 gives the two checkpoints counted
  // below.
  optimize.SetCheckpointingInterval(10);
  // One explanatory value for each of the five shapes, as the regression needs a value per shape.
  optimize.GetSampler()->GetLinearRegressionShapeMatrix()->SetExplanatory({0, 1, 2, 3, 4});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(optimize.Run());
  const std::string out = testing::internal::GetCapturedStdout();
  // Each write of the regression result prints this pair of lines, slope first and then intercept,
  // even at verbosity 0.
  const std::string lines = "writing " + dir.file("out") + "slope\nwriting " + dir.file("out") + "intercept\n";
  // Two checkpoints and the end of the optimization.
  EXPECT_EQ(out, lines + lines + lines);
}

TEST(OptimizeRun, ScriptGoesToTheInstalledHookAndFailsWithoutOne) {
  TempDir dir;
  const std::string script = dir.file("hook.py");
  std::ofstream(script) << "def run(opt):\n    pass\n";
  // Shared by both halves of the test, so the run that is refused and the one that succeeds differ
  // only in the installed hook.
  auto configure = [&](Optimize& optimize) {
    test::addEllipsoidShapes(optimize, {3, 1, 0});
    test::setQuickRun(optimize, 4, dir.file("out"));
    optimize.SetPythonFile(script);
  };
  {
    Optimize optimize;
    configure(optimize);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.Run(); }),
              "Python scripts cannot run in this program (no script hook is installed): " + script);
    // The refusal comes before the output folder is created, so a script that cannot run leaves
    // nothing behind.
    EXPECT_FALSE(fs::exists(dir.file("out")));
  }

  // The hook receives the run itself before the run starts and may configure it.
  struct HookGuard {
    // The hook belongs to the whole program and its lambda refers to locals of this test. Removing
    // it in a destructor also covers the case where an ASSERT leaves the test early.
    ~HookGuard() { setOptimizeScriptHook({}); }
  } guard;
  Optimize optimize;
  configure(optimize);
  std::vector<std::string> paths;
  int iterations = 0;
  setOptimizeScriptHook([&](Optimize& run, const std::string& path) {
    EXPECT_EQ(&run, &optimize);
    paths.push_back(path);
    // The callback is set from inside the hook. That iterations are counted at the end shows that
    // the hook ran before the optimization and that its changes took effect.
    run.SetIterationCallbackFunction([&] { iterations++; });
  });
  // The Python module defers to a hook the program installed.
  EXPECT_FALSE(installOptimizeScriptHookIfNone([](Optimize&, const std::string&) { FAIL(); }));
  ASSERT_TRUE(optimize.Run());
  EXPECT_EQ(paths, std::vector<std::string>{script});
  EXPECT_GT(iterations, 0);
}

TEST(OptimizeRun, NothingOnDiskWithFileOutputOff) {
  TempDir dir;
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {5, 1, 0});
  test::setQuickRun(optimize, 16, dir.file("out"));
  // This one switch must win over all the options set below, each of which asks for output of its
  // own.
  optimize.SetFileOutputEnabled(false);
  optimize.SetCheckpointingInterval(1);
  optimize.SetKeepCheckpoints(1);
  optimize.SetLogEnergy(true);
  optimize.SetSaveInitSplits(true);
  optimize.SetPerformGoodBad(true);
  optimize.SetOutputIndividualTransformFiles(true);
  optimize.SetUseRegression(true);
  optimize.GetSampler()->GetLinearRegressionShapeMatrix()->SetExplanatory({0, 1, 2, 3, 4});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(optimize.Run());
  // The lines that announce the regression files are also absent, as nothing is written that they
  // could announce.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Looks in the parent folder, so even an empty out folder would fail the check.
  EXPECT_TRUE(test::folderEntries(dir.path()).empty());
}

TEST(OptimizeRun, EmptyOutputFolderWritesIntoTheCurrentFolder) {
  TempDir dir;
  // Declared after dir and so destroyed before it, which matters because the current folder is
  // moved into dir on the next line.
  test::CurrentDirGuard guard;
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  Optimize optimize;
  const auto names = test::addEllipsoidShapes(optimize, {5, 1, 0});
  test::setQuickRun(optimize, 4, "");
  optimize.SetLogEnergy(true);
  ASSERT_TRUE(optimize.Run());
  // Reaching 4 particles takes two splits, 1 to 2 and 2 to 4, hence split2_4pts in one of the
  // names. The list takes one file from each kind of output.
  for (const std::string name :
       {names[0] + "_local.particles", std::string("transform"), std::string("opt_totalEnergy.txt"),
        std::string("split2_4pts_init_samplingEnergy.txt"), std::string("ptsdomain0.mean")}) {
    EXPECT_TRUE(fs::exists(dir.file(name))) << name;
  }

  // A second run into the same folder appends its energies after the first run's.
  const std::string first = test::readFile(dir.file("opt_totalEnergy.txt"));
  // One line per run is the basis for the count of two at the end.
  ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 1);
  Optimize again;
  test::addEllipsoidShapes(again, {5, 1, 0});
  test::setQuickRun(again, 4, "");
  again.SetLogEnergy(true);
  ASSERT_TRUE(again.Run());
  const std::string both = test::readFile(dir.file("opt_totalEnergy.txt"));
  // The first run's text must stand unchanged at the front, which tells appending apart from
  // rewriting the file with two lines.
  EXPECT_EQ(both.rfind(first, 0), 0u);
  EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2);
}

TEST(OptimizeRun, ImpossibleInputsAreRefused) {
  {
    // Too few names: refused before the first file.
    TempDir dir;
    Optimize optimize;
    auto names = test::addEllipsoidShapes(optimize, {5, 1, 0});
    test::setQuickRun(optimize, 4, dir.file("out"));
    // Leaves four names for five domains, the two numbers in the expected message.
    names.pop_back();
    optimize.SetFilenames(names);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.Run(); }),
              "Number of file names (4) does not match the number of domains (5)");
    EXPECT_TRUE(test::folderEntries(dir.path()).empty());
  }
  {
    // Shapes starting with different particle counts could never all reach the target.
    TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {2, 1, 0});
    test::setQuickRun(optimize, 32, dir.path());
    // Each split doubles the count: after two splits the first shape has 32 particles, while the
    // second already has 64.
    optimize.SetInitialPoints({test::meshVertices(test::runEllipsoid(0, 0), 8),
                               test::meshVertices(test::runEllipsoid(1, 0), 16)});
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { optimize.Run(); }),
              "Domain 0 of shape 1 holds 16 particles, the first shape holds 8");
  }
}

TEST(OptimizeRun, OutOfRangeFixedParticlesAndDomainsAreSkipped) {
  TempDir dir;
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {3, 1, 8});
  test::setQuickRun(optimize, 8, dir.path());
  // Read as pairs of domain and particle: (0, 999), (5, 0) and (0, 2). The first has too high a
  // particle for 8, the second too high a domain for three, and only the third is valid.
  optimize.SetParticleFlags({0, 999, 5, 0, 0, 2});
  optimize.SetFixedDomains({-1, 1});
  test::LogCapture log;
  EXPECT_TRUE(optimize.Run());
  // The warnings for domains come before those for particles, and within each group they follow
  // the order of the lists.
  EXPECT_EQ(log.warnings(), (std::vector<std::string>{"Fixed domain -1 is out of range and is ignored",
                                                      "Fixed particle (0, 999) is out of range and is ignored",
                                                      "Fixed particle (5, 0) is out of range and is ignored"}));
  const auto* system = optimize.GetSampler()->GetParticleSystem();
  // The valid entries must still take effect: a bad entry is skipped by itself and does not
  // discard the rest of its list.
  EXPECT_TRUE(system->GetFixedParticleFlag(0, 2));
  EXPECT_TRUE(system->GetDomainFlag(1));
  EXPECT_FALSE(system->GetDomainFlag(0));
}

TEST(OptimizeRun, ASecondRunCountsEachIterationOnce) {
  TempDir dir;
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {3, 1, 8});
  test::setQuickRun(optimize, 8, dir.path());
  optimize.SetFileOutputEnabled(false);
  int callbacks = 0;
  optimize.SetIterationCallbackFunction([&] { callbacks++; });
  ASSERT_TRUE(optimize.Run());
  EXPECT_EQ(callbacks, 20);
  // Reset so the second run is counted alone. If the second run connected the callback once more,
  // the count would be 40 instead of 20.
  callbacks = 0;
  ASSERT_TRUE(optimize.Run());
  EXPECT_EQ(callbacks, 20);
}

}  // namespace
}  // namespace zorvane
