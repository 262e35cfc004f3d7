#pragma once

// The real program's groom, optimize and analyze of a project on disk, and the surfaces
// the analysis writes, for the tests that look at those surfaces as a user would.

#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkSmartPointer.h>

#include <boost/filesystem.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Support/TestSupport.h"

namespace zorvane {
namespace test {

//! Grooms and optimizes the project file `name` in `folder`, then analyses it into
//! `folder`/out/analysis.json with `--range` and `--steps`. Returns the first run that
//! failed, or the analysis.
inline RunResult groomOptimizeAnalyze(const std::string& folder, const std::string& name, const std::string& range,
                                      const std::string& steps) {
  for (const char* command : {"groom", "optimize"}) {
    RunResult run = runZorvane({command, "--name", name}, folder);
    if (run.status != 0) {
      run.err = std::string(command) + " failed: " + run.err;
      return run;
    }
  }
  boost::filesystem::create_directories(folder + "/out");
  return runZorvane({"analyze", "--name", name, "--output", "out/analysis.json", "--range", range, "--steps", steps},
                    folder);
}

//! Every legacy VTK surface (.vtk) in the folder with its file name, in the folder's order.
inline std::vector<std::pair<std::string, vtkSmartPointer<vtkPolyData>>> readSurfaces(const std::string& folder) {
  std::vector<std::pair<std::string, vtkSmartPointer<vtkPolyData>>> surfaces;
  for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".vtk") {
      continue;
    }
    auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
    reader->SetFileName(entry.path().string().c_str());
    reader->Update();
    surfaces.emplace_back(entry.path().filename().string(), reader->GetOutput());
  }
  return surfaces;
}

}  // namespace test
}  // namespace zorvane
