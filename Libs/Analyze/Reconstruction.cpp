/*
 * Turns the particles and distance transforms of many shapes into one mean surface, then bends
 * that surface onto other particle sets. getDenseMean hands back a held surface or runs
 * computeDenseMean, which fills sparseMean_ and goodPoints_, averages the warped distance
 * transforms and passes the extracted zero level set through ZadoVE. The results live in members
 * shared by the methods: getMesh needs denseMeanReady_ and the two means, which come either from a
 * computation or from readMeanInfo. writeMeanInfo carries the same state to files, with particle
 * order as the link between points and flags. The heavy numerical steps are delegated to
 * zorvane::reconstruction, while this code fixes their order and turns failures into
 * std::runtime_error.
 */
#include "Analyze/Reconstruction.h"

#include <itkImageFileWriter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <vtkContourFilter.h>
#include <vtkDecimatePro.h>
#include <vtkImageData.h>
#include <vtkPLYWriter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmoothPolyDataFilter.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "Alignment/Transforms/itkSparseKernelTransform.h"
#include "Analyze/ReconstructionPipeline.h"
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
#include "Durable/AtomicSave.h"
#include "Utils/ParticleCoordinates.h"
#include "Durable/RegularFile.h"
#include "Utils/Utils.h"

namespace {

// Writes a file through a temporary one renamed over the target; `write` gets the
// temporary path and says whether it succeeded. A failure keeps any old file and
// returns false (the writers report their own errors).
bool saveThrough(const std::string& target, const std::function<bool(const std::string&)>& write) {
  try {
    zorvane::AtomicSave save(target);
    if (!write(save.temporaryPath())) {
      // Leaving before commit() means the target is not replaced by a half-written temporary.
      return false;
    }
    save.commit();
    return true;
  } catch (const std::runtime_error&) {
    // Only std::runtime_error becomes false here; an exception of another type passes on to the
    // caller.
    return false;
  }
}

// The mesh through a VTK writer (vtkPolyDataWriter, vtkPLYWriter), saved as above.
template <typename WriterType>
bool writeMesh(vtkPolyData* mesh, const std::string& filename) {
  return saveThrough(filename, [mesh](const std::string& path) {
    auto writer = vtkSmartPointer<WriterType>::New();
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    return writer->Write() == 1;
  });
}

bool writeVTK(vtkPolyData* mesh, const std::string& filename) { return writeMesh<vtkPolyDataWriter>(mesh, filename); }

bool writePLY(vtkPolyData* mesh, const std::string& filename) { return writeMesh<vtkPLYWriter>(mesh, filename); }

bool writeText(const std::string& filename, const std::string& text) {
  return saveThrough(filename, [&text](const std::string& path) {
    std::ofstream out(path);
    out << text;
    // Closing before the stream is tested flushes the buffer, so an error met only at the last
    // write, such as a full disk, still yields false and the temporary is not committed.
    out.close();
    return static_cast<bool>(out);
  });
}

// The text of a mean-information file into `text`; false when the file does not exist
// or may not be opened. Only a regular file within the particle file limit is read (a
// named pipe would block the read, a device such as /dev/zero never end): anything else
// throws "Unable to read mean information from <file> (<reason>)".
bool readMeanFile(const std::string& filename, std::string& text) {
  try {
    text = zorvane::readRegularFile(filename, zorvane::maxParticleFileBytes);
    return true;
  } catch (const zorvane::RegularFileError& e) {
    // The two callers read this false differently: for the good-points file readMeanInfo marks
    // every point good, while for the sparse file it leads to an empty point list and so to an
    // error.
    if (e.reason() == zorvane::RegularFileError::Reason::CannotOpen) {
      return false;
    }
    throw std::runtime_error("Unable to read mean information from " + filename + " (" + e.detail() + ")");
  }
}

// Triples of numbers separated by white space, read while the stream stays good: a
// last triple that ends the file without a line end or blank is not taken.
vtkSmartPointer<vtkPoints> readPointTriples(const std::string& filename) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  std::string text;
  if (!readMeanFile(filename, text)) {
    return points;
  }
  std::istringstream in(text);
  while (in.good()) {
    double x, y, z;
    in >> x >> y >> z;
    // Reading the 3 of "1 2 3" up to the end of the text sets the end-of-file bit, so good() is
    // already false. writeMeanInfo ends each line with a line end, so its own files are read in
    // full. A token that is not a number also stops the loop, keeping the triples before it.
    if (in.good()) {
      points->InsertNextPoint(x, y, z);
    }
  }
  return points;
}

