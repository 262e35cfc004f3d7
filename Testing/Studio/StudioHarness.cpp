/*
 * Stands in for the application's dialogs during tests: each call is recorded and returns at once
 * with a scripted result, so nothing waits for a user. The overrides pass what they were given to
 * record(), which stores it and notifies the test, and only then read their answer. Scripted
 * question answers are used up one by one, while file names stay in force until changed or reset.
 */
#include "Studio/StudioHarness.h"

#include "Model/Session.h"

namespace zorvane {
namespace test {

namespace {

// Writes its values and its open state into the TestDialogs that made it, also on destruction, so
// that object must outlive it.
class TestProgress : public ProgressReporter {
 public:
  explicit TestProgress(TestDialogs& dialogs) : dialogs_(dialogs) { dialogs_.open_progress++; }
  ~TestProgress() override { close(); }
  void set_value(int value) override {
    dialogs_.progress_values.push_back(value);
    values_++;
  }
  void set_label_text(const QString&) override {}
  // Counts only this dialog's own values: with cancel_after at 2 it reports cancel from the second
  // set_value on, with 0 before any value.
  bool was_canceled() override { return dialogs_.cancel_after >= 0 && values_ >= dialogs_.cancel_after; }
  void close() override {
    // The destructor closes again after an explicit close(); the flag keeps open_progress from
    // being lowered twice.
    if (open_) {
      open_ = false;
      dialogs_.open_progress--;
    }
  }

 private:
  TestDialogs& dialogs_;
  int values_ = 0;
  bool open_ = true;
};

}  // namespace

void TestDialogs::critical(const QString& title, const QString& text) { record({"critical", title, text}); }

void TestDialogs::warning(const QString& title, const QString& text) { record({"warning", title, text}); }

void TestDialogs::information(const QString& title, const QString& text) {
  record({"information", title, text});
}

void TestDialogs::about(QWidget*, const QString& title, const QString& text) { record({"about", title, text}); }

QString TestDialogs::open_file(QWidget*, const QString& caption, const QString&, const QString&) {
  record({"open file", caption, ""});
  return open_name;
}

QStringList TestDialogs::open_files(QWidget*, const QString& caption, const QString&, const QString& filter) {
  record({"open files", caption, filter});
  return open_names;
}

void TestDialogs::show_error_message(QErrorMessage&, const QString& text, const QString& type) {
  record({"error popup", type, text});
}

bool TestDialogs::question(QWidget*, const QString& title, const QString& text, bool) {
  record({"question", title, text});
  // With answers {true, false} the first question gets Yes, the second No, and later ones No from
  // the empty script.
  if (answers.empty()) {
    return false;
  }
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

StudioDialogs::SaveAnswer TestDialogs::save_changes_question(QWidget*, const QString& note) {
  record({"save question", note, "Do you want to save your changes as a project file?"});
  if (save_answers.empty()) {
    return SaveAnswer::cancel;
  }
  const SaveAnswer answer = save_answers.front();
  save_answers.pop_front();
  return answer;
}

bool TestDialogs::stop_run_question(QWidget*, const QString& text) {
  record({"stop run question", QString(), text});
  if (stop_answers.empty()) {
    return false;
  }
  const bool answer = stop_answers.front();
  stop_answers.pop_front();
  return answer;
}

StudioDialogs::ChangedFileAnswer TestDialogs::changed_file_question(QWidget*, const QString& filename) {
  record({"changed file question", "", filename});
  // Runs before the script is read, so the callback can still add the answer to this very
  // question.
  if (while_changed_file_question) {
    while_changed_file_question();
  }
  if (changed_file_answers.empty()) {
    return ChangedFileAnswer::cancel;
  }
  const ChangedFileAnswer answer = changed_file_answers.front();
  changed_file_answers.pop_front();
  return answer;
}

QString TestDialogs::save_file(QWidget*, const QString& caption, const QString&, const QString& filter,
                               QString* selected_filter) {
  record({"save file", caption, ""});
  // Keep the preselected filter before the scripted one overwrites it below; a null pointer is
  // recorded as an empty string.
  save_filters.push_back({filter, selected_filter ? *selected_filter : QString()});
  if (selected_filter) {
    *selected_filter = save_filter;
  }
  return save_name;
}

std::unique_ptr<ProgressReporter> TestDialogs::progress(QWidget*, const QString& label, int, int) {
  record({"progress", "", label});
  return std::make_unique<TestProgress>(*this);
}

void TestDialogs::record(Shown dialog) {
  // progress() records before it makes its reporter, so a progress dialog never counts as lying
  // over itself, only over an earlier one.
  dialog.over_progress = open_progress > 0;
  shown.push_back(std::move(dialog));
  if (on_shown) {
    // The reference points into shown and holds only until another dialog is recorded.
    on_shown(shown.back());
  }
}

// Leaves open_progress alone, because reporters still alive lower it themselves when they close.
void TestDialogs::reset() {
  shown.clear();
  answers.clear();
  save_answers.clear();
  stop_answers.clear();
  changed_file_answers.clear();
  while_changed_file_question = nullptr;
  save_name.clear();
  save_filter.clear();
  open_name.clear();
  open_names.clear();
  cancel_after = -1;
  progress_values.clear();
  save_filters.clear();
  on_shown = nullptr;
}

void useWindowDialogs(Session& session) { session.set_dialogs(std::make_shared<StudioSessionDialogs>()); }

}  // namespace test
}  // namespace zorvane
