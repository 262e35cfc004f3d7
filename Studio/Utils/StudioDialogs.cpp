/*
 * Routes the application's dialogs through one replaceable object. Callers ask instance() for it
 * and call its virtual methods, whose versions here open Qt dialogs and turn the buttons clicked
 * into plain answers. Progress is handed out as a reporter that wraps a Qt dialog, and the
 * session's dialogs forward to whatever instance() returns at that moment.
 */
#include "Utils/StudioDialogs.h"

#include <QErrorMessage>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

namespace zorvane {

namespace {

// The slot is created at first use and returned by reference, so set_instance can assign to it. It
// stays null while no replacement is installed.
std::shared_ptr<StudioDialogs>& installed() {
  static std::shared_ptr<StudioDialogs> dialogs;
  return dialogs;
}

void show_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok);
  box.exec();
}

//! A QProgressDialog that may be deleted with its parent before the reporter.
class QtProgressReporter : public ProgressReporter {
 public:
  // The dialog has two possible owners, its parent and this reporter. The QPointer turns null when
  // the parent deletes it first, which is why each method tests it before use.
  QtProgressReporter(QWidget* parent, const QString& label, int minimum, int maximum)
      : dialog_(new QProgressDialog(label, "Abort", minimum, maximum, parent)) {
    dialog_->setWindowModality(Qt::WindowModal);
    // Set before the first value, because setting the value to the minimum starts the timing that
    // relies on this duration.
    dialog_->setMinimumDuration(2000);
    dialog_->setValue(minimum);
  }
  ~QtProgressReporter() override {
    close();
    // Deleting null does nothing, so this also holds when the parent has already deleted the
    // dialog.
    delete dialog_.data();
  }

  void set_value(int value) override {
    if (dialog_) {
      // For a modal progress dialog this call also processes events. That is how a click on Abort
      // gets through during a long loop, but other queued events can run inside it too.
      dialog_->setValue(value);
    }
  }
  void set_label_text(const QString& text) override {
    if (dialog_) {
      dialog_->setLabelText(text);
    }
  }
  // Once the dialog is gone this is false, so work that outlives the parent is not told to stop.
  bool was_canceled() override { return dialog_ && dialog_->wasCanceled(); }
  void close() override {
    if (dialog_) {
      // Resetting also stops the pending timer, so that a dialog not yet shown does not pop up
      // after short work.
      dialog_->reset();
      dialog_->close();
    }
  }

 private:
  QPointer<QProgressDialog> dialog_;
};

}  // namespace

// The reference to an installed replacement lasts only as long as its owner keeps it, so fetch it
// anew for each use instead of storing it across a set_instance.
StudioDialogs& StudioDialogs::instance() {
  static StudioDialogs qt_dialogs;
  auto& dialogs = installed();
  return dialogs ? *dialogs : qt_dialogs;
}

std::shared_ptr<StudioDialogs> StudioDialogs::set_instance(std::shared_ptr<StudioDialogs> dialogs) {
  // Copied before the slot is overwritten. Handing the returned pointer back later restores the
  // earlier state, including null for the Qt dialogs.
  auto former = installed();
  installed() = std::move(dialogs);
  return former;
}

void StudioDialogs::critical(const QString& title, const QString& text) {
  show_box(QMessageBox::Critical, title, text);
}

void StudioDialogs::warning(const QString& title, const QString& text) {
  show_box(QMessageBox::Warning, title, text);
}

void StudioDialogs::information(const QString& title, const QString& text) {
  show_box(QMessageBox::Information, title, text);
}

void StudioDialogs::about(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::about(parent, title, text);
}

void StudioDialogs::show_error_message(QErrorMessage& dialog, const QString& text, const QString& type) {
  // Unlike the boxes run with exec(), this returns at once without waiting for the user.
  dialog.showMessage(text, type);
}

