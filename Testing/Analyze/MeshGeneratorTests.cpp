/*
 * Exercises the generator that turns a mesh file, an image file or a vector of particles into a
 * mesh handle. The file tests write their input to a temporary directory, build from it and check
 * geometry, error text and log. The particle tests go through a mesh manager, because the
 * generator takes the warper or reconstructor of a domain from there and falls back to the legacy
 * surface when none is ready. Throughout, null poly data with a message, empty poly data with a
 * message and empty poly data without one are different outcomes.
 */
#include <gtest/gtest.h>
#include <itkImageFileWriter.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSTLWriter.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "Analyze/LegacyMeshGenerator.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshManager.h"
#include "Mesh/MeshWarper.h"
#include "Support/ImageMakers.h"
#include "Support/LogCapture.h"
#include "Support/MeshChecks.h"
#include "Support/PointSets.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;

namespace {

// ITK picks the file format from the suffix of the name, and nothing is written until Update runs.
void writeImage(const test::FloatImage::Pointer& image, const std::string& file) {
  auto writer = itk::ImageFileWriter<test::FloatImage>::New();
  writer->SetInput(image);
  writer->SetFileName(file);
  writer->Update();
}

void writeMesh(vtkPolyData* mesh, const std::string& file) {
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(mesh);
  writer->SetFileName(file.c_str());
  writer->Write();
}

Eigen::VectorXd flatten(const test::PointList& points) {
  Eigen::VectorXd values(static_cast<Eigen::Index>(points.size() * 3));
  for (size_t i = 0; i < points.size(); i++) {
    for (int j = 0; j < 3; j++) values[static_cast<Eigen::Index>(i * 3 + j)] = points[i][j];
  }
  return values;
}

// Undoes the flat layout: values 3i to 3i + 2 become row i, the form in which a warper takes its
// reference particles.
Eigen::MatrixXd asRows(const Eigen::VectorXd& values) {
  Eigen::MatrixXd rows(values.size() / 3, 3);
  for (Eigen::Index i = 0; i < rows.rows(); i++) rows.row(i) = values.segment(i * 3, 3).transpose();
  return rows;
}

// Matches a whole message, not a part of one.
bool contains(const std::vector<std::string>& messages, const std::string& text) {
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

//! The particles of the legacy surface for the same input, for comparison.
vtkSmartPointer<vtkPolyData> legacySurface(const Eigen::VectorXd& points) {
  LegacyMeshGenerator legacy;
  return legacy.buildMesh(points);
}

}  // namespace

TEST(MeshGenerator, ReadsMeshFilesWhateverTheCaseOfTheirSuffix) {
  test::TempDir dir;
  const std::string file = dir.file("Model.STL");
  auto writer = vtkSmartPointer<vtkSTLWriter>::New();
  // Two subdivisions give 320 triangles over 162 vertices. STL has no shared vertices, so the file
  // holds 960 corners.
  writer->SetInputData(test::makeIcosphere(10.0, 2));
  writer->SetFileName(file.c_str());
  writer->Write();

  MeshGenerator generator;
  auto mesh = generator.build_mesh_from_file(file, 0.0001f);
  ASSERT_NE(mesh->get_poly_data(), nullptr);
  EXPECT_EQ(mesh->get_error_message(), "");
  // The STL's repeated corners are merged again, and normals are computed.
  EXPECT_EQ(mesh->get_poly_data()->GetNumberOfPoints(), 162);
  EXPECT_NE(mesh->get_poly_data()->GetPointData()->GetNormals(), nullptr);
}

TEST(MeshGenerator, ContoursImagesInTheirPhysicalFrame) {
  test::TempDir dir;
  // Semi-axes 12, 9 and 5 mm about the grid centre (20, 16, 12) at spacing (1, 1, 2).
  auto image = test::makeEllipsoidSegmentation({40, 32, 12}, {1.0, 1.0, 2.0}, {12.0, 9.0, 2.5});
  // NIfTI writes only lower-case names; the generator must read the upper-case one.
  writeImage(image, dir.file("scan.nii.gz"));
  std::filesystem::rename(dir.file("scan.nii.gz"), dir.file("scan.NII.GZ"));
  // The copy stores its voxels with the axes permuted and two of them flipped, so a generator that
  // ignored the image's orientation would place its surface elsewhere.
  writeImage(test::makeReorientedCopy(image, {2, 0, 1}, {true, false, true}), dir.file("permuted.nrrd"));

  MeshGenerator generator;
  // A request with a file name and no points is built from the file.
  auto mesh = generator.build_mesh(MeshWorkItem{dir.file("scan.NII.GZ"), {}, 0, 0});
  auto permuted = generator.build_mesh(MeshWorkItem{dir.file("permuted.nrrd"), {}, 0, 0});
  ASSERT_NE(mesh->get_poly_data(), nullptr) << mesh->get_error_message();
  ASSERT_NE(permuted->get_poly_data(), nullptr) << permuted->get_error_message();
  ASSERT_GT(mesh->get_poly_data()->GetNumberOfPoints(), 100);

  double bounds[6];
  mesh->get_poly_data()->GetBounds(bounds);
  // Halfway between the first and last voxel centres, (n - 1) / 2 times the spacing: 39 / 2 = 19.5
  // in x and 11 / 2 * 2 = 11 in z. The z radius of 2.5 voxels is 5 mm at spacing 2.
  const double center[3] = {19.5, 15.5, 11.0};
  const double radii[3] = {12.0, 9.0, 5.0};
  const double tolerance[3] = {1.0, 1.0, 2.0};  // one voxel
  for (int axis = 0; axis < 3; axis++) {
    // VTK orders bounds as minimum and maximum per axis. In x they should lie near 19.5 - 12 = 7.5
    // and 19.5 + 12 = 31.5.
    EXPECT_NEAR(bounds[2 * axis], center[axis] - radii[axis], tolerance[axis]) << "axis " << axis;
    EXPECT_NEAR(bounds[2 * axis + 1], center[axis] + radii[axis], tolerance[axis]) << "axis " << axis;
  }
  // Reoriented to the same voxel grid, the permuted copy gives the same surface.
  EXPECT_LT(test::hausdorffDistance(mesh->get_poly_data(), permuted->get_poly_data()), 1e-4);
}

TEST(MeshGenerator, FileFailuresAreLoggedAndCarriedByTheMesh) {
  test::TempDir dir;
  test::writeFile(dir.file("notes.txt"), "hello\n");
  test::writeFile(dir.file("broken.vtk"), "this is not a mesh\n");
  // The three files fail at different stages: an existing file with an unknown suffix, a known
  // suffix without a file, and a known suffix whose content cannot be read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.file("notes.txt"), "Unsupported file type: " + dir.file("notes.txt")},
      {dir.file("missing.vtk"), "File does not exist: " + dir.file("missing.vtk")},
      {dir.file("broken.vtk"), "Error reading: " + dir.file("broken.vtk")},
  };
  MeshGenerator generator;
  for (const auto& [file, message] : cases) {
    test::LogCapture log;
    auto mesh = generator.build_mesh_from_file(file, 0.0001f);
    // A failed build still returns a handle, with null poly data and the same message that went to
    // the log.
    EXPECT_EQ(mesh->get_poly_data(), nullptr) << file;
    EXPECT_EQ(mesh->get_error_message(), message);
    EXPECT_TRUE(contains(log.errors(), message)) << message;
  }
}

