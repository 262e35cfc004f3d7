#pragma once

#include <QApplication>
#include <QString>

#include <functional>

class QEvent;

namespace zorvane {

//! The desktop's file-open events as the start-up code sees them: the name of the most
//! recent one (kept even when nobody listened) and the callback that opens it.
class FileOpenEvents {
 public:
  void set_callback(std::function<void(QString)> callback) { callback_ = std::move(callback); }
  const std::function<void(QString)>& callback() const { return callback_; }
  //! The file of the most recent file-open event; empty until the first.
  QString last_file() const { return file_name_; }

  //! For a file-open event: logs "Open file {}", keeps the name and calls the callback
  //! when one is installed. Returns whether the event was a file-open event.
  bool handle(QEvent* event);

 private:
  std::function<void(QString)> callback_;
  QString file_name_;
};

//! The application object: turns the desktop's file-open events into "open project" calls.
class OverrideQApplication : public QApplication {
 public:
  OverrideQApplication(int& argc, char** argv);
  ~OverrideQApplication() override;

  FileOpenEvents& file_open_events() { return file_open_events_; }

  bool event(QEvent* event) override;

 private:
  FileOpenEvents file_open_events_;
};

}  // namespace zorvane
