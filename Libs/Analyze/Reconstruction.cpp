#include "Analyze/Reconstruction.h"

#include <itkAddImageFilter.h>
#include <itkImageDuplicator.h>
#include <itkImageFileWriter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMultiplyImageFilter.h>
#include <itkResampleImageFilter.h>
#include <tbb/blocked_range.h>
#include <vtkContourFilter.h>
#include <vtkDecimatePro.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkKdTreePointLocator.h>
#include <vtkMath.h>
#include <vtkPLYWriter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmoothPolyDataFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "Alignment/Transforms/itkSparseKernelTransform.h"
#include "Common/ParallelFor.h"
#include "Image/DistanceTransformNormals.h"
#include "Image/Image.h"
#include "Image/CheckedImageReader.h"
#include "Image/ImageVTKBridge.h"
#include "Mesh/MeshFileChecks.h"
#include "Mesh/Repair/FECVDDecimationModifier.h"
#include "Mesh/Repair/FEFixMesh.h"
#include "Mesh/Repair/FEMesh.h"
#include "Mesh/Repair/FEMeshSmoothingModifier.h"
#include "Mesh/Repair/FEVTKExport.h"
#include "Mesh/Repair/FEVTKImport.h"
#include "Particles/ShapeClustering.h"
#include "Utils/AtomicSave.h"
#include "Utils/Utils.h"

namespace {

const char* const kInvalidInput = "Invalid input for reconstruction!";

// Writes a file through a temporary one renamed over the target; `write` gets the
// temporary path and says whether it succeeded. A failure keeps any old file and
// returns false (the writers report their own errors).
bool saveThrough(const std::string& target, const std::function<bool(const std::string&)>& write) {
  try {
    zorvane::AtomicSave save(target);
    if (!write(save.temporaryPath())) {
      return false;
    }
    save.commit();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool writeVTK(vtkPolyData* mesh, const std::string& filename) {
  return saveThrough(filename, [mesh](const std::string& path) {
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    return writer->Write() == 1;
  });
}

bool writePLY(vtkPolyData* mesh, const std::string& filename) {
  return saveThrough(filename, [mesh](const std::string& path) {
    auto writer = vtkSmartPointer<vtkPLYWriter>::New();
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    return writer->Write() == 1;
  });
}

bool writeText(const std::string& filename, const std::string& text) {
  return saveThrough(filename, [&text](const std::string& path) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
  });
}

// Triples of numbers separated by white space, read while the stream stays good: a
// last triple that ends the file without a line end or blank is not taken.
vtkSmartPointer<vtkPoints> readPointTriples(const std::string& filename) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  std::ifstream in(filename);
  while (in.good()) {
    double x, y, z;
    in >> x >> y >> z;
    if (in.good()) {
      points->InsertNextPoint(x, y, z);
    }
  }
  return points;
}

vtkSmartPointer<vtkPolyData> emptySurface() { return vtkSmartPointer<vtkPolyData>::New(); }

Eigen::MatrixXd toEigen(const vnl_matrix<double>& m) {
  Eigen::MatrixXd out(m.rows(), m.cols());
  for (unsigned r = 0; r < m.rows(); r++) {
    for (unsigned c = 0; c < m.cols(); c++) {
      out(r, c) = m(r, c);
    }
  }
  return out;
}

}  // namespace

#define RECONSTRUCTION_TEMPLATE                                                                    \
  template <template <typename, unsigned int> class TTransformType,                                \
            template <typename, typename> class TInterpolatorType, typename TCoordRep, typename PixelType, \
            typename ImageType>
#define RECONSTRUCTION Reconstruction<TTransformType, TInterpolatorType, TCoordRep, PixelType, ImageType>

RECONSTRUCTION_TEMPLATE
RECONSTRUCTION::Reconstruction() = default;

RECONSTRUCTION_TEMPLATE
RECONSTRUCTION::~Reconstruction() = default;

//---------------------------------------------------------------------------
// Entry and mean information