vtkSmartPointer<vtkPolyData> emptySurface() { return vtkSmartPointer<vtkPolyData>::New(); }

bool isEmptySurface(vtkPolyData* mesh) {
  // Points without cells count as empty too, because they make no surface; the null test must come
  // first, since the other two dereference the pointer.
  return !mesh || mesh->GetNumberOfPoints() == 0 || mesh->GetNumberOfCells() == 0;
}

// Thrown as std::runtime_error before any surface is stored, so computeDenseMean passes this text
// on unchanged.
constexpr const char* kNoSurface = "Reconstruction failed: the averaged distance transforms hold no surface";

// Copied element by element because the two libraries lay out memory differently: vnl stores row
// after row, Eigen by default column after column.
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

// An out-of-class member definition must repeat the class's template header with the same kinds of
// parameters in the same order. These two macros hold that text once, so a change to the class's
// parameter list has to be made here as well.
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
  if (zorvane::reconstruction::heldDenseMeanRequested(denseMeanReady_, localPoints.size(), worldPoints.size(),
                                                      distanceTransforms.size())) {
    // The caller shares this object with the engine, so editing the returned surface also edits
    // what getMesh warps. After a failed quality step, a second call with three empty lists
    // reaches this line and fetches the surface that was kept.
    return denseMean_;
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
  // Without a sparse mean the count is 0: the flags are still written, and the three particle
  // files come out empty.
  const vtkIdType count = sparseMean_ ? sparseMean_->GetNumberOfPoints() : 0;
  for (size_t i = 0; i < goodPoints_.size(); i++) {
    flags << (goodPoints_[i] ? "1" : "0") << std::endl;
    // goodPoints_ is sized by local particles and the sparse mean by world particles, so a flag
    // may have no point. Such a flag gets its line in the flags file, but GetPoint is not called
    // beyond the end.
    if (static_cast<vtkIdType>(i) >= count) {
      continue;
    }
    double p[3];
    sparseMean_->GetPoint(static_cast<vtkIdType>(i), p);
    // A stream's default precision is six significant digits, so a mean that is written and read
    // back is rounded: 123.456789 returns as 123.457.
    std::ostringstream line;
    line << p[0] << " " << p[1] << " " << p[2] << std::endl;
    all << line.str();
    (goodPoints_[i] ? good : bad) << line.str();
  }
  // Line i of the sparse file and line i of the flags file belong to the same particle, which is
  // what readMeanInfo relies on. The good and bad files lose the particle's index, as each holds
  // only a part of the points.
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
    // Changes the exception type, so a rejected header reaches the caller as the same
    // std::runtime_error as the other unreadable files.
    throw std::runtime_error("Unable to read mean information from " + denseFile);
  }
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName(denseFile.c_str());
  reader->Update();
  vtkSmartPointer<vtkPolyData> dense = reader->GetOutput();
  // VTK readers report errors without throwing, so a failed read shows only as an output without
  // points.
  if (!dense || dense->GetNumberOfPoints() == 0) {
    throw std::runtime_error("Unable to read mean information from " + denseFile);
  }
  vtkSmartPointer<vtkPoints> sparse = readPointTriples(sparseFile);
  if (sparse->GetNumberOfPoints() == 0) {
    throw std::runtime_error("Unable to read mean information from " + sparseFile);
  }
  std::vector<bool> flags;
  std::string goodPoints;
  if (readMeanFile(goodPointsFile, goodPoints)) {
    std::istringstream in(goodPoints);
    while (in.good()) {
      int flag;
      in >> flag;
      if (in.good()) {
        flags.push_back(flag != 0);
      }
    }
    // getMesh uses one index for both flags and points, so the counts must agree. For three
    // points, "1 0 1" without a line end after the last flag gives only two flags and ends here.
    if (static_cast<vtkIdType>(flags.size()) != sparse->GetNumberOfPoints()) {
      throw std::runtime_error("Unable to read mean information from " + goodPointsFile);
    }
  } else {
    flags.assign(static_cast<size_t>(sparse->GetNumberOfPoints()), true);
  }
  // Only assignments and a move remain from here on, so the members change together or not at all.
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
  namespace steps = zorvane::reconstruction;
  // Set once the extracted surface is stored in denseMean_: only from then on does a
  // failure of the quality step leave a dense mean of this computation behind.
  bool surfaceStored = false;
  // The code below takes element 0 of both particle lists without a test, so a direct caller must
  // pass non-empty ones.
  try {
    // Reads the file anew at each call and keeps nothing in between. An index beyond the list
    // makes at() throw std::out_of_range, which ends in the last handler as "Reconstruction
    // failed!".
    auto load = [&](size_t s) { return zorvane::Image(loadImage(distanceTransforms.at(s))); };

    // 1. Sparse mean, with the single-precision roundings of the stored particles.
    const size_t n = worldPoints[0].size();
    sparseMean_ = steps::sparseMean(worldPoints, steps::PointPrecision::Single);

    // 2-4. Normals of every shape from its distance transform; good and bad particles.
    const std::vector<Eigen::MatrixXd> normals =
        steps::particleNormals(localPoints, load, steps::PointPrecision::Single);
    // Sized by the first shape's local particles, whereas n counts its world particles; the test
    // of good.back() further down covers the case where the two differ.
    goodPoints_.assign(localPoints[0].size(), true);
    steps::decideGoodParticles(goodPoints_, normals, n, maxAngleDegrees_, pairwiseNormalsDiffForGoodBad_);
    // Needs the sparse mean of step 1, and must run before the good indices are collected, or its
    // verdicts would not count in the warp.
    steps::markFoldedPairs(goodPoints_, worldPoints, sparseMean_);

    // 5-6. Good indices and the report.
    const std::vector<int> good = steps::goodIndices(goodPoints_, goodPoints_.size());
    std::cout << "maxAngleDegrees_ = " << maxAngleDegrees_ << std::endl;
    std::cout << "There are " << good.size() << " / " << goodPoints_.size() << " good points." << std::endl;
    if (good.size() < 2) {
      throw std::runtime_error("Reconstruction failed: fewer than 2 good particles");
    }
    // Relies on the indices being in ascending order, so that the last is the largest. With 5
    // local and 4 world particles, a good particle 4 fails (4 >= 4) before it can be used to look
    // up a world point. std::out_of_range is no std::runtime_error, so the caller sees
    // "Reconstruction failed!" instead of this text.
    if (static_cast<size_t>(good.back()) >= n) {
      throw std::out_of_range("more local than world particles");
    }

    // 7. Reference grid: the first distance transform's lattice, placed over the sparse
    // mean (the world frame) rather than over the first shape's own frame.
    steps::WarpSampling sampling;
    sampling.referenceGrid.emplace(steps::meanCoveringGrid(load(0), localPoints[0], sparseMean_));

    // 8. Warp from the sparse mean.
    auto transform = steps::newKernelWarp<TransformType>(steps::pointsAt(sparseMean_, good), [&] {
      // The support is measured on the same good sparse-mean points that serve as the warp's
      // source, so bad particles do not influence it.
      return steps::averageDistanceToNeighbors(sparseMean_, good, steps::NeighbourDivisor::FoundNeighbours);
    });

    // 9. Representative shapes.
    std::vector<int> centers;
    // Clustering is worthwhile only when it selects fewer shapes than there are: 5 clusters for 40
    // shapes picks representatives, while 5 for 4 shapes, or a setting of 0, takes every distance
    // transform.
    if (numOfClusters_ > 0 && numOfClusters_ < worldPoints.size()) {
      performKMeansClustering(worldPoints, static_cast<unsigned int>(worldPoints[0].size()), centers);
    } else {
      // Overwrites the public setting, so a later run starts from this number unless the caller
      // sets it again.
      numOfClusters_ = distanceTransforms.size();
      for (size_t k = 0; k < distanceTransforms.size(); k++) {
        centers.push_back(static_cast<int>(k));
        std::cout << k << std::endl;
      }
    }

    // 10-11. Every representative warped onto the reference grid, summed and averaged.
    const steps::AveragedDistanceTransforms average = steps::averageWarpedDistanceTransforms(
        *transform, centers, localPoints, good, load, sampling, meanBeforeWarp_, static_cast<size_t>(numOfClusters_));

    // 12. Debug files.
    if (enableOutput_) {
      using WriterType = itk::ImageFileWriter<ImageType>;
      auto writer = WriterType::New();
      writer->SetInput(average.warped.getITKImage());
      writer->SetFileName(outPrefix_ + "/" + "_meanDT.nrrd");
      // ITK's writer throws when it cannot write, which ends the computation before a surface
      // exists. With output enabled, outPrefix_ must therefore name a writable directory.
      writer->Update();
      if (average.unwarped) {
        // The unwarped sum began as the first distance transform read: its reader's
        // notes are not part of the average.
        ImagePointer unwarped = average.unwarped->getITKImage();
        unwarped->SetMetaDataDictionary(itk::MetaDataDictionary());
        auto before = WriterType::New();
        before->SetInput(unwarped);
        before->SetFileName(outPrefix_ + "/" + "_meanDT_beforeWarp.nrrd");
        before->Update();
      }
    }

    // 13. Surface.
    vtkSmartPointer<vtkImageData> volume = zorvane::copyITKImageToVTK(average.warped.getITKImage());
    // Level 0 is where a distance transform has its surface. The reduction of 0.1 asks for a tenth
    // of the triangles to go, for example 50,000 down to about 45,000, with a feature angle of 30
    // degrees and one iteration for each of the two smoothing passes.
    vtkSmartPointer<vtkPolyData> extracted = extractIsosurface(volume, 0.0f, 0.1f, 30.0f, 1, 1, true);
    if (isEmptySurface(extracted)) {
      throw std::runtime_error(kNoSurface);
    }
    // Stored before the quality step, so that a failure there still leaves a usable surface for
    // getMesh.
    denseMean_ = extracted;
    surfaceStored = true;
    vtkSmartPointer<vtkPolyData> controlled = ZadoVE(denseMean_);
    if (isEmptySurface(controlled)) {
      // This text does not reach the caller: with surfaceStored set, the handler below replaces it
      // by the warning about ZadoVE.
      throw std::runtime_error("the quality step left no surface");  // the extracted one stays
    }
    denseMean_ = controlled;

    // 14.
    denseMeanReady_ = true;
  } catch (const itk::ExceptionObject& e) {
    // itk::ExceptionObject does not derive from std::runtime_error; without its own handler it
    // would fall to the last one and lose its description.
    throw std::runtime_error(e.GetDescription());
  } catch (const std::runtime_error&) {
    if (surfaceStored) {
      // The caller gets an exception although the engine is ready, so this particular error means
      // a coarser result, not a missing one.
      denseMeanReady_ = true;
      throw std::runtime_error("Warning! ZadoVE failed, but a dense mean was computed by VTK.");
    }
    // Rethrown as it is, which keeps specific messages such as the one for too few good particles.
    throw;
  } catch (...) {
    // Takes what is neither an ITK nor a runtime error, for example std::out_of_range from at() or
    // std::bad_alloc.
    throw std::runtime_error("Reconstruction failed!");
  }
}

