#include "Studio/StudioHarness.h"

namespace zorvane {
namespace test {

namespace {

class TestProgress : public ProgressReporter {
 public:
  explicit TestProgress(TestDialogs& dialogs) : dialogs_(dialogs) {}
  void set_value(int value) override {
    dialogs_.progress_values.push_back(value);
    values_++;
  }
  void set_label_text(const QString&) override {}
  bool was_canceled() override { return dialogs_.cancel_after >= 0 && values_ >= dialogs_.cancel_after; }
  void close() override {}

 private:
  TestDialogs& dialogs_;
  int values_ = 0;
};

}  // namespace

void TestDialogs::critical(const QString& title, const QString& text) { shown.push_back({"critical", title, text}); }

void TestDialogs::warning(const QString& title, const QString& text) { shown.push_back({"warning", title, text}); }

void TestDialogs::information(const QString& title, const QString& text) {
  shown.push_back({"information", title, text});
}

void TestDialogs::about(QWidget*, const QString& title, const QString& text) { shown.push_back({"about", title, text}); }

QString TestDialogs::open_file(QWidget*, const QString& caption, const QString&, const QString&) {
  shown.push_back({"open file", caption, ""});
  return open_name;
}

QStringList TestDialogs::open_files(QWidget*, const QString& caption, const QString&, const QString& filter) {
  shown.push_back({"open files", caption, filter});
  return open_names;
}

void TestDialogs::show_error_message(QErrorMessage&, const QString& text, const QString& type) {
  shown.push_back({"error popup", type, text});
}

bool TestDialogs::question(QWidget*, const QString& title, const QString& text, bool) {
  shown.push_back({"question", title, text});
  if (answers.empty()) {
    return false;
  }
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

StudioDialogs::SaveAnswer TestDialogs::save_changes_question(QWidget*, const QString& note) {
  shown.push_back({"save question", note, "Do you want to save your changes as a project file?"});
  if (save_answers.empty()) {
    return SaveAnswer::cancel;
  }
  const SaveAnswer answer = save_answers.front();
  save_answers.pop_front();
  return answer;
}

bool TestDialogs::stop_run_question(QWidget*, const QString& text) {
  shown.push_back({"stop run question", QString(), text});
  if (stop_answers.empty()) {
    return false;
  }
  const bool answer = stop_answers.front();
  stop_answers.pop_front();
  return answer;
}

StudioDialogs::ChangedFileAnswer TestDialogs::changed_file_question(QWidget*, const QString& filename) {
  shown.push_back({"changed file question", "", filename});
  if (changed_file_answers.empty()) {
    return ChangedFileAnswer::cancel;
  }
  const ChangedFileAnswer answer = changed_file_answers.front();
  changed_file_answers.pop_front();
  return answer;
}

QString TestDialogs::save_file(QWidget*, const QString& caption, const QString&, const QString& filter,
                               QString* selected_filter) {
  shown.push_back({"save file", caption, ""});
  save_filters.push_back({filter, selected_filter ? *selected_filter : QString()});
  if (selected_filter) {
    *selected_filter = save_filter;
  }
  return save_name;
}

std::unique_ptr<ProgressReporter> TestDialogs::progress(QWidget*, const QString& label, int, int) {
  shown.push_back({"progress", "", label});
  return std::make_unique<TestProgress>(*this);
}

void TestDialogs::reset() {
  shown.clear();
  answers.clear();
  save_answers.clear();
  stop_answers.clear();
  changed_file_answers.clear();
  save_name.clear();
  save_filter.clear();
  open_name.clear();
  open_names.clear();
  cancel_after = -1;
  progress_values.clear();
  save_filters.clear();
}

}  // namespace test
}  // namespace zorvane
