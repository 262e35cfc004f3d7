#pragma once

#include <QDialog>

#include <memory>

#include "Interface/MessageType.h"

class Ui_LogWindow;

namespace zorvane {

//! The message history: every message the main window showed since start-up, one
//! coloured entry each, newest last and current. Entries are never dropped.
class LogWindow : public QDialog {
  Q_OBJECT

 public:
  explicit LogWindow(QWidget* parent = nullptr);
  ~LogWindow() override;

  //! Appends the message without surrounding white space, coloured by its kind.
  void add_message(MessageType type, QString message);

 private:
  std::unique_ptr<Ui_LogWindow> ui_;
};

}  // namespace zorvane
