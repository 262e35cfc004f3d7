#include "Visualization/KeptSceneImage.h"

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkLight.h>
#include <vtkLightCollection.h>
#include <vtkOpenGLFramebufferObject.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkOpenGLState.h>
#include <vtkProp.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkSmartPointer.h>
#include <vtkTexture.h>
#include <vtkWeakPointer.h>
#include <vtk_glew.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace zorvane {

namespace {

std::uint64_t bits(double value) {
  std::uint64_t result = 0;
  std::memcpy(&result, &value, sizeof(result));
  return result;
}

std::uint64_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

bool is_moving(const std::vector<vtkProp*>& moving, vtkProp* prop) {
  return std::find(moving.begin(), moving.end(), prop) != moving.end();
}

//! The renderers of the bottom layer that draw, in the window's drawing order.
std::vector<vtkRenderer*> bottom_renderers(vtkRenderWindow* window) {
  std::vector<vtkRenderer*> renderers;
  vtkRendererCollection* collection = window->GetRenderers();
  collection->InitTraversal();
  while (vtkRenderer* renderer = collection->GetNextItem()) {
    if (renderer->GetLayer() == 0 && renderer->GetDraw()) {
      renderers.push_back(renderer);
    }
  }
  return renderers;
}

template <typename Visit>
void for_each_prop(vtkRenderer* renderer, Visit visit) {
  vtkPropCollection* props = renderer->GetViewProps();
  vtkCollectionSimpleIterator it;
  props->InitTraversal(it);
  while (vtkProp* prop = props->GetNextProp(it)) {
    visit(prop);
  }
}

//! Copies colour and depth of the whole window (no scissor) from one framebuffer to the
//! other, leaving the bindings as they were; false when OpenGL reports an error.
bool copy_window(vtkOpenGLState* state, vtkOpenGLFramebufferObject* from, vtkOpenGLFramebufferObject* to, int width,
                 int height) {
  while (glGetError() != GL_NO_ERROR) {
  }
  state->PushFramebufferBindings();
  from->Bind(GL_READ_FRAMEBUFFER);
  from->ActivateReadBuffer(0);
  to->Bind(GL_DRAW_FRAMEBUFFER);
  to->ActivateDrawBuffer(0);
  {
    vtkOpenGLState::ScopedglEnableDisable scissor(state, GL_SCISSOR_TEST);
    state->vtkglDisable(GL_SCISSOR_TEST);
    state->vtkglBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
                                GL_NEAREST);
  }
  state->PopFramebufferBindings();
  return glGetError() == GL_NO_ERROR;
}

//! Hides props for one pass and shows them again when it ends.
class HiddenProps {
 public:
  HiddenProps() = default;
  HiddenProps(const HiddenProps&) = delete;
  HiddenProps& operator=(const HiddenProps&) = delete;
  ~HiddenProps() {
    for (vtkProp* prop : props_) {
      prop->VisibilityOn();
    }
  }
  //! Hides `prop` when it shows.
  void hide(vtkProp* prop) {
    if (prop->GetVisibility()) {
      props_.push_back(prop);
      prop->VisibilityOff();
    }
  }

 private:
  std::vector<vtkProp*> props_;
};

//! The framebuffer the window renders into, when it has one without multisampling (only
//! such a one can be copied with its depth).
vtkOpenGLFramebufferObject* single_sampled_target(vtkOpenGLRenderWindow* window) {
  vtkOpenGLFramebufferObject* target = window->GetRenderFramebuffer();
  return target && target->GetMultiSamples() <= 1 ? target : nullptr;
}

}  // namespace

//! The kept picture: a framebuffer of the window's size with one colour and one depth
//! attachment in the formats of the window's own render framebuffer.
struct KeptSceneImage::Kept {
  vtkSmartPointer<vtkOpenGLFramebufferObject> framebuffer;
  vtkWeakPointer<vtkOpenGLRenderWindow> window;
  int width = 0;
  int height = 0;

  ~Kept() {
    // Freed in the window's context; a window already gone took its context's objects.
    if (framebuffer && window) {
      window->MakeCurrent();
      framebuffer->ReleaseGraphicsResources(window);
    }
  }
};

