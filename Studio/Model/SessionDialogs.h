#pragma once

#include <QString>

#include <memory>

namespace zorvane {

//! A progress dialog as the code that reports progress sees it.
class ProgressReporter {
 public:
  virtual ~ProgressReporter() = default;
  virtual void set_value(int value) = 0;
  virtual void set_label_text(const QString& text) = 0;
  virtual bool was_canceled() = 0;
  //! Closes the dialog (also done when the reporter is destroyed).
  virtual void close() = 0;
};

//! What the session asks of the user and tells the user while it loads and saves a project:
//! its error and warning boxes, the question about a project file changed on disk, and the
//! progress of a load or a save. The session holds no widget: the window implements this with
//! its dialogs, shown over itself, and hands it to every session it makes (Session::set_dialogs).
//! GUI thread only.
class SessionDialogs {
 public:
  virtual ~SessionDialogs() = default;

  //! A critical box with one Ok button, over whatever is visible.
  virtual void critical(const QString& title, const QString& text) = 0;
  //! A warning box with one Ok button, over whatever is visible.
  virtual void warning(const QString& title, const QString& text) = 0;
  //! The answers to the question about a project file that changed on disk.
  enum class ChangedFileAnswer { overwrite, reload, cancel };
  //! Asks whether to overwrite `filename`, changed on disk since it was opened or last saved,
  //! or to reload it.
  virtual ChangedFileAnswer changed_file_question(const QString& filename) = 0;
  //! A progress dialog of the work `label` names; never null.
  virtual std::unique_ptr<ProgressReporter> progress(const QString& label, int minimum, int maximum) = 0;

  //! The dialogs of a session that was given none: the boxes' texts go to the log (as errors
  //! and warnings), the question is answered with cancel (nothing is written over another
  //! writer's files unasked) and no progress is shown.
  static std::shared_ptr<SessionDialogs> logged();
};

}  // namespace zorvane
