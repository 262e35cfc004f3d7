// The image domain's hot path (a distance sample and a gradient sample at a particle)
// and its set-up.
//
// SampleAndGradient: Sample + SampleGradient at 1024 points near a sphere of radius 20
// in a 64^3 distance image (narrow band 4). "ns_per_pair" is the time of one pair (goal:
// under 200 ns); "per_dense_pair" is that time over ITK's trilinear interpolation of the
// same value and of a dense gradient image, measured in the same run.
//
// GridTrilinear: one trilinear sample of the narrow-band grid through the tree (0) and
// through an unregistered accessor made for the sample (1), the form the domain uses.
//
// SetImage: the whole set-up (distance, gradient, normal-derivative and curvature grids,
// zero crossings and surface statistics) of a sphere filling 70% of an N^3 image, narrow
// band 4 (goal for 128^3: under 2 s); "per_dense_gradient" is its time over ITK's dense
// gradient filter on the same image, measured in the same run.

#include <benchmark/benchmark.h>
#include <itkCovariantVector.h>
#include <itkGradientImageFilter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkVectorLinearInterpolateImageFunction.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Optimize/Domain/ImageDomainGrids.h"
#include "Optimize/Domain/ImplicitSurfaceDomain.h"
#include "Support/ImageMakers.h"

namespace {

using Clock = std::chrono::steady_clock;
using Domain = zorvane::ImplicitSurfaceDomain<float>;
using FloatImage = zorvane::test::FloatImage;
using PointType = Domain::PointType;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

FloatImage::Pointer sphereImage(size_t n) {
  const double c = (static_cast<double>(n) - 1.0) / 2.0;
  return zorvane::test::makeSphereDistance({n, n, n}, {1.0, 1.0, 1.0}, 0.35 * static_cast<double>(n), {c, c, c});
}

std::vector<PointType> pointsNearSphere(size_t n, int count) {
  const double c = (static_cast<double>(n) - 1.0) / 2.0;
  const double radius = 0.35 * static_cast<double>(n);
  std::mt19937 random(42);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> offset(-1.5, 1.5);
  std::vector<PointType> points;
  for (int i = 0; i < count; ++i) {
    double d[3] = {normal(random), normal(random), normal(random)};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double r = radius + offset(random);
    PointType p;
    for (unsigned k = 0; k < 3; ++k) {
      p[k] = c + r * d[k] / length;
    }
    points.push_back(p);
  }
  return points;
}

void BM_SampleAndGradient(benchmark::State& state) {
  auto image = sphereImage(64);
  Domain domain;
  domain.SetImage(image.GetPointer(), 4.0);
  const auto points = pointsNearSphere(64, 1024);

  // Baseline: ITK's trilinear interpolation of the value and of a dense gradient image.
  using GradientImage = itk::Image<itk::CovariantVector<float, 3>, 3>;
  auto gradientFilter = itk::GradientImageFilter<FloatImage, float, float, GradientImage>::New();
  gradientFilter->SetInput(image);
  gradientFilter->Update();
  auto valueAt = itk::LinearInterpolateImageFunction<FloatImage, double>::New();
  valueAt->SetInputImage(image);
  auto gradientAt = itk::VectorLinearInterpolateImageFunction<GradientImage, double>::New();
  gradientAt->SetInputImage(gradientFilter->GetOutput());
  // The baseline runs beside every measured round, so that the ratio holds up on a
  // shared, loaded machine.
  double total = 0.0;
  double baseline = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    double sum = 0.0;
    for (const auto& p : points) {
      sum += domain.Sample(p) + domain.SampleGradient(p, -1)[0];
    }
    total += seconds(Clock::now() - start);
    start = Clock::now();
    for (const auto& p : points) {
      sum += valueAt->Evaluate(p) + gradientAt->Evaluate(p)[0];
    }
    baseline += seconds(Clock::now() - start);
    benchmark::DoNotOptimize(sum);
  }
  const double perPair = total / static_cast<double>(state.iterations()) / static_cast<double>(points.size());
  state.counters["ns_per_pair"] = perPair * 1e9;
  state.counters["per_dense_pair"] = total / baseline;
}
BENCHMARK(BM_SampleAndGradient)->Unit(benchmark::kMicrosecond);

void BM_GridTrilinear(benchmark::State& state) {
  openvdb::initialize();
  auto image = sphereImage(64);
  auto grid = openvdb::FloatGrid::create(1e8f);
  auto writer = grid->getAccessor();
  const auto size = image->GetLargestPossibleRegion().GetSize();
  for (int z = 0; z < static_cast<int>(size[2]); ++z) {
    for (int y = 0; y < static_cast<int>(size[1]); ++y) {
      for (int x = 0; x < static_cast<int>(size[0]); ++x) {
        const float v = image->GetPixel({{x, y, z}});
        if (std::abs(v) <= 4.0f) {
          writer.setValueOn(openvdb::Coord(x, y, z), v);
        }
      }
    }
  }
  std::vector<openvdb::Vec3d> positions;
  for (const auto& p : pointsNearSphere(64, 1024)) {
    positions.emplace_back(p[0], p[1], p[2]);
  }
  const bool accessor = state.range(0) == 1;
  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    float sum = 0.0f;
    for (const auto& x : positions) {
      if (accessor) {
        sum += zorvane::imagegrid::trilinear(grid->getConstUnsafeAccessor(), x);
      } else {
        sum += openvdb::tools::BoxSampler::sample(grid->tree(), x);
      }
    }
    benchmark::DoNotOptimize(sum);
    total += seconds(Clock::now() - start);
  }
  state.counters["ns_per_sample"] =
      total / static_cast<double>(state.iterations()) / static_cast<double>(positions.size()) * 1e9;
}
BENCHMARK(BM_GridTrilinear)->Arg(0)->Arg(1)->ArgNames({"accessor"})->Unit(benchmark::kMicrosecond);

void BM_SetImage(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  auto image = sphereImage(n);

  double baseline = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    auto filter = itk::GradientImageFilter<FloatImage, float, float>::New();
    filter->SetInput(image);
    filter->Update();
    baseline = std::min(baseline, seconds(Clock::now() - start));
  }

  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    Domain domain;
    domain.SetImage(image.GetPointer(), 4.0);
    benchmark::DoNotOptimize(domain.GetSurfaceMeanCurvature());
    total += seconds(Clock::now() - start);
  }
  const double perCall = total / static_cast<double>(state.iterations());
  state.counters["per_dense_gradient"] = perCall / baseline;
}
BENCHMARK(BM_SetImage)->Arg(64)->Arg(128)->ArgNames({"n"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