//! One render of the window with an observer on a renderer's start or end, which does
//! its copy at that moment of the render; `done` tells whether it ran.
struct KeptSceneImage::Pass {
  std::function<void()> copy;
  bool done = false;

  static void run(vtkObject*, unsigned long, void* client_data, void*) {
    auto* pass = static_cast<Pass*>(client_data);
    if (!pass->done) {
      pass->done = true;
      pass->copy();
    }
  }

  //! Renders `window` with the copy observed on `renderer`'s `event`.
  void render(vtkRenderWindow* window, vtkRenderer* renderer, unsigned long event) {
    auto observer = vtkSmartPointer<vtkCallbackCommand>::New();
    observer->SetCallback(&Pass::run);
    observer->SetClientData(this);
    const unsigned long tag = renderer->AddObserver(event, observer);
    window->Render();
    renderer->RemoveObserver(tag);
  }
};

KeptSceneImage::KeptSceneImage() = default;

KeptSceneImage::~KeptSceneImage() = default;

void KeptSceneImage::clear() {
  kept_.reset();
  key_.clear();
}

std::vector<std::uint64_t> KeptSceneImage::scene_key(vtkRenderWindow* window,
                                                     const std::vector<vtkProp*>& moving) const {
  std::vector<std::uint64_t> key;
  const int* size = window->GetSize();
  key.push_back(static_cast<std::uint64_t>(size[0]));
  key.push_back(static_cast<std::uint64_t>(size[1]));
  for (vtkRenderer* renderer : bottom_renderers(window)) {
    // The renderer's own time moves with every render (the window's renders set it), so
    // what it draws with is compared instead: its viewport and background.
    key.push_back(address(renderer));
    const double* viewport = renderer->GetViewport();
    for (int i = 0; i < 4; i++) {
      key.push_back(bits(viewport[i]));
    }
    const double* background = renderer->GetBackground();
    const double* background2 = renderer->GetBackground2();
    for (int i = 0; i < 3; i++) {
      key.push_back(bits(background[i]));
      key.push_back(bits(background2[i]));
    }
    key.push_back(bits(renderer->GetBackgroundAlpha()));
    key.push_back(static_cast<std::uint64_t>(renderer->GetGradientBackground()));
    key.push_back(static_cast<std::uint64_t>(renderer->GetTexturedBackground()));
    vtkTexture* texture = renderer->GetBackgroundTexture();
    key.push_back(address(texture));
    key.push_back(texture ? texture->GetMTime() : 0);
    key.push_back(static_cast<std::uint64_t>(renderer->GetTwoSidedLighting()));
    key.push_back(static_cast<std::uint64_t>(renderer->GetUseDepthPeeling()));
    key.push_back(static_cast<std::uint64_t>(renderer->GetUseFXAA()));
    key.push_back(static_cast<std::uint64_t>(renderer->GetUseShadows()));
    key.push_back(address(renderer->GetPass()));
    vtkCamera* camera = renderer->GetActiveCamera();
    key.push_back(address(camera));
    key.push_back(camera ? camera->GetMTime() : 0);
    vtkLightCollection* lights = renderer->GetLights();
    lights->InitTraversal();
    while (vtkLight* light = lights->GetNextItem()) {
      key.push_back(address(light));
      key.push_back(light->GetMTime());
    }
    for_each_prop(renderer, [&](vtkProp* prop) {
      key.push_back(address(prop));
      key.push_back(static_cast<std::uint64_t>(prop->GetVisibility()));
      if (!is_moving(moving, prop) && prop->GetVisibility()) {
        key.push_back(prop->GetRedrawMTime());
      }
    });
  }
  return key;
}

