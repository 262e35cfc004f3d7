#pragma once

#include <vtkSmartPointer.h>

#include <QString>

#include <string>
#include <vector>

#include "Common/EigenForward.h"
#include "Export/StatisticsExports.h"

class vtkPolyData;

namespace zorvane {

//! The writers behind the main window's exports of what the viewer grid shows: meshes,
//! their point arrays and particles, as one file or one file per domain. Each takes the
//! file name the user chose and the data; no window or dialog is involved.

//! Writes the surface in the format of the file's suffix (Mesh::write, text where the
//! format has a choice). Throws std::runtime_error: "Error exporting mesh: not ready yet"
//! for a null surface, the mesh writer's message for a failed write.
void write_mesh_file(vtkSmartPointer<vtkPolyData> poly_data, const QString& file);

//! The file of one domain: beside `file`, its complete base name, "_", the domain's name
//! made safe for a path, and its complete suffix (a.b.vtk, femur: a_femur.b.vtk). Domain
//! names come from the project file, so a name such as "../x" must not lead out of the
//! chosen folder.
QString domain_file_name(const QString& file, const std::string& domain);

//! Domain `i`'s name, its number when the project lists fewer names.
std::string domain_name(const std::vector<std::string>& names, size_t i);

//! Mesh i to the file of domain i, in order; the first failure ends the export (it is the
//! last outcome).
std::vector<ExportedFile> export_domain_meshes(const QString& file,
                                               const std::vector<vtkSmartPointer<vtkPolyData>>& meshes,
                                               const std::vector<std::string>& names);

//! The point-array table (ExportUtils::write_scalars) of mesh i to the file of domain i;
//! the first failure, which the table writer logs, ends the export. Returns the names
//! written.
std::vector<QString> export_domain_scalars(const QString& file,
                                           const std::vector<vtkSmartPointer<vtkPolyData>>& meshes,
                                           const std::vector<std::string>& names);

//! The particles of every named domain to its file, also after a failure ("Error writing
//! particle file: " + the name). A domain beyond `particles` (a shape with fewer domains
//! than the project, or none shown) gets an empty file, as the combined export of no
//! particles does.
std::vector<ExportedFile> export_domain_particles(const QString& file, const std::vector<Eigen::VectorXd>& particles,
                                                  const std::vector<std::string>& names);

}  // namespace zorvane
