// Analyze::run_offline_analysis: the offline analysis document and the mesh and particle
// files written beside it, all of them one set (StagedFiles) that replaces the earlier
// analysis in that folder only once every file of the new one was written.

#include <QString>
#include <vtkPolyData.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>

#include "Analyze/Analyze.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Analyze/StatisticsShapes.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Mesh/Mesh.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Particles/ParticleNormalEvaluation.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Project/Project.h"
#include "Durable/AtomicSave.h"
#include "Durable/StagedFiles.h"
#include "Utils/StringUtils.h"

namespace zorvane {

namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

//! Whether a folder has the file's name. It would fail the set only at its commit, after
//! all the reconstructions: the run fails at that file instead, as a write there did.
bool folder_in_the_way(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

//! Writes mesh `domain` of the group as legacy ASCII VTK, staged in `files`. A missing
//! mesh throws the mesh's "null meshPtr", like a reconstruction that produced no surface.
void write_mesh(StagedFiles& files, const MeshGroup& group, int domain, const fs::path& path) {
  vtkSmartPointer<vtkPolyData> poly_data;
  const auto& meshes = group.meshes();
  if (domain < static_cast<int>(meshes.size()) && meshes[static_cast<size_t>(domain)]) {
    poly_data = meshes[static_cast<size_t>(domain)]->get_poly_data();
  }
  Mesh mesh(poly_data);
  if (folder_in_the_way(path)) {
    throw std::invalid_argument("Failed to write mesh to " + path.string());
  }
  files.write(path.string(), [&](const std::string& staged) { mesh.write(staged, false); });
}

//! The domain's vector of a per-domain list; empty when the list is shorter.
Eigen::VectorXd domain_values(const std::vector<Eigen::VectorXd>& list, int domain) {
  return domain < static_cast<int>(list.size()) ? list[static_cast<size_t>(domain)] : Eigen::VectorXd();
}

void write_particles(StagedFiles& files, const Eigen::VectorXd& values, const fs::path& path) {
  if (folder_in_the_way(path)) {
    throw std::runtime_error("Unable to open " + path.string() + " for writing");
  }
  files.write(path.string(), [&](const std::string& staged) {
    if (!Particles::save_particles_file(staged, values)) {
      throw std::runtime_error("Unable to open " + staged + " for writing");
    }
  });
}

//! Names of one shape's files, domain by domain, as the document lists them.
struct FileNames {
  json meshes = json::array();
  json particles = json::array();
};

//! Writes the domain's mesh and particles to folder/base.vtk and folder/base.pts and
//! adds both names.
void write_domain_files(StagedFiles& files, const MeshGroup& meshes, const std::vector<Eigen::VectorXd>& particles,
                        int domain, const fs::path& folder, const std::string& base, FileNames& names) {
  write_mesh(files, meshes, domain, folder / (base + ".vtk"));
  write_particles(files, domain_values(particles, domain), folder / (base + ".pts"));
  names.meshes.push_back(base + ".vtk");
  names.particles.push_back(base + ".pts");
}

json to_array(const Eigen::VectorXd& values) {
  json array = json::array();
  for (Eigen::Index i = 0; i < values.size(); i++) {
    array.push_back(values[i]);
  }
  return array;
}

json chart(const std::string& title, const std::string& y_label, int modes, const Eigen::VectorXd& curve) {
  json object;
  object["title"] = title;
  object["type"] = "line";
  object["x_label"] = "Number of Modes";
  object["y_label"] = y_label;
  json x = json::array();
  for (int m = 1; m <= modes; m++) {
    x.push_back(m);
  }
  object["x"] = x;
  object["y"] = to_array(curve);
  return object;
}

//! Every shape must hold as many local and world particles per domain as the first:
//! the mean and mode shapes are split by the first shape's counts and the normal
//! angles read every shape's local particles of a domain.
void check_particle_counts(const std::vector<std::shared_ptr<Shape>>& shapes) {
  if (shapes.empty()) {
    return;
  }
  auto counts = [](const std::vector<Eigen::VectorXd>& domains) {
    std::vector<Eigen::Index> sizes;
    for (const auto& values : domains) {
      sizes.push_back(values.size());
    }
    return sizes;
  };
  const Particles& first = shapes[0]->get_particles();
  const auto local = counts(first.get_local_particles());
  const auto world = counts(first.get_world_particles());
  for (const auto& shape : shapes) {
    const Particles& particles = shape->get_particles();
    if (counts(particles.get_local_particles()) != local || counts(particles.get_world_particles()) != world) {
      throw std::runtime_error("Inconsistency in data, particle files must contain the same number of points");
    }
  }
}

//! Per domain, the angular spread of every particle's surface normals across the shapes,
//! in degrees rounded to two decimals.
json good_bad_angles(Analyze& analyze, const Project& project) {
  json angles_per_domain = json::array();
  const int domains_per_subject = project.get_number_of_domains_per_subject();
  for (int d = 0; d < domains_per_subject; d++) {
    std::vector<std::shared_ptr<VtkMeshWrapper>> wrappers;
    for (const auto& shape : analyze.get_shapes()) {
      const auto shape_wrappers = shape->get_groomed_mesh_wrappers();
      if (d >= static_cast<int>(shape_wrappers.size())) {
        throw std::runtime_error("Groomed mesh unavailable for domain " + std::to_string(d));
      }
      wrappers.push_back(shape_wrappers[static_cast<size_t>(d)]);
    }
    const Eigen::MatrixXd particles = analyze.get_local_particle_system(d).Particles();
    const Eigen::MatrixXd normals = ParticleNormalEvaluation::compute_particle_normals(particles, wrappers);
    const std::vector<double> angles = ParticleNormalEvaluation::evaluate_particle_normals(particles, normals);
    json rounded = json::array();
    for (double angle : angles) {
      // Two decimals, halves away from zero.
      rounded.push_back(std::round(angle * 100.0) / 100.0);
    }
    angles_per_domain.push_back(rounded);
  }
  return angles_per_domain;
}

}  // namespace

void Analyze::check_offline_analysis_options(double range, double steps) {
  if (!(range > 0.0) || !(range <= max_offline_analysis_range)) {
    throw std::invalid_argument(fmt::format("The range must be above 0 and at most {} standard deviations, not {}",
                                            max_offline_analysis_range, range));
  }
  if (!(steps >= 1.0) || !(steps <= max_offline_analysis_steps)) {
    throw std::invalid_argument(
        fmt::format("The number of steps must be from 1 to {}, not {}", max_offline_analysis_steps, steps));
  }
}

void Analyze::run_offline_analysis(std::string outfile, float range, float steps) {
  ZV_LOG_MESSAGE("Zorvane Offline Analysis");
  check_offline_analysis_options(range, steps);
  if (!project_->get_particles_present()) {
    throw std::runtime_error("Project has not been optimized, please run optimize first");
  }

  // The document would replace the project it describes.
  std::error_code same_error;
  if (!project_->get_filename().empty() && fs::equivalent(outfile, project_->get_filename(), same_error)) {
    throw std::runtime_error("The output file " + outfile + " is the project file");
  }

  // The folder is checked before the long work (the document would otherwise fail
  // only at the very end); it is not created.
  const fs::path folder = fs::path(outfile).parent_path();
  std::error_code error;
  if (outfile.empty() || (!folder.empty() && !fs::is_directory(folder, error))) {
    throw std::runtime_error("Unable to open " + outfile + " for writing");
  }
  // A folder given as the document would be filled with the mode meshes first.
  if (fs::is_directory(outfile, error)) {
    throw std::runtime_error("The output file " + outfile + " is a folder");
  }

  // Statistics over all shapes: an earlier run or group query may have left a group
  // pair selected.
  model_->set_group_selection("", "", "");
  if (!compute_stats()) {
    throw std::runtime_error("Unable to compute shape statistics");
  }

  const std::vector<double> eigenvalues = model_->get_stats().Eigenvalues();
  const Eigen::MatrixXd eigenvectors = model_->get_stats().Eigenvectors();
  const int E = static_cast<int>(eigenvalues.size());
  const auto C = static_cast<int>(eigenvectors.cols());
  // Descending, without the smallest: v_j is stored entry E - 1 - j.
  std::vector<double> descending;
  for (int j = E - 1; j >= 1; j--) {
    descending.push_back(eigenvalues[static_cast<size_t>(j)]);
  }
  double sum = 0.0;
  for (double v : descending) {
    sum += v;
  }

  // Inputs are checked before any file is written: a failure later on would leave a
  // half-written set of files beside an old document.
  check_particle_counts(shapes_);
  // Identical shapes have no modes: every explained variance would be 0 / 0 (or a
  // ratio of rounding errors).
  if (!model_->shapes_vary()) {
    throw std::runtime_error(shapes_do_not_vary_message);
  }
  const json angles_per_domain = good_bad_angles(*this, *project_);

  const int N = static_cast<int>(shapes_.size());
  const std::vector<std::string> domain_names = project_->get_domain_names();
  const int D = static_cast<int>(domain_names.size());

  // Every file goes to its hidden name beside its target and the set is put in place at
  // the end, after the document: a run that fails half-way keeps the earlier analysis of
  // the folder whole, and the files are written in place and flushed as one batch, so
  // that the folder is not scanned and flushed again for each of its thousands of files.
  StagedFiles files(fs::absolute(outfile).string());

  json doc;
  doc["number_of_modes"] = N - 1;
  ZV_LOG_MESSAGE("number of modes: {}", N - 1);
  doc["domains"] = domain_names;

  {
    auto mean = get_mean_shape();
    const MeshGroup meshes = mean->get_reconstructed_meshes(true);
    const auto local = mean->get_particles().get_local_particles();
    FileNames names;
    for (int d = 0; d < D; d++) {
      write_domain_files(files, meshes, local, d, folder, "mean_shape_" + std::to_string(d), names);
    }
    json mean_object;
    mean_object["meshes"] = names.meshes;
    mean_object["particle_files"] = names.particles;
    doc["mean"] = mean_object;
  }

  // Half the steps on each side of the mean (the product in double precision,
  // truncated); the increment is computed in single precision, so the default first
  // step is 0.30000001192092896.
  const double half = std::trunc(static_cast<double>(steps) * 0.5);
  const double increment = half > 0 ? static_cast<double>(range / static_cast<float>(half)) : 0.0;

  json modes = json::array();
  double cumulative = 0.0;
  for (int k = 0; k <= N - 2; k++) {
    const double v = k < static_cast<int>(descending.size()) ? descending[static_cast<size_t>(k)] : 0.0;
    cumulative += v;
    const double explained = v / sum * 100.0;
    const double cumulative_explained = cumulative / sum * 100.0;
    json mode;
    mode["mode"] = k + 1;
    mode["eigen_value"] = v;
    mode["explained_variance"] = explained;
    mode["cumulative_explained_variance"] = cumulative_explained;
    ZV_LOG_MESSAGE("eigen value [{}]: {}", k, v);
    ZV_LOG_MESSAGE("explained_variance [{}]: {:.2f}", k, explained);
    ZV_LOG_MESSAGE("cumulative_explained_variance [{}]: {:.2f}", k, cumulative_explained);

    // A tiny negative eigenvalue from rounding counts as 0.
    const int column = C - 1 - k;
    const double lambda =
        column >= 0 && column < E ? std::sqrt(std::max(0.0, eigenvalues[static_cast<size_t>(column)])) : 0.0;

    json pca_values = json::array();
    // The mode's shapes are warped together: one pass over the warp for all of them.
    std::vector<Particles> mode_points;
    for (double i = 1; i <= half; i++) {
      mode_points.push_back(get_shape_points(k, -i * increment));
      mode_points.push_back(get_shape_points(k, i * increment));
    }
    const std::vector<std::shared_ptr<Shape>> mode_shapes = create_shapes_from_points(std::move(mode_points));
    size_t next_mode_shape = 0;
    auto mode_shape = [&](const std::string& side, double t, const std::string& text) {
      auto shape = mode_shapes.at(next_mode_shape++);
      const MeshGroup meshes = shape->get_reconstructed_meshes(true);
      const auto world = shape->get_particles().get_world_particles();
      json object;
      object["pca_value"] = t;
      object["lambda"] = t * lambda;
      FileNames names;
      for (int d = 0; d < D; d++) {
        const std::string base = "pca_mode_" + std::to_string(k + 1) + "_domain_" + std::to_string(d) + "_" + side +
                                 "_" + text;
        write_domain_files(files, meshes, world, d, folder, base, names);
      }
      object["meshes"] = names.meshes;
      object["particles"] = names.particles;
      pca_values.push_back(object);
    };
    for (double i = 1; i <= half; i++) {
      const double value = i * increment;
      const std::string text = QString::number(value, 'g', 2).toStdString();
      mode_shape("minus", -value, text);
      mode_shape("plus", value, text);
    }
    mode["pca_values"] = pca_values;
    modes.push_back(mode);
  }

  // The largest mode first, the smallest (column 0) left out.
  json vectors = json::array();
  for (int c = C - 1; c >= 1; c--) {
    for (Eigen::Index r = 0; r < eigenvectors.rows(); r++) {
      vectors.push_back(eigenvectors(r, c));
    }
  }
  doc["eigen_vectors"] = vectors;
  doc["eigen_values"] = eigenvalues;
  doc["modes"] = modes;

  const ParticleShapeStatistics& stats = model_->get_stats();
  const int chart_modes = stats.get_num_modes();
  const std::function<void(float)> no_progress;
  json charts = json::array();
  charts.push_back(chart("Compactness", "Explained Variance", chart_modes, stats.get_compactness(no_progress)));
  charts.push_back(chart("Generalization", "Generalization", chart_modes, stats.get_generalization(no_progress)));
  charts.push_back(chart("Specificity", "Specificity", chart_modes, stats.get_specificity(no_progress)));
  doc["charts"] = charts;

  json samples = json::array();
  Shape::reconstruct_together(shapes_);
  for (int i = 0; i < N; i++) {
    const MeshGroup meshes = shapes_[static_cast<size_t>(i)]->get_reconstructed_meshes(true);
    json names = json::array();
    for (int d = 0; d < D; d++) {
      const std::string name = "sample_" + std::to_string(i) + "_" + std::to_string(d) + ".vtk";
      write_mesh(files, meshes, d, folder / name);
      names.push_back(name);
    }
    samples.push_back(names);
  }
  doc["reconstructed_samples"] = samples;

  const int domains_per_subject = project_->get_number_of_domains_per_subject();
  json groups = json::array();
  for (const std::string& column : project_->get_group_names()) {
    const std::vector<std::string> values = project_->get_group_values(column);
    for (size_t a = 0; a < values.size(); a++) {
      for (size_t b = a + 1; b < values.size(); b++) {
        json group;
        group["name"] = column;
        group["group1"] = values[a];
        group["group2"] = values[b];
        // A failure is logged by compute_stats; the group shapes are then empty.
        set_group_selection(column, values[a], values[b]);

        const std::string prefix =
            "group_" + StringUtils::file_name_part(column) + "_" + StringUtils::file_name_part(values[a]) + "_" +
            StringUtils::file_name_part(values[b]) + "_";
        json ratios = json::array();
        std::vector<Particles> group_points;
        for (int r = 0; r <= 10; r++) {
          group_points.push_back(get_group_shape_particles(r / 10.0));
        }
        const std::vector<std::shared_ptr<Shape>> group_shapes = create_shapes_from_points(std::move(group_points));
        for (int r = 0; r <= 10; r++) {
          const double ratio = r / 10.0;
          auto shape = group_shapes.at(static_cast<size_t>(r));
          const auto world = shape->get_particles().get_world_particles();
          FileNames names;
          for (int d = 0; d < domains_per_subject; d++) {
            const MeshGroup meshes = shape->get_reconstructed_meshes(true);
            const std::string base = prefix + std::to_string(r) + "_" + std::to_string(d);
            write_domain_files(files, meshes, world, d, folder, base, names);
          }
          json entry;
          entry["ratio"] = ratio;
          entry["meshes"] = names.meshes;
          entry["particles"] = names.particles;
          ratios.push_back(entry);
        }
        group["values"] = ratios;
        groups.push_back(group);
      }
    }
  }
  doc["groups"] = groups;

  doc["good_bad_angles"] = angles_per_domain;

  // Serialised before the file is opened: text that is not UTF-8 fails here and
  // leaves an existing document untouched.
  const std::string text = doc.dump(4, ' ', false);
  files.write(outfile, [&](const std::string& staged) {
    AtomicSave::writeStream(
        staged, [&](std::ostream& out) { out << text; }, "Unable to open " + outfile + " for writing",
        "Unable to write " + outfile, false);
  });
  files.commit();
}

}  // namespace zorvane