KeptSceneImage::Frame KeptSceneImage::render(vtkRenderWindow* window, const std::vector<vtkProp*>& moving) {
  // A plain render where the kept picture cannot stand for the still props: a window
  // that is not OpenGL has no framebuffer to copy; a multisampled one cannot be copied
  // with its depth; a stereo one draws the bottom layer once per eye.
  auto* gl = vtkOpenGLRenderWindow::SafeDownCast(window);
  const std::vector<vtkRenderer*> renderers = gl ? bottom_renderers(window) : std::vector<vtkRenderer*>();
  bool plain = renderers.empty() || window->GetMultiSamples() > 1 || window->GetStereoRender();
  bool any_moving = false;
  for (vtkRenderer* renderer : renderers) {
    for_each_prop(renderer, [&](vtkProp* prop) {
      if (!prop->GetVisibility()) {
        return;
      }
      any_moving = any_moving || is_moving(moving, prop);
      // A translucent prop is drawn after every opaque one, the moving ones included,
      // blended with what lies behind it: its pixels cannot be kept apart from theirs.
      plain = plain || prop->HasTranslucentPolygonalGeometry();
    });
  }
  if (!plain && any_moving) {
    const bool reuse = kept_ && key_ == scene_key(window, moving);
    if ((reuse || keep_still_picture(gl, renderers, moving)) && draw_moving_over_kept(gl, renderers, moving)) {
      // Taken after the props' visibility is back: only later changes count.
      key_ = scene_key(window, moving);
      return reuse ? Frame::Reused : Frame::Kept;
    }
  }
  // Nothing to keep, or what was drawn lacks the still picture: the whole window.
  clear();
  window->Render();
  return Frame::Plain;
}

bool KeptSceneImage::keep_still_picture(vtkOpenGLRenderWindow* gl, const std::vector<vtkRenderer*>& renderers,
                                        const std::vector<vtkProp*>& moving) {
  // The still picture: the bottom layer drawn without the moving props, copied when its
  // last renderer is done (before the upper layers draw over it).
  HiddenProps hidden;
  for (vtkProp* prop : moving) {
    hidden.hide(prop);
  }
  bool copied = false;
  Pass pass;
  pass.copy = [&]() {
    const int* size = gl->GetSize();
    vtkOpenGLFramebufferObject* target = single_sampled_target(gl);
    if (!target) {
      return;
    }
    vtkOpenGLState* state = gl->GetState();
    if (!kept_ || kept_->window.GetPointer() != gl || kept_->width != size[0] || kept_->height != size[1]) {
      kept_ = std::make_unique<Kept>();
      kept_->window = gl;
      kept_->width = size[0];
      kept_->height = size[1];
      kept_->framebuffer = vtkSmartPointer<vtkOpenGLFramebufferObject>::New();
      kept_->framebuffer->SetContext(gl);
      state->PushFramebufferBindings();
      const bool made = kept_->framebuffer->PopulateFramebuffer(size[0], size[1], true, 1, VTK_UNSIGNED_CHAR, true,
                                                                32, 0, gl->GetStencilCapable() != 0);
      state->PopFramebufferBindings();
      if (!made) {
        kept_.reset();
        return;
      }
    }
    copied = copy_window(state, target, kept_->framebuffer, size[0], size[1]);
  };
  pass.render(gl, renderers.back(), vtkCommand::EndEvent);
  if (!copied) {
    kept_.reset();
  }
  return copied;
}

bool KeptSceneImage::draw_moving_over_kept(vtkOpenGLRenderWindow* gl, const std::vector<vtkRenderer*>& renderers,
                                           const std::vector<vtkProp*>& moving) {
  // The bottom layer draws the moving props alone, without clearing, over the kept
  // picture, which the first of its renderers restores before anything is drawn.
  HiddenProps hidden;
  std::vector<std::pair<vtkRenderer*, vtkTypeBool>> erase;
  for (vtkRenderer* renderer : renderers) {
    erase.emplace_back(renderer, renderer->GetErase());
    renderer->EraseOff();
    for_each_prop(renderer, [&](vtkProp* prop) {
      if (!is_moving(moving, prop)) {
        hidden.hide(prop);
      }
    });
  }
  bool restored = false;
  Pass pass;
  pass.copy = [&]() {
    const int* size = gl->GetSize();
    vtkOpenGLFramebufferObject* target = single_sampled_target(gl);
    if (target && kept_ && kept_->width == size[0] && kept_->height == size[1]) {
      restored = copy_window(gl->GetState(), kept_->framebuffer, target, size[0], size[1]);
    }
  };
  pass.render(gl, renderers.front(), vtkCommand::StartEvent);
  for (auto& [renderer, value] : erase) {
    renderer->SetErase(value);
  }
  return restored;
}

}  // namespace zorvane
