#pragma once

#include <QByteArray>
#include <QString>

namespace zorvane {

//! What a file was on disk when the application last read or wrote it, so that a save
//! can tell whether something else (a run of the command-line program, an editor, a
//! second window) changed it since and ask before replacing it, as editors do.
//!
//! A value type, for the GUI thread.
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
  //! The recorded file's identity and times, compared first so that an unchanged file is
  //! never read again; the content decides when they differ.
  struct Identity {
    bool exists = false;
    qint64 size = 0;
    qint64 modified_ms = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const Identity& other) const;
  };
  static Identity identity_of(const QString& filename);
  static QByteArray digest_of(const QString& filename);

  QString filename_;
  Identity identity_;
  QByteArray digest_;
};

}  // namespace zorvane
