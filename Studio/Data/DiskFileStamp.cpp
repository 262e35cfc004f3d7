#include "Data/DiskFileStamp.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zorvane {

namespace {

QString clean_absolute(const QString& filename) { return QDir::cleanPath(QFileInfo(filename).absoluteFilePath()); }

}  // namespace

bool DiskFileStamp::Identity::operator==(const Identity& other) const {
  return exists == other.exists && size == other.size && modified_ms == other.modified_ms && inode == other.inode &&
         device == other.device;
}

DiskFileStamp::Identity DiskFileStamp::identity_of(const QString& filename) {
  Identity identity;
  struct stat st {};
  if (::stat(QFile::encodeName(filename).constData(), &st) == 0) {
    identity.exists = true;
    identity.size = static_cast<qint64>(st.st_size);
    identity.modified_ms = QFileInfo(filename).lastModified().toMSecsSinceEpoch();
    identity.inode = static_cast<quint64>(st.st_ino);
    identity.device = static_cast<quint64>(st.st_dev);
  }
  return identity;
}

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
  identity_ = identity_of(filename_);
  digest_ = identity_.exists ? digest_of(filename_) : QByteArray();
}

void DiskFileStamp::clear() {
  filename_.clear();
  identity_ = Identity();
  digest_.clear();
}

bool DiskFileStamp::changed_since(const QString& filename) const {
  if (filename_.isEmpty() || clean_absolute(filename) != filename_) {
    return false;
  }
  const Identity now = identity_of(filename_);
  if (!now.exists || now == identity_) {
    return false;
  }
  return !identity_.exists || digest_of(filename_) != digest_;
}

}  // namespace zorvane
