#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvane {
namespace test {

//! A fresh temporary folder, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  //! path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

//! Restores the process's current folder when it goes out of scope.
class CurrentDirGuard {
 public:
  CurrentDirGuard();
  ~CurrentDirGuard();

 private:
  std::string saved_;
};

//! Sets an environment variable (removes it when value is null) and restores the
//! previous state when it goes out of scope.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string saved_;
  bool wasSet_ = false;
};

//! Caps the size of every file this process writes at `bytes` while it lives: a write
//! past the cap fails (EFBIG) as on a full disk, also for root, whom a read-only folder
//! does not stop. Standard output and error are flushed first; restores the previous
//! limit and the handling of SIGXFSZ (ignored meanwhile, so the write fails instead of
//! ending the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long savedSoft_ = 0;
  void (*savedHandler_)(int) = nullptr;
};

//! A small tmpfs mounted on a fresh temporary folder, for tests of writes to a full
//! disk. Mounting needs privileges: `mounted()` is false where it is not allowed, and
//! the folder is then an ordinary temporary folder. Unmounted and removed on destruction.
class TinyFilesystem {
 public:
  explicit TinyFilesystem(unsigned kilobytes = 64);
  ~TinyFilesystem();
  TinyFilesystem(const TinyFilesystem&) = delete;
  TinyFilesystem& operator=(const TinyFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  //! Fills the remaining space with a file named ".filler", leaving about `leave` bytes
  //! free.
  void fill(size_t leave = 0) const;
  //! Remounts it read-only (true) or writable again; false where that fails.
  bool set_read_only(bool read_only) const;

 private:
  TempDir dir_;
  bool mounted_ = false;
};

//! Copies everything inside folder `from` (hidden entries included) into folder `to`.
void copyFolder(const std::string& from, const std::string& to);

//! Names of the entries of a folder (hidden ones included), sorted.
std::vector<std::string> folderEntries(const std::string& folder);

//! Names of the hidden entries of a folder and of the folders below it, as a commit may
//! leave them, but for the lock file of a killed writer (its lock went with the process
//! and the next writer takes the file over).
std::vector<std::string> hiddenEntriesBelow(const std::string& folder);

//! The name of this machine, as a lock or commit record names the host of its holder.
std::string hostName();

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the process did not exit normally
  //! True when the process stopped itself and was then killed (runKilledWhenStopped).
  bool killed = false;
};

//! Path of the real `zorvane` program built beside the tests.
std::string zorvaneExecutable();

//! Runs the real `zorvane` binary with `args` in folder `cwd` (the current folder
//! when empty), with extra environment assignments "NAME=value" (an assignment
//! "NAME=" with nothing after it removes NAME; assignments of LD_PRELOAD add their
//! libraries to each other, so that stopInCommit and flockRefused combine), and
//! captures stdout, stderr and status.
RunResult runZorvane(const std::vector<std::string>& args, const std::string& cwd = "",
                     const std::vector<std::string>& env = {});

//! Runs any program (argv[0] is the program path) the same way.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& cwd = "",
                     const std::vector<std::string>& env = {});

//! The exit status of a program started as another user (`StartedProgram`) where the
//! process cannot become that user (the system does not let it here): a test may skip.
constexpr int kUserNotTaken = 126;
//! The exit status where what the program needs could not be placed where that user can
//! reach it (`PlacedProgram`): a fault of the test's own set-up, which also fails the test.
constexpr int kProgramNotPlaced = 125;

//! A program started in the background whose outputs go to files, for tests of two
//! processes at once (one stopped in its commit while a second one runs). Killed when
//! it still runs at destruction.
class PlacedProgram;

class StartedProgram {
 public:
  //! A `user` other than "" runs the program as that user (its user and group ids, no
  //! other groups): the tests run as root, whom file permissions do not stop. What of the
  //! program that user cannot reach (a build inside a folder only root may enter) is
  //! placed where it can (see PlacedProgram). Where that fails the status is
  //! kProgramNotPlaced and the test fails; where the process cannot become that user it
  //! is kUserNotTaken. Either way the reason is on the program's standard error.
  StartedProgram(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
                 const std::string& user = "");
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }
  //! Waits until the process stops itself (true; see stopInCommit) or ends (false).
  bool waitUntilStopped();
  //! Lets a stopped process go on and waits for its end.
  RunResult resume();
  //! Kills the process (SIGKILL, as a crash or a kill -9 would end it) and waits.
  RunResult kill();

 private:
  bool wait(bool stops);
  RunResult result();

  TempDir scratch_;
  std::unique_ptr<PlacedProgram> placed_;
  pid_t pid_ = -1;
  int status_ = -1;
  bool ended_ = false;
  bool killed_ = false;
};

//! Environment assignments for runZorvane and friends that make the process stop itself
//! (SIGSTOP) at `point` of its commit (see StagedFiles::set_stop_hook): they preload the
//! tests' stop-hook library, which installs the hook from ZV_TEST_STOP_IN_COMMIT.
std::vector<std::string> stopInCommit(size_t point);

//! Environment assignments that make every lock call of the process (`flock`, the lock
//! commands of `fcntl`) fail with `error` ("ENOLCK", "EOPNOTSUPP", "ENOSYS", "EBADF"), as
//! on a file system that keeps no locks: they preload the tests' lock shim. "nfs" makes
//! `flock` of a descriptor not open for writing fail with EBADF, as on NFS. "ofd-EINVAL"
//! makes open-file-description locks fail with EINVAL (`flock` works), as on a kernel
//! without them. "taken-once" instead makes the first lock of a commit record being made
//! find it taken, as when a recovery opened the new file before its owner locked it (the
//! recovery lets it go right after); "removed-once" removes that record before its
//! owner's lock, as a recovery of another host that took it for an ended writer's does.
std::vector<std::string> flockRefused(const std::string& error = "ENOLCK");

//! Environment assignments that make the writer of JSON project files fail by its result
//! (false) after writing half the file: they preload the tests' project-save shim.
std::vector<std::string> projectSaveRefused();

//! What a process did to one folder, as the tests' counting shim reports it.
struct FolderCalls {
  //! Scans of its entries (opendir of the folder).
  long scans = -1;
  //! Flushes of the folder itself, and of the files in it.
  long folder_flushes = -1;
  long file_flushes = -1;
};

//! Environment assignments that make the process count its scans and flushes of `folder`
//! (which may not exist yet when it starts) and write them to `report` when it ends:
//! they preload the tests' counting shim. `readFolderCalls(report)` reads them back
//! (all -1 when there is no report: the process did not end normally).
std::vector<std::string> countFolderCalls(const std::string& folder, const std::string& report);
FolderCalls readFolderCalls(const std::string& report);

//! Runs the real `zorvane` binary as runZorvane does, as `user` (see StartedProgram).
RunResult runZorvaneAs(const std::string& user, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& env = {});

//! Starts the real `zorvane` binary as runZorvane runs it, without waiting.
std::unique_ptr<StartedProgram> startZorvane(const std::vector<std::string>& args, const std::string& cwd,
                                             const std::vector<std::string>& env = {});

//! Runs the real `zorvane` binary as runZorvane does; when the process stops itself
//! (SIGSTOP, the stop hook of stopInCommit) it is killed there with SIGKILL, as a crash
//! or a kill -9 would end it, and `killed` is set.
RunResult runZorvaneKilledWhenStopped(const std::vector<std::string>& args, const std::string& cwd,
                                      const std::vector<std::string>& env);

//! Whole file as text.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

}  // namespace test
}  // namespace zorvane
