/*
 * Makes four paths in a test folder that a reader must refuse, and runs the thread that frees a
 * reader stuck on a pipe. That thread and the destructor share two atomic flags: the destructor
 * sets `done_`, which ends both loops, and the thread sets `fired_` when it first acts after the
 * deadline.
 */
#include "Support/UnreadableFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "Support/TestSupport.h"

namespace zorvane {
namespace test {

std::vector<UnreadableFile> unreadableFiles(const TempDir& dir, const std::string& suffix, std::uint64_t limit) {
  const std::string pipe = dir.file("pipe" + suffix);
  const std::string folder = dir.file("folder" + suffix);
  const std::string device = dir.file("zero" + suffix);
  const std::string big = dir.file("big" + suffix);
  // A name that already exists counts as a failure, so each suffix serves only once per folder.
  if (::mkfifo(pipe.c_str(), 0600) != 0 || ::mkdir(folder.c_str(), 0700) != 0 ||
      ::symlink("/dev/zero", device.c_str()) != 0) {
    throw std::runtime_error("cannot make " + pipe + ", " + folder + " and " + device);
  }
  writeFile(big, "");
  if (::truncate(big.c_str(), static_cast<off_t>(limit + 1)) != 0) {
    throw std::runtime_error("cannot extend " + big);
  }
  const std::string notRegular = "not a regular file";
  // A limit of 2097152 gives a file of 2097153 bytes and the reason "larger than 2 MiB".
  return {{"named pipe", pipe, notRegular},
          {"folder", folder, notRegular},
          {"device", device, notRegular},
          {"too large", big, "larger than " + std::to_string(limit >> 20) + " MiB"}};
}

PipeWatchdog::PipeWatchdog(std::vector<std::string> pipes, double seconds) {
  thread_ = std::thread([this, pipes = std::move(pipes), seconds] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Short sleeps instead of one long wait let the destructor's join return within about 20 ms.
    while (!done_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One pass is not enough, since a reader may open a pipe only after it.
    while (!done_) {
      fired_ = true;
      // Open for reading and writing never waits; it completes a reader's waiting open,
      // and the close leaves no writer, so the reader's next read sees the end.
      for (const std::string& pipe : pipes) {
        const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          ::close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

PipeWatchdog::~PipeWatchdog() {
  done_ = true;
  // The thread uses this object's flags, so it must end before they are destroyed.
  thread_.join();
}

}  // namespace test
}  // namespace zorvane