RECONSTRUCTION_TEMPLATE
vtkSmartPointer<vtkPolyData> RECONSTRUCTION::getDenseMean(PointArray localPoints, PointArray worldPoints,
                                                          std::vector<std::string> distanceTransforms) {
  if (denseMeanReady_ && localPoints.empty()) {
    if (distanceTransforms.empty() && worldPoints.empty()) {
      return denseMean_;
    }
    denseMeanReady_ = false;
    throw std::runtime_error(kInvalidInput);
  }
  denseMeanReady_ = false;
  if (localPoints.empty() || distanceTransforms.empty() || worldPoints.empty() ||
      localPoints.size() != distanceTransforms.size()) {
    throw std::runtime_error(kInvalidInput);
  }
  computeDenseMean(std::move(localPoints), std::move(worldPoints), std::move(distanceTransforms));
  return denseMean_;
}

RECONSTRUCTION_TEMPLATE
void RECONSTRUCTION::writeMeanInfo(const std::string& base) const {
  if (denseMean_) {
    writeVTK(denseMean_, base + "_dense.vtk");
  }
  std::ostringstream all, good, bad, flags;
  const vtkIdType count = sparseMean_ ? sparseMean_->GetNumberOfPoints() : 0;
  for (size_t i = 0; i < goodPoints_.size(); i++) {
    flags << (goodPoints_[i] ? "1" : "0") << std::endl;
    if (static_cast<vtkIdType>(i) >= count) {
      continue;
    }
    double p[3];
    sparseMean_->GetPoint(static_cast<vtkIdType>(i), p);
    std::ostringstream line;
    line << p[0] << " " << p[1] << " " << p[2] << std::endl;
    all << line.str();
    (goodPoints_[i] ? good : bad) << line.str();
  }
  writeText(base + "_sparse.particles", all.str());
  writeText(base + "_goodPoints.txt", flags.str());
  writeText(base + "_good-sparse.particles", good.str());
  writeText(base + "_bad-sparse.particles", bad.str());
}

RECONSTRUCTION_TEMPLATE
void RECONSTRUCTION::readMeanInfo(const std::string& denseFile, const std::string& sparseFile,
                                  const std::string& goodPointsFile) {
  // Everything is read into temporaries first: the engine changes only when the three
  // files fit together.
  // The header is checked first: VTK's reader crashes on some malformed ones.
  try {
    zorvane::checkMeshFile(denseFile);
  } catch (const std::invalid_argument&) {
    throw std::runtime_error("Unable to read mean information from " + denseFile);
  }
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName(denseFile.c_str());
  reader->Update();
  vtkSmartPointer<vtkPolyData> dense = reader->GetOutput();
  if (!dense || dense->GetNumberOfPoints() == 0) {
    throw std::runtime_error("Unable to read mean information from " + denseFile);
  }
  vtkSmartPointer<vtkPoints> sparse = readPointTriples(sparseFile);
  if (sparse->GetNumberOfPoints() == 0) {
    throw std::runtime_error("Unable to read mean information from " + sparseFile);
  }
  std::vector<bool> flags;
  std::ifstream in(goodPointsFile);
  if (in.is_open()) {
    while (in.good()) {
      int flag;
      in >> flag;
      if (in.good()) {
        flags.push_back(flag != 0);
      }
    }
    if (static_cast<vtkIdType>(flags.size()) != sparse->GetNumberOfPoints()) {
      throw std::runtime_error("Unable to read mean information from " + goodPointsFile);
    }
  } else {
    flags.assign(static_cast<size_t>(sparse->GetNumberOfPoints()), true);
  }
  denseMean_ = dense;
  sparseMean_ = sparse;
  goodPoints_ = std::move(flags);
  denseMeanReady_ = true;
}

//---------------------------------------------------------------------------
// Dense mean

