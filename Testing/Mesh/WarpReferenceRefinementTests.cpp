// The refinement of a warp's reference: new vertices only where a warp onto a target
// folds it, and none of the old points moved or renumbered.

#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <Eigen/Geometry>

#include <cmath>
#include <vector>

#include "Geometry/EdgeBisection.h"
#include "Mesh/MeshWarper.h"
#include "Mesh/WarpReferenceRefinement.h"
#include "Support/EigenMeshes.h"
#include "Support/MeshChecks.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::WarpReferenceRefinement;

//! Faces of the points whose normal points against +z: on the flat square, folded ones.
int facesDown(const Eigen::MatrixXd& P, const Eigen::MatrixXi& F) {
  int down = 0;
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    const Eigen::Vector3d a = P.row(F(f, 0)).transpose(), b = P.row(F(f, 1)).transpose(),
                          c = P.row(F(f, 2)).transpose();
    down += (b - a).cross(c - a).z() < 0.0 ? 1 : 0;
  }
  return down;
}

// Every point of a flat 9 x 9 grid is a handle, and the target moves the middle one across
// the edge opposite it in one of its triangles: the warp turns that triangle over. With
// midpoints between the handles (free vertices that follow their neighbours halfway)
// nothing folds, and elsewhere the grid needs none.
TEST(WarpReferenceRefinement, VerticesAreAddedOnlyWhereAWarpFoldsAndThenNothingFolds) {
  const auto square = zorvane::test::makeFlatSquare(8, 8.0);
  const zorvane::test::SurfaceMatrices grid = zorvane::test::surfaceMatrices(square);
  const Eigen::MatrixXd handles = grid.V;
  // A point next to the middle with a diagonal edge opposite it in one of its triangles.
  int middle = -1;
  Eigen::RowVector3d across = Eigen::RowVector3d::Zero();
  for (const int candidate : {4 * 9 + 4, 4 * 9 + 3}) {
    for (Eigen::Index f = 0; f < grid.F.rows() && middle < 0; f++) {
      for (int k = 0; k < 3; k++) {
        if (grid.F(f, k) != candidate) continue;
        const Eigen::RowVector3d b = grid.V.row(grid.F(f, (k + 1) % 3)), c = grid.V.row(grid.F(f, (k + 2) % 3));
        if ((b - c).norm() > 1.2) {
          across = 0.5 * (b + c);
          middle = candidate;
        }
      }
    }
  }
  ASSERT_GE(middle, 0);
  Eigen::MatrixXd target = handles;
  target.row(middle) += 1.3 * (across - handles.row(middle));

  zorvane::MeshWarper warper;
  const zorvane::WarpMatrixSolver solve = [&](const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                              Eigen::MatrixXd& W) {
    return warper.generate_warp_matrix(V, F, handles, W);
  };
  // As it is, the warp folds.
  Eigen::MatrixXd W;
  ASSERT_TRUE(solve(grid.V, grid.F, W));
  ASSERT_GT(facesDown(W * target, grid.F), 0);

  vtkSmartPointer<vtkPolyData> reference = square;
  WarpReferenceRefinement refinement;
  ASSERT_TRUE(zorvane::refineAroundFolds(reference, handles.rows(), {handles, target}, solve, W, refinement));
  const zorvane::test::SurfaceMatrices refined = zorvane::test::surfaceMatrices(reference);
  EXPECT_EQ(refinement.targets, 2);
  EXPECT_GE(refinement.rounds, 1);
  EXPECT_EQ(refinement.folded, 0);
  EXPECT_EQ(refined.V.rows(), grid.V.rows() + refinement.added);
  EXPECT_EQ(W.rows(), refined.V.rows());
  EXPECT_EQ(facesDown(W * target, refined.F), 0);
  EXPECT_EQ(facesDown(W * handles, refined.F), 0);
  // The grid's points keep their rows; the new ones lie near the middle, fewer than a
  // bisection of every edge adds.
  EXPECT_EQ(refined.V.topRows(grid.V.rows()), grid.V);
  for (Eigen::Index i = grid.V.rows(); i < refined.V.rows(); i++) {
    EXPECT_LT((refined.V.row(i) - grid.V.row(middle)).norm(), 3.0) << i;
  }
  EXPECT_NEAR(refinement.spacing, std::sqrt(2.0 * 64.0 / (std::sqrt(3.0) * 81.0)), 1e-9);
  zorvane::test::SurfaceMatrices whole = grid;
  const int everywhere = zorvane::geometry::bisectLongEdges(whole.V, whole.F, 0.5 * refinement.spacing);
  EXPECT_GT(refinement.added, 0);
  EXPECT_LT(refinement.added, everywhere / 4) << everywhere;

  // Without targets the warp matrix is made and the surface kept.
  vtkSmartPointer<vtkPolyData> kept = square;
  WarpReferenceRefinement none;
  ASSERT_TRUE(zorvane::refineAroundFolds(kept, handles.rows(), {}, solve, W, none));
  EXPECT_EQ(kept.GetPointer(), square.GetPointer());
  EXPECT_EQ(W.rows(), grid.V.rows());
  EXPECT_EQ(none.added + none.rounds + none.targets, 0);
}

TEST(WarpReferenceRefinement, ThePopulationsShapesAreItsShapesItsMeanAndTwoDeviationsAlongEachMode) {
  // Three shapes of two points that differ along one direction only: one mode.
  std::vector<Eigen::MatrixXd> shapes;
  for (const double t : {-1.0, 0.0, 1.0}) {
    Eigen::MatrixXd shape(2, 3);
    shape << t, 0.0, 0.0, 1.0 - t, 0.0, 0.0;
    shapes.push_back(shape);
  }
  const auto all = zorvane::populationShapes(shapes);
  ASSERT_EQ(all.size(), 3u + 1u + 2u);
  for (size_t s = 0; s < 3; s++) EXPECT_EQ(all[s], shapes[s]);
  Eigen::MatrixXd mean(2, 3);
  mean << 0.0, 0.0, 0.0, 1.0, 0.0, 0.0;
  EXPECT_LT((all[3] - mean).norm(), 1e-12);
  // The sample deviation along the mode: sqrt(2 * 2 / 2) = sqrt(2) in the 6 values.
  const double step = 2.0 * std::sqrt(2.0) / std::sqrt(2.0);
  Eigen::MatrixXd moved(2, 3);
  moved << step, 0.0, 0.0, 1.0 - step, 0.0, 0.0;
  const double plus = std::min((all[4] - moved).norm(), (all[5] - moved).norm());
  EXPECT_LT(plus, 1e-9);
  EXPECT_LT((all[4] + all[5] - 2.0 * mean).norm(), 1e-9);
  EXPECT_TRUE(zorvane::populationShapes({}).empty());
  EXPECT_EQ(zorvane::populationShapes({mean}).size(), 2u);
}

}  // namespace
