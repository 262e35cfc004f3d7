// The grooming chain of a 256^3 ellipsoid segmentation through the command line,
//   zorvane read-image binarize isolate close-holes antialias --iterations 30
//           compute-dt --isovalue 0 image-to-mesh write-mesh
// against the nearest chain of plain VTK filters on the same file in the same run
// (threshold, largest connected region, hole filling as the background region
// touching the border, Gaussian smoothing in place of anti-aliasing, a signed Euclidean
// distance from two unsigned ones, marching cubes, legacy writer). When the environment
// variable ZORVANE_BEFORE names another build of the program, it is timed as well, so
// that two versions compare in one run. Each run is one iteration: the chain takes
// seconds to minutes.

#include <benchmark/benchmark.h>
#include <itkImage.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vtkFlyingEdges3D.h>
#include <vtkImageConnectivityFilter.h>
#include <vtkImageData.h>
#include <vtkImageEuclideanDistance.h>
#include <vtkImageGaussianSmooth.h>
#include <vtkImageMathematics.h>
#include <vtkImageThreshold.h>
#include <vtkMetaImageReader.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Image/Image.h"

namespace {

namespace fs = std::filesystem;

//! Folder holding the input segmentation, written once (uncompressed MetaImage, which
//! both the program and VTK's reader take).
const fs::path& workFolder() {
  static const fs::path folder = [] {
    fs::path dir = fs::temp_directory_path() / ("zorvane-groom-chain-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const size_t n = 256;
    zorvane::Image image(zorvane::Dims{{n, n, n}});
    float* voxels = image.getITKImage()->GetBufferPointer();
    const double axes[3] = {100.0, 80.0, 60.0};
    size_t k = 0;
    for (size_t z = 0; z < n; z++)
      for (size_t y = 0; y < n; y++)
        for (size_t x = 0; x < n; x++, k++) {
          const double d[3] = {(x - 127.5) / axes[0], (y - 127.5) / axes[1], (z - 127.5) / axes[2]};
          voxels[k] = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= 1.0 ? 1.0f : 0.0f;
        }
    image.write((dir / "ellipsoid.mha").string(), false);
    std::atexit([] { fs::remove_all(workFolder()); });
    return dir;
  }();
  return folder;
}

//! Runs program with args and waits; throws unless it exits with status 0.
void run(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(program + " failed");
  }
}

void chainThroughProgram(benchmark::State& state, const std::string& program) {
  const fs::path dir = workFolder();
  const std::vector<std::string> args = {
      "read-image", "--name", (dir / "ellipsoid.mha").string(), "binarize", "isolate", "close-holes", "antialias",
      "--iterations", "30", "compute-dt", "--isovalue", "0", "image-to-mesh", "write-mesh", "--name",
      (dir / "zorvane.vtk").string()};
  for (auto _ : state) {
    run(program, args);
  }
}

void BM_GroomChain_PlainVTK(benchmark::State& state) {
  const fs::path dir = workFolder();
  vtkIdType points = 0;
  for (auto _ : state) {
    auto reader = vtkSmartPointer<vtkMetaImageReader>::New();
    reader->SetFileName((dir / "ellipsoid.mha").string().c_str());

    auto binary = vtkSmartPointer<vtkImageThreshold>::New();
    binary->SetInputConnection(reader->GetOutputPort());
    binary->ThresholdByUpper(1e-6);
    binary->SetInValue(1);
    binary->SetOutValue(0);
    binary->SetOutputScalarTypeToUnsignedChar();

    auto largest = vtkSmartPointer<vtkImageConnectivityFilter>::New();
    largest->SetInputConnection(binary->GetOutputPort());
    largest->SetScalarRange(1, 1);
    largest->SetExtractionModeToLargestRegion();
    largest->SetLabelModeToConstantValue();
    largest->SetLabelConstantValue(1);
    largest->SetLabelScalarTypeToUnsignedChar();

    // Holes: background not joined to the border. The largest background region is the
    // outside; everything else becomes foreground.
    auto background = vtkSmartPointer<vtkImageThreshold>::New();
    background->SetInputConnection(largest->GetOutputPort());
    background->ThresholdByLower(0);
    background->SetInValue(1);
    background->SetOutValue(0);
    background->SetOutputScalarTypeToUnsignedChar();
    auto outside = vtkSmartPointer<vtkImageConnectivityFilter>::New();
    outside->SetInputConnection(background->GetOutputPort());
    outside->SetScalarRange(1, 1);
    outside->SetExtractionModeToLargestRegion();
    outside->SetLabelModeToConstantValue();
    outside->SetLabelConstantValue(1);
    outside->SetLabelScalarTypeToUnsignedChar();
    auto filled = vtkSmartPointer<vtkImageThreshold>::New();
    filled->SetInputConnection(outside->GetOutputPort());
    filled->ThresholdByLower(0);
    filled->SetInValue(1);
    filled->SetOutValue(0);
    filled->SetOutputScalarTypeToFloat();

    auto smooth = vtkSmartPointer<vtkImageGaussianSmooth>::New();
    smooth->SetInputConnection(filled->GetOutputPort());
    smooth->SetDimensionality(3);
    smooth->SetStandardDeviations(1.0, 1.0, 1.0);

    // Signed distance: distance to the outside minus distance to the inside.
    auto inside = vtkSmartPointer<vtkImageThreshold>::New();
    inside->SetInputConnection(smooth->GetOutputPort());
    inside->ThresholdByUpper(0.5);
    inside->SetInValue(0);
    inside->SetOutValue(1e10);
    inside->SetOutputScalarTypeToFloat();
    auto outsideMask = vtkSmartPointer<vtkImageThreshold>::New();
    outsideMask->SetInputConnection(smooth->GetOutputPort());
    outsideMask->ThresholdByUpper(0.5);
    outsideMask->SetInValue(1e10);
    outsideMask->SetOutValue(0);
    outsideMask->SetOutputScalarTypeToFloat();
    auto toInside = vtkSmartPointer<vtkImageEuclideanDistance>::New();
    toInside->SetInputConnection(inside->GetOutputPort());
    toInside->InitializeOff();
    auto toOutside = vtkSmartPointer<vtkImageEuclideanDistance>::New();
    toOutside->SetInputConnection(outsideMask->GetOutputPort());
    toOutside->InitializeOff();
    auto rootIn = vtkSmartPointer<vtkImageMathematics>::New();
    rootIn->SetInputConnection(toInside->GetOutputPort());
    rootIn->SetOperationToSquareRoot();
    auto rootOut = vtkSmartPointer<vtkImageMathematics>::New();
    rootOut->SetInputConnection(toOutside->GetOutputPort());
    rootOut->SetOperationToSquareRoot();
    auto distance = vtkSmartPointer<vtkImageMathematics>::New();
    distance->SetInputConnection(0, rootOut->GetOutputPort());
    distance->SetInputConnection(1, rootIn->GetOutputPort());
    distance->SetOperationToSubtract();

    auto surface = vtkSmartPointer<vtkFlyingEdges3D>::New();
    surface->SetInputConnection(distance->GetOutputPort());
    surface->SetValue(0, 0.0);

    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputConnection(surface->GetOutputPort());
    writer->SetFileName((dir / "vtk.vtk").string().c_str());
    writer->Write();
    points = surface->GetOutput()->GetNumberOfPoints();
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_GroomChain_PlainVTK)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_GroomChain_Zorvane(benchmark::State& state) { chainThroughProgram(state, ZORVANE_PROGRAM); }
BENCHMARK(BM_GroomChain_Zorvane)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_GroomChain_ZorvaneBefore(benchmark::State& state) {
  const char* before = std::getenv("ZORVANE_BEFORE");
  if (!before || !*before) {
    state.SkipWithError("set ZORVANE_BEFORE to another build of the program to time it");
    for (auto _ : state) {
    }
    return;
  }
  chainThroughProgram(state, before);
}
BENCHMARK(BM_GroomChain_ZorvaneBefore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
