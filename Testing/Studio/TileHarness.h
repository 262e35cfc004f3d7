#pragma once

#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkSmartPointer.h>

#include <QPoint>
#include <QSharedPointer>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Model/Preferences.h"
#include "Support/TestSupport.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

class vtkRenderer;

namespace zorvane {

class Session;
class Shape;

namespace test {

//! A shape of the tile tests: domain d is a UV sphere of this radius centred at (30 d, 0, 0).
struct TileShapeSpec {
  int domains = 1;
  double radius = 10.0;
  //! Groomed transforms, row-major 4 x 4 per domain (may be empty).
  std::vector<std::vector<double>> transforms;
  //! Particles on every 20th vertex of each domain.
  bool particles = false;
  bool fixed = false;
  //! Whether the meshes are built before returning.
  bool wait = true;
};

//! One viewer tile in a shown 500 x 500 VTK widget, with a session (groomed display mode)
//! and a display controller, for driving the tile's editing widgets with real input.
class TileTest : public ::testing::Test {
 protected:
  void SetUp() override;

  //! A shape whose domain d is a UV sphere of this radius centred at (30 d, 0, 0), with the
  //! given groomed transforms (row-major 4 x 4 per domain, may be empty); meshes are built
  //! before returning.
  std::shared_ptr<Shape> make_shape(int domains, double radius = 10.0,
                                    std::vector<std::vector<double>> transforms = {});
  std::shared_ptr<Shape> make_shape(const TileShapeSpec& spec);
  //! `count` single-domain spheres of radius 10 loaded into the session as its shapes.
  std::vector<std::shared_ptr<Shape>> load_shapes(int count);
  //! Shows the shape in the tile without particle glyphs and renders.
  void show(std::shared_ptr<Shape> shape);

  //! Display position of a world point (rendered first).
  std::array<double, 3> display_of(const std::array<double, 3>& world);
  QPoint widget_point(double display_x, double display_y);
  //! Mouse input at display positions (VTK counts y upwards).
  void press(double x, double y, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void move(double x, double y, Qt::MouseButtons buttons = Qt::NoButton,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void release(double x, double y, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  TempDir dir_;
  int shapes_made_ = 0;
  Preferences prefs_;
  QSharedPointer<Session> session_;
  std::unique_ptr<Visualizer> visualizer_;
  std::unique_ptr<QVTKOpenGLNativeWidget> widget_;
  vtkSmartPointer<vtkGenericOpenGLRenderWindow> window_;
  vtkSmartPointer<vtkRenderer> renderer_;
  // Last: the tile and its widgets go before the window they observe.
  std::unique_ptr<Viewer> viewer_;
};

}  // namespace test
}  // namespace zorvane
