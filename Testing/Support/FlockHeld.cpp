/*
 * Forks a child that takes an exclusive flock and keeps it until told to end. The ready pipe
 * carries one byte back, 'y' or 'n', so the constructor returns only after the child has tried.
 * The hold pipe carries no data: closing the parent's end is the signal to finish.
 */
#include "Support/FlockHeld.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zorvane {
namespace test {

FlockHeld::FlockHeld(const std::string& path) {
  int ready[2], hold[2];
  if (::pipe(ready) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  if (::pipe(hold) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Only system calls here: the test process may run other threads.
    ::close(ready[0]);
    ::close(hold[1]);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const char said = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)::write(ready[1], &said, 1);
    char byte = 0;
    // Blocks until the parent closes its write end; read then returns 0 and the exit releases the
    // lock.
    while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  hold_ = hold[1];
  char said = 0;
  ssize_t n = 0;
  do {
    n = ::read(ready[0], &said, 1);
  } while (n < 0 && errno == EINTR);
  ::close(ready[0]);
  if (n != 1 || said != 'y') {
    // A destructor does not run when its constructor throws, so the child is reaped here.
    end();
    throw std::runtime_error("flock cannot be taken on " + path);
  }
}

FlockHeld::~FlockHeld() { end(); }

void FlockHeld::end() {
  if (pid_ <= 0) return;
  if (hold_ >= 0) ::close(hold_);
  hold_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace test
}  // namespace zorvane
