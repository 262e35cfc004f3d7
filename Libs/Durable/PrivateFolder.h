#pragma once

#include <string>

namespace zorvane {

//! A folder of this process's own (mode 0700) made inside a folder that other users may
//! write, for a file that a writer opens by name (an ITK or VTK writer, Qt's image
//! writer): nobody else can put a link or another file in it, and it lies on the file
//! system of its target, so that its file is renamed into place from it.
//!
//! Its own name lies in the shared folder, where another user may rename it and put a
//! folder of theirs in its place; so its entries are reached through the descriptor this
//! class holds, never through that name: `entry_path` gives "/proc/self/fd/<fd>/<entry>",
//! which leads into this very folder whatever its name has become (the plain name where
//! the process cannot see its descriptors there). Not for sharing between threads.
class PrivateFolder {
 public:
  //! Makes the folder `name` in `folder` ("" is the current folder), exclusively: 0 on
  //! success, else the system's error number (EEXIST when the name is taken).
  int make(const std::string& folder, const std::string& name);
  //! Removes what it holds and itself (see `remove`).
  ~PrivateFolder();
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool made() const { return fd_ >= 0; }
  //! The folder's descriptor, for calls relative to it (openat, renameat).
  int descriptor() const { return fd_; }
  //! The name it was made under.
  const std::string& path() const { return path_; }
  //! The name that leads a writer to this folder, whatever its name has become.
  std::string pinned_path() const;
  //! The name that leads a writer to `entry` inside this folder.
  std::string entry_path(const std::string& entry) const { return pinned_path() + "/" + entry; }

  //! Removes its entries and, while its name still leads to it, the folder itself.
  void remove();

  //! Removes the folder `path` that a process which ended left, with its entries, when
  //! it is a folder this user owns (not a link); anything else stays.
  static void remove_left(const std::string& path);

 private:
  int fd_ = -1;
  std::string path_;
  //! Whether "/proc/self/fd/<fd>" leads to the folder.
  bool pinned_ = false;
};

}  // namespace zorvane
