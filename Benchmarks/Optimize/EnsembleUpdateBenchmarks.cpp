// One update of the ensemble-entropy correspondence terms, at sizes where the shapes
// outnumber the values and where the values outnumber the shapes.
//
// EnsembleUpdate/<N>/<M>/<term>: N shapes of M value rows (M / 3 particles of one domain),
// term 0 the legacy term (LegacyCorrespondenceFunction::ComputeCovarianceMatrix), 1 the
// general term on positions (CorrespondenceFunction::ComputeUpdates, identity
// gradients). The time is that of one update on 8 threads. Counters, all measured in the
// same run:
//   ms_1_thread       the same update on one thread
//   speedup_8_over_1  ms_1_thread over the 8-thread time
//   eigen_solver_over_update  the time of Eigen's dense symmetric eigen-solver alone on
//                     the shapes' N x N Gram matrix (one thread) over the 8-thread
//                     update: above 1 when the whole update takes less than that
//                     decomposition alone
//   identical_1_and_8 1 when the updates, the precision and the energy of the one- and
//                     eight-thread runs are the same bit for bit
// Sizes: (N, M) = (400, 48) and (1,600, 48), 16 particles; (200, 3,072) and (1,000,
// 3,072), 1,024 particles. The largest takes seconds per update: few iterations.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <Eigen/Dense>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Optimize/Function/CorrespondenceFunction.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"

namespace {

using zorvane::CorrespondenceFunction;
using zorvane::LegacyCorrespondenceFunction;
using zorvane::LegacyShapeMatrix;
using zorvane::ParticleSystem;
using zorvane::ShapeGradientMatrix;
using zorvane::ShapeMatrix;
using Clock = std::chrono::steady_clock;
using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

//! Shape values of a population with a few strong modes and noise: row r of shape c is
//! a fixed template value plus mode loadings plus small noise (fixed seed).
vnl_matrix<double> population(unsigned int M, unsigned int N) {
  std::mt19937 random(M * 7919u + N);
  std::normal_distribution<double> normal;
  std::vector<double> loadings(4 * static_cast<size_t>(N));
  for (double& l : loadings) l = normal(random);
  vnl_matrix<double> y(M, N);
  for (unsigned int r = 0; r < M; ++r) {
    const double base = 10.0 * std::sin(0.01 * r);
    const double modes[4] = {std::cos(0.02 * r), std::sin(0.05 * r), std::cos(0.11 * r), std::sin(0.3 * r)};
    for (unsigned int c = 0; c < N; ++c) {
      double v = base + 0.05 * normal(random);
      for (int k = 0; k < 4; ++k) v += (2.0 - 0.4 * k) * modes[k] * loadings[4 * c + k];
      y(r, c) = v;
    }
  }
  return y;
}

//! One of the two terms on a population, with the particle system it reads.
struct UpdateCase {
  unsigned int N, M;
  bool general;
  LegacyShapeMatrix::Pointer legacyMatrix = LegacyShapeMatrix::New();
  LegacyCorrespondenceFunction::Pointer legacy = LegacyCorrespondenceFunction::New();
  ShapeMatrix::Pointer values = ShapeMatrix::New();
  ShapeGradientMatrix::Pointer gradients = ShapeGradientMatrix::New();
  CorrespondenceFunction::Pointer function = CorrespondenceFunction::New();
  ParticleSystem::Pointer system = ParticleSystem::New();

