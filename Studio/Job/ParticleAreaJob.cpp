/*
 * Measures the surface area around particles on the shapes' meshes and reduces it to a mean and
 * deviation per particle. The constructor snapshots the session's shapes, counts, display mode and
 * colours; run works from these, paints mesh copies and fills a matrix with particles as rows and
 * shapes as columns. Afterwards attach_arrays puts the painted arrays onto the live meshes,
 * provided run got through the shapes without an abort.
 */
#include "Job/ParticleAreaJob.h"

#include <vtkDataArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <tuple>

#include "Analyze/MeshGroup.h"
#include "Analyze/ParticleArea.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Model/Session.h"
#include "Utils/EigenUtils.h"
#include "Visualization/ColorTableLut.h"

namespace zorvane {

namespace {

// These must match the names the ParticleArea calls in run give their arrays, since run looks the
// arrays up by name.
const char* const kArrayNames[] = {"closest_particle", "colors", "particle_area"};

}  // namespace

// Without a session the members keep their defaults, so run sees no shapes and ends with empty
// results.
ParticleAreaJob::ParticleAreaJob(QSharedPointer<Session> session) : session_(std::move(session)) {
  if (!session_) {
    return;
  }
  shapes_ = session_->get_shapes();
  domains_per_shape_ = session_->get_domains_per_shape();
  num_particles_ = session_->get_num_particles();
  display_mode_ = session_->get_display_mode();
  colors_ = ParticleArea::colors_from_lut(make_lookup_table(session_->get_glyph_lut()));
}

ParticleAreaJob::~ParticleAreaJob() = default;

QString ParticleAreaJob::name() { return "Particle Area Analysis"; }

void ParticleAreaJob::run() {
  ZV_LOG_DEBUG("{}", "Running particle area job");
  Q_EMIT progress(0);
  mesh_arrays_.clear();
  arrays_ready_ = false;

  const Eigen::Index particles = std::max(num_particles_, 0);
  const auto shape_count = static_cast<Eigen::Index>(shapes_.size());
  // The extra step keeps the divisor above zero and the fraction below 1 in the loop: 3 shapes of
  // 2 domains give 7 steps, so the last mesh reports 6/7.
  const float total_steps = static_cast<float>(domains_per_shape_) * static_cast<float>(shape_count) + 1.0f;
  float steps = 0.0f;
  Eigen::MatrixXd areas = Eigen::MatrixXd::Zero(particles, shape_count);

  for (Eigen::Index s = 0; s < shape_count; s++) {
    const auto& shape = shapes_[static_cast<size_t>(s)];
    MeshGroup meshes = shape->get_meshes(display_mode_, true);
    if (!meshes.valid()) {
      continue;
    }
    const Particles shape_particles = shape->get_particles();
    // Domain i's areas fill the rows from its offset in the combined particle order.
    Eigen::Index offset = 0;
    for (size_t i = 0; i < meshes.meshes().size(); i++) {
      const auto domain_particles = shape_particles.get_local_points(static_cast<int>(i));
      const Eigen::Index domain_offset = offset;
      // Advanced before the null check, so a domain without poly data still keeps its rows: after
      // 128 particles the next domain starts at row 128 either way.
      offset += static_cast<Eigen::Index>(domain_particles.size());

      const MeshHandle& mesh = meshes.meshes()[i];
      const vtkSmartPointer<vtkPolyData> poly_data = mesh->get_poly_data();
      if (!poly_data) {
        continue;
      }
      // The viewers may draw the mesh meanwhile: paint a copy with point arrays of its own.
      auto copy = vtkSmartPointer<vtkPolyData>::New();
      copy->ShallowCopy(poly_data);
      ParticleArea::assign_vertex_particles(copy, domain_particles);
      ParticleArea::assign_vertex_colors(copy, colors_);
      const Eigen::VectorXd domain_areas = ParticleArea::compute_particle_triangle_areas(copy, domain_particles);
      ParticleArea::assign_vertex_areas(copy, domain_areas);

      MeshArrays painted{mesh, poly_data, {}};
      for (const char* name : kArrayNames) {
        painted.arrays.emplace_back(copy->GetPointData()->GetArray(name));
      }
      mesh_arrays_.push_back(std::move(painted));

      // Keeps the block inside the matrix: with 100 particles, offset 80 and 30 areas, 20 rows are
      // written; offset 120 gives 0.
      const Eigen::Index rows =
          std::clamp<Eigen::Index>(particles - domain_offset, 0, static_cast<Eigen::Index>(domain_areas.size()));
      if (rows > 0) {
        areas.block(domain_offset, s, rows, 1) = domain_areas.head(rows);
      }

      steps += 1.0f;
      Q_EMIT progress(steps / total_steps);
      // An abort is noticed after a painted mesh; arrays_ready_ stays false and the means keep
      // their earlier values.
      if (is_aborted()) {
        mesh_arrays_.clear();
        return;
      }
    }
  }

  arrays_ready_ = true;
  std::tie(mean_areas_, stddev_areas_) = summarize(areas);
}

std::pair<Eigen::VectorXf, Eigen::VectorXf> ParticleAreaJob::summarize(const Eigen::MatrixXd& areas) {
  if (areas.cols() == 0) {
    return {};
  }
  Eigen::VectorXf mean(areas.rows());
  Eigen::VectorXf stddev(areas.rows());
  for (Eigen::Index r = 0; r < areas.rows(); r++) {
    // Row r holds one particle across the shapes: areas 80 and 120 give mean 100 and deviation 20.
    const auto [row_mean, row_stddev] = EigenUtils::compute_mean_and_stddev(areas, static_cast<int>(r));
    mean[r] = static_cast<float>(row_mean);
    stddev[r] = static_cast<float>(row_stddev);
  }
  return {mean, stddev};
}

void ParticleAreaJob::attach_arrays() {
  if (!arrays_ready_ || is_aborted()) {
    return;
  }
  for (const MeshArrays& painted : mesh_arrays_) {
    const vtkSmartPointer<vtkPolyData> poly_data = painted.mesh->get_poly_data();
    // The stored smart pointer keeps the old poly data alive, so a new one cannot reuse its
    // address and equal pointers mean the same object.
    if (poly_data != painted.poly_data) {
      continue;
    }
    for (const auto& array : painted.arrays) {
      if (!array || !array->GetName()) {
        continue;
      }
      poly_data->GetPointData()->RemoveArray(array->GetName());
      poly_data->GetPointData()->AddArray(array);
    }
  }
}

}  // namespace zorvane