TEST(MeshGenerator, AnImageWithoutTheIsoLevelGivesAnEmptyMeshWithoutError) {
  test::TempDir dir;
  const std::string file = dir.file("blank.nrrd");
  // Every voxel is 0, below the iso-level of 0.0001, so the contour has nothing to cross. The poly
  // data is present but empty, and the message goes to the log without being set on the mesh.
  writeImage(test::makeConstantImage({8, 8, 8}, 0.0f), file);
  test::LogCapture log;
  MeshGenerator generator;
  auto mesh = generator.build_mesh_from_file(file, 0.0001f);
  ASSERT_NE(mesh->get_poly_data(), nullptr);
  EXPECT_EQ(mesh->get_poly_data()->GetNumberOfPoints(), 0);
  EXPECT_EQ(mesh->get_error_message(), "");
  EXPECT_TRUE(contains(log.errors(), "Mesh generated for " + file + " with iso-level 0.0001 is empty"));
}

// Provides a reference sphere, particles taken from its vertices and a manager whose domain 0
// starts without a prepared warper. Tests that need the warper method set the reference mesh
// first, then call build, which selects the method on the manager's own generator and builds for
// domain 0.
class MeshGeneratorParticles : public testing::Test {
 protected:
  void SetUp() override {
    reference_ = test::makeIcosphere(20.0, 3);
    // The particles are vertices of the reference: the warp reproduces it exactly.
    test::PointList vertices;
    // Three subdivisions give 642 vertices; every eleventh, from 0 to 638, makes 59 particles.
    for (vtkIdType i = 0; i < reference_->GetNumberOfPoints(); i += 11) {
      double p[3];
      reference_->GetPoint(i, p);
      vertices.push_back({p[0], p[1], p[2]});
    }
    particles_ = flatten(vertices);
  }