RECONSTRUCTION_TEMPLATE
void RECONSTRUCTION::computeDenseMean(PointArray localPoints, PointArray worldPoints,
                                      std::vector<std::string> distanceTransforms) {
  // Set once the extracted surface is stored in denseMean_: only from then on does a
  // failure of the quality step leave a dense mean of this computation behind.
  bool surfaceStored = false;
  try {
    const size_t shapes = worldPoints.size();
    const double c = std::cos(maxAngleDegrees_ * 3.141592653589793 / 180.0);

    // 1. Sparse mean, with the single-precision roundings of the stored particles.
    const size_t n = worldPoints[0].size();
    const double divisor = static_cast<double>(static_cast<float>(shapes));
    auto sparse = vtkSmartPointer<vtkPoints>::New();
    sparse->SetNumberOfPoints(static_cast<vtkIdType>(n));
    for (size_t i = 0; i < n; i++) {
      double sum[3] = {0.0, 0.0, 0.0};
      for (size_t s = 0; s < shapes; s++) {
        const PointType& p = worldPoints[s].at(i);
        for (int d = 0; d < 3; d++) {
          sum[d] += static_cast<float>(p[d]);
        }
      }
      sparse->SetPoint(static_cast<vtkIdType>(i), static_cast<float>(sum[0] / divisor),
                       static_cast<float>(sum[1] / divisor), static_cast<float>(sum[2] / divisor));
    }
    sparseMean_ = sparse;

    // 2. Normals of every shape from its distance transform.
    const size_t localShapes = localPoints.size();
    std::vector<vnl_matrix<double>> normals;
    for (size_t s = 0; s < localShapes; s++) {
      auto points = vtkSmartPointer<vtkPoints>::New();
      for (const PointType& p : localPoints[s]) {
        points->InsertNextPoint(p[0], p[1], p[2]);
      }
      ImagePointer image = loadImage(distanceTransforms[s]);
      normals.push_back(computeParticlesNormals(points, image));
    }

    // 3-4. Good and bad particles.
    const size_t flagged = localPoints[0].size();
    goodPoints_.assign(flagged, true);
    for (const auto& normal : normals) {
      if (normal.rows() < flagged) {
        throw std::out_of_range("a shape has fewer particles than the first");
      }
    }
    auto dot = [&normals](size_t s, size_t t, size_t i) {
      return normals[s](i, 0) * normals[t](i, 0) + normals[s](i, 1) * normals[t](i, 1) +
             normals[s](i, 2) * normals[t](i, 2);
    };
    if (pairwiseNormalsDiffForGoodBad_) {
      for (size_t i = 0; i < flagged; i++) {
        for (size_t s = 1; s < localShapes && goodPoints_[i]; s++) {
          goodPoints_[i] = dot(s, 0, i) > c;
        }
      }
    } else {
      const size_t count = std::min(n, flagged);
      for (size_t i = 0; i < count; i++) {
        bool finite = true;
        std::vector<double> thetas, phis;
        for (size_t s = 0; s < localShapes; s++) {
          const double normal[3] = {normals[s](i, 0), normals[s](i, 1), normals[s](i, 2)};
          finite = finite && std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]);
          double spherical[3];
          Utils::cartesian2spherical(normal, spherical);
          thetas.push_back(spherical[1]);
          phis.push_back(spherical[2]);
        }
        if (!finite) {
          // The mean dot product is not a number: bad, as the strict comparison below
          // would say (the angle averages are not asked to sort numbers that are not).
          goodPoints_[i] = false;
          continue;
        }
        const double average[3] = {1.0, Utils::averageThetaArc(thetas), Utils::averageThetaArc(phis)};
        double a[3];
        Utils::spherical2cartesian(average, a);
        double sum = 0.0;
        for (size_t s = 0; s < localShapes; s++) {
          sum += normals[s](i, 0) * a[0] + normals[s](i, 1) * a[1] + normals[s](i, 2) * a[2];
        }
        goodPoints_[i] = 2.0 * (1.0 / static_cast<double>(localShapes)) * sum > c;
      }
    }

    // 5-6. Good indices and the report.
    std::vector<int> good;
    for (size_t i = 0; i < goodPoints_.size(); i++) {
      if (goodPoints_[i]) {
        good.push_back(static_cast<int>(i));
      }
    }
    std::cout << "maxAngleDegrees_ = " << maxAngleDegrees_ << std::endl;
    std::cout << "There are " << good.size() << " / " << goodPoints_.size() << " good points." << std::endl;
    if (good.size() < 2) {
      throw std::runtime_error("Reconstruction failed: fewer than 2 good particles");
    }
    if (static_cast<size_t>(good.back()) >= n) {
      throw std::out_of_range("more local than world particles");
    }

    // 7. Reference grid.
    ImagePointer reference = loadImage(distanceTransforms[0]);
    const auto spacing = reference->GetSpacing();
    const auto origin = reference->GetOrigin();
    const auto direction = reference->GetDirection();
    const auto size = reference->GetLargestPossibleRegion().GetSize();
    const auto start = reference->GetBufferedRegion().GetIndex();

    // 8. Warp from the sparse mean; its kernel matrix is prepared from the sigma when
    // the source landmarks arrive, so the order of the calls matters.
    using PointSetType = typename TransformType::PointSetType;
    auto sources = PointSetType::New();
    auto sourcePoints = PointSetType::PointsContainer::New();
    for (size_t k = 0; k < good.size(); k++) {
      double p[3];
      sparseMean_->GetPoint(good[k], p);
      PointType q;
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      sourcePoints->InsertElement(k, q);
    }
    sources->SetPoints(sourcePoints);
    const double sigma = computeAverageDistanceToNeighbors(sparseMean_, good);
    auto transform = TransformType::New();
    transform->SetSigma(sigma);
    transform->SetStiffness(1e-10);
    transform->SetSourceLandmarks(sources);

    // 9. Representative shapes.
    std::vector<int> centers;
    if (numOfClusters_ > 0 && numOfClusters_ < worldPoints.size()) {
      performKMeansClustering(worldPoints, static_cast<unsigned int>(worldPoints[0].size()), centers);
    } else {
      numOfClusters_ = distanceTransforms.size();
      for (size_t k = 0; k < distanceTransforms.size(); k++) {
        centers.push_back(static_cast<int>(k));
        std::cout << k << std::endl;
      }
    }

    // 10. Warp every representative onto the reference grid and sum.
    ImagePointer warpedSum, unwarpedSum;
    for (size_t j = 0; j < centers.size(); j++) {
      const size_t k = static_cast<size_t>(centers[j]);
      ImagePointer image = loadImage(distanceTransforms.at(k));
      auto targets = PointSetType::New();
      auto targetPoints = PointSetType::PointsContainer::New();
      for (size_t g = 0; g < good.size(); g++) {
        targetPoints->InsertElement(g, localPoints.at(k).at(static_cast<size_t>(good[g])));
      }
      targets->SetPoints(targetPoints);
      transform->SetTargetLandmarks(targets);

      using ResampleType = itk::ResampleImageFilter<ImageType, ImageType, TCoordRep>;
      auto resampler = ResampleType::New();
      resampler->SetInput(image);
      resampler->SetTransform(transform);
      resampler->SetInterpolator(InterpolatorType::New());
      resampler->SetOutputSpacing(spacing);
      resampler->SetOutputDirection(direction);
      resampler->SetOutputOrigin(origin);
      resampler->SetSize(size);
      resampler->SetOutputStartIndex(start);
      resampler->SetDefaultPixelValue(-100);
      resampler->Update();
      ImagePointer warped = resampler->GetOutput();
      warped->DisconnectPipeline();

      using AddType = itk::AddImageFilter<ImageType, ImageType, ImageType>;
      if (j == 0) {
        warpedSum = warped;
        using DuplicatorType = itk::ImageDuplicator<ImageType>;
        auto duplicator = DuplicatorType::New();
        duplicator->SetInputImage(image);
        duplicator->Update();
        unwarpedSum = duplicator->GetOutput();
      } else {
        auto add = AddType::New();
        add->SetInput1(warpedSum);
        add->SetInput2(warped);
        add->Update();
        warpedSum = add->GetOutput();
        warpedSum->DisconnectPipeline();
        if (meanBeforeWarp_) {
          auto addUnwarped = AddType::New();
          addUnwarped->SetInput1(unwarpedSum);
          addUnwarped->SetInput2(image);
          addUnwarped->Update();
          unwarpedSum = addUnwarped->GetOutput();
          unwarpedSum->DisconnectPipeline();
        }
      }
    }

    // 11. Average: the weight is rounded to single precision like the voxels.
    const float w = static_cast<float>(1.0 / static_cast<double>(numOfClusters_));
    auto scale = [w](ImagePointer image) {
      using MultiplyType = itk::MultiplyImageFilter<ImageType, ImageType, ImageType>;
      auto multiply = MultiplyType::New();
      multiply->SetInput(image);
      multiply->SetConstant(w);
      multiply->Update();
      ImagePointer result = multiply->GetOutput();
      result->DisconnectPipeline();
      return result;
    };
    ImagePointer warpedAverage = scale(warpedSum);
    ImagePointer unwarpedAverage = scale(unwarpedSum);

    // 12. Debug files.
    if (enableOutput_) {
      using WriterType = itk::ImageFileWriter<ImageType>;
      auto writer = WriterType::New();
      writer->SetInput(warpedAverage);
      writer->SetFileName(outPrefix_ + "/" + "_meanDT.nrrd");
      writer->Update();
      if (meanBeforeWarp_) {
        auto before = WriterType::New();
        before->SetInput(unwarpedAverage);
        before->SetFileName(outPrefix_ + "/" + "_meanDT_beforeWarp.nrrd");
        before->Update();
      }
    }

    // 13. Surface.
    vtkSmartPointer<vtkImageData> volume = zorvane::copyITKImageToVTK(warpedAverage);
    denseMean_ = extractIsosurface(volume, 0.0f, 0.1f, 30.0f, 1, 1, true);
    surfaceStored = true;
    denseMean_ = ZadoVE(denseMean_);

    // 14.
    denseMeanReady_ = true;
  } catch (const itk::ExceptionObject& e) {
    throw std::runtime_error(e.GetDescription());
  } catch (const std::runtime_error&) {
    if (surfaceStored) {
      denseMeanReady_ = true;
      throw std::runtime_error("Warning! ZadoVE failed, but a dense mean was computed by VTK.");
    }
    throw;
  } catch (...) {
    throw std::runtime_error("Reconstruction failed!");
  }
}

