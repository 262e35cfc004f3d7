#pragma once

#include <vtkSmartPointer.h>

#include <Eigen/Core>

#include <functional>
#include <vector>

class vtkPolyData;

namespace zorvane {

//! What the refinement of a warp's reference changed and found.
struct WarpReferenceRefinement {
  int collapses = 0;   //!< short edges collapsed
  int flips = 0;       //!< edges flipped, in every round
  int added = 0;       //!< points added at edge midpoints
  int rounds = 0;      //!< rounds of bisection around folds
  int targets = 0;     //!< warps checked for folds
  int folded = 0;      //!< faces that still fold in one of them after the last round
  double spacing = 0;  //!< the particle spacing the bisection measures its edges against
};

//! The prepared reference of a mesh warp (every particle and landmark already a vertex)
//! without its slivers: a new surface of the same shape.
//!
//! A warp moves the reference's vertices by blending the particles' moves, and the
//! surface between the vertices stays flat. A triangle almost without height turns
//! inside out at the least uneven move: marching cubes leaves edges of almost no length
//! where the surface passes through a grid point, and a particle inserted near an edge or
//! a vertex leaves such triangles too. So every edge shorter than `shortEdgeFraction` of
//! the mean edge length is collapsed (collapseShortEdges), the points flagged `fixed` (the
//! particles' and landmarks' vertices) staying where they are, and the edges are then
//! flipped towards a Delaunay triangulation (flipEdgesToDelaunay, only where the surface
//! bends by at most 20 degrees). Points are never moved; a collapse removes points, and
//! `renumbered` receives the new id of every old point (-1 for a removed one).
vtkSmartPointer<vtkPolyData> withoutSlivers(vtkPolyData* prepared, const std::vector<bool>& fixed,
                                            double shortEdgeFraction, std::vector<int>& renumbered,
                                            WarpReferenceRefinement& refinement);

//! Computes the warp matrix W of a surface (V, F) for the warp's handles; false when it
//! cannot be made.
using WarpMatrixSolver =
    std::function<bool(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& W)>;

//! The reference refined where the warps onto `targets` (the handles' positions in each
//! shape the warp is for, K x 3 each) would fold it, with its warp matrix in `W`.
//!
//! Between neighbouring particles the warp can only bend where the reference has
//! vertices: with too few, a particle that moves a little more than its neighbours pulls
//! its triangles across theirs. Splitting every edge longer than half the particles'
//! spacing fixes that everywhere, at many times the vertices (and the cost of every warp
//! after). So the warp matrix is made, every target is warped, and around the faces that
//! fold in a warp (a face and a neighbour across an edge facing opposite ways, which they
//! did not in the reference) the edges longer than half the spacing of `particles`
//! particles spread evenly over the surface's area are split at their midpoints
//! (bisectLongEdges over those faces and the faces that share a corner with them), then
//! the edges flipped again and the warp made anew; a round that finds no edge that long
//! halves the length. At most eight rounds are made, and a round after which no fewer
//! faces fold is taken back: where the particles themselves cross in a target, no
//! vertex unfolds the surface. Points are never moved and the points of `reference` keep
//! their ids: new points come after them.
//!
//! `reference` is replaced by the refined surface. Returns false when `solve` fails (W is
//! then unspecified). Without targets the warp matrix is made once and the surface kept.
bool refineAroundFolds(vtkSmartPointer<vtkPolyData>& reference, Eigen::Index particles,
                       const std::vector<Eigen::MatrixXd>& targets, const WarpMatrixSolver& solve, Eigen::MatrixXd& W,
                       WarpReferenceRefinement& refinement);

//! The shapes the warps of a population are checked against: every shape, their mean,
//! and the mean moved 2 standard deviations either way along each of their principal
//! modes (the sample covariance, over shapes - 1), as the analysis of the population
//! shows them. Each shape holds the same number of rows of x, y, z; no shape gives none.
std::vector<Eigen::MatrixXd> populationShapes(const std::vector<Eigen::MatrixXd>& shapes);

}  // namespace zorvane
