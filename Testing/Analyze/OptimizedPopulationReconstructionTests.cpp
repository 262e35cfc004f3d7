// Distance-transform reconstruction of a population that a desktop run of Groom and
// Optimize (128 particles) made: ten ellipsoid segmentations with the particle files of
// that run, kept in Testing/data/dense-mean-population. The segmentations are groomed
// again here with the project's own settings; the particles are those of the run, in
// which three pairs of neighbouring particles trade places from the smaller shapes to the
// larger ones, so that the sparse mean holds each pair almost on one point.

#include <gtest/gtest.h>

#include <itkImageFileReader.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <vtkPolyData.h>

#include <Eigen/Core>
#include <Eigen/SVD>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Analyze/Analyze.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshReconstructors.h"
#include "Analyze/QMeshWarper.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Groom/Groom.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Particles/ParticleFile.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/EllipsoidDistance.h"
#include "Support/MeshChecks.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::test::TempDir;
using PointList = std::vector<itk::Point<double, 3>>;

struct Ellipsoid {
  std::array<double, 3> center{};
  std::array<double, 3> semiAxes{};
};

// The ellipsoid a binary segmentation was drawn from, by its moments: the centre is the
// mean of the voxel centres inside and a semi-axis is sqrt(5 (variance - 1/12)) along its
// axis (a solid ellipsoid has variance a^2 / 5; the voxel lattice adds 1/12).
Ellipsoid ellipsoidOfSegmentation(const std::string& file) {
  using ImageType = itk::Image<float, 3>;
  auto reader = itk::ImageFileReader<ImageType>::New();
  reader->SetFileName(file);
  reader->Update();
  const ImageType* image = reader->GetOutput();
  std::array<double, 3> sum{}, squares{};
  double count = 0.0;
  for (itk::ImageRegionConstIteratorWithIndex<ImageType> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd();
       ++it) {
    if (it.Get() > 0.5f) {
      ImageType::PointType p;
      image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
      for (int d = 0; d < 3; d++) {
        sum[d] += p[d];
        squares[d] += p[d] * p[d];
      }
      count += 1.0;
    }
  }
  Ellipsoid e;
  for (int d = 0; d < 3; d++) {
    e.center[d] = sum[d] / count;
    e.semiAxes[d] = std::sqrt(5.0 * (squares[d] / count - e.center[d] * e.center[d] - 1.0 / 12.0));
  }
  return e;
}

Eigen::VectorXd flatten(const PointList& points) {
  Eigen::VectorXd v(3 * static_cast<Eigen::Index>(points.size()));
  for (size_t i = 0; i < points.size(); i++) {
    for (int d = 0; d < 3; d++) v[static_cast<Eigen::Index>(3 * i) + d] = points[i][d];
  }
  return v;
}

double largestEllipsoidDistance(vtkPolyData* mesh, const Ellipsoid& e) {
  double largest = 0.0;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    double p[3];
    mesh->GetPoint(i, p);
    largest = std::max(largest, std::abs(zorvane::test::ellipsoidDistance({p[0], p[1], p[2]}, e.semiAxes, e.center)));
  }
  return largest;
}

// One closed manifold piece that nowhere turns back over itself, as the surface is drawn
// and as its exported file reads back: a vertex split in two along a sharp edge leaves a
// seam of open edges, a warp that carries vertices across each other a fold of
// triangles facing inwards (drawn as a dark notch).
void expectOneClosedPiece(vtkPolyData* mesh, const std::string& file, const std::string& name) {
  SCOPED_TRACE(name);
  ASSERT_NE(mesh, nullptr);
  ASSERT_GT(mesh->GetNumberOfCells(), 100);
  zorvane::Mesh(mesh).write(file, false);
  const zorvane::Mesh exported(file);
  for (vtkPolyData* surface : {mesh, exported.polyData().GetPointer()}) {
    EXPECT_EQ(zorvane::test::countComponents(surface), 1);
    const auto edges = zorvane::test::countEdges(surface);
    EXPECT_EQ(edges.border, 0);
    EXPECT_EQ(edges.nonManifold, 0);
    EXPECT_EQ(zorvane::test::countNonManifoldVertices(surface), 0);
    EXPECT_EQ(zorvane::test::countFoldedFaces(surface), 0);
    std::set<std::array<double, 3>> places;
    for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
      double p[3];
      surface->GetPoint(i, p);
      places.insert({p[0], p[1], p[2]});
    }
    EXPECT_EQ(static_cast<vtkIdType>(places.size()), surface->GetNumberOfPoints()) << "vertices at one place";
  }
}

