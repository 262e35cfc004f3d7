#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <string>

#include "Durable/AtomicSave.h"

namespace zorvane {
namespace test {

//! The entry of the target's folder that the going save `save` holds: its private folder,
//! in which its temporary file lies.
inline std::string entryOfSave(AtomicSave& save) {
  return boost::filesystem::canonical(save.temporaryPath()).parent_path().filename().string();
}

//! The entry (its name) that a save of `target` leaves when its process ends before the
//! rename: a child process starts the save, writes half of it and ends at
//! once (no destructor runs, as with a kill). With `host` the child first takes that as
//! the name of its machine (a namespace of its own: root only), standing for a save on
//! another host sharing the folder. "" when the child could not do so.
inline std::string leftoverOfAnEndedSave(const std::string& target, const std::string& host = "") {
  int report[2];
  if (::pipe(report) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    if (!host.empty() && (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(host.data(), host.size()) != 0)) ::_exit(1);
    AtomicSave save(target);
    std::ofstream(save.temporaryPath()) << "half written";
    const std::string name = entryOfSave(save);
    (void)::write(report[1], name.data(), name.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string name;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof(buffer))) > 0;) name.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? name : "";
}

}  // namespace test
}  // namespace zorvane
