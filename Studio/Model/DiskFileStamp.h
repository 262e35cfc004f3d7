#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zorvane {

class Subject;

//! What a project file and the files a save of it rewrites held on disk when the
//! application last read or wrote them, so that a save can tell whether something else
//! (a run of the command-line program, an editor, a second window) changed them since
//! and ask before replacing them, as editors do. The files a save rewrites count as
//! much as the project file: a run asked for the same parameters writes a project file
//! identical to the one it read, beside particle files that are all new.
//!
//! The content decides, not the files' times or sizes: a rewrite in place within the
//! file system's time granularity keeps both, and a run that rewrites the same content
//! changed nothing anyone would lose. Only files count: a folder (or anything else a save
//! cannot replace) where a file was is no one's work, and a save then fails with its
//! reason rather than asking. A value type; a stamp may be taken and compared on any
//! thread, by one thread at a time.
class DiskFileStamp {
 public:
  //! Records `filename` as it is on disk now (after it was loaded or saved), and with it
  //! `companions`, the files that a save of it rewrites.
  void take(const QString& filename, const QStringList& companions = {});
  //! Records the project file `filename` anew as it is on disk now, its companions as
  //! they were recorded (after a writer that replaced the project file alone: what they
  //! held then is still all that is known of them).
  void retake_project_file(const QString& filename);
  //! Forgets the files recorded.
  void clear();

  //! True when `filename` is the file recorded and what it or one of its companions holds
  //! on disk now is not what it held then (it was rewritten or replaced with other
  //! content, or it was missing then and is a file now). False for any other name, when
  //! nothing is recorded, and when the project file is gone; a companion that is gone, or
  //! that is no file now, changes nothing either: a save then replaces nobody's work.
  bool changed_since(const QString& filename) const;
  //! The same for the project file alone, its companions left out: what a writer compares
  //! that replaces the project file and none of the files it names (a groom's commit,
  //! whose project file names them as they are).
  bool project_file_changed_since(const QString& filename) const;

  //! The files that a save of these subjects rewrites (their particle, landmark and
  //! constraint files), their relative names resolved against `folder`.
  static QStringList files_a_save_writes(const std::vector<std::shared_ptr<Subject>>& subjects,
                                         const QString& folder);

 private:
  struct Entry {
    QString filename;
    bool existed = false;
    //! The digest of the file's content; empty when it cannot be read.
    QByteArray digest;
  };
  static Entry entry_of(const QString& filename);
  static bool changed(const Entry& entry);

  //! The project file first, then its companions; empty when nothing is recorded.
  std::vector<Entry> entries_;
};

}  // namespace zorvane
