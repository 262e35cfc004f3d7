/*
 * Helps tests in two ways: objects that change the test process or its file system and undo that
 * in their destructors, and functions that run programs as child processes and collect what they
 * print. The run functions all go through StartedProgram, whose constructor prepares arguments and
 * environment, forks, and points the child's output at files in a scratch folder. wait() follows
 * the child's state, and result() reads those files once the child has ended. The helpers that
 * return environment assignments only build strings; childEnvironment() merges them with the
 * inherited environment before the fork.
 */
#include "Support/TestSupport.h"

#include "Support/PlacedProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

// POSIX leaves this declaration to the program. childEnvironment() copies from it, so a variable
// changed by ScopedEnv also reaches children started while that object lives.
extern char** environ;

namespace zorvane {
namespace test {

namespace fs = boost::filesystem;

TempDir::TempDir() {
  auto dir = fs::temp_directory_path() / fs::unique_path("zorvane-test-%%%%-%%%%-%%%%");
  fs::create_directories(dir);
  // Links are resolved once the folder exists, so path() still matches what a program reports as
  // its current folder when the temporary folder is reached through a link.
  path_ = fs::canonical(dir).string();
}

TempDir::~TempDir() {
  // The error code overload keeps remove_all from throwing, which in a destructor would end the
  // whole test program.
  boost::system::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

CurrentDirGuard::CurrentDirGuard() : saved_(fs::current_path().string()) {}

CurrentDirGuard::~CurrentDirGuard() {
  boost::system::error_code ec;
  fs::current_path(saved_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  // The old value is copied before setenv, which may invalidate the pointer getenv returned.
  // wasSet_ tells a variable that was empty from one that did not exist: the first is restored as
  // empty, the second removed again.
  if (const char* old = std::getenv(name.c_str())) {
    wasSet_ = true;
    saved_ = old;
  }
  if (value) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (wasSet_) {
    setenv(name_.c_str(), saved_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  // Output already buffered must not be written while the cap holds.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit failed");
  savedSoft_ = limit.rlim_cur;
  // The signal must be ignored before the cap is lowered, since its default action ends the
  // process at the first write past the cap.
  savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes, so the destructor can raise it again without privileges. `bytes`
  // must not exceed the hard limit, or setrlimit refuses it and the constructor throws.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    // The destructor does not run for an object whose constructor throws, so the handler is put
    // back here.
    std::signal(SIGXFSZ, savedHandler_);
    throw std::runtime_error("setrlimit failed");
  }
}

// Undoes the constructor in reverse: the limit goes up first, so that no write can raise SIGXFSZ
// once its old handling is back.
FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(savedSoft_);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, savedHandler_);
}

TinyFilesystem::TinyFilesystem(unsigned kilobytes) {
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  mounted_ = ::mount("zorvane-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// The body runs before dir_ is destroyed, so the mount is gone when TempDir removes the folder.
// MNT_DETACH lets the unmount succeed even while a file in it is still open.
TinyFilesystem::~TinyFilesystem() {
  if (mounted_) {
    ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
}

// Changes the existing mount in place, so its files stay. The system refuses the change to
// read-only while a file there is open for writing; that gives false.
bool TinyFilesystem::set_read_only(bool read_only) const {
  if (!mounted_) return false;
  const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
  return ::mount("zorvane-test", dir_.path().c_str(), "tmpfs", flags, nullptr) == 0;
}

// Call this only when mounted() is true: it does not check, and in an ordinary folder the loops
// would go on until the disk behind it is full.
void TinyFilesystem::fill(size_t leave) const {
  // The room to leave is taken first and given back once the rest is full.
  const std::string room = file(".room");
  if (leave > 0) writeFile(room, std::string(leave, 'r'));
  const int fd = ::open(file(".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // When no further block can be written, single bytes use up what may be left of the space.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  if (leave > 0) ::unlink(room.c_str());
}

// The iterator yields a folder before its contents, so each subfolder exists before files are
// copied into it: with `from` = /a, the entry /a/b creates to/b, then /a/b/c goes to to/b/c. `to`
// itself must already exist when `from` holds files directly. Files of the same name are
// overwritten.
void copyFolder(const std::string& from, const std::string& to) {
  namespace fs = boost::filesystem;
  for (fs::recursive_directory_iterator it(from), end; it != end; ++it) {
    const fs::path target = fs::path(to) / fs::relative(it->path(), from);
    if (fs::is_directory(it->path())) {
      fs::create_directories(target);
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Returns bare names without their folders, in the order the iterator meets them, which is
// unspecified; sort them before comparing with a list.
std::vector<std::string> hiddenEntriesBelow(const std::string& folder) {
  std::vector<std::string> hidden;
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    if (name[0] == '.' && name.rfind(".zvlock.", 0) != 0) hidden.push_back(name);
  }
  return hidden;
}

std::string hostName() {
  // The array is zeroed and its last byte is kept out of the call, so the name is terminated even
  // if it had to be cut.
  char name[256] = {};
  ::gethostname(name, sizeof(name) - 1);
  return name;
}

std::string zorvaneExecutable() {
#ifdef ZORVANE_EXE
  return ZORVANE_EXE;
#else
  return "zorvane";
#endif
}

namespace {
std::string slurp(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}
}  // namespace

namespace {

// Starts from this process's environment and applies `env` in order, so a later assignment of a
// name replaces an earlier one. LD_PRELOAD is collected instead: "LD_PRELOAD=a.so" and
// "LD_PRELOAD=b.so" become one "LD_PRELOAD=a.so:b.so".
std::vector<std::string> childEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::string preload;
  for (const auto& assignment : env) {
    auto eq = assignment.find('=');
    std::string name = assignment.substr(0, eq);
    if (name == "LD_PRELOAD" && eq != std::string::npos) {
      preload += (preload.empty() ? "" : ":") + assignment.substr(eq + 1);
      continue;
    }
    // Comparing through the '=' keeps a longer name apart: PATH does not match "PATH_X=1". The
    // erase comes first in either case, so "NAME=" leaves the variable removed and "NAME=v" leaves
    // exactly one entry.
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [&](const std::string& s) { return s.compare(0, name.size() + 1, name + "=") == 0; }),
                      environment.end());
    if (eq != std::string::npos && eq + 1 < assignment.size()) environment.push_back(assignment);
  }
  if (!preload.empty()) {
    // The collected libraries take the place of an inherited LD_PRELOAD, so that the child sees a
    // single entry.
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [](const std::string& s) { return s.compare(0, 11, "LD_PRELOAD=") == 0; }),
                      environment.end());
    environment.push_back("LD_PRELOAD=" + preload);
  }
  return environment;
}

//! The user and group ids of `user`; throws when there is no such user.
std::pair<uid_t, gid_t> userIds(const std::string& user) {
  // getpwnam returns storage that a later call may overwrite, so the two ids are copied out at
  // once.
  const struct passwd* entry = ::getpwnam(user.c_str());
  if (!entry) throw std::runtime_error("no user " + user);
  return {entry->pw_uid, entry->pw_gid};
}

//! The libraries that an assignment "LD_PRELOAD=<a>:<b>" names; none for another one.
std::vector<std::string> preloadedBy(const std::string& assignment) {
  std::vector<std::string> libraries;
  if (assignment.rfind("LD_PRELOAD=", 0) != 0) return libraries;
  std::istringstream listed(assignment.substr(11));
  for (std::string library; std::getline(listed, library, ':');) {
    if (!library.empty()) libraries.push_back(library);
  }
  return libraries;
}

//! Makes `argv` and `env` start the program and preload the libraries where `placed` put
//! them for the user it runs as, and has that user's loader look there first.
void runPlaced(const PlacedProgram& placed, std::vector<std::string>& argv, std::vector<std::string>& env) {
  argv[0] = placed.program();
  for (auto& assignment : env) {
    const std::vector<std::string> libraries = preloadedBy(assignment);
    if (libraries.empty()) continue;
    std::string placed_libraries;
    for (const auto& library : libraries) {
      placed_libraries += (placed_libraries.empty() ? "" : ":") + placed.preloaded(library);
    }
    assignment = "LD_PRELOAD=" + placed_libraries;
  }
  // This goes last in `env`, so childEnvironment() lets it win over an earlier entry. An unset or
  // empty old value adds no colon, because the loader reads an empty list item as the current
  // folder.
  if (!placed.library_path().empty()) {
    const char* before = std::getenv("LD_LIBRARY_PATH");
    env.push_back("LD_LIBRARY_PATH=" + placed.library_path() + (before && *before ? ":" + std::string(before) : ""));
  }
}

}  // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& given_argv, const std::string& cwd,
                               const std::vector<std::string>& given_env, const std::string& user) {
  // Output goes to temporary files, so a chatty child can never block on a full pipe.
  const std::string out_path = scratch_.file("stdout"), err_path = scratch_.file("stderr");
  // An unknown user throws here, before anything is placed or forked.
  const auto ids = user.empty() ? std::pair<uid_t, gid_t>(::getuid(), ::getgid()) : userIds(user);
  std::vector<std::string> argv = given_argv, env = given_env;
  std::string unplaced;
  if (!user.empty()) {
    // A failure here does not leave the constructor: the child is still forked, writes the reason
    // to its standard error and exits with kProgramNotPlaced, so callers get an ordinary
    // RunResult.
    try {
      std::vector<std::string> preloaded;
      for (const auto& assignment : env) {
        for (const auto& library : preloadedBy(assignment)) preloaded.push_back(library);
      }
      placed_ = std::make_unique<PlacedProgram>(argv[0], preloaded, ids.first, ids.second);
      runPlaced(*placed_, argv, env);
    } catch (const std::exception& e) {
      unplaced = std::string("the program cannot be started as ") + user + ": " + e.what() + "\n";
      // A fault of the test's own set-up, never a reason to skip it.
      ADD_FAILURE() << unplaced;
    }
  }
  const std::vector<std::string> environment = childEnvironment(env);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The files are opened before the change of user, so that user needs no rights in the scratch
    // folder.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!unplaced.empty()) {
      (void)::write(2, unplaced.data(), unplaced.size());
      _exit(kProgramNotPlaced);
    }
    // The order matters: supplementary groups and group id go first, because after setuid the
    // process no longer has the privilege to change them.
    if (!user.empty() && (::setgroups(0, nullptr) != 0 || ::setgid(ids.second) != 0 || ::setuid(ids.first) != 0)) {
      const std::string refused = "the process cannot become " + user + ": " + std::strerror(errno) + "\n";
      (void)::write(2, refused.data(), refused.size());
      _exit(kUserNotTaken);
    }
    // This runs with the new user's rights, so that user must be able to enter `cwd`.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // Both arrays only point into argv and environment, which must stay unchanged until execve,
    // and both must end with a null pointer.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // execve does not search PATH: argv[0] must be a path, and a relative one is resolved from
    // `cwd`. It returns only on failure, hence the 127 after it.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
}

// Also collects the child, so no zombie remains, and does so before the scratch folder and the
// placed program are removed.
StartedProgram::~StartedProgram() {
  if (!ended_) kill();
}

// Returns true only for a stop, and only when `stops` asks waitpid to report one. Once ended_ is
// set the process id is not used again, as the system may give it to another process.
bool StartedProgram::wait(bool stops) {
  while (!ended_) {
    if (waitpid(pid_, &status_, stops ? WUNTRACED : 0) < 0) {
      if (errno == EINTR) continue;
      // With nothing left to wait for, the child counts as ended, and the -1 makes result() report
      // no exit status.
      ended_ = true;
      status_ = -1;
      break;
    }
    if (WIFSTOPPED(status_)) return true;
    ended_ = true;
  }
  return false;
}

bool StartedProgram::waitUntilStopped() { return wait(true); }

RunResult StartedProgram::result() {
  RunResult result;
  result.out = readFile(scratch_.file("stdout"));
  result.err = readFile(scratch_.file("stderr"));
  // The raw wait status holds more than the exit code: exit(3) gives 3 here, while a child ended
  // by a signal gives -1.
  result.status = status_ != -1 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  result.killed = killed_;
  return result;
}

// The signal does nothing to a child that is running. It is sent once: a child that stops itself
// afterwards stays stopped and this call keeps waiting, so call waitUntilStopped() before each
// resume when several stops are expected.
RunResult StartedProgram::resume() {
  if (!ended_) {
    ::kill(pid_, SIGCONT);
    wait(false);
  }
  return result();
}

// SIGKILL also ends a stopped process, so no SIGCONT is needed first. For a child already known to
// have ended, this returns its result with `killed` left false.
RunResult StartedProgram::kill() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    killed_ = true;
    wait(false);
  }
  return result();
}

std::vector<std::string> stopInCommit(size_t point) {
#ifdef ZORVANE_STOP_HOOK
  const std::string hook = ZORVANE_STOP_HOOK;
#else
  const std::string hook = "libzorvane_test_stop_hook.so";
#endif
  // The hook compares this number as text with std::to_string of the point reached, so both sides
  // must write it the same way.
  return {"LD_PRELOAD=" + hook, "ZV_TEST_STOP_IN_COMMIT=" + std::to_string(point)};
}

std::vector<std::string> flockRefused(const std::string& error) {
#ifdef ZORVANE_LOCK_SHIM
  const std::string shim = ZORVANE_LOCK_SHIM;
#else
  const std::string shim = "libzorvane_test_lock_shim.so";
#endif
  return {"LD_PRELOAD=" + shim, "ZV_TEST_FLOCK=" + error};
}

std::vector<std::string> projectSaveRefused() {
#ifdef ZORVANE_SAVE_SHIM
  // The two literals are joined by the preprocessor's rules, so the macro must be defined as a
  // quoted string.
  return {"LD_PRELOAD=" ZORVANE_SAVE_SHIM};
#else
  return {"LD_PRELOAD=libzorvane_test_save_shim.so"};
#endif
}

std::vector<std::string> countFolderCalls(const std::string& folder, const std::string& report) {
#ifdef ZORVANE_COUNT_SHIM
  const std::string shim = ZORVANE_COUNT_SHIM;
#else
  const std::string shim = "libzorvane_test_count_calls.so";
#endif
  return {"LD_PRELOAD=" + shim, "ZV_TEST_COUNT_IN=" + folder, "ZV_TEST_COUNT_TO=" + report};
}

FolderCalls readFolderCalls(const std::string& report) {
  FolderCalls calls;
  std::ifstream in(report);
  std::string word;
  long value = 0;
  // Reads pairs of a word and a number, such as "scans 2", in any order. Unknown words are
  // skipped, and a count not in the report keeps its -1.
  while (in >> word >> value) {
    if (word == "scans") calls.scans = value;
    if (word == "folder_flushes") calls.folder_flushes = value;
    if (word == "file_flushes") calls.file_flushes = value;
  }
  return calls;
}

RunResult runZorvaneAs(const std::string& user, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& env) {
  std::vector<std::string> argv{zorvaneExecutable()};
  argv.insert(argv.end(), args.begin(), args.end());
  StartedProgram child(argv, cwd, env, user);
  return child.resume();
}

std::unique_ptr<StartedProgram> startZorvane(const std::vector<std::string>& args, const std::string& cwd,
                                             const std::vector<std::string>& env) {
  std::vector<std::string> argv{zorvaneExecutable()};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<StartedProgram>(argv, cwd, env);
}

namespace {

RunResult runChild(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
                   bool kill_when_stopped) {
  StartedProgram child(argv, cwd, env);
  // If the child ends without stopping, the wait returns false and resume() just returns the
  // result, with no signal sent.
  if (kill_when_stopped && child.waitUntilStopped()) return child.kill();
  return child.resume();
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::string>& env) {
  return runChild(argv, cwd, env, false);
}

RunResult runZorvaneKilledWhenStopped(const std::vector<std::string>& args, const std::string& cwd,
                                      const std::vector<std::string>& env) {
  std::vector<std::string> argv{zorvaneExecutable()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runChild(argv, cwd, env, true);
}

RunResult runZorvane(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& env) {
  std::vector<std::string> argv{zorvaneExecutable()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, cwd, env);
}

// A file that cannot be opened gives empty text, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace test
}  // namespace zorvane
