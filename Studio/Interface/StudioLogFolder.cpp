/*
 * Names the log file of a run and keeps old ones from piling up.
 */
#include "Interface/StudioLogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zorvane {

QString studio_log_folder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QDir::separator() + "zorvane" +
         QDir::separator() + "logs";
}

void prune_log_folder(const QString& folder, int keep) {
  // QDir::Time sorts newest first, so the files from index `keep` on are the oldest.
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
  for (int i = keep; i < files.size(); i++) {
    QFile::remove(files[i].absoluteFilePath());
  }
}

QString prepare_studio_log_file(const QString& folder, const QDateTime& start) {
  QDir().mkpath(folder);
  // Pruning comes before the new file exists, so that one is not counted.
  prune_log_folder(folder, 100);
  return folder + QDir::separator() + "studio-" + start.toString("yyyy-MM-dd_HH_mm_ss") + ".txt";
}

}  // namespace zorvane
