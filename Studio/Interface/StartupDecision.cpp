/*
 * Sorts the command line by the ending of its first argument alone, without checking that a file
 * exists: "a.ply b.zvproj" imports both.
 */
#include "Interface/StartupDecision.h"

#include <QDir>

namespace zorvane {

StartupDecision decide_startup(const QStringList& arguments, const QString& start_folder) {
  StartupDecision decision;
  if (arguments.isEmpty()) {
    return decision;
  }
  const QString first = arguments.front();
  for (const char* suffix : {".xlsx", ".xml", ".zvproj"}) {
    if (first.endsWith(suffix, Qt::CaseInsensitive)) {
      decision.kind = StartupDecision::Kind::open;
      decision.project = first;
      return decision;
    }
  }
  decision.kind = StartupDecision::Kind::import;
  const QDir folder(start_folder);
  // With the start folder "/data/run", "../a.ply" becomes "/data/a.ply"; an absolute argument is
  // only cleaned.
  for (const QString& argument : arguments) {
    decision.files << QDir::cleanPath(folder.absoluteFilePath(argument));
  }
  return decision;
}

}  // namespace zorvane
