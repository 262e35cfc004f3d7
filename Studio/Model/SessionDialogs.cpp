/*
 * Stands in for a window's dialogs: messages become log lines, the changed-file question gets a
 * fixed answer and progress reports are dropped. Callers use it through the same interface as real
 * dialogs, so they need no special case.
 */
#include "Model/SessionDialogs.h"

#include "Common/Logging.h"

namespace zorvane {

namespace {

class NoProgress : public ProgressReporter {
 public:
  void set_value(int) override {}
  void set_label_text(const QString&) override {}
  // Never asks to stop, so work that polls this is not cut short.
  bool was_canceled() override { return false; }
  void close() override {}
};

class LoggedDialogs : public SessionDialogs {
 public:
  void critical(const QString& title, const QString& text) override {
    ZV_LOG_ERROR("{}: {}", title.toStdString(), text.toStdString());
  }
  void warning(const QString& title, const QString& text) override {
    ZV_LOG_WARNING("{}: {}", title.toStdString(), text.toStdString());
  }
  ChangedFileAnswer changed_file_question(const QString& filename) override {
    ZV_LOG_WARNING("{} has changed on disk since it was opened or last saved; it was left as it is",
                   filename.toStdString());
    return ChangedFileAnswer::cancel;
  }
  std::unique_ptr<ProgressReporter> progress(const QString&, int, int) override {
    return std::make_unique<NoProgress>();
  }
};

}  // namespace

std::shared_ptr<SessionDialogs> SessionDialogs::logged() {
  // Made on the first call and shared by every later one; it holds no state of its own.
  static const std::shared_ptr<SessionDialogs> dialogs = std::make_shared<LoggedDialogs>();
  return dialogs;
}

}  // namespace zorvane
