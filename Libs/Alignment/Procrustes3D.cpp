#include "Alignment/Procrustes3D.h"

#include <vnl/algo/vnl_svd.h>
#include <vnl/vnl_matrix.h>

#include <algorithm>
#include <cmath>

namespace {

vnl_matrix_fixed<double, 3, 3> identity3() {
  vnl_matrix_fixed<double, 3, 3> m;
  m.set_identity();
  return m;
}

// Rotation of the orthogonal Procrustes problem that carries `source` onto `target`
// (Kabsch, about the origin); accumulates d = sum |b_k|^2 over the paired points.
// No determinant test: when the best orthogonal fit is a reflection it is returned.
vnl_matrix_fixed<double, 3, 3> bestRotation(const Procrustes3D::ShapeType& target,
                                            const Procrustes3D::ShapeType& source, double& d) {
  vnl_matrix<double> a(3, 3, 0.0);
  d = 0.0;
  const size_t n = std::min(target.size(), source.size());
  for (size_t k = 0; k < n; k++) {
    for (unsigned r = 0; r < 3; r++) {
      for (unsigned c = 0; c < 3; c++) {
        a(r, c) += target[k][r] * source[k][c];
      }
    }
    d += dot_product(source[k], source[k]);
  }
  vnl_svd<double> svd(a.transpose(), 0.0);
  vnl_matrix<double> r = svd.V() * svd.U().transpose();
  return vnl_matrix_fixed<double, 3, 3>(r);
}

// Rotates the source by `rotation`, then returns the least-squares scale n / d and
// scales the source by it.
double rotateAndScale(const Procrustes3D::ShapeType& target, Procrustes3D::ShapeType& source,
                      const vnl_matrix_fixed<double, 3, 3>& rotation, double d) {
  for (auto& b : source) {
    b = rotation * b;
  }
  double n = 0.0;
  const size_t count = std::min(target.size(), source.size());
  for (size_t k = 0; k < count; k++) {
    n += dot_product(target[k], source[k]);
  }
  const double s = n / d;
  for (auto& b : source) {
    b *= s;
  }
  return s;
}

}  // namespace

void Procrustes3D::AlignShapes(SimilarityTransformListType& transforms, ShapeListType& shapes) {
  AlignShapes(transforms, shapes, [](size_t count, const std::function<void(size_t)>& body) {
    for (size_t i = 0; i < count; i++) {
      body(i);
    }
  });
}

void Procrustes3D::AlignShapes(SimilarityTransformListType& transforms, ShapeListType& shapes,
                               const ForEachIndex& forEach) {
  RemoveTranslation(transforms, shapes);

  double previous = ComputeSumOfSquares(shapes);
  while (true) {
    ShapeType mean;
    ComputeMeanShape(mean, shapes);
    forEach(shapes.size(), [&](size_t i) { AlignTwoShapes(transforms[i], mean, shapes[i]); });

    // Normalise by the geometric mean of the scales so the population does not
    // shrink or grow from one iteration to the next.
    double log_sum = 0.0;
    for (const auto& t : transforms) {
      log_sum += std::log(t.scale);
    }
    const double g = std::exp(log_sum / static_cast<double>(transforms.size()));

    SimilarityTransform3D normalise;
    normalise.rotation = identity3();
    normalise.scale = 1.0 / g;
    normalise.translation.fill(0.0);
    forEach(shapes.size(), [&](size_t i) {
      TransformShape(shapes[i], normalise);
      if (scaling_) {
        transforms[i].scale = transforms[i].scale / g;
      } else {
        transforms[i].scale = 1.0;
      }
    });

    const double current = ComputeSumOfSquares(shapes);
    if (!(previous - current > 1e-8)) {
      break;
    }
    previous = current;
  }
}

void Procrustes3D::RemoveTranslation(SimilarityTransformListType& transforms, ShapeListType& shapes) {
  transforms.clear();
  transforms.reserve(shapes.size());
  for (auto& shape : shapes) {
    PointType center;
    ComputeCenterOfMass(shape, center);
    SimilarityTransform3D t;
    t.rotation = identity3();
    t.scale = 1.0;
    t.translation = -center;
    transforms.push_back(t);
    for (auto& p : shape) {
      p -= center;
    }
  }
}

double Procrustes3D::ComputeSumOfSquares(ShapeListType& shapes) {
  // An empty list (or empty shapes) has no spread; guards the division and front().
  if (shapes.empty() || shapes.front().empty()) {
    return 0.0;
  }
  // A shape's points lie packed, three coordinates each, so one pointer per shape reaches
  // them all: the numerics library's accessors are not inlined, and a call per point
  // would also keep the running sum out of a register.
  static_assert(sizeof(PointType) == 3 * sizeof(double), "a point is three packed doubles");
  const size_t num_shapes = shapes.size();
  const size_t num_points = shapes.front().size();
  double sum = 0.0;
  for (size_t i = 0; i < num_shapes; i++) {
    for (size_t j = 0; j < num_shapes; j++) {
      const size_t n = std::min(shapes[i].size(), shapes[j].size());
      if (n == 0) {
        continue;
      }
      const double* a = shapes[i].front().data_block();
      const double* b = shapes[j].front().data_block();
      for (size_t k = 0; k < n; k++) {
        // (a - b).squared_magnitude() as the numerics library sums it, ((0 + x^2) + y^2)
        // + z^2.
        const double* p = a + 3 * k;
        const double* q = b + 3 * k;
        const double x = p[0] - q[0];
        const double y = p[1] - q[1];
        const double z = p[2] - q[2];
        double m = x * x;
        m += y * y;
        m += z * z;
        sum += m;
      }
    }
  }
  return sum / static_cast<double>(num_shapes * num_points);
}

