#pragma once

#include <string>

#include "Utils/TransformChecks.h"  // isInvertibleTransform, asked of alignments too

class vtkPolyData;

namespace itk {
template <typename TPixel, unsigned int VImageDimension>
class Image;
}  // namespace itk

namespace zorvane {

//! Questions the parameter readers ask of an input before they hand it to a run: a
//! shape that offers no surface to place particles on, or a frame that maps the whole
//! shape onto a point, would otherwise give a run that ends without error and with
//! every particle at the origin or off the surface. The readers turn a "no" into an
//! error naming the subject or file.

//! The distance image has a zero level set: two face-adjacent voxels whose values lie
//! on different sides of zero (below, at, above), the test the image domain uses to
//! find its starting points. Values that are not a number take no part.
bool hasZeroLevelSet(const itk::Image<float, 3>& image);

//! Empty when the projection of particles onto the image's surface can work at the
//! image's voxel spacing, else why not, to follow the image's name ("has a voxel spacing
//! of ..."). The projection stops once the sampled distance lies within the surface
//! tolerance of zero; the distances near the surface (up to half a spacing) are single-
//! precision values, and once floats of that size lie farther apart than the tolerance,
//! only the projection's fallback (the accepted error doubles every 10001 steps) ends it.
//! Projections then take thousands of steps or more, and a run up to hundreds of times
//! as long: at the largest spacings it does not end in practice.
std::string spacingProblem(const itk::Image<float, 3>& image);

//! At least one triangle of the surface has a finite, positive area.
bool hasSurfaceArea(vtkPolyData* surface);

}  // namespace zorvane
