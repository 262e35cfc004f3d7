// A whole population through the command line, timed step by step:
//   PopulationRun [subjects (50)] [particles (1024)] [folder]
// makes `subjects` distinct ellipsoid segmentations (72^3 to 128^3 voxels, the semi-axes
// varied along three independent modes of decreasing spread, each ellipsoid turned and
// moved at random), grooms them with the default groom parameters plus alignment
// (iterative closest point), optimizes them with the default optimize parameters at
// `particles` particles, and prints the time of each step (wall and processor seconds of
// the program), the machine's load average before and after, and the variance shares
// of the first three modes of the world particles beside those of the generator.
// Each step's times are also given over those of a compute-bound reference measured in
// the same run, before the groom and after the optimization (200 LAPACK
// eigendecompositions of 160 x 160 on one process, and shared by 8 processes: see
// Benchmarks/Support/LapackReference.h), so that runs on a machine that is busier or
// quieter at the time compare. For the 8-core figure run it pinned to 8 cores with
// TBB_NUM_THREADS=8:  TBB_NUM_THREADS=8 taskset -c 0-7 PopulationRun
// Without a folder it works in a temporary one and removes it. The random numbers have
// a fixed seed: every run makes the same population.
//
// `./run.sh bench population [subjects] [particles]` builds and runs it. It takes minutes.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <itkImage.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "LapackReference.h"

namespace {

namespace fs = std::filesystem;

// Standard deviations of the three modes (voxels): semi-axis x, y, z in turn.
constexpr std::array<double, 3> kModeSpread = {3.0, 1.5, 0.75};
constexpr std::array<double, 3> kMeanRadii = {24.0, 18.0, 13.0};

struct Subject {
  std::array<double, 3> radii;
  std::array<double, 3> modeValues;
};

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0.0, five = 0.0, fifteen = 0.0;
  in >> one >> five >> fifteen;
  std::ostringstream text;
  text << one << " " << five << " " << fifteen;
  return text.str();
}

//! Rotation about a random axis by up to 25 degrees.
Eigen::Matrix3d randomRotation(std::mt19937& random) {
  std::normal_distribution<double> normal;
  Eigen::Vector3d axis(normal(random), normal(random), normal(random));
  axis.normalize();
  std::uniform_real_distribution<double> angle(-25.0, 25.0);
  return Eigen::AngleAxisd(angle(random) * M_PI / 180.0, axis).toRotationMatrix();
}

//! The segmentation of one subject: 1 inside the turned and moved ellipsoid, 0 outside.
void writeSegmentation(const std::string& path, size_t n, const Subject& subject, std::mt19937& random) {
  zorvane::Image image(zorvane::Dims{{n, n, n}});
  float* voxels = image.getITKImage()->GetBufferPointer();
  const Eigen::Matrix3d rotation = randomRotation(random);
  std::uniform_real_distribution<double> shift(-4.0, 4.0);
  const double middle = (static_cast<double>(n) - 1.0) / 2.0;
  const Eigen::Vector3d center(middle + shift(random), middle + shift(random), middle + shift(random));
  const Eigen::Vector3d inverse(1.0 / subject.radii[0], 1.0 / subject.radii[1], 1.0 / subject.radii[2]);
  size_t k = 0;
  for (size_t z = 0; z < n; z++) {
    for (size_t y = 0; y < n; y++) {
      for (size_t x = 0; x < n; x++, k++) {
        const Eigen::Vector3d local =
            rotation.transpose() * (Eigen::Vector3d(static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)) - center);
        voxels[k] = local.cwiseProduct(inverse).squaredNorm() <= 1.0 ? 1.0f : 0.0f;
      }
    }
  }
  image.write(path, true);
}

struct Timing {
  double wall = 0.0;
  double cpu = 0.0;
};

Timing runProgram(const std::vector<std::string>& args, const fs::path& folder) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(ZORVANE_PROGRAM));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(ZORVANE_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Timing t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("zorvane " + args.at(0) + " failed");
  }
  return t;
}

struct Reference {
  zorvane::bench::ReferenceTime one, eight;
};

//! The reference on one process and shared by 8, printed.
Reference measureReference(const char* when) {
  Reference r;
  r.one = zorvane::bench::lapackReference(1);
  r.eight = zorvane::bench::lapackReference(8);
  std::printf("reference %s: 200 LAPACK eigendecompositions of 160 x 160 in %.2f s wall (%.2f processor-seconds) "
              "on one process, %.2f s wall on 8 (speedup %.2f)\n",
              when, r.one.wall, r.one.cpu, r.eight.wall, r.one.wall / r.eight.wall);
  std::fflush(stdout);
  return r;
}

//! Variance shares of the first three principal modes of the world particle files.
std::array<double, 3> modeShares(const fs::path& particleFolder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(particleFolder)) {
    if (entry.path().filename().string().find("world") != std::string::npos) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.size() < 2) throw std::runtime_error("fewer than two world particle files in " + particleFolder.string());
  std::vector<std::vector<double>> rows;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::vector<double> values;
    double v;
    while (in >> v) values.push_back(v);
    rows.push_back(values);
  }
  const auto m = static_cast<Eigen::Index>(rows.size());
  const auto d = static_cast<Eigen::Index>(rows[0].size());
  Eigen::MatrixXd X(m, d);
  for (Eigen::Index i = 0; i < m; i++) {
    if (static_cast<Eigen::Index>(rows[static_cast<size_t>(i)].size()) != d) throw std::runtime_error("particle counts differ");
    X.row(i) = Eigen::Map<const Eigen::RowVectorXd>(rows[static_cast<size_t>(i)].data(), d);
  }
  X.rowwise() -= X.colwise().mean();
  const Eigen::VectorXd s = Eigen::JacobiSVD<Eigen::MatrixXd>(X).singularValues();
  const double total = s.squaredNorm();
  std::array<double, 3> shares{};
  for (int k = 0; k < 3 && k < s.size(); k++) shares[static_cast<size_t>(k)] = s[k] * s[k] / total;
  return shares;
}

}  // namespace

