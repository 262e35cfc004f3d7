// Thickness of a 40 000-vertex sphere over a 256^3 shell image, on one thread (the
// baseline) and on all threads, measured in the same run.

#include <benchmark/benchmark.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <tbb/task_arena.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"

namespace {

//! 39 998 vertices on a sphere of radius 10.
const zorvane::Mesh& sphere() {
  // 202 points on each of 198 rings plus the two poles: 202 * 198 + 2 = 39 998.
  static const zorvane::Mesh mesh(zorvane::test::makeUVSphere(10.0, 202, 200));
  return mesh;
}

//! 256^3 voxels of spacing 0.25 centred on the origin: 1000 between radius 8 and 10.
const zorvane::Image& shell() {
  static const zorvane::Image image = [] {
    using ImageType = zorvane::Image::ImageType;
    auto itk = ImageType::New();
    ImageType::SizeType size;
    size.Fill(256);
    ImageType::IndexType start;
    start.Fill(0);
    itk->SetRegions(ImageType::RegionType(start, size));
    ImageType::SpacingType spacing;
    spacing.Fill(0.25);
    itk->SetSpacing(spacing);
    ImageType::PointType origin;
    // Voxel centres run from -31.875 to -31.875 + 255 * 0.25 = 31.875, so the grid is symmetric
    // about the origin.
    origin.Fill(-32.0 + 0.125);
    itk->SetOrigin(origin);
    itk->Allocate();
    itk::ImageRegionIteratorWithIndex<ImageType> it(itk, itk->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
      ImageType::PointType p;
      itk->TransformIndexToPhysicalPoint(it.GetIndex(), p);
      const double r = p.GetVectorFromOrigin().GetNorm();
      it.Set(r >= 8.0 && r <= 10.0 ? 1000.0f : 0.0f);
    }
    return zorvane::Image(itk);
  }();
  return image;
}

// Zero until a one-thread run has finished; the speedup counter is left out while it is.
double singleThreadSeconds = 0.0;

void BM_ComputeThickness(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  zorvane::Image ct = shell();
  // TBB work started inside execute() stays in this arena, which caps it at `threads` threads.
  tbb::task_arena arena(threads);
  double seconds = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    // Each iteration measures a fresh copy of the mesh, and the copying is kept out of the
    // reported time.
    state.PauseTiming();
    zorvane::Mesh mesh = sphere();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    arena.execute([&] { mesh.computeThickness(ct, nullptr, 100000.0, 5.0, ""); });
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runs++;
  }
  const double mean = seconds / static_cast<double>(runs);
  // Stored before the ratio is taken, so the one-thread run itself reports a speedup of 1.
  if (threads == 1) singleThreadSeconds = mean;
  state.counters["vertices"] = sphere().numPoints();
  state.counters["threads"] = threads;
  if (singleThreadSeconds > 0.0) state.counters["speedup_vs_1_thread"] = singleThreadSeconds / mean;
}
// One thread must be registered first, as later runs divide by its mean. hardware_concurrency()
// may return 0 when the count is unknown, hence the lower bound of 1.
BENCHMARK(BM_ComputeThickness)
    ->Arg(1)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
