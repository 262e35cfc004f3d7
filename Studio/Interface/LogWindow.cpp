/*
 * Fills a list widget with the message history. Each call to add_message picks a colour from the
 * message kind and appends one entry, so the list widget itself is the only store.
 */
#include "Interface/LogWindow.h"

#include <QColor>
#include <QListWidgetItem>

#include "ui_LogWindow.h"

namespace zorvane {

LogWindow::LogWindow(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui_LogWindow>()) {
  ui_->setupUi(this);
  ui_->history_list_->setWordWrap(true);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

LogWindow::~LogWindow() = default;

void LogWindow::add_message(MessageType type, QString message) {
  QColor color;
  switch (type) {
    case MessageType::normal:
      color = QColor(3, 86, 2);
      break;
    case MessageType::warning:
      color = QColor(165, 161, 34);
      break;
    case MessageType::error:
      color = QColor(200, 0, 0);
      break;
    case MessageType::debug:
      color = QColor("purple");
      break;
  }
  auto* item = new QListWidgetItem(message.trimmed());
  item->setForeground(color);
  // The list takes ownership of the item here.
  ui_->history_list_->addItem(item);
  // Making the newest entry current also scrolls it into view.
  ui_->history_list_->setCurrentItem(item);
}

}  // namespace zorvane
