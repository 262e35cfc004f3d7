// Grooming over subjects in parallel, each ratio against a baseline of the same run:
// - a groom run of 8 ellipsoid segmentations of 96^3 with the default steps at 1, 2 and
//   all oneTBB threads (ITK limited to one thread, so the subjects are the only
//   parallelism), against the one-thread run, and the same steps called directly in
//   a plain loop; the engine's own bookkeeping measured alone, against the one-thread
//   run;
// - the iterative-closest-point transforms of 20 meshes of about 5000 points on 1 and
//   on all threads.

#include <benchmark/benchmark.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMultiThreaderBase.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <boost/filesystem.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Groom/Groom.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Project/Project.h"

namespace {

using namespace zorvane;
namespace fs = boost::filesystem;

constexpr int subjects = 8;

//! A folder of 8 segmentations (96^3, ellipsoids of slightly different sizes and
//! positions), made once and removed at exit.
struct Population {
  std::string folder;
  std::vector<std::string> inputs;

  Population() {
    folder = (fs::temp_directory_path() / fs::unique_path("zorvane-groom-bench-%%%%")).string();
    fs::create_directories(folder);
    for (int s = 0; s < subjects; s++) {
      Image image(Dims{{96, 96, 96}});
      auto itkImage = image.getITKImage();
      itk::ImageRegionIteratorWithIndex<Image::ImageType> it(itkImage, itkImage->GetLargestPossibleRegion());
      const double axes[3] = {30.0 + s, 24.0 - 0.5 * s, 18.0 + 0.25 * s};
      const double center[3] = {47.5 + s % 3, 47.5 - s % 2, 47.5};
      for (; !it.IsAtEnd(); ++it) {
        double r = 0.0;
        for (unsigned i = 0; i < 3; i++) {
          const double d = (static_cast<double>(it.GetIndex()[i]) - center[i]) / axes[i];
          r += d * d;
        }
        it.Set(r <= 1.0 ? 1.0f : 0.0f);
      }
      inputs.push_back(folder + "/case" + std::to_string(s) + ".nrrd");
      image.write(inputs.back(), false);
    }
  }
  ~Population() {
    boost::system::error_code error;
    fs::remove_all(folder, error);
  }
};

const Population& population() {
  static const Population instance;
  return instance;
}

std::shared_ptr<Project> makeProject() {
  auto project = std::make_shared<Project>();
  project->set_domain_names({"shape"});
  std::vector<std::shared_ptr<Subject>> list;
  for (const auto& input : population().inputs) {
    auto subject = std::make_shared<Subject>();
    subject->set_number_of_domains(1);
    subject->set_original_filenames({input});
    list.push_back(subject);
  }
  project->set_subjects(list);
  project->set_filename(population().folder + "/study.zvproj");
  return project;
}

void BM_GroomRun(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : tbb::info::default_concurrency();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  population();
  for (auto _ : state) {
    auto project = makeProject();
    Groom groom(project);
    if (!groom.run()) state.SkipWithError("groom run failed");
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_GroomRun)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

//! Baseline: the default steps of the image pipeline called directly, one subject after
//! another, with the same reads and writes.
void BM_DirectSteps(benchmark::State& state) {
  population();
  for (auto _ : state) {
    for (size_t s = 0; s < population().inputs.size(); s++) {
      Image image(population().inputs[s]);
      image.isolate();
      image.closeHoles(0.0);
      image.crop(image.physicalBoundingBox(0.5), 0);
      image.pad(10, 0.0);
      Groom::fix_origin(image);
      image.antialias(10, static_cast<double>(0.01f), 3);
      image.computeDT(0.0);
      image.gaussianBlur(2.0);
      benchmark::DoNotOptimize(image.centerOfMass(0.0, 1.0));
      image.write(population().folder + "/direct" + std::to_string(s) + "_DT.nrrd", true);
    }
  }
}
BENCHMARK(BM_DirectSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

//! The engine's own work in a run of the 8 subjects without the image steps, reads
//! and writes: settings views, output names (with their folder), progress reports,
//! the records in the subjects, the alignment of a centred domain and the project
//! updates. Compared with BM_GroomRun/1 it gives the engine's share of a run.
void BM_EngineBookkeeping(benchmark::State& state) {
  population();
  for (auto _ : state) {
    auto project = makeProject();
    Groom groom(project);
    groom.get_total_ops();
    for (auto& subject : project->get_subjects()) {
      GroomParameters params(project, "shape");
      GroomParameters copy = params;
      benchmark::DoNotOptimize(copy.get_use_center());
      const std::string name = groom.get_output_filename(subject->get_original_filenames()[0], DomainType::Image);
      for (int step = 0; step < 17; step++) groom.increment_progress(1);
      subject->set_groomed_transform(0, Groom::get_identity_transform());
      subject->set_groomed_filenames({name});
    }
    groom.run_alignment();
    groom.increment_progress(10);
    project->update_subjects();
  }
}
BENCHMARK(BM_EngineBookkeeping)->Unit(benchmark::kMillisecond)->UseRealTime();

//! 20 ellipsoid meshes of 5042 points, rotated by up to 20 degrees and shifted.
const std::vector<Mesh>& icpMeshes() {
  static const std::vector<Mesh> meshes = [] {
    std::vector<Mesh> result;
    for (int i = 0; i < 20; i++) {
      auto sphere = vtkSmartPointer<vtkSphereSource>::New();
      sphere->SetThetaResolution(72);
      sphere->SetPhiResolution(72);
      sphere->SetRadius(1.0);
      auto transform = vtkSmartPointer<vtkTransform>::New();
      transform->PostMultiply();
      transform->Scale(12.0, 9.0, 7.0);
      transform->RotateWXYZ(i % 21, 1.0, 0.5 * (i % 3), 0.25 * (i % 5));
      transform->Translate(0.3 * i, -0.2 * i, 0.1 * i);
      auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
      filter->SetInputConnection(sphere->GetOutputPort());
      filter->SetTransform(transform);
      filter->Update();
      auto poly = vtkSmartPointer<vtkPolyData>::New();
      poly->DeepCopy(filter->GetOutput());
      result.emplace_back(poly);
    }
    return result;
  }();
  return meshes;
}

void BM_IcpTransforms(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : tbb::info::default_concurrency();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const auto& meshes = icpMeshes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Groom::get_icp_transforms(meshes, 0));
  }
  state.counters["threads"] = threads;
  state.counters["points"] = meshes[0].numPoints();
}
BENCHMARK(BM_IcpTransforms)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Only the subjects run in parallel: each ITK filter keeps to its own thread.
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
