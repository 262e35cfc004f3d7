/*
 * Builds display meshes from mesh files, images or particle sets. A request with a file name is
 * dispatched by suffix, mesh types before image types; one without goes to the particle path,
 * which picks a surface method per domain. Builds may run concurrently: each copies the shared
 * settings under a short lock and works on its own copies, while warp preparation is serialized by
 * a second mutex. File, image and warp exceptions derived from std::exception end up as an error
 * message on the returned mesh.
 */
#include "Analyze/MeshGenerator.h"

#include <itkOrientImageFilter.h>
#include <itkVTKImageExport.h>
#include <vtkImageImport.h>
#include <vtkMarchingCubes.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <filesystem>

#include "Analyze/ConnectPipelines.h"
#include "Analyze/LegacyMeshGenerator.h"
#include "Analyze/MeshReconstructors.h"
#include "Analyze/QMeshWarper.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Analyze/WarpedSurfaceNormals.h"
#include "Common/Logging.h"
#include "Image/Image.h"
#include "Image/CheckedImageReader.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Utils/StringUtils.h"

namespace zorvane {

namespace {

using ImageType = itk::Image<float, 3>;

bool has_any_suffix(const std::string& name, const std::vector<std::string>& suffixes) {
  for (const auto& suffix : suffixes) {
    if (StringUtils::hasSuffix(name, suffix)) {
      return true;
    }
  }
  return false;
}

void fail(StudioMesh& mesh, const std::string& message) {
  // A file name or an exception text is logged as it is, never used as a pattern.
  ZV_LOG_ERROR("{}", message);
  mesh.set_error_message(message);
}

vtkSmartPointer<vtkPolyData> with_normals(vtkSmartPointer<vtkPolyData> poly_data) {
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(poly_data);
  // Splitting would give every vertex on an edge sharper than the feature angle a twin
  // at the same place, and the surface a seam of open edges there.
  normals->SplittingOff();
  normals->Update();
  return normals->GetOutput();
}

}  // namespace

MeshGenerator::MeshGenerator() : reconstructors_(std::make_shared<MeshReconstructors>()) {}

MeshGenerator::~MeshGenerator() = default;

MeshHandle MeshGenerator::build_mesh(const MeshWorkItem& item, bool skip_replaced_warper) {
  if (item.filename.empty()) {
    return build_mesh_from_points(item.points, item.domain, skip_replaced_warper);
  }
  return build_mesh_from_file(item.filename, 0.0001f);
}

MeshHandle MeshGenerator::build_mesh_from_file(const std::string& filename, float iso_value) {
  auto mesh = std::make_shared<StudioMesh>();
  std::error_code error;
  // The overload with an error code does not throw, so a path that cannot be queried is reported
  // as missing too.
  if (!std::filesystem::exists(filename, error)) {
    fail(*mesh, "File does not exist: " + filename);
    return mesh;
  }

  // Mesh suffixes are tested first, so a suffix in both lists would be read as a mesh.
  if (has_any_suffix(filename, Mesh::getSupportedTypes())) {
    try {
      Mesh read = MeshUtils::threadSafeReadMesh(filename);
      read.clean();
      read.computeNormals();
      mesh->set_poly_data(read.polyData());
    } catch (const std::exception&) {
      fail(*mesh, "Error reading: " + filename);
    }
    return mesh;
  }

  if (has_any_suffix(filename, Image::getSupportedTypes())) {
    ImageType::Pointer image;
    try {
      auto orienter = itk::OrientImageFilter<ImageType, ImageType>::New();
      orienter->UseImageDirectionOn();
      // The contour step ignores the image's direction, so the voxels are first reordered to one
      // common axis orientation; otherwise images stored in different orientations would give
      // surfaces flipped or turned against each other.
      orienter->SetDesiredCoordinateOrientation(itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI);
      orienter->SetInput(readCheckedImage(filename));
      orienter->Update();
      image = orienter->GetOutput();
    } catch (const std::exception& e) {
      ZV_LOG_ERROR("{}", e.what());
      mesh->set_error_message(std::string("Exception: ") + e.what());
      return mesh;
    }
    mesh = build_mesh_from_image(image, iso_value);
    auto poly_data = mesh->get_poly_data();
    // An empty contour is only logged: the caller still gets the empty poly data, without an error
    // message on the mesh.
    if (poly_data && poly_data->GetNumberOfPoints() == 0) {
      ZV_LOG_ERROR("Mesh generated for {} with iso-level {} is empty", filename, iso_value);
    }
    return mesh;
  }

  fail(*mesh, "Unsupported file type: " + filename);
  return mesh;
}

MeshHandle MeshGenerator::build_mesh_from_image(const StudioMesh::FeatureImagePointer& image, float iso_value) {
  auto mesh = std::make_shared<StudioMesh>();
  try {
    auto exporter = itk::VTKImageExport<ImageType>::New();
    exporter->SetInput(image);
    auto importer = vtkSmartPointer<vtkImageImport>::New();
    // The importer pulls its data from the exporter through callbacks, so the exporter has to stay
    // alive until the pipeline has run; both are locals of this block for that reason.
    ConnectPipelines(exporter.GetPointer(), importer.Get());
    importer->Update();

    auto contour = vtkSmartPointer<vtkMarchingCubes>::New();
    contour->SetInputConnection(importer->GetOutputPort());
    contour->SetNumberOfContours(1);
    contour->SetValue(0, iso_value);
    contour->Update();

    Mesh result(vtkSmartPointer<vtkPolyData>(contour->GetOutput()));
    result.clean();
    result.computeNormals();
    mesh->set_poly_data(result.polyData());
  } catch (const std::exception& e) {
    fail(*mesh, std::string("Exception: ") + e.what());
  }
  return mesh;
}

MeshHandle MeshGenerator::build_mesh_from_points(const Eigen::VectorXd& points, int domain,
                                                  bool skip_replaced_warper) {
  // A batch of one set returns exactly one mesh on each path, so front() always has an element.
  return build_meshes_from_points({points}, domain, skip_replaced_warper).front();
}

// The result has one mesh per particle set, in input order, created up front so that an early
// return still gives the full count. The choice runs in a fixed order: contour domains get empty
// poly data, then the distance transform, then the warper, each only if it is the chosen method
// and ready. Otherwise the legacy surface is used; a distance transform that is not ready does not
// fall through to the warper.
std::vector<MeshHandle> MeshGenerator::build_meshes_from_points(const std::vector<Eigen::VectorXd>& points, int domain,
                                                                bool skip_replaced_warper) {
  std::vector<MeshHandle> meshes;
  for (size_t i = 0; i < points.size(); i++) meshes.push_back(std::make_shared<StudioMesh>());
  std::string method;
  std::shared_ptr<MeshReconstructors> reconstructors;
  std::shared_ptr<WarpedSurfaceNormals> warp_normals;
  {
    // Held only to copy the settings. The shared pointers keep this build's objects alive if a
    // setter replaces them meanwhile, and the slow work below does not block other callers.
    std::lock_guard<std::mutex> lock(mutex_);
    method = reconstruction_method_;
    reconstructors = reconstructors_;
    // The operator creates a null entry for a domain seen for the first time, which is filled at
    // once so that later builds of the domain share the same object.
    auto& normals = warp_normals_[domain];
    if (!normals) {
      normals = std::make_shared<WarpedSurfaceNormals>();
    }
    warp_normals = normals;
  }
  // Read once: the surfaces are this warper's, whatever replaces it meanwhile.
  const auto warper = reconstructors->get_mesh_warper(domain);
  const auto reconstructor = reconstructors->get_reconstructor(domain);
  // Done before the first return, so that empty, failed and skipped meshes carry the warper as
  // well.
  for (auto& mesh : meshes) mesh->set_mesh_warper(warper);

  // Contour domains are not surfaced, whatever the method.
  if (warper && warper->get_is_contour()) {
    for (auto& mesh : meshes) mesh->set_poly_data(vtkSmartPointer<vtkPolyData>::New());
    return meshes;
  }

  if (method == RECONSTRUCTION_DISTANCE_TRANSFORM_C && reconstructor &&
      reconstructor->get_surface_reconstruction_available()) {
    for (size_t i = 0; i < points.size(); i++) {
      meshes[i]->set_poly_data(with_normals(reconstructor->build_mesh(points[i])));
    }
    return meshes;
  }

  if (method == RECONSTRUCTION_MESH_WARPER_C && warper && warper->get_warp_available()) {
    std::vector<Eigen::MatrixXd> sets;
    for (const Eigen::VectorXd& set : points) {
      // The flat vector becomes one row per particle: values 3, 4 and 5 form row 1. An incomplete
      // last particle is dropped.
      const Eigen::Index count = set.size() / 3;
      Eigen::MatrixXd matrix(count, 3);
      for (Eigen::Index i = 0; i < count; i++) {
        matrix(i, 0) = set[i * 3];
        matrix(i, 1) = set[i * 3 + 1];
        matrix(i, 2) = set[i * 3 + 2];
      }
      sets.push_back(std::move(matrix));
    }
    std::vector<vtkSmartPointer<vtkPolyData>> warped;
    try {
      {
        // Preparing a warp takes seconds, under a lock that every warper of the process
        // shares: one that a new reference or population replaced while this build waited is
        // not prepared for nothing.
        std::lock_guard<std::mutex> preparing(preparation_mutex_);
        // Checked after the lock is obtained, since the wait is when a replacement is likely to
        // happen. The meshes returned have neither poly data nor an error, which sets them apart
        // from failures.
        if (skip_replaced_warper && reconstructors->get_mesh_warper(domain) != warper) {
          return meshes;
        }
        warper->check_warp_ready();
      }
      // Runs after the preparation lock is released, so that builds whose warper is already
      // prepared can warp side by side.
      warped = warper->build_meshes(sets);
    } catch (const std::exception& e) {
      // A reference the warp cannot use: this warper's failure, marked with it, so that the
      // manager keeps it rather than building it again.
      for (auto& mesh : meshes) fail(*mesh, std::string("Exception: ") + e.what());
      return meshes;
    }
    for (size_t i = 0; i < points.size(); i++) {
      // A null result fails its own set only, while an exception above fails the whole batch.
      if (!warped[i]) {
        meshes[i]->set_poly_data(vtkSmartPointer<vtkPolyData>::New());
        fail(*meshes[i], "Unable to warp mesh");
        continue;
      }
      meshes[i]->set_poly_data(warp_normals->with_normals(warped[i]));
    }
    return meshes;
  }

  // Created per call because a generator's pipeline serves one thread at a time; the sets of this
  // batch go through it one after another.
  LegacyMeshGenerator legacy;
  for (size_t i = 0; i < points.size(); i++) {
    meshes[i]->set_poly_data(legacy.buildMesh(points[i]));
  }
  return meshes;
}

void MeshGenerator::set_reconstruction_method(const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  reconstruction_method_ = method;
}

std::string MeshGenerator::get_reconstruction_method() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reconstruction_method_;
}

