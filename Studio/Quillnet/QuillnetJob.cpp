/*
 * Runs one network step by passing subject lists and settings to Python functions. The constructor
 * copies the file names, the settings and the project folder, and `run` then picks the step by
 * tool mode and works from those copies. `get_list` divides the subjects into a training and a
 * testing part, which the steps turn into Python lists or a names file. The paths handed to Python
 * are relative, so the steps check the working folder again between calls and stop early once it
 * has changed. Failures leave `run` as Python errors, while a changed folder only logs an error
 * and returns.
 */
#include "Quillnet/QuillnetJob.h"

// Qt's "slots" keyword is a macro, and Python's headers use the word as a name.
#pragma push_macro("slots")
#undef slots
#include <pybind11/embed.h>
#include <pybind11/stl.h>
#pragma pop_macro("slots")

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <ostream>
#include <stdexcept>

#include "Common/Logging.h"
#include "Durable/AtomicSave.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Quillnet/QuillnetSplit.h"

namespace py = pybind11;

namespace zorvane {

namespace {

// These paths are resolved against the process's working folder, not against `folder_`, so each
// use relies on `in_project_folder` having just succeeded.
const char* const augmentationFolder = "quillnet/Augmentation/";
const char* const totalData = "quillnet/Augmentation/TotalData.csv";
const char* const loaderFolder = "quillnet/TorchDataLoaders/";
const char* const downsampledFolder = "quillnet/DownsampledImages/";
const char* const baseFolder = "quillnet/";
const char* const configFile = "quillnet/configuration.json";
const char* const testNames = "quillnet/TorchDataLoaders/test_names.txt";
//! The share of each image the loaders keep when they downsample it.
const double downsampleFactor = 0.75;

void log_message(const std::string& text) { Logging::Instance().log_message(text, __LINE__, __FILE__); }
void log_error(const std::string& text) { Logging::Instance().log_error(text, __LINE__, __FILE__); }

// Creates Python objects, so it may only be called on the interpreter thread while the interpreter
// is running.
py::list to_python(const std::vector<std::string>& texts) {
  py::list list;
  for (const auto& text : texts) {
    list.append(py::str(text));
  }
  return list;
}

//! A whole number as it is, a finite real number truncated; anything else is refused.
int to_count(const py::handle& value) {
  // Testing against the abstract classes of `numbers` also accepts number types registered there,
  // not just Python's own int and float.
  py::module_ numbers = py::module_::import("numbers");
  if (py::isinstance(value, numbers.attr("Integral"))) {
    return py::int_(py::reinterpret_borrow<py::object>(value)).cast<int>();
  }
  if (py::isinstance(value, numbers.attr("Real"))) {
    const double real = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
    // The bound is 2^31, so the truncated value fits an int: 3.9 gives 3, while NaN, infinities
    // and 2147483648.0 fall through to the exception.
    if (std::isfinite(real) && std::fabs(real) < 2147483648.0) {
      return static_cast<int>(std::trunc(real));
    }
  }
  throw std::invalid_argument("runDataAugmentation returned " + py::repr(value).cast<std::string>() +
                              ", not a number of dimensions");
}

}  // namespace

const std::string QuillnetJob::FOLDER_CHANGED_C = "Quillnet: the working folder is no longer the project folder";

// Reads the project here so that `run` need not touch it from another thread. `subjects_` gets an
// entry for every subject, even one without files, because the position in it is the subject index
// that `get_list` reports.
QuillnetJob::QuillnetJob(std::shared_ptr<Project> project, QuillnetTool::ToolMode tool_mode)
    : project_(project), tool_mode_(tool_mode), params_(project) {
  for (const auto& subject : project_->get_subjects()) {
    SubjectFiles files;
    const auto features = subject->get_feature_filenames();
    if (!features.empty()) {
      files.has_image = true;
      files.image = features.begin()->second;
    }
    const auto particles = subject->get_local_particle_filenames();
    if (!particles.empty()) {
      files.has_particles = true;
      files.particles = particles.front();
    }
    subjects_.push_back(files);
  }
  // Kept as a plain number because `get_list` is const and the getter is not.
  testing_split_ = params_.get_testing_split();
  folder_ = project_folder(project_);
}

QuillnetJob::~QuillnetJob() = default;

QString QuillnetJob::name() {
  switch (tool_mode_) {
    case QuillnetTool::Split:
      return "Quillnet: Split";
    case QuillnetTool::Augmentation:
      return "Quillnet: Augmentation";
    case QuillnetTool::Training:
      return "Quillnet: Training";
    case QuillnetTool::Testing:
      return "Quillnet: Testing";
  }
  return "Quillnet";
}

// The split mode has no Python work and falls to the default case.
void QuillnetJob::run() {
  try {
    switch (tool_mode_) {
      case QuillnetTool::Augmentation:
        run_augmentation();
        break;
      case QuillnetTool::Training:
        run_training();
        break;
      case QuillnetTool::Testing:
        run_testing();
        break;
      default:
        break;
    }
  } catch (const py::error_already_set&) {
    // This handler must come before the one for `std::exception`, which is a base of
    // `error_already_set` and would replace the original Python error with a TypeError.
    throw;
  } catch (const std::exception& e) {
    // A result that does not convert ends the step as a Python error would.
    PyErr_SetString(PyExc_TypeError, e.what());
    // The constructor of `error_already_set` picks up the pending Python error, so the error has
    // to be set before this throw.
    throw py::error_already_set();
  }
}

// Both parts are ranges of one shuffled order that meet at `cut`: with 10 subjects and a cut of 8,
// training takes positions 0 to 7 and testing 8 and 9. They stay disjoint across calls only while
// `quillnet_shuffled_indices` gives the same order for the same count.
std::vector<std::string> QuillnetJob::get_list(FileType file_type, SplitType split_type) const {
  const int n = static_cast<int>(subjects_.size());
  const std::vector<int> order = quillnet_shuffled_indices(n);
  const int cut = quillnet_split_cut(n, testing_split_);
  const int begin = split_type == TestingSplit ? cut : 0;
  const int end = split_type == TestingSplit ? n : cut;

  std::vector<std::string> list;
  for (int position = begin; position < end; position++) {
    const int index = order[position];
    const SubjectFiles& files = subjects_[index];
    if (file_type == IdType) {
      list.push_back(std::to_string(index));
    } else if (file_type == ImageType) {
      if (files.has_image) {
        list.push_back(files.image);
      }
    } else if (files.has_particles) {
      list.push_back(files.particles);
    }
  }
  return list;
}

QString QuillnetJob::project_folder(const std::shared_ptr<Project>& project) {
  const std::string path = project ? project->get_project_path() : std::string();
  const QString folder = path.empty() ? QDir::currentPath() : QString::fromStdString(path);
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  // `canonicalFilePath` is empty for a folder that does not exist; the absolute path then stands
  // in.
  return canonical.isEmpty() ? QDir(folder).absolutePath() : canonical;
}

bool QuillnetJob::remove_inside(const QString& folder, const QString& relative) {
  const QFileInfo entry(QDir(folder).filePath(relative));
  // `exists` follows links and is false for a dangling one, hence the extra link test. Such a link
  // has no canonical path and is refused below.
  if (!entry.exists() && !entry.isSymLink()) {
    return true;
  }
  // A link is resolved: what it leads to must lie inside as well, and only the link goes.
  const QString canonical = entry.canonicalFilePath();
  const QString base = QFileInfo(folder).canonicalFilePath();
  // The added slash keeps a sibling such as "/data/proj2" from passing as inside "/data/proj", and
  // it also refuses the folder itself.
  if (base.isEmpty() || canonical.isEmpty() || !canonical.startsWith(base + "/")) {
    return false;
  }
  // Links are tested before folders, since a link to a folder also counts as a folder and would
  // otherwise have its target emptied.
  if (entry.isSymLink() || !entry.isDir()) {
    return QFile::remove(entry.absoluteFilePath());
  }
  return QDir(canonical).removeRecursively();
}

bool QuillnetJob::in_project_folder() const {
  // The working folder belongs to the whole process, so any thread or Python code may change it.
  // Both sides are canonical, so a folder reached through a link still compares equal.
  const QString current = QFileInfo(QDir::currentPath()).canonicalFilePath();
  if (current != folder_) {
    log_error(FOLDER_CHANGED_C);
    return false;
  }
  return true;
}

void QuillnetJob::run_augmentation() {
  const py::list images = to_python(get_list(ImageType, TrainingSplit));
  const py::list particles = to_python(get_list(ParticleType, TrainingSplit));
  QuillnetParameters& params = params_;
  const QString sampler = QString::fromStdString(params.get_aug_sampler_type()).toLower();

  if (!in_project_folder()) {
    return;
  }
  py::module_ corvello = py::module_::import("Corvello");
  // Importing runs the package's own code, which may change the working folder, so the earlier
  // check no longer counts.
  if (!in_project_folder()) {
    return;
  }
  const py::object result = corvello.attr("runDataAugmentation")(
      augmentationFolder, images, particles, params.get_aug_num_samples(), params.get_aug_num_dims(),
      params.get_aug_percent_variability(), sampler.toStdString(), 0, QThread::idealThreadCount(), py::none());
  // The count is stored before its flag, so a thread that sees the flag set also reads the new
  // count. If `to_count` throws, the flag stays false.
  num_dims_ = to_count(result);
  has_num_dims_ = true;

  if (!in_project_folder()) {
    return;
  }
  corvello.attr("visualizeAugmentation")(totalData, "violin", false);
}

void QuillnetJob::run_training() {
  const py::list test_images = to_python(get_list(ImageType, TestingSplit));
  QuillnetParameters& params = params_;

  if (!in_project_folder()) {
    return;
  }
  py::module_ utils = py::module_::import("QuillnetUtils");

  log_message("Quillnet: Loading Train/Validation Loaders");
  if (!in_project_folder()) {
    return;
  }
  // The last argument is the share left for training: a validation split of 20 gives (100 - 20) /
  // 100 = 0.8.
  utils.attr("getTrainValLoaders")(loaderFolder, totalData, params.get_training_batch_size(), downsampleFactor,
                                   downsampledFolder, (100.0 - params.get_validation_split()) / 100.0);

  log_message("Quillnet: Loading Test Loader");
  if (!in_project_folder()) {
    return;
  }
  utils.attr("getTestLoader")(loaderFolder, test_images, downsampleFactor, downsampledFolder);

  log_message("Quillnet: Preparing Config File");
  if (!in_project_folder()) {
    return;
  }
  // The dimension count comes from the settings copied at construction, not from this job's
  // `num_dims_`, which only an augmentation run fills.
  utils.attr("prepareConfigFile")(configFile, "model", params.get_training_num_dims(), baseFolder, loaderFolder,
                                  augmentationFolder, params.get_training_epochs(),
                                  params.get_training_learning_rate(), params.get_training_decay_learning_rate(),
                                  params.get_training_fine_tuning(), params.get_training_fine_tuning_epochs(),
                                  params.get_training_fine_tuning_learning_rate());

  log_message("Quillnet: Training");
  if (!in_project_folder()) {
    return;
  }
  utils.attr("trainQuillnet")(configFile);
}

void QuillnetJob::run_testing() {
  const std::vector<std::string> indices = get_list(IdType, TestingSplit);

  if (!in_project_folder()) {
    return;
  }
  // A Python list literal of the indices, such as ['3', '7']; when the file cannot be
  // written the step goes on and the package reports what it misses.
  try {
    // The file holds subject indices, not names; with no test subjects it is "[]".
    AtomicSave::writeStream(
        testNames,
        [&](std::ostream& out) {
          out << "[";
          for (size_t i = 0; i < indices.size(); i++) {
            out << (i ? ", " : "") << "'" << indices[i] << "'";
          }
          out << "]";
        },
        "Unable to open " + std::string(testNames), "Unable to write " + std::string(testNames), false);
  } catch (const std::exception&) {
  }

  py::module_ utils = py::module_::import("QuillnetUtils");
  log_message("Quillnet: Testing");
  if (!in_project_folder()) {
    return;
  }
  utils.attr("testQuillnet")(configFile);
}

}  // namespace zorvane
