#include "Image/ImageUtils.h"

#include <itkPointSet.h>
#include <itkThinPlateSplineKernelTransform.h>

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Image/Image.h"
#include "Utils/ParticleCoordinates.h"
#include "Durable/RegularFile.h"

namespace zorvane {

namespace {

//! The thin-plate-spline warp with its coefficients found by one factorisation.
//!
//! ITK's own solve takes the SVD of the whole (3n + 12)-square system, which takes
//! minutes for a thousand landmarks and aborts inside the numerics library when the
//! landmarks are huge. With the kernel r times the identity the system is three
//! copies of one (n + 4)-square system, solved here by LU (or, when that is singular,
//! by the same pseudo-inverse as ITK's, singular values below 1e-8 dropped, so that
//! consistent degenerate sets such as three landmarks still interpolate exactly).
class FactorisedThinPlateSpline : public ImageUtils::TPSTransform {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(FactorisedThinPlateSpline);
  using Self = FactorisedThinPlateSpline;
  using Superclass = ImageUtils::TPSTransform;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  //! Computes the warp's coefficients from its landmarks. Throws std::invalid_argument
  //! "Unable to compute the warp: the landmarks are degenerate" when the system holds
  //! non-finite values or has no solution (two equal source landmarks with different
  //! targets).
  void solve() {
    const size_t n = this->m_SourceLandmarks->GetNumberOfPoints();
    Eigen::MatrixXd L = Eigen::MatrixXd::Zero(n + 4, n + 4);
    Eigen::MatrixXd Y = Eigen::MatrixXd::Zero(n + 4, 3);
    std::vector<InputPointType> sources(n);
    for (size_t i = 0; i < n; i++) {
      InputPointType target;
      this->m_SourceLandmarks->GetPoint(i, &sources[i]);
      this->m_TargetLandmarks->GetPoint(i, &target);
      for (unsigned a = 0; a < 3; a++) {
        Y(i, a) = target[a] - sources[i][a];
        L(i, n + a) = L(n + a, i) = sources[i][a];
      }
      L(i, n + 3) = L(n + 3, i) = 1.0;
      L(i, i) = this->m_Stiffness;
    }
    for (size_t i = 0; i < n; i++) {
      for (size_t j = i + 1; j < n; j++) {
        L(i, j) = L(j, i) = (sources[i] - sources[j]).GetNorm();
      }
    }
    if (!L.allFinite() || !Y.allFinite()) {
      throw std::invalid_argument(degenerate);
    }

    // A singular system counts as degenerate only when it cannot be met: the
    // landmarks then contradict each other.
    auto solved = [&L, &Y](const Eigen::MatrixXd& W) {
      return W.rows() == L.cols() && W.allFinite() && (L * W - Y).norm() <= 1e-6 * (Y.norm() + L.norm() * W.norm()) + 1e-12;
    };
    Eigen::MatrixXd W;
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(L);
    if (lu.rcond() > 1e-12) {
      W = lu.solve(Y);
    }
    if (!solved(W)) {
      Eigen::BDCSVD<Eigen::MatrixXd> svd(L, Eigen::ComputeThinU | Eigen::ComputeThinV);
      Eigen::VectorXd inverse = svd.singularValues();
      for (Eigen::Index k = 0; k < inverse.size(); k++) {
        inverse[k] = inverse[k] < 1e-8 ? 0.0 : 1.0 / inverse[k];
      }
      W = svd.matrixV() * inverse.asDiagonal() * (svd.matrixU().transpose() * Y);
      if (!solved(W)) {
        throw std::invalid_argument(degenerate);
      }
    }

    this->ComputeD();
    this->m_DMatrix.set_size(3, n);
    for (size_t i = 0; i < n; i++) {
      for (unsigned a = 0; a < 3; a++) {
        this->m_DMatrix(a, i) = W(i, a);
      }
    }
    for (unsigned a = 0; a < 3; a++) {
      for (unsigned c = 0; c < 3; c++) {
        this->m_AMatrix(a, c) = W(n + c, a);
      }
      this->m_BVector(a) = W(n + 3, a);
    }
  }

