#pragma once

#include <QString>

#include "Interface/UpdateChecker.h"

namespace zorvane {

//! Points a checker built with the build's (empty) addresses, such as the main window's,
//! at a test responder.
struct UpdateCheckerTestAccess {
  static void set_update_url(UpdateChecker& checker, const QString& address) { checker.update_url_ = address; }
};

}  // namespace zorvane
