#include "Export/ExportUtils.h"

#include <vtkAbstractArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <Eigen/Core>

#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Durable/AtomicSave.h"
#include "Utils/IndependentFiles.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Utils/StringUtils.h"
#include "Utils/StudioDialogs.h"

namespace zorvane {

namespace {

//! Writes through AtomicSave, so a failed export never leaves a half-written file in
//! place of an older one; any failure is logged with the file's name.
bool write_csv(const QString& filename, const std::function<void(std::ostream&)>& write) {
  const std::string name = filename.toStdString();
  const std::string failure = "Error writing to file: " + name;
  try {
    AtomicSave::writeStream(name, write, failure, failure);
  } catch (const std::runtime_error& error) {
    ZV_LOG_ERROR("{}", error.what());
    return false;
  }
  return true;
}

//! The file of shape `index` in the all-shapes export: the shape's display name made
//! safe for a path, its index when that is empty, and "_" + its index appended for as
//! long as the name was already handed out in this export (display names are often
//! empty or repeated, and a later shape must not overwrite an earlier one's file).
QString shape_file_name(const QString& base, const QString& suffix, const std::string& display_name, int index,
                        std::set<QString>& used) {
  const QString number = QString::number(index);
  QString part = QString::fromStdString(StringUtils::file_name_part(display_name));
  if (part.isEmpty()) {
    part = number;
  }
  QString file = base + "_" + part + "." + suffix;
  while (used.count(file) > 0) {
    part += "_" + number;
    file = base + "_" + part + "." + suffix;
  }
  used.insert(file);
  return file;
}

//! The particle scalar table of `shape` as it is now (see write_particle_scalars), to be
//! written later.
std::function<void(std::ostream&)> particle_scalars_table(const std::shared_ptr<Shape>& shape,
                                                         const std::vector<std::string>& names) {
  std::vector<Eigen::VectorXf> features;
  features.reserve(names.size());
  for (const auto& name : names) {
    features.push_back(shape->get_point_features(name));
  }
  const Eigen::VectorXd points = shape->get_local_correspondence_points();
  return [names, features = std::move(features), points](std::ostream& out) {
    out << "point,x,y,z";
    for (const auto& name : names) {
      out << "," << name;
    }
    out << "\n";
    const Eigen::Index count = points.size() / 3;
    for (Eigen::Index k = 0; k < count; k++) {
      out << k << "," << points[3 * k] << "," << points[3 * k + 1] << "," << points[3 * k + 2];
      // A feature with fewer stored values than particles leaves the field empty, so
      // every line keeps the header's columns.
      for (const auto& values : features) {
        out << ",";
        if (k < values.size()) {
          out << values[k];
        }
      }
      out << "\n";
    }
  };
}

}  // namespace

QString ExportUtils::get_save_filename(ZorvaneStudioApp* app, QString title, QString filter, QString selected_filter) {
  QString filename = StudioDialogs::instance().save_file(app, title, app->prefs().get_last_directory(), filter,
                                                         &selected_filter);
  if (filename.isEmpty()) {
    return "";
  }
  // The selected filter is either the bare extension the caller passed (".csv") or the
  // filter the user picked ("CSV files (*.csv)"); either names one extension when it
  // holds exactly one '.'. A filter of several extensions adds none.
  if (QFileInfo(filename).suffix().isEmpty()) {
    const QStringList parts = selected_filter.split(".", Qt::KeepEmptyParts);
    if (parts.size() == 2) {
      filename += "." + parts[1].section(')', 0, 0);
    }
  }
  app->prefs().set_last_directory(QFileInfo(filename).absolutePath());
  return filename;
}

void ExportUtils::export_all_subjects_particle_scalars(ZorvaneStudioApp* app, QSharedPointer<Session> session) {
  const QString filename =
      get_save_filename(app, tr("Export All Shapes Particle Scalars"), tr("CSV files (*.csv)"), ".csv");
  if (filename.isEmpty()) {
    return;
  }
  const auto shapes = session->get_shapes();
  auto progress =
      StudioDialogs::instance().progress(app, "Exporting Scalars...", 0, static_cast<int>(shapes.size()));

  const QFileInfo info(filename);
  const QString base = info.path() + QDir::separator() + info.completeBaseName();
  const QString suffix = info.completeSuffix();
  const DisplayMode mode = session->get_display_mode();
  const std::vector<std::string> features = session->get_project()->get_feature_names();

  // One file per shape, all as one set: the folder is scanned and flushed once, not once
  // per shape. A cancelled export puts in place the files written until then.
  IndependentFiles files;
  std::set<QString> used;
  for (size_t i = 0; i < shapes.size(); i++) {
    const auto& shape = shapes[i];
    const QString file = shape_file_name(base, suffix, shape->get_display_name(), static_cast<int>(i), used);
    // Features are sampled from the meshes, so those must be there first.
    shape->get_meshes(mode, true);
    for (const auto& feature : features) {
      shape->load_feature(mode, feature);
    }
    auto table = particle_scalars_table(shape, features);
    files.write(file.toStdString(), [table = std::move(table)](const std::string& name) {
      const std::string failure = "Error writing to file: " + name;
      AtomicSave::writeStream(name, table, failure, failure);
    });
    if (progress->was_canceled()) {
      break;
    }
    progress->set_value(static_cast<int>(i) + 1);
  }
  for (const auto& outcome : files.commit()) {
    if (outcome.error.empty()) {
      ZV_LOG_MESSAGE("{}", "Wrote: " + outcome.name);
    } else {
      ZV_LOG_ERROR("{}", outcome.error);
    }
  }
}

bool ExportUtils::write_particle_scalars(ZorvaneStudioApp* app, std::shared_ptr<Shape> shape, QString filename) {
  if (!shape) {
    app->handle_error("No shape to export");
    return false;
  }
  return write_csv(filename, particle_scalars_table(shape, app->session()->get_project()->get_feature_names()));
}

bool ExportUtils::write_scalars(ZorvaneStudioApp*, vtkSmartPointer<vtkPolyData> poly_data, QString filename) {
  if (!poly_data || !poly_data->GetPointData()->GetScalars()) {
    ZV_LOG_ERROR("{}", "Error, no scalars to export");
    return false;
  }
  vtkPointData* point_data = poly_data->GetPointData();
  struct Column {
    std::string name;
    int components;
    //! Null for an array that holds no numbers (a string array): its fields stay empty.
    vtkDataArray* values;
    vtkIdType tuples;
  };
  std::vector<Column> columns;
  for (int a = 0; a < point_data->GetNumberOfArrays(); a++) {
    vtkAbstractArray* array = point_data->GetAbstractArray(a);
    const char* name = array->GetName();
    columns.push_back({name && *name ? name : "scalars", array->GetNumberOfComponents(),
                       vtkDataArray::SafeDownCast(array), array->GetNumberOfTuples()});
  }

  return write_csv(filename, [&](std::ostream& out) {
    out << "point,x,y,z";
    for (const auto& column : columns) {
      if (column.components == 1) {
        out << "," << column.name;
      } else {
        for (int c = 0; c < column.components; c++) {
          out << "," << column.name << "_" << c;
        }
      }
    }
    out << "\n";
    const vtkIdType count = poly_data->GetNumberOfPoints();
    for (vtkIdType i = 0; i < count; i++) {
      double p[3];
      poly_data->GetPoint(i, p);
      out << i << "," << p[0] << "," << p[1] << "," << p[2];
      for (const auto& column : columns) {
        for (int c = 0; c < column.components; c++) {
          out << ",";
          if (column.values && i < column.tuples) {
            out << column.values->GetComponent(i, c);
          }
        }
      }
      out << "\n";
    }
  });
}

}  // namespace zorvane
