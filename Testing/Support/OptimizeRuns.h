#pragma once

// Small optimization runs on ellipsoid meshes for the tests and benchmarks of the run
// object. Header only; link zorvane_optimize and zorvane_testshapes.

#include <itkPoint.h>
#include <vtkPolyData.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Optimize/Optimize.h"
#include "Support/ShapeMakers.h"

namespace zorvane {
namespace test {

//! Ellipsoid mesh of domain d of shape s: semi-axes growing slightly with s, domain d
//! shifted by 40 * d along x so the domains of a shape do not overlap.
inline vtkSmartPointer<vtkPolyData> runEllipsoid(int s, int d, int level = 2) {
  auto mesh = makeEllipsoidMesh(10.0 + 0.5 * s, 8.0 + 0.25 * s, 6.0, level);
  if (d != 0) {
    auto* points = mesh->GetPoints();
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
      double p[3];
      points->GetPoint(i, p);
      p[0] += 40.0 * d;
      points->SetPoint(i, p);
    }
  }
  return mesh;
}

//! The first `count` vertices of a mesh: points on its surface.
inline std::vector<itk::Point<double, 3>> meshVertices(vtkPolyData* mesh, int count) {
  std::vector<itk::Point<double, 3>> points;
  for (vtkIdType i = 0; i < count && i < mesh->GetNumberOfPoints(); i++) {
    double p[3];
    mesh->GetPoint(i, p);
    itk::Point<double, 3> q;
    q[0] = p[0];
    q[1] = p[1];
    q[2] = p[2];
    points.push_back(q);
  }
  return points;
}

//! The run object with its state open to tests and a clock the test sets (the real
//! clock until `useFakeClock`).
class OptimizeProbe : public Optimize {
 public:
  using Optimize::FirstShapeParticleCount;
  using Optimize::SetCorrespondenceModeForInit;
  using Optimize::SetCorrespondenceModeForOptimization;
  using Optimize::m_bad_ids;
  using Optimize::m_checkpoint_counter;
  using Optimize::m_energy_a;
  using Optimize::m_energy_b;
  using Optimize::m_iteration_count;
  using Optimize::m_last_update_time;
  using Optimize::m_optimizing;
  using Optimize::m_particle_format;
  using Optimize::m_procrustes_counter;
  using Optimize::m_particle_iterations;
  using Optimize::m_spacing;
  using Optimize::m_split_number;
  using Optimize::m_start_time;
  using Optimize::m_str_energy;
  using Optimize::m_total_energy;
  using Optimize::m_total_iterations;
  using Optimize::m_total_particle_iterations;
  using Optimize::m_output_dir;
  using Optimize::WritePointFilesTo;

  void useFakeClock(TimePoint start) {
    fake_ = true;
    time_ = start;
  }
  //! Moves the fake clock to start + `microseconds`.
  void setClock(TimePoint start, int64_t microseconds) { time_ = start + std::chrono::microseconds(microseconds); }

 protected:
  TimePoint now() const override { return fake_ ? time_ : Optimize::now(); }

 private:
  bool fake_ = false;
  TimePoint time_{};
};

struct RunSetup {
  int shapes = 5;
  int domains_per_shape = 1;
  //! Particles per domain to start from (0: the run seeds one particle per domain).
  int initial_points = 0;
  int level = 2;
};

//! Adds shapes x domains-per-shape ellipsoid meshes to `optimize` (shape by shape),
//! names them "shape<s>_d<d>", sets domains per shape and, when asked, the initial
//! points; returns the names.
inline std::vector<std::string> addEllipsoidShapes(Optimize& optimize, const RunSetup& setup) {
  std::vector<std::string> names;
  std::vector<std::vector<itk::Point<double, 3>>> initial;
  optimize.SetDomainsPerShape(setup.domains_per_shape);
  for (int s = 0; s < setup.shapes; s++) {
    for (int d = 0; d < setup.domains_per_shape; d++) {
      auto mesh = runEllipsoid(s, d, setup.level);
      if (setup.initial_points > 0) {
        initial.push_back(meshVertices(mesh, setup.initial_points));
      }
      optimize.AddMesh(mesh);
      names.push_back("shape" + std::to_string(s) + "_d" + std::to_string(d));
    }
  }
  optimize.SetFilenames(names);
  if (!initial.empty()) {
    optimize.SetInitialPoints(initial);
  }
  return names;
}

//! The settings of a quick run: target `particles` per domain, 10 iterations per split,
//! 20 optimization iterations, quiet, output into `folder` with the binary transform
//! file "transform".
inline void setQuickRun(Optimize& optimize, int particles, const std::string& folder) {
  optimize.SetNumberOfParticles(std::vector<int>(static_cast<size_t>(optimize.GetDomainsPerShape()), particles));
  optimize.SetIterationsPerSplit(10);
  optimize.SetOptimizationIterations(20);
  optimize.SetVerbosity(0);
  optimize.SetOutputDir(folder);
  optimize.SetOutputTransformFile("transform");
}

}  // namespace test
}  // namespace zorvane