void Procrustes3D::ComputeMeanShape(ShapeType& mean, ShapeListType& shapes) {
  mean.clear();
  if (shapes.empty()) {
    return;
  }
  const size_t n = shapes.front().size();
  mean.assign(n, PointType(0.0, 0.0, 0.0));
  for (const auto& shape : shapes) {
    for (size_t k = 0; k < n && k < shape.size(); k++) {
      mean[k] += shape[k];
    }
  }
  for (auto& p : mean) {
    p /= static_cast<double>(shapes.size());
  }
}

void Procrustes3D::AlignTwoShapes(SimilarityTransform3D& transform, ShapeType& target, ShapeType& source) {
  double d = 0.0;
  const auto r = bestRotation(target, source, d);
  transform.rotation = r * transform.rotation;
  const double s = rotateAndScale(target, source, r, d);
  transform.scale = s * transform.scale;
}

void Procrustes3D::AlignSourceToTarget(SimilarityTransform3D& transform, ShapeType& target,
                                       ShapeType& source) {
  PointType center;
  ComputeCenterOfMass(source, center);
  transform.translation = -center;
  for (auto& p : source) {
    p -= center;
  }
  double d = 0.0;
  const auto r = bestRotation(target, source, d);
  transform.rotation = r;
  transform.scale = rotateAndScale(target, source, r, d);
}

void Procrustes3D::TransformShape(ShapeType& shape, SimilarityTransform3D& transform) {
  // scale * (rotation * (p + translation)), each step as the numerics library computes it
  // (the sum per coordinate; each row of the product summed from its first column; the
  // product times the scale), written out because its operators are not inlined.
  const double* t = transform.translation.data_block();
  const double* r = transform.rotation.data_block();
  const double scale = transform.scale;
  for (auto& point : shape) {
    double* p = point.data_block();
    const double v[3] = {p[0] + t[0], p[1] + t[1], p[2] + t[2]};
    double w[3];
    for (unsigned i = 0; i < 3; i++) {
      double accum = r[3 * i] * v[0];
      accum += r[3 * i + 1] * v[1];
      accum += r[3 * i + 2] * v[2];
      w[i] = accum;
    }
    for (unsigned i = 0; i < 3; i++) {
      p[i] = w[i] * scale;
    }
  }
}

void Procrustes3D::TransformShapes(ShapeListType& shapes, SimilarityTransformListType& transforms) {
  const size_t n = std::min(shapes.size(), transforms.size());
  for (size_t i = 0; i < n; i++) {
    TransformShape(shapes[i], transforms[i]);
  }
}

void Procrustes3D::ConstructTransformMatrices(SimilarityTransformListType& transforms,
                                              TransformMatrixListType& matrices) {
  matrices.clear();
  for (auto& t : transforms) {
    if (!scaling_) {
      t.scale = 1.0;
    }
    TransformMatrixType m;
    ConstructTransformMatrix(t, m);
    matrices.push_back(m);
  }
}

void Procrustes3D::ConstructTransformMatrix(SimilarityTransform3D& transform, TransformMatrixType& matrix) {
  if (!scaling_) {
    transform.scale = 1.0;
  }
  matrix.fill(0.0);
  if (rotation_translation_) {
    for (unsigned r = 0; r < 3; r++) {
      for (unsigned c = 0; c < 3; c++) {
        matrix(r, c) = transform.scale * transform.rotation(r, c);
      }
    }
    for (unsigned r = 0; r < 3; r++) {
      double v = 0.0;
      for (unsigned k = 0; k < 3; k++) {
        v += matrix(r, k) * transform.translation[k];
      }
      matrix(r, 3) = v;
    }
  } else {
    for (unsigned r = 0; r < 3; r++) {
      matrix(r, r) = transform.scale;
    }
  }
  matrix(3, 3) = 1.0;
}

int Procrustes3D::ComputeMedianShape(ShapeListType& shapes) {
  int median = -1;
  double best = 1e10;
  for (size_t i = 0; i < shapes.size(); i++) {
    double sum = 0.0;
    for (size_t j = 0; j < shapes.size(); j++) {
      if (j == i) {
        continue;
      }
      const size_t n = std::min(shapes[i].size(), shapes[j].size());
      for (size_t k = 0; k < n; k++) {
        for (unsigned c = 0; c < 3; c++) {
          sum += std::fabs(shapes[i][k][c] - shapes[j][k][c]);
        }
      }
    }
    sum /= static_cast<double>(shapes.size());
    if (sum < best) {
      best = sum;
      median = static_cast<int>(i);
    }
  }
  return median;
}

void Procrustes3D::ComputeCenterOfMass(ShapeType& shape, PointType& center) {
  center.fill(0.0);
  for (const auto& p : shape) {
    center += p;
  }
  // An empty shape gives 0 / 0 on every axis (NaN), as documented.
  center /= static_cast<double>(shape.size());
}

void Procrustes3D::CenterShape(ShapeType& shape) {
  if (shape.empty()) {
    return;
  }
  PointType center;
  ComputeCenterOfMass(shape, center);
  for (auto& p : shape) {
    p -= center;
  }
}

void Procrustes3D::ComputeCommonCenter(SimilarityTransformListType& transforms, PointType& center) {
  center.fill(0.0);
  for (const auto& t : transforms) {
    center += t.translation;
  }
  center /= static_cast<double>(transforms.size());
}