RECONSTRUCTION_TEMPLATE
vnl_matrix<double> RECONSTRUCTION::computeParticlesNormals(vtkSmartPointer<vtkPoints> particles,
                                                           ImagePointer distanceTransform) {
  const Eigen::MatrixXd normals =
      zorvane::particleNormalsFromDistanceTransform(particles, zorvane::Image(distanceTransform));
  vnl_matrix<double> result(static_cast<unsigned>(normals.rows()), 3);
  for (Eigen::Index i = 0; i < normals.rows(); i++) {
    for (unsigned d = 0; d < 3; d++) {
      result(static_cast<unsigned>(i), d) = normals(i, d);
    }
  }
  return result;
}

RECONSTRUCTION_TEMPLATE
typename RECONSTRUCTION::ImagePointer RECONSTRUCTION::loadImage(const std::string& filename) {
  std::cout << "Reading distance transform file : " << filename << std::endl;
  return zorvane::readCheckedImage(filename);
}

RECONSTRUCTION_TEMPLATE
double RECONSTRUCTION::computeAverageDistanceToNeighbors(vtkSmartPointer<vtkPoints> points,
                                                         std::vector<int> particleIds) const {
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
  locator->SetDataSet(data);
  locator->BuildLocator();
  // Seven nearest points, the point itself among them; all of them in a smaller set.
  const int neighbours = static_cast<int>(std::min<vtkIdType>(7, points->GetNumberOfPoints()));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  double total = 0.0;
  for (int index : particleIds) {
    double p[3];
    points->GetPoint(index, p);
    locator->FindClosestNPoints(neighbours, p, ids);
    double sum = 0.0;
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++) {
      const vtkIdType id = ids->GetId(k);
      if (id == index) {
        continue;
      }
      double q[3];
      points->GetPoint(id, q);
      sum += std::sqrt(vtkMath::Distance2BetweenPoints(p, q));
    }
    total += sum / static_cast<double>(ids->GetNumberOfIds() - 1);
  }
  return total / static_cast<double>(particleIds.size());
}

