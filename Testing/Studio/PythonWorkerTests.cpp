// The embedded interpreter. Python can be started once per process, so every case that
// starts it is its own CTest entry (one process each); run together in one process, the
// later ones skip themselves.
#include <gtest/gtest.h>

// Qt's "slots" keyword is a macro, and Python's headers use the word as a name.
#pragma push_macro("slots")
#undef slots
#include <pybind11/embed.h>
#include <pybind11/stl.h>
#pragma pop_macro("slots")

#include <vtkOutputWindow.h>
#include <vtkSmartPointer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QSharedPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "EventLoopWait.h"
#include "Job/Job.h"
#include "Python/PythonLogger.h"
#include "Python/PythonSetupFiles.h"
#include "Python/PythonWorker.h"
#include "Studio/PythonTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Visualization/StudioVtkOutputWindow.h"

namespace {

namespace py = pybind11;
using zorvane::Job;
using zorvane::PythonWorker;
using zorvane::test::LogCapture;
using zorvane::test::ScopedEnv;
using zorvane::test::TempDir;

//! Runs a piece of Python in the interpreter; `after` then reads what it needs from it
//! (still on the interpreter thread).
class ScriptJob : public Job {
 public:
  // The script is kept as text and runs only when the worker calls run(). The callback is optional
  // because many cases only need the script to execute.
  ScriptJob(QString name, std::string code, std::function<void(py::dict&)> after = {})
      : name_(std::move(name)), code_(std::move(code)), after_(std::move(after)) {}
  // Each run gets a new scope, so two scripts share state only through modules they import. When
  // the script raises, the exception leaves run() before `after_` is reached, so the values that
  // callback would fill keep what the test gave them.
  void run() override {
    py::dict scope;
    py::exec(code_, scope);
    // Calling an empty std::function throws std::bad_function_call, which would look like a
    // failure of the script.
    if (after_) {
      after_(scope);
    }
  }
  QString name() override { return name_; }

 private:
  QString name_;
  std::string code_;
  std::function<void(py::dict&)> after_;
};

//! What the GUI thread heard of a job, through queued connections as a panel would.
struct Heard {
  // Receiver of the connections. It belongs to the thread that creates Heard, so signals emitted
  // on the interpreter thread are queued and handled here. That is why the vector and the counter
  // need no lock.
  QObject context;
  std::vector<double> progress;
  // A count and not a flag: a second finished() from one job shows up, and one Heard can follow
  // several jobs.
  int finished = 0;

  // Call this before the job is handed to the worker, or its first progress value can be missed.
  // Calling it twice for one job connects the signals twice and doubles what is counted.
  void listen(Job* job) {
    QObject::connect(job, &Job::progress, &context, [this](double value) { progress.push_back(value); });
    QObject::connect(job, &Job::finished, &context, [this] { finished++; });
  }
};

using zorvane::test::waitFor;

// Without the environment variable the folder is relative to the working directory. "api65" gives
// "<data>/python/api65".
std::string fixtureFolder(const char* api) {
  const char* data = std::getenv("ZORVANE_TEST_DATA");
  return std::string(data ? data : "Testing/data") + "/python/" + api;
}

//! The module path file's absolute lines, as the interpreter must see them.
std::vector<std::string> absolutePath(const char* api) {
  // The order is part of the contract: SetupHome writes these entries by index, and the first-job
  // case compares Python's sys.path with this list, order included.
  return {fixtureFolder(api), "/usr/lib/python3.11", "/usr/lib/python3.11/lib-dynload",
          "/usr/lib/python3/dist-packages"};
}

//! A HOME holding the installer's two set-up files: home "/usr" with a newline and
//! blanks after it, and the path lines plus an empty and a relative line.
class SetupHome {
 public:
  // The defaults describe a setup that works, and each argument spoils or extends one part of it.
  // `more_lines` has to end with a newline, because the last system folder is written directly
  // after it.
  explicit SetupHome(const char* api = "api65", bool home_file = true, bool path_file = true,
                     const std::string& home_text = "/usr\n   \n", const std::string& more_lines = "") {
    const std::string folder = dir_.path() + "/.zorvane";
    std::filesystem::create_directories(folder);
    if (home_file) {
      // The temporary stream is closed at the end of the statement, so the file is complete before
      // a worker reads it.
      std::ofstream(folder + "/python_home_6.5.txt") << home_text;
    }
    if (path_file) {
      const auto lines = absolutePath(api);
      // The unwanted lines sit between good ones, so a reader that stopped at the first bad line
      // would lose the entries after it. The last entry has no newline, which covers a file that
      // ends in the middle of a line.
      std::ofstream(folder + "/python_path_6.5.txt")
          << lines[0] << "\n" << lines[1] << "\n\n" << lines[2] << "\nrelative/folder\n" << more_lines << lines[3];
    }
  }

