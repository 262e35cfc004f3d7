/*
 * Checks that KeptSceneImage, which draws moving particles over a kept picture of the rest of the
 * scene, gives the same pixels as a plain render. The fixture fills four tiles with spheres and
 * waits for their meshes. A test then changes something, draws a frame, reads it back with
 * picture() and compares it with a fresh render of the window. That order matters, because the
 * comparison renders the window again and replaces the frame. The returned Frame value tells
 * whether the still picture was taken anew, reused, or passed over for a plain render.
 */
#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowToImageFilter.h>

#include <QApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Studio/GridHarness.h"
#include "Visualization/KeptSceneImage.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace {

using Frame = KeptSceneImage::Frame;

//! Four tiles of spheres with their particles, drawn as a run's frames are (no
//! multisampling).
class KeptSceneImageTest : public test::GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    // A skip in the base class's SetUp() just returns from that function, so this one has to stop
    // by itself before it uses the window.
    if (IsSkipped()) {
      return;
    }
    window_->SetMultiSamples(0);
    shapes_ = add_spheres(4);
    lightbox_->set_shapes(shapes_);
    lightbox_->redraw();
    // The meshes become ready while events are processed. The loop gives up after 50 rounds, and
    // the check after it then fails the set-up instead of letting it hang.
    for (int i = 0; i < 50 && !all_ready(); i++) {
      QApplication::processEvents();
    }
    ASSERT_TRUE(all_ready());
  }

  bool all_ready() const {
    for (const auto& viewer : lightbox_->get_viewers()) {
      // A tile without a shape has no mesh to wait for and does not hold up the result.
      if (viewer->get_shape() && !viewer->is_mesh_ready()) {
        return false;
      }
    }
    return true;
  }

  std::vector<vtkProp*> particles() const {
    std::vector<vtkProp*> props;
    for (const auto& viewer : lightbox_->get_viewers()) {
      for (vtkProp* prop : viewer->get_particle_props()) {
        props.push_back(prop);
      }
    }
    return props;
  }

  //! The picture the window's last render left.
  std::vector<unsigned char> picture() const {
    auto grab = vtkSmartPointer<vtkWindowToImageFilter>::New();
    grab->SetInput(window_);
    // Without this the filter would render the window again, and the test would compare one plain
    // render with another instead of looking at the frame.
    grab->ShouldRerenderOff();
    grab->ReadFrontBufferOff();
    grab->SetInputBufferTypeToRGB();
    grab->Update();
    auto* scalars = vtkUnsignedCharArray::SafeDownCast(grab->GetOutput()->GetPointData()->GetScalars());
    // Copies the pixels, three bytes each, so the result outlives the filter and later renders.
    return std::vector<unsigned char>(scalars->GetPointer(0), scalars->GetPointer(0) + scalars->GetNumberOfValues());
  }

  //! Pixels of `frame` that differ from a plain render of the window as it is now.
  int pixels_unlike_plain_render(const std::vector<unsigned char>& frame) const {
    window_->Render();
    const std::vector<unsigned char> plain = picture();
    if (plain.size() != frame.size()) {
      // Sizes that differ give -1, which cannot be mistaken for the 0 of equal pictures.
      return -1;
    }
    int differ = 0;
    for (size_t i = 0; i + 2 < plain.size(); i += 3) {
      // The comparison as a whole adds 1 or 0, so a pixel counts once even if all three channels
      // differ.
      differ += plain[i] != frame[i] || plain[i + 1] != frame[i + 1] || plain[i + 2] != frame[i + 2];
    }
    return differ;
  }

  //! Moves every shape's particles by `offset` along x and hands them to the tiles.
  void move_particles(double offset) {
    for (const auto& shape : shapes_) {
      // Works on a copy of the coordinates, which lie flat as x, y, z. Steps of 3 touch x alone:
      // with two particles these are the indices 0 and 3. Offsets add up over calls, so 1.5
      // followed by -3.0 leaves the particles at -1.5.
      Eigen::VectorXd points = shape->get_particles().get_local_particles()[0];
      for (Eigen::Index k = 0; k < points.size(); k += 3) {
        points[k] += offset;
      }
      Particles particles;
      particles.set_local_particles(0, points);
      particles.set_world_particles(0, points);
      shape->set_particles(particles);
    }
    // Passes the points to the tiles without rendering; drawing is left to the caller.
    for (const auto& viewer : lightbox_->get_viewers()) {
      viewer->update_points();
    }
  }

  std::vector<std::shared_ptr<Shape>> shapes_;
};

