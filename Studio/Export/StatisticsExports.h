#pragma once

#include <vtkSmartPointer.h>

#include <QString>

#include <string>
#include <vector>

#include "Common/EigenForward.h"

class vtkPolyData;

namespace zorvane {

class ShapeModel;

//! The writers behind the main window's exports of the shape model: each takes the file
//! name the user chose and the data (the session's ShapeModel, brought up to date first),
//! writes through AtomicSave, or as one set where it writes many files (a failed write
//! leaves the older files in place), and throws
//! std::runtime_error with the message the user is shown. No window or dialog is
//! involved, so tests and other front ends call them directly.
//!
//! Numbers are written in the stream's default notation (six significant digits).
//! Modes are counted from the largest eigenvalue: mode 0 is the last eigenvalue.

//! Writes the values as particle text: "x    y    z" lines (four blanks between the
//! values, "\n" after every third). False when the file cannot be written.
bool write_particle_file(const std::string& path, const Eigen::VectorXd& values);

//! The model's eigenvalues from the largest down, one per line; the smallest (the
//! near-zero one that centring leaves) is not written, so one shape or none gives an
//! empty file. Throws "Unable to open <file> for writing" or "Error writing file: <file>".
void export_eigenvalues(const std::string& file, ShapeModel& model);

//! One file per mode but the last: base + k + ".eval" holds the eigenvector of mode k,
//! three values to a line. base is `file` without its final ".eval". Returns the names
//! written. The files are written as one set (`IndependentFiles`): the first failure throws
//! as export_eigenvalues does, once the files before it are in place.
std::vector<std::string> export_eigenvectors(const QString& file, ShapeModel& model);

//! The PCA score table: "Group", ",P0" .. ",P<n-1>", then one row per shape (its group
//! id and its score on every mode). A model without modes (fewer than two shapes) gives
//! the header alone, "Group". Throws the writer's message.
void export_pca_scores(const std::string& file, ShapeModel& model);

//! The particle files of one mode: the mean, then for every step s = 1 .. steps / 2 the
//! shape at -s and at +s increments of range / (steps / 2) standard deviations.
struct ModeParticleFile {
  QString name;
  //! Standard deviations along the mode (0 for the mean).
  double value = 0.0;
};
//! base + "_mean.particles", then base + "_mode_" + mode + "_minus_" / "_plus_" + the
//! value ('g', 2 digits) + ".pts"; base is `file` without its final ".particles".
std::vector<ModeParticleFile> mode_particle_files(const QString& file, double range, int steps, int mode);

//! Writes the files of mode_particle_files, each with the model's shape along `mode` at
//! its value, in that order, as one set (see export_eigenvectors). The first failure throws
//! "Error writing particle file: " + its name once the files before it are in place.
void export_mode_particles(const QString& file, double range, int steps, int mode, ShapeModel& model);

//! The file of sample `index` in the sample mesh export: `file` up to its last '.', the
//! index, '.', and the complete suffix (a.b.vtk gives a.b0.b.vtk). Only the file's own
//! name is searched for the '.', never its folder.
QString sample_mesh_file_name(const QString& file, int index);

//! One outcome per file of an export that goes on after a failure: the error empty when
//! the file was written.
struct ExportedFile {
  QString name;
  std::string error;
};
//! Writes every mesh to its sample mesh file, all as one set (`IndependentFiles`); a null
//! mesh (not built yet) is reported as "Error exporting mesh: not ready yet" and skipped,
//! and so is a mesh that cannot be written, with its writer's message.
std::vector<ExportedFile> export_sample_meshes(const QString& file,
                                               const std::vector<vtkSmartPointer<vtkPolyData>>& meshes);

}  // namespace zorvane
