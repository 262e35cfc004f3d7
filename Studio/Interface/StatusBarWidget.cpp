#include "Interface/StatusBarWidget.h"

#include <QMainWindow>
#include <QStatusBar>

#include "ui_StatusBarWidget.h"

namespace zorvane {

namespace {
QIcon load_icon(const QString& file) {
  QIcon icon;
  icon.addFile(file, QSize(), QIcon::Normal, QIcon::Off);
  return icon;
}
}  // namespace

StatusBarWidget::StatusBarWidget(QMainWindow* window) : QWidget(window), ui_(std::make_unique<Ui_StatusBarWidget>()) {
  ui_->setupUi(this);
  normal_icon_ = load_icon(":/Studio/Images/log_normal.png");
  warning_icon_ = load_icon(":/Studio/Images/log_warning.png");
  error_icon_ = load_icon(":/Studio/Images/log_error.png");
  status_bar_ = window->statusBar();
  status_bar_->setContentsMargins(0, 0, 0, 0);
  status_bar_->addWidget(this, 1);
  // A window that holds an OpenGL widget (the viewer grid) composes its whole picture
  // anew, through OpenGL, for each repaint of any of its widgets; under software OpenGL
  // that costs about as much as a frame of a few tiles. The status bar repaints for every
  // progress report of a run, several times a second: as a native window of its own it
  // is flushed alone.
  status_bar_->setAttribute(Qt::WA_NativeWindow);
  ui_->log_button->setIcon(normal_icon_);
  ui_->progress_bar->hide();
  connect(ui_->log_button, &QToolButton::clicked, this, &StatusBarWidget::toggle_log_window);
}

StatusBarWidget::~StatusBarWidget() = default;

void StatusBarWidget::set_message(MessageType type, QString message) {
  message.replace('\n', ' ');
  if (message.size() > 100) {
    message = message.left(100) + "...";
  }
  switch (type) {
    case MessageType::normal:
      ui_->log_button->setIcon(normal_icon_);
      break;
    case MessageType::warning:
      ui_->log_button->setIcon(warning_icon_);
      break;
    case MessageType::debug:
      ui_->log_button->setIcon(normal_icon_);
      message = "<font color=#800080>" + message + "</font>";
      break;
    case MessageType::error:
    default:
      ui_->log_button->setIcon(error_icon_);
      message = "<font color=#CC0000>" + message + "</font>";
      break;
  }
  ui_->message->setText(message);
  update_layout();
}

void StatusBarWidget::set_progress(int progress) {
  if (progress < 0) {
    ui_->progress_bar->show();
    ui_->progress_bar->setRange(0, 0);
    return;
  }
  ui_->progress_bar->setRange(0, 100);
  if (progress < 100) {
    ui_->progress_bar->show();
    ui_->progress_bar->setValue(progress);
  } else {
    ui_->progress_bar->setValue(100);
    ui_->progress_bar->hide();
  }
  update_layout();
}

void StatusBarWidget::update_layout() {
  // isVisibleTo: the bar counts as shown even while the window itself is hidden.
  if (ui_->progress_bar->isVisibleTo(this)) {
    ui_->message->setMaximumWidth(static_cast<int>(width() * 0.66));
  } else {
    ui_->message->setMaximumWidth(width());
  }
}

void StatusBarWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update_layout();
}

}  // namespace zorvane
