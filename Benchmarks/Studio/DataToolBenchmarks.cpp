// The data panel's two costs that grow with the project.
//
// Copying a painted constraint to every other shape (50 shapes x 50k vertices, meshes
// already built): the work is one k-d tree over the carried surface and one nearest-vertex
// query per target vertex for every target. Goal: within 2x of exactly those tree builds
// and queries, measured in the same run ("vs_kdtree").
//
// The landmark table's count column is computed whenever it is painted: one paint of 20
// rows over 1,000 shapes. Goal: within 3x of counting the same placements straight from
// the shapes' landmark matrices in the same run ("vs_direct").
#include <benchmark/benchmark.h>
#include <vtkFloatArray.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <Eigen/Core>

#include <QSharedPointer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Data/FreeFormConstraintCopy.h"
#include "Data/LandmarkTableModel.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Project.h"
#include "Support/AnalysisProjects.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_CopyFreeFormConstraint(benchmark::State& state) {
  QTemporaryDir folder;
  zorvane::test::AnalysisStudy study;
  study.subjects = 50;
  study.resolution = 225;  // 50,177 vertices
  study.particle_files = false;
  study.plain_spheres = true;
  study.spacing = 30.0;
  study.groomed_transforms = true;
  auto project = zorvane::test::makeAnalysisProject(folder.path().toStdString(), study);
  const std::string file = folder.path().toStdString() + "/study.zvproj";
  project->save(file);

  Preferences prefs;
  zorvane::Session session(prefs);
  if (!session.load_project(QString::fromStdString(file))) {
    state.SkipWithError("project not loaded");
    return;
  }
  session.set_display_mode(zorvane::DisplayMode::Groomed);
  auto shapes = session.get_shapes();
  std::vector<vtkSmartPointer<vtkPolyData>> meshes;
  for (auto& shape : shapes) {
    meshes.push_back(shape->get_meshes(zorvane::DisplayMode::Groomed, true).meshes()[0]->get_poly_data());
  }
  vtkPolyData* source = meshes[0];
  auto paint = vtkSmartPointer<vtkFloatArray>::New();
  paint->SetName("ffc_paint");
  paint->SetNumberOfTuples(source->GetNumberOfPoints());
  for (vtkIdType i = 0; i < source->GetNumberOfPoints(); i++) {
    paint->SetValue(i, source->GetPoint(i)[2] > 5.0 ? 0.0f : 1.0f);
  }
  source->GetPointData()->AddArray(paint);
  auto& ffc = shapes[0]->get_constraints(0).getFreeformConstraint();
  ffc.setDefinition(source);
  ffc.setPainted(true);

  double copy_seconds = 0.0;
  double tree_seconds = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (size_t t = 1; t < meshes.size(); t++) {
      auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
      locator->SetDataSet(source);
      locator->BuildLocator();
      vtkIdType sum = 0;
      double x[3];
      for (vtkIdType i = 0; i < meshes[t]->GetNumberOfPoints(); i++) {
        meshes[t]->GetPoint(i, x);
        sum += locator->FindClosestPoint(x);
      }
      benchmark::DoNotOptimize(sum);
    }
    tree_seconds += seconds_since(start);

    start = Clock::now();
    zorvane::copy_free_form_constraint(shapes, 0, 1, zorvane::DisplayMode::Groomed);
    copy_seconds += seconds_since(start);
  }
  state.counters["vs_kdtree"] = copy_seconds / tree_seconds;
}
BENCHMARK(BM_CopyFreeFormConstraint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LandmarkCountColumn(benchmark::State& state) {
  constexpr int kShapes = 1000;
  constexpr int kRows = 20;
  Preferences prefs;
  auto session = QSharedPointer<zorvane::Session>::create(prefs);
  session->update_particles(std::vector<zorvane::Particles>(kShapes));
  for (int r = 0; r < kRows; r++) {
    session->get_project()->new_landmark(0);
  }
  // Every shape placed most landmarks of domain 0 and a few of domain 1.
  auto shapes = session->get_shapes();
  for (int s = 0; s < kShapes; s++) {
    Eigen::MatrixXd& landmarks = shapes[static_cast<size_t>(s)]->landmarks();
    landmarks.resize(kRows, 5);
    for (int r = 0; r < kRows; r++) {
      landmarks.row(r) << ((r + s) % 7 == 0 ? 1 : 0), r, 1.0, 2.0, 3.0;
    }
  }
  zorvane::LandmarkTableModel model;
  model.set_session(session);

  double model_seconds = 0.0;
  double direct_seconds = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    int total = 0;
    for (int r = 0; r < kRows; r++) {
      int count = 0;
      for (const auto& shape : shapes) {
        const Eigen::MatrixXd& landmarks = shape->landmarks();
        for (Eigen::Index i = 0; i < landmarks.rows(); i++) {
          count += landmarks(i, 0) == 0 && landmarks(i, 1) == r ? 1 : 0;
        }
      }
      total += count;
    }
    benchmark::DoNotOptimize(total);
    direct_seconds += seconds_since(start);

    start = Clock::now();
    for (int r = 0; r < kRows; r++) {
      benchmark::DoNotOptimize(model.data(model.index(r, zorvane::LandmarkTableModel::COUNT)));
    }
    model_seconds += seconds_since(start);
  }
  state.counters["vs_direct"] = model_seconds / direct_seconds;
}
BENCHMARK(BM_LandmarkCountColumn)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
