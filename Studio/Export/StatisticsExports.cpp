#include "Export/StatisticsExports.h"

#include <vtkPolyData.h>

#include <QFileInfo>

#include <Eigen/Core>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "Analyze/Particles.h"
#include "Analyze/ShapeModel.h"
#include "Durable/AtomicSave.h"
#include "Utils/IndependentFiles.h"
#include "Export/GridExports.h"
#include "Particles/ParticleShapeStatistics.h"

namespace zorvane {

namespace {

//! Writes a text file through AtomicSave with the messages every export reports, naming
//! `shown` (the export's file, where `name` is a set's staged name for it).
void write_text(const std::string& name, const std::function<void(std::ostream&)>& write,
                const std::string& shown) {
  AtomicSave::writeStream(name, write, "Unable to open " + shown + " for writing", "Error writing file: " + shown);
}

void write_text(const std::string& name, const std::function<void(std::ostream&)>& write) {
  write_text(name, write, name);
}

//! `file` without the ending, the whole name when it does not end so.
QString strip_ending(const QString& file, const QString& ending) {
  QString base = file;
  if (base.endsWith(ending)) {
    base.chop(ending.size());
  }
  return base;
}

//! A file of an export and the writer that fills the file it is given.
using FileWriter = std::pair<std::string, std::function<void(const std::string&)>>;

//! Writes the files in order as one set (`IndependentFiles`): the folder is scanned and
//! flushed once for them all. The first that fails ends the export with its message once
//! the files before it are in place, as when each was saved on its own.
void write_in_order(std::vector<FileWriter> files) {
  IndependentFiles set;
  for (auto& [name, write] : files) {
    const std::string error = set.write(name, std::move(write));
    if (!error.empty()) {
      set.commit();
      throw std::runtime_error(error);
    }
  }
  for (const auto& outcome : set.commit()) {
    if (!outcome.error.empty()) throw std::runtime_error(outcome.error);
  }
}

}  // namespace

bool write_particle_file(const std::string& path, const Eigen::VectorXd& values) {
  return Particles::save_particles_file(path, values);
}

void export_eigenvalues(const std::string& file, ShapeModel& model) {
  model.compute_stats();
  const std::vector<double>& eigenvalues = model.get_stats().Eigenvalues();
  // Largest first; the last (near-zero) eigenvalue that centring leaves is not written.
  write_text(file, [&eigenvalues](std::ostream& out) {
    for (size_t i = eigenvalues.size(); i-- > 1;) {
      out << eigenvalues[i] << "\n";
    }
  });
}

std::vector<std::string> export_eigenvectors(const QString& file, ShapeModel& model) {
  model.compute_stats();
  const Eigen::MatrixXd& eigenvectors = model.get_stats().Eigenvectors();
  const QString base = strip_ending(file, ".eval");
  const Eigen::Index columns = eigenvectors.cols();
  std::vector<FileWriter> files;
  std::vector<std::string> written;
  for (Eigen::Index k = 0; k + 1 < columns; k++) {
    const std::string name = (base + QString::number(k) + ".eval").toStdString();
    const Eigen::VectorXd column = eigenvectors.col(columns - 1 - k);
    files.push_back({name, [column, name](const std::string& staged) {
                       write_text(
                           staged,
                           [&column](std::ostream& out) {
                             for (Eigen::Index i = 0; i < column.size(); i++) {
                               out << column[i] << ((i + 1) % 3 == 0 ? "\n" : "    ");
                             }
                           },
                           name);
                     }});
    written.push_back(name);
  }
  write_in_order(std::move(files));
  return written;
}

void export_pca_scores(const std::string& file, ShapeModel& model) {
  model.compute_stats();
  // The scores are computed on a copy: the model keeps its statistics as they are.
  ParticleShapeStatistics stats = model.get_stats();
  // One shape gives the means without modes: there are no component scores to write,
  // only the table's header, as the eigenvalue export writes an empty list.
  if (stats.SampleSize() < 2 || stats.Eigenvalues().size() != stats.SampleSize()) {
    write_text(file, [](std::ostream& out) { out << "Group\n"; });
    return;
  }
  stats.PrincipalComponentProjections();
  stats.WriteCSVFile2(file);
}

std::vector<ModeParticleFile> mode_particle_files(const QString& file, double range, int steps, int mode) {
  const int half = static_cast<int>(steps * 0.5);
  const double increment = half > 0 ? range / half : 0.0;
  const QString base = strip_ending(file, ".particles");
  std::vector<ModeParticleFile> files = {{base + "_mean.particles", 0.0}};
  const QString prefix = base + "_mode_" + QString::number(mode);
  for (int step = 1; step <= half; step++) {
    const double value = step * increment;
    const QString text = QString::number(value, 'g', 2);
    files.push_back({prefix + "_minus_" + text + ".pts", -value});
    files.push_back({prefix + "_plus_" + text + ".pts", value});
  }
  return files;
}

void export_mode_particles(const QString& file, double range, int steps, int mode, ShapeModel& model) {
  std::vector<FileWriter> files;
  for (const ModeParticleFile& target : mode_particle_files(file, range, steps, mode)) {
    const std::string name = target.name.toStdString();
    const Eigen::VectorXd values = model.get_shape_points(mode, target.value).get_combined_global_particles();
    files.push_back({name, [values, name](const std::string& staged) {
                       if (!write_particle_file(staged, values)) {
                         throw std::runtime_error("Error writing particle file: " + name);
                       }
                     }});
  }
  write_in_order(std::move(files));
}

QString sample_mesh_file_name(const QString& file, int index) {
  const QFileInfo info(file);
  QString stem = file;
  if (info.fileName().contains('.')) {
    stem = file.left(file.lastIndexOf('.'));
  }
  return stem + QString::number(index) + "." + info.completeSuffix();
}

std::vector<ExportedFile> export_sample_meshes(const QString& file,
                                               const std::vector<vtkSmartPointer<vtkPolyData>>& meshes) {
  IndependentFiles files;
  for (size_t i = 0; i < meshes.size(); i++) {
    const std::string name = sample_mesh_file_name(file, static_cast<int>(i)).toStdString();
    if (!meshes[i]) {
      files.skip(name, "Error exporting mesh: not ready yet");
      continue;
    }
    vtkSmartPointer<vtkPolyData> mesh = meshes[i];
    files.write(name, [mesh](const std::string& staged) { write_mesh_file(mesh, QString::fromStdString(staged)); });
  }
  std::vector<ExportedFile> outcomes;
  for (auto& outcome : files.commit()) {
    outcomes.push_back({QString::fromStdString(outcome.name), std::move(outcome.error)});
  }
  return outcomes;
}

}  // namespace zorvane