// The population groomed once for all tests, with its particles, the surface of every
// groomed distance transform and the ellipsoid of every segmentation.
class OptimizedPopulation : public testing::Test {
 protected:
  struct Shape {
    std::string name;
    std::string groomed;
    PointList local, world;
    vtkSmartPointer<vtkPolyData> groomedSurface;
    Ellipsoid ellipsoid;
  };

  static void SetUpTestSuite() {
    const char* data = std::getenv("ZORVANE_TEST_DATA");
    ASSERT_NE(data, nullptr);
    folder_ = new TempDir();
    namespace fs = std::filesystem;
    fs::copy(fs::path(data) / "dense-mean-population", folder_->path(), fs::copy_options::recursive);
    project_ = new std::shared_ptr<zorvane::Project>(std::make_shared<zorvane::Project>());
    auto& project = *project_;
    ASSERT_TRUE(project->load(folder_->file("ellipsoids.zvproj")));
    {
      // The project names its files relative to its folder, as the programs open it.
      zorvane::test::CurrentDirGuard back;
      fs::current_path(folder_->path());
      zorvane::Groom groom(project);
      ASSERT_TRUE(groom.run());
    }
    shapes_ = new std::vector<Shape>();
    auto inFolder = [](const std::string& name) {
      return fs::path(name).is_absolute() ? name : folder_->file(name);
    };
    for (const auto& subject : project->get_subjects()) {
      Shape shape;
      shape.name = subject->get_display_name();
      shape.groomed = inFolder(subject->get_groomed_filenames().at(0));
      const auto read = [&](const std::vector<std::string>& names) {
        return zorvane::particles::read_particles_as_vector(inFolder(names.at(0)));
      };
      shape.local = read(subject->get_local_particle_filenames());
      shape.world = read(subject->get_world_particle_filenames());
      shape.groomedSurface = zorvane::Image(shape.groomed).toMesh(0.0).polyData();
      shape.ellipsoid = ellipsoidOfSegmentation(inFolder(subject->get_original_filenames().at(0)));
      shapes_->push_back(std::move(shape));
    }
    ASSERT_EQ(shapes_->size(), 10u);
  }
  static void TearDownTestSuite() {
    delete shapes_;
    delete project_;
    delete folder_;
  }

  static TempDir* folder_;
  //! The groomed project, with the run's particles.
  static std::shared_ptr<zorvane::Project>* project_;
  static std::vector<Shape>* shapes_;
};

TempDir* OptimizedPopulation::folder_ = nullptr;
std::shared_ptr<zorvane::Project>* OptimizedPopulation::project_ = nullptr;
std::vector<OptimizedPopulation::Shape>* OptimizedPopulation::shapes_ = nullptr;

// The input is sound, so a torn surface is the reconstruction's doing: the particles
// lie on their groomed surfaces, spread out, and the world particles are the local ones
// moved by the groom's centring (one translation per shape).
TEST_F(OptimizedPopulation, TheRunsParticlesLieSpreadOnTheirGroomedSurfaces) {
  for (const auto& shape : *shapes_) {
    ASSERT_EQ(shape.local.size(), 128u) << shape.name;
    ASSERT_EQ(shape.world.size(), 128u) << shape.name;
    auto particles = vtkSmartPointer<vtkPolyData>::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (const auto& p : shape.local) points->InsertNextPoint(p[0], p[1], p[2]);
    particles->SetPoints(points);
    EXPECT_LT(zorvane::test::oneSidedDistance(particles, shape.groomedSurface), 0.5) << shape.name;
    const auto shift = shape.world[0] - shape.local[0];
    double nearest = 1e9;
    for (size_t i = 0; i < shape.local.size(); i++) {
      EXPECT_LT((shape.world[i] - shape.local[i] - shift).GetNorm(), 1e-3) << shape.name << " particle " << i;
      for (size_t j = i + 1; j < shape.local.size(); j++) {
        nearest = std::min(nearest, shape.local[i].EuclideanDistanceTo(shape.local[j]));
      }
    }
    EXPECT_GT(nearest, 1.5) << shape.name;
  }
}

