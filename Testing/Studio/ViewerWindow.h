#pragma once

// The main window with its viewer grid for the display tests: sphere meshes on disk, a
// shown window, and access to the display objects the window keeps to itself.

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QStringList>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest/QtTest>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Interface/LogWindow.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Optimize/RedrawPacer.h"
#include "Support/PointFields.h"
#include "Studio/TileChecks.h"
#include "Support/ShapeMakers.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {

//! What the display tests read of the main window beyond its widgets.
struct DisplayTestAccess {
  static Lightbox& lightbox(ZorvaneStudioApp& window) { return *window.lightbox_; }
  static Visualizer& visualizer(ZorvaneStudioApp& window) { return *window.visualizer_; }
  static AnalysisTool& analysis_tool(ZorvaneStudioApp& window) { return *window.analysis_tool_; }
  static Telemetry& telemetry(ZorvaneStudioApp& window) { return window.telemetry_; }
  static qint64 last_render(ZorvaneStudioApp& window) { return window.points_pacer_->last_draw_duration(); }
  //! When the last particle redraw started (-1: never).
  static qint64 last_redraw_start(ZorvaneStudioApp& window) { return window.points_pacer_->last_draw_start(); }
  static RedrawPacer& points_pacer(ZorvaneStudioApp& window) { return *window.points_pacer_; }
  //! The passes the window's refresh has made so far.
  static int refresh_passes(ZorvaneStudioApp& window) { return window.refresh_passes_; }
  //! The message history, oldest first.
  static QStringList history(ZorvaneStudioApp& window) {
    QStringList lines;
    auto* list = window.log_window_.findChild<QListWidget*>("history_list_");
    for (int i = 0; list && i < list->count(); i++) {
      lines << list->item(i)->text();
    }
    return lines;
  }
};

namespace test {

//! Writes `count` UV spheres (radius 10 + i) named sphere<i>.vtk into `folder`, each with
//! the active point scalars "thickness" = z; returns their absolute names.
inline QStringList writeSpheres(const std::string& folder, int count, const std::string& prefix = "sphere",
                                const std::string& suffix = ".vtk") {
  QStringList names;
  for (int i = 0; i < count; i++) {
    auto sphere = makeUVSphere(1.0, 24);
    auto scale = vtkSmartPointer<vtkTransform>::New();
    scale->Scale(10.0 + i, 10.0 + i, 10.0 + i);
    auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    filter->SetInputData(sphere);
    filter->SetTransform(scale);
    filter->Update();
    vtkSmartPointer<vtkPolyData> mesh = filter->GetOutput();
    addFloatPointField(mesh, "thickness", [](double, double, double z) { return static_cast<float>(z); });
    mesh->GetPointData()->SetActiveScalars("thickness");
    const std::string name = folder + "/" + prefix + std::to_string(i) + suffix;
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetFileName(name.c_str());
    writer->SetInputData(mesh);
    writer->Write();
    names << QString::fromStdString(name);
  }
  return names;
}

//! A main window with its render window, shown at a fixed size.
struct ShownWindow {
  std::unique_ptr<ZorvaneStudioApp> window = std::make_unique<ZorvaneStudioApp>();
  bool exposed = false;

  ShownWindow() {
    window->initialize_vtk();
    window->resize(1100, 800);
    window->show();
    exposed = QTest::qWaitForWindowExposed(window.get());
  }

  ZorvaneStudioApp& operator*() { return *window; }
  ZorvaneStudioApp* operator->() { return window.get(); }
};

//! Waits until every tile that shows a shape has its meshes; false after the timeout.
inline bool waitForTiles(ZorvaneStudioApp& window, int timeout_ms = 30000) {
  return QTest::qWaitFor(
      [&] {
        for (const auto& viewer : DisplayTestAccess::lightbox(window).get_viewers()) {
          if (viewer->get_shape() && !viewer->is_viewer_ready()) {
            return false;
          }
        }
        return true;
      },
      timeout_ms);
}

//! Counts the renders of a window while it lives, calling `on_render` (when given) at the
//! end of each.
struct RenderCount {
  explicit RenderCount(vtkRenderWindow* window, std::function<void()> on_render = {})
      : window_(window), on_render_(std::move(on_render)) {
    auto observer = vtkSmartPointer<vtkCallbackCommand>::New();
    observer->SetClientData(this);
    observer->SetCallback([](vtkObject*, unsigned long, void* self, void*) {
      auto* watch = static_cast<RenderCount*>(self);
      ++watch->count;
      if (watch->on_render_) {
        watch->on_render_();
      }
    });
    tag_ = window_->AddObserver(vtkCommand::EndEvent, observer);
  }
  ~RenderCount() { window_->RemoveObserver(tag_); }
  RenderCount(const RenderCount&) = delete;
  RenderCount& operator=(const RenderCount&) = delete;
  int count = 0;

 private:
  vtkRenderWindow* window_;
  std::function<void()> on_render_;
  unsigned long tag_;
};

//! Whether every tile of the window's grid that shows a shape draws its complete meshes.
inline bool tilesShowCompleteMeshes(ZorvaneStudioApp& window) {
  return tilesShowCompleteMeshes(DisplayTestAccess::lightbox(window));
}

//! The widget of a tool button's popup.
template <class T = QWidget>
T* popupWidget(QToolButton* button) {
  if (!button->menu() || button->menu()->actions().isEmpty()) {
    return nullptr;
  }
  auto* action = qobject_cast<QWidgetAction*>(button->menu()->actions().first());
  return action ? qobject_cast<T*>(action->defaultWidget()) : nullptr;
}

}  // namespace test
}  // namespace zorvane