// Affects builds that start later; one already running keeps the set it copied.
void MeshGenerator::set_mesh_reconstructors(std::shared_ptr<MeshReconstructors> reconstructors) {
  std::lock_guard<std::mutex> lock(mutex_);
  reconstructors_ = reconstructors;
}

std::shared_ptr<MeshWarper> MeshGenerator::get_mesh_warper(int domain) {
  // The set is copied first so that the generator's mutex is released before the set's own mutex
  // is taken.
  std::shared_ptr<MeshReconstructors> reconstructors;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reconstructors = reconstructors_;
  }
  return reconstructors->get_mesh_warper(domain);
}

// An index outside the list gives null, which callers treat as a method that is not ready; the
// pointer is copied under the lock, so it stays valid if the list changes afterwards.
std::shared_ptr<SurfaceReconstructor> MeshReconstructors::get_reconstructor(int domain) {
  std::lock_guard<std::mutex> lock(mutex);
  if (domain < 0 || domain >= static_cast<int>(reconstructors.size())) {
    return nullptr;
  }
  return reconstructors[static_cast<size_t>(domain)];
}

std::shared_ptr<QMeshWarper> MeshReconstructors::get_mesh_warper(int domain) {
  std::lock_guard<std::mutex> lock(mutex);
  if (domain < 0 || domain >= static_cast<int>(mesh_warpers.size())) {
    return nullptr;
  }
  return mesh_warpers[static_cast<size_t>(domain)];
}

}  // namespace zorvane
