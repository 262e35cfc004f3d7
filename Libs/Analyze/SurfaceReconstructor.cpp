#include "Analyze/SurfaceReconstructor.h"

#include <vtkPolyData.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "Analyze/Reconstruction.h"

namespace {

// A folder of one reconstruction run for the engine's debug files: made under the
// system's temporary folder (TMPDIR, else /tmp) with a unique name, readable by its owner
// only, and removed with everything in it when the run ends. Two runs at once (two
// windows, a window and a script) never write to the same names.
class RunFolder {
 public:
  RunFolder() {
    // Read here rather than through std::filesystem::temp_directory_path, whose failure
    // for a TMPDIR that names no folder does not say which setting is wrong.
    const char* tmpdir = std::getenv("TMPDIR");
    const bool from_setting = tmpdir && *tmpdir;
    const std::string base = from_setting ? tmpdir : "/tmp";
    std::string pattern = base + "/zorvane-reconstruction-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      const int error = errno;
      throw std::runtime_error("Unable to create a folder for the reconstruction in " + base +
                               (from_setting ? " (set by TMPDIR)" : "") + ": " + std::strerror(error));
    }
    path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

SurfaceReconstructor::SurfaceReconstructor() : engine_(std::make_unique<SurfaceReconstructorPrivate>()) {
  engine_->enableOutput_ = false;
  engine_->outPrefix_ = "/tmp/";
}

SurfaceReconstructor::~SurfaceReconstructor() = default;

void SurfaceReconstructor::initializeReconstruction(std::vector<PointList> local_pts,
                                                    std::vector<PointList> global_pts,
                                                    std::vector<std::string> distance_transforms,
                                                    double max_angle_degrees, float decimation_percent,
                                                    int num_clusters) {
  engine_->decimationPercent_ = decimation_percent;
  engine_->maxAngleDegrees_ = max_angle_degrees;
  // Widened with its sign: -1 becomes a count above any number of shapes (all are used).
  engine_->numOfClusters_ = static_cast<uint64_t>(static_cast<int64_t>(num_clusters));
  engine_->meanBeforeWarp_ = false;
  {
    const RunFolder folder;
    const std::string prefix = std::exchange(engine_->outPrefix_, folder.path());
    try {
      engine_->getDenseMean(std::move(local_pts), std::move(global_pts), std::move(distance_transforms));
    } catch (...) {
      engine_->outPrefix_ = prefix;
      throw;
    }
    // Nothing refers to the removed folder afterwards.
    engine_->outPrefix_ = prefix;
  }
  surface_reconstruction_available_ = true;
}

bool SurfaceReconstructor::get_surface_reconstruction_available() { return surface_reconstruction_available_; }

bool SurfaceReconstructor::hasDenseMean() { return engine_->denseMeanReady_; }

void SurfaceReconstructor::resetReconstruct() { surface_reconstruction_available_ = false; }

vtkSmartPointer<vtkPolyData> SurfaceReconstructor::build_mesh(const Eigen::VectorXd& particles) {
  PointList points;
  const Eigen::Index count = particles.size() / 3;
  points.reserve(static_cast<size_t>(count));
  for (Eigen::Index i = 0; i < count; i++) {
    itk::Point<double, 3> p;
    p[0] = particles[3 * i];
    p[1] = particles[3 * i + 1];
    p[2] = particles[3 * i + 2];
    points.push_back(p);
  }
  return engine_->getMesh(points);
}

void SurfaceReconstructor::set_number_of_clusters(int num_clusters) {
  number_of_clusters_ = num_clusters;
  engine_->numOfClusters_ = static_cast<uint64_t>(static_cast<int64_t>(num_clusters));
  std::cerr << "Setting number of reconstruction clusters to " << number_of_clusters_ << std::endl;
}

void SurfaceReconstructor::set_normal_angle(double angle) {
  normal_angle_ = angle;
  engine_->maxAngleDegrees_ = angle;
  std::cerr << "Setting normal angle to " << normal_angle_ << std::endl;
}

void SurfaceReconstructor::set_decimation_percent(double decimation) {
  decimation_percent_ = decimation;
  engine_->decimationPercent_ = static_cast<float>(decimation);
  std::cerr << "Setting decimation percent to " << decimation_percent_ << std::endl;
}

void SurfaceReconstructor::writeMeanInfo(std::string baseName) { engine_->writeMeanInfo(baseName); }

void SurfaceReconstructor::readMeanInfo(std::string dense, std::string sparse, std::string goodPoints) {
  engine_->readMeanInfo(dense, sparse, goodPoints);
}