TEST_F(KeptSceneImageTest, FramesDrawWhatAPlainRenderDrawsAndKeepTheStillPictureUntilItChanges) {
  // The tiles' properties as the window sets them when it shows a project (the
  // orientation marker among them), before the run's frames begin.
  visualizer_->update_viewer_properties();
  // One object serves all the steps, because each expected result depends on the picture left by
  // the steps before it.
  KeptSceneImage kept;
  const auto particle_props = particles();
  struct Step {
    std::string what;
    std::function<void()> change;
    Frame frame;
    //! Whether the change shows (the picture read back follows the renders).
    bool shows = true;
  };
  // Changes to the particles alone expect the still picture to be reused; changes to the camera, a
  // surface or the window size expect it to be taken anew.
  const std::vector<Step> steps = {
      {"the first frame", [] {}, Frame::Kept},
      {"particles moved", [&] { move_particles(1.5); }, Frame::Reused},
      {"particles moved again", [&] { move_particles(-3.0); }, Frame::Reused},
      {"a plain render in between changes nothing", [&] { window_->Render(); }, Frame::Reused, false},
      // What a run's splits do: the glyphs resized and every tile filled again.
      {"the tiles refilled with larger glyphs",
       [&] {
         prefs_.set_glyph_auto_size(false);
         prefs_.set_glyph_size(prefs_.get_glyph_size() * 1.5f);
         visualizer_->display_shapes(shapes_);
         move_particles(0.5);
       },
       Frame::Reused},
      {"the camera turned", [&] { tile_renderer(0)->GetActiveCamera()->Azimuth(20); }, Frame::Kept},
      {"particles moved after it", [&] { move_particles(1.0); }, Frame::Reused},
      {"a surface's colour",
       [&] { lightbox_->get_viewers()[2]->get_surface_actors()[0]->GetProperty()->SetColor(0.9, 0.1, 0.1); },
       Frame::Kept},
      {"a tile's surface hidden", [&] { lightbox_->get_viewers()[1]->set_show_surface(false); }, Frame::Kept},
      {"the window resized", [&] { widget_->resize(700, 640); QApplication::processEvents(); }, Frame::Kept},
  };
  std::vector<unsigned char> last;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(kept.render(window_, particle_props), step.frame);
    const std::vector<unsigned char> frame = picture();
    // This renders the window plainly after every step, so a reused picture also has to survive a
    // render in between.
    EXPECT_EQ(pixels_unlike_plain_render(frame), 0);
    // The first frame is compared with an empty vector and differs in any case; from the second
    // on, this proves that the change really reached the picture.
    if (step.shows) {
      EXPECT_NE(frame, last);
    }
    last = frame;
  }
}

TEST_F(KeptSceneImageTest, WhatItCannotVouchForIsRenderedPlainly) {
  struct Case {
    std::string what;
    std::function<void()> set_up;
  };
  const std::vector<Case> cases = {
      {"a translucent surface",
       [&] { lightbox_->get_viewers()[0]->get_surface_actors()[0]->GetProperty()->SetOpacity(0.5); }},
      {"translucent particles", [&] {
         for (vtkProp* prop : particles()) {
           if (auto* actor = vtkActor::SafeDownCast(prop)) actor->GetProperty()->SetOpacity(0.5);
         }
       }},
      {"a multisampled window", [&] { window_->SetMultiSamples(4); }},
      {"no particles shown", [&] {
         for (const auto& viewer : lightbox_->get_viewers()) viewer->set_show_glyphs(false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object for each case, so no picture is carried over from the case before.
    KeptSceneImage kept;
    // Shows that the scene qualifies before the change, so the plain frame that follows is due to
    // the change itself.
    EXPECT_EQ(kept.render(window_, particles()), Frame::Kept);
    c.set_up();
    EXPECT_EQ(kept.render(window_, particles()), Frame::Plain);
    move_particles(0.5);
    // Moving the particles must not bring back the picture kept before the change.
    EXPECT_EQ(kept.render(window_, particles()), Frame::Plain);
    EXPECT_EQ(pixels_unlike_plain_render(picture()), 0);
    // Back as it was for the next case.
    window_->SetMultiSamples(0);
    for (const auto& viewer : lightbox_->get_viewers()) {
      // Everything is restored whichever case ran, since the cases share one window and the next
      // one must start with a kept frame.
      viewer->set_show_glyphs(true);
      for (const auto& actor : viewer->get_surface_actors()) {
        actor->GetProperty()->SetOpacity(1.0);
      }
      for (vtkProp* prop : viewer->get_particle_props()) {
        if (auto* actor = vtkActor::SafeDownCast(prop)) actor->GetProperty()->SetOpacity(1.0);
      }
    }
  }
}

// The grid's particle redraws during a run: the particles drawn over the kept picture,
// the frame as a plain render draws it; without particle frames, plain renders.
TEST_F(KeptSceneImageTest, TheGridsParticleFramesShowTheMovedParticles) {
  lightbox_->set_particle_frames(true);
  EXPECT_TRUE(lightbox_->particle_frames());
  // The offsets add up, so the particles stand at 0, 2 and then 1. The first round covers a redraw
  // in which nothing has moved.
  for (double offset : {0.0, 2.0, -1.0}) {
    SCOPED_TRACE(offset);
    move_particles(offset);
    visualizer_->update_samples();
    // The argument is read before the function renders, so it holds the frame that
    // update_samples() drew.
    EXPECT_EQ(pixels_unlike_plain_render(picture()), 0);
  }
  lightbox_->set_particle_frames(false);
  EXPECT_FALSE(lightbox_->particle_frames());
  move_particles(1.0);
  visualizer_->update_samples();
  EXPECT_EQ(pixels_unlike_plain_render(picture()), 0);
}

}  // namespace
}  // namespace zorvane