 private:
  // `dir_` has to be declared before `env_`, whose initializer reads its path. Destruction runs
  // the other way round, so the HOME override ends while the folder still exists.
  TempDir dir_;
  ScopedEnv env_{"HOME", dir_.path().c_str()};
};

// Matches whole messages and gives the first position, or -1. As -1 is less than a real index, a
// chain of "less than" checks proves presence only if its first index is also checked to be at
// least 0.
int indexOf(const std::vector<std::string>& lines, const std::string& text) {
  const auto it = std::find(lines.begin(), lines.end(), text);
  return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

// Connects first, then queues the job, then waits for one more finished() than before. Comparing
// with the earlier count lets a test pass the same Heard for several jobs in a row. The queued
// signals arrive only while this thread processes events, so a plain sleep could not replace
// waitFor.
QSharedPointer<Job> runAndWait(PythonWorker& worker, QSharedPointer<Job> job, Heard& heard) {
  heard.listen(job.data());
  const int before = heard.finished;
  worker.run_job(job);
  EXPECT_TRUE(waitFor([&] { return heard.finished > before; })) << "no finished() for " << job->name().toStdString();
  return job;
}

TEST(PythonSetupFiles, HomeIsTrimmedAndMustBeOneLine) {
  // Blanks, tabs and line ends are cut from both ends only: the space inside "/opt/py 3" stays.
  const std::vector<std::pair<std::string, std::string>> good = {
      {"/usr\n   \n", "/usr"}, {"  /opt/py 3\t\r\n", "/opt/py 3"}, {"/usr", "/usr"}};
  for (const auto& [content, expected] : good) {
    std::string home;
    EXPECT_TRUE(zorvane::parse_python_home(content, home)) << content;
    EXPECT_EQ(home, expected);
  }
  // Rejected are empty text, blanks alone, a line break inside the value and an embedded NUL. The
  // explicit length 5 matters: without it the string would end at the NUL and become "/u", an
  // acceptable home.
  for (const std::string content : {std::string(""), std::string(" \n\t "), std::string("/usr\n/opt"),
                                    std::string("/usr\r/opt"), std::string("/u\0sr", 5)}) {
    // Starts non-empty to show that a failed parse clears the output instead of leaving the old
    // value there.
    std::string home = "stale";
    EXPECT_FALSE(zorvane::parse_python_home(content, home)) << content;
    EXPECT_EQ(home, "");
  }
}

TEST(PythonSetupFiles, PathKeepsAbsoluteLinesInOrder) {
  // Unlike the home, path lines are not trimmed. " /e" begins with a blank and so does not count
  // as absolute, while "/f g " keeps its trailing blank. "b/c" and "./d" are relative and dropped,
  // and "/h" counts without a final newline.
  EXPECT_EQ(zorvane::parse_python_path("/a\n\nb/c\n./d\n /e\n/f g \n/h"),
            (std::vector<std::string>{"/a", "/f g ", "/h"}));
  EXPECT_EQ(zorvane::parse_python_path("/a\n/b\n"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(zorvane::parse_python_path("").empty());
  EXPECT_TRUE(zorvane::parse_python_path("\n\n").empty());
}

TEST(PythonSetupFiles, EntriesThatOtherUsersCanChangeAreFound) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string root = dir.path();
  // The permissions are set in a separate step because creating a folder applies the process's
  // umask. A parent has to be made before its "inside" folder, or it would first appear with
  // default permissions.
  const auto folder = [&](const std::string& name, fs::perms perms) {
    fs::create_directories(root + "/" + name);
    fs::permissions(root + "/" + name, perms);
    return root + "/" + name;
  };
  using p = fs::perms;
  // Mode 0755: the owner may do everything, group and others may read and enter.
  const p mine = p::owner_all | p::group_read | p::group_exec | p::others_read | p::others_exec;
  const std::string safe = folder("safe", mine);
  const std::string open = folder("open", p::all);
  const std::string sticky = folder("sticky", p::all | p::sticky_bit);
  folder("open/inside", mine);
  folder("sticky/inside", mine);
  fs::create_directory_symlink(open, safe + "/link");

  struct Case {
    std::string path;
    std::string reason;  // empty: safe
  };
  // A path that does not exist is judged by the folders above it that do: "not/made/yet" passes
  // because of its parent, and "later" fails because of its. For the link, the permissions are
  // those of its target, but the reason names the path as it was given.
  const std::vector<Case> cases = {
      {safe, ""},
      {safe + "/not/made/yet", ""},
      {"/usr/lib/python3/dist-packages", ""},
      {open, "other users can write " + open},
      // Others can rename the folder away and put their own in its place.
      {open + "/inside", "other users can write " + open},
      // The sticky bit keeps them from touching what is not theirs...
      {sticky + "/inside", ""},
      // ...but not from making a folder of that name first.
      {sticky + "/later", "other users can write " + sticky},
      {safe + "/link", "other users can write " + safe + "/link"},
      {"relative/x", "it is not an absolute path"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zorvane::path_writable_by_others(c.path), c.reason) << c.path;
  }
  // Giving a folder to another user takes root, so other users skip these checks. The first folder
  // has mode 0755, which leaves its owner as the only objection. The second stays with root and
  // has mode 0770, which leaves only the foreign group's write permission.
  if (geteuid() == 0) {
    // Another user's folder and a folder of another group that may write it.
    const std::string theirs = folder("theirs", mine);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(zorvane::path_writable_by_others(theirs), theirs + " belongs to another user");
    const std::string group = folder("group", p::owner_all | p::group_all);
    ASSERT_EQ(chown(group.c_str(), 0, 65534), 0);
    EXPECT_EQ(zorvane::path_writable_by_others(group), "other users can write " + group);
  }
}

TEST(PythonSetupFiles, AnInstalledApplicationFindsItsPackagesBesideIt) {
  namespace fs = std::filesystem;
  TempDir prefix;
  fs::create_directories(prefix.path() + "/bin");
  EXPECT_TRUE(zorvane::installed_python_folders(prefix.path() + "/bin").empty()) << "a build tree has none";
  fs::create_directories(prefix.path() + "/lib/zorvane/packages");
  // The expected paths are built from the canonical folder, because the function is expected to
  // return resolved paths and not "bin/.." or a link.
  const std::string lib = fs::canonical(prefix.path() + "/lib").string();
  EXPECT_EQ(zorvane::installed_python_folders(prefix.path() + "/bin"),
            (std::vector<std::string>{lib + "/zorvane/packages", lib}));
}

TEST(PythonLogger, PassesTextAndPercentagesAndRefusesWithoutCallbacks) {
  zorvane::PythonLogger logger;
  // A missing callback is an error and not silence: both calls throw until their callback is set.
  EXPECT_THROW(logger.cpp_log("x"), std::runtime_error);
  EXPECT_THROW(logger.cpp_progress(0.5), std::runtime_error);
  std::vector<std::string> texts;
  std::vector<double> values;
  logger.set_callback([&](std::string text) { texts.push_back(std::move(text)); });
  logger.set_progress_callback([&](double value) { values.push_back(value); });
  // The braces would be a placeholder to a formatting logger, so they show that the text is passed
  // on as it is.
  logger.cpp_log("x {y}");
  logger.cpp_progress(0.25);
  EXPECT_EQ(texts, std::vector<std::string>{"x {y}"});
  // Python reports a fraction and the callback receives a percentage: 0.25 becomes 25.0.
  EXPECT_EQ(values, std::vector<double>{25.0});
  EXPECT_FALSE(logger.check_abort());
  // The request stays set however often it is read, until clear_abort() takes it back.
  logger.set_abort();
  EXPECT_TRUE(logger.check_abort());
  logger.clear_abort();
  EXPECT_FALSE(logger.check_abort());

  // Progress before any job has started goes nowhere.
  PythonWorker worker;
  worker.incoming_python_progress(50.0);
}

TEST(PythonWorker, FirstJobStartsTheInterpreter) {
  REQUIRE_FRESH_INTERPRETER();
  // A folder that every user can write is left off the module path.
  TempDir shared;
  const std::string open_folder = shared.path() + "/anyone";
  std::filesystem::create_directory(open_folder);
  // Set after creation, since the umask would otherwise remove the write permission this case
  // depends on.
  std::filesystem::permissions(open_folder, std::filesystem::perms::all);
  // The extra folder lands before the last system folder, so the check on sys.path also shows that
  // leaving it out does not disturb the entries after it.
  SetupHome setup("api65", true, true, "/usr\n   \n", open_folder + "\n");
  auto output_window = vtkSmartPointer<zorvane::StudioVtkOutputWindow>::New();
  std::vector<std::string> sys_path;
  std::string backend;
  LogCapture log;
  Heard heard;
  // The capture starts before the worker exists and is read after the worker is gone, so it holds
  // what is written to stderr during start, job and shutdown.
  testing::internal::CaptureStderr();
  {
    PythonWorker worker;
    worker.set_vtk_output_window(output_window);
    runAndWait(worker,
               QSharedPointer<ScriptJob>::create(
                   "First", "import sys, matplotlib\npath = list(sys.path)\nbackend = matplotlib.get_backend()\n",
                   [&](py::dict& scope) {
                     // Converted to C++ values here, on the interpreter thread, because Python
                     // objects must not be used after the interpreter has ended.
                     sys_path = scope["path"].cast<std::vector<std::string>>();
                     backend = scope["backend"].cast<std::string>();
                   }),
               heard);
  }
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(log.errors().empty()) << log.errors().front();
  EXPECT_EQ(log.warnings(), std::vector<std::string>{"Not adding to python path: " + open_folder +
                                                     " (other users can write " + open_folder + ")"});
  const auto& messages = log.messages();
  const int initializing = indexOf(messages, "Initializing Python!");
  const int module = indexOf(messages, "Initializing Zorvane Python Module");
  const int initialized = indexOf(messages, "Embedded Python Interpreter Initialized");
  const int running = indexOf(messages, "Running Task: First");
  // With the first index known to be at least 0, the increasing chain below also proves that the
  // other messages were logged.
  ASSERT_GE(initializing, 0);
  EXPECT_LT(initializing, module);
  EXPECT_LT(module, initialized);
  EXPECT_LT(initialized, running);
  ASSERT_GE(running, 0);
  ASSERT_LT(running + 1, static_cast<int>(messages.size()));
  // rfind with position 0 tests for a prefix, as the duration after it varies. The completion has
  // to be the very next message after the start of the task.
  EXPECT_EQ(messages[running + 1].rfind("First complete.  Duration: ", 0), 0u) << messages[running + 1];
  EXPECT_GE(indexOf(messages, "checking /usr/bin/python3"), 0);

  EXPECT_NE(err.find("Reading python home from "), std::string::npos) << err;
  EXPECT_NE(err.find("/.zorvane/python_home_6.5.txt\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Reading python path from "), std::string::npos) << err;
  EXPECT_NE(err.find("/.zorvane/python_path_6.5.txt\n"), std::string::npos) << err;
  const auto lines = absolutePath("api65");
  size_t adding = 0;
  // Counts the occurrences. The search resumes one character further on, or it would find the same
  // one forever.
  for (size_t at = err.find("Adding to python path: "); at != std::string::npos;
       at = err.find("Adding to python path: ", at + 1)) {
    adding++;
  }
  // The file has seven lines: four wanted entries, an empty one, a relative one and the folder
  // open to all. Only the four may be announced.
  EXPECT_EQ(adding, lines.size()) << "one line per absolute entry, none for the empty or relative one";
  for (const auto& line : lines) {
    EXPECT_NE(err.find("Adding to python path: " + line + "\n"), std::string::npos) << line;
  }
  EXPECT_NE(err.find("PYTHONHOME = /usr\n"), std::string::npos) << err;

  // Equality, not inclusion: the interpreter must not add folders of its own to the listed ones.
  EXPECT_EQ(sys_path, lines);
  EXPECT_STREQ(std::getenv("OMP_NUM_THREADS"), "1");
  EXPECT_STREQ(std::getenv("PYTHONHOME"), "/usr");
  // "agg" draws into memory, so matplotlib needs no display and opens no windows from the
  // interpreter thread.
  EXPECT_EQ(backend, "agg");
  EXPECT_EQ(vtkOutputWindow::GetInstance(), output_window.Get());
  EXPECT_EQ(heard.finished, 1);
  // The VTK output window is global to the process, so it is reset here and later VTK messages do
  // not go to this test's window.
  vtkOutputWindow::SetInstance(nullptr);
}

TEST(PythonWorker, JobsReportProgressAndLogVerbatimInOrder) {
  REQUIRE_FRESH_INTERPRETER();
  SetupHome setup;
  LogCapture log;
  Heard first;
  Heard second;
  PythonWorker worker;
  auto job1 = QSharedPointer<ScriptJob>::create(
      "One", "import zorvane.utils as u\nu.get_zv_logger().progress(0.25)\nu.get_zv_logger().log('x {y}')\n");
  auto job2 = QSharedPointer<ScriptJob>::create("Two", "import zorvane.utils as u\nu.get_zv_logger().log('two')\n");
  first.listen(job1.data());
  second.listen(job2.data());
  // Both jobs are queued before either is waited for, so the order of the messages below comes
  // from the worker and not from the test.
  worker.run_job(job1);
  worker.run_job(job2);
  ASSERT_TRUE(waitFor([&] { return first.finished == 1 && second.finished == 1; }));

  // The 0.0 is the worker's own report at the start of a job, which is why the second job has it
  // without reporting progress. The 25.0 is the script's 0.25 as a percentage.
  EXPECT_EQ(first.progress, (std::vector<double>{0.0, 25.0}));
  EXPECT_EQ(second.progress, (std::vector<double>{0.0}));
  const auto& messages = log.messages();
  const int one = indexOf(messages, "Running Task: One");
  const int logged = indexOf(messages, "x {y}");
  const int two = indexOf(messages, "Running Task: Two");
  ASSERT_GE(one, 0);
  EXPECT_LT(one, logged);
  EXPECT_LT(logged, two);
  EXPECT_LT(two, indexOf(messages, "two"));
}

TEST(PythonWorker, AbortIsSeenByTheRunningJobOnly) {
  REQUIRE_FRESH_INTERPRETER();
  SetupHome setup;
  Heard heard;
  PythonWorker worker;
  // Both flags start as the opposite of what is expected, so a callback that never ran fails the
  // test.
  bool seen_in_first = false;
  bool seen_in_second = true;
  // The loop gives up after 60 seconds, so an abort that never arrives ends in a failed check and
  // not in an endless job.
  auto waiting = QSharedPointer<ScriptJob>::create(
      "Waiting",
      "import time, zorvane.utils as u\nL = u.get_zv_logger()\nstart = time.time()\n"
      "while not L.check_abort() and time.time() - start < 60:\n    time.sleep(0.01)\nseen = L.check_abort()\n",
      [&](py::dict& scope) { seen_in_first = scope["seen"].cast<bool>(); });
  auto next = QSharedPointer<ScriptJob>::create(
      "Next", "import zorvane.utils as u\nseen = u.get_zv_logger().check_abort()\n",
      [&](py::dict& scope) { seen_in_second = scope["seen"].cast<bool>(); });
  heard.listen(waiting.data());
  worker.run_job(waiting);
  // The first progress value shows that the job is running. An abort sent earlier could arrive
  // while the job is still in the queue, which is a different case.
  ASSERT_TRUE(waitFor([&] { return !heard.progress.empty(); })) << "the job never started";
  worker.abort_job();
  ASSERT_TRUE(waitFor([&] { return heard.finished == 1; }));
  runAndWait(worker, next, heard);
  EXPECT_TRUE(seen_in_first);
  EXPECT_FALSE(seen_in_second);
}

TEST(PythonWorker, APythonErrorIsLoggedAndTheJobStillFinishes) {
  REQUIRE_FRESH_INTERPRETER();
  SetupHome setup;
  LogCapture log;
  Heard heard;
  PythonWorker worker;
  bool own_logger_raised = false;
  // The braces check that the error text is not treated as a format string on its way to the log.
  runAndWait(worker, QSharedPointer<ScriptJob>::create("Broken", "raise ValueError('broken {job}')\n"), heard);
  // Running a second job on the same worker also shows that the exception did not stop the
  // interpreter thread. pybind11 turns the logger's std::runtime_error into Python's RuntimeError,
  // which the script catches, so it adds no error to the log.
  runAndWait(worker,
             QSharedPointer<ScriptJob>::create(
                 "Own logger",
                 "import logger\nraised = False\ntry:\n    logger.PythonLogger().log('text')\n"
                 "except RuntimeError:\n    raised = True\n",
                 [&](py::dict& scope) { own_logger_raised = scope["raised"].cast<bool>(); }),
             heard);

  EXPECT_EQ(heard.finished, 2);
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_NE(log.errors()[0].find("ValueError: broken {job}"), std::string::npos) << log.errors()[0];
  for (const auto& message : log.messages()) {
    EXPECT_NE(message.rfind("Broken complete", 0), 0u);
  }
  EXPECT_TRUE(own_logger_raised) << "a PythonLogger made in Python has no callbacks";
}

TEST(PythonWorker, DestroyingTheWorkerFinalizesAndJoinsItsThread) {
  REQUIRE_FRESH_INTERPRETER();
  SetupHome setup;
  Heard heard;
  // Shared with the slot by value, so the flag lives as long as the connection does. It is atomic
  // because the slot writes it on the ending thread while the test reads it on its own.
  auto thread_ended = std::make_shared<std::atomic<bool>>(false);
  QThread* interpreter_thread = nullptr;
  {
    PythonWorker worker;
    runAndWait(worker, QSharedPointer<ScriptJob>::create("Hello", "x = 1\n", [&](py::dict&) {
                 interpreter_thread = QThread::currentThread();
                 // Connected without a receiver object, so the slot runs directly in the thread
                 // that emits the signal and needs no event loop here.
                 QObject::connect(interpreter_thread, &QThread::finished, [thread_ended] { *thread_ended = true; });
               }),
               heard);
    ASSERT_NE(interpreter_thread, nullptr);
    EXPECT_NE(interpreter_thread, QThread::currentThread());
    EXPECT_TRUE(Py_IsInitialized());
  }
  // Read straight after the worker's destructor, with no waiting: the destructor itself has to
  // join the thread. Py_IsInitialized may be called without a running interpreter, so the next
  // check is valid too.
  EXPECT_TRUE(*thread_ended);
  EXPECT_FALSE(Py_IsInitialized());
}

TEST(PythonWorker, UnexpectedApiVersionStopsTheStart) {
  REQUIRE_FRESH_INTERPRETER();
  // This fixture package reports version 6.4, while the files around it are complete, so the
  // version is the only thing that stops the start.
  SetupHome setup("api64");
  LogCapture log;
  Heard heard;
  PythonWorker worker;
  runAndWait(worker, QSharedPointer<ScriptJob>::create("Job", "x = 1\n"), heard);
  EXPECT_EQ(log.errors(),
            (std::vector<std::string>{"Unable to initialize Python. Expected API version 6.5 but found "
                                      "API version 6.4. Please run install_zorvane.sh, then restart ZorvaneStudio"}));
  // The job's code must not run after a failed start, yet its finished() still has to come, or a
  // panel waiting for it would wait forever.
  EXPECT_EQ(indexOf(log.messages(), "Running Task: Job"), -1);
  EXPECT_EQ(heard.finished, 1);
}

// These start no interpreter, so they run in any process.
TEST(PythonWorker, BrokenSetupFilesFailEveryJobButFinishIt) {
  struct Case {
    const char* name;
    bool home_file;
    bool path_file;
    std::string home_text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no home file", false, true, "/usr\n",
       "Unable to initialize Python.  Could not find python_home file. Please run install_zorvane.sh, then restart "
       "ZorvaneStudio"},
      {"no path file", true, false, "/usr\n",
       "Unable to initialize Python.  Could not find python_path file.  Please run install_zorvane.sh, then restart "
       "ZorvaneStudio"},
      {"blank home", true, true, "  \n \n",
       "Unable to initialize Python.  Invalid python_home file. Please run install_zorvane.sh, then restart "
       "ZorvaneStudio"},
      {"two-line home", true, true, "/usr\n/opt\n",
       "Unable to initialize Python.  Invalid python_home file. Please run install_zorvane.sh, then restart "
       "ZorvaneStudio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case and before the worker, which has to find this HOME when its first
    // job starts it. Being declared later, the worker is also destroyed before the folder goes
    // away.
    SetupHome setup("api65", c.home_file, c.path_file, c.home_text);
    LogCapture log;
    Heard heard;
    PythonWorker worker;
    auto first = QSharedPointer<ScriptJob>::create("First", "x = 1\n");
    auto second = QSharedPointer<ScriptJob>::create("Second", "x = 1\n");
    heard.listen(first.data());
    heard.listen(second.data());
    worker.run_job(first);
    worker.run_job(second);
    ASSERT_TRUE(waitFor([&] { return heard.finished == 2; }, 10000)) << "both jobs must hear finished()";
    // One start message for two jobs: the second job does not begin the start again after it has
    // failed.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Initializing Python!"}));
    // Exactly two errors in this order: the specific cause, then the general message.
    EXPECT_EQ(log.errors(),
              (std::vector<std::string>{
                  c.error, "Unable to initialize Python.  Please run install_zorvane.sh, then restart ZorvaneStudio"}));
  }
}

}  // namespace