bool StudioDialogs::question(QWidget* parent, const QString& title, const QString& text, bool rich_text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  // The format is set explicitly because Qt would otherwise guess it from the text; as plain text,
  // a name such as "<b>" appears literally.
  box.setTextFormat(rich_text ? Qt::RichText : Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // Escape or closing the box counts as No, so only a click on Yes gives true.
  return box.exec() == QMessageBox::Yes;
}

StudioDialogs::SaveAnswer StudioDialogs::save_changes_question(QWidget* parent, const QString& note) {
  QMessageBox box(parent);
  box.setText("Do you want to save your changes as a project file?");
  QString informative = "This will reload generated files and changed settings.";
  if (!note.isEmpty()) {
    informative += "\n\n" + note;
  }
  box.setInformativeText(informative);
  box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Save);
  box.setWindowModality(Qt::ApplicationModal);
  switch (box.exec()) {
    case QMessageBox::Save:
      return SaveAnswer::save;
    case QMessageBox::Discard:
      return SaveAnswer::discard;
    // Cancel, Escape and closing the box all end here, so dismissing the question never counts as
    // Save or Discard.
    default:
      return SaveAnswer::cancel;
  }
}

bool StudioDialogs::stop_run_question(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  box.setIcon(QMessageBox::Question);
  box.setText(text);
  // A button added with its own text has no standard button value for exec() to return, so its
  // pointer is kept and compared with clickedButton() afterwards.
  QPushButton* stop = box.addButton("Stop and quit", QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(cancel);
  // Escape and closing the box then count as Cancel, and the answer is false.
  box.setEscapeButton(cancel);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return box.clickedButton() == stop;
}

StudioDialogs::ChangedFileAnswer StudioDialogs::changed_file_question(QWidget* parent, const QString& filename) {
  QMessageBox box(parent);
  box.setIcon(QMessageBox::Warning);
  box.setText("The project file has changed on disk since it was opened or last saved.");
  box.setInformativeText(filename +
                         "\n\nOverwrite it with the project shown here, or reload it from disk? Reloading drops the "
                         "changes made here.");
  QPushButton* overwrite = box.addButton("Overwrite", QMessageBox::DestructiveRole);
  QPushButton* reload = box.addButton("Reload", QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Cancel);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  if (box.clickedButton() == overwrite) {
    return ChangedFileAnswer::overwrite;
  }
  if (box.clickedButton() == reload) {
    return ChangedFileAnswer::reload;
  }
  // Reached for Cancel and for a dismissed box alike: overwriting or reloading takes an explicit
  // click.
  return ChangedFileAnswer::cancel;
}

QString StudioDialogs::save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                 QString* selected_filter) {
  return QFileDialog::getSaveFileName(parent, caption, dir, filter, selected_filter);
}

QString StudioDialogs::open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList StudioDialogs::open_files(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

std::unique_ptr<ProgressReporter> StudioDialogs::progress(QWidget* parent, const QString& label, int minimum,
                                                          int maximum) {
  // The caller owns the reporter, and the dialog goes away when the reporter is destroyed.
  return std::make_unique<QtProgressReporter>(parent, label, minimum, maximum);
}

StudioSessionDialogs::StudioSessionDialogs(QWidget* parent) : parent_(parent) {}

void StudioSessionDialogs::critical(const QString& title, const QString& text) {
  StudioDialogs::instance().critical(title, text);
}

void StudioSessionDialogs::warning(const QString& title, const QString& text) {
  StudioDialogs::instance().warning(title, text);
}

StudioSessionDialogs::ChangedFileAnswer StudioSessionDialogs::changed_file_question(const QString& filename) {
  return StudioDialogs::instance().changed_file_question(parent_, filename);
}

std::unique_ptr<ProgressReporter> StudioSessionDialogs::progress(const QString& label, int minimum, int maximum) {
  return StudioDialogs::instance().progress(parent_, label, minimum, maximum);
}

}  // namespace zorvane
