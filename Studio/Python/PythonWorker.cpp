#include "Python/PythonWorker.h"

// Qt's "slots" keyword is a macro, and Python's headers use the word as a name.
#pragma push_macro("slots")
#undef slots
#include <pybind11/embed.h>
#include <pybind11/stl.h>
#pragma pop_macro("slots")

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <vector>

#include "Common/Logging.h"
#include "Job/Job.h"
#include "Python/PythonLogger.h"
#include "Python/PythonSetupFiles.h"
#include "Visualization/StudioVtkOutputWindow.h"

namespace py = pybind11;

// The module "logger", registered as a built-in module while the program loads, before
// any interpreter exists. Defined here, beside its only user, so that the object holding
// the registration is always part of the link.
PYBIND11_EMBEDDED_MODULE(logger, m) {
  py::class_<zorvane::PythonLogger, std::shared_ptr<zorvane::PythonLogger>>(m, "PythonLogger")
      .def(py::init<>())
      .def("log", &zorvane::PythonLogger::cpp_log)
      .def("progress", &zorvane::PythonLogger::cpp_progress)
      .def("check_abort", &zorvane::PythonLogger::check_abort);
}

namespace zorvane {

namespace {

const char* const apiVersion = "6.5";
// The interpreter is started once per process, so set-up files written while the
// application runs are read only by its next start: the advice says so.
const char* const setupAdvice = "install_zorvane.sh, then restart ZorvaneStudio";

// Texts from Python, file names and job names are logged as they are, never as patterns.
void log_info(const std::string& text) { Logging::Instance().log_message(text, __LINE__, __FILE__); }
void log_error(const std::string& text) { Logging::Instance().log_error(text, __LINE__, __FILE__); }
void log_debug(const std::string& text) { Logging::Instance().log_debug(text, __LINE__, __FILE__); }
void log_warning(const std::string& text) { Logging::Instance().log_warning(text, __LINE__, __FILE__); }

//! The whole file, or false when it cannot be opened.
bool read_setup_file(const QString& path, std::string& content) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return false;
  }
  content = file.readAll().toStdString();
  return true;
}

//! The interpreter program of the home for multiprocessing: "bin/python", then
//! "bin/python3" (a system without a plain "python"); empty when neither is executable.
std::string find_python_executable(const std::string& home) {
  for (const char* name : {"/bin/python", "/bin/python3"}) {
    const std::string path = home + name;
    log_info("checking " + path);
    const QFileInfo info(QString::fromStdString(path));
    if (info.exists() && info.isFile() && (info.permissions() & QFileDevice::ExeUser)) {
      return path;
    }
  }
  log_info("Unable to locate python executable");
  return "";
}

}  // namespace

PythonWorker::PythonWorker() : python_logger_(QSharedPointer<PythonLogger>::create()), thread_(new QThread) {
  moveToThread(thread_.get());
  thread_->start();
}

PythonWorker::~PythonWorker() {
  end_python();
  thread_->wait();
  thread_.reset();
  current_job_.reset();
  python_logger_.reset();
  studio_vtk_output_window_ = nullptr;
}

void PythonWorker::set_vtk_output_window(vtkSmartPointer<StudioVtkOutputWindow> output_window) {
  studio_vtk_output_window_ = output_window;
}

void PythonWorker::run_job(QSharedPointer<Job> job) {
  job->moveToThread(thread_.get());
  QMetaObject::invokeMethod(this, [this, job] { start_job(job); }, Qt::QueuedConnection);
}

void PythonWorker::abort_job() { python_logger_->set_abort(); }

void PythonWorker::end_python() {
  QMetaObject::invokeMethod(this, [this] { finalize_python(); }, Qt::QueuedConnection);
}

void PythonWorker::incoming_python_message(std::string message_string) { log_info(message_string); }

void PythonWorker::incoming_python_progress(double value) {
  // Python may report before any job has started; there is nothing to report to then.
  if (current_job_) {
    Q_EMIT current_job_->progress(value);
  }
}

bool PythonWorker::init() {
  if (initialized_) {
    if (!initialized_success_) {
      log_error(std::string("Unable to initialize Python.  Please run ") + setupAdvice);
    }
    return initialized_success_;
  }
  initialized_ = true;
  initialized_success_ = start_interpreter();
  return initialized_success_;
}

