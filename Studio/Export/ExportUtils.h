#pragma once

#include <vtkSmartPointer.h>

#include <QCoreApplication>
#include <QSharedPointer>
#include <QString>

#include <memory>

class vtkPolyData;

namespace zorvane {

class Session;
class Shape;
class ZorvaneStudioApp;

//! The application's exports: the save-file dialog every export uses, and the CSV
//! writers of particle scalars (one shape, or every shape of a session) and of the
//! point arrays of one surface.
//!
//! CSV layout: "," between fields, no quoting, no blanks, "\n" line ends; indices as
//! whole numbers, every other number in the stream's default notation (six significant
//! digits). Runs on the GUI thread.
class ExportUtils {
  Q_DECLARE_TR_FUNCTIONS(ExportUtils)

 public:
  //! Asks for a file name to save to, starting in the last-used folder. A name without
  //! suffix gets the extension of the selected filter when that names exactly one (the
  //! callers pass the bare extension, such as ".csv", as the initial selection). The
  //! chosen file's folder becomes the last-used folder. Empty when cancelled.
  static QString get_save_filename(ZorvaneStudioApp* app, QString title, QString filter, QString selected_filter);

  //! Asks for one name and writes the particle scalars of every shape of the session
  //! beside it, one file per shape named after the shape, with every project feature
  //! loaded from the meshes of the session's display mode.
  static void export_all_subjects_particle_scalars(ZorvaneStudioApp* app, QSharedPointer<Session> session);

  //! Writes "point,x,y,z" and the project's feature names, then one line per local
  //! particle over all domains. A feature without a value for a particle gives an empty
  //! field. False (and the error reported) without a shape or when the file cannot be
  //! written.
  static bool write_particle_scalars(ZorvaneStudioApp* app, std::shared_ptr<Shape> shape, QString filename);

  //! Writes "point,x,y,z" and a column per component of every point-data array
  //! (several components as name_0, name_1, ...), then one line per vertex. An array
  //! holding no numbers gives empty fields. False (and the error logged) when the
  //! surface is null or has no active point scalars, or the file cannot be written.
  static bool write_scalars(ZorvaneStudioApp* app, vtkSmartPointer<vtkPolyData> poly_data, QString filename);
};

}  // namespace zorvane
