/*
 * Intercepts file-open events on their way through the application object, records the file name
 * and hands it to the callback.
 */
#include "Interface/OverrideQApplication.h"

#include <QFileOpenEvent>

#include "Common/Logging.h"
#include "Interface/QStringFormatter.h"

namespace zorvane {

bool FileOpenEvents::handle(QEvent* event) {
  if (event->type() != QEvent::FileOpen) {
    return false;
  }
  const QString file = static_cast<QFileOpenEvent*>(event)->file();
  ZV_LOG_MESSAGE("Open file {}", file);
  // Stored before the callback runs, so last_file already names this file inside it.
  file_name_ = file;
  if (callback_) {
    callback_(file);
  }
  return true;
}

OverrideQApplication::OverrideQApplication(int& argc, char** argv) : QApplication(argc, argv) {}

OverrideQApplication::~OverrideQApplication() = default;

bool OverrideQApplication::event(QEvent* event) {
  // The result is ignored: QApplication processes every event as well.
  file_open_events_.handle(event);
  return QApplication::event(event);
}

}  // namespace zorvane
