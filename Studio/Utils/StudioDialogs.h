#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "Model/SessionDialogs.h"

class QErrorMessage;
class QWidget;

namespace zorvane {

//! The one place where the application opens a message box, the error popup, a Yes/No
//! question, a save-file dialog or a progress dialog. The default shows the real Qt
//! dialogs; tests install a double (set_instance) that records what was asked and
//! returns scripted answers, so no test ever blocks on a modal dialog.
class StudioDialogs {
 public:
  virtual ~StudioDialogs() = default;

  //! The dialogs in use: the installed double, else the real Qt dialogs.
  static StudioDialogs& instance();
  //! Installs a replacement (null restores the real dialogs); returns the former one.
  static std::shared_ptr<StudioDialogs> set_instance(std::shared_ptr<StudioDialogs> dialogs);

  //! A critical box with one Ok button; no parent, so it shows on whatever is visible.
  virtual void critical(const QString& title, const QString& text);
  //! A warning box with one Ok button, no parent.
  virtual void warning(const QString& title, const QString& text);
  //! An information box with one Ok button, no parent.
  virtual void information(const QString& title, const QString& text);
  //! The About box over `parent` (rich text allowed, as Qt's About box takes it).
  virtual void about(QWidget* parent, const QString& title, const QString& text);
  //! The error and warning popup `dialog` shows `text` with its `type` ("error" or
  //! "warning"); the popup keeps per type whether the user silenced it.
  virtual void show_error_message(QErrorMessage& dialog, const QString& text, const QString& type);
  //! A modal Yes/No question over `parent`; true for Yes. With `rich_text` the text is
  //! shown as rich text.
  virtual bool question(QWidget* parent, const QString& title, const QString& text, bool rich_text = false);
  //! The answers to the question about unsaved changes.
  enum class SaveAnswer { save, discard, cancel };
  //! Asks "Do you want to save your changes as a project file?" (informative text "This
  //! will reload generated files and changed settings.", followed by `note` in a
  //! paragraph of its own when it is not empty) with Save, Discard and Cancel, Save the
  //! default; modal over `parent` (none: over the whole application).
  virtual SaveAnswer save_changes_question(QWidget* parent, const QString& note = QString());
  //! Asks whether to stop the groom or optimize run that is going and close: `text`, with
  //! the buttons "Stop and quit" and Cancel, Cancel the default; modal over `parent`
  //! (none: over the whole application). True for "Stop and quit".
  virtual bool stop_run_question(QWidget* parent, const QString& text);
  //! The answers to the question about a project file that changed on disk.
  using ChangedFileAnswer = SessionDialogs::ChangedFileAnswer;
  //! Asks "The project file has changed on disk since it was opened or last saved."
  //! (informative text: `filename`, then "Overwrite it with the project shown here, or
  //! reload it from disk? Reloading drops the changes made here.") with Overwrite, Reload
  //! and Cancel, Cancel the default; modal over `parent` (none: over the whole application).
  virtual ChangedFileAnswer changed_file_question(QWidget* parent, const QString& filename);
  //! A save-file dialog; the chosen name (empty when cancelled) and, when asked for, the
  //! chosen filter.
  virtual QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QString* selected_filter = nullptr);
  //! An open-file dialog; the chosen name, empty when cancelled.
  virtual QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
  //! An open-files dialog allowing several files; the chosen names, empty when cancelled.
  virtual QStringList open_files(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
  //! A window-modal progress dialog over `parent` with the cancel text "Abort", shown
  //! only when the work lasts longer than 2000 ms.
  virtual std::unique_ptr<ProgressReporter> progress(QWidget* parent, const QString& label, int minimum,
                                                     int maximum);
};

//! The session's dialogs as the application shows them: those of StudioDialogs::instance(), asked
//! for at each call (a test's double installed later is used too), the question and the progress
//! over `parent` (none, or gone: over the whole application). The window gives one to every
//! session it makes.
class StudioSessionDialogs : public SessionDialogs {
 public:
  explicit StudioSessionDialogs(QWidget* parent = nullptr);
  void critical(const QString& title, const QString& text) override;
  void warning(const QString& title, const QString& text) override;
  ChangedFileAnswer changed_file_question(const QString& filename) override;
  std::unique_ptr<ProgressReporter> progress(const QString& label, int minimum, int maximum) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace zorvane
