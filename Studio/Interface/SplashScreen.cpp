/*
 * Offers the ways to start and turns each into a signal or a dialog result. A recent project and
 * one picked in the file dialog both end in choose, which emits open_project and then accepts.
 * new_project accepts without a signal, and quit closes the parent window instead. Each list item
 * carries its project's path and folder as data, which open_recent reads back.
 */
#include "Interface/SplashScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

#include "Common/ZorvaneVersion.h"
#include "Model/Preferences.h"
#include "Utils/StudioDialogs.h"
#include "ui_SplashScreen.h"

namespace zorvane {

namespace {
constexpr int maxRecentProjects = 64;
}

SplashScreen::SplashScreen(QWidget* parent, Preferences& preferences)
    : QDialog(parent), ui_(std::make_unique<Ui_SplashScreen>()), preferences_(preferences) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  setObjectName("splashscreen");
  ui_->version_->setText(zorvaneVersion);
  // Stays disabled until an item of the list is pressed, since open_recent works on the current
  // item.
  ui_->load_recent_button_->setEnabled(false);
  populate_recent_projects();

  connect(ui_->quit_button_, &QPushButton::clicked, this, &SplashScreen::quit);
  connect(ui_->recent_project_listwidget_, &QListWidget::itemPressed, this, &SplashScreen::enable_load_recent_button);
  connect(ui_->recent_project_listwidget_, &QListWidget::itemDoubleClicked, this, &SplashScreen::open_recent);
  connect(ui_->new_project_button_, &QPushButton::clicked, this, &SplashScreen::new_project);
  connect(ui_->load_recent_button_, &QPushButton::clicked, this, &SplashScreen::open_recent);
  connect(ui_->existing_project_button_, &QPushButton::clicked, this, &SplashScreen::open_existing);

  ui_->new_project_button_->setFocus();
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::populate_recent_projects() {
  const QStringList files = preferences_.get_recent_files();
  const QStringList folders = preferences_.get_recent_paths();
  const int count = std::min(static_cast<int>(files.size()), maxRecentProjects);
  for (int i = 0; i < count; i++) {
    auto* item = new QListWidgetItem(QFileInfo(files[i]).fileName());
    item->setToolTip(files[i]);
    // The two lists are matched by index. Where the folder list is shorter an empty string fills
    // in, so the entry has the two strings that open_recent checks for.
    item->setData(Qt::UserRole, QStringList{files[i], i < folders.size() ? folders[i] : QString()});
    ui_->recent_project_listwidget_->addItem(item);
  }
}

void SplashScreen::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int width = QFontMetrics(ui_->title_->font()).horizontalAdvance(ui_->title_->text());
  ui_->title_->setMinimumWidth(width);
  // Resizing inside a resize event settles, because the target depends on the title's width alone:
  // a title 300 pixels wide gives 600 by 360, and the next event asks for that same size.
  resize(2 * width, static_cast<int>(1.2 * width));
}

void SplashScreen::new_project() { accept(); }

void SplashScreen::open_existing() {
  const QString file = StudioDialogs::instance().open_file(this, "Open Project...", preferences_.get_last_directory(),
                                                           "Zorvane Project (*.zvproj *.xlsx)");
  // An empty name means the user cancelled: the splash screen stays open and the last directory is
  // kept.
  if (file.isEmpty()) {
    return;
  }
  preferences_.set_last_directory(QFileInfo(file).absolutePath());
  choose(file);
}

void SplashScreen::open_recent() {
  const QListWidgetItem* item = ui_->recent_project_listwidget_->currentItem();
  if (!item) {
    return;
  }
  const QStringList entry = item->data(Qt::UserRole).toStringList();
  if (entry.size() != 2) {
    return;
  }
  if (!QFileInfo::exists(entry[0])) {
    StudioDialogs::instance().critical("Project not found", "The project no longer exists.");
    return;
  }
  // Comes before open_project goes out, so that relative paths used while opening are taken from
  // the stored folder.
  QDir::setCurrent(entry[1]);
  choose(entry[0]);
}

void SplashScreen::quit() {
  if (parentWidget()) {
    parentWidget()->close();
  }
}

void SplashScreen::enable_load_recent_button(QListWidgetItem*) { ui_->load_recent_button_->setEnabled(true); }

void SplashScreen::choose(const QString& file) {
  hide();
  // A directly connected receiver of open_project runs inside the emit and can keep the GUI thread
  // busy; the pending events are handled first so that the hidden dialog leaves the screen.
  QCoreApplication::processEvents();
  Q_EMIT open_project(file);
  accept();
}

}  // namespace zorvane
