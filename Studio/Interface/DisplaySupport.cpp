/*
 * Works out from the arguments and the environment why Qt's platform could not start, and puts
 * that text in the place of Qt's own abort message. The functions that take `arguments` and
 * `variable` hold the logic and read the environment only through `variable`; the argc/argv
 * overloads at the end feed them this process's values. missing_display_message and
 * platform_start_message split the cases between them, and both rest on x_display_decides. A
 * PlatformStartReport then keeps the chosen text in process-wide state, where the message handler
 * finds it when Qt reports a fatal error.
 */
#include "Interface/DisplaySupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QtGlobal>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace zorvane {

namespace {

//! The value that follows `option` (Qt reads "--option" as "-option" too) in the arguments; a
//! null string when they hold none.
QString option_value(const QStringList& arguments, const QString& option) {
  // Stops one short of the end, so an option standing last, without a value, counts as absent. The
  // first match wins.
  for (int i = 0; i + 1 < arguments.size(); i++) {
    const QString& argument = arguments[i];
    if (argument == "-" + option || argument == "--" + option) {
      // A null string means "not given" to the callers, so a value that is given but null is
      // turned into an empty one.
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

// An unset variable and one set to nothing both come back empty, which is why the callers test
// isEmpty and not isNull.
QString process_variable(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

}  // namespace

namespace {

const QString kXPlatform = "xcb";

//! How the platform was named, for the texts: "QT_QPA_PLATFORM=foo" or "-platform foo".
QString platform_naming(const QStringList& arguments, const std::function<QString(const char*)>& variable) {
  // Follows the same precedence as named_platforms, so the text names the source that decided.
  // Callers come here only once a platform is known to be named; otherwise the text would end in a
  // bare "QT_QPA_PLATFORM=".
  const QString given = option_value(arguments, "platform");
  return given.isNull() ? "QT_QPA_PLATFORM=" + variable("QT_QPA_PLATFORM") : "-platform " + given;
}

//! The closing sentence that lists this build's platforms; empty without any.
QString platforms_sentence(const QStringList& platforms) {
  return platforms.isEmpty() ? QString() : QString(" This build's Qt platforms: %1.").arg(platforms.join(", "));
}

//! No platform is named, or only the X display's own: the X display decides.
bool x_display_decides(const QStringList& named) {
  // all_of is true for an empty list, which covers the case of no platform named. "xcb;wayland"
  // gives false, because the second entry could start without an X display.
  return std::all_of(named.begin(), named.end(),
                     [](const QString& name) { return name.compare(kXPlatform, Qt::CaseInsensitive) == 0; });
}

}  // namespace

QStringList named_platforms(const QStringList& arguments, const std::function<QString(const char*)>& variable) {
  // Qt takes the command line's platform before the environment's.
  QString given = option_value(arguments, "platform");
  // Tests for null, not empty: an empty value after -platform still overrides the environment, and
  // the result is then an empty list.
  if (given.isNull()) {
    given = variable("QT_QPA_PLATFORM");
  }
  QStringList names;
  for (const QString& entry : given.split(';', Qt::SkipEmptyParts)) {
    // Keeps what stands before the first colon: "offscreen:fontengine=freetype; ;xcb" gives
    // "offscreen" and "xcb", the blank entry being dropped below.
    const QString name = entry.section(':', 0, 0).trimmed();
    if (!name.isEmpty()) {
      names << name;
    }
  }
  return names;
}

QString missing_display_message(const QStringList& arguments, const std::function<QString(const char*)>& variable,
                                const QStringList& platforms) {
  const QStringList named = named_platforms(arguments, variable);
  if (!x_display_decides(named)) {
    // The platform named decides, and platform_start_message speaks when it cannot start.
    return QString();
  }
  // An empty DISPLAY counts as none. Whether a display that is named can be opened is not tested
  // here; unusable_display_message words that case.
  if (!variable("DISPLAY").isEmpty() || names_option(arguments, "display")) {
    return QString();
  }
  // Past the checks above, a name in the list can only be the X display's own platform.
  if (!named.isEmpty()) {
    // Often set by a login profile, unseen: the text says where it comes from.
    return QString(
               "ZorvaneStudio shows its window on a display, and none is given: the Qt platform named (%1) is "
               "the X display's, and the environment variable DISPLAY is not set. Start it on an X display "
               "(DISPLAY=:0 ZorvaneStudio), on a virtual one (xvfb-run ZorvaneStudio), or name another Qt "
               "platform in the environment variable QT_QPA_PLATFORM.")
               .arg(platform_naming(arguments, variable)) +
           platforms_sentence(platforms);
  }
  return QString(
             "ZorvaneStudio shows its window on a display, and none is given: the environment variable DISPLAY is "
             "not set and no Qt platform is named. Start it on an X display (DISPLAY=:0 ZorvaneStudio), on a "
             "virtual one (xvfb-run ZorvaneStudio), or name the Qt platform to use in the environment variable "
             "QT_QPA_PLATFORM.") +
         platforms_sentence(platforms);
}

QString unusable_display_message(const QStringList& arguments, const std::function<QString(const char*)>& variable,
                                 const QStringList& platforms) {
  if (!x_display_decides(named_platforms(arguments, variable))) {
    return QString();
  }
  // Qt takes the command line's display before the environment's.
  QString display = option_value(arguments, "display");
  if (display.isNull()) {
    display = variable("DISPLAY");
  }
  // Nothing was named to be opened, so the text would have no display to quote;
  // missing_display_message covers this case.
  if (display.isEmpty()) {
    return QString();
  }
  return QString(
             "ZorvaneStudio shows its window on a display, and the X display named, \"%1\", cannot be opened "
             "(no X server answers there, or it refuses the connection). Start it on an X display that runs "
             "(DISPLAY=:0 ZorvaneStudio), on a virtual one (xvfb-run ZorvaneStudio), or name the Qt platform to "
             "use in the environment variable QT_QPA_PLATFORM.")
             .arg(display) +
         platforms_sentence(platforms);
}

QStringList available_platforms(const QStringList& arguments, const std::function<QString(const char*)>& variable) {
  QStringList folders;
  const QString given = option_value(arguments, "platformpluginpath");
  // An empty path must stay out of the list, because QDir takes it as the current directory and
  // the search would look for plugins there.
  if (!given.isEmpty()) {
    folders << given;
  }
  if (!variable("QT_QPA_PLATFORM_PLUGIN_PATH").isEmpty()) {
    folders << variable("QT_QPA_PLATFORM_PLUGIN_PATH");
  }
  for (const QString& folder : QCoreApplication::libraryPaths()) {
    folders << folder + "/platforms";
  }
  QStringList keys;
  for (const QString& folder : folders) {
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
      if (!QLibrary::isLibrary(file.fileName())) {
        continue;
      }
      // The description only: the plugin is not loaded.
      const QJsonObject description = QPluginLoader(file.absoluteFilePath()).metaData();
      // Compared by its beginning, so that a version at the end of the identifier makes no
      // difference.
      if (!description.value("IID").toString().startsWith("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface")) {
        continue;
      }
      for (const QJsonValue& key : description.value("MetaData").toObject().value("Keys").toArray()) {
        keys << key.toString().toLower();
      }
    }
  }
  // A null string equals an empty one, so this also drops the entries of keys that were not text.
  // The keys are in lower case by now, so the same platform found in two folders is left once.
  keys.removeAll(QString());
  keys.removeDuplicates();
  keys.sort();
  return keys;
}

QString platform_start_message(const QStringList& arguments, const std::function<QString(const char*)>& variable,
                               const QStringList& platforms) {
  const QStringList named = named_platforms(arguments, variable);
  // From here on at least one platform other than the X display's is named, since an empty list
  // takes this branch too.
  if (x_display_decides(named)) {
    return unusable_display_message(arguments, variable, platforms);
  }
  // One known name among several is enough: with "foo;offscreen" the text says that the platform
  // did not start, not that this build lacks it.
  const bool any_known = std::any_of(named.begin(), named.end(), [&](const QString& name) {
    return platforms.contains(name, Qt::CaseInsensitive);
  });
  const QString advice =
      " Name one of this build's Qt platforms in the environment variable QT_QPA_PLATFORM "
      "(QT_QPA_PLATFORM=offscreen ZorvaneStudio draws without a display), or leave it unset to show the window "
      "on an X display (DISPLAY=:0 ZorvaneStudio, or xvfb-run ZorvaneStudio on a virtual one).";
  const QString list = platforms.isEmpty() ? QString(" This build has no Qt platform in its plugin folders.")
                                           : platforms_sentence(platforms);
  if (!any_known) {
    // The join supplies the inner quotes: foo and bar come out as "foo", "bar". Both values go
    // into one arg call, so a "%2" typed in the platform's name is not taken for a placeholder.
    return QString("ZorvaneStudio cannot start on the Qt platform named (%1): this build has no platform \"%2\".")
               .arg(platform_naming(arguments, variable), named.join("\", \"")) +
           advice + list;
  }
  return QString("ZorvaneStudio cannot start on the Qt platform named (%1): it did not start here.")
             .arg(platform_naming(arguments, variable)) +
         advice + list;
}

namespace {

QtMessageHandler previous_handler = nullptr;
// A Qt message handler is a plain function without user data, so the text has to wait for it in
// static storage. This overload without arguments is the store; the public functions of the same
// name compose the text.
QString& platform_start_message() {
  static QString message;
  return message;
}

// Runs for each Qt message while a report is installed. A fatal one is replaced by the stored
// text, whatever it said itself.
void report_platform_start(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::cerr << platform_start_message().toStdString() << std::endl;
    // Has to end the process here: once a handler returns from a fatal message, Qt aborts. _Exit
    // also skips the static destructors, which would otherwise run with the application object
    // half built.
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
  // Stored before the handler goes in, so that a fatal message arriving at once already finds its
  // text. The text and previous_handler are shared by the whole process, so this relies on one
  // report being alive at a time.
  platform_start_message() = message;
  previous_handler = qInstallMessageHandler(report_platform_start);
  installed_ = true;
}

PlatformStartReport::~PlatformStartReport() {
  // A report made with an empty message must not touch the handler: restoring the null
  // previous_handler would put Qt's default in place of the program's own.
  if (installed_) {
    qInstallMessageHandler(previous_handler);
    previous_handler = nullptr;
  }
}

namespace {

//! This process's platforms, read once.
const QStringList& process_platforms(int argc, char** argv) {
  // The arguments of the first call decide; later calls get the same list, which spares a second
  // search of the plugin folders when both messages are asked for.
  static const QStringList platforms = available_platforms(program_arguments(argc, argv), process_variable);
  return platforms;
}

}  // namespace

QString missing_display_message(int argc, char** argv) {
  return missing_display_message(program_arguments(argc, argv), process_variable, process_platforms(argc, argv));
}

// The result fits PlatformStartReport as it is: an empty text makes that report install nothing.
QString platform_start_message(int argc, char** argv) {
  return platform_start_message(program_arguments(argc, argv), process_variable, process_platforms(argc, argv));
}

}  // namespace zorvane