 protected:
  FactorisedThinPlateSpline() = default;
  ~FactorisedThinPlateSpline() override = default;

 private:
  static constexpr const char* degenerate = "Unable to compute the warp: the landmarks are degenerate";
};

//! The text of a landmark file of the warp, from a regular file within the particle and
//! landmark file size limit only: a named pipe would block the read and a device such as
//! /dev/zero would never end.
std::string readLandmarkFile(const std::string& filename) {
  try {
    return readRegularFile(filename, maxParticleFileBytes);
  } catch (const RegularFileError& e) {
    if (e.reason() == RegularFileError::Reason::CannotOpen) {
      throw std::invalid_argument("Error: unable to open landmark files. Check paths.");
    }
    throw std::invalid_argument("Unable to read landmark file: " + filename + " (" + e.detail() + ")");
  }
}

}  // namespace

PhysicalRegion ImageUtils::boundingBox(const std::vector<std::string>& filenames, float isoValue) {
  if (filenames.empty()) {
    throw std::invalid_argument("No filenames provided to compute a bounding box");
  }
  const Dims dims = Image(filenames[0]).dims();
  PhysicalRegion bbox;
  for (const std::string& filename : filenames) {
    const Image image(filename);
    if (image.dims() != dims) {
      throw std::invalid_argument("Image sizes do not match (" + filename + ")");
    }
    bbox.expand(image.physicalBoundingBox(isoValue));
  }
  return bbox;
}

PhysicalRegion ImageUtils::boundingBox(const std::vector<std::reference_wrapper<const Image>>& images,
                                       float isoValue) {
  if (images.empty()) {
    throw std::invalid_argument("No images provided to compute a bounding box");
  }
  const Dims dims = images[0].get().dims();
  PhysicalRegion bbox;
  for (const Image& image : images) {
    if (image.dims() != dims) {
      throw std::invalid_argument("Image sizes do not match");
    }
    bbox.expand(image.physicalBoundingBox(isoValue));
  }
  return bbox;
}

ImageUtils::TPSTransform::Pointer ImageUtils::createWarpTransform(const std::string& source_landmarks,
                                                                  const std::string& target_landmarks,
                                                                  int stride) {
  if (stride == 0) {
    throw std::invalid_argument("stride must not be 0");
  }
  using PointSetType = TPSTransform::PointSetType;
  auto sourcePoints = PointSetType::New();  // the kernel's source: points of the target file
  auto targetPoints = PointSetType::New();  // the kernel's target: points of the source file

  std::istringstream source(readLandmarkFile(source_landmarks));
  std::istringstream target(readLandmarkFile(target_landmarks));

  // A pair counts only when all six numbers of the pass were read: the end of either
  // file, or a token that is not a number, ends the reading.
  long long pass = 0;
  itk::IdentifierType count = 0;
  while (true) {
    PointSetType::PointType s, t;
    if (!(source >> s[0] >> s[1] >> s[2])) break;
    if (!(target >> t[0] >> t[1] >> t[2])) break;
    // remainder by a negative divisor keeps the dividend's sign: |stride| selects the same
    if (pass % static_cast<long long>(stride) == 0) {
      sourcePoints->GetPoints()->InsertElement(count, t);
      targetPoints->GetPoints()->InsertElement(count, s);
      count++;
    }
    pass++;
  }
  if (count == 0) {
    throw std::invalid_argument("Error: no landmarks found in landmark files.");
  }

  auto transform = FactorisedThinPlateSpline::New();
  transform->SetSourceLandmarks(sourcePoints);
  transform->SetTargetLandmarks(targetPoints);
  transform->solve();
  return TPSTransform::Pointer(transform.GetPointer());
}

}  // namespace zorvane
