/*
 * Forwards log calls to Qt signals. The callbacks sit in the one Logging instance and pass through
 * the handle_ methods, so code that logs needs no knowledge of the receivers.
 */
#include "Interface/StudioLogger.h"

#include "Common/Logging.h"

using zorvane::Logging;

void StudioLogger::register_callbacks() {
  auto& log = Logging::Instance();
  // Each callback holds a plain pointer to this object, so remove_callbacks has to run before the
  // object is destroyed.
  log.set_error_callback([this](std::string str) { handle_error(std::move(str)); });
  log.set_message_callback([this](std::string str) { handle_message(std::move(str)); });
  log.set_warning_callback([this](std::string str) { handle_warning(std::move(str)); });
  log.set_debug_callback([this](std::string str) { handle_debug(std::move(str)); });
  log.set_status_callback([this](std::string str) { handle_status(std::move(str)); });
  log.set_progress_callback([this](double value, std::string str) { handle_progress(value, std::move(str)); });
}

// Static because the callbacks belong to the Logging instance: it clears them whichever
// StudioLogger installed them.
void StudioLogger::remove_callbacks() {
  auto& log = Logging::Instance();
  log.set_error_callback({});
  log.set_message_callback({});
  log.set_warning_callback({});
  log.set_debug_callback({});
  log.set_status_callback({});
  log.set_progress_callback({});
}

void StudioLogger::handle_error(std::string str) { Q_EMIT error(str); }

void StudioLogger::handle_message(std::string str) { Q_EMIT message(str); }

void StudioLogger::handle_warning(std::string str) { Q_EMIT warning(str); }

void StudioLogger::handle_debug(std::string str) { Q_EMIT debug(str); }

void StudioLogger::handle_status(std::string str) { Q_EMIT status(str); }

void StudioLogger::handle_progress(double value, std::string str) { Q_EMIT progress(static_cast<int>(value), str); }
