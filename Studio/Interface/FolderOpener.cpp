/*
 * Finds a desktop program that can show a folder, runs it and logs what goes wrong. The command
 * lookup is separate from the launch, and an empty program is its sign for "none found". Each
 * launch gets its own heap-allocated process object, which the two signal handlers report on and
 * dispose of.
 */
#include "Interface/FolderOpener.h"

#include <QProcess>
#include <QStandardPaths>

#include "Common/Logging.h"

namespace zorvane {

namespace {

void report(const QString& folder, const QString& reason) {
  Logging::Instance().log_error(("Could not open project: " + folder + ". " + reason).toStdString(), __LINE__,
                                __FILE__);
}

}  // namespace

FolderOpenerCommand folder_opener_command(const QString& folder) {
  const QString xdg_open = QStandardPaths::findExecutable("xdg-open");
  if (!xdg_open.isEmpty()) {
    return {xdg_open, {folder}};
  }
  const QString gio = QStandardPaths::findExecutable("gio");
  if (!gio.isEmpty()) {
    return {gio, {"open", folder}};
  }
  return {};
}

void open_folder_in_file_browser(const QString& folder) {
  const FolderOpenerCommand command = folder_opener_command(folder);
  if (command.program.isEmpty()) {
    report(folder, "This desktop has no program that opens folders (xdg-open, from the package xdg-utils, or gio).");
    return;
  }
  // Not a child of the window: closing the application must not stop a file browser
  // that the opener runs in its own place. It deletes itself once the opener ends.
  auto* process = new QProcess();
  process->setProcessChannelMode(QProcess::MergedChannels);
  // An opener that never started emits no finished signal, so it must be deleted here. Other
  // errors, such as a crash, are left to the finished handler, which avoids reporting them twice.
  QObject::connect(process, &QProcess::errorOccurred, process, [process, folder](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      report(folder, process->program() + " did not start: " + process->errorString());
      process->deleteLater();
    }
  });
  QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                   [process, folder](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit || code != 0) {
                       // Merged channels put the opener's error output into this text; at most
                       // 2000 bytes of it reach the log.
                       const QString output = QString::fromLocal8Bit(process->readAll().left(2000)).trimmed();
                       report(folder, process->program() + " failed" + (output.isEmpty() ? "." : ": " + output));
                     }
                     process->deleteLater();
                   });
  process->start(command.program, command.arguments);
}

}  // namespace zorvane
