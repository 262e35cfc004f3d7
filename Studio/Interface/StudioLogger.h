#pragma once

#include <QObject>

#include <string>

#include "Interface/QStringFormatter.h"

//! Bridge from the logging facility to Qt: its six callbacks only emit the signal of the
//! same kind, from whatever thread logs. Receivers on the GUI thread get messages of other
//! threads as queued calls, in the order that thread logged them.
class StudioLogger : public QObject {
  Q_OBJECT

 public:
  StudioLogger() = default;

  //! Installs the error, message, warning, debug, status and progress callbacks, each
  //! bound to this object.
  void register_callbacks();
  //! Replaces the six callbacks by empty ones; once it returns no thread is inside them.
  static void remove_callbacks();

  void handle_error(std::string str);
  void handle_message(std::string str);
  void handle_warning(std::string str);
  void handle_debug(std::string str);
  void handle_status(std::string str);
  //! The percentage is truncated toward zero (99.9 becomes 99).
  void handle_progress(double value, std::string str);

 Q_SIGNALS:
  void message(std::string str);
  void error(std::string str);
  void warning(std::string str);
  void debug(std::string str);
  void status(std::string str);
  void progress(int value, std::string str);
};