RECONSTRUCTION_TEMPLATE
vtkSmartPointer<vtkPoints> RECONSTRUCTION::convertToImageCoordinates(vtkSmartPointer<vtkPoints> particles, int count,
                                                                     const itk::Vector<double, 3>& spacing,
                                                                     const itk::Point<double, 3>& origin) const {
  return Utils::convertToImageCoordinates(particles, count, spacing, origin);
}

RECONSTRUCTION_TEMPLATE
vtkSmartPointer<vtkPoints> RECONSTRUCTION::convertToPhysicalCoordinates(vtkSmartPointer<vtkPoints> particles,
                                                                        int count,
                                                                        const itk::Vector<double, 3>& spacing,
                                                                        const itk::Point<double, 3>& origin) const {
  return Utils::convertToPhysicalCoordinates(particles, count, spacing, origin);
}

//---------------------------------------------------------------------------
// Surface from particles

RECONSTRUCTION_TEMPLATE
vtkSmartPointer<vtkPolyData> RECONSTRUCTION::getMesh(PointList particles) const {
  if (!denseMeanReady_ || !denseMean_ || !sparseMean_) {
    return emptySurface();
  }
  const size_t limit = std::min({goodPoints_.size(), particles.size(),
                                 static_cast<size_t>(sparseMean_->GetNumberOfPoints())});
  std::vector<int> good;
  for (size_t i = 0; i < limit; i++) {
    if (goodPoints_[i]) {
      good.push_back(static_cast<int>(i));
    }
  }
  if (good.size() < 2) {
    return emptySurface();  // no warp can be defined
  }

  // The support follows the given particles, not the sparse mean.
  auto all = vtkSmartPointer<vtkPoints>::New();
  all->SetDataTypeToDouble();
  for (const PointType& p : particles) {
    all->InsertNextPoint(p[0], p[1], p[2]);
  }
  const double sigma = computeAverageDistanceToNeighbors(all, good);

  using PointSetType = typename TransformType::PointSetType;
  auto sources = PointSetType::New();
  auto targets = PointSetType::New();
  auto sourcePoints = PointSetType::PointsContainer::New();
  auto targetPoints = PointSetType::PointsContainer::New();
  for (size_t k = 0; k < good.size(); k++) {
    double p[3];
    sparseMean_->GetPoint(good[k], p);
    PointType q;
    q[0] = p[0];
    q[1] = p[1];
    q[2] = p[2];
    sourcePoints->InsertElement(k, q);
    targetPoints->InsertElement(k, particles[static_cast<size_t>(good[k])]);
  }
  sources->SetPoints(sourcePoints);
  targets->SetPoints(targetPoints);

  auto transform = TransformType::New();
  transform->SetSigma(sigma);
  transform->SetStiffness(1e-10);
  transform->SetSourceLandmarks(sources);
  transform->SetTargetLandmarks(targets);

  auto output = vtkSmartPointer<vtkPolyData>::New();
  output->DeepCopy(denseMean_);
  generateWarpedMeshes(transform, output);
  return output;
}