// Every shape rebuilt from its particles through the dense mean: one closed piece that
// follows its own groomed surface, with no triangle turned over. The groom blurs the
// distance transforms (sigma 2), which pulls the groomed surfaces of these small
// ellipsoids up to 1.6 voxels inside the ellipsoids they were drawn from; the
// reconstruction stays within a voxel of the groomed surface and so within two of the
// ellipsoid. Every shape is averaged, or the median one alone: the k-means++ choice of
// the project's three representatives is seeded with the time.
TEST_F(OptimizedPopulation, EveryReconstructedSampleIsOneClosedPieceOnItsEllipsoid) {
  std::vector<PointList> local, world;
  std::vector<std::string> files;
  for (const auto& shape : *shapes_) {
    local.push_back(shape.local);
    world.push_back(shape.world);
    files.push_back(shape.groomed);
  }
  for (int clusters : {-1, 1}) {
    SCOPED_TRACE("clusters " + std::to_string(clusters));
    SurfaceReconstructor reconstructor;
    testing::internal::CaptureStdout();
    reconstructor.initializeReconstruction(local, world, files, 60.0, 0.3f, clusters);
    const std::string report = testing::internal::GetCapturedStdout();
    // The three pairs that swap places are left out of the warps.
    EXPECT_NE(report.find("There are 122 / 128 good points."), std::string::npos) << report;
    for (const auto& shape : *shapes_) {
      testing::internal::CaptureStdout();
      vtkSmartPointer<vtkPolyData> mesh = reconstructor.build_mesh(flatten(shape.local));
      testing::internal::GetCapturedStdout();
      ASSERT_GT(mesh->GetNumberOfCells(), 100) << shape.name;
      EXPECT_EQ(zorvane::test::countComponents(mesh), 1) << shape.name;
      const auto edges = zorvane::test::countEdges(mesh);
      EXPECT_EQ(edges.border, 0) << shape.name;
      EXPECT_EQ(edges.nonManifold, 0) << shape.name;
      EXPECT_EQ(zorvane::test::countFacesAgainstSurface(mesh, shape.groomedSurface), 0) << shape.name;
      EXPECT_LT(zorvane::test::oneSidedDistance(mesh, shape.groomedSurface), 1.0) << shape.name;
      EXPECT_LT(largestEllipsoidDistance(mesh, shape.ellipsoid), 2.0) << shape.name;
    }
  }
}

// The surfaces the analysis draws and exports come from the mesh generator, which adds
// the normals: through the dense mean for every shape and for the largest and smallest
// shapes of the first mode (the mean -+ 2 standard deviations), and through the mesh warper
// from the median shape's groomed surface, onto the smaller shapes across the pairs that
// trade places. The largest shapes' tips are the sharpest.
TEST_F(OptimizedPopulation, EveryDrawnAndExportedSurfaceIsOneClosedUnfoldedPiece) {
  const size_t n = shapes_->size();
  std::vector<PointList> local, world;
  std::vector<std::string> files;
  for (const auto& shape : *shapes_) {
    local.push_back(shape.local);
    world.push_back(shape.world);
    files.push_back(shape.groomed);
  }
  std::vector<std::pair<std::string, Eigen::VectorXd>> requests;
  Eigen::MatrixXd rows(static_cast<Eigen::Index>(n), 3 * 128);
  for (size_t i = 0; i < n; i++) {
    requests.emplace_back((*shapes_)[i].name, flatten((*shapes_)[i].local));
    rows.row(static_cast<Eigen::Index>(i)) = flatten((*shapes_)[i].world).transpose();
  }
  const Eigen::RowVectorXd mean = rows.colwise().mean();
  const Eigen::MatrixXd centred = rows.rowwise() - mean;
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(centred, Eigen::ComputeThinV);
  const double deviation = svd.singularValues()[0] / std::sqrt(static_cast<double>(n - 1));
  for (double sd : {-2.0, 2.0}) {
    requests.emplace_back("mode 1 at " + std::to_string(sd) + " SD",
                          (mean + sd * deviation * svd.matrixV().col(0).transpose()).transpose());
  }

  auto reconstructors = std::make_shared<zorvane::MeshReconstructors>();
  auto reconstructor = std::make_shared<SurfaceReconstructor>();
  testing::internal::CaptureStdout();
  reconstructor->initializeReconstruction(local, world, files, 60.0, 0.3f, -1);
  testing::internal::GetCapturedStdout();
  reconstructors->reconstructors.push_back(reconstructor);

  const auto& median = (*shapes_)[n / 2];
  auto warper = std::make_shared<zorvane::QMeshWarper>();
  zorvane::MeshGenerator surfaces;
  auto reference = surfaces.build_mesh_from_file(median.groomed, 0.0001f)->get_poly_data();
  const auto as_rows = [](const PointList& points) {
    Eigen::MatrixXd rows(static_cast<Eigen::Index>(points.size()), 3);
    for (size_t i = 0; i < points.size(); i++) {
      for (int d = 0; d < 3; d++) rows(static_cast<Eigen::Index>(i), d) = points[i][d];
    }
    return rows;
  };
  warper->set_reference_mesh(reference, as_rows(median.local), Eigen::MatrixXd());
  // As the analysis sets it: the pairs that some shape turns over are no handles.
  std::vector<Eigen::MatrixXd> population;
  for (const auto& shape : *shapes_) population.push_back(as_rows(shape.world));
  warper->set_population(as_rows(median.world), population);
  reconstructors->mesh_warpers.push_back(warper);

  zorvane::MeshGenerator generator;
  generator.set_mesh_reconstructors(reconstructors);
  for (const char* method : {zorvane::MeshGenerator::RECONSTRUCTION_DISTANCE_TRANSFORM_C,
                             zorvane::MeshGenerator::RECONSTRUCTION_MESH_WARPER_C}) {
    generator.set_reconstruction_method(method);
    for (const auto& [name, particles] : requests) {
      testing::internal::CaptureStdout();
      const auto mesh = generator.build_mesh_from_points(particles, 0);
      testing::internal::GetCapturedStdout();
      expectOneClosedPiece(mesh->get_poly_data(), folder_->file("exported.vtk"), std::string(method) + " " + name);
    }
  }
}