RECONSTRUCTION_TEMPLATE
vnl_matrix<double> RECONSTRUCTION::computeParticlesNormals(vtkSmartPointer<vtkPoints> particles,
                                                           ImagePointer distanceTransform) {
  // The work is done on Eigen matrices; the loops below only bring the rows, in particle order,
  // into the vnl type of the interface.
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
  // computeDenseMean reads its images through here, so the last name printed tells which file was
  // being read when an error follows; std::endl flushes it out in time.
  std::cout << "Reading distance transform file : " << filename << std::endl;
  return zorvane::readCheckedImage(filename);
}

RECONSTRUCTION_TEMPLATE
double RECONSTRUCTION::computeAverageDistanceToNeighbors(vtkSmartPointer<vtkPoints> points,
                                                         std::vector<int> particleIds) const {
  // FoundNeighbours divides by the neighbours that exist: among 4 points each has 3 others, so the
  // sum is divided by 3 and not by 6.
  return zorvane::reconstruction::averageDistanceToNeighbors(
      points, particleIds, zorvane::reconstruction::NeighbourDivisor::FoundNeighbours);
}

RECONSTRUCTION_TEMPLATE
vtkSmartPointer<vtkPoints> RECONSTRUCTION::convertToImageCoordinates(vtkSmartPointer<vtkPoints> particles, int count,
                                                                     const itk::Vector<double, 3>& spacing,
                                                                     const itk::Point<double, 3>& origin) const {
  // With origin 10 and spacing 0.5, the coordinate 12 becomes (12 - 10) / 0.5 = 4.
  return Utils::convertToImageCoordinates(particles, count, spacing, origin);
}

