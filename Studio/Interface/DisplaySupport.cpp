#include "Interface/DisplaySupport.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace zorvane {

namespace {

//! The value that follows `option` (Qt reads "--option" as "-option" too) in the arguments; a
//! null string when they hold none.
QString option_value(const QStringList& arguments, const QString& option) {
  for (int i = 0; i + 1 < arguments.size(); i++) {
    const QString& argument = arguments[i];
    if (argument == "-" + option || argument == "--" + option) {
      return arguments[i + 1].isNull() ? QString("") : arguments[i + 1];
    }
  }
  return QString();
}

//! Whether the arguments hold `option` (Qt reads "--option" as "-option" too) with a value
//! after it.
bool names_option(const QStringList& arguments, const QString& option) {
  return !option_value(arguments, option).isNull();
}

//! The program's arguments without its name.
QStringList program_arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; i++) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  return arguments;
}

QString process_variable(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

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

QString unusable_display_message(const QStringList& arguments, const std::function<QString(const char*)>& variable) {
  if (!variable("QT_QPA_PLATFORM").isEmpty() || names_option(arguments, "platform")) {
    return QString();
  }
  // Qt takes the command line's display before the environment's.
  QString display = option_value(arguments, "display");
  if (display.isNull()) {
    display = variable("DISPLAY");
  }
  if (display.isEmpty()) {
    return QString();
  }
  return QString(
             "ZorvaneStudio shows its window on a display, and the X display named, \"%1\", cannot be opened "
             "(no X server answers there, or it refuses the connection). Start it on an X display that runs "
             "(DISPLAY=:0 ZorvaneStudio), on a virtual one (xvfb-run ZorvaneStudio), or name the Qt platform to "
             "use in the environment variable QT_QPA_PLATFORM.")
      .arg(display);
}

namespace {

QtMessageHandler previous_handler = nullptr;
QString& platform_start_message() {
  static QString message;
  return message;
}

void report_platform_start(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::cerr << platform_start_message().toStdString() << std::endl;
    std::_Exit(1);
  }
  // The plugin loader's own account ("Could not load the Qt platform plugin ... even though it
  // was found") points at the installation; the message above says what is missing.
  if (context.category && std::strcmp(context.category, "qt.qpa.plugin") == 0) {
    return;
  }
  if (previous_handler) {
    previous_handler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
  }
}

}  // namespace

PlatformStartReport::PlatformStartReport(const QString& message) {
  if (message.isEmpty()) {
    return;
  }
  platform_start_message() = message;
  previous_handler = qInstallMessageHandler(report_platform_start);
  installed_ = true;
}

PlatformStartReport::~PlatformStartReport() {
  if (installed_) {
    qInstallMessageHandler(previous_handler);
    previous_handler = nullptr;
  }
}

QString missing_display_message(int argc, char** argv) {
  return missing_display_message(program_arguments(argc, argv), process_variable);
}

QString unusable_display_message(int argc, char** argv) {
  return unusable_display_message(program_arguments(argc, argv), process_variable);
}

}  // namespace zorvane
