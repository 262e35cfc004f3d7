/*
 * Remembers a file by its cleaned absolute path, whether it existed and a SHA-256 digest of its
 * content, and later hashes the same path again to compare.
 */
#include "Data/DiskFileStamp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zorvane {

namespace {

// Brings "a/../b.txt" and "b.txt" to one spelling, so that changed_since can compare names as
// plain strings.
QString clean_absolute(const QString& filename) { return QDir::cleanPath(QFileInfo(filename).absoluteFilePath()); }

}  // namespace

QByteArray DiskFileStamp::digest_of(const QString& filename) {
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) {
    return QByteArray();
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result();
}

void DiskFileStamp::take(const QString& filename) {
  filename_ = clean_absolute(filename);
  existed_ = QFileInfo::exists(filename_);
  digest_ = existed_ ? digest_of(filename_) : QByteArray();
}

void DiskFileStamp::clear() {
  filename_.clear();
  existed_ = false;
  digest_.clear();
}

bool DiskFileStamp::changed_since(const QString& filename) const {
  if (filename_.isEmpty() || clean_absolute(filename) != filename_ || !QFileInfo::exists(filename_)) {
    return false;
  }
  // A file that was absent when recorded and exists now counts as changed without being read.
  return !existed_ || digest_of(filename_) != digest_;
}

}  // namespace zorvane
