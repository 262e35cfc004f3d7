// Display meshes: cache lookups, the legacy point-cloud surface, filling shapes' meshes.
//
// - BM_CacheLookup: one lookup among 1000 cached requests keyed by 3000-particle vectors;
//   arg 0 keys differ from their first value (shapes' particles), arg 1 only in their
//   last value (the worst case for the order). Goal: under 50 us.
// - BM_LegacyBuildMesh: the legacy surface of 1024 sphere particles at radius 25, 50 and
//   100 (about 56^3, 106^3 and 206^3 grid points), one thread. Goal: radius 50 under 1 s.
//   BM_LegacyWithoutGrid runs the same with a grid of 6^3 points: everything but the
//   distance grid (neighbourhoods, planes and the orientation propagation), an upper
//   bound for the propagation (goal: under 10 % of the full build).
// - BM_FillMeshes: the meshes of 20 shapes contoured from segmentation files, through the
//   manager's pool (arg 1) against one after another on the calling thread (arg 0).
//   Goal: the pool at most 1/3 of the serial time on 4 or more cores.

#include <benchmark/benchmark.h>
#include <itkImageFileWriter.h>
#include <vtkPolyData.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <random>

#include "Analyze/LegacyMeshGenerator.h"
#include "Analyze/MeshCache.h"
#include "Analyze/MeshManager.h"
#include "Support/ImageMakers.h"
#include "Support/PointSets.h"
#include "Support/ShapeMakers.h"

using namespace zorvane;

namespace {

Eigen::VectorXd flatten(const test::PointList& points) {
  Eigen::VectorXd values(static_cast<Eigen::Index>(points.size() * 3));
  for (size_t i = 0; i < points.size(); i++) {
    for (int j = 0; j < 3; j++) values[static_cast<Eigen::Index>(i * 3 + j)] = points[i][j];
  }
  return values;
}

void BM_CacheLookup(benchmark::State& state) {
  const bool worst = state.range(0) == 1;
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  const Eigen::VectorXd base = flatten(test::fibonacciSpherePoints(3000, 30.0));
  auto mesh = std::make_shared<StudioMesh>();
  mesh->set_poly_data(test::makeIcosphere(10.0, 1));

  MeshCache cache;
  cache.set_memory_percent(100);
  std::vector<MeshWorkItem> items(1000);
  for (size_t i = 0; i < items.size(); i++) {
    items[i].points = base;
    if (worst) {
      items[i].points[items[i].points.size() - 1] += static_cast<double>(i);
    } else {
      for (Eigen::Index k = 0; k < base.size(); k++) items[i].points[k] += noise(random);
    }
    cache.insert_mesh(items[i], mesh);
  }
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.get_mesh(items[next]));
    next = (next + 389) % items.size();
  }
}
BENCHMARK(BM_CacheLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LegacyBuildMesh(benchmark::State& state) {
  const Eigen::VectorXd particles = flatten(test::fibonacciSpherePoints(1024, static_cast<double>(state.range(0))));
  for (auto _ : state) {
    LegacyMeshGenerator generator;
    benchmark::DoNotOptimize(generator.buildMesh(particles));
  }
}
BENCHMARK(BM_LegacyBuildMesh)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_LegacyWithoutGrid(benchmark::State& state) {
  const double radius = static_cast<double>(state.range(0));
  const Eigen::VectorXd particles = flatten(test::fibonacciSpherePoints(1024, radius));
  for (auto _ : state) {
    LegacyMeshGenerator generator;
    generator.setSampleSpacing(2 * radius + 6000.0);
    benchmark::DoNotOptimize(generator.buildMesh(particles));
  }
}
BENCHMARK(BM_LegacyWithoutGrid)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

const std::vector<std::string>& segmentationFiles() {
  static const std::vector<std::string> files = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvane-bench-XXXXXX").string();
    const char* folder = mkdtemp(pattern.data());
    if (!folder) std::abort();
    std::vector<std::string> names;
    for (int i = 0; i < 20; i++) {
      auto image = test::makeEllipsoidSegmentation({96, 80, 72}, {1.0, 1.0, 1.0},
                                                   {30.0 + i * 0.5, 25.0 - i * 0.3, 20.0 + i * 0.2});
      names.push_back(std::string(folder) + "/shape" + std::to_string(i) + ".nrrd");
      auto writer = itk::ImageFileWriter<test::FloatImage>::New();
      writer->SetInput(image);
      writer->SetFileName(names.back());
      writer->Update();
    }
    return names;
  }();
  return files;
}

void BM_FillMeshes(benchmark::State& state) {
  const bool pool = state.range(0) == 1;
  const auto& files = segmentationFiles();
  for (auto _ : state) {
    MeshManager manager;
    manager.set_cache_memory_percent(50);
    if (!pool) {
      manager.set_num_threads(0);
    }
    int arrived = 0;
    QEventLoop loop;
    QObject::connect(&manager, &MeshManager::new_mesh, [&] {
      if (++arrived == static_cast<int>(files.size())) loop.quit();
    });
    int ready = 0;
    for (const auto& file : files) {
      MeshWorkItem item;
      item.filename = file;
      ready += manager.get_mesh(item, false) != nullptr;
    }
    if (ready < static_cast<int>(files.size())) {
      loop.exec();
    }
  }
  state.counters["shapes"] = static_cast<double>(files.size());
}
BENCHMARK(BM_FillMeshes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
