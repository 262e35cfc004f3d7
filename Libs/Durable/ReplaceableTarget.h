#pragma once

// Whether this process can put a new file in place of a target by renaming it there.

#include <string>

namespace zorvane {

//! What keeps this process from replacing a target.
struct ReplaceBlocker {
  //! Why, or "" when nothing is known to stop it.
  std::string reason;
  //! Not empty when only the user who owns the target (or its folder) may replace it (a
  //! sticky folder): that user, by name.
  std::string owner;
  bool blocked() const { return !reason.empty(); }
};

//! Why this process cannot rename a file of `target`'s folder over `target` (absolute
//! name), or "" when nothing is known to stop it: the folder's file system is read-only,
//! the folder or the target is immutable or append-only (the file system's flags), or the
//! folder is sticky (mode 1777, as a shared /tmp) and neither the target nor the folder
//! belongs to this user (`owner` then names the target's owner). The reason starts with the system's text ("Operation not
//! permitted: it belongs to root, ..."). A target that does not exist is stopped only by
//! its folder. Where the flags cannot be read (a file system that keeps none, a file this
//! user may not open) they count as unset.
ReplaceBlocker replaceBlocker(const std::string& target);

//! The same for a folder already known to be fine (`replaceBlocker` of a name in it
//! found nothing of its folder): the target's own part only.
ReplaceBlocker targetReplaceBlocker(const std::string& target);

}  // namespace zorvane
