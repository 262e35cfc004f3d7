#pragma once

#include <QDateTime>
#include <QString>

namespace zorvane {

//! The folder of the per-run log files: "zorvane/logs" under the writable application-data
//! location.
QString studio_log_folder();

//! Deletes all but the `keep` most recently modified files of `folder` (sub-folders and
//! hidden files are left alone; every other file counts, whatever its name).
void prune_log_folder(const QString& folder, int keep);

//! Creates the folder when missing, prunes it to 100 files and returns the name of this
//! run's log file, "studio-<yyyy-MM-dd_HH_mm_ss>.txt" there. A folder that cannot be created
//! is not an error here: opening the file log reports it.
QString prepare_studio_log_file(const QString& folder, const QDateTime& start);

}  // namespace zorvane
