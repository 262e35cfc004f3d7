#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class vtkOpenGLRenderWindow;
class vtkProp;
class vtkRenderWindow;
class vtkRenderer;

namespace zorvane {

//! Draws the frames of a render window in which only a few props move, such as the
//! particles of a running optimization over still surfaces: the picture of everything
//! else (the window's bottom layer without the moving props, colour and depth) is kept
//! from one frame to the next, and a frame in which none of it changed restores that
//! picture and draws the moving props alone over it. Under software OpenGL the still
//! surfaces are most of a frame's cost.
//!
//! The frame equals a plain render of the window: the moving props are depth-tested
//! against the kept depth, as they are against the surfaces in one pass, and the upper
//! layers draw over both as always. Whatever it cannot vouch for renders plainly: a
//! multisampled or non-OpenGL window, translucent props (their order with the moving
//! ones would change), or no moving prop to draw.
//!
//! The kept picture is used again only when nothing that draws into the bottom layer has
//! changed since it was kept: the window's size, each renderer's viewport, background,
//! camera and lights, and every still prop (its visibility and everything its redraw time
//! covers: properties, transforms, mappers, their input data and tables). Any other render
//! of the window may come in between; only what it changed counts.
//!
//! GUI thread only, as the render window is.
class KeptSceneImage {
 public:
  KeptSceneImage();
  ~KeptSceneImage();
  KeptSceneImage(const KeptSceneImage&) = delete;
  KeptSceneImage& operator=(const KeptSceneImage&) = delete;

  //! What a render drew.
  enum class Frame {
    //! The window rendered as always.
    Plain,
    //! The still picture was drawn and kept, then the moving props over it.
    Kept,
    //! The kept picture was restored and the moving props drawn over it.
    Reused,
  };

  //! Renders `window`, whose props in `moving` are the ones that change from frame to
  //! frame.
  Frame render(vtkRenderWindow* window, const std::vector<vtkProp*>& moving);
  //! Frees the kept picture; the next render draws everything.
  void clear();

 private:
  struct Pass;
  std::vector<std::uint64_t> scene_key(vtkRenderWindow* window, const std::vector<vtkProp*>& moving) const;
  //! Renders the window's bottom layer without the moving props and keeps its picture;
  //! false when it could not be kept.
  bool keep_still_picture(vtkOpenGLRenderWindow* window, const std::vector<vtkRenderer*>& renderers,
                          const std::vector<vtkProp*>& moving);
  //! Renders the moving props alone over the kept picture; false when it could not be
  //! restored (the frame then lacks it).
  bool draw_moving_over_kept(vtkOpenGLRenderWindow* window, const std::vector<vtkRenderer*>& renderers,
                             const std::vector<vtkProp*>& moving);

  struct Kept;
  std::unique_ptr<Kept> kept_;
  std::vector<std::uint64_t> key_;
};

}  // namespace zorvane
