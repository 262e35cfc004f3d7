// The main window's end of the message routing: the logging bridge's signals arrive here
// on the GUI thread and feed the status bar, the message history and the error popup.
#include <QMetaObject>
#include <QScopedValueRollback>
#include <QWindow>

#include "Common/Logging.h"
#include "Interface/StatusBarWidget.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Utils/StudioDialogs.h"

namespace zorvane {

void ZorvaneStudioApp::handle_message(std::string str) {
  const QString message = QString::fromStdString(str);
  if (log_line_only_) {
    log_window_.add_message(MessageType::normal, message);
    return;
  }
  if (message == current_message_) {
    status_bar_->set_message(MessageType::normal, message);
    shown_message_ = message;
    shown_type_ = MessageType::normal;
  } else {
    set_message(MessageType::normal, message);
  }
  current_message_ = message;
}

void ZorvaneStudioApp::handle_error(std::string str) {
  const QString message = QString::fromStdString(str);
  set_message(MessageType::error, message);
  current_message_ = message;
  show_error_popup("Error:\n" + message, "error");
}

void ZorvaneStudioApp::handle_warning(std::string str) {
  const QString message = QString::fromStdString(str);
  set_message(MessageType::warning, message);
  current_message_ = message;
  show_error_popup("Warning:\n" + message, "warning");
}

void ZorvaneStudioApp::show_error_popup(const QString& text, const QString& type) {
  // The popup has no parent widget, so the ownership that window managers honour (an
  // owned window stays above its owner) is set on its native window, before it shows.
  if (closing_ || !error_message_dialog_.take(text)) {
    return;
  }
  // A message that comes while the popup still shows earlier ones (the refusal of an earlier
  // action, say) is shown at once, above them, not after them: the popup answers what the user
  // did last.
  const QString shown = error_message_dialog_.with_shown(text);
  if (shown != text) {
    error_message_dialog_.take_off_screen();
  }
  if (QWindow* owner = windowHandle()) {
    error_message_dialog_.winId();
    error_message_dialog_.windowHandle()->setTransientParent(owner);
  }
  StudioDialogs::instance().show_error_message(error_message_dialog_, shown, type);
  error_message_dialog_.showing(shown);
  if (error_message_dialog_.isVisible()) {
    error_message_dialog_.raise();
    error_message_dialog_.activateWindow();
  }
}

void ZorvaneStudioApp::handle_debug(std::string str) {
  const QString message = QString::fromStdString(str);
  set_message(MessageType::debug, message);
  current_message_ = message;
}

void ZorvaneStudioApp::handle_status(std::string str) {
  const QString message = QString::fromStdString(str);
  if (message.isEmpty() && !shown_message_.isEmpty()) {
    // The end of a status ("Generating Mesh Warp", say) gives the bar back to the message.
    status_bar_->set_message(shown_type_, shown_message_);
  } else {
    status_bar_->set_message(MessageType::normal, message);
  }
  current_message_ = message;
}

void ZorvaneStudioApp::log_line(const std::string& text) {
  const QScopedValueRollback<bool> line_only(log_line_only_, true);
  Logging::Instance().log_message(text, __LINE__, __FILE__);
}

void ZorvaneStudioApp::handle_progress_with_message(int amt, std::string str) {
  status_bar_->set_progress(amt);
  handle_status(str);
}

void ZorvaneStudioApp::set_message(MessageType type, QString message) {
  status_bar_->set_message(type, message);
  shown_message_ = message;
  shown_type_ = type;
  log_window_.add_message(type, message);
}

void ZorvaneStudioApp::clear_message() { current_message_ = ""; }

void ZorvaneStudioApp::message_callback(std::string str) {
  QMetaObject::invokeMethod(
      this, [this, str]() { handle_message(str); }, Qt::QueuedConnection);
}

void ZorvaneStudioApp::toggle_log_window() {
  if (log_window_.isVisible()) {
    log_window_.hide();
  } else {
    log_window_.show();
  }
}

void ZorvaneStudioApp::handle_progress(int amount) { status_bar_->set_progress(amount); }

}  // namespace zorvane
