// computeDT (a band marched around the level set, the rest filled by a Euclidean
// distance) against ITK's reinitialisation over the whole volume, at 128^3 and 256^3 on
// 8 threads; antialias on the box around a 64^3 shape in a 256^3 volume against the
// anti-aliasing filter over the whole volume. Each pair is measured in the same run;
// the second of a pair reports "speedup" over the first. Both sides of a pair start
// from a copy of the input, as Image's operations on a copy do.

#include <benchmark/benchmark.h>
#include <itkAntiAliasBinaryImageFilter.h>
#include <itkImage.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMultiThreaderBase.h>
#include <itkReinitializeLevelSetImageFilter.h>

#include <chrono>
#include <map>
#include <string>

#include "Image/Image.h"

namespace {

using zorvane::Image;

//! Binary ellipsoid on an n^3 grid, semi-axes (0.39, 0.31, 0.23) n around the centre
//! (50, 40, 30 voxels at 128^3: the grooming benchmark's shape).
Image ellipsoid(int64_t n, double scale = 1.0) {
  Image result(zorvane::Dims{{static_cast<size_t>(n), static_cast<size_t>(n), static_cast<size_t>(n)}});
  auto itkImage = result.getITKImage();
  itk::ImageRegionIteratorWithIndex<Image::ImageType> it(itkImage, itkImage->GetLargestPossibleRegion());
  const double axes[3] = {50.0 / 128 * n * scale, 40.0 / 128 * n * scale, 30.0 / 128 * n * scale};
  for (; !it.IsAtEnd(); ++it) {
    double r = 0.0;
    for (unsigned i = 0; i < 3; i++) {
      const double d = (static_cast<double>(it.GetIndex()[i]) - (n - 1) / 2.0) / axes[i];
      r += d * d;
    }
    it.Set(r <= 1.0 ? 1.0f : 0.0f);
  }
  return result;
}

//! The antialiased ellipsoid: the level set grooming hands to computeDT.
const Image& levelSet(int64_t n) {
  static std::map<int64_t, Image> cache;
  auto found = cache.find(n);
  if (found == cache.end()) {
    Image image = ellipsoid(n);
    image.antialias(30, 0.01, 3);
    found = cache.emplace(n, std::move(image)).first;
  }
  return found->second;
}

//! Seconds per iteration of each baseline, by name, for the speedup of the run after it.
std::map<std::string, double>& baselines() {
  static std::map<std::string, double> all;
  return all;
}

template <typename Work>
void timed(benchmark::State& state, const std::string& key, bool baseline, Work work) {
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(8);
  state.counters["threads"] = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double perIteration = seconds / static_cast<double>(state.iterations());
  if (baseline) {
    baselines()[key] = perIteration;
  } else if (baselines().count(key)) {
    state.counters["speedup"] = baselines()[key] / perIteration;
  }
}

// Argument: voxels per axis.
void BM_ComputeDT_FullVolume(benchmark::State& state) {
  const Image& input = levelSet(state.range(0));
  timed(state, "dt" + std::to_string(state.range(0)), true, [&] {
    Image image(input);
    auto filter = itk::ReinitializeLevelSetImageFilter<Image::ImageType>::New();
    filter->SetInput(image.getITKImage());
    filter->NarrowBandingOff();
    filter->SetLevelSetValue(0.0);
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
  });
}

void BM_ComputeDT(benchmark::State& state) {
  const Image& input = levelSet(state.range(0));
  timed(state, "dt" + std::to_string(state.range(0)), false, [&] {
    Image image(input);
    image.computeDT(0.0f);
    benchmark::DoNotOptimize(image.getITKImage()->GetBufferPointer());
  });
}
BENCHMARK(BM_ComputeDT_FullVolume)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ComputeDT)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ComputeDT_FullVolume)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ComputeDT)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

//! A 64 x 51 x 38 ellipsoid (semi-axes 32, 25.6, 19.2) in the middle of a 256^3 volume.
const Image& smallShapeInLargeVolume() {
  static const Image image = ellipsoid(256, 0.32);
  return image;
}

void BM_Antialias_FullVolume(benchmark::State& state) {
  const Image& input = smallShapeInLargeVolume();
  timed(state, "aa", true, [&] {
    Image image(input);
    auto filter = itk::AntiAliasBinaryImageFilter<Image::ImageType, Image::ImageType>::New();
    filter->SetInput(image.getITKImage());
    filter->SetMaximumRMSError(0.01);
    filter->SetNumberOfIterations(30);
    filter->SetNumberOfLayers(3);
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
  });
}

void BM_Antialias(benchmark::State& state) {
  const Image& input = smallShapeInLargeVolume();
  timed(state, "aa", false, [&] {
    Image image(input);
    image.antialias(30, 0.01, 3);
    benchmark::DoNotOptimize(image.getITKImage()->GetBufferPointer());
  });
}
BENCHMARK(BM_Antialias_FullVolume)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Antialias)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
