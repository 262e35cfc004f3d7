#pragma once

#include <vtkSmartPointer.h>

#include <Eigen/Core>

class vtkPolyData;

namespace zorvane {

//! The surface without its edges shorter than `fraction` of its mean edge length
//! (collapseShortEdges: the manifold stays, points are renumbered). Marching cubes
//! leaves such edges where the surface passes through a grid point, and the triangles
//! along them have almost no height: the least uneven move of a warp turns them over,
//! and no edge flip makes them rounder.
vtkSmartPointer<vtkPolyData> withoutShortEdges(vtkPolyData* mesh, double fraction);

//! What refineWarpReference changed.
struct WarpReferenceRefinement {
  int flips = 0;       //!< edges flipped, in both rounds
  int added = 0;       //!< points added at edge midpoints
  double spacing = 0;  //!< the particle spacing the edges were measured against
};

//! The prepared reference of a mesh warp (every particle already a vertex) made fit for
//! the warp: a new surface with the same points, first, and the same shape.
//!
//! A warp moves the reference's vertices by blending the particles' moves, and the
//! surface between the vertices stays flat. Two things make that surface turn over where
//! the particles do not: slivers (a particle inserted near an edge leaves a triangle
//! almost without height, which the least uneven move turns inside out; marching-cubes
//! surfaces hold many more) and too few vertices between neighbouring particles (the
//! warp cannot bend between them, so a particle that moves a little more than its
//! neighbours pulls its triangles across theirs). So the edges are flipped towards a
//! Delaunay triangulation (flipEdgesToDelaunay, only where the surface bends by at most
//! 20 degrees), every edge longer than half the spacing of `particles` particles spread
//! evenly over the surface's area is split at its midpoint (bisectLongEdges), and the
//! edges are flipped again. A surface that is already fine is only flipped. Points are
//! never moved: the particles' vertices, and every vertex id, stay as they were.
//!
//! `refinement` (when given) receives what was done.
vtkSmartPointer<vtkPolyData> refineWarpReference(vtkPolyData* prepared, Eigen::Index particles,
                                                 WarpReferenceRefinement* refinement = nullptr);

}  // namespace zorvane
