// What the main window's benchmarks read of the window: its grid, its display controller
// and its redraw throttle. One definition for every benchmark of the program.
#pragma once

#include <QElapsedTimer>

#include "Interface/ZorvaneStudioApp.h"
#include "Optimize/RedrawPacer.h"

namespace zorvane {

class AnalysisTool;
class Lightbox;
class Visualizer;

struct DisplayTestAccess {
  static qint64 redraw_start(ZorvaneStudioApp& window) { return window.points_pacer_->last_draw_start(); }
  //! Milliseconds of the last particle redraw, as the pacer timed it.
  static qint64 last_render(ZorvaneStudioApp& window) { return window.points_pacer_->last_draw_duration(); }
  static RedrawPacer& points_pacer(ZorvaneStudioApp& window) { return *window.points_pacer_; }
  static Lightbox& lightbox(ZorvaneStudioApp& window) { return *window.lightbox_; }
  static Visualizer& visualizer(ZorvaneStudioApp& window) { return *window.visualizer_; }
  static AnalysisTool& analysis_tool(ZorvaneStudioApp& window) { return *window.analysis_tool_; }
  //! The passes the window's refresh has made so far.
  static int refresh_passes(ZorvaneStudioApp& window) { return window.refresh_passes_; }
};

}  // namespace zorvane
