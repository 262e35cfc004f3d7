#include "Interface/DisplaySupport.h"

#include <QByteArray>

namespace zorvane {

namespace {

//! Whether the arguments hold `option` (Qt reads "--option" as "-option" too) with a value
//! after it.
bool names_option(const QStringList& arguments, const QString& option) {
  for (int i = 0; i + 1 < arguments.size(); i++) {
    const QString& argument = arguments[i];
    if (argument == "-" + option || argument == "--" + option) {
      return true;
    }
  }
  return false;
}

}  // namespace

QString missing_display_message(const QStringList& arguments, const std::function<QString(const char*)>& variable) {
  if (!variable("QT_QPA_PLATFORM").isEmpty() || names_option(arguments, "platform")) {
    // The platform named decides, and reports itself when it cannot start.
    return QString();
  }
  if (!variable("DISPLAY").isEmpty() || names_option(arguments, "display")) {
    return QString();
  }
  return QString(
      "ZorvaneStudio shows its window on a display, and none is given: the environment variable DISPLAY is "
      "not set and no Qt platform is named. Start it on an X display (DISPLAY=:0 ZorvaneStudio), on a "
      "virtual one (xvfb-run ZorvaneStudio), or name the Qt platform to use in the environment variable "
      "QT_QPA_PLATFORM.");
}

QString missing_display_message(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; i++) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  return missing_display_message(arguments, [](const char* name) { return QString::fromLocal8Bit(qgetenv(name)); });
}

}  // namespace zorvane
