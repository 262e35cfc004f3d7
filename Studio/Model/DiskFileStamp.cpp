/*
 * Detects whether files on disk hold other content than when they were last recorded, by comparing
 * SHA-256 digests. Recording fills `entries_` with the project file in front and its companions
 * behind it, and both queries rely on that order. A query reads the files again each time and
 * leaves the record as it was, so a stamp must be retaken after the application's own write, or
 * that write counts as a change.
 */
#include "Model/DiskFileStamp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "Project/Subject.h"

namespace zorvane {

namespace {

// Makes two spellings of a path compare equal: "/p/a/../b.xml" becomes "/p/b.xml". Only the text
// is cleaned; symbolic links are not resolved.
QString clean_absolute(const QString& filename) { return QDir::cleanPath(QFileInfo(filename).absoluteFilePath()); }

QByteArray digest_of(const QString& filename) {
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) {
    return QByteArray();
  }
  // The hash reads the open file to its end. An empty file still gets a 32-byte digest, which
  // keeps it distinct from the empty array of one that cannot be opened.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result();
}

}  // namespace

DiskFileStamp::Entry DiskFileStamp::entry_of(const QString& filename) {
  Entry entry;
  entry.filename = clean_absolute(filename);
  entry.existed = QFileInfo::exists(entry.filename);
  entry.digest = entry.existed ? digest_of(entry.filename) : QByteArray();
  return entry;
}

bool DiskFileStamp::changed(const Entry& entry) {
  // What is no file (a folder has the name) holds no one's work: a save cannot replace
  // it, and says why.
  const QFileInfo now(entry.filename);
  if (!now.exists() || !now.isFile()) {
    return false;
  }
  // A file missing at recording counts as changed without being read. One that could not be opened
  // either time compares equal, both digests being empty.
  return !entry.existed || digest_of(entry.filename) != entry.digest;
}

void DiskFileStamp::take(const QString& filename, const QStringList& companions) {
  entries_.clear();
  entries_.push_back(entry_of(filename));
  for (const auto& companion : companions) {
    entries_.push_back(entry_of(companion));
  }
}

void DiskFileStamp::retake_project_file(const QString& filename) {
  if (entries_.empty()) {
    entries_.push_back(entry_of(filename));
  } else {
    entries_.front() = entry_of(filename);
  }
}

void DiskFileStamp::clear() { entries_.clear(); }

bool DiskFileStamp::changed_since(const QString& filename) const {
  if (entries_.empty() || clean_absolute(filename) != entries_.front().filename ||
      !QFileInfo::exists(entries_.front().filename)) {
    return false;
  }
  // Stops at the first difference; when nothing changed, every recorded file that still exists is
  // read in full.
  return std::any_of(entries_.begin(), entries_.end(), [](const Entry& entry) { return changed(entry); });
}

bool DiskFileStamp::project_file_changed_since(const QString& filename) const {
  if (entries_.empty() || clean_absolute(filename) != entries_.front().filename) {
    return false;
  }
  return changed(entries_.front());
}

QStringList DiskFileStamp::files_a_save_writes(const std::vector<std::shared_ptr<Subject>>& subjects,
                                               const QString& folder) {
  const QDir base(folder);
  QStringList files;
  for (const auto& subject : subjects) {
    if (!subject) {
      continue;
    }
    for (const auto& names : {subject->get_local_particle_filenames(), subject->get_world_particle_filenames(),
                              subject->get_landmarks_filenames(), subject->get_constraints_filenames()}) {
      for (const auto& name : names) {
        if (!name.empty()) {
          // A name that is already absolute ignores `folder`.
          files.push_back(base.absoluteFilePath(QString::fromStdString(name)));
        }
      }
    }
  }
  return files;
}

}  // namespace zorvane
