// The offline analysis on 20 subjects of one domain: ~10k-vertex groomed meshes, 512
// particles, a two-valued group column, range 3 and 21 steps. All on one core.
//
// - BM_OfflineAnalysis: the whole run (construction with the warp preparation, then
//   run_offline_analysis with its 412 reconstructed shapes). Goal: under 60 s.
// - BM_ModeShapeAgainstBaseline: one mode shape as the run makes it (reconstruction and
//   its .vtk and .pts files) against the warp's dense product (as the warper computes
//   it) plus VTK's legacy write of the same mesh, alternated in the same run. Goal:
//   ratio at most 1.5. "ratio" is wall time; "cpu_ratio" this thread's processor time,
//   which leaves out the particle file's fsync ("pts_ms", wall) and other processes.

#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Analyze/Analyze.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshWarper.h"
#include "Project/Project.h"
#include "Support/AnalysisProjects.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

zorvane::test::AnalysisStudy study() {
  zorvane::test::AnalysisStudy s;
  s.subjects = 20;
  s.resolution = 100;  // 9802 vertices
  s.particles = 512;
  for (int i = 0; i < s.subjects; i++) s.groups.push_back(i % 2 ? "b" : "a");
  return s;
}

//! The study written once into a scratch folder, which becomes the current folder.
std::shared_ptr<zorvane::Project> project() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  static const auto made = zorvane::test::makeAnalysisProject(folder, study());
  std::filesystem::current_path(folder);
  std::filesystem::create_directories("out");
  return made;
}

void BM_OfflineAnalysis(benchmark::State& state) {
  tbb::global_control one_core(tbb::global_control::max_allowed_parallelism, 1);
  auto shared = project();
  double construct = 0, run = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    zorvane::Analyze analyze(shared);
    const auto b = Clock::now();
    analyze.run_offline_analysis("out/analysis.json", 3.0f, 21.0f);
    const auto c = Clock::now();
    construct += seconds(a, b);
    run += seconds(b, c);
  }
  state.counters["construct_s"] = construct / state.iterations();
  state.counters["run_s"] = run / state.iterations();
}
BENCHMARK(BM_OfflineAnalysis)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

//! Time spent by this thread on a processor: waits (the particle files' fsync, other
//! processes on a shared machine) do not count.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_ModeShapeAgainstBaseline(benchmark::State& state) {
  tbb::global_control one_core(tbb::global_control::max_allowed_parallelism, 1);
  auto shared = project();
  zorvane::Analyze analyze(shared);
  // The first reconstruction prepares the run's warp: not part of a shape's cost.
  analyze.get_mode_shape(0, 0.0);

  // Baseline warp: subject 0's groomed mesh and particles, the sizes of the run's.
  auto shape0 = analyze.get_shapes()[0];
  const Eigen::VectorXd local = shape0->get_particles().get_local_particles(0);
  Eigen::MatrixXd particles(local.size() / 3, 3);
  for (Eigen::Index p = 0; p < particles.rows(); p++) {
    particles.row(p) << local[3 * p], local[3 * p + 1], local[3 * p + 2];
  }
  zorvane::MeshWarper warper;
  warper.set_reference_mesh(shape0->get_groomed_meshes(true).meshes()[0]->get_poly_data(), particles,
                            Eigen::MatrixXd());
  warper.generate_warp();
  const Eigen::MatrixXd handles = warper.remove_bad_particles(particles);

  double shape_time = 0, baseline_time = 0, shape_cpu = 0, baseline_cpu = 0, particle_file_time = 0;
  double value = 0.1;
  for (auto _ : state) {
    const auto a = Clock::now();
    const double a_cpu = threadSeconds();
    auto shape = analyze.get_mode_shape(0, value);
    const zorvane::MeshGroup meshes = shape->get_reconstructed_meshes(true);
    vtkSmartPointer<vtkPolyData> poly = meshes.meshes()[0]->get_poly_data();
    zorvane::Mesh(poly).write("out/bench_shape.vtk", false);
    const auto a_files = Clock::now();
    zorvane::Particles::save_particles_file("out/bench_shape.pts", shape->get_particles().get_world_particles(0));
    const auto b = Clock::now();
    const double b_cpu = threadSeconds();

    // The warp's dense product as the warper computes it, and VTK's write of the mesh.
    auto warped = warper.warp_mesh(handles);
    benchmark::DoNotOptimize(warped.Get());
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetFileVersion(vtkPolyDataWriter::VTK_LEGACY_READER_VERSION_4_2);
    writer->SetFileName("out/bench_baseline.vtk");
    writer->SetInputData(poly);
    writer->SetFileTypeToASCII();
    writer->Write();
    const auto c = Clock::now();
    const double c_cpu = threadSeconds();

    shape_time += seconds(a, b);
    baseline_time += seconds(b, c);
    shape_cpu += b_cpu - a_cpu;
    baseline_cpu += c_cpu - b_cpu;
    particle_file_time += seconds(a_files, b);
    value += 0.1;
  }
  state.counters["shape_ms"] = 1e3 * shape_time / state.iterations();
  state.counters["baseline_ms"] = 1e3 * baseline_time / state.iterations();
  state.counters["ratio"] = shape_time / baseline_time;
  state.counters["cpu_ratio"] = shape_cpu / baseline_cpu;
  state.counters["pts_ms"] = 1e3 * particle_file_time / state.iterations();
  state.counters["vertices"] = static_cast<double>(warper.get_warp_matrix().rows());
}
BENCHMARK(BM_ModeShapeAgainstBaseline)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
