#include "Durable/OwnerProcess.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace zorvane {

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return "?";
  return name;
}

bool processEnded(const std::string& host, long pid) {
  if (host != hostName() || pid <= 0 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool locksNotKept(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace zorvane
