// The particle-area job on 5 spheres of about 20,000 vertices with 512 particles each.
// Baseline, in the same run: the ParticleArea calls the job makes (the vertex particles,
// colours, areas and area array of every mesh, on shallow copies as the job paints them,
// and the colour table's colours once); "vs_calls" is the job's time over theirs (goal:
// at most 1.1).
#include <benchmark/benchmark.h>
#include <vtkLookupTable.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <QSharedPointer>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/DisplayMode.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/ParticleArea.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Job/ParticleAreaJob.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ShapeMakers.h"
#include "Visualization/ColorTableLut.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShapes = 5;
// Sets both the number of lines in each particle file and the divisor of the vertex stride, so it
// must not exceed the mesh's vertex count: the stride would become 0 and every particle would land
// on vertex 0.
constexpr int kParticles = 512;
//! vtkSphereSource resolution: 142 x 140 + 2 = 19,882 vertices.
constexpr int kResolution = 142;

//! Writes the spheres (radius 10 + s) and their particles (every n-th vertex) and loads
//! them into a session; null when the project does not load.
QSharedPointer<zorvane::Session> makeSession(Preferences& prefs, const std::string& folder) {
  std::vector<std::shared_ptr<zorvane::Subject>> subjects;
  // The radii run from 10 to 14. The particle stream closes at the end of each pass, so its file
  // is complete on disk before the project is loaded.
  for (int s = 0; s < kShapes; s++) {
    auto mesh = zorvane::test::makeUVSphere(10.0 + s, kResolution);
    const std::string stem = folder + "/s" + std::to_string(s);
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(mesh);
    writer->SetFileName((stem + "_groomed.vtk").c_str());
    writer->Write();
    std::ofstream particles(stem + ".particles");
    // 17 significant digits bring a double back unchanged from text, so the particles read later
    // still coincide with mesh vertices.
    particles.precision(17);
    // Integer division: 19,882 / 512 gives 38, so the last particle takes vertex 511 * 38 =
    // 19,418, inside the mesh. The vertices after it get no particle.
    const vtkIdType stride = mesh->GetNumberOfPoints() / kParticles;
    for (int p = 0; p < kParticles; p++) {
      const double* x = mesh->GetPoint(p * stride);
      particles << x[0] << " " << x[1] << " " << x[2] << "\n";
    }
    auto subject = std::make_shared<zorvane::Subject>();
    subject->set_display_name("s" + std::to_string(s));
    subject->set_number_of_domains(1);
    subject->set_groomed_filenames({stem + "_groomed.vtk"});
    subject->set_local_particle_filenames({stem + ".particles"});
    // Local and world particles share one file, so both spaces hold the same coordinates.
    subject->set_world_particle_filenames({stem + ".particles"});
    subjects.push_back(subject);
  }
  zorvane::Project project;
  project.set_domain_names({"sphere"});
  project.set_subjects(subjects);
  const std::string path = folder + "/spheres.zvproj";
  if (!project.save(path)) {
    return nullptr;
  }
  auto session = QSharedPointer<zorvane::Session>::create(prefs);
  if (!session->load_project(QString::fromStdString(path))) {
    return nullptr;
  }
  // The same mode the baseline asks for when it collects its meshes.
  session->set_display_mode(zorvane::DisplayMode::Groomed);
  return session;
}

void BM_ParticleAreaJob(benchmark::State& state) {
  QTemporaryDir folder;
  Preferences prefs;
  const auto session = makeSession(prefs, folder.path().toStdString());
  if (!session) {
    state.SkipWithError("the spheres did not load");
    return;
  }
  // Collected before the loop, so the baseline's time holds no mesh or particle lookup. Entry s of
  // both lists belongs to the same shape, and index 0 is its single domain.
  std::vector<vtkSmartPointer<vtkPolyData>> meshes;
  std::vector<zorvane::Particles::PointList> particles;
  for (const auto& shape : session->get_shapes()) {
    meshes.push_back(shape->get_meshes(zorvane::DisplayMode::Groomed, true).meshes()[0]->get_poly_data());
    particles.push_back(shape->get_particles().get_local_points(0));
  }

  double job_seconds = 0.0;
  double calls_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // A new job each iteration, run directly on this thread; its construction counts towards its
    // time.
    zorvane::ParticleAreaJob job(session);
    job.run();
    benchmark::DoNotOptimize(job.get_mean_areas().data());
    // Ends the job's time and starts the baseline's, so nothing untimed may be put between the
    // two.
    const auto ran = Clock::now();

    const auto colors = zorvane::ParticleArea::colors_from_lut(zorvane::make_lookup_table(session->get_glyph_lut()));
    for (size_t s = 0; s < meshes.size(); s++) {
      // The copy shares the source's geometry, but arrays added to it do not attach to the source,
      // so every iteration starts from the same meshes.
      auto copy = vtkSmartPointer<vtkPolyData>::New();
      copy->ShallowCopy(meshes[s]);
      zorvane::ParticleArea::assign_vertex_particles(copy, particles[s]);
      zorvane::ParticleArea::assign_vertex_colors(copy, colors);
      const Eigen::VectorXd areas = zorvane::ParticleArea::compute_particle_triangle_areas(copy, particles[s]);
      zorvane::ParticleArea::assign_vertex_areas(copy, areas);
      benchmark::DoNotOptimize(areas.data());
    }
    const auto called = Clock::now();
    // Totals over all iterations, so the ratio compares sums: 220 ms of jobs against 200 ms of
    // calls gives 1.1.
    job_seconds += std::chrono::duration<double>(ran - start).count();
    calls_seconds += std::chrono::duration<double>(called - ran).count();
  }
  state.counters["vs_calls"] = job_seconds / calls_seconds;
  state.counters["vertices"] = static_cast<double>(meshes[0]->GetNumberOfPoints());
}
// The time reported per iteration covers the job and the baseline together; only the counter
// separates them.
BENCHMARK(BM_ParticleAreaJob)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
