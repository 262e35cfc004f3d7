// libFuzzer target over the readers of outside input. The reader is chosen by the
// environment variable ZORVANE_FUZZ_READER (see FuzzReaders.h); each input is written
// to a file with that reader's suffix in a private folder and read back the way the
// program reads it, then used a little, so that a corrupt result that passes the
// reader shows up too. Exceptions are the expected outcome for bad input; crashes,
// sanitizer reports and hangs are what the fuzzer reports.

#include <itkThinPlateSplineKernelTransform.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vtkColorSeries.h>
#include <vtkObject.h>
#include <vtkPoints.h>
#include <vnl/vnl_inverse.h>
#include <vtkSmartPointer.h>

#include <QSettings>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Interface/TelemetryReply.h"
#include "Interface/UpdateCheckerReply.h"
#include "Fuzz/FuzzReaders.h"
#include "Image/Image.h"
#include "Image/ImageUtils.h"
#include "Mesh/Mesh.h"
#include "Model/LightProjectFile.h"
#include "Model/Preferences.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/ObjectReader.h"
#include "Optimize/Optimize.h"
#include "Particles/ParticleFile.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Python/PythonSetupFiles.h"
#include "Quillnet/QuillnetCsv.h"
#include "Utils/ParticleCoordinates.h"
#include "Durable/FileLock.h"
#include "Durable/OpenSets.h"
#include "Durable/ProjectLock.h"
#include "Durable/RegularFile.h"
#include "Durable/StagedFiles.h"
#include "Utils/Utils.h"
#include "Visualization/ColorSchemes.h"

