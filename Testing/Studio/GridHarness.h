#pragma once

#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkSmartPointer.h>

#include <QSharedPointer>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Model/Preferences.h"
#include "Support/TestSupport.h"

class QPoint;
class vtkImageActor;
class vtkRenderer;

namespace zorvane {

class Lightbox;
class Session;
class Shape;
class Visualizer;

namespace test {

//! One shape of the grid tests: a UV sphere on disk as its only groomed mesh, a groomed
//! translation, particles at the given points and optionally an image named "image".
struct GridShapeSpec {
  double radius = 10.0;
  std::array<double, 3> translation{{0, 0, 0}};
  std::array<double, 3> center{{0, 0, 0}};
  std::vector<std::array<double, 3>> particles;
  std::string image_file;
};

//! The viewer grid in a shown 800 x 800 VTK widget whose render window is attached to it,
//! with a display controller bound to it and a session (groomed display mode).
class GridTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  //! Adds the shapes to the session (meshes built before returning) and returns them.
  std::vector<std::shared_ptr<Shape>> add_shapes(const std::vector<GridShapeSpec>& specs);
  //! `count` spheres of radius 10 at the origin, particles every 20th vertex.
  std::vector<std::shared_ptr<Shape>> add_spheres(int count);
  //! A 64 x 64 x 100 ellipsoid segmentation with spacing (1, 1, 2) (a sphere of physical
  //! radius 20 around `sphere_center()`), written once per test.
  std::string image_file();
  static std::array<double, 3> sphere_center() { return {31.5, 31.5, 99.0}; }

  //! The middle of tile k's viewport in widget coordinates.
  QPoint tile_center(int tile) const;
  vtkRenderer* tile_renderer(int tile) const;
  //! The image actor a tile shows, null when none.
  static vtkImageActor* image_actor(vtkRenderer* renderer);
  //! Sends a mouse move (with these buttons held) to the widget.
  void move_mouse(const QPoint& position, Qt::MouseButtons buttons = Qt::NoButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  TempDir dir_;
  Preferences prefs_;
  std::unique_ptr<QVTKOpenGLNativeWidget> widget_;
  vtkSmartPointer<vtkGenericOpenGLRenderWindow> window_;
  QSharedPointer<Session> session_;
  QSharedPointer<Lightbox> lightbox_;
  QSharedPointer<Visualizer> visualizer_;

 private:
  int shapes_made_ = 0;
  std::string image_file_;
};

}  // namespace test
}  // namespace zorvane