bool PythonWorker::start_interpreter() {
  log_info("Initializing Python!");
  const char* home_env = std::getenv("HOME");
  const QString folder = QString::fromUtf8(home_env ? home_env : "") + "/.zorvane/";

  const QString home_file = folder + "python_home_" + apiVersion + ".txt";
  std::cerr << "Reading python home from " << home_file.toStdString() << "\n";
  std::string content;
  if (!read_setup_file(home_file, content)) {
    log_error(std::string("Unable to initialize Python.  Could not find python_home file. Please run ") + setupAdvice);
    return false;
  }
  std::string home;
  if (!parse_python_home(content, home)) {
    log_error(std::string("Unable to initialize Python.  Invalid python_home file. Please run ") + setupAdvice);
    return false;
  }

  const QString path_file = folder + "python_path_" + apiVersion + ".txt";
  std::cerr << "Reading python path from " << path_file.toStdString() << "\n";
  if (!read_setup_file(path_file, content)) {
    log_error(std::string("Unable to initialize Python.  Could not find python_path file.  Please run ") + setupAdvice);
    return false;
  }
  // An installed application uses the packages installed beside it, whatever else the
  // set-up file names: they come first.
  std::vector<std::string> lines = installed_python_folders(QCoreApplication::applicationDirPath().toStdString());
  for (std::string& line : parse_python_path(content)) {
    lines.push_back(std::move(line));
  }
  std::vector<std::string> python_path;
  for (const std::string& line : lines) {
    // A module there would run as this user: a folder that others can change is left out.
    const std::string writable = path_writable_by_others(line);
    if (!writable.empty()) {
      log_warning("Not adding to python path: " + line + " (" + writable + ")");
      continue;
    }
    std::cerr << "Adding to python path: " << line << "\n";
    python_path.push_back(line);
  }

  std::cerr << "PYTHONHOME = " << home << "\n";
  qputenv("PYTHONHOME", QByteArray::fromStdString(home));

  const auto failed = [](const char* text) {
    log_error(std::string("Unable to initialize Python:\n") + text);
    log_error(std::string("Unable to initialize Python.  Please run ") + setupAdvice);
    return false;
  };

  try {
    py::initialize_interpreter(true, 0, nullptr, true);
    py::module_ sys = py::module_::import("sys");
    // Set before any module that may start OpenMP threads is imported.
    qputenv("OMP_NUM_THREADS", "1");
    sys.attr("path") = py::cast(python_path);

    py::module_::import("matplotlib").attr("use")("agg");

    const std::string executable = find_python_executable(home);
    py::module_::import("multiprocessing").attr("set_executable")(executable);
    log_debug("Python executable: " + executable);

    python_logger_->set_callback([this](std::string text) { incoming_python_message(std::move(text)); });
    python_logger_->set_progress_callback([this](double value) { incoming_python_progress(value); });
  } catch (const py::error_already_set& e) {
    return failed(e.what());
  } catch (const std::exception& e) {
    return failed(e.what());
  }

  try {
    py::module_::import("logger");
    log_info("Initializing Zorvane Python Module");
    py::module_ utils = py::module_::import("zorvane.utils");
    const std::string version = py::str(utils.attr("get_api_version")()).cast<std::string>();
    if (version != apiVersion) {
      log_error(std::string("Unable to initialize Python. Expected API version ") + apiVersion +
                " but found API version " + version + ". Please run " + setupAdvice);
      return false;
    }
    // The worker keeps owning the logger; Python only refers to it.
    utils.attr("set_zv_logger")(py::cast(python_logger_.data(), py::return_value_policy::reference));
    vtkOutputWindow::SetInstance(studio_vtk_output_window_);
    log_info("Embedded Python Interpreter Initialized");
    return true;
  } catch (const py::error_already_set& e) {
    return failed(e.what());
  } catch (const std::exception& e) {
    return failed(e.what());
  }
}

void PythonWorker::start_job(QSharedPointer<Job> job) {
  if (init()) {
    job->start_timer();
    log_info("Running Task: " + job->name().toStdString());
    Q_EMIT job->progress(0);
    current_job_ = job;
    try {
      job->run();
      log_info(job->get_completion_message().toStdString());
    } catch (const py::error_already_set& e) {
      log_error(e.what());
    } catch (const std::exception& e) {
      // An exception must not unwind through the event loop; the job counts as done.
      log_error(e.what());
    }
  }
  python_logger_->clear_abort();
  // Also when the interpreter could not start, so that whoever waits on the job hears of it.
  Q_EMIT job->finished();
}

void PythonWorker::finalize_python() {
  if (initialized_success_) {
    py::finalize_interpreter();
  }
  thread()->quit();
}

}  // namespace zorvane
