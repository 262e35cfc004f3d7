#include "Interface/ZorvaneStudioApp.h"

#include <QVTKOpenGLNativeWidget.h>
#include <vtkAutoInit.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderer.h>

#include <QErrorMessage>

#include "Data/Session.h"
#include "Utils/StudioDialogs.h"

// The render window and interactor classes come from these modules' object factories.
VTK_MODULE_INIT(vtkRenderingOpenGL2);
VTK_MODULE_INIT(vtkInteractionStyle);

namespace zorvane {

ZorvaneStudioApp::ZorvaneStudioApp()
    : renderer_(vtkSmartPointer<vtkRenderer>::New()), error_message_dialog_(std::make_unique<QErrorMessage>()) {
  render_widget_ = new QVTKOpenGLNativeWidget(this);
  auto render_window = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
  render_widget_->setRenderWindow(render_window);
  renderer_->SetBackground(0.32, 0.34, 0.43);
  render_window->AddRenderer(renderer_);
  setCentralWidget(render_widget_);
  resize(1024, 768);

  session_ = QSharedPointer<Session>::create(this, preferences_);
  session_->set_parent(this);
  update_title();
}

ZorvaneStudioApp::~ZorvaneStudioApp() = default;

QSharedPointer<Session> ZorvaneStudioApp::session() { return session_; }

Preferences& ZorvaneStudioApp::prefs() { return preferences_; }

void ZorvaneStudioApp::handle_error(std::string message) {
  StudioDialogs::instance().show_error_message(*error_message_dialog_, "Error:\n" + QString::fromStdString(message),
                                               "error");
}

void ZorvaneStudioApp::update_title() { setWindowTitle(session_->get_display_name()); }

}  // namespace zorvane