int main(int argc, char** argv) {
  const int subjects = argc > 1 ? std::stoi(argv[1]) : 50;
  const int particles = argc > 2 ? std::stoi(argv[2]) : 1024;
  const bool temporary = argc <= 3;
  const fs::path folder = temporary ? fs::temp_directory_path() / ("zorvane-population-" + std::to_string(getpid()))
                                    : fs::path(argv[3]);
  if (subjects < 3 || particles < 1) {
    std::cerr << "usage: PopulationRun [subjects >= 3] [particles >= 1] [folder]\n";
    return 2;
  }
  try {
    fs::create_directories(folder);
    std::cout << "population of " << subjects << " subjects, " << particles << " particles, in " << folder << "\n";

    // The generator: every subject's mode values and sizes, then the images.
    std::mt19937 random(20261218);
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> size(72, 128);
    std::vector<Subject> population(static_cast<size_t>(subjects));
    for (auto& subject : population) {
      for (int k = 0; k < 3; k++) {
        subject.modeValues[k] = normal(random);
        subject.radii[k] = kMeanRadii[k] + kModeSpread[k] * subject.modeValues[k];
      }
    }
    // The generator's shares: each mode's sample variance, over their sum (a change of
    // one semi-axis moves the surface points by about the same amount per unit for each
    // axis, so the radii's variances stand for the shape variances).
    std::array<double, 3> variance{};
    for (int k = 0; k < 3; k++) {
      double mean = 0.0;
      for (const auto& s : population) mean += s.radii[k];
      mean /= subjects;
      for (const auto& s : population) variance[k] += (s.radii[k] - mean) * (s.radii[k] - mean);
    }
    const double varianceSum = variance[0] + variance[1] + variance[2];

    const auto generating = std::chrono::steady_clock::now();
    std::ostringstream data;
    for (int s = 0; s < subjects; s++) {
      char name[32];
      std::snprintf(name, sizeof(name), "subject_%03d", s);
      const size_t n = static_cast<size_t>(size(random));
      writeSegmentation((folder / (std::string(name) + ".nrrd")).string(), n, population[static_cast<size_t>(s)],
                        random);
      data << (s ? ",\n" : "") << "    {\"name\": \"" << name << "\", \"shape_ellipsoid\": \"" << name << ".nrrd\"}";
    }
    const double generated = std::chrono::duration<double>(std::chrono::steady_clock::now() - generating).count();
    std::ofstream(folder / "population.zvproj")
        << "{\n  \"data\": [\n" << data.str() << "\n  ],\n"
        << "  \"groom\": {\"ellipsoid\": {\"alignment_enabled\": \"true\", "
        << "\"alignment_method\": \"Iterative Closest Point\"}},\n"
        << "  \"optimize\": {\"number_of_particles\": \"" << particles << "\"},\n"
        << "  \"project\": {\"version\": \"2\"}\n}\n";
    std::cout << "generated the segmentations in " << generated << " s\n";

    std::cout << "load average before: " << loadAverage() << "\n" << std::flush;
    const Reference before = measureReference("before");
    const Timing groom = runProgram({"groom", "--name", "population.zvproj"}, folder);
    std::cout << "groom:    " << groom.wall << " s wall, " << groom.cpu << " processor-seconds\n" << std::flush;
    const Timing optimize = runProgram({"optimize", "--name", "population.zvproj"}, folder);
    std::cout << "optimize: " << optimize.wall << " s wall, " << optimize.cpu << " processor-seconds\n";
    std::cout << "groom and optimize: " << groom.wall + optimize.wall << " s wall, " << groom.cpu + optimize.cpu
              << " processor-seconds\n" << std::flush;
    const Reference after = measureReference("after");
    std::cout << "load average after: " << loadAverage() << "\n";

    // Over the mean of the two references: one process's wall and processor time.
    const double referenceWall = (before.one.wall + after.one.wall) / 2.0;
    const double referenceCpu = (before.one.cpu + after.one.cpu) / 2.0;
    auto overReference = [&](const char* step, const Timing& t) {
      std::printf("%s over the reference: %.2f (wall over its one-process wall), %.2f (processor-seconds over its "
                  "processor-seconds)\n",
                  step, t.wall / referenceWall, t.cpu / referenceCpu);
    };
    overReference("groom   ", groom);
    overReference("optimize", optimize);

    const auto shares = modeShares(folder / "population_particles");
    for (int k = 0; k < 3; k++) {
      std::printf("mode %d: %.2f %% of the variance (generator %.2f %%)\n", k + 1, 100.0 * shares[k],
                  100.0 * variance[k] / varianceSum);
    }
  } catch (const std::exception& e) {
    std::cerr << "PopulationRun: " << e.what() << "\n";
    if (temporary) fs::remove_all(folder);
    return 1;
  }
  if (temporary) fs::remove_all(folder);
  return 0;
}
