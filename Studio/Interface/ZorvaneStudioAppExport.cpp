// The main window's exports: the statistics of the analysis panel (eigenvalues,
// eigenvectors, PCA scores, mode particles, sample meshes), what the viewer grid shows
// (meshes, particles, scalar tables) and the screenshot and PCA montage dialog. Each
// slot asks for a name, hands it and the data to one writer (Export/StatisticsExports.h,
// Export/GridExports.h, ExportUtils) and reports through the window's message slots.
#include <vtkPolyData.h>

#include <QCursor>
#include <QMenu>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Export/ExportUtils.h"
#include "Export/GridExports.h"
#include "Export/StatisticsExports.h"
#include "Interface/ExportImageDialog.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Utils/StudioUtils.h"
#include "Visualization/Visualizer.h"

namespace zorvane {

namespace {

//! Runs an export; its failure's text goes to the error popup. True when it succeeded.
bool report_failure(ZorvaneStudioApp* app, const std::function<void()>& run) {
  // Only exceptions derived from std::exception are caught; anything else passes through to the
  // caller. The callable runs to its end before this returns, which is why the slots can hand in
  // lambdas that capture their locals by reference.
  try {
    run();
  } catch (const std::exception& error) {
    app->handle_error(error.what());
    return false;
  }
  return true;
}

//! Reports every file of an export: `written` + its name for a file written (nothing
//! when `written` is empty), the error otherwise. True when every file was written.
bool report_each(ZorvaneStudioApp* app, const std::vector<ExportedFile>& files, const std::string& written) {
  // An empty list counts as success, since only a file with an error text clears this flag.
  bool all = true;
  for (const ExportedFile& file : files) {
    // A failed file does not stop the loop. With three files of which the second failed and a
    // non-empty prefix, the user gets a message, an error and a message, and the caller gets
    // false.
    if (!file.error.empty()) {
      app->handle_error(file.error);
      all = false;
    } else if (!written.empty()) {
      app->handle_message(written + file.name.toStdString());
    }
  }
  return all;
}

//! The first domain's reconstructed mesh of every shape, null where it is not built yet.
std::vector<vtkSmartPointer<vtkPolyData>> reconstructed_sample_meshes(
    const std::vector<std::shared_ptr<Shape>>& shapes) {
  std::vector<vtkSmartPointer<vtkPolyData>> meshes;
  for (const auto& shape : shapes) {
    // Only meshes that already exist are wanted here; a shape without one is passed on as null
    // instead of holding up the export.
    MeshGroup group = shape->get_reconstructed_meshes(false);
    vtkSmartPointer<vtkPolyData> poly_data;
    // The list may be empty, and its first entry may itself be null, so both are tested before the
    // entry is dereferenced. Otherwise the smart pointer keeps its initial null.
    if (!group.meshes().empty() && group.meshes()[0]) {
      poly_data = group.meshes()[0]->get_poly_data();
    }
    // Pushed even when null, so that entry i always belongs to shape i. For three shapes with the
    // second not built, the result is mesh, null, mesh.
    meshes.push_back(poly_data);
  }
  return meshes;
}

}  // namespace

// ---- statistics ---------------------------------------------------------------------------

void ZorvaneStudioApp::on_actionExport_Eigenvalues_triggered() {
  const QString filename = ExportUtils::get_save_filename(this, tr("Export Eigenvalue EVAL file"),
                                                          tr("EVAL files (*.eval)"), ".eval");
  // An empty name means that no file was chosen; the slot then ends without a message, as the
  // other exports here do.
  if (filename.isEmpty()) {
    return;
  }
  const std::string name = filename.toStdString();
  // The success message depends on the returned flag: after a failure the error popup has already
  // been shown, and nothing more is said.
  if (report_failure(this, [&] { export_eigenvalues(name, session_->get_shape_model()); })) {
    handle_message("Successfully exported eigenvalue EVAL file: " + name);
  }
}

void ZorvaneStudioApp::on_actionExport_Eigenvectors_triggered() {
  const QString filename = ExportUtils::get_save_filename(this, tr("Export Eigenvector EVAL file"),
                                                          tr("EVAL files (*.eval)"), ".eval");
  if (filename.isEmpty()) {
    return;
  }
  // The writer takes the QString itself, as it derives the names of several files from this one
  // choice.
  if (report_failure(this, [&] { export_eigenvectors(filename, session_->get_shape_model()); })) {
    handle_message("Successfully exported eigenvector EVAL files: " + filename.toStdString());
  }
}

void ZorvaneStudioApp::on_action_export_pca_scores_triggered() {
  const QString filename =
      ExportUtils::get_save_filename(this, tr("Export PCA Scores"), tr("CSV files (*.csv)"), ".csv");
  if (filename.isEmpty()) {
    return;
  }
  if (report_failure(this, [&] { export_pca_scores(filename.toStdString(), session_->get_shape_model()); })) {
    handle_message("Saved: " + filename.toStdString());
  }
}

void ZorvaneStudioApp::on_actionExport_PCA_Mode_Points_triggered() {
  const QString filename = ExportUtils::get_save_filename(this, tr("Save PCA Mode Particle files"),
                                                          tr("Particle files (*.particles)"), ".particles");
  if (filename.isEmpty()) {
    return;
  }
  // The mode is read once, after the dialog has closed, and handed over by value along with the
  // range and step count from the preferences.
  const int mode = analysis_tool_->get_pca_mode();
  if (report_failure(this, [&] {
        export_mode_particles(filename, preferences_.get_pca_range(), preferences_.get_pca_steps(), mode,
                              session_->get_shape_model());
      })) {
    handle_message("Successfully exported PCA Mode particle files");
  }
}

void ZorvaneStudioApp::on_actionExport_PCA_Mesh_triggered() {
  const QString filename = ExportUtils::get_save_filename(
      this, tr("Export PCA Mesh"), tr("Supported types (*.vtk *.ply *.vtp *.obj *.stl)"), ".vtk");
  if (filename.isEmpty()) {
    return;
  }
  // Outside the all-samples mode the analysis view shows a single shape, so the mesh of tile 0 is
  // the whole export. In the all-samples mode one mesh per shape is written below.
  if (analysis_tool_->get_analysis_mode() != AnalysisTool::MODE_ALL_SAMPLES_C) {
    if (write_mesh(visualizer_->get_current_mesh(0), filename)) {
      handle_message("Successfully exported PCA Mesh file: " + filename.toStdString());
    }
    return;
  }
  // The empty prefix silences the per-file messages, which could be one for every sample. Failures
  // still appear one by one, and the summary follows only when no file failed.
  if (report_each(this, export_sample_meshes(filename, reconstructed_sample_meshes(session_->get_shapes())), "")) {
    handle_message("Successfully exported PCA Mesh files: " + filename.toStdString());
  }
}

// ---- what the grid shows ------------------------------------------------------------------

void ZorvaneStudioApp::action_export_current_mesh_triggered(int index) {
  // Asked before the file name, because the answer decides whether that name stands for one file
  // or is the base for one file per domain.
  const bool single = StudioUtils::ask_multiple_domains_as_single(this, session_->get_project());
  const QString filename = ExportUtils::get_save_filename(this, tr("Export Mesh"), get_mesh_file_filter(), ".vtk");
  if (filename.isEmpty()) {
    return;
  }
  if (single) {
    // write_mesh has already reported a failure when it returns false, so no else branch is
    // needed.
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
  // The result can be ignored: each file, written or failed, has been reported by name inside the
  // call.
  report_each(this, export_domain_meshes(filename, meshes, session_->get_project()->get_domain_names()), "Wrote: ");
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
  // The writer returns the names of its files, which are reported singly because each domain has
  // its own.
  for (const QString& name : export_domain_scalars(filename, meshes, session_->get_project()->get_domain_names())) {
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
  // Fetched once for both branches: the single file takes the combined global particles, the split
  // export takes the world particles domain by domain.
  const Particles particles = visualizer_->get_current_shape();
  if (single) {
    const std::string name = filename.toStdString();
    // This writer signals failure by its return value, so the error text is built here instead of
    // going through report_failure.
    if (write_particle_file(name, particles.get_combined_global_particles())) {
      handle_message("Wrote: " + name);
    } else {
      handle_error("Error writing particle file: " + name);
    }
    return;
  }
  report_each(this,
              export_domain_particles(filename, particles.get_world_particles(),
                                      session_->get_project()->get_domain_names()),
              "Wrote: ");
}

void ZorvaneStudioApp::action_export_particle_scalars_triggered() {
  const QString filename =
      ExportUtils::get_save_filename(this, tr("Export Particle Scalars"), tr("CSV files (*.csv)"), ".csv");
  if (filename.isEmpty()) {
    return;
  }
  const vtkSmartPointer<vtkPolyData> poly_data = visualizer_->get_current_particle_poly_data();
  // Tested before writing, so that a tile without particle data gives an error message and no call
  // to the writer.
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
  // On the heap because popup() returns at once, while the menu is still open; a local object
  // would be destroyed at the end of this slot. It has no parent, so the delete-on-close attribute
  // is what frees it.
  auto* menu = new QMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction("Export Mesh");
  // The tile index is captured by value, since the choice comes after this slot has returned. The
  // action is ignored because the menu has one entry. With the window as context object, the
  // connection ends with the window.
  connect(menu, &QMenu::triggered, this, [this, index](QAction*) { action_export_current_mesh_triggered(index); });
  menu->popup(QCursor::pos());
}

QString ZorvaneStudioApp::get_mesh_file_filter() {
  // The VTK filter comes first, in line with the .vtk default suffix that the mesh export passes
  // beside this list.
  return tr("VTK files (*.vtk);;PLY files (*.ply);;VTP files (*.vtp);;OBJ files (*.obj);;STL files (*.stl)");
}

bool ZorvaneStudioApp::write_mesh(vtkSmartPointer<vtkPolyData> poly_data, QString filename) {
  // True means that the writer threw nothing. Callers add their own success text, which lets one
  // helper serve both the PCA mesh and the current mesh export.
  return report_failure(this, [&] { write_mesh_file(poly_data, filename); });
}

bool ZorvaneStudioApp::write_scalars(vtkSmartPointer<vtkPolyData> poly_data, QString filename) {
  return ExportUtils::write_scalars(this, poly_data, filename);
}

// ---- images -------------------------------------------------------------------------------

void ZorvaneStudioApp::action_export_screenshot_triggered() {
  // The last argument is what separates this dialog from the montage one, which passes true.
  // exec() blocks until the dialog closes, so a local object is enough.
  ExportImageDialog dialog(this, preferences_, analysis_tool_, visualizer_, false);
  dialog.exec();
}

void ZorvaneStudioApp::action_export_pca_montage_triggered() {
  {
    // The inner scope destroys the dialog before the refresh that follows it, so the grid is
    // refilled only once the dialog is gone.
    ExportImageDialog dialog(this, preferences_, analysis_tool_, visualizer_, true);
    dialog.exec();
  }
  // The montage showed every mode it drew, and the panel's figures followed the last
  // tile: show the chosen mode and its figures again.
  apply_refreshes(WindowRefreshes::refill());
}

}  // namespace zorvane
