/*
 * Looks for known obstacles to a rename before it is tried, without changing anything. The
 * folder's obstacles are checked first, then the target's own, and the first one found is
 * returned. A failed query counts as no obstacle, so an empty result does not promise that the
 * rename will succeed.
 */
#include "Durable/ReplaceableTarget.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Durable/OwnerProcess.h"
#include "Durable/PathJoin.h"

namespace zorvane {

namespace {

//! The inode flags of `path` (FS_*_FL), 0 where they cannot be read.
long inodeFlags(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return 0;
  long flags = 0;
  // Cleared again on failure, so that a failed call counts as no flags set.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  ::close(fd);
  return flags;
}

std::string notPermitted(const std::string& why) { return std::string(std::strerror(EPERM)) + ": " + why; }

}  // namespace

ReplaceBlocker targetReplaceBlocker(const std::string& target) {
  struct stat st {};
  // A link is judged itself, not what it leads to, because a rename replaces the link.
  if (::lstat(target.c_str(), &st) != 0) return {};
  // Other types skip the flag check, so a device or named pipe found here is not opened.
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    const long flags = inodeFlags(target, S_ISDIR(st.st_mode));
    if (flags & FS_IMMUTABLE_FL) return {notPermitted("it is immutable (chattr +i)"), ""};
    if (flags & FS_APPEND_FL) return {notPermitted("it is append-only (chattr +a)"), ""};
  }
  const uid_t user = ::geteuid();
  // Root may replace any file of a sticky folder.
  if (user == 0 || st.st_uid == user) return {};
  struct stat folder {};
  // Without the sticky bit, or in this user's own folder, the target's owner does not matter.
  if (::stat(folderOf(target).c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX) || folder.st_uid == user) return {};
  const std::string owner = userName(st.st_uid);
  return {notPermitted("it belongs to " + owner + ", in a shared folder where only a file's owner may replace it"),
          owner};
}

ReplaceBlocker replaceBlocker(const std::string& target) {
  const std::string parent = folderOf(target);
  struct statvfs fs {};
  if (::statvfs(parent.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return {std::strerror(EROFS), ""};
  const long flags = inodeFlags(parent, true);
  if (flags & FS_IMMUTABLE_FL) return {notPermitted("its folder " + parent + " is immutable (chattr +i)"), ""};
  if (flags & FS_APPEND_FL) return {notPermitted("its folder " + parent + " is append-only (chattr +a)"), ""};
  return targetReplaceBlocker(target);
}

}  // namespace zorvane
