// The recent-project entries of the File menu and reopening a project from one of them.
#include <QAction>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "Interface/ZorvaneStudioApp.h"

namespace zorvane {

void ZorvaneStudioApp::update_recent_files() {
  const QStringList files = preferences_.get_recent_files();
  const QStringList folders = preferences_.get_recent_paths();
  const int count = std::min(static_cast<int>(files.size()), static_cast<int>(recent_file_actions_.size()));
  for (int i = 0; i < count; i++) {
    // The digit is the entry's keyboard mnemonic.
    const QString text = tr("&%1 %2").arg(QString::number(i + 1), QFileInfo(files[i]).fileName());
    recent_file_actions_[i]->setText(text);
    recent_file_actions_[i]->setData(QStringList{files[i], i < folders.size() ? folders[i] : QString()});
    recent_file_actions_[i]->setVisible(true);
  }
  for (int i = count; i < recent_file_actions_.size(); i++) {
    recent_file_actions_[i]->setVisible(false);
  }
}

void ZorvaneStudioApp::handle_open_recent() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) {
    return;
  }
  const QStringList entry = action->data().toStringList();
  if (entry.size() != 2) {
    return;
  }
  // Before the working folder changes: a refused open changes nothing.
  if (refuse_project_change()) {
    return;
  }
  // The project's relative file names may be relative to the folder it was opened from.
  QDir::setCurrent(entry[1]);
  open_project(entry[0]);
}

}  // namespace zorvane
