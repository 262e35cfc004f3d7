// The main window's exports: the statistics of the analysis panel (eigenvalues,
// eigenvectors, PCA scores, mode particles, sample meshes), what the viewer grid shows
// (meshes, particles, scalar tables) and the screenshot and PCA montage dialog. Each
// export asks for a name first and reports through the window's message slots.
#include <vtkPolyData.h>

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <exception>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Data/ExportUtils.h"
#include "Data/Session.h"
#include "Interface/ExportImageDialog.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Mesh/Mesh.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Utils/AtomicSave.h"
#include "Utils/StringUtils.h"
#include "Utils/StudioUtils.h"
#include "Visualization/Visualizer.h"

namespace zorvane {

namespace {

//! Writes a text file through AtomicSave (the old file stays when anything fails). A
//! file that cannot be created reports "Unable to open <name> for writing", a failed
//! write "Error writing file: <name>"; false then.
bool write_text_file(ZorvaneStudioApp* app, const std::string& name, const std::function<void(std::ostream&)>& write) {
  try {
    AtomicSave::writeStream(name, write, "Unable to open " + name + " for writing", "Error writing file: " + name);
  } catch (const std::runtime_error& error) {
    app->handle_error(error.what());
    return false;
  }
  return true;
}

//! The file of one domain: beside the chosen file, its complete base name, "_", the
//! domain's name made safe for a path, and its complete suffix (a.b.vtk, femur:
//! a_femur.b.vtk). Domain names come from the project file, so a name such as "../x"
//! must not lead out of the chosen folder.
QString domain_file_name(const QString& filename, const std::string& domain) {
  const QFileInfo info(filename);
  return info.path() + QDir::separator() + info.completeBaseName() + "_" +
         QString::fromStdString(StringUtils::file_name_part(domain)) + "." + info.completeSuffix();
}

//! Domain `i`'s name, its number when the project lists fewer names.
std::string domain_name(const std::vector<std::string>& names, size_t i) {
  return i < names.size() ? names[i] : std::to_string(i);
}

}  // namespace

// ---- statistics ---------------------------------------------------------------------------

void ZorvaneStudioApp::on_actionExport_Eigenvalues_triggered() {
  const QString filename = ExportUtils::get_save_filename(this, tr("Export Eigenvalue EVAL file"),
                                                          tr("EVAL files (*.eval)"), ".eval");
  if (filename.isEmpty()) {
    return;
  }
  const ParticleShapeStatistics stats = analysis_tool_->get_stats();
  const std::vector<double>& values = stats.Eigenvalues();
  const std::string name = filename.toStdString();
  // Largest first; the last (near-zero) eigenvalue that centring leaves is not written.
  const bool written = write_text_file(this, name, [&values](std::ostream& out) {
    for (size_t i = values.size(); i-- > 1;) {
      out << values[i] << "\n";
    }
  });
  if (written) {
    handle_message("Successfully exported eigenvalue EVAL file: " + name);
  }
}

void ZorvaneStudioApp::on_actionExport_Eigenvectors_triggered() {
  const QString filename = ExportUtils::get_save_filename(this, tr("Export Eigenvector EVAL file"),
                                                          tr("EVAL files (*.eval)"), ".eval");
  if (filename.isEmpty()) {
    return;
  }
  const ParticleShapeStatistics stats = analysis_tool_->get_stats();
  const Eigen::MatrixXd& vectors = stats.Eigenvectors();
  QString base = filename;
  if (base.endsWith(".eval")) {
    base.chop(5);
  }
  const Eigen::Index columns = vectors.cols();
  for (Eigen::Index k = 0; k + 1 < columns; k++) {
    const std::string name = (base + QString::number(k) + ".eval").toStdString();
    const Eigen::VectorXd column = vectors.col(columns - 1 - k);
    const bool written = write_text_file(this, name, [&column](std::ostream& out) {
      for (Eigen::Index i = 0; i < column.size(); i++) {
        out << column[i] << ((i + 1) % 3 == 0 ? "\n" : "    ");
      }
    });
    if (!written) {
      return;
    }
  }
  handle_message("Successfully exported eigenvector EVAL files: " + filename.toStdString());
}

void ZorvaneStudioApp::on_action_export_pca_scores_triggered() {
  const QString filename =
      ExportUtils::get_save_filename(this, tr("Export PCA Scores"), tr("CSV files (*.csv)"), ".csv");
  if (filename.isEmpty()) {
    return;
  }
  ParticleShapeStatistics stats = analysis_tool_->get_stats();
  try {
    stats.PrincipalComponentProjections();
    stats.WriteCSVFile2(filename.toStdString());
  } catch (const std::exception& error) {
    handle_error(error.what());
    return;
  }
  handle_message("Saved: " + filename.toStdString());
}

void ZorvaneStudioApp::on_actionExport_PCA_Mode_Points_triggered() {
  const QString filename = ExportUtils::get_save_filename(this, tr("Save PCA Mode Particle files"),
                                                          tr("Particle files (*.particles)"), ".particles");
  if (filename.isEmpty()) {
    return;
  }
  const double range = preferences_.get_pca_range();
  const int steps = preferences_.get_pca_steps();
  const int mode = analysis_tool_->get_pca_mode();
  const int half = static_cast<int>(steps * 0.5);
  const double increment = half > 0 ? range / half : 0.0;

  QString base = filename;
  if (base.endsWith(".particles")) {
    base.chop(10);
  }
  const auto write = [this, mode](const QString& name, double value) {
    const Particles particles = analysis_tool_->get_shape_points(mode, value);
    if (!write_particle_file(name.toStdString(), particles.get_combined_global_particles())) {
      handle_error("Error writing particle file: " + name.toStdString());
      return false;
    }
    return true;
  };

  if (!write(base + "_mean.particles", 0.0)) {
    return;
  }
  const QString prefix = base + "_mode_" + QString::number(mode);
  for (int step = 1; step <= half; step++) {
    const double value = step * increment;
    const QString text = QString::number(value, 'g', 2);
    if (!write(prefix + "_minus_" + text + ".pts", -value) || !write(prefix + "_plus_" + text + ".pts", value)) {
      return;
    }
  }
  handle_message("Successfully exported PCA Mode particle files");
}

void ZorvaneStudioApp::on_actionExport_PCA_Mesh_triggered() {
  const QString filename = ExportUtils::get_save_filename(
      this, tr("Export PCA Mesh"), tr("Supported types (*.vtk *.ply *.vtp *.obj *.stl)"), ".vtk");
  if (filename.isEmpty()) {
    return;
  }
  if (analysis_tool_->get_analysis_mode() != AnalysisTool::MODE_ALL_SAMPLES_C) {
    if (write_mesh(visualizer_->get_current_mesh(0), filename)) {
      handle_message("Successfully exported PCA Mesh file: " + filename.toStdString());
    }
    return;
  }

  // Shape i goes to stem + i + "." + suffix: the stem ends before the name's last '.',
  // the suffix starts after its first one (a.b.vtk gives a.b0.b.vtk). Only the file's
  // own name is searched for the '.', never its folder.
  const QFileInfo info(filename);
  const QString suffix = info.completeSuffix();
  QString stem = filename;
  if (info.fileName().contains('.')) {
    stem = filename.left(filename.lastIndexOf('.'));
  }
  const auto shapes = session_->get_shapes();
  bool all_written = true;
  for (size_t i = 0; i < shapes.size(); i++) {
    MeshGroup meshes = shapes[i]->get_reconstructed_meshes(false);
    vtkSmartPointer<vtkPolyData> poly_data;
    if (!meshes.meshes().empty() && meshes.meshes()[0]) {
      poly_data = meshes.meshes()[0]->get_poly_data();
    }
    const QString name = stem + QString::number(i) + "." + suffix;
    if (!write_mesh(poly_data, name)) {
      all_written = false;
    }
  }
  if (all_written) {
    handle_message("Successfully exported PCA Mesh files: " + filename.toStdString());
  }
}

bool ZorvaneStudioApp::write_particle_file(std::string path, Eigen::VectorXd values) {
  return Particles::save_particles_file(path, values);
}

// ---- what the grid shows ------------------------------------------------------------------

void ZorvaneStudioApp::action_export_current_mesh_triggered(int index) {
  const bool single = StudioUtils::ask_multiple_domains_as_single(this, session_->get_project());
  const QString filename = ExportUtils::get_save_filename(this, tr("Export Mesh"), get_mesh_file_filter(), ".vtk");
  if (filename.isEmpty()) {
    return;
  }
  if (single) {
    if (write_mesh(visualizer_->get_current_mesh(index), filename)) {
      handle_message("Wrote: " + filename.toStdString());
    }
    return;
  }
  const auto meshes = visualizer_->get_current_meshes_transformed(index);
  if (meshes.empty()) {
    handle_error("Error exporting mesh: not ready yet");
    return;
  }
  const auto names = session_->get_project()->get_domain_names();
  for (size_t i = 0; i < meshes.size(); i++) {
    const QString name = domain_file_name(filename, domain_name(names, i));
    if (!write_mesh(meshes[i], name)) {
      return;
    }
    handle_message("Wrote: " + name.toStdString());
  }
}

void ZorvaneStudioApp::on_action_export_mesh_scalars_triggered() {
  const bool single = StudioUtils::ask_multiple_domains_as_single(this, session_->get_project());
  const QString filename =
      ExportUtils::get_save_filename(this, tr("Export Mesh Scalars"), tr("CSV files (*.csv)"), ".csv");
  if (filename.isEmpty()) {
    return;
  }
  if (single) {
    write_scalars(visualizer_->get_current_mesh(0), filename);
    return;
  }
  const auto meshes = visualizer_->get_current_meshes_transformed(0);
  if (meshes.empty()) {
    ZV_LOG_ERROR("{}", "Error exporting mesh: not ready yet");
    return;
  }
  const auto names = session_->get_project()->get_domain_names();
  for (size_t i = 0; i < meshes.size(); i++) {
    const QString name = domain_file_name(filename, domain_name(names, i));
    if (!write_scalars(meshes[i], name)) {
      return;
    }
    handle_message("Wrote: " + name.toStdString());
  }
}

void ZorvaneStudioApp::on_action_export_current_particles_triggered() {
  const bool single = StudioUtils::ask_multiple_domains_as_single(this, session_->get_project());
  const QString filename = ExportUtils::get_save_filename(this, tr("Export Current Particles"),
                                                          tr("Particle files (*.particles)"), ".particles");
  if (filename.isEmpty()) {
    return;
  }
  const Particles particles = visualizer_->get_current_shape();
  const auto report = [this](const QString& name, bool written) {
    if (written) {
      handle_message("Wrote: " + name.toStdString());
    } else {
      handle_error("Error writing particle file: " + name.toStdString());
    }
  };
  if (single) {
    report(filename, write_particle_file(filename.toStdString(), particles.get_combined_global_particles()));
    return;
  }
  // Every domain is tried, also after a failure.
  const auto names = session_->get_project()->get_domain_names();
  const auto world = particles.get_world_particles();
  for (size_t i = 0; i < names.size(); i++) {
    const QString name = domain_file_name(filename, names[i]);
    // A shape with fewer domains than the project (or none shown) writes empty files,
    // as the combined export of no particles does.
    const Eigen::VectorXd values = i < world.size() ? world[i] : Eigen::VectorXd();
    report(name, write_particle_file(name.toStdString(), values));
  }
}

void ZorvaneStudioApp::action_export_particle_scalars_triggered() {
  const QString filename =
      ExportUtils::get_save_filename(this, tr("Export Particle Scalars"), tr("CSV files (*.csv)"), ".csv");
  if (filename.isEmpty()) {
    return;
  }
  const vtkSmartPointer<vtkPolyData> poly_data = visualizer_->get_current_particle_poly_data();
  if (!poly_data) {
    handle_error("Error exporting particle scalars: invalid data");
    return;
  }
  if (write_scalars(poly_data, filename)) {
    handle_message("Wrote: " + filename.toStdString());
  }
}

void ZorvaneStudioApp::action_export_all_subjects_particle_scalars_triggered() {
  ExportUtils::export_all_subjects_particle_scalars(this, session_);
}

void ZorvaneStudioApp::handle_lightbox_right_click(int index) {
  auto* menu = new QMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction("Export Mesh");
  connect(menu, &QMenu::triggered, this, [this, index](QAction*) { action_export_current_mesh_triggered(index); });
  menu->popup(QCursor::pos());
}

QString ZorvaneStudioApp::get_mesh_file_filter() {
  return tr("VTK files (*.vtk);;PLY files (*.ply);;VTP files (*.vtp);;OBJ files (*.obj);;STL files (*.stl)");
}

bool ZorvaneStudioApp::write_mesh(vtkSmartPointer<vtkPolyData> poly_data, QString filename) {
  if (!poly_data) {
    handle_error("Error exporting mesh: not ready yet");
    return false;
  }
  try {
    // Mesh::write picks the format by the suffix and saves atomically.
    Mesh mesh(poly_data);
    mesh.write(filename.toStdString(), false);
  } catch (const std::exception& error) {
    handle_error(error.what());
    return false;
  }
  return true;
}

bool ZorvaneStudioApp::write_scalars(vtkSmartPointer<vtkPolyData> poly_data, QString filename) {
  return ExportUtils::write_scalars(this, poly_data, filename);
}

// ---- images -------------------------------------------------------------------------------

void ZorvaneStudioApp::action_export_screenshot_triggered() {
  ExportImageDialog dialog(this, preferences_, analysis_tool_, visualizer_, false);
  dialog.exec();
}

void ZorvaneStudioApp::action_export_pca_montage_triggered() {
  ExportImageDialog dialog(this, preferences_, analysis_tool_, visualizer_, true);
  dialog.exec();
}

}  // namespace zorvane
