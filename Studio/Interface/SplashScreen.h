#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class Preferences;
class QListWidgetItem;
class QResizeEvent;
class Ui_SplashScreen;

namespace zorvane {

//! The start dialog shown over the main window when the application starts without a
//! file: title, version and logo on the left; Quit, the recent projects with Load, Open
//! Existing Project and Start New Project on the right. It opens nothing itself: the
//! chosen project goes out through open_project, and any choice accepts the dialog.
class SplashScreen : public QDialog {
  Q_OBJECT

 public:
  SplashScreen(QWidget* parent, Preferences& preferences);
  ~SplashScreen() override;

  //! Fills the list with the first 64 recent projects, newest first.
  void populate_recent_projects();

 Q_SIGNALS:
  void open_project(QString file_path);

 protected:
  //! Sizes the dialog after its title: twice the title's width by 1.2 times it.
  void resizeEvent(QResizeEvent* event) override;

 private Q_SLOTS:
  void new_project();
  void open_existing();
  void open_recent();
  void quit();
  void enable_load_recent_button(QListWidgetItem* item);

 private:
  //! Hides the dialog, lets it vanish, hands the file on and accepts.
  void choose(const QString& file);

  std::unique_ptr<Ui_SplashScreen> ui_;
  Preferences& preferences_;
};

}  // namespace zorvane