RECONSTRUCTION_TEMPLATE
void RECONSTRUCTION::generateWarpedMeshes(TransformPointer transform, vtkSmartPointer<vtkPolyData>& mesh) const {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->DeepCopy(mesh->GetPoints());
  const vtkIdType n = points->GetNumberOfPoints();
  std::vector<double> moved(static_cast<size_t>(3 * n));
  // Mapping a point only reads the solved transform; every vertex is independent, so
  // the result does not depend on how the loop is split.
  zorvane::parallelFor(tbb::blocked_range<vtkIdType>(0, n, 256), [&](const tbb::blocked_range<vtkIdType>& range) {
    for (vtkIdType i = range.begin(); i < range.end(); i++) {
      double p[3];
      points->GetPoint(i, p);
      PointType q;
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      const auto r = transform->TransformPoint(q);
      for (int d = 0; d < 3; d++) {
        moved[static_cast<size_t>(3 * i + d)] = r[d];
      }
    }
  });
  for (vtkIdType i = 0; i < n; i++) {
    points->SetPoint(i, &moved[static_cast<size_t>(3 * i)]);
  }
  mesh->SetPoints(points);
  mesh->Modified();
}

//---------------------------------------------------------------------------
// Mean surface extraction and quality control

RECONSTRUCTION_TEMPLATE
vtkSmartPointer<vtkPolyData> RECONSTRUCTION::extractIsosurface(vtkSmartPointer<vtkImageData> volData,
                                                               float levelsetValue, float targetReduction,
                                                               float featureAngle, int lsSmootherIterations,
                                                               int meshSmootherIterations, bool preserveTopology) {
  auto contour = vtkSmartPointer<vtkContourFilter>::New();
  contour->SetInputData(volData);
  contour->SetValue(0, levelsetValue);
  contour->Update();

  auto smoother = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  smoother->SetInputConnection(contour->GetOutputPort());
  smoother->SetNumberOfIterations(lsSmootherIterations);
  smoother->Update();
  std::cout << ".." << std::endl;

  auto connectivity = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
  connectivity->SetInputConnection(smoother->GetOutputPort());
  connectivity->SetExtractionModeToLargestRegion();
  connectivity->Update();

  auto decimate = vtkSmartPointer<vtkDecimatePro>::New();
  decimate->SetInputConnection(connectivity->GetOutputPort());
  decimate->SetTargetReduction(targetReduction);
  decimate->SetFeatureAngle(featureAngle);
  decimate->SetPreserveTopology(preserveTopology);
  decimate->BoundaryVertexDeletionOn();
  decimate->Update();

  auto smoother2 = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  smoother2->SetInputConnection(decimate->GetOutputPort());
  smoother2->SetNumberOfIterations(meshSmootherIterations);
  smoother2->Update();

  auto result = vtkSmartPointer<vtkPolyData>::New();
  result->DeepCopy(smoother2->GetOutput());
  return result;
}