  MeshHandle build(const std::string& method) {
    // The method stays set on the shared generator, so it is chosen anew for each build.
    manager_.get_mesh_generator()->set_reconstruction_method(method);
    return manager_.get_mesh_generator()->build_mesh_from_points(particles_, 0);
  }

  MeshManager manager_;
  vtkSmartPointer<vtkPolyData> reference_;
  Eigen::VectorXd particles_;
};

TEST_F(MeshGeneratorParticles, MethodsFallBackToTheLegacySurface) {
  // The number of points serves as a fingerprint of the method used: the legacy surface has its
  // own count, while a warp keeps the 642 vertices of the reference.
  const auto legacy = legacySurface(particles_);
  ASSERT_GT(legacy->GetNumberOfPoints(), 0);

  // No warper prepared: the warper method surfaces the particles the legacy way.
  auto mesh = build(MeshGenerator::RECONSTRUCTION_MESH_WARPER_C);
  ASSERT_NE(mesh->get_poly_data(), nullptr);
  EXPECT_EQ(mesh->get_poly_data()->GetNumberOfPoints(), legacy->GetNumberOfPoints());

  // With a warper ready, the warper method uses it ...
  manager_.get_mesh_warper(0)->set_reference_mesh(reference_, asRows(particles_), Eigen::MatrixXd());
  mesh = build(MeshGenerator::RECONSTRUCTION_MESH_WARPER_C);
  ASSERT_NE(mesh->get_poly_data(), nullptr);
  EXPECT_EQ(mesh->get_poly_data()->GetNumberOfPoints(), reference_->GetNumberOfPoints());
  EXPECT_LT(test::hausdorffDistance(mesh->get_poly_data(), reference_), 0.5);
  EXPECT_NE(mesh->get_poly_data()->GetPointData()->GetNormals(), nullptr);

  // ... but the distance-transform method without a reconstruction never tries it.
  mesh = build(MeshGenerator::RECONSTRUCTION_DISTANCE_TRANSFORM_C);
  EXPECT_EQ(mesh->get_poly_data()->GetNumberOfPoints(), legacy->GetNumberOfPoints());
  // Fetching the domain's reconstructor without giving it any data does not make it ready, so the
  // next build still yields the legacy surface.
  manager_.get_surface_reconstructor(0);
  mesh = build(MeshGenerator::RECONSTRUCTION_DISTANCE_TRANSFORM_C);
  EXPECT_EQ(mesh->get_poly_data()->GetNumberOfPoints(), legacy->GetNumberOfPoints());
}

TEST_F(MeshGeneratorParticles, AWarpThatFailsGivesAnEmptySurfaceAndAnError) {
  manager_.get_mesh_warper(0)->set_reference_mesh(reference_, asRows(particles_), Eigen::MatrixXd());
  // Index 4 is the y of the second particle. It is spoiled after the reference was set, so the
  // warper has good particles of its own and only the requested ones are bad.
  particles_[4] = std::numeric_limits<double>::quiet_NaN();
  test::LogCapture log;
  auto mesh = build(MeshGenerator::RECONSTRUCTION_MESH_WARPER_C);
  ASSERT_NE(mesh->get_poly_data(), nullptr);
  // A ready warper that fails does not lead to the legacy fallback: the surface is empty and the
  // error is carried by the mesh.
  EXPECT_EQ(mesh->get_poly_data()->GetNumberOfPoints(), 0);
  EXPECT_EQ(mesh->get_error_message(), "Unable to warp mesh");
  EXPECT_TRUE(contains(log.errors(), "Unable to warp mesh"));
}

TEST_F(MeshGeneratorParticles, ContourDomainsAreNotSurfaced) {
  // The reference is a single line segment without triangles, which makes domain 0 a contour.
  auto line = test::makePolyline({{0, 0, 0}, {1, 0, 0}}, false);
  Eigen::MatrixXd ends(2, 3);
  ends << 0, 0, 0, 1, 0, 0;
  manager_.get_mesh_warper(0)->set_reference_mesh(line, ends, Eigen::MatrixXd());
  // Even the legacy method, which could surface the 59 particles without a warper, has to return
  // an empty mesh here, and none of the methods may report an error.
  for (const char* method : {MeshGenerator::RECONSTRUCTION_LEGACY_C, MeshGenerator::RECONSTRUCTION_MESH_WARPER_C,
                             MeshGenerator::RECONSTRUCTION_DISTANCE_TRANSFORM_C}) {
    auto mesh = build(method);
    ASSERT_NE(mesh->get_poly_data(), nullptr) << method;
    EXPECT_EQ(mesh->get_poly_data()->GetNumberOfPoints(), 0) << method;
    EXPECT_EQ(mesh->get_error_message(), "") << method;
  }
}
