#pragma once

#include <QSharedPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class Preferences;

namespace zorvane {

class Session;
class Shape;
class ZorvaneStudioApp;

//! The image-to-shape network panel (the network tool mode). It offers the main window the
//! shapes it shows and the feature to colour them by.
class QuillnetTool : public QWidget {
  Q_OBJECT

 public:
  explicit QuillnetTool(Preferences& prefs);
  ~QuillnetTool() override;

  void set_app(ZorvaneStudioApp* app);
  void set_session(QSharedPointer<Session> session);

  //! Fills the panel from the project's "quillnet" group.
  void load_params();
  //! Writes the panel into the project's "quillnet" group.
  void store_params();
  //! Asks the running step to stop; does not wait.
  void shutdown();
  //! Whether the network tool mode is the current one.
  bool is_active();

  //! The shapes the panel shows (they belong to no session or project).
  std::vector<std::shared_ptr<Shape>> get_shapes();
  //! The feature to colour those shapes by; empty for none.
  std::string get_display_feature();

 public Q_SLOTS:
  //! A mesh of the session's mesh manager is ready.
  void handle_new_mesh();

 Q_SIGNALS:
  void progress(int);
  void update_view();

 private:
  Preferences& preferences_;
  ZorvaneStudioApp* app_ = nullptr;
  QSharedPointer<Session> session_;
};

}  // namespace zorvane