RECONSTRUCTION_TEMPLATE
vtkSmartPointer<vtkPolyData> RECONSTRUCTION::ZadoVE(vtkSmartPointer<vtkPolyData> mesh) {
  // The "/" is added even after a prefix that ends with one.
  const std::string noQCvtk = outPrefix_ + "/" + "_dense-noQC.vtk";
  const std::string noQCply = outPrefix_ + "/" + "_dense-noQC.ply";
  const std::string qcVtk = outPrefix_ + "/" + "_dense-QC.vtk";
  const std::string qcPly = outPrefix_ + "/" + "_dense-QC.ply";

  if (enableOutput_) {
    writeVTK(mesh, noQCvtk);
    writePLY(mesh, noQCply);
  }
  std::cout << "Isosurface: " << noQCvtk << std::endl;

  FEVTKimport importer;
  std::unique_ptr<FEMesh> input(importer.Load(mesh.GetPointer()));
  if (!input) {
    throw std::runtime_error("Could not read file " + noQCvtk + " ... !");
  }
  FEMesh* working = input.get();
  std::unique_ptr<FEMesh> repaired, smoothed, decimated;
  if (repairWinding_) {
    FEFixMesh fix;
    repaired.reset(fix.FixElementWinding(working));
    if (repaired) {
      working = repaired.get();
    }
  }
  auto smooth = [this](FEMesh* source) {
    FEMeshSmoothingModifier smoother;
    smoother.lambda = smoothingFactor_;
    smoother.iterations = smoothingIterations_;
    return std::unique_ptr<FEMesh>(smoother.Apply(source));
  };
  if (smoothBeforeDecimation_) {
    smoothed = smooth(working);
    if (smoothed) {
      working = smoothed.get();
    }
  }
  FECVDDecimationModifier cvd;
  cvd.percentage = decimationPercent_;
  cvd.curvaturePower = 1.0;
  cvd.cvdOnly = false;
  decimated.reset(cvd.Apply(working));
  if (smoothAfterDecimation_ && decimated) {
    std::unique_ptr<FEMesh> again = smooth(decimated.get());
    if (again) {
      decimated = std::move(again);
    }
  }

  vtkSmartPointer<vtkPolyData> result;
  if (decimated) {
    FEVTKExport exporter;
    result = exporter.ExportToVTK(*decimated);
    if (enableOutput_) {
      const bool written = saveThrough(
          qcVtk, [&](const std::string& path) { return exporter.Export(*decimated, path.c_str()); });
      if (!written) {
        throw std::runtime_error("Could not write file " + qcVtk + " ... !");
      }
      std::cout << "QCed mesh: " << qcVtk << std::endl;
      writePLY(result, qcPly);
    }
  } else {
    std::cout << "ZadoVE failed ... VTK decimation is used instead ... " << std::endl;
    auto decimate = vtkSmartPointer<vtkDecimatePro>::New();
    decimate->SetInputData(mesh);
    decimate->SetTargetReduction(1.0f - decimationPercent_);
    decimate->PreserveTopologyOn();
    decimate->Update();
    result = vtkSmartPointer<vtkPolyData>::New();
    result->DeepCopy(decimate->GetOutput());
    if (enableOutput_) {
      writeVTK(result, qcVtk);
      writePLY(result, qcPly);
      std::cout << "Decimated mesh: " << qcVtk << std::endl;
    }
  }
  return result;
}