RECONSTRUCTION_TEMPLATE
vtkSmartPointer<vtkPoints> RECONSTRUCTION::convertToPhysicalCoordinates(vtkSmartPointer<vtkPoints> particles,
                                                                        int count,
                                                                        const itk::Vector<double, 3>& spacing,
                                                                        const itk::Point<double, 3>& origin) const {
  // Inverse of the conversion above for the same spacing and origin: 10 + 0.5 * 4 gives 12 again.
  return Utils::convertToPhysicalCoordinates(particles, count, spacing, origin);
}

//---------------------------------------------------------------------------
// Surface from particles

RECONSTRUCTION_TEMPLATE
vtkSmartPointer<vtkPolyData> RECONSTRUCTION::getMesh(PointList particles) const {
  namespace steps = zorvane::reconstruction;
  // The flag alone is not enough, because the members are public and can be set one by one.
  if (!denseMeanReady_ || !denseMean_ || !sparseMean_) {
    return emptySurface();
  }
  // The limit keeps each index valid in both lists: with 128 sparse-mean points and 100 given
  // particles, only good particles below 100 take part in the warp.
  const std::vector<int> good = steps::goodIndices(
      goodPoints_, std::min(particles.size(), static_cast<size_t>(sparseMean_->GetNumberOfPoints())));
  if (good.size() < 2) {
    return emptySurface();  // no warp can be defined
  }
  // The support follows the given particles, not the sparse mean.
  return steps::warpDenseMean<TransformType>(denseMean_, sparseMean_, good, particles,
                                             steps::NeighbourDivisor::FoundNeighbours);
}

