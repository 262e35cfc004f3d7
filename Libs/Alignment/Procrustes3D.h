#pragma once

#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector_fixed.h>

#include <cstddef>
#include <functional>
#include <vector>

//! One similarity transform: a point x maps to scale * rotation * (x + translation).
struct SimilarityTransform3D {
  vnl_matrix_fixed<double, 3, 3> rotation;
  double scale;
  vnl_vector_fixed<double, 3> translation;
};

//! Generalized Procrustes alignment of populations of corresponding 3-D point sets.
//! Point k of every shape is the same place on the anatomy; all shapes of a list
//! hold the same number of points.
class Procrustes3D {
 public:
  using PointType = vnl_vector_fixed<double, 3>;
  using ShapeType = std::vector<PointType>;
  using ShapeListType = std::vector<ShapeType>;
  using SimilarityTransformListType = std::vector<SimilarityTransform3D>;
  using TransformMatrixType = vnl_matrix_fixed<double, 4, 4>;
  using TransformMatrixListType = std::vector<TransformMatrixType>;
  //! Calls body(i) once for every i in [0, count), in any order, on any threads.
  using ForEachIndex = std::function<void(size_t count, const std::function<void(size_t)>& body)>;

  Procrustes3D(bool scaling, bool rotation_translation)
      : scaling_(scaling), rotation_translation_(rotation_translation) {}

  //! Aligns every shape onto the iterated mean shape; the list gets one transform
  //! per shape and the shapes end aligned, centred and normalised.
  void AlignShapes(SimilarityTransformListType& transforms, ShapeListType& shapes);
  //! The same alignment, with the steps that each shape takes on its own (its rotation
  //! and scale onto the mean, its normalisation) handed to forEach, one index per shape;
  //! each step touches only its own shape and transform, so the result is the same
  //! whatever order or threads forEach runs them in.
  void AlignShapes(SimilarityTransformListType& transforms, ShapeListType& shapes, const ForEachIndex& forEach);

  //! Centres every shape; transform i = (identity, 1, minus centroid i).
  void RemoveTranslation(SimilarityTransformListType& transforms, ShapeListType& shapes);

  //! Mean, over every ordered pair of shapes, of the summed squared point distances,
  //! divided by (number of shapes x number of points).
  double ComputeSumOfSquares(ShapeListType& shapes);

  //! Point-wise mean of the shapes (sized by the first shape).
  void ComputeMeanShape(ShapeType& mean, ShapeListType& shapes);

  //! One rotation-and-scale step of `source` about the origin onto `target`,
  //! composed into `transform` (rotation on the left, scale multiplied).
  void AlignTwoShapes(SimilarityTransform3D& transform, ShapeType& target, ShapeType& source);

  //! Centres `source` and aligns it onto the (already centred) `target`;
  //! the transform is assigned, not composed.
  void AlignSourceToTarget(SimilarityTransform3D& transform, ShapeType& target, ShapeType& source);

  //! Every point x becomes s * R * (x + t).
  void TransformShape(ShapeType& shape, SimilarityTransform3D& transform);
  void TransformShapes(ShapeListType& shapes, SimilarityTransformListType& transforms);

  //! One 4x4 matrix per transform (column-vector convention). With scaling off,
  //! every transform's scale is rewritten to 1.
  void ConstructTransformMatrices(SimilarityTransformListType& transforms,
                                  TransformMatrixListType& matrices);
  void ConstructTransformMatrix(SimilarityTransform3D& transform, TransformMatrixType& matrix);

  //! Index of the shape with the smallest mean L1 distance to the others, -1 when none.
  int ComputeMedianShape(ShapeListType& shapes);

  void ComputeCenterOfMass(ShapeType& shape, PointType& center);
  void CenterShape(ShapeType& shape);

  //! Component-wise mean of the translations of the transforms.
  void ComputeCommonCenter(SimilarityTransformListType& transforms, PointType& center);

 private:
  bool scaling_;
  bool rotation_translation_;
};
