// Grooming a 128^3 ellipsoid segmentation into a distance transform (antialias then
// computeDT) against the same work on one thread, and the iso-surface of that
// distance (toMesh) against VTK's marching cubes on the same voxels, each pair
// measured in the same run.

#include <benchmark/benchmark.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMultiThreaderBase.h>
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkPolyData.h>

#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace {

using zorvane::Image;

//! 128^3 segmentation of an ellipsoid with semi-axes 50, 40 and 30 voxels.
const Image& segmentation() {
  static const Image image = [] {
    Image result(zorvane::Dims{{128, 128, 128}});
    auto itkImage = result.getITKImage();
    itk::ImageRegionIteratorWithIndex<Image::ImageType> it(itkImage, itkImage->GetLargestPossibleRegion());
    const double axes[3] = {50.0, 40.0, 30.0};
    for (; !it.IsAtEnd(); ++it) {
      double r = 0.0;
      for (unsigned i = 0; i < 3; i++) {
        const double d = (static_cast<double>(it.GetIndex()[i]) - 63.5) / axes[i];
        r += d * d;
      }
      it.Set(r <= 1.0 ? 1.0f : 0.0f);
    }
    return result;
  }();
  return image;
}

const Image& distance() {
  static const Image image = [] {
    Image result(segmentation());
    result.antialias(50, 0.01, 3).computeDT(0.0);
    return result;
  }();
  return image;
}

void groom(benchmark::State& state) {
  for (auto _ : state) {
    Image image(segmentation());
    image.antialias(50, 0.01, 3).computeDT(0.0);
    benchmark::DoNotOptimize(image.getITKImage()->GetBufferPointer());
  }
}

void BM_AntialiasComputeDT(benchmark::State& state) {
  state.counters["threads"] = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  groom(state);
}
BENCHMARK(BM_AntialiasComputeDT)->Unit(benchmark::kMillisecond)->UseRealTime();

//! Baseline: the same with ITK limited to one thread.
void BM_AntialiasComputeDT_OneThread(benchmark::State& state) {
  const auto saved = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
  groom(state);
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(saved);
}
BENCHMARK(BM_AntialiasComputeDT_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two steps apart, to show where the time goes.
void BM_Antialias(benchmark::State& state) {
  for (auto _ : state) {
    Image image(segmentation());
    image.antialias(50, 0.01, 3);
    benchmark::DoNotOptimize(image.getITKImage()->GetBufferPointer());
  }
}
BENCHMARK(BM_Antialias)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComputeDT(benchmark::State& state) {
  Image levelSet(segmentation());
  levelSet.antialias(50, 0.01, 3);
  for (auto _ : state) {
    Image image(levelSet);
    image.computeDT(0.0);
    benchmark::DoNotOptimize(image.getITKImage()->GetBufferPointer());
  }
}
BENCHMARK(BM_ComputeDT)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToMesh(benchmark::State& state) {
  const Image& image = distance();
  int points = 0;
  for (auto _ : state) {
    zorvane::Mesh mesh = image.toMesh(0.0);
    points = mesh.numPoints();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = points;
}
BENCHMARK(BM_ToMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

//! Baseline: marching cubes over the same VTK view of the voxels.
void BM_MarchingCubes(benchmark::State& state) {
  const Image& image = distance();
  vtkIdType points = 0;
  for (auto _ : state) {
    auto cubes = vtkSmartPointer<vtkMarchingCubes>::New();
    cubes->SetInputData(image.getVTKImage());
    cubes->SetValue(0, 0.0);
    cubes->Update();
    points = cubes->GetOutput()->GetNumberOfPoints();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_MarchingCubes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