  UpdateCase(unsigned int shapes, unsigned int rows, bool generalTerm) : N(shapes), M(rows), general(generalTerm) {
    const vnl_matrix<double> y = population(M, N);
    if (general) {
      values->SetMatrix(y);
      vnl_matrix<double> j(M, 3 * N, 0.0);
      for (unsigned int r = 0; r < M; ++r) {
        for (unsigned int c = 0; c < N; ++c) j(r, 3 * c + r % 3) = 1.0;
      }
      gradients->SetMatrix(j);
      function->SetShapeMatrix(values);
      function->SetShapeGradientMatrix(gradients);
      function->SetDomainsPerShape(1);
      function->SetXYZ(0, true);
      function->SetNormals(0, false);
      function->SetAttributesPerDomain({0});
      function->UseEntropy();
      system->SetDomainsPerShape(1);
      for (unsigned int d = 0; d < N; ++d) {
        system->AddDomain(std::make_shared<zorvane::test::AnalyticSphereDomain>(10.0));
        for (unsigned int k = 0; k < M / 3; ++k) system->GetPosition(k, d);
      }
      function->SetParticleSystem(system);
    } else {
      legacyMatrix->SetMatrix(y);
      legacy->SetShapeMatrix(legacyMatrix);
      legacy->UseEntropy();
    }
  }

  void update() {
    if (general) {
      function->ComputeUpdates(system);
    } else {
      legacy->ComputeCovarianceMatrix();
    }
  }

  //! The update's results, to compare runs bit for bit.
  std::vector<double> results() const {
    const vnl_matrix<double>& u = general ? *function->GetPointsUpdate() : *legacy->GetPointsUpdate();
    const auto& p = general ? *function->GetPrecision() : *legacy->GetPrecision();
    std::vector<double> all(u.data_block(), u.data_block() + u.size());
    all.insert(all.end(), p.data(), p.data() + p.size());
    all.push_back(general ? function->GetEnergy() : legacy->GetEnergy());
    all.push_back(general ? function->GetMaximumStepLength() : legacy->GetMaximumStepLength());
    return all;
  }

  //! Eigen's dense symmetric eigen-solver on the centred shapes' Gram matrix.
  double eigenSolverSeconds() const {
    const vnl_matrix<double>& y = general ? static_cast<const vnl_matrix<double>&>(*values)
                                          : static_cast<const vnl_matrix<double>&>(*legacyMatrix);
    const Eigen::Map<const RowMajor> Y(y.data_block(), M, N);
    const Eigen::MatrixXd H = Y.colwise() - Y.rowwise().mean();
    const Eigen::MatrixXd G = H.transpose() * H;
    const auto start = Clock::now();
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(G, Eigen::ComputeEigenvectors);
    benchmark::DoNotOptimize(solver.eigenvalues().data());
    return secondsSince(start);
  }
};

void BM_EnsembleUpdate(benchmark::State& state) {
  UpdateCase c(static_cast<unsigned int>(state.range(0)), static_cast<unsigned int>(state.range(1)),
               state.range(2) == 1);
  double single = 0.0;
  std::vector<double> singleResults;
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    c.update();
    const auto start = Clock::now();
    c.update();
    single = secondsSince(start);
    singleResults = c.results();
  }
  const double solver = c.eigenSolverSeconds();
  tbb::global_control eight(tbb::global_control::max_allowed_parallelism, 8);
  c.update();
  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    c.update();
    const double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double eightThreads = total / static_cast<double>(state.iterations());
  const std::vector<double> results = c.results();
  state.counters["ms_1_thread"] = 1e3 * single;
  state.counters["speedup_8_over_1"] = single / eightThreads;
  state.counters["eigen_solver_over_update"] = solver / eightThreads;
  state.counters["identical_1_and_8"] =
      results.size() == singleResults.size() &&
              std::memcmp(results.data(), singleResults.data(), results.size() * sizeof(double)) == 0
          ? 1.0
          : 0.0;
}
BENCHMARK(BM_EnsembleUpdate)
    ->ArgNames({"N", "M", "term"})
    ->Args({400, 48, 0})
    ->Args({1600, 48, 0})
    ->Args({200, 3072, 0})
    ->Args({1000, 3072, 0})
    ->Args({400, 48, 1})
    ->Args({1600, 48, 1})
    ->Args({200, 3072, 1})
    ->Args({1000, 3072, 1})
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