//---------------------------------------------------------------------------
// Representative shapes

RECONSTRUCTION_TEMPLATE
void RECONSTRUCTION::performKMeansClustering(PointArray worldPoints, unsigned int numberOfParticles,
                                             std::vector<int>& centers) {
  const size_t shapes = worldPoints.size();
  if (shapes < numOfClusters_) {
    numOfClusters_ = shapes;
  }
  const uint64_t clusters = numOfClusters_;

  std::vector<Eigen::MatrixXd> matrices;
  for (const PointList& shape : worldPoints) {
    Eigen::MatrixXd m(numberOfParticles, 3);
    for (unsigned i = 0; i < numberOfParticles; i++) {
      for (unsigned d = 0; d < 3; d++) {
        m(i, d) = shape.at(i)[d];
      }
    }
    matrices.push_back(std::move(m));
  }

  centers.clear();
  if (clusters == 1) {
    const int median = zorvane::medianShape(matrices).index;
    centers.push_back(median < 0 ? static_cast<int>(std::numeric_limits<uint32_t>::max()) : median);
    std::cout << "One cluster is given ... and the median shape is used ... " << std::endl;
    return;
  }
  if (clusters == 0 || shapes == 0) {
    return;
  }

  srand(static_cast<unsigned>(time(nullptr)));
  const std::vector<int> chosen =
      zorvane::kMeansPlusPlusSeeds(matrices, clusters, [] { return static_cast<unsigned long>(rand()); });
  if (chosen.size() < numOfClusters_) {
    numOfClusters_ = chosen.size();
  }
  std::cout << "KMeans++ finished...." << std::endl;
  centers = chosen;
}

RECONSTRUCTION_TEMPLATE
std::pair<uint32_t, double> RECONSTRUCTION::ComputeMedianShape(const std::vector<vnl_matrix<double>>& shapeList) {
  std::vector<Eigen::MatrixXd> shapes;
  for (const auto& m : shapeList) {
    shapes.push_back(toEigen(m));
  }
  const zorvane::MedianShape median = zorvane::medianShape(shapes);
  if (median.index < 0) {
    return {std::numeric_limits<uint32_t>::max(), 0.0};
  }
  return {static_cast<uint32_t>(median.index), median.meanDistance};
}

template class Reconstruction<itk::CompactlySupportedRBFSparseKernelTransform, itk::LinearInterpolateImageFunction,
                              double, float, itk::Image<float, 3>>;
