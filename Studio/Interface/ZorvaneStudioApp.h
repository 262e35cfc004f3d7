#pragma once

#include <vtkSmartPointer.h>

#include <QMainWindow>
#include <QSharedPointer>

#include <memory>
#include <string>

#include "Data/Preferences.h"

class QErrorMessage;
class QVTKOpenGLNativeWidget;
class vtkRenderer;

namespace zorvane {

class Session;

//! The application's main window. It owns the user preferences (built before anything
//! that reads them) and the current session, shows the session's display name as its
//! title and renders into a VTK widget as its central widget.
class ZorvaneStudioApp : public QMainWindow {
  Q_OBJECT

 public:
  ZorvaneStudioApp();
  ~ZorvaneStudioApp() override;

  //! The current session (shared: panels keep it while they use it).
  QSharedPointer<Session> session();
  Preferences& prefs();

  QVTKOpenGLNativeWidget* render_widget() { return render_widget_; }
  vtkSmartPointer<vtkRenderer> renderer() { return renderer_; }

 public Q_SLOTS:
  //! Shows "Error:\n" followed by the text in the error popup.
  void handle_error(std::string message);

 private:
  void update_title();

  QVTKOpenGLNativeWidget* render_widget_ = nullptr;
  vtkSmartPointer<vtkRenderer> renderer_;
  Preferences preferences_;
  QSharedPointer<Session> session_;
  std::unique_ptr<QErrorMessage> error_message_dialog_;
};

}  // namespace zorvane
