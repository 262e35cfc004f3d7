// Writing the open project: landmark, constraint and changed particle files, the
// "studio" view state and the project file itself.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Data/Preferences.h"
#include "Data/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Utils/StudioDialogs.h"

namespace zorvane {

namespace {

//! True when the file can be written: it exists and is writable, or it can be created.
bool writable(const QString& filename) {
  if (QFile::exists(filename)) {
    return QFileInfo(filename).isWritable();
  }
  QFile file(filename);
  return file.open(QIODevice::WriteOnly);
}

//! Writes a particle file, unless the shape could not read that file completely when the
//! project was opened: what the shape holds is not what the file holds, so the file is
//! left as it is (with a warning). False when the write fails.
bool save_particles_unless_unread(const Shape& shape, const std::string& filename, const Eigen::VectorXd& values) {
  if (shape.is_incompletely_read(filename)) {
    ZV_LOG_WARNING("{}", "Particle file left unchanged, it could not be read completely: " + filename);
    return true;
  }
  return Particles::save_particles_file(filename, values);
}

}  // namespace

bool Session::save_project(QString filename) {
  // The dialog only shows that the save runs; a save cannot be cancelled half-way.
  auto progress = StudioDialogs::instance().progress(parent_, "Saving Project...", 0, 100);
  try {
    if (filename.isEmpty()) {
      filename = filename_;
    }
    const QFileInfo info(filename);
    filename_ = info.absoluteFilePath();

    if (!writable(filename_)) {
      StudioDialogs::instance().warning("Read only", "The file is in read only mode");
      return false;
    }

    project_->set_project_path(info.absolutePath().toStdString());

    progress->set_value(5);
    QCoreApplication::processEvents();

    // Every writer reports failure by its result: each one ends the save at once, so the
    // work is never marked saved after a file was lost.
    for (const auto& shape : shapes_) {
      if (!shape->store_landmarks()) {
        throw std::runtime_error("Unable to write landmark files");
      }
    }
    for (const auto& shape : shapes_) {
      if (!shape->store_constraints()) {
        throw std::runtime_error("Unable to write constraint files");
      }
    }

    if (unsaved_particles_ && particles_present()) {
      for (const auto& shape : shapes_) {
        const auto subject = shape->get_subject();
        const auto local_names = subject->get_local_particle_filenames();
        const auto world_names = subject->get_world_particle_filenames();
        const Particles particles = shape->get_particles();
        const auto local = particles.get_local_particles();
        for (size_t i = 0; i < local_names.size(); i++) {
          if (i >= local.size() || !save_particles_unless_unread(*shape, local_names[i], local[i])) {
            throw std::runtime_error("Unable to write particle file " + local_names[i]);
          }
          if (i >= world_names.size() ||
              !save_particles_unless_unread(*shape, world_names[i],
                                            particles.get_raw_world_particles(static_cast<int>(i)))) {
            throw std::runtime_error("Unable to write particle file " +
                                     (i < world_names.size() ? world_names[i] : local_names[i]));
          }
        }
      }
      unsaved_particles_ = false;
    }

    project_->set_parameters("studio", params_, "");

    // The writer throws when it cannot write; a false result is treated the same way.
    if (!project_->save(filename_.toStdString())) {
      throw std::runtime_error("Unable to write project file " + filename_.toStdString());
    }
    preferences_.set_saved(true);
    progress->set_value(100);
    return true;
  } catch (const std::exception& e) {
    StudioDialogs::instance().warning("Error saving project", QString("Error saving project: ") + e.what());
    return false;
  }
}

}  // namespace zorvane
