#pragma once

#include <QIcon>
#include <QWidget>

#include <memory>

#include "Interface/MessageType.h"

class QMainWindow;
class QResizeEvent;
class QStatusBar;
class Ui_StatusBarWidget;

namespace zorvane {

//! The content of the main window's status bar: a log button whose icon shows the kind
//! of the last message, a one-line message and a progress bar shown while work runs.
class StatusBarWidget : public QWidget {
  Q_OBJECT

 public:
  //! Builds the widget as a child of `window` and puts it into the window's status bar.
  explicit StatusBarWidget(QMainWindow* window);
  ~StatusBarWidget() override;

  //! Shows the message on one line, at most 100 characters and "...".
  void set_message(MessageType type, QString message);
  //! A percentage: below 0 a busy bar, 0 to 99 the bar at that value, 100 or more hides it.
  void set_progress(int progress);
  //! Limits the message to 66 % of the width while the bar is shown.
  void update_layout();

 Q_SIGNALS:
  void toggle_log_window();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<Ui_StatusBarWidget> ui_;
  QStatusBar* status_bar_ = nullptr;
  QIcon normal_icon_;
  QIcon warning_icon_;
  QIcon error_icon_;
};

}  // namespace zorvane