// The offline analysis (and the application, which sets its warpers' reference the same
// way) warps the median shape's groomed surface onto every shape: the samples drawn and
// exported, the mean and the mode shapes. In this population three pairs of particles
// trade places between the smaller and the larger shapes, so a warp that holds on to both
// particles of such a pair has to fold the surface between them.
TEST_F(OptimizedPopulation, EveryWarpedSurfaceOfTheAnalysisIsOneClosedUnfoldedPiece) {
  namespace fs = std::filesystem;
  zorvane::test::CurrentDirGuard back;
  fs::current_path(folder_->path());
  testing::internal::CaptureStdout();
  zorvane::Analyze analysis(*project_);
  testing::internal::GetCapturedStdout();
  const auto drawn = [](const std::shared_ptr<zorvane::Shape>& shape) {
    const zorvane::MeshGroup meshes = shape->get_reconstructed_meshes(true);
    return meshes.meshes().at(0)->get_poly_data();
  };
  const auto shapes = analysis.get_shapes();
  ASSERT_EQ(shapes.size(), 10u);
  for (size_t i = 0; i < shapes.size(); i++) {
    expectOneClosedPiece(drawn(shapes[i]), folder_->file("drawn.vtk"), "sample " + std::to_string(i));
  }
  expectOneClosedPiece(drawn(analysis.get_mean_shape()), folder_->file("drawn.vtk"), "mean");
  for (double sd : {-2.0, 2.0}) {
    expectOneClosedPiece(drawn(analysis.get_mode_shape(0, sd)), folder_->file("drawn.vtk"),
                         "mode 1 at " + std::to_string(sd) + " SD");
  }

  // Every surface the analysis file names: the mean, each mode at -+2 SD, the samples
  // and the group shapes.
  const fs::path out = fs::path(folder_->path()) / "analysis";
  fs::create_directories(out);
  analysis.run_offline_analysis((out / "analysis.json").string(), 2.0f, 2.0f);
  int exported = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    if (entry.path().extension() == ".vtk") {
      const zorvane::Mesh mesh(entry.path().string());
      SCOPED_TRACE(entry.path().filename().string());
      EXPECT_EQ(zorvane::test::countEdges(mesh.polyData()).border, 0);
      EXPECT_EQ(zorvane::test::countFoldedFaces(mesh.polyData()), 0);
      exported++;
    }
  }
  EXPECT_GE(exported, 1 + 2 * 9 + 10);
}

}  // namespace
