#pragma once

#include <QString>
#include <QStringList>

namespace zorvane {

//! What the application does with its command line once its window is shown.
struct StartupDecision {
  enum class Kind { splash, open, import };
  Kind kind = Kind::splash;
  //! The project to open, as given.
  QString project;
  //! The shape files to import, as absolute paths.
  QStringList files;
};

//! No argument: the splash screen. A first argument ending in ".xlsx", ".xml" or ".zvproj"
//! (any case): open it alone, further arguments ignored. Otherwise import every argument,
//! made absolute against `start_folder`. `arguments` excludes the program name.
StartupDecision decide_startup(const QStringList& arguments, const QString& start_folder);

}  // namespace zorvane