namespace {

using namespace zorvane;

std::string folder;
std::string reader;
std::string suffix;

void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void readMesh(const std::string& path) {
  Mesh mesh(path);
  mesh.boundingBox();
  mesh.getFieldNames();
  if (mesh.numFaces() > 0 && mesh.numPoints() < 200000) {
    mesh.computeNormals();
    double distance = 0.0;
    vtkIdType face = -1;
    mesh.closestPoint(mesh.center(), distance, face);
  }
}

void readImage(const std::string& path) {
  Image image(path);
  image.dims();
  image.center();
  image.physicalBoundingBox();
}

void readProject(const std::string& path) {
  Project project;
  project.load(path);
  project.get_number_of_subjects();
}

void readLandmarks(const std::string& path, const uint8_t* data, size_t size) {
  // The first half of the input is the source list, the second the target list.
  const std::string source = path + ".source", target = path + ".target";
  writeBytes(source, data, size / 2);
  writeBytes(target, data + size / 2, size - size / 2);
  auto warp = ImageUtils::createWarpTransform(source, target, 1);
  ImageUtils::TPSTransform::InputPointType point;
  point.Fill(1.0);
  warp->TransformPoint(point);
}

void readParticles(const std::string& path) {
  particles::read_particles(path);
  if (suffix == ".vtk") {
    return;
  }
  auto points = vtkSmartPointer<vtkPoints>::New();
  Utils::readSparseShape(points, path.c_str(), -1);
  Utils::readSparseShape(points, path.c_str(), 4);
  Utils::readParticleIds(path.c_str());
}

void readParticleLandmarks(const std::string& path, const uint8_t* data, size_t size) {
  // The reader of the application's particle and landmark files, with its size cap: the
  // bytes come back whole up to the cap and are refused one byte below it; what the
  // reader accepts is whole particles of usable coordinates, which a save writes back
  // and the reader takes again.
  if (readRegularFile(path, size) != std::string(reinterpret_cast<const char*>(data), size)) {
    abort();
  }
  if (size > 0) {
    try {
      readRegularFile(path, size - 1);
      abort();
    } catch (const RegularFileError& e) {
      if (e.reason() != RegularFileError::Reason::TooLarge) abort();
    }
  }
  const Eigen::VectorXd values = particles::read_particles(path);
  if (values.size() % 3 != 0 || static_cast<size_t>(values.size()) > size / 2 + 1 ||
      findUnusableParticleCoordinate(values.data(), values.size()) >= 0) {
    abort();
  }
  const std::string copy = path + ".saved.particles";
  particles::write_particles(copy, values);
  if (particles::read_particles(copy).size() != values.size()) {
    abort();
  }
}

void readConstraints(const std::string& path) {
  Constraints constraints;
  constraints.read(path);
  constraints.hasConstraints();
  Constraints::PointType point;
  point.Fill(0.5);
  constraints.violationReportData(point);
}

void readParameters(const std::string& path) {
  // The optimizer's XML parameter file, with the inputs it names (the seeds name files
  // beside them, so that a mutated file still reaches the input readers).
  Optimize optimize;
  optimize.LoadParameterFile(path);
}

void readPointFileList(const std::string& path) {
  // The statistics' point-file list (the seeds name particle files beside them), then the
  // modes of what it loaded, as the command line's analysis computes them.
  ParticleShapeStatistics stats;
  if (stats.ReadPointFiles(path) == 0) {
    stats.ComputeModes();
  }
}

void readTransforms(const std::string& path, const uint8_t* data, size_t size) {
  // The optimizer's binary transform file, read for as many domains as its count names
  // (at most 64), so that every matrix passes the reader's checks; each matrix and its
  // inverse then map a point, as a run maps particles.
  uint32_t count = 1;
  if (size >= sizeof(count)) {
    std::memcpy(&count, data, sizeof(count));
  }
  const size_t domains = std::max<size_t>(1, std::min<size_t>(count, 64));
  for (const auto& matrix : ReadDomainTransforms(path, domains)) {
    vnl_vector_fixed<double, 4> point(1.0, 2.0, 3.0, 1.0);
    point = vnl_inverse(matrix) * (matrix * point);
  }
}

void readLightProject(const std::string& path) {
  // The desktop application's legacy light project: the file's refusals, the lists it
  // reads, and the domain names and subjects the session makes of them once the domain
  // count fits the lists.
  LightProjectFile file;
  if (!file.read(path)) {
    if (file.has("point_files") || file.has("domains_per_shape")) {
      abort();  // a refused file keeps no element
    }
    return;
  }
  const int domains = file.domains_per_shape();
  const LightProjectLists lists = light_project_lists(file);
  if (!light_project_domains_fit(domains, lists)) {
    return;
  }
  std::vector<std::string> domain_names;
  for (int i = 0; i < domains; i++) {
    domain_names.push_back(std::to_string(i));
  }
  size_t subjects = lists.local.size() / static_cast<size_t>(domains);
  for (const char* element : {"distance_transform_files", "mesh_files", "group_ids"}) {
    subjects += file.words(element).size() / static_cast<size_t>(domains);
  }
  (void)subjects;
}

void readQuillnetCsv(const uint8_t* data, size_t size) {
  // The network steps' result tables and the augmentation data file: the same bytes as a
  // titled table, an untitled one and sample lines, checked against what the panel relies on.
  const std::string content(reinterpret_cast<const char*>(data), size);
  for (bool header : {true, false}) {
    const zorvane::QuillnetCsvTable table = zorvane::split_quillnet_csv(content, header);
    if (table.titles.empty()) {
      abort();
    }
    for (const auto& row : table.rows) {
      if (row.size() > table.titles.size()) {
        abort();
      }
    }
  }
  size_t total = 0;
  for (const zorvane::QuillnetSampleLine& sample : zorvane::split_quillnet_samples(content)) {
    if (sample.line.empty()) {
      abort();
    }
    total += sample.line.size();
    (void)zorvane::quillnet_sample_label(sample.particle_file);
  }
  if (total != size) {
    abort();
  }
}

void readPythonSetup(const uint8_t* data, size_t size) {
  // The embedded interpreter's two set-up files: the same bytes as a home and as a path
  // list, then what start-up does with them.
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::string home;
  if (parse_python_home(content, home)) {
    (void)(home + "/bin/python3");
  }
  size_t total = 0;
  for (const std::string& line : parse_python_path(content)) {
    total += line.size();
  }
  (void)total;
}

void readTelemetryReply(const uint8_t* data, size_t size) {
  (void)telemetry_reply_ok(std::string(reinterpret_cast<const char*>(data), size));
}

void readUpdateReply(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const UpdateCheckOutcome manual = judge_update_reply(body, "linux", true);
  const UpdateCheckOutcome automatic = judge_update_reply(body, "linux", false);
  // An automatic check never reports an error, and both kinds agree on a newer release.
  if (automatic.kind == UpdateCheckOutcome::Kind::error ||
      (manual.kind == UpdateCheckOutcome::Kind::newer) != (automatic.kind == UpdateCheckOutcome::Kind::newer)) {
    abort();
  }
}

//! The tags of the fuzz target's records (see FuzzSeeds.cpp): the input's own, and that
//! of the record of the sibling folder, which names the input as its set's own record.
const char* const kFuzzTag = "0123456789abcdef0f0f0f0f";
const char* const kSiblingTag = "fedcba98765432100f0f0f0f";

void readCommitRecord(const uint8_t* data, size_t size) {
  // An interrupted save's record, as a project folder received from elsewhere may hold
  // it: recovered the way every open of a project recovers its folders (the input's and
  // a subfolder). Beside it a target with its staged file, a folder link leading out and
  // a named pipe under a record's name; beside the folder a sibling folder whose record
  // names the input as its set's own, which it may complete; outside both a file and
  // staged names no record may touch.
  static int run = 0;
  const std::string base = folder + "/run-" + std::to_string(run++);
  const std::string records = base + "/project";
  const std::string sibling = base + "/other";
  mkdir(base.c_str(), 0700);
  mkdir(records.c_str(), 0700);
  mkdir((records + "/sub").c_str(), 0700);
  mkdir(sibling.c_str(), 0700);
  const std::vector<std::string> outside = {base + "/outside.txt",
                                            StagedFiles::staged_name(base + "/outside.txt", kFuzzTag),
                                            StagedFiles::staged_name(base + "/outside.txt", kSiblingTag)};
  const std::string target = records + "/a.particles";
  std::ofstream(target) << "old\n";
  std::ofstream(StagedFiles::staged_name(target, kFuzzTag)) << "new\n";
  const std::string sibling_target = sibling + "/b.particles";
  std::ofstream(sibling_target) << "old\n";
  std::ofstream(StagedFiles::staged_name(sibling_target, kSiblingTag)) << "new\n";
  std::ofstream(sibling + "/.zvcommit-" + kSiblingTag)
      << "zorvane commit record 3\nanchor ../project/study.zvproj\nowner nowhere 1\nprimary " << kFuzzTag
      << "\t../project\nstage " << StagedFiles::staged_name("b.particles", kSiblingTag) << "\tb.particles\n";
  (void)mkfifo((records + "/sub/.zvcommit-aaaaaaaaaaaaaaaaaaaaaaaa").c_str(), 0600);
  for (const auto& name : outside) std::ofstream(name) << "kept\n";
  (void)symlink("..", (records + "/lnk").c_str());
  writeBytes(records + "/.zvcommit-" + kFuzzTag, data, size);
  StagedFiles::recover(records);
  StagedFiles::recover(records + "/sub");
  for (const std::string& kept_file : outside) {
    std::ifstream kept(kept_file);
    std::string line;
    if (!std::getline(kept, line) || line != "kept") {
      abort();
    }
  }
  std::error_code error;
  std::filesystem::remove_all(base, error);
}

void readOpenSets(const uint8_t* data, size_t size) {
  // The names a folder's writers keep for users who may enter it but not list it, as a
  // folder received from elsewhere may hold them: read as such a user reads them, and
  // recovered by them; a record named there acts on nothing outside the folder.
  static int run = 0;
  const std::string base = folder + "/open-sets-" + std::to_string(run++);
  mkdir(base.c_str(), 0700);
  const std::string outside = folder + "/open-sets-outside.txt";
  std::ofstream(outside) << "kept\n";
  writeBytes(openSetsFile(base, ::geteuid()), data, size);
  std::vector<std::string> tags;
  int error = 0;
  openSets(base, tags, error);
  StagedFiles::recover(base);
  std::ifstream kept(outside);
  std::string line;
  if (!std::getline(kept, line) || line != "kept") abort();
  std::error_code removed;
  std::filesystem::remove_all(base, removed);
}

void readLockFile(const uint8_t* data, size_t size) {
  // A project's lock file as a folder received from elsewhere may hold it: read for the
  // message of a refused writer while another holds the lock, then taken over by a
  // writer once nobody holds it (and removed when that writer is done).
  const std::string project = folder + "/study.zvproj";
  const std::string lock_file = ProjectLock::lock_file(project);
  writeBytes(lock_file, data, size);
  {
    const int held = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    int error = 0;
    if (held < 0 || lockOpenFile(held, error) != FileLockResult::Taken) {
      abort();
    }
    bool refused = false;
    try {
      ProjectLock second(project, "fuzz");
    } catch (const ProjectBusy& e) {
      const std::string text = e.what();
      const std::string end = "; try again when it ends";
      refused = text.rfind("Another run or save of " + project + " is going", 0) == 0 && text.size() >= end.size() &&
                text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    ::close(held);
    if (!refused) {
      abort();
    }
  }
  {
    ProjectLock lock(project, "fuzz");
  }
  struct stat st {};
  if (::lstat(lock_file.c_str(), &st) == 0) {
    abort();  // a writer removes its lock file when it is done
  }
}

void readSettings(const uint8_t* data, size_t size) {
  // The desktop application's settings file as a user may have edited it: every value
  // read through the settings layer, then used the way the start-up uses it. A fresh
  // folder each time, so that the settings library never answers from its cache.
  static int run = 0;
  const std::string store = folder + "/settings-" + std::to_string(run++);
  mkdir(store.c_str(), 0700);
  mkdir((store + "/Vellmark").c_str(), 0700);
  writeBytes(store + "/Vellmark/ZorvaneStudio.conf", data, size);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(store));
  {
    Preferences prefs;
    const ColorSchemes schemes;
    const int scheme = prefs.get_color_scheme();
    // The viewer picks a tile's colours by these two indexes.
    (void)schemes.schemes.at(static_cast<size_t>(scheme));
    (void)schemes.schemes.at(static_cast<size_t>((3 + scheme) % static_cast<int>(schemes.schemes.size())));
    const float quality = prefs.get_glyph_quality();
    const float glyph_size = prefs.get_glyph_size();
    if (!(quality >= 1.0f && quality <= 20.0f) || !std::isfinite(glyph_size) || glyph_size <= 0.0f) {
      abort();
    }
    const int threads = prefs.get_num_threads();
    const int percent = prefs.get_memory_cache_percent();
    const int map = prefs.get_color_map();
    const int colors = prefs.get_particle_colors();
    const int marker = prefs.get_orientation_marker_type();
    const int corner = prefs.get_orientation_marker_corner();
    const int steps = prefs.get_pca_steps();
    const float range = prefs.get_pca_range();
    const double export_range = prefs.get_export_pca_range();
    const QSize export_size = prefs.get_export_override_size();
    if (threads < 1 || percent < 0 || percent > 100 || map < 0 || map >= 6 + vtkColorSeries::CUSTOM || colors < 0 ||
        colors > 1 || marker < 0 || marker > 2 || corner < 0 || corner > 3 || steps < 1 || !std::isfinite(range) ||
        range <= 0.0f || !std::isfinite(export_range) || export_size.width() < 1 || export_size.height() < 1 ||
        prefs.get_export_num_pca_images() < 1 || prefs.get_geodesic_cache_multiplier() < 0) {
      abort();
    }
    if (!Preferences::is_project_folder_name(prefs.get_groom_file_template()) ||
        !Preferences::is_project_folder_name(prefs.get_optimize_file_template())) {
      abort();
    }
    // The rest as the application reads them.
    prefs.get_window_geometry();
    prefs.get_window_state();
    prefs.get_last_directory();
    prefs.get_cache_enabled();
    prefs.get_parallel_enabled();
    prefs.get_glyph_auto_size();
    prefs.get_glyph_scale_arrows();
    prefs.get_discrete_color_mode();
    prefs.get_reverse_color_map();
    prefs.get_center_checked();
    prefs.get_export_override_size_enabled();
    prefs.get_export_show_orientation_marker();
    prefs.get_export_show_color_scale();
    prefs.get_export_pca_modes();
    prefs.get_auto_update_check();
    prefs.get_update_snooze_until();
    prefs.get_device_id();
    prefs.get_telemetry_enabled();
    prefs.get_telemetry_asked();
    prefs.get_pending_telemetry_events();
    if (prefs.get_recent_files().size() != prefs.get_recent_paths().size()) {
      abort();
    }
  }
  std::remove((store + "/Vellmark/ZorvaneStudio.conf").c_str());
  std::remove((store + "/Vellmark/ZorvaneStudio.conf.lock").c_str());
  rmdir((store + "/Vellmark").c_str());
  rmdir(store.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* name = std::getenv("ZORVANE_FUZZ_READER");
  for (const auto& info : fuzz::readerInfos()) {
    if (name && reader.empty() && name == std::string(info.name)) {
      reader = info.name;
      suffix = info.suffix;
    }
  }
  if (reader.empty()) {
    std::cerr << "set ZORVANE_FUZZ_READER to one of:";
    for (const auto& info : fuzz::readerInfos()) {
      std::cerr << " " << info.name;
    }
    std::cerr << "\n";
    std::exit(2);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/zvfuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  folder = pattern;
  // Readers report bad input through VTK's output window too; the exception is enough.
  vtkObject::GlobalWarningDisplayOff();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = folder + "/input" + suffix;
  writeBytes(path, data, size);
  try {
    if (reader.compare(0, 5, "mesh-") == 0) {
      readMesh(path);
    } else if (reader.compare(0, 6, "image-") == 0) {
      readImage(path);
    } else if (reader.compare(0, 8, "project-") == 0) {
      readProject(path);
    } else if (reader == "landmarks") {
      readLandmarks(path, data, size);
    } else if (reader == "particle-landmarks") {
      readParticleLandmarks(path, data, size);
    } else if (reader.compare(0, 9, "particles") == 0) {
      readParticles(path);
    } else if (reader == "constraints") {
      readConstraints(path);
    } else if (reader == "parameters") {
      readParameters(path);
    } else if (reader == "transforms") {
      readTransforms(path, data, size);
    } else if (reader == "point-file-list") {
      readPointFileList(path);
    } else if (reader == "light-project") {
      readLightProject(path);
    } else if (reader == "python-setup") {
      readPythonSetup(data, size);
    } else if (reader == "telemetry-reply") {
      readTelemetryReply(data, size);
    } else if (reader == "update-reply") {
      readUpdateReply(data, size);
    } else if (reader == "quillnet-csv") {
      readQuillnetCsv(data, size);
    } else if (reader == "settings") {
      readSettings(data, size);
    } else if (reader == "commit-record") {
      readCommitRecord(data, size);
    } else if (reader == "lock-file") {
      readLockFile(data, size);
    } else if (reader == "open-sets") {
      readOpenSets(data, size);
    }
  } catch (const std::exception&) {
    // a clear refusal is the sound outcome
  }
  return 0;
}