RECONSTRUCTION_TEMPLATE
void RECONSTRUCTION::generateWarpedMeshes(TransformPointer transform, vtkSmartPointer<vtkPolyData>& mesh) const {
  // The transform is dereferenced without a test and must not be null. Passing denseMean_ as the
  // mesh would alter the surface that getMesh starts from.
  zorvane::reconstruction::warpMeshVertices(*transform, mesh);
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
  if (isEmptySurface(contour->GetOutput())) {
    // No level set: the filters below would only report that they got no data.
    return emptySurface();
  }

  auto smoother = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  smoother->SetInputConnection(contour->GetOutputPort());
  smoother->SetNumberOfIterations(lsSmootherIterations);
  smoother->Update();
  std::cout << ".." << std::endl;

  auto connectivity = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
  connectivity->SetInputConnection(smoother->GetOutputPort());
  // A level set can contain separate islands; only the connected piece with the most cells goes on
  // to decimation.
  connectivity->SetExtractionModeToLargestRegion();
  connectivity->Update();

  auto decimate = vtkSmartPointer<vtkDecimatePro>::New();
  decimate->SetInputConnection(connectivity->GetOutputPort());
  decimate->SetTargetReduction(targetReduction);
  decimate->SetFeatureAngle(featureAngle);
  // With topology preserved, the decimator may stop short of the target reduction, since it then
  // refuses to split the mesh or open holes.
  decimate->SetPreserveTopology(preserveTopology);
  // Lets vertices on open edges be removed too, such as those where the surface is cut off by the
  // image border.
  decimate->BoundaryVertexDeletionOn();
  decimate->Update();

  auto smoother2 = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  smoother2->SetInputConnection(decimate->GetOutputPort());
  smoother2->SetNumberOfIterations(meshSmootherIterations);
  smoother2->Update();

  auto result = vtkSmartPointer<vtkPolyData>::New();
  // The copy detaches the result from the filter's output, so it does not depend on the pipeline
  // that ends with this method.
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

  // Written before the toolkit runs, so both files can exist even if a later step throws; a failed
  // write is ignored here.
  if (enableOutput_) {
    writeVTK(mesh, noQCvtk);
    writePLY(mesh, noQCply);
  }
  std::cout << "Isosurface: " << noQCvtk << std::endl;

  FEVTKimport importer;
  // Load returns a raw pointer, which this method takes over and frees, as it does with the result
  // of each toolkit step below.
  std::unique_ptr<FEMesh> input(importer.Load(mesh.GetPointer()));
  if (!input) {
    throw std::runtime_error("Could not read file " + noQCvtk + " ... !");
  }
  // Points at the newest mesh, while the unique pointers keep every stage alive until the end. A
  // step that returns null is skipped, and the next one continues from the mesh before it.
  FEMesh* working = input.get();
  std::unique_ptr<FEMesh> repaired, smoothed, decimated;
  if (repairWinding_) {
    FEFixMesh fix;
    repaired.reset(fix.FixElementWinding(working));
    if (repaired) {
      working = repaired.get();
    }
  }
  // Sets up a fresh modifier from the current members at each call, so smoothing before and after
  // decimation uses the same factor and iterations. The result is a separate mesh owned by the
  // caller.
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
  // The fraction to keep, not to remove: 0.3 aims at about 30 percent of the mesh, which matches
  // the 1 - 0.3 used in the VTK fallback below.
  cvd.percentage = decimationPercent_;
  cvd.curvaturePower = 1.0;
  cvd.cvdOnly = false;
  decimated.reset(cvd.Apply(working));
  if (smoothAfterDecimation_ && decimated) {
    std::unique_ptr<FEMesh> again = smooth(decimated.get());
    if (again) {
      // The move frees the unsmoothed mesh only after the smoothed one is complete; when smoothing
      // yields null, the unsmoothed mesh stays the result.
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
        // Unlike the other writes in this method, this one is fatal: computeDenseMean then keeps
        // the extracted surface and reports the warning.
        throw std::runtime_error("Could not write file " + qcVtk + " ... !");
      }
      std::cout << "QCed mesh: " << qcVtk << std::endl;
      writePLY(result, qcPly);
    }
  } else {
    std::cout << "ZadoVE failed ... VTK decimation is used instead ... " << std::endl;
    auto decimate = vtkSmartPointer<vtkDecimatePro>::New();
    decimate->SetInputData(mesh);
    // VTK wants the fraction to remove: keeping 0.3 means a target of 0.7, so 10,000 triangles
    // would go down to about 3,000. The input is the untouched mesh, not the repaired or smoothed
    // one.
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
  centers.clear();
  // An empty shape list has already lowered the number to 0 above, so both "no shapes" and "no
  // clusters" return here with empty centers.
  if (numOfClusters_ != 1 && (numOfClusters_ == 0 || shapes == 0)) {
    return;
  }
  centers = zorvane::reconstruction::representativeShapes(worldPoints, numberOfParticles, numOfClusters_);
  // computeDenseMean passes this number on to the averaging together with the centers, so the two
  // must agree: if 5 are asked for and only 3 are found, it becomes 3.
  if (centers.size() < numOfClusters_) {
    numOfClusters_ = centers.size();
  }
}

RECONSTRUCTION_TEMPLATE
std::pair<uint32_t, double> RECONSTRUCTION::ComputeMedianShape(const std::vector<vnl_matrix<double>>& shapeList) {
  std::vector<Eigen::MatrixXd> shapes;
  for (const auto& m : shapeList) {
    shapes.push_back(toEigen(m));
  }
  const zorvane::MedianShape median = zorvane::medianShape(shapes);
  // A negative index stands for an empty list. Callers must check for the largest uint32_t before
  // using the result as an index, because the distance of 0 alone could also come from identical
  // shapes.
  if (median.index < 0) {
    return {std::numeric_limits<uint32_t>::max(), 0.0};
  }
  return {static_cast<uint32_t>(median.index), median.meanDistance};
}

// The member definitions are visible only in this source file, so other files can link only
// against what is instantiated here. The arguments must stay equal to the class's defaults, since
// SurfaceReconstructorPrivate derives from Reconstruction<>; another combination needs its own
// line.
template class Reconstruction<itk::CompactlySupportedRBFSparseKernelTransform, itk::LinearInterpolateImageFunction,
                              double, float, itk::Image<float, 3>>;
