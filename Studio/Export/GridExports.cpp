/*
 * Saves surfaces, their point arrays and particles as one file per domain beside a chosen name.
 * The three per-domain exports go through the domains in index order and build each target with
 * domain_file_name. They differ in how they meet a failure: meshes stop and keep the error as the
 * last outcome, tables stop and return just the names written before it, particles carry on and
 * report each file. Meshes and tables are counted by the surfaces given, particles by the domain
 * names.
 */
#include "Export/GridExports.h"

#include <vtkPolyData.h>

#include <QDir>
#include <QFileInfo>

#include <Eigen/Core>

#include <stdexcept>
#include <utility>

#include "Export/ExportUtils.h"
#include "Mesh/Mesh.h"
#include "Utils/StringUtils.h"

namespace zorvane {

void write_mesh_file(vtkSmartPointer<vtkPolyData> poly_data, const QString& file) {
  if (!poly_data) {
    throw std::runtime_error("Error exporting mesh: not ready yet");
  }
  // Mesh::write picks the format by the suffix and saves atomically.
  Mesh mesh(poly_data);
  mesh.write(file.toStdString(), false);
}

// For out/mesh.vtk and the domain femur the parts are out, mesh, femur and vtk, which gives
// out/mesh_femur.vtk where the separator is a slash.
QString domain_file_name(const QString& file, const std::string& domain) {
  const QFileInfo info(file);
  return info.path() + QDir::separator() + info.completeBaseName() + "_" +
         QString::fromStdString(StringUtils::file_name_part(domain)) + "." + info.completeSuffix();
}

// With femur as the single name, i = 0 gives femur and i = 1 gives the text 1, so a surplus mesh
// still gets a file name.
std::string domain_name(const std::vector<std::string>& names, size_t i) {
  return i < names.size() ? names[i] : std::to_string(i);
}

std::vector<ExportedFile> export_domain_meshes(const QString& file,
                                               const std::vector<vtkSmartPointer<vtkPolyData>>& meshes,
                                               const std::vector<std::string>& names) {
  std::vector<ExportedFile> outcomes;
  for (size_t i = 0; i < meshes.size(); i++) {
    ExportedFile outcome{domain_file_name(file, domain_name(names, i)), ""};
    try {
      write_mesh_file(meshes[i], outcome.name);
    } catch (const std::exception& error) {
      outcome.error = error.what();
    }
    // Has to be read before the move below, after which outcome.error no longer holds a dependable
    // value.
    const bool failed = !outcome.error.empty();
    outcomes.push_back(std::move(outcome));
    if (failed) {
      break;
    }
  }
  return outcomes;
}

std::vector<QString> export_domain_scalars(const QString& file,
                                           const std::vector<vtkSmartPointer<vtkPolyData>>& meshes,
                                           const std::vector<std::string>& names) {
  std::vector<QString> written;
  for (size_t i = 0; i < meshes.size(); i++) {
    const QString name = domain_file_name(file, domain_name(names, i));
    // The null app is fine here because write_scalars ignores that parameter.
    if (!ExportUtils::write_scalars(nullptr, meshes[i], name)) {
      break;
    }
    written.push_back(name);
  }
  return written;
}

std::vector<ExportedFile> export_domain_particles(const QString& file, const std::vector<Eigen::VectorXd>& particles,
                                                  const std::vector<std::string>& names) {
  std::vector<ExportedFile> outcomes;
  for (size_t i = 0; i < names.size(); i++) {
    ExportedFile outcome{domain_file_name(file, names[i]), ""};
    const Eigen::VectorXd values = i < particles.size() ? particles[i] : Eigen::VectorXd();
    if (!write_particle_file(outcome.name.toStdString(), values)) {
      outcome.error = "Error writing particle file: " + outcome.name.toStdString();
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace zorvane
