#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Utils/StudioDialogs.h"

namespace zorvane {

class Session;

namespace test {

//! The dialogs of the application as the tests see them: every box, question, popup,
//! save dialog and progress dialog is recorded instead of shown, and questions, save
//! dialogs and progress dialogs answer from a script. The test main installs one
//! double for the whole run and resets it before every test.
class TestDialogs : public StudioDialogs {
 public:
  //! One dialog that the application opened: its kind ("critical", "warning", "error
  //! popup", "question", "save question", "stop run question", "save file", "progress", "information", "about",
  //! "open file", "changed file question"), title (the popup's type) and text.
  struct Shown {
    std::string kind;
    QString title;
    QString text;
    //! A progress dialog was still open when it was shown: the user saw it behind that
    //! dialog.
    bool over_progress = false;
  };

  void critical(const QString& title, const QString& text) override;
  void warning(const QString& title, const QString& text) override;
  void information(const QString& title, const QString& text) override;
  void about(QWidget* parent, const QString& title, const QString& text) override;
  QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
  //! Recorded as "open files" with the caption as title and the filter as text.
  QStringList open_files(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
  void show_error_message(QErrorMessage& dialog, const QString& text, const QString& type) override;
  bool question(QWidget* parent, const QString& title, const QString& text, bool rich_text) override;
  //! Recorded as "save question" with the note as title.
  SaveAnswer save_changes_question(QWidget* parent, const QString& note) override;
  //! Recorded as "stop run question" with the text.
  bool stop_run_question(QWidget* parent, const QString& text) override;
  //! Recorded as "changed file question" with the file name as text.
  ChangedFileAnswer changed_file_question(QWidget* parent, const QString& filename) override;
  QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                    QString* selected_filter) override;
  std::unique_ptr<ProgressReporter> progress(QWidget* parent, const QString& label, int minimum,
                                             int maximum) override;

  void reset();

  //! Everything shown since the last reset, in order.
  std::vector<Shown> shown;
  //! Answers of the next questions (true = Yes); an empty script answers No.
  std::deque<bool> answers;
  //! Answers of the next unsaved-changes questions; an empty script answers Cancel.
  std::deque<SaveAnswer> save_answers;
  //! Answers of the next questions about stopping a run (true = Stop and quit); an empty
  //! script answers Cancel.
  std::deque<bool> stop_answers;
  //! Answers of the next changed-file questions; an empty script answers Cancel.
  std::deque<ChangedFileAnswer> changed_file_answers;
  //! Called while a changed-file question is open, before it is answered: what happens
  //! meanwhile outside the application (another program runs on the project).
  std::function<void()> while_changed_file_question;
  //! What the next save dialogs return.
  QString save_name;
  QString save_filter;
  //! The filters each save dialog offered and the one it showed selected, in order.
  std::vector<std::pair<QString, QString>> save_filters;
  //! What the next open-file dialogs return (empty: cancelled).
  QString open_name;
  //! What the next open-files dialogs return (empty: cancelled).
  QStringList open_names;
  //! A progress dialog reports cancel once it was given this many values; -1: never.
  int cancel_after = -1;
  //! The values given to all progress dialogs, in order.
  std::vector<int> progress_values;
  //! How many progress dialogs are open (made and not yet closed or destroyed).
  int open_progress = 0;
  //! Called with each dialog as it is shown (before it is answered): what the user sees
  //! behind it can be looked at then.
  std::function<void(const Shown&)> on_shown;

 private:
  void record(Shown dialog);
};

//! The double the test main installed.
TestDialogs& dialogs();

//! The boxes shown since the last reset (progress dialogs left out).
std::vector<TestDialogs::Shown> boxes();

//! Gives `session` the dialogs the window gives the sessions it makes (StudioSessionDialogs):
//! its boxes, its question and its progress then reach the double, as a window's session's do.
void useWindowDialogs(Session& session);

//! The folder of the temporary settings store (cleared before every test).
QString settingsFolder();

//! A telemetry service configured for the deployment while it lives (host 127.0.0.1),
//! in the temporary system-scope settings that the test main points the application
//! at: events then ask for consent, as they do where a service exists. The
//! configuration is removed again when it goes out of scope.
class ConfiguredTelemetryService {
 public:
  ConfiguredTelemetryService();
  ~ConfiguredTelemetryService();
  ConfiguredTelemetryService(const ConfiguredTelemetryService&) = delete;
  ConfiguredTelemetryService& operator=(const ConfiguredTelemetryService&) = delete;
};

}  // namespace test
}  // namespace zorvane
