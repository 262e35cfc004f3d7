#pragma once

#include <QString>
#include <QStringList>

namespace zorvane {

//! A program with its arguments, started directly: never through a shell.
struct FolderOpenerCommand {
  QString program;
  QStringList arguments;
};

//! How this desktop shows `folder` (an absolute path) in its file browser: its file
//! opener, "xdg-open <folder>", else "gio open <folder>", found on the program search
//! path. The folder is one argument, and its leading "/" keeps it from being read as an
//! option. The program is empty when the desktop has neither.
FolderOpenerCommand folder_opener_command(const QString& folder);

//! Starts that command and returns at once. A desktop without an opener, an opener that
//! does not start, or one that ends reporting a failure is logged as an error; an opener
//! that stays (a file browser run in its place) is left running. GUI thread.
void open_folder_in_file_browser(const QString& folder);

}  // namespace zorvane
