#pragma once

#include <QByteArray>
#include <QString>

namespace zorvane {

//! What a file held on disk when the application last read or wrote it, so that a save
//! can tell whether something else (a run of the command-line program, an editor, a
//! second window) changed it since and ask before replacing it, as editors do.
//!
//! The content decides, not the file's times or size: a rewrite in place within the
//! file system's time granularity keeps both, and a run that rewrites the same content
//! changed nothing anyone would lose. A value type, for the GUI thread.
class DiskFileStamp {
 public:
  //! Records `filename` as it is on disk now (after it was loaded or saved).
  void take(const QString& filename);
  //! Forgets the file recorded.
  void clear();

  //! True when `filename` is the file recorded and what it holds on disk now is not what
  //! it held then (it was rewritten or replaced with other content). False for any other
  //! name, when nothing is recorded, and when the file is gone: a save then replaces
  //! nobody's work.
  bool changed_since(const QString& filename) const;

 private:
  //! The digest of the file's content; empty when it cannot be read.
  static QByteArray digest_of(const QString& filename);

  QString filename_;
  bool existed_ = false;
  QByteArray digest_;
};

}  // namespace zorvane
