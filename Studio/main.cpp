#include <QVTKOpenGLNativeWidget.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QSharedPointer>
#include <QSurfaceFormat>

#include <iostream>
#include <optional>

#include "Common/Logging.h"
#include "Common/ZorvaneVersion.h"
#include "Interface/DisplaySupport.h"
#include "Interface/HeapReuse.h"
#include "Interface/OpenGLSupport.h"
#include "Interface/OverrideQApplication.h"
#include "Interface/SoftwareRenderThreads.h"
#include "Interface/StudioLogFolder.h"
#include "Interface/StudioStartup.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Utils/StudioDialogs.h"

using namespace zorvane;

namespace {

int start_studio(int argc, char** argv) {
  keep_freed_heap_for_reuse();
  limit_software_render_threads();
  // The surface format must be the process default before any OpenGL widget exists.
  QSurfaceFormat format = QVTKOpenGLNativeWidget::defaultFormat();
  format.setSamples(0);
  QSurfaceFormat::setDefaultFormat(format);
  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

  const QDateTime start = QDateTime::currentDateTime();
  Logging::Instance().open_file_log(prepare_studio_log_file(studio_log_folder(), start).toStdString());
  ZV_LOG_MESSAGE("Zorvane Studio {} initializing...", zorvaneVersion);

  // Without a display Qt's default platform ends the process with an abort and a hint to
  // reinstall: the user is told what is missing instead.
  const QString no_display = missing_display_message(argc, argv);
  if (!no_display.isEmpty()) {
    std::cerr << no_display.toStdString() << std::endl;
    return 1;
  }
  std::optional<OverrideQApplication> made;
  {
    // A display named that cannot be opened, or a Qt platform named that this build lacks or that
    // cannot start, ends Qt's start the same way: the user is told what is wrong instead.
    const PlatformStartReport report(platform_start_message(argc, argv));
    made.emplace(argc, argv);
  }
  OverrideQApplication& app = *made;
  // Without a context of that format the views cannot draw (VTK's first buffer upload
  // crashes): the user is told so and the application ends.
  const QString missing = missing_opengl_message(format);
  if (!missing.isEmpty()) {
    std::cerr << missing.toStdString() << std::endl;
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal") {
      StudioDialogs::instance().critical(kOpenGLMissingTitle, missing);
    }
    return 1;
  }
  auto window = QSharedPointer<ZorvaneStudioApp>::create();
  window->setWindowIcon(QIcon(":/Studio/Images/shapes-icon.png"));
  window->initialize_vtk();
  window->show();

  StartupActions actions;
  actions.show_splash_screen = [window]() { window->show_splash_screen(); };
  actions.hide_splash_screen = [window]() { window->hide_splash_screen(); };
  actions.open_project = [window](QString file) { window->open_project(file); };
  actions.import_files = [window](QStringList files) { window->import_files(files); };
  actions.process_events = []() { QCoreApplication::processEvents(); };
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  begin_studio_session(app.file_open_events(), arguments, QDir::currentPath(), actions);

  const int status = QApplication::exec();
  // The main window goes first, while the application object still exists: drop every
  // copy of its pointer that the start-up handed out.
  app.file_open_events().set_callback({});
  actions = StartupActions();
  window.reset();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return run_guarded([argc, argv]() mutable { return start_studio(argc, argv); });
}
