#pragma once

#include <QString>

#include "Model/Session.h"

namespace zorvane {

//! Sets session state that only loading and saving set otherwise.
class SessionTestAccess {
 public:
  static void set_filename(Session& session, const QString& filename) { session.filename_ = filename; }
};

}  // namespace zorvane
