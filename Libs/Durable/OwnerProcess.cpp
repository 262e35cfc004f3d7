/*
 * Tells whether the process that left a lock or record still runs, and supplies the names and
 * numbers that identify it. A process id alone is not enough, since ids are reused and mean
 * something only within one host, boot and PID namespace. processStart collects the boot id,
 * namespace and start time, and processState compares a recorded set with the present one,
 * answering Unknown where this host cannot tell.
 */
#include "Durable/OwnerProcess.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zorvane {

namespace {

//! The first line of the file `path`, or "" when it cannot be read.
std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  return line;
}

bool allDigits(const std::string& text) {
  // Twenty digits hold the largest unsigned 64-bit number.
  return !text.empty() && text.size() <= 20 && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

}  // namespace

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return "?";
  return name;
}

bool processEnded(const std::string& host, long pid) {
  // kill takes zero and negative ids as process groups, and an id above INT_MAX would be narrowed
  // to some other process's.
  if (host != hostName() || pid <= 0 || pid > INT_MAX) return false;
  // Signal 0 only probes. A failure with EPERM means the process exists, so ESRCH alone counts as
  // ended.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string pidNamespace() {
  // "pid:[<number>]"
  char target[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", target, sizeof(target) - 1);
  if (n <= 0) return "";
  const std::string link(target, static_cast<size_t>(n));
  const std::string head = "pid:[";
  if (link.rfind(head, 0) != 0 || link.back() != ']') return "";
  const std::string number = link.substr(head.size(), link.size() - head.size() - 1);
  return allDigits(number) ? number : "";
}

std::string hostTag(const std::string& host, const std::string& pid_namespace) {
  uint32_t hash = 2166136261u;  // FNV-1a: stable from build to build
  for (const unsigned char c : host) hash = (hash ^ c) * 16777619u;
  if (!pid_namespace.empty()) {
    // The line break keeps the two parts apart: host "a1" with namespace "2" and host "a" with
    // "12" hash different text.
    for (const unsigned char c : "\n" + pid_namespace) hash = (hash ^ c) * 16777619u;
  }
  char tag[16];
  std::snprintf(tag, sizeof(tag), "%08x", static_cast<unsigned>(hash));
  return tag;
}

std::string hostTag() { return hostTag(hostName(), pidNamespace()); }

ProcessStart processStart(long pid) {
  ProcessStart start;
  start.boot = firstLine("/proc/sys/kernel/random/boot_id");
  start.pid_namespace = pidNamespace();
  // "<pid> (<name>) <state> ...": the name may hold spaces and parentheses, so the
  // fields are counted from the last ')'; the start time is the 22nd field.
  const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  if (end != std::string::npos) {
    std::istringstream fields(stat.substr(end + 1));
    std::string field;
    // Counting starts at 3 because the state, the first field after the name, is the third of the
    // line. A process that is gone leaves ticks empty.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
      if (index == 22 && allDigits(field)) start.ticks = field;
    }
  }
  return start;
}

ProcessState processState(const std::string& host, long pid, const ProcessStart& start) {
  if (host != hostName() || pid <= 0 || pid > INT_MAX) return ProcessState::Unknown;
  const ProcessStart now = processStart(pid);
  // Checked before the namespace and the id, as neither carries over a boot: no process outlives
  // one.
  if (!start.boot.empty() && !now.boot.empty() && start.boot != now.boot) return ProcessState::Ended;
  // In another namespace the same id belongs to a different process, so kill must not be asked.
  if (!start.pid_namespace.empty() && start.pid_namespace != now.pid_namespace) return ProcessState::Unknown;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return ProcessState::Ended;
  if (start.ticks.empty() || now.ticks.empty()) return ProcessState::Unknown;
  // The id is in use, but perhaps by a newcomer: recorded ticks of 500 against 900 now mean the
  // recorded process has ended.
  return start.ticks == now.ticks ? ProcessState::Running : ProcessState::Ended;
}

std::string userName(uid_t uid) {
  // An id without an account entry is shown as its number, so 1001 gives "1001".
  if (const struct passwd* entry = ::getpwuid(uid)) return entry->pw_name;
  return std::to_string(uid);
}

bool locksNotKept(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EBADF; }

}  // namespace zorvane
