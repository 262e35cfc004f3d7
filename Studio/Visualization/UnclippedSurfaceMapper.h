#pragma once

#include <vtkOpenGLPolyDataMapper.h>

class vtkActor;

namespace zorvane {

//! The mapper of a tile's unclipped surface: the whole surface in grey, drawn under the
//! clipped and coloured copy of the same surface so that grey shows where that copy is cut
//! away. Where nothing is cut away and both are opaque the copy hides it in every pixel:
//! it is then not drawn, which halves the surface pixels a frame shades. Picks still see it
//! (selection renders draw it, and ray picks do not render).
class UnclippedSurfaceMapper : public vtkOpenGLPolyDataMapper {
 public:
  static UnclippedSurfaceMapper* New();
  vtkTypeMacro(UnclippedSurfaceMapper, vtkOpenGLPolyDataMapper);

  //! The actor of the clipped copy, drawn after this one (not owned; it lives with the tile).
  void set_covering_actor(vtkActor* actor) { covering_actor_ = actor; }

  void Render(vtkRenderer* renderer, vtkActor* actor) override;

  //! Whether the covering copy hides the whole surface in this renderer's next frame.
  bool is_covered(vtkRenderer* renderer, vtkActor* actor);

 protected:
  UnclippedSurfaceMapper() = default;
  ~UnclippedSurfaceMapper() override = default;

 private:
  UnclippedSurfaceMapper(const UnclippedSurfaceMapper&) = delete;
  void operator=(const UnclippedSurfaceMapper&) = delete;

  vtkActor* covering_actor_ = nullptr;
};

}  // namespace zorvane
